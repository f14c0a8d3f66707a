/*
 * Starts a helper program, gathers its standard output in one growing buffer and judges how it
 * ended. Only waitFor() reads that output, so line() and outcome() show what had arrived by its
 * last check.
 */
#include "support/HelperChild.h"

#include <csignal>

#include <QTest>

#include "BuildPaths.h"

HelperChild::HelperChild(const QString &name, const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/") + name, arguments);
}

HelperChild::~HelperChild()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool HelperChild::waitFor(const QByteArray &prefix)
{
    return QTest::qWaitFor(
        [&] {
            m_output += m_process.readAllStandardOutput();
            // The buffer is never trimmed, so the prefix is compared with the start of the child's
            // whole output, not with the latest line.
            return m_output.startsWith(prefix) && m_output.contains('\n');
        },
        60000);
}

bool HelperChild::kill()
{
    return ::kill(pid_t(m_process.processId()), SIGKILL) == 0 && m_process.waitForFinished(10000) &&
           m_process.exitStatus() == QProcess::CrashExit;
}

bool HelperChild::finishedNormally()
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForFinished(60000);
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

QString HelperChild::outcome() const
{
    if (m_process.state() != QProcess::NotRunning)
        return QStringLiteral("still running after: %1").arg(line());
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed (%1) after: %2").arg(m_process.errorString(), line());
    return QStringLiteral("exit code %1 after: %2").arg(m_process.exitCode()).arg(line());
}

QString HelperChild::line() const
{
    // Without a newline indexOf() gives -1 and left() then an empty array, so an unfinished first
    // line shows as nothing.
    return QString::fromUtf8(m_output.left(m_output.indexOf('\n')));
}
