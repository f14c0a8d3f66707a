/*
 * Checks how secrets are saved, trimmed, found and deleted, and what the WebDAV settings do when
 * the keyring refuses. One test uses an in-memory keychain; the others need the session's keyring
 * or start this executable again in a session made to fail. An environment variable tells the two
 * roles apart: the parent's keyring tests skip when it is set, and childSaveFails skips when it is
 * not.
 */
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/Uuid.h"
#include "backup/BackupTopic.h"
#include "platform/Keychain.h"
#include "support/KeyringSession.h"
#include "support/MemoryKeychain.h"
#include "support/TestApp.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

// Against the desktop keyring of the test session (scripts/test starts a
// private D-Bus session with an unlocked gnome-keyring). The failure cases
// run this same executable as a child in a broken or locked session.
namespace {

// Besides being stored, this text is searched for in the preferences file and in the child's
// output, where it must not appear.
const QString kPassword = u"dav-密码-5129"_s;
// Only the presence of the variable counts, not its value.
const char *kChildVariable = "NORVELLE_KEYCHAIN_CHILD";

// Tells that a bus address is set, not that a keyring answers there.
bool haveSessionBus()
{
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
}

// The defaults describe a child that did not finish, and the exit code means something only when
// finished is true.
struct ChildRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// Both output channels are merged, so a search of the output covers standard error too. A child
// that overruns 30 seconds is killed and waited for, so that no running process is left when the
// QProcess is destroyed. A program that cannot be started also ends up as not finished.
ChildRun runChild(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    ChildRun run;
    run.finished = child.waitForFinished(30000);
    if (!run.finished) {
        child.kill();
        child.waitForFinished(2000);
    }
    run.exitCode = child.exitCode();
    run.output = child.readAll();
    return run;
}

} // namespace

class TestKeychain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A keyring that stops answering would still run a delete once it
    // wakes: a save deletes nothing before the keyring answered a read.
    void aSaveToAKeyringThatDoesNotAnswerDeletesNothing()
    {
        MemoryKeychain keychain;
        const KeychainPlace place = KeychainItems::profileKeyPlaces(u"p1"_s).first();
        QVERIFY(keychain.saveProfileAPIKey(u"sk-test-Old0123456789abcdef"_s, u"p1"_s));
        // Reads may fail only from here on: a save asks the keyring with a read first, so the old
        // key has to be stored before.
        keychain.failReads(KeychainStatus::timedOut);
        const KeychainWrite saved = keychain.saveProfileAPIKey(u"sk-test-New0123456789abcdef"_s, u"p1"_s);
        QVERIFY(!saved);
        QCOMPARE(saved.error().status, KeychainStatus::timedOut);
        // Looks at the stored item directly, as an ordinary read would still time out.
        QCOMPARE(keychain.item(place.service, place.account), u"sk-test-Old0123456789abcdef"_s);
    }

    void savedSecretIsTrimmedReadAndDeleted()
    {
        if (!haveSessionBus() || qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("needs the test session's keyring (scripts/test)");
        SecretServiceKeychain keychain;
        // A new service name for each run keeps items left by an interrupted run out of the way.
        const QString service = u"local.norvelle.test."_s + newUuidString();
        QVERIFY(keychain.saveKeychainSecret(u"  "_s + kPassword + u"\n"_s, service, u"password"_s));
        const AIKeyReadOutcome read = keychain.readKeychainSecret(service, u"password"_s);
        QCOMPARE(read, AIKeyReadOutcome::value(kPassword));

        // Another account of the same service is another item.
        QCOMPARE(keychain.readKeychainSecret(service, u"other"_s), AIKeyReadOutcome::missing());

        // An empty secret deletes the item; deleting it twice is fine.
        QVERIFY(keychain.saveKeychainSecret(u" \n"_s, service, u"password"_s));
        // The blank secret above was trimmed to nothing and already deleted the item, so this call
        // finds none and must still succeed.
        QVERIFY(keychain.saveKeychainSecret(QString(), service, u"password"_s));
        QCOMPARE(keychain.readKeychainSecret(service, u"password"_s), AIKeyReadOutcome::missing());
    }

    void oldestPlaceOfAProfileKeyIsFoundAndCleared()
    {
        if (!haveSessionBus() || qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("needs the test session's keyring (scripts/test)");
        const QString id = newUuidString();
        const KeychainPlace oldest = KeychainItems::profileKeyPlaces(id).last();
        // The literal pins the place where existing keys lie. If the derived name changed, those
        // keys would no longer be found.
        QCOMPARE(oldest, (KeychainPlace{u"local.norvelle.mac.aiProfiles.v2"_s, u"profile-"_s + id + u"-current"_s}));
        // Planted as an earlier version left it, with the attributes QtKeychain uses.
        QProcess tool;
        tool.start(u"secret-tool"_s,
                   {u"store"_s, u"--label=legacy"_s, u"xdg:schema"_s, u"org.qt.keychain"_s, u"server"_s, oldest.service,
                    u"user"_s, oldest.account, u"type"_s, u"plaintext"_s});
        // The spaces and the line break are stored as they are, so the trimmed value expected
        // below proves that reading trims too.
        tool.write(" sk-legacy-OldestPlace0123456789 \n");
        // secret-tool reads the secret up to the end of its input and would keep waiting without
        // this.
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(10000) && tool.exitCode() == 0);

        SecretServiceKeychain keychain;
        QCOMPARE(keychain.readFirstProfileAPIKey(id), AIKeyReadOutcome::value(u"sk-legacy-OldestPlace0123456789"_s));
        QCOMPARE(keychain.readAllProfileAPIKeys(id), QStringList{u"sk-legacy-OldestPlace0123456789"_s});
        QVERIFY(keychain.clearProfileAPIKeys(id));
        QCOMPARE(keychain.readFirstProfileAPIKey(id), AIKeyReadOutcome::missing());
        // Clearing again finds nothing and still succeeds.
        QVERIFY(keychain.clearProfileAPIKeys(id));
    }

    void webDAVPasswordLivesInTheKeyringAcrossStarts()
    {
        if (!haveSessionBus() || qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("needs the test session's keyring (scripts/test)");
        SecretServiceKeychain keychain;
        // The keychain is declared before the app that points to it, and so is destroyed after it.
        TestApp app({}, &keychain);
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = u"https://dav.example.org"_s;
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = kPassword;
        QVERIFY(webDAV.saveWebDAVConfiguration());
        QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 配置已保存 · writer"_s);
        // A successful save empties the field; from then on the password is fetched from the
        // keyring.
        QVERIFY(webDAV.webDAVPassword().isEmpty());
        // Forces the settings to disk first. Otherwise the search below could pass merely because
        // nothing had been written yet.
        app.preferences().sync();
        QVERIFY(!readTestFile(app.preferences().filePath()).contains(kPassword.toUtf8()));

        QCOMPARE(keychain.readKeychainSecret(KeychainItems::webDAVService(), KeychainItems::webDAVAccount()),
                 AIKeyReadOutcome::value(kPassword));

        // After the restart the input field is still empty, while currentWebDAVPassword finds the
        // secret again, which can then only have come from the keyring.
        auto later = app.restart();
        QVERIFY(later->webDAV().webDAVPassword().isEmpty());
        QVERIFY(later->webDAV().currentWebDAVPassword() == kPassword);
        QCOMPARE(later->webDAV().webDAVStatus(), u"WebDAV 已配置 · writer"_s);

        // This item has a fixed service and account, unlike the random ones above, so it would
        // stay in the session's keyring for later tests.
        QVERIFY(keychain.saveKeychainSecret(QString(), KeychainItems::webDAVService(), KeychainItems::webDAVAccount()));
    }

    void missingKeyringFailsAtOnce()
    {
        if (qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("runs in the parent only");
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), u"1"_s);
        // The address names a socket that does not exist, so connecting fails immediately instead
        // of waiting for an answer. The runtime folder is an empty one as well.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + runtime.filePath(u"no-bus"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        const ChildRun run = runChild(QCoreApplication::applicationFilePath(), {u"childSaveFails"_s}, environment);
        QVERIFY2(run.finished, "the child did not finish");
        QVERIFY2(run.exitCode == 0, run.output.constData());
        // The exit code alone is not enough, because a skipped test also ends with 0. The PASS
        // line proves that the child really ran its checks.
        QVERIFY(run.output.contains("PASS   : TestKeychain::childSaveFails()"));
        QVERIFY(!run.output.contains(kPassword.toUtf8()));
    }

    void lockedKeyringFailsAndKeepsTheTypedPassword()
    {
        if (qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("runs in the parent only");
        const QString session = QStandardPaths::findExecutable(u"dbus-run-session"_s);
        if (session.isEmpty() || QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"secret-tool"_s).isEmpty())
            QSKIP("dbus-run-session, gnome-keyring-daemon and secret-tool are needed (scripts/lib/setup.sh installs "
                  "them)");
        QTemporaryDir home;
        QTemporaryDir runtime;
        // A runtime folder has to be accessible to its owner only.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), u"1"_s);
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        // The parent's bus must not reach the child; dbus-run-session supplies the address of its
        // own.
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        // A private session whose login keyring exists but is locked.
        const QString script =
            uR"SH(eval "$(printf %s locked-test | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
printf %s x | secret-tool store --label=probe service norvelle-probe account a
secret-tool lock --collection=login
exec "$1" childSaveFails)SH"_s;
        // With sh -c, the word after the script becomes $0 and the next one $1, so the second "sh"
        // is a filler and $1 is this executable. The script stores a probe item before locking, so
        // that the login keyring exists, and exec makes the test's exit code that of the shell.
        const ChildRun run =
            runChild(session, {u"--"_s, u"sh"_s, u"-c"_s, script, u"sh"_s, QCoreApplication::applicationFilePath()},
                     environment);
        QVERIFY2(run.finished, "the child did not finish");
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QVERIFY(run.output.contains("PASS   : TestKeychain::childSaveFails()"));
        QVERIFY(!run.output.contains(kPassword.toUtf8()));
    }

    // Runs only as the child of the two tests above, in a session where the
    // keyring cannot take the password.
    void childSaveFails()
    {
        if (!qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("runs as a child of the keyring failure tests");
        SecretServiceKeychain keychain;
        const KeychainWrite direct =
            keychain.saveKeychainSecret(kPassword, KeychainItems::webDAVService(), KeychainItems::webDAVAccount());
        QVERIFY(!direct);
        QVERIFY(direct.error().description().startsWith(u"钥匙串错误："_s));
        // The prefix 钥匙串错误： is 6 characters long, so anything beyond that is the actual reason.
        QVERIFY(direct.error().description().size() > 6);
        QVERIFY(!direct.error().description().contains(kPassword));

        TestApp app({}, &keychain);
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = u"https://dav.example.org"_s;
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = kPassword;
        QVERIFY(!webDAV.saveWebDAVConfiguration());
        QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 密码保存失败"_s);
        // Unlike after a successful save, the field keeps what was typed, so the user can try
        // again. QVERIFY prints the expression on failure and not the values, which keeps the
        // password out of the output the parent searches.
        QVERIFY(webDAV.webDAVPassword() == kPassword);
        QVERIFY(!app->backup().migrationStatus().isEmpty());
        QVERIFY(!app->backup().migrationStatus().contains(kPassword));
        // The address is not stored either: a refused password must not leave half a configuration
        // behind.
        QVERIFY(!app.preferences().contains(u"tovi.webdav.baseURL"_s));
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
