/*
 * Fetches one web page over HTTP and turns its bytes into text, in two separate steps. A typed
 * address first has to pass the scheme check; the call then issues one GET per hop, and each
 * answer either starts the next hop, fails with a readable sentence or yields the page. The
 * current address, the redirect count and a clock started once are shared by all hops, so the
 * limits hold for the fetch as a whole. Decoding is a set of free functions without shared state,
 * which lets a caller run them on another thread after the fetch is done.
 */
#include "research/WebPageFetch.h"

#include <algorithm>

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

#include "ai/gateway/HttpTransfer.h"
#include "ai/gateway/NetworkErrors.h"
#include "app/Redactor.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

const QString kLabel = u"网页导入"_s;

// The one scheme rule for both the typed address and every redirect target, so a redirect cannot
// lead to a scheme the writer could not have typed.
bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == "http"_L1 || scheme == "https"_L1;
}

// The media type of a Content-Type value, lower-cased, without parameters.
QByteArray mediaTypeOf(const QByteArray &contentType)
{
    // For example, "Text/HTML; charset=GBK" becomes "text/html". An empty header gives an empty
    // type, which isWebPageContent treats as unlabelled.
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

// The charset parameter of a Content-Type value (quotes removed), else empty.
QByteArray charsetParameter(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // Starts at 1 because part 0 is the media type. The first charset parameter decides, even an
    // empty one, which then counts as not declared.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0 || part.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(equals + 1).trimmed();
        // The size test keeps a lone quote from being taken as both ends of a pair. Only matching
        // quotes are removed.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return {};
}

// The charset a <meta> in the first 4 KB names, else empty.
QByteArray metaCharset(const QByteArray &body)
{
    // Finds the charset as an attribute of its own and also inside the content value of an
    // http-equiv tag, without running past the end of the tag.
    static const QRegularExpression meta(uR"(<meta\b[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9_:.\-]+))"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so the still undecoded bytes can be searched
    // without error. In a UTF-16 page the zero bytes between the letters prevent a match, and the
    // byte-order mark decides later.
    const QRegularExpressionMatch match = meta.match(QString::fromLatin1(body.left(4096)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

Expected<QString, QString> decodeAs(const QByteArray &body, QByteArray charset)
{
    charset = charset.toLower();
    // The Chinese national charsets are read as their superset, as browsers do.
    if (charset == "gbk" || charset == "gb2312" || charset == "x-gbk" || charset == "gb_2312-80")
        charset = "GB18030";
    // Only an unknown charset name is an error. Bytes that do not fit a known charset do not fail
    // the decoding.
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return unexpected(QString(u"无法识别网页编码（"_s + QString::fromLatin1(charset) + u"）"_s));
    return QString(decoder.decode(body));
}

} // namespace

std::optional<QUrl> webPageAddress(const QString &typed)
{
    const QString trimmed = TextUnits::trimmed(typed);
    if (trimmed.isEmpty())
        return std::nullopt;
    // Tolerant: a pasted address may hold Chinese or spaces; QUrl encodes them.
    const QUrl url(trimmed);
    // An address without a scheme is refused, not completed: a bare host name has an empty scheme
    // and fails the check.
    if (!url.isValid() || !isWebScheme(url))
        return std::nullopt;
    return url;
}

bool isWebPageContent(const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray type = mediaTypeOf(contentType);
    if (type == "text/html" || type == "application/xhtml+xml" || type == "application/xml" || type == "text/xml" ||
        type == "text/plain" || type.endsWith("+xml"))
        return true;
    // A clear label of another kind, such as image/png, is refused without a look at the body.
    if (!type.isEmpty() && type != "application/octet-stream")
        return false;
    const QByteArray head = body.left(1024);
    // Has to come before the control character test: UTF-16 text is full of zero bytes, which that
    // test would reject.
    if (head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return true;
    // ESC (0x1B) is let through because ISO-2022 encodings use it to switch character sets. An
    // empty body has no offending byte and passes.
    return std::none_of(head.cbegin(), head.cend(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' && byte != 0x1B;
    });
}

Expected<QString, QString> decodeWebPageBody(const QByteArray &body, const QByteArray &contentType)
{
    // A declared name is final: if it is unknown the page fails, and the later guesses are not
    // tried.
    if (const QByteArray declared = charsetParameter(contentType); !declared.isEmpty())
        return decodeAs(body, declared);
    if (const QByteArray declared = metaCharset(body); !declared.isEmpty())
        return decodeAs(body, declared);
    if (const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(body)) {
        QStringDecoder decoder(*bom);
        return QString(decoder.decode(body));
    }
    // The strict UTF-8 reading must precede the GB18030 one, which is the last resort and would
    // turn valid UTF-8 into wrong characters.
    if (std::optional<QString> text = TextFile::decodeUtf8(body))
        return *std::move(text);
    return decodeAs(body, "GB18030");
}

WebPageFetchCall::WebPageFetchCall(QUrl url, WebPageFetchLimits limits, QObject *parent)
    : GatewayCall(CancellationToken(), parent)
    , m_url(std::move(url))
    , m_limits(limits)
{}

QString WebPageFetchCall::userAgentHeader()
{
    return u"Norvelle/4.8 (local-first writing research importer; contact: local user)"_s;
}

QString WebPageFetchCall::acceptHeader()
{
    return u"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"_s;
}

void WebPageFetchCall::start()
{
    // Started once and not per hop, which is what makes the total limit span the redirects.
    m_clock.start();
    request(m_url);
}

void WebPageFetchCall::request(const QUrl &url)
{
    // The total limit covers every hop.
    HttpTransferLimits limits;
    limits.idleSeconds = m_limits.idleSeconds;
    // With 45 seconds in total and 12 used by earlier hops, this hop gets 33. The floor keeps the
    // value positive when the time is already spent, so the hop ends almost at once.
    limits.totalSeconds = std::max(0.001, m_limits.totalSeconds - double(m_clock.elapsed()) / 1000.0);
    limits.maxBodyBytes = m_limits.maxBodyBytes;
    QNetworkRequest request = makeGatewayRequest(url, limits);
    // Each hop is checked here before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("User-Agent", userAgentHeader().toUtf8());
    request.setRawHeader("Accept", acceptHeader().toUtf8());
    // Kept current for each hop, since a relative Location is resolved against it and it becomes
    // the address of the finished page.
    m_url = url;
    startTransfer(request, "GET", {}, limits, [this] { answered(); });
}

void WebPageFetchCall::answered()
{
    const HttpTransferOutcome &outcome = currentTransfer()->outcome();
    if (outcome.kind != HttpTransferOutcome::Kind::answered) {
        if (outcome.error.code == TransferError::Code::bodyTooLarge)
            return finishWith(unexpected(u"网页超过 %1 MB，未保存"_s.arg(m_limits.maxBodyBytes / (1024 * 1024))));
        if (outcome.error.limit == TransferError::Limit::total)
            // The total limit here is the fetch's, over every hop, not this hop's remainder.
            return finishWith(unexpected(
                *networkErrorMessage(TransferError::timeout(TransferError::Limit::total, m_limits.totalSeconds), kLabel)));
        const std::optional<QString> known = networkErrorMessage(outcome.error, kLabel);
        return finishWith(unexpected(Redactor::redact(known ? *known : outcome.error.description())));
    }
    const int status = outcome.status.value_or(200);
    // A 3xx answer without a Location is not a redirect to follow and goes on to the status check
    // below.
    if (status >= 300 && status <= 399 && !outcome.location.isEmpty()) {
        const QUrl next = m_url.resolved(QUrl::fromEncoded(outcome.location.trimmed()));
        if (!next.isValid() || !isWebScheme(next) || next.host().isEmpty())
            return finishWith(unexpected(QString(kLabel + u" 重定向到了不支持的地址"_s)));
        // Counted before the comparison: with a maximum of 5, the fifth redirect is followed and
        // the sixth ends the fetch.
        if (++m_redirects > m_limits.maxRedirects)
            return finishWith(unexpected(QString(kLabel + u" 重定向次数过多"_s)));
        request(next);
        return;
    }
    if (const auto checked = checkHTTPStatus(outcome.status, outcome.body, kLabel); !checked)
        return finishWith(unexpected(Redactor::redact(checked.error().description())));
    if (!isWebPageContent(outcome.contentType, outcome.body)) {
        const QByteArray type = mediaTypeOf(outcome.contentType);
        return finishWith(unexpected(
            QString(u"不是网页（"_s + (type.isEmpty() ? u"未知类型"_s : QString::fromLatin1(type)) + u"）"_s)));
    }
    finishWith(FetchedWebPage{m_url, outcome.contentType, outcome.body});
}

void WebPageFetchCall::finishWith(Expected<FetchedWebPage, QString> result)
{
    // The first result stands and finished is emitted once. The result is stored before the signal
    // because listeners read it straight from their handler.
    if (m_result)
        return;
    m_result.emplace(std::move(result));
    emitFinished();
}
