#pragma once

#include <chrono>

#include <QObject>
#include <QTest>

#include "app/TaskStarter.h"

// Waits until every action deferred so far with a pause of at most `delay`
// has had its turn: the marker takes the same two steps (a queued turn, then
// a timer) with `delay` as its pause, so its timer is due after theirs
// however late the turn comes. For a case that asserts that a debounced or
// deferred step did not run (again): wait past it, then assert.
inline bool waitPastDeferred(std::chrono::milliseconds delay)
{
    QObject context;
    bool passed = false;
    startTask(&context, [&context, &passed, delay] { startDelayedTask(&context, delay, [&passed] { passed = true; }); });
    return QTest::qWaitFor([&passed] { return passed; }, 10000);
}
