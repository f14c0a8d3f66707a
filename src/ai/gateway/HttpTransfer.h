#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "ai/gateway/CancellationToken.h"
#include "ai/gateway/GatewayError.h"
#include "app/Expected.h"

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QDateTime;
class QTimer;

// The limits of one HTTP exchange.
struct HttpTransferLimits {
    // No data for this long (waiting for the first byte included) ends the transfer.
    double idleSeconds = 45;
    // The whole exchange may take at most this long.
    double totalSeconds = 300;
    // A body larger than this is not received.
    qint64 maxBodyBytes = 32'000'000;
};

// How one exchange ended.
struct HttpTransferOutcome {
    enum class Kind { answered, failed, cancelled };
    Kind kind = Kind::failed;
    // answered: the HTTP status (none when the answer was not HTTP) and the whole body.
    std::optional<int> status;
    QByteArray body;
    // answered: the value of the Retry-After header (null when none).
    QByteArray retryAfter;
    // answered: the value of the Location header (null when none).
    QByteArray location;
    // answered: the value of the Content-Type header (null when none).
    QByteArray contentType;
    // failed: what went wrong.
    TransferError error;
};

// The HTTP status of an exchange that was answered; otherwise how it ended
// as an error (`notHttp` for an answer without a status).
Expected<int, GatewayError> answeredStatus(const HttpTransferOutcome &outcome, const GatewayError &notHttp);

// A request as the gateway sends it: no cookies, no cache, no stored
// credentials, redirects only within the same origin (the credentials in the
// headers never leave the host), TLS errors never ignored; a compressed
// answer is inflated without Qt's ratio check, its inflated bytes counted
// against the body limit instead.
QNetworkRequest makeGatewayRequest(const QUrl &url, const HttpTransferLimits &limits);

// The wait a Retry-After value asks for, in seconds from `now`: a count of
// seconds or an HTTP date (a date in the past asks for none). None when the
// value is neither.
std::optional<double> retryAfterSeconds(const QByteArray &value, const QDateTime &now);

// "Norvelle/" and the version of this build.
QString userAgent();

// One HTTP exchange on `manager`: starts at once, emits `finished` exactly
// once. The token, the total limit and the body limit abort the reply
// themselves, so each ending is known without reading Qt's texts: only an
// abort that none of them made is Qt's idle time-out. The body is read as
// it arrives through a bounded read buffer (Qt stops reading the socket
// while it is full), counted as it comes and cut off at the limit, so an
// endless or huge answer never holds more than the limit in memory.
class HttpTransfer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpTransfer)
public:
    HttpTransfer(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &verb,
                 const QByteArray &body, const HttpTransferLimits &limits, const CancellationToken &token,
                 QObject *parent = nullptr);
    // The same with a body read from `body` as it is sent (a file is never
    // held whole in memory). The device must be open, stay alive until
    // `finished` and report its size; the request should carry that length.
    HttpTransfer(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray &verb,
                 QIODevice *body, const HttpTransferLimits &limits, const CancellationToken &token,
                 QObject *parent = nullptr);
    ~HttpTransfer() override;

    const HttpTransferOutcome &outcome() const { return m_outcome; }

Q_SIGNALS:
    void finished();

private:
    enum class AbortReason { none, cancelled, totalTimeout, tooLarge };

    void start(QNetworkReply *reply, const CancellationToken &token);
    void abortFor(AbortReason reason);
    void receive();
    void complete();

    QPointer<QNetworkReply> m_reply;
    QTimer *m_totalTimer = nullptr;
    HttpTransferLimits m_limits;
    QByteArray m_body;
    AbortReason m_abortReason = AbortReason::none;
    HttpTransferOutcome m_outcome;
    bool m_done = false;
};
