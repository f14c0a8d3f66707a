/*
 * Runs a helper program through QProcess and returns its output or a failure. The shorter run()
 * overloads fill in Options and end in the last one, which starts the child in a process group of
 * its own, then loops: check the time limit, ask shouldStop, wait a short while, collect output.
 * killGroup() and stopGroup() signal that group by negative pid, so they depend on the setpgid()
 * call made in the child.
 */
#include "platform/ChildProcess.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace ChildProcess {

namespace {

void killGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    // The pid is 0 when no child runs, and kill() with 0 would signal this program's own group.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    // Reaches the child itself even when no group with its pid exists.
    process.kill();
}

// A polite stop first: the compiler may clean up; whatever still runs after
// the grace period is killed.
void stopGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGTERM);
    if (!process.waitForFinished(int(kStopGrace.count())))
        killGroup(process);
    // Returns at once if the child ended within the grace period; otherwise a killed child gets up
    // to 5 seconds to be collected.
    process.waitForFinished(5000);
}

// Keeps the head of `into` (standard output) or its tail (standard error)
// within `limit` bytes after `more` arrived.
void keepWithin(QByteArray &into, const QByteArray &more, qsizetype limit, bool keepTail)
{
    if (limit <= 0) {
        into += more;
        return;
    }
    // With a limit of 10, 8 bytes held and 5 arriving, the head takes just the first 2 new bytes,
    // while the tail grows to 13 and drops its oldest 3.
    if (!keepTail) {
        if (into.size() < limit)
            into += more.left(limit - into.size());
        return;
    }
    into += more;
    if (into.size() > limit)
        into.remove(0, into.size() - limit);
}

} // namespace

Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit)
{
    return run(program, arguments, timeLimit, Options{});
}

Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit,
                   const StopRequest &shouldStop)
{
    Options options;
    options.shouldStop = shouldStop;
    return run(program, arguments, timeLimit, options);
}

Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit,
                   const Options &options)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (options.environment)
        process.setProcessEnvironment(*options.environment);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    // RLIM_INFINITY means "leave alone" here: the child then skips setrlimit() and keeps the limit
    // it inherits.
    const rlim_t memoryLimit = options.memoryLimitBytes > 0 ? rlim_t(options.memoryLimitBytes) : RLIM_INFINITY;
    const rlim_t fileSizeLimit = options.fileSizeLimitBytes > 0 ? rlim_t(options.fileSizeLimitBytes) : RLIM_INFINITY;
    // Runs in the child between fork and exec, where little more than plain system calls is
    // allowed, so the limits are worked out beforehand and captured as numbers.
    process.setChildProcessModifier([memoryLimit, fileSizeLimit] {
        ::setpgid(0, 0);
        if (memoryLimit != RLIM_INFINITY) {
            const struct rlimit limit {
                memoryLimit, memoryLimit
            };
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (fileSizeLimit != RLIM_INFINITY) {
            const struct rlimit limit {
                fileSizeLimit, fileSizeLimit
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    process.start();
    // The start gets at least one second, even under a shorter timeLimit. The reason is read
    // before the kill, since later calls on the process may replace it.
    if (!process.waitForStarted(int(std::max<qint64>(timeLimit.count(), 1000)))) {
        const QString reason = process.errorString();
        killGroup(process);
        process.waitForFinished(1000);
        return failure(AppError::Code::Other,
                       QStringLiteral("%1 启动失败：%2").arg(QFileInfo(program).fileName(), reason));
    }

    // waitForFinished reads both pipes into their buffers while it waits, so a
    // child that writes a lot to either one never blocks on a full pipe. With
    // an output limit the buffers are emptied every 50 ms.
    Output output;
    const qsizetype limit = options.outputLimit;
    const auto drain = [&] {
        if (limit <= 0)
            return;
        keepWithin(output.standardOutput, process.readAllStandardOutput(), limit, false);
        keepWithin(output.standardError, process.readAllStandardError(), limit, true);
    };
    const bool poll = options.shouldStop || limit > 0;
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = timeLimit.count() - clock.elapsed();
        if (left <= 0) {
            killGroup(process);
            process.waitForFinished(5000);
            // Rounds up to whole seconds, at least 1: 1500 ms is reported as 2.
            const qint64 seconds = std::max<qint64>(1, (timeLimit.count() + 999) / 1000);
            return failure(
                AppError::Code::TimedOut,
                QStringLiteral("%1 超过 %2 秒仍未结束，已被终止。").arg(QFileInfo(program).fileName()).arg(seconds));
        }
        // Asked after the time check, so a child that is both overdue and unwanted fails with
        // TimedOut.
        if (options.shouldStop && options.shouldStop()) {
            stopGroup(process);
            return failure(AppError::Code::Cancelled,
                           QStringLiteral("%1 已被新的请求取代，已停止。").arg(QFileInfo(program).fileName()));
        }
        // Waits in slices to get back to the checks above, and never past the limit: with 30 ms
        // left it waits 30.
        process.waitForFinished(int(std::min<qint64>(left, poll ? 50 : 1000)));
        drain();
    }

    output.endedBySignal = process.exitStatus() == QProcess::CrashExit;
    output.exitStatus = process.exitCode();
    // A short-lived child may have ended before the loop began, so its output is still to be
    // drained. Without a limit, drain() does nothing and the whole output is taken here.
    if (limit > 0) {
        drain();
    } else {
        output.standardOutput = process.readAllStandardOutput();
        output.standardError = process.readAllStandardError();
    }
    output.durationMS = clock.elapsed();
    return output;
}

} // namespace ChildProcess
