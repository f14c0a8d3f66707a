#include "ai/gateway/CancellationToken.h"

#include <atomic>

#include <QObject>

namespace {

// Sends the cancellation to every registered context. It never receives
// events itself, so it may be destroyed on whichever thread drops the last
// token.
class CancellationNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CancellationNotifier)
public:
    CancellationNotifier() { moveToThread(nullptr); }
Q_SIGNALS:
    void cancelled();
};

} // namespace

struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    CancellationNotifier notifier;
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{}

void CancellationToken::cancel() const
{
    if (!m_state->cancelled.exchange(true))
        Q_EMIT m_state->notifier.cancelled();
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled.load();
}

void CancellationToken::whenCancelled(QObject *context, std::function<void()> action) const
{
    // The signal and the late check below may both fire; the action runs once.
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto run = [once, action = std::move(action)] {
        if (!once->exchange(true))
            action();
    };
    QObject::connect(&m_state->notifier, &CancellationNotifier::cancelled, context, run, Qt::QueuedConnection);
    if (isCancelled())
        QMetaObject::invokeMethod(context, run, Qt::QueuedConnection);
}

#include "CancellationToken.moc"
