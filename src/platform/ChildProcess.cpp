#include "platform/ChildProcess.h"

#include <csignal>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace ChildProcess {

namespace {

void killGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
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
    process.waitForFinished(5000);
}

} // namespace

Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit)
{
    return run(program, arguments, timeLimit, {});
}

Result<Output> run(const QString &program, const QStringList &arguments, std::chrono::milliseconds timeLimit,
                   const StopRequest &shouldStop)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(int(std::max<qint64>(timeLimit.count(), 1000)))) {
        const QString reason = process.errorString();
        killGroup(process);
        process.waitForFinished(1000);
        return failure(AppError::Code::Other,
                       QStringLiteral("无法启动 %1：%2").arg(QFileInfo(program).fileName(), reason));
    }

    // waitForFinished reads both pipes into their buffers while it waits, so a
    // child that writes a lot to either one never blocks on a full pipe.
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = timeLimit.count() - clock.elapsed();
        if (left <= 0) {
            killGroup(process);
            process.waitForFinished(5000);
            const qint64 seconds = std::max<qint64>(1, (timeLimit.count() + 999) / 1000);
            return failure(
                AppError::Code::TimedOut,
                QStringLiteral("%1 超过 %2 秒仍未结束，已被终止。").arg(QFileInfo(program).fileName()).arg(seconds));
        }
        if (shouldStop && shouldStop()) {
            stopGroup(process);
            return failure(AppError::Code::Cancelled,
                           QStringLiteral("%1 已被新的请求取代，已停止。").arg(QFileInfo(program).fileName()));
        }
        process.waitForFinished(int(std::min<qint64>(left, shouldStop ? 50 : 1000)));
    }

    Output output;
    output.endedBySignal = process.exitStatus() == QProcess::CrashExit;
    output.exitStatus = process.exitCode();
    output.standardOutput = process.readAllStandardOutput();
    output.standardError = process.readAllStandardError();
    output.durationMS = clock.elapsed();
    return output;
}

} // namespace ChildProcess
