#pragma once

#include <functional>

class QObject;

// SIGTERM, SIGHUP and SIGINT ask the program to end; left to their default
// they end it at once, before anything the writer typed since the last
// pause is on disk. Once installed, each of them reaches `onSignal` on the
// thread of `context` (the main thread), through its event loop, with the
// signal's number; the process goes on until `onSignal` ends it. A second
// install replaces the action. The signal handler itself only writes one
// byte into a socket pair, the one thing a handler may safely do.
namespace TerminationSignals {

void install(QObject *context, std::function<void(int signal)> onSignal);

} // namespace TerminationSignals
