#include "app/TaskStarter.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "app/LaunchHold.h"
#include "app/PoolTaskCount.h"
#include "platform/FreedMemory.h"

namespace {

void waitForProgramPools()
{
    taskThreadPool().waitForDone();
    backgroundThreadPool().waitForDone();
}

// Both pools are made once and never destroyed: work still running while the
// process exits must not meet them gone. The application object waits for
// both (a post routine runs in its destructor, before the shared pool's wait).
void waitForPoolsAtExit()
{
    static const bool added = [] {
        qAddPostRoutine(waitForProgramPools);
        return true;
    }();
    Q_UNUSED(added);
}

// Pool work frees what it made when it ends, and the allocator keeps that
// for reuse. Once both pools have had nothing to do for a while after some
// work (the open's refreshes, a build, a search), the memory freed is handed
// back to the system, once, on the background pool.
constexpr int kIdleBeforeTrimMs = 2000;
// Each pool's threads at the least, whatever the cores: with one, one long
// job held every other job of its pool.
constexpr int kLeastPoolThreads = 2;
std::atomic<int> poolJobs{0};         // started through runOnPool and not yet done
std::atomic<quint64> poolJobsDone{0}; // ever done
quint64 poolJobsDoneAtTrim = 0;       // main thread only
std::atomic<quint64> trims{0};

void trimWhenStillIdle()
{
    const quint64 done = poolJobsDone.load();
    if (poolJobs.load() != 0 || done == poolJobsDoneAtTrim)
        return;
    poolJobsDoneAtTrim = done;
    trims.fetch_add(1);
    // Not counted as work: the trim arms no other trim.
    backgroundThreadPool().start([] { returnFreedMemoryToSystem(); });
}

QTimer *idleTrimTimer = nullptr; // main thread only; made at the first arming

// On the main thread: the pools became idle; a trim follows unless work
// comes again before the pause is over.
void armIdleTrim()
{
    if (!idleTrimTimer) {
        idleTrimTimer = new QTimer(QCoreApplication::instance());
        idleTrimTimer->setSingleShot(true);
        QObject::connect(idleTrimTimer, &QTimer::timeout, idleTrimTimer, &trimWhenStillIdle);
        QObject::connect(idleTrimTimer, &QObject::destroyed, [] { idleTrimTimer = nullptr; });
    }
    idleTrimTimer->start(kIdleBeforeTrimMs);
}

// `job` counted while it is queued and runs; what it holds is gone before
// the count says it is done.
std::function<void()> countedPoolJob(std::function<void()> job)
{
    poolJobs.fetch_add(1);
    return [job = std::move(job)]() mutable {
        job();
        job = nullptr;
        poolJobsDone.fetch_add(1);
        if (poolJobs.fetch_sub(1) == 1)
            task_detail::postToMainThread(&armIdleTrim);
    };
}

} // namespace

QThreadPool &taskThreadPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("tasks"));
        // Never fewer than two, on one core too: a long job (a PDF compile,
        // a search of a large book) then leaves a thread for the next one,
        // a writer's request among them.
        made->setMaxThreadCount(std::max(kLeastPoolThreads, QThread::idealThreadCount()));
        waitForPoolsAtExit();
        return made;
    }();
    return *pool;
}

QThreadPool &backgroundThreadPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("background"));
        made->setMaxThreadCount(std::max(kLeastPoolThreads, QThread::idealThreadCount() - 1));
        // IdlePriority is the scheduler's idle class on Linux: the threads
        // run only on a core nothing else wants.
        made->setThreadPriority(QThread::IdlePriority);
        waitForPoolsAtExit();
        return made;
    }();
    return *pool;
}

quint64 idleMemoryTrims()
{
    return trims.load();
}

bool idleMemoryTrimPending()
{
    return idleTrimTimer && idleTrimTimer->isActive();
}

bool waitForPoolTasks(int timeoutMs)
{
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    // A task of one pool may start one on another: wait until all are empty
    // at once. Qt's shared pool is among them for the work Qt itself puts there.
    QThreadPool *const pools[] = {&taskThreadPool(), &backgroundThreadPool(), QThreadPool::globalInstance()};
    for (;;) {
        for (QThreadPool *pool : pools) {
            if (!pool->waitForDone(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))))
                return false;
        }
        if (std::all_of(std::begin(pools), std::end(pools), [](QThreadPool *pool) { return pool->activeThreadCount() == 0; }))
            return true;
    }
}

quint64 finishedPoolTasks()
{
    return poolJobsDone.load();
}

namespace task_detail {

void runOnPool(std::function<void()> job, std::optional<TaskPriority> priority)
{
    job = countedPoolJob(std::move(job));
    const TaskPriority level = priority.value_or(TaskPriority::medium);
    if (level == TaskPriority::background) {
        // Nobody waits for background work: at launch it waits for the window.
        std::function<void()> start = [job = std::move(job)]() mutable { backgroundThreadPool().start(std::move(job)); };
        if (!LaunchHold::deferPoolStart(start))
            start();
        return;
    }
    // The application object waits for this pool before it goes away, so
    // work never outlives the main thread's event queue.
    taskThreadPool().start(std::move(job), int(level));
}

void postToMainThread(std::function<void()> job)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
}

} // namespace task_detail

TaskHandle startTask(QObject *context, std::function<void()> work)
{
    auto state = std::make_shared<TaskHandle::State>();
    QMetaObject::invokeMethod(
        context,
        [state, work = std::move(work)] {
            if (!state->cancelled.load())
                work();
            state->finished.store(true);
        },
        Qt::QueuedConnection);
    return TaskHandle(state);
}

TaskHandle startBackgroundTask(std::function<void(const TaskHandle &)> work, std::optional<TaskPriority> priority)
{
    const TaskHandle handle(std::make_shared<TaskHandle::State>());
    task_detail::runOnPool(
        [handle, work = std::move(work)] {
            if (!handle.isCancelled())
                work(handle);
            handle.state()->finished.store(true);
        },
        priority);
    return handle;
}

TaskHandle startDelayedTask(QObject *context, std::chrono::milliseconds delay, std::function<void()> work)
{
    const TaskHandle handle(std::make_shared<TaskHandle::State>());
    QTimer::singleShot(delay, context, [handle, work = std::move(work)] {
        if (!handle.isCancelled())
            work();
        handle.state()->finished.store(true);
    });
    return handle;
}

void restartDelayedTask(TaskHandle &handle, QObject *context, std::chrono::milliseconds delay,
                        std::function<void()> work)
{
    handle.cancel();
    handle = startDelayedTask(context, delay, std::move(work));
}

void runAfterShortPause(QObject *context, std::function<void()> action)
{
    QPointer<QObject> guard(context);
    startTask(context, [guard, action = std::move(action)]() mutable {
        if (guard)
            startDelayedTask(guard, std::chrono::milliseconds(30), std::move(action));
    });
}
