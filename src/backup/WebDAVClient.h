#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "ai/gateway/GatewayError.h"
#include "ai/gateway/HttpTransfer.h"
#include "app/AppError.h"

class QObject;

// The WebDAV server's own refusals and a base URL that cannot be used.
struct WebDAVError {
    enum class Case { httpError, invalidBaseURL, insecureBaseURL, remoteFolderClimbs };

    Case errorCase = Case::invalidBaseURL;
    // httpError: the status (-1 for an answer that was not HTTP) and its phrase.
    int status = 0;
    QString message;

    static WebDAVError httpError(int status, QString message) { return {Case::httpError, status, std::move(message)}; }
    static WebDAVError make(Case errorCase) { return {errorCase, 0, {}}; }

    QString description() const;
    friend bool operator==(const WebDAVError &, const WebDAVError &) = default;
};

// How a WebDAV operation failed: the server or the address (WebDAVError),
// the transfer (TransferError), or the local file to be sent (AppError).
class WebDAVFailure
{
public:
    using Value = std::variant<WebDAVError, TransferError, AppError>;

    WebDAVFailure() = default;
    WebDAVFailure(WebDAVError e)
        : m_value(std::move(e))
    {}
    WebDAVFailure(TransferError e)
        : m_value(std::move(e))
    {}
    WebDAVFailure(AppError e)
        : m_value(std::move(e))
    {}

    const WebDAVError *webDAVError() const { return std::get_if<WebDAVError>(&m_value); }
    const TransferError *transferError() const { return std::get_if<TransferError>(&m_value); }
    const AppError *fileError() const { return std::get_if<AppError>(&m_value); }

    // What a status line shows after its lead: the network sentence for the
    // label "WebDAV" when the transfer failed in a way it names, otherwise
    // the error's own description.
    QString message() const;

private:
    Value m_value;
};

using WebDAVResult = Expected<void, WebDAVFailure>;

// Idle and total limits of each request.
struct WebDAVLimits {
    HttpTransferLimits probe{12, 12, 1'000'000};
    HttpTransferLimits folder{12, 12, 1'000'000};
    HttpTransferLimits put{30, 180, 1'000'000};
};

// A remote folder below the base URL as its path segments: blanks and "/"
// trimmed, empty and "." segments dropped, "a/../b" taken as "b"; none when
// a ".." climbs above the base URL ("../../.."), which no request names.
std::optional<QStringList> webDAVFolderParts(const QString &folder);

// "localhost", "127.0.0.1" or "::1", in any case.
bool isLoopbackHost(const QString &host);
// The file's size in bytes; 0 when it cannot be read.
qint64 fileByteSize(const QString &path);
// `url` trimmed and without its user name and password ("https://a:b@host/x"
// gives "https://host/x"), also when Qt cannot read it as a URL but it has
// that shape; the rest is kept as it is.
QString urlWithoutUserInfo(const QString &url);

// Copies one finished ZIP to a WebDAV server and probes a server. It knows
// HEAD, MKCOL and PUT only: it never lists, downloads, moves or deletes.
// Every request carries basic authorisation, runs on an access manager made
// for its operation (no cookies, cache or stored credentials outlive it) and
// follows a redirect only to the same scheme, host and port, so the
// credentials and the file never go anywhere else. The transfers run on a
// thread of their own (the file of a PUT is read there as it is sent); each
// operation ends with exactly one call of `done` on the main thread, never
// inside the call that started it and never once `context` (a main-thread
// object) is gone, whose destruction also stops the transfer. A base URL
// that cannot be used fails before any traffic.
class WebDAVClient
{
public:
    WebDAVClient(QString baseURL, QString username, QString password);

    // The base URL trimmed of blanks and of "/" at both ends; https, or http
    // to a loopback host.
    Expected<QUrl, WebDAVError> validatedBaseURL() const;

    // One HEAD to the base URL: 200–399 or 405 means the server answered.
    void testConnection(QObject *context, std::function<void(WebDAVResult)> done) const;
    // The folder chain below the base URL (MKCOL each part, outermost first;
    // an existing one answers 405; a folder that climbs above the base URL
    // fails before any traffic), then one PUT of the file read from
    // `filePath` as it is sent, replacing a remote file of that name.
    void upload(const QString &filePath, const QString &remoteFolder, const QString &remoteName, QObject *context,
                std::function<void(WebDAVResult)> done) const;
    // The MKCOL chain alone.
    void createRemoteDirectories(const QString &folder, const QUrl &baseURL, QObject *context,
                                 std::function<void(WebDAVResult)> done) const;

    void setLimits(const WebDAVLimits &limits) { m_limits = limits; }

private:
    QString m_baseURL;
    QString m_username;
    QString m_password;
    WebDAVLimits m_limits;
};
