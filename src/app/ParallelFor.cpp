#include "app/ParallelFor.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QThread>
#include <QThreadPool>

#include "app/TaskStarter.h"

namespace {

// Shared with the borrowed threads. A borrowed thread that starts after every
// item was claimed only reads `next` and leaves; it keeps the state alive by
// its own reference, and never touches `work`.
struct Loop {
    std::atomic<qsizetype> next{0};
    qsizetype count = 0;
    const std::function<void(qsizetype)> *work = nullptr;
    std::mutex mutex;
    std::condition_variable allDone;
    qsizetype done = 0;

    // Claims and runs items until none is left.
    void drain()
    {
        qsizetype finished = 0;
        for (qsizetype i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            (*work)(i);
            ++finished;
        }
        if (finished == 0)
            return;
        std::lock_guard lock(mutex);
        done += finished;
        if (done == count)
            allDone.notify_all();
    }
};

} // namespace

void forEachIndexInParallel(qsizetype count, const std::function<void(qsizetype)> &work)
{
    if (count <= 0)
        return;
    if (count == 1) {
        work(0);
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->count = count;
    loop->work = &work;

    QThreadPool &background = backgroundThreadPool();
    const bool fromBackground = background.contains(QThread::currentThread());
    QThreadPool *pool = fromBackground ? &background : &taskThreadPool();
    // A loop on the task pool leaves it its last idle thread, so what the
    // writer asks for while the loop runs starts at once instead of behind
    // the loop's items. Nobody waits for background work.
    const int kept = fromBackground ? 0 : 1;
    const int lent = pool->maxThreadCount() - kept;
    const qsizetype helpers = std::min<qsizetype>(count - 1, lent);
    for (qsizetype h = 0; h < helpers; ++h) {
        if (pool->activeThreadCount() >= lent || !pool->tryStart([loop] { loop->drain(); }))
            break;
    }
    loop->drain();

    std::unique_lock lock(loop->mutex);
    loop->allDone.wait(lock, [&] { return loop->done == loop->count; });
}
