#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/AppError.h"

// Running a helper program to its end: an argument list (never a shell
// string), both output pipes drained while it runs, a time limit after which
// the child and everything it started are killed. Blocking; call it off the
// main thread. Any thread.
namespace ChildProcess {

struct Output {
    // The exit status, or the number of the signal that ended the child.
    int exitStatus = 0;
    bool endedBySignal = false;
    QByteArray standardOutput;
    QByteArray standardError;
    qint64 durationMS = 0;

    bool succeeded() const { return !endedBySignal && exitStatus == 0; }
};

// The child inherits the environment and has no standard input (it reads end
// of file). It runs in a process group of its own, so a kill on time-out also
// ends what it started. Fails with Other when the program cannot be started
// (the system's reason in the message), TimedOut when it ran over `timeLimit`
// (the child is killed first; the message names the limit in seconds).
Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit);

// Asked about every 50 ms while the child runs; true stops it.
using StopRequest = std::function<bool()>;
// The same, but a caller that no longer wants the result may stop the child:
// its process group gets SIGTERM, and SIGKILL when it is still there after
// `kStopGrace`. Fails with Cancelled then.
inline constexpr std::chrono::milliseconds kStopGrace{2000};
Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit,
                   const StopRequest &shouldStop);

} // namespace ChildProcess
