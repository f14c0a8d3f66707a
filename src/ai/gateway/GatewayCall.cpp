#include "ai/gateway/GatewayCall.h"

#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThreadStorage>

#include "ai/gateway/HttpTransfer.h"

namespace {

// The managers of one thread that no running call holds. A call takes one
// for itself alone (so parallel calls never share connections or queue
// behind Qt's per-host limit) and gives it back when it ends, so the next
// call finds its network thread running: starting and joining that thread
// for every call would cost the calling thread milliseconds.
class IdleManagers
{
    Q_DISABLE_COPY_MOVE(IdleManagers)
public:
    IdleManagers() = default;
    ~IdleManagers() { qDeleteAll(m_managers); }

    QNetworkAccessManager *take()
    {
        if (m_managers.empty())
            return new QNetworkAccessManager;
        QNetworkAccessManager *manager = m_managers.back();
        m_managers.pop_back();
        return manager;
    }

    void giveBack(QNetworkAccessManager *manager)
    {
        if (m_managers.size() >= kKept) {
            delete manager;
            return;
        }
        m_managers.push_back(manager);
    }

private:
    static constexpr size_t kKept = 8;
    std::vector<QNetworkAccessManager *> m_managers;
};

// Per thread; the main thread's set goes with the application object.
QThreadStorage<IdleManagers *> &idleManagers()
{
    static QThreadStorage<IdleManagers *> storage;
    return storage;
}

QNetworkAccessManager *takeManager()
{
    if (!idleManagers().hasLocalData())
        idleManagers().setLocalData(new IdleManagers);
    return idleManagers().localData()->take();
}

void giveBackManager(QNetworkAccessManager *manager)
{
    if (!QCoreApplication::instance() || !idleManagers().hasLocalData()) {
        delete manager;
        return;
    }
    idleManagers().localData()->giveBack(manager);
}

} // namespace

GatewayCall::GatewayCall(const CancellationToken &token, QObject *parent)
    : QObject(parent)
    , m_token(token)
{
    // Start only once the caller had the chance to connect to `finished`.
    QMetaObject::invokeMethod(
        this, [this] { start(); }, Qt::QueuedConnection);
}

GatewayCall::~GatewayCall()
{
    delete m_transfer; // aborts a request in flight
    releaseManager();
}

void GatewayCall::startTransfer(const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body,
                                const HttpTransferLimits &limits, std::function<void()> done)
{
    if (!m_manager)
        m_manager = takeManager();
    // The finished transfer may still be emitting: let it go after that.
    if (m_transfer)
        m_transfer->deleteLater();
    ++m_requestCount;
    m_transfer = new HttpTransfer(*m_manager, request, verb, body, limits, m_token, this);
    connect(m_transfer, &HttpTransfer::finished, this, std::move(done));
}

void GatewayCall::releaseManager()
{
    if (m_manager)
        giveBackManager(std::exchange(m_manager, nullptr));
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
    releaseManager();
    Q_EMIT finished();
}
