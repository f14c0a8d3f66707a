#pragma once

#include <chrono>
#include <functional>

#include <optional>

#include <QByteArray>
#include <QProcessEnvironment>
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
// ("<name> 启动失败：" and the system's reason), TimedOut when it ran over
// `timeLimit` (the child is killed first; the message names the limit in
// seconds).
Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit);

// Asked about every 50 ms while the child runs; true stops it.
using StopRequest = std::function<bool()>;
// The same, but a caller that no longer wants the result may stop the child:
// its process group gets SIGTERM, and SIGKILL when it is still there after
// `kStopGrace`. Fails with Cancelled then.
inline constexpr std::chrono::milliseconds kStopGrace{2000};
Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit,
                   const StopRequest &shouldStop);

struct Options {
    // Exactly this environment (nothing inherited); the program's own when absent.
    std::optional<QProcessEnvironment> environment;
    // The child's working folder; the program's own when empty. A converter
    // that puts its working folder on its module path (python -c does) is
    // given a fresh folder of its own here.
    QString workingDirectory;
    // When above 0, at most this many bytes are kept of each stream: the head
    // of standard output and the tail of standard error (where a failing tool
    // writes its reason last); the rest is read and dropped, never held up.
    qsizetype outputLimit = 0;
    // When above 0, the child's address space is limited to this many bytes
    // (a decoder handed a huge picture fails instead of taking the machine's
    // memory). Not for programs that reserve address space up front.
    qint64 memoryLimitBytes = 0;
    // When above 0, no file the child writes may grow past this many bytes
    // (a write beyond fails, and the child is sent SIGXFSZ): a converter
    // cannot fill the disk with its scratch files.
    qint64 fileSizeLimitBytes = 0;
    StopRequest shouldStop;
};
inline constexpr qsizetype kConverterOutputLimit = 1024 * 1024;
Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit,
                   const Options &options);

} // namespace ChildProcess
