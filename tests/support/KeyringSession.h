#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/Keychain.h"

// QtTest prints an outcome by its kind and, for a value, its length only: a
// failing comparison must not put a key into the test output.
char *toString(const AIKeyReadOutcome &outcome);

// Runs one test function of the current test executable as a child in a
// private D-Bus session with a keyring of its own (gnome-keyring, unlocked,
// in a fresh HOME), so that a test may lock, stop or break that keyring
// without touching the one the other tests share. `setup` runs in the
// session's shell before the child (it may use $KEYRING_PID, the keyring
// daemon's process id, and `secret-tool`); the daemon is resumed and ended
// afterwards whatever the child did to it. The other modes start the child
// on a bus that cannot start any keyring, or with no session bus at all.
class KeyringSession
{
public:
    enum class Mode { keyring, busWithoutKeyring, noBus };

    // The variable that tells a test function it runs as such a child.
    static constexpr const char *kChildVariable = "NORVELLE_KEYRING_CHILD";

    struct Run {
        bool finished = false;
        int exitCode = -1;
        QByteArray output;
        // Whether the child's function ran and passed.
        bool passed(const QString &function) const;
    };

    explicit KeyringSession(Mode mode = Mode::keyring);

    static bool isChild() { return qEnvironmentVariableIsSet(kChildVariable); }
    // Empty when dbus-run-session, gnome-keyring-daemon and secret-tool are there.
    static QString missingTools();

    // Set for the child (and the setup script).
    void setVariable(const QString &name, const QString &value) { m_environment.insert(name, value); }
    QString home() const { return m_home.path(); }
    QString file(const QString &name) const { return m_home.filePath(name); }

    Run runChild(const QString &function, const QString &setup = QString(), int timeoutMs = 60000);

private:
    Mode m_mode;
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_environment;
};

// Whether any file under `folder` (recursively, links not followed) holds `needle`.
bool folderContains(const QString &folder, const QByteArray &needle);
