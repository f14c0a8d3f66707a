#pragma once

// Data-parallel loops that any thread may call, pool tasks included.
//
// The calling thread works through the items itself and borrows only pool
// threads that are idle at that moment (QThreadPool::tryStart). It waits for
// items that a borrowed thread has claimed and is running, never for a job
// that is merely queued, so neither a pool whose every thread is busy nor a
// pool of a single thread (one CPU) can hold it up or deadlock on it.
// QtConcurrent's blocking maps queue their jobs and wait for them, which a
// pool task must not do.
//
// A loop of background work (a thread of backgroundThreadPool) borrows from
// that pool only; any other caller borrows from the task pool, and never its
// last idle thread (work started during the loop, a writer's request, finds
// it free). Neither takes a thread of Qt's shared pool, on which the window's
// painting waits. The main thread never waits for a thread of background
// priority.

#include <functional>

#include <QtGlobal>

// Runs `work(i)` once for every i below `count`, in no particular order and on
// several threads at once; returns when every call has returned.
void forEachIndexInParallel(qsizetype count, const std::function<void(qsizetype)> &work);

// `map(items[i])` for every item, the results in the items' order.
// `Result` is a sized, default-constructible container (QList, std::vector).
template <typename Result, typename Items, typename Map>
Result mappedInParallel(const Items &items, Map map)
{
    Result results;
    results.resize(items.size());
    auto *out = results.data();
    forEachIndexInParallel(qsizetype(items.size()), [&](qsizetype i) { out[i] = map(items[i]); });
    return results;
}
