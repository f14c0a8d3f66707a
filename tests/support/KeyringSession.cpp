/*
 * Runs one function of the current test executable again in a child with its own home and runtime
 * folders, and collects its output and exit code. The constructor prepares the environment,
 * setVariable() may add to it, and runChild() starts the child by mode: directly with an address
 * no bus answers, or from a shell script under dbus-run-session. Run::passed() then looks for the
 * function in QtTest's report.
 */
#include "support/KeyringSession.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

char *toString(const AIKeyReadOutcome &outcome)
{
    QByteArray text;
    switch (outcome.kind) {
    case AIKeyReadOutcome::Kind::value:
        text = "value(" + QByteArray::number(outcome.text.size()) + " characters)";
        break;
    case AIKeyReadOutcome::Kind::failed:
        text = "failed(" + QByteArray::number(outcome.status) + ")";
        break;
    case AIKeyReadOutcome::Kind::missing:
        text = "missing";
        break;
    case AIKeyReadOutcome::Kind::interactionRequired:
        text = "interactionRequired";
        break;
    case AIKeyReadOutcome::Kind::timedOut:
        text = "timedOut";
        break;
    }
    // QtTest frees this text with delete[], so it must be a copy from qstrdup() and not point into
    // the local array.
    return qstrdup(text.constData());
}

bool KeyringSession::Run::passed(const QString &function) const
{
    if (!finished || exitCode != 0)
        return false;
    // An exit code of 0 is not enough, since a skipped function gives it too. For a function named
    // locks the ending is "::locks()", which a line for unlocks() does not match. A data row is
    // printed inside the parentheses, so its line does not match either.
    const QByteArray ending = "::" + function.toUtf8() + "()";
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("PASS   : ") && line.trimmed().endsWith(ending))
            return true;
    }
    return false;
}

KeyringSession::KeyringSession(Mode mode)
    : m_mode(mode)
    , m_environment(QProcessEnvironment::systemEnvironment())
{
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // Inherited XDG folders would win over the new HOME, so they are moved along with it.
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    // The inherited address would lead the child to the bus the other tests use. dbus-run-session
    // sets a new one, and the noBus mode puts in its own.
    m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
}

QString KeyringSession::missingTools()
{
    QStringList missing;
    for (const QString &tool : {QStringLiteral("dbus-run-session"), QStringLiteral("gnome-keyring-daemon"),
                                QStringLiteral("secret-tool"), QStringLiteral("dbus-send")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing.append(tool);
    }
    return missing.join(QStringLiteral(", "));
}

namespace {

// A session bus that knows no services it could start: no keyring comes up.
const char *kBareSessionConfig = R"XML(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)XML";

KeyringSession::Run finish(QProcess &child, int timeoutMs)
{
    KeyringSession::Run run;
    run.finished = child.waitForFinished(timeoutMs);
    // run.finished keeps the answer of the first wait, so passed() rejects a child that had to be
    // killed here, whatever it printed.
    if (!run.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    run.exitCode = child.exitCode();
    run.output = child.readAll();
    return run;
}

} // namespace

KeyringSession::Run KeyringSession::runChild(const QString &function, const QString &setup, int timeoutMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = QCoreApplication::applicationFilePath();
    // Nothing in this class creates the socket named here. An address is set because D-Bus
    // libraries may look for a bus by other means when there is none. No shell takes part, so
    // setup is not run in this mode.
    if (m_mode == Mode::noBus) {
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + m_runtime.filePath(QStringLiteral("no-bus")));
        child.setProcessEnvironment(environment);
        child.start(program, {function});
        return finish(child, timeoutMs);
    }

    // In keyring mode the script asks for the daemon's id up to 200 times, 0.05 seconds apart, so
    // it gives up after some ten seconds. Its exit trap sends CONT before the ending signal,
    // because a stopped process would not act on that signal until resumed. The trap is set before
    // setup runs, so it also covers a setup that exits early.
    QStringList arguments;
    QString script;
    if (m_mode == Mode::busWithoutKeyring) {
        const QString config = m_home.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(kBareSessionConfig);
        // Closing flushes the text to the file before the bus daemon reads it.
        file.close();
        arguments << (QStringLiteral("--config-file=") + config);
        script = setup + QStringLiteral("\n\"$1\" \"$2\"\n");
    } else {
        // The daemon's id comes from the bus: the keyring of this session only.
        script = QStringLiteral(R"SH(
eval "$(printf %s keyring-session | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
# The daemon claims its bus name a moment after it answered the unlock.
for attempt in $(seq 200); do
  KEYRING_PID=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '/uint32/ {print $2}')
  [ -n "$KEYRING_PID" ] && break
  sleep 0.05
done
export KEYRING_PID
finish() { if [ -n "$KEYRING_PID" ]; then kill -CONT "$KEYRING_PID" 2>/dev/null; kill "$KEYRING_PID" 2>/dev/null; fi; }
trap finish EXIT
)SH") + setup + QStringLiteral(R"SH(
"$1" "$2"
)SH");
    }
    child.setProcessEnvironment(m_environment);
    // After the script, sh takes the next argument as $0, so the second "sh" only fills that
    // place, and the program and function become $1 and $2. Passed this way, a path with spaces
    // stays one word.
    arguments << QStringLiteral("--") << QStringLiteral("sh") << QStringLiteral("-c") << script << QStringLiteral("sh")
              << program << function;
    child.start(QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")), arguments);
    return finish(child, timeoutMs);
}

bool folderContains(const QString &folder, const QByteArray &needle)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened counts as not holding the needle. Each file is read whole,
        // so a match cannot be lost between two blocks.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            return true;
    }
    return false;
}
