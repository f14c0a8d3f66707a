#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A helper program (tests/**/helpers/) a test starts as a child process:
// its error output passed through, its standard output read until a line
// the test waits for, then killed at that point, or left to finish. A child
// still running when the object goes is killed.
class HelperChild
{
public:
    // `name` is the helper's file name under the build's tests/helpers/.
    HelperChild(const QString &name, const QStringList &arguments);
    ~HelperChild();
    HelperChild(const HelperChild &) = delete;
    HelperChild &operator=(const HelperChild &) = delete;

    // Waits up to a minute for output that begins with `prefix` and holds a whole line.
    bool waitFor(const QByteArray &prefix);
    // SIGKILL, and true once the child has ended by it.
    bool kill();
    // Whether the child ended by itself with exit code 0 (waiting up to a minute).
    bool finishedNormally();
    // How the child ended, or that it has not, for a failure's message.
    QString outcome() const;
    // The first line of the output read so far.
    QString line() const;

private:
    QProcess m_process;
    QByteArray m_output;
};
