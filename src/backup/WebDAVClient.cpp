#include "backup/WebDAVClient.h"

#include <cerrno>
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include "ai/gateway/NetworkErrors.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"

namespace {

// How many redirects within the same origin one request follows.
constexpr int kMaxRedirects = 5;

enum class RequestKind { probe, folder, put };

struct WebDAVStep {
    RequestKind kind = RequestKind::probe;
    QUrl url;
};

QByteArray verbOf(RequestKind kind)
{
    switch (kind) {
    case RequestKind::probe:
        return "HEAD";
    case RequestKind::folder:
        return "MKCOL";
    case RequestKind::put:
        return "PUT";
    }
    return {};
}

// The text of an answer that was not HTTP, naming the request.
QString notHttpText(RequestKind kind)
{
    switch (kind) {
    case RequestKind::probe:
        return QStringLiteral("WebDAV 无响应");
    case RequestKind::folder:
        return QStringLiteral("创建远程目录失败");
    case RequestKind::put:
        return QStringLiteral("上传没有返回状态");
    }
    return {};
}

bool isSuccess(RequestKind kind, int status)
{
    switch (kind) {
    case RequestKind::probe:
        return (status >= 200 && status <= 399) || status == 405;
    case RequestKind::folder:
        return (status >= 200 && status <= 299) || status == 405 || status == 301 || status == 302;
    case RequestKind::put:
        return status >= 200 && status <= 299;
    }
    return false;
}

// A HEAD stays a HEAD through every redirect; MKCOL and PUT keep their
// method (and the PUT its body) only through 307 and 308, so a 301, 302 or
// 303 is never turned into a GET whose 200 would read as stored.
bool followsRedirect(RequestKind kind, int status)
{
    if (status == 307 || status == 308)
        return true;
    return kind == RequestKind::probe && (status == 301 || status == 302 || status == 303);
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == u"https" ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           a.port(defaultPort) == b.port(defaultPort);
}

// `base` with each part appended as one percent-encoded path segment; a
// folder URL ends in "/".
QUrl appendedURL(const QUrl &base, const QStringList &parts, bool asFolder)
{
    QString path = base.path(QUrl::FullyEncoded);
    for (const QString &part : parts) {
        if (!path.endsWith(u'/'))
            path += u'/';
        path += QString::fromLatin1(QUrl::toPercentEncoding(part));
    }
    if (asFolder && !path.endsWith(u'/'))
        path += u'/';
    QUrl url = base;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}


// One MKCOL for each part, outermost first.
QList<WebDAVStep> folderSteps(const QUrl &base, const QStringList &parts)
{
    QList<WebDAVStep> steps;
    for (qsizetype i = 0; i < parts.size(); ++i)
        steps.append({RequestKind::folder, appendedURL(base, parts.first(i + 1), true)});
    return steps;
}

// The thread every WebDAV transfer runs on, so that reading the file for a
// PUT never takes the main thread's time. Made with the first operation,
// owned by the application object and stopped when it goes.
class WebDAVThread final : public QThread
{
public:
    WebDAVThread() { setObjectName(QStringLiteral("norvelle-webdav")); }
    ~WebDAVThread() override
    {
        quit();
        wait();
    }
};

QThread *webDAVThread()
{
    // Main thread only.
    static QPointer<QThread> thread;
    if (!thread) {
        auto *made = new WebDAVThread;
        made->setParent(QCoreApplication::instance());
        made->start();
        thread = made;
    }
    return thread;
}

// Hands the result to the main thread, where `done` runs only while the
// caller's context still exists.
using Delivery = std::function<void(WebDAVResult)>;

Delivery deliveryTo(QObject *context, std::function<void(WebDAVResult)> done)
{
    auto shared = std::make_shared<std::function<void(WebDAVResult)>>(std::move(done));
    const QPointer<QObject> guard(context);
    return [guard, shared](WebDAVResult result) {
        task_detail::postToMainThread([guard, shared, result = std::move(result)]() mutable {
            if (guard)
                (*shared)(std::move(result));
        });
    };
}

// One operation: its requests one after another on an access manager of its
// own, on the WebDAV thread, then one delivery; deleted after it. Cancelled
// when the caller's context goes.
class WebDAVOperation final : public QObject
{
public:
    WebDAVOperation(QByteArray authorization, WebDAVLimits limits, Delivery deliver)
        : m_authorization(std::move(authorization))
        , m_limits(limits)
        , m_deliver(std::move(deliver))
    {}

    // Main thread: moves the operation to the WebDAV thread and starts it there.
    static void start(QObject *context, QByteArray authorization, WebDAVLimits limits, Delivery deliver,
                      QList<WebDAVStep> steps, QString filePath = {})
    {
        auto *operation = new WebDAVOperation(std::move(authorization), limits, std::move(deliver));
        operation->m_steps = std::move(steps);
        operation->m_filePath = std::move(filePath);
        operation->moveToThread(webDAVThread());
        const CancellationToken token = operation->m_token;
        QObject::connect(context, &QObject::destroyed, operation, [token] { token.cancel(); });
        QMetaObject::invokeMethod(operation, [operation] { operation->sendNext(); }, Qt::QueuedConnection);
    }

private:
    const HttpTransferLimits &limitsOf(RequestKind kind) const
    {
        switch (kind) {
        case RequestKind::probe:
            return m_limits.probe;
        case RequestKind::folder:
            return m_limits.folder;
        case RequestKind::put:
            break;
        }
        return m_limits.put;
    }

    void sendNext()
    {
        if (m_token.isCancelled()) {
            finish(unexpected(WebDAVFailure(TransferError())));
            return;
        }
        if (m_steps.isEmpty()) {
            finish({});
            return;
        }
        m_redirects = 0;
        send(m_steps.front().url);
    }

    void send(const QUrl &url)
    {
        const WebDAVStep &step = m_steps.front();
        const HttpTransferLimits &limits = limitsOf(step.kind);
        QNetworkRequest request = makeGatewayRequest(url, limits);
        // Redirects are judged here, where the method and the body are known.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Authorization", m_authorization);
        m_url = url;
        if (step.kind != RequestKind::put) {
            m_transfer =
                std::make_unique<HttpTransfer>(m_manager, request, verbOf(step.kind), QByteArray(), limits, m_token);
        } else {
            // Opened for each send: a file gone since the confirmation fails
            // here, before a byte leaves.
            m_file = std::make_unique<QFile>(m_filePath);
            if (!m_file->open(QIODevice::ReadOnly)) {
                const int savedErrno = errno;
                finish(unexpected(WebDAVFailure(AppError::fromFile(*m_file, QStringLiteral("读取"), savedErrno))));
                return;
            }
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/zip"));
            request.setHeader(QNetworkRequest::ContentLengthHeader, m_file->size());
            m_transfer =
                std::make_unique<HttpTransfer>(m_manager, request, verbOf(step.kind), m_file.get(), limits, m_token);
        }
        connect(m_transfer.get(), &HttpTransfer::finished, this, &WebDAVOperation::judge);
    }

    void judge()
    {
        const HttpTransferOutcome outcome = m_transfer->outcome();
        m_transfer.release()->deleteLater();
        if (m_file)
            m_file.release()->deleteLater();
        const RequestKind kind = m_steps.front().kind;

        if (outcome.kind != HttpTransferOutcome::Kind::answered) {
            const QNetworkReply::NetworkError error = outcome.error.networkError;
            // A peer that answered with something other than HTTP.
            if (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError)
                finish(unexpected(WebDAVFailure(WebDAVError::httpError(-1, notHttpText(kind)))));
            else
                finish(unexpected(WebDAVFailure(outcome.error)));
            return;
        }
        if (!outcome.status) {
            finish(unexpected(WebDAVFailure(WebDAVError::httpError(-1, notHttpText(kind)))));
            return;
        }
        const int status = *outcome.status;
        if (followsRedirect(kind, status) && !outcome.location.isEmpty()) {
            const QUrl target = m_url.resolved(QUrl::fromEncoded(outcome.location));
            if (target.isValid() && isSameOrigin(m_url, target) && m_redirects < kMaxRedirects) {
                ++m_redirects;
                send(target);
                return;
            }
            // Elsewhere, or too many hops: nothing is sent there.
            finish(unexpected(WebDAVFailure(WebDAVError::httpError(status, httpStatusPhrase(status)))));
            return;
        }
        if (!isSuccess(kind, status)) {
            finish(unexpected(WebDAVFailure(WebDAVError::httpError(status, httpStatusPhrase(status)))));
            return;
        }
        m_steps.removeFirst();
        sendNext();
    }

    void finish(WebDAVResult result)
    {
        if (!m_deliver)
            return;
        Delivery deliver = std::move(m_deliver);
        m_deliver = nullptr;
        m_authorization.fill('\0');
        deleteLater();
        deliver(std::move(result));
    }

    QNetworkAccessManager m_manager{this};
    QByteArray m_authorization;
    WebDAVLimits m_limits;
    Delivery m_deliver;
    CancellationToken m_token;
    QList<WebDAVStep> m_steps;
    QString m_filePath;
    QUrl m_url;
    int m_redirects = 0;
    std::unique_ptr<HttpTransfer> m_transfer;
    std::unique_ptr<QFile> m_file;
};

} // namespace

QString WebDAVError::description() const
{
    switch (errorCase) {
    case Case::httpError:
        return QStringLiteral("WebDAV 返回 HTTP ") + QString::number(status) + QStringLiteral("：") + message;
    case Case::invalidBaseURL:
        return QStringLiteral("WebDAV 地址无效。");
    case Case::insecureBaseURL:
        return QStringLiteral("WebDAV 地址必须使用 HTTPS。本机 localhost / 127.0.0.1 调试地址可以使用 HTTP。");
    case Case::remoteFolderClimbs:
        return QStringLiteral("远程文件夹不能跳出 WebDAV 地址。");
    }
    return {};
}

QString WebDAVFailure::message() const
{
    if (const TransferError *transfer = transferError())
        return networkErrorMessage(*transfer, QStringLiteral("WebDAV")).value_or(transfer->description());
    if (const AppError *file = fileError())
        return file->message;
    return std::get<WebDAVError>(m_value).description();
}

std::optional<QStringList> webDAVFolderParts(const QString &folder)
{
    QStringList parts;
    for (const QString &part : TextUnits::trimmed(folder).split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (parts.isEmpty())
                return std::nullopt;
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts;
}

bool isLoopbackHost(const QString &host)
{
    const QString lower = host.toLower();
    return lower == u"localhost" || lower == u"127.0.0.1" || lower == u"::1";
}

qint64 fileByteSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString urlWithoutUserInfo(const QString &url)
{
    QString text = TextUnits::trimmed(url);
    if (QUrl parsed(text); parsed.isValid() && !parsed.userInfo().isEmpty()) {
        parsed.setUserInfo(QString());
        text = parsed.toString();
    } else if (const qsizetype at = text.indexOf(u'@'); at > 0) {
        // Not a URL Qt reads, yet "scheme://user:pass@host" in shape: the part
        // before the host goes all the same.
        const qsizetype scheme = text.indexOf(QStringLiteral("://"));
        const qsizetype start = scheme < 0 ? 0 : scheme + 3;
        const qsizetype slash = text.indexOf(u'/', start);
        if (slash < 0 || at < slash)
            text.remove(start, at + 1 - start);
    }
    return text;
}

WebDAVClient::WebDAVClient(QString baseURL, QString username, QString password)
    : m_baseURL(std::move(baseURL))
    , m_username(std::move(username))
    , m_password(std::move(password))
{}

Expected<QUrl, WebDAVError> WebDAVClient::validatedBaseURL() const
{
    const QString text = TextUnits::trimmedOf(TextUnits::trimmed(m_baseURL), u"/");
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return unexpected(WebDAVError::make(WebDAVError::Case::invalidBaseURL));
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return url.host().isEmpty() ? unexpected(WebDAVError::make(WebDAVError::Case::invalidBaseURL))
                                    : Expected<QUrl, WebDAVError>(url);
    if (scheme == u"http" && isLoopbackHost(url.host()))
        return url;
    return unexpected(WebDAVError::make(WebDAVError::Case::insecureBaseURL));
}

namespace {

QByteArray basicAuthorization(const QString &username, const QString &password)
{
    return QByteArrayLiteral("Basic ") + (username + u':' + password).toUtf8().toBase64();
}

} // namespace

void WebDAVClient::testConnection(QObject *context, std::function<void(WebDAVResult)> done) const
{
    Delivery deliver = deliveryTo(context, std::move(done));
    const Expected<QUrl, WebDAVError> base = validatedBaseURL();
    if (!base) {
        deliver(unexpected(WebDAVFailure(base.error())));
        return;
    }
    WebDAVOperation::start(context, basicAuthorization(m_username, m_password), m_limits, std::move(deliver),
                           {WebDAVStep{RequestKind::probe, *base}});
}

void WebDAVClient::upload(const QString &filePath, const QString &remoteFolder, const QString &remoteName,
                          QObject *context, std::function<void(WebDAVResult)> done) const
{
    Delivery deliver = deliveryTo(context, std::move(done));
    const Expected<QUrl, WebDAVError> base = validatedBaseURL();
    if (!base) {
        deliver(unexpected(WebDAVFailure(base.error())));
        return;
    }
    const std::optional<QStringList> parts = webDAVFolderParts(remoteFolder);
    if (!parts) {
        deliver(unexpected(WebDAVFailure(WebDAVError::make(WebDAVError::Case::remoteFolderClimbs))));
        return;
    }
    QList<WebDAVStep> steps = folderSteps(*base, *parts);
    steps.append({RequestKind::put, appendedURL(*base, *parts + QStringList{remoteName}, false)});
    WebDAVOperation::start(context, basicAuthorization(m_username, m_password), m_limits, std::move(deliver),
                           std::move(steps), filePath);
}

void WebDAVClient::createRemoteDirectories(const QString &folder, const QUrl &baseURL, QObject *context,
                                           std::function<void(WebDAVResult)> done) const
{
    Delivery deliver = deliveryTo(context, std::move(done));
    const std::optional<QStringList> parts = webDAVFolderParts(folder);
    if (!parts) {
        deliver(unexpected(WebDAVFailure(WebDAVError::make(WebDAVError::Case::remoteFolderClimbs))));
        return;
    }
    WebDAVOperation::start(context, basicAuthorization(m_username, m_password), m_limits, std::move(deliver),
                           folderSteps(baseURL, *parts));
}
