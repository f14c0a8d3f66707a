#pragma once

// The one way work leaves or re-enters the main thread.
//
//   startTask               main thread, behind what is already queued there
//   startBackgroundTask     a pool, nothing handed back
//   startDetachedTask       a pool; its value is handed to a context object
//                           on the main thread
//   startDelayedTask        main thread after a pause (debounces: restartDelayedTask)
//   runAfterShortPause      main thread after one turn of the queue and 30 ms
//
// Cancellation is cooperative: the work receives its TaskHandle and checks
// isCancelled() at its own checkpoints; a cancelled task's value is never
// handed back. Results that belong to an older generation of a topic's state
// are dropped with whileGenerationIs(). Contexts live on the main thread;
// a context destroyed before the hand-back receives nothing.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <QObject>
#include <QPointer>

#include "app/TaskHandle.h"

// When the pool is busy, queued work of a higher priority starts first.
// `background` work (long builds nobody waits for) runs on a pool of its own,
// the others on the task pool. Neither is Qt's shared pool: the window's
// painting waits on that pool for its own helpers, so a long task there would
// freeze the window on a machine with one core.
enum class TaskPriority { background, utility, medium, userInitiated, high };

class QThreadPool;

// The pool of every priority but `background`: as many threads as cores (at
// least two), at the normal priority. The application object waits for it before it goes away.
QThreadPool &taskThreadPool();

// The pool of `background` work: at most the cores less one (at least two)
// threads at the system's background priority, so that it never takes a
// core from the window or from the task pool. Its queued work starts in
// order. The application object waits for it before it goes away.
QThreadPool &backgroundThreadPool();

// Waits until no pool (the two above and Qt's shared one) runs or holds a
// task (tests and benchmarks; work the launch hold keeps is in none);
// false when `timeoutMs` passed first (-1: no limit).
bool waitForPoolTasks(int timeoutMs = -1);

// Runs `work` on the thread of `context` (the main thread for every topic)
// once the work already queued there has finished. The work does not run
// when `context` is destroyed first, or when the returned handle was
// cancelled before it started.
TaskHandle startTask(QObject *context, std::function<void()> work);

// Runs `work` on the pool of its priority. Callable from any thread.
TaskHandle startBackgroundTask(std::function<void(const TaskHandle &)> work,
                               std::optional<TaskPriority> priority = std::nullopt);

// Runs `work` after `delay` on the thread of `context`, unless the handle was
// cancelled or `context` destroyed by then. Main thread.
TaskHandle startDelayedTask(QObject *context, std::chrono::milliseconds delay, std::function<void()> work);

// A debounce: cancels what `handle` holds and starts `work` after a fresh
// `delay` in its place, so only the last of a burst of calls runs.
void restartDelayedTask(TaskHandle &handle, QObject *context, std::chrono::milliseconds delay,
                        std::function<void()> work);

// Lets the work already queued on the main thread run, waits 30 ms, then runs `action` there.
void runAfterShortPause(QObject *context, std::function<void()> action);

// How many times the memory the pools' work freed was handed back to the
// system: once after work whenever both pools stay idle for two seconds;
// and whether such a hand-back waits for its pause now.
quint64 idleMemoryTrims();
bool idleMemoryTrimPending();

namespace task_detail {

void runOnPool(std::function<void()> job, std::optional<TaskPriority> priority);
// Queues `job` on the main thread; dropped when there is no application object.
void postToMainThread(std::function<void()> job);

// Frees what `value` holds on the background pool, where it was made.
template <typename T>
void releaseOnPool(std::shared_ptr<T> value)
{
    if (value)
        runOnPool([value = std::move(value)]() mutable { value.reset(); }, TaskPriority::background);
}

} // namespace task_detail

// Frees a result the main thread does not take (a superseded generation, another
// vault) on the background pool: a book's index or snapshot takes a good part
// of a second to free, which the window must not wait for. Small values are
// simply dropped.
template <typename T>
void releaseOnPool(T value)
{
    if constexpr (std::is_trivially_destructible_v<T>)
        (void)value;
    else
        task_detail::releaseOnPool(std::make_shared<T>(std::move(value)));
}

// Runs `work` on the pool of its priority and hands its value to `deliver` on the main
// thread, unless the task was cancelled or `context` destroyed by then; a value
// not handed over is freed on the pool (releaseOnPool). Call on the main thread.
template <typename T>
TaskHandle startDetachedTask(QObject *context, std::function<T(const TaskHandle &)> work,
                             std::function<void(T)> deliver, std::optional<TaskPriority> priority = std::nullopt)
{
    auto state = std::make_shared<TaskHandle::State>();
    const TaskHandle handle(state);
    QPointer<QObject> guard(context);
    task_detail::runOnPool(
        [handle, guard, work = std::move(work), deliver = std::move(deliver)]() mutable {
            std::shared_ptr<T> value;
            if (!handle.isCancelled())
                value = std::make_shared<T>(work(handle));
            task_detail::postToMainThread(
                [handle, guard, value = std::move(value), deliver = std::move(deliver)]() mutable {
                    if (value && guard && !handle.isCancelled())
                        deliver(std::move(*value));
                    else
                        task_detail::releaseOnPool(std::move(value));
                    handle.state()->finished.store(true);
                });
        },
        priority);
    return handle;
}

// Wraps `deliver` so that it runs only while `generation` still holds the
// value it holds now (a value of an older generation is freed on the pool);
// start the work right after moving the counter on. The counter must outlive
// the task's context (a member of the topic that is the context).
template <typename T, typename Counter>
std::function<void(T)> whileGenerationIs(const Counter &generation, std::function<void(T)> deliver)
{
    const Counter expected = generation;
    return [&generation, expected, deliver = std::move(deliver)](T value) {
        if (generation == expected)
            deliver(std::move(value));
        else
            releaseOnPool(std::move(value));
    };
}
