#pragma once

#include <functional>

class QObject;
class QWidget;

// Starting the web engine (its profile, its processes) costs about a second
// and a hundred megabytes; the program shows its window first. Views that
// need a web page ask `isReady()` and, while it says no, show a plain
// stand-in and wait for `whenReady`. Without a hold (tests, tools) the
// engine is always ready.
namespace WebEngineStart {

// Holds the start: views made from now on wait, and with them the launch's
// background work (`LaunchHold`).
void hold();
// Ends the hold once `window` has painted its first frame (or a few seconds
// passed, for a window that never paints).
void releaseAfterFirstFrame(QWidget *window);
bool isReady();
// Runs `action` once the engine may start (at once when it may already),
// unless `context` is gone by then.
void whenReady(QObject *context, std::function<void()> action);

} // namespace WebEngineStart
