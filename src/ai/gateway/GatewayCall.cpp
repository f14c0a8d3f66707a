#include "ai/gateway/GatewayCall.h"

#include <QNetworkAccessManager>

#include "ai/gateway/HttpTransfer.h"

GatewayCall::GatewayCall(const CancellationToken &token, QObject *parent)
    : QObject(parent)
    , m_token(token)
{
    // Start only once the caller had the chance to connect to `finished`.
    QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

GatewayCall::~GatewayCall()
{
    delete m_transfer; // aborts a request in flight
}

void GatewayCall::startTransfer(const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body,
                                const HttpTransferLimits &limits, std::function<void()> done)
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    // The finished transfer may still be emitting: let it go after that.
    if (m_transfer)
        m_transfer->deleteLater();
    ++m_requestCount;
    m_transfer = new HttpTransfer(*m_manager, request, verb, body, limits, m_token, this);
    connect(m_transfer, &HttpTransfer::finished, this, std::move(done));
}

void GatewayCall::emitFinished()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_transfer) {
        m_transfer->deleteLater();
        m_transfer = nullptr;
    }
    Q_EMIT finished();
}
