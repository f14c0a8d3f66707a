#pragma once

#include <functional>

class QObject;

// The program shows its first window before the launch's own background
// work starts: while held, work for the `background` pool and the actions
// given to `whenReleased` wait, and start in the order they came once the
// hold ends (the window's first frame, or a few seconds for a window that
// never paints). Without a hold (tests, tools) nothing waits.
namespace LaunchHold {

// Main thread, before the model opens its vault.
void hold();
// Main thread: starts what waited; later calls do nothing.
void release();
bool isHeld();
// Main thread: runs `action` at once when nothing is held, else at the
// release, unless `context` is gone by then.
void whenReleased(QObject *context, std::function<void()> action);
// Any thread: keeps `start` for the release and says true while held;
// false (and `start` untouched) when nothing is held.
bool deferPoolStart(std::function<void()> &start);

} // namespace LaunchHold
