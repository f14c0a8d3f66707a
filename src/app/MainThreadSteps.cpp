#include "app/MainThreadSteps.h"

#include <deque>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

struct Step {
    QPointer<QObject> context;
    std::function<void()> work;
};

// One zero-interval timer runs the queue's first step per turn: restarted
// inside its own timeout, it is not due again until the next turn.
class StepQueue final : public QObject
{
public:
    explicit StepQueue(QCoreApplication *app)
        : QObject(app)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &StepQueue::runOne);
    }

    static StepQueue *instance()
    {
        static QPointer<StepQueue> queue;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        if (!queue)
            queue = new StepQueue(app);
        return queue;
    }

    void append(QObject *context, std::function<void()> work)
    {
        m_steps.push_back(Step{context, std::move(work)});
        if (!m_timer.isActive())
            m_timer.start();
    }

private:
    void runOne()
    {
        // Steps of contexts gone are passed over without taking a turn.
        while (!m_steps.empty()) {
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            if (!step.context)
                continue;
            if (!m_steps.empty())
                m_timer.start();
            step.work();
            break;
        }
    }

    QTimer m_timer;
    std::deque<Step> m_steps;
};

} // namespace

void runInTurnOfItsOwn(QObject *context, std::function<void()> step)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (StepQueue *queue = StepQueue::instance())
        queue->append(context, std::move(step));
}
