#pragma once

#include <optional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include "ai/gateway/GatewayCall.h"
#include "app/Expected.h"

// One web page fetched for the research library: a GET of an address the
// writer typed, which is outside input. Only http and https, redirects
// followed by hand and each hop checked, the body bounded while it arrives,
// no cookies, cache or stored credentials.

// The limits of one fetch.
struct WebPageFetchLimits {
    qint64 maxBodyBytes = 8LL * 1024 * 1024;
    // No data for this long ends the fetch; the whole fetch, every hop, at most `totalSeconds`.
    double idleSeconds = 15;
    double totalSeconds = 45;
    int maxRedirects = 5;
};

// A page as the server sent it.
struct FetchedWebPage {
    // The address that answered (after the redirects).
    QUrl url;
    QByteArray contentType;
    QByteArray body;
};

// The address the writer typed, trimmed, when it parses as an http or https
// URL (scheme in any case); none otherwise.
std::optional<QUrl> webPageAddress(const QString &typed);

// Whether a body labelled `contentType` is a page to keep: HTML, XHTML, XML
// or plain text by its label; an unlabelled or octet-stream body by its
// first kilobyte (a byte-order mark, or no NUL and no control character).
bool isWebPageContent(const QByteArray &contentType, const QByteArray &body);

// The page as text. The charset named by the Content-Type header, else by a
// <meta> in the first 4 KB, else a byte-order mark, else UTF-8 when the bytes
// are valid UTF-8, else GB18030. GBK and GB2312 are read as GB18030, their
// superset. A charset this machine does not know is an error: "无法识别网页编码（<name>）".
Expected<QString, QString> decodeWebPageBody(const QByteArray &body, const QByteArray &contentType);

// The fetch. Its error is the sentence that follows "网页读取失败：".
class WebPageFetchCall final : public GatewayCall
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebPageFetchCall)
public:
    WebPageFetchCall(QUrl url, WebPageFetchLimits limits, QObject *parent = nullptr);

    // Valid once finished.
    const Expected<FetchedWebPage, QString> &result() const { return *m_result; }

    static QString userAgentHeader();
    static QString acceptHeader();

private:
    void start() override;
    void request(const QUrl &url);
    void answered();
    void finishWith(Expected<FetchedWebPage, QString> result);

    QUrl m_url;
    WebPageFetchLimits m_limits;
    QElapsedTimer m_clock;
    int m_redirects = 0;
    std::optional<Expected<FetchedWebPage, QString>> m_result;
};
