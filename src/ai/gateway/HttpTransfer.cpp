#include "ai/gateway/HttpTransfer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QTimer>

namespace {

// Milliseconds for a QTimer or a transfer time-out: at least 1 (0 would mean
// "no limit" to Qt), at most what an int holds.
int timerMilliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 1;
    const double ms = std::ceil(seconds * 1000.0);
    if (ms >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return std::max(1, static_cast<int>(ms));
}

// Qt turns the status of an answer it did receive into an error code above
// the network layer's (400 into a protocol error, 407 into a proxy one);
// the network layer's codes and a broken protocol mean no complete answer.
bool isStatusDerived(QNetworkReply::NetworkError error)
{
    return static_cast<int>(error) >= 100 && error != QNetworkReply::ProtocolFailure &&
           error != QNetworkReply::ProtocolUnknownError;
}

// How much Qt may hold of a body that nobody read yet.
constexpr qint64 kReadBufferBytes = 256 * 1024;

} // namespace

Expected<int, GatewayError> answeredStatus(const HttpTransferOutcome &outcome, const GatewayError &notHttp)
{
    switch (outcome.kind) {
    case HttpTransferOutcome::Kind::cancelled:
        return unexpected(GatewayError(CancellationError{}));
    case HttpTransferOutcome::Kind::failed:
        return unexpected(GatewayError(outcome.error));
    case HttpTransferOutcome::Kind::answered:
        break;
    }
    if (!outcome.status)
        return unexpected(notHttp);
    return *outcome.status;
}

QNetworkRequest makeGatewayRequest(const QUrl &url, const HttpTransferLimits &limits)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timerMilliseconds(limits.idleSeconds));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("User-Agent", userAgent().toUtf8());
    // A compressed answer is inflated by Qt and its inflated bytes count
    // against the body limit as they are read (HttpTransfer::receive), so a
    // decompression bomb ends at the limit. Qt's own ratio check is off: in
    // Qt 6.4 the error it raises with a bounded read buffer never finishes
    // the reply, which then waits for a time-out.
    request.setDecompressedSafetyCheckThreshold(-1);
    return request;
}

std::optional<double> retryAfterSeconds(const QByteArray &value, const QDateTime &now)
{
    const QByteArray trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (std::all_of(trimmed.cbegin(), trimmed.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        bool ok = false;
        const qulonglong seconds = trimmed.toULongLong(&ok);
        // Too many digits for a number is still "a very long time".
        return ok ? double(seconds) : std::numeric_limits<double>::max();
    }
    // IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the obsolete RFC 850
    // and asctime forms; names are English whatever the locale.
    const QString text = QString::fromLatin1(trimmed).simplified();
    QDateTime date = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!date.isValid())
        date = QDateTime::fromString(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!date.isValid())
        date = QDateTime::fromString(text, QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    if (!date.isValid()) {
        // RFC 850 has a two-digit year, so its weekday is not checked.
        date = QDateTime::fromString(text.section(QStringLiteral(", "), 1), QStringLiteral("dd-MMM-yy HH:mm:ss 'GMT'"));
        if (date.isValid() && date.date().year() < 1970)
            date = date.addYears(100);
    }
    if (date.isValid() && date.timeSpec() == Qt::LocalTime)
        date.setTimeZone(QTimeZone::utc());
    if (!date.isValid())
        return std::nullopt;
    return std::max(0.0, double(now.msecsTo(date)) / 1000.0);
}

QString userAgent()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(NORVELLE_VERSION);
    if (version.isEmpty())
        version = QStringLiteral("dev");
    return QStringLiteral("Norvelle/") + version;
}

HttpTransfer::HttpTransfer(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &verb,
                           const QByteArray &body, const HttpTransferLimits &limits, const CancellationToken &token,
                           QObject *parent)
    : QObject(parent)
    , m_limits(limits)
{
    // HEAD through its own call: Qt reads a custom verb's answer as having
    // the body its length announces, and would wait for it.
    QNetworkReply *reply = nullptr;
    if (verb == "GET")
        reply = manager.get(request);
    else if (verb == "HEAD")
        reply = manager.head(request);
    else
        reply = manager.sendCustomRequest(request, verb, body);
    start(reply, token);
}

HttpTransfer::HttpTransfer(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &verb,
                           QIODevice *body, const HttpTransferLimits &limits, const CancellationToken &token,
                           QObject *parent)
    : QObject(parent)
    , m_limits(limits)
{
    start(manager.sendCustomRequest(request, verb, body), token);
}

void HttpTransfer::start(QNetworkReply *reply, const CancellationToken &token)
{
    m_reply = reply;
    // Bounded, so that Qt's network thread stops reading the socket while the
    // body waits here. Set once more on the next turn: Qt starts a request
    // that has a body only then, and a limit set before that start never
    // reaches its network thread (which would then read a fast peer's body
    // whole, whatever is done here).
    m_reply->setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(
        m_reply, [reply = m_reply.data()] { reply->setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpTransfer::receive);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_limits.maxBodyBytes)
            abortFor(AbortReason::tooLarge);
    });
    connect(m_reply, &QNetworkReply::finished, this, &HttpTransfer::complete);

    m_totalTimer = new QTimer(this);
    m_totalTimer->setSingleShot(true);
    connect(m_totalTimer, &QTimer::timeout, this, [this] { abortFor(AbortReason::totalTimeout); });
    m_totalTimer->start(timerMilliseconds(m_limits.totalSeconds));

    token.whenCancelled(this, [this] { abortFor(AbortReason::cancelled); });
}

HttpTransfer::~HttpTransfer()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void HttpTransfer::abortFor(AbortReason reason)
{
    if (m_done || !m_reply)
        return;
    if (m_abortReason == AbortReason::none)
        m_abortReason = reason;
    m_reply->abort(); // emits finished, which completes the transfer
}

void HttpTransfer::receive()
{
    // An aborted reply is closed and has nothing more to read.
    if (m_done || !m_reply || !m_reply->isOpen())
        return;
    // Read what is there, never more than one byte past the limit: that
    // byte is enough to know the body is too large.
    if (m_body.capacity() == 0 && m_reply->bytesAvailable() > 0) {
        // Room for the whole body at once, so that it never moves while it
        // grows: a moving body holds its old and its new copy at the same
        // time, twice the limit at worst. Pages never written stay unused.
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 announced = length.isValid() ? length.toLongLong() : -1;
        m_body.reserve(announced >= 0 ? std::min(announced, m_limits.maxBodyBytes) + 1 : m_limits.maxBodyBytes + 1);
    }
    while (m_reply->bytesAvailable() > 0) {
        const qint64 room = m_limits.maxBodyBytes - m_body.size() + 1;
        if (room <= 0)
            break;
        const QByteArray piece = m_reply->read(std::min(m_reply->bytesAvailable(), room));
        if (piece.isEmpty())
            break;
        m_body += piece;
    }
    if (m_body.size() > m_limits.maxBodyBytes) {
        m_body.clear();
        m_body.squeeze();
        abortFor(AbortReason::tooLarge);
    }
}

void HttpTransfer::complete()
{
    if (m_done)
        return;
    receive();
    m_done = true;
    m_totalTimer->stop();

    const QNetworkReply::NetworkError error = m_reply->error();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    switch (m_abortReason) {
    case AbortReason::cancelled:
        m_outcome.kind = HttpTransferOutcome::Kind::cancelled;
        break;
    case AbortReason::totalTimeout:
        m_outcome.error = TransferError::timeout(TransferError::Limit::total, m_limits.totalSeconds);
        break;
    case AbortReason::tooLarge:
        m_outcome.error = TransferError::tooLarge(m_limits.maxBodyBytes);
        break;
    case AbortReason::none:
        if (error == QNetworkReply::NoError || (isStatusDerived(error) && status.isValid())) {
            m_outcome.kind = HttpTransferOutcome::Kind::answered;
            if (status.isValid())
                m_outcome.status = status.toInt();
            // The room kept for a larger body goes.
            if (m_body.capacity() - m_body.size() > 64 * 1024)
                m_body.squeeze();
            m_outcome.body = std::move(m_body);
            m_outcome.retryAfter = m_reply->rawHeader("Retry-After");
            m_outcome.location = m_reply->rawHeader("Location");
            m_outcome.contentType = m_reply->rawHeader("Content-Type");
        } else if (error == QNetworkReply::OperationCanceledError) {
            // Nobody here aborted it: Qt's transfer time-out did.
            m_outcome.error = TransferError::timeout(TransferError::Limit::idle, m_limits.idleSeconds);
        } else {
            m_outcome.error = TransferError::fromNetworkError(error, m_reply->errorString());
        }
        break;
    }
    m_body.clear();
    m_reply->disconnect(this);
    m_reply->deleteLater();
    m_reply = nullptr;
    Q_EMIT finished();
}
