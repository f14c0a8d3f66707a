#include "app/TaskStarter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

namespace task_detail {

void runOnPool(std::function<void()> job, std::optional<TaskPriority> priority)
{
    // The application object waits for the global pool before it goes away,
    // so work never outlives the main thread's event queue.
    QThreadPool::globalInstance()->start(std::move(job), priority ? int(*priority) : int(TaskPriority::medium));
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
