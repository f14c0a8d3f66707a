#pragma once

// Main-thread work split into steps, each run in a turn of the event loop
// of its own: one step per turn, in the order they were asked for, so that
// the window paints and takes input between two of them (a step of about
// 10 ms beside a paint stays near one frame, a whole adoption would not).
// Steps of several callers queue behind each other; two zero-interval
// timers started in one turn would both run in the next.

#include <functional>

class QObject;

// Runs `step` on the main thread in a later turn of its own, after the
// steps asked for before it. It does not run when `context` is destroyed
// first, or when there is no application object. Main thread.
void runInTurnOfItsOwn(QObject *context, std::function<void()> step);
