/*
 * Checks how a newly typed API key reaches the system keyring, in two scenarios that are each
 * split into a parent slot and a child slot. The parent starts a private keyring session and has
 * runChild run the child slot by name inside it, along with a shell snippet that plants an old
 * key. The child builds the app around one stored profile, types a new key on the AI page and
 * switches to another page, which sets off the save. The name given to runChild, to run.passed and
 * to the slot itself must stay the same.
 */
#include <csignal>

#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/views/SettingsAIConfigPanel.h"
#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "platform/Keychain.h"
#include "platform/PreferenceStore.h"
#include "platform/widgets/SafeWebView.h"
#include "support/KeyringSession.h"
#include "support/TestApp.h"
#include "ui/settings/SettingsView.h"

using namespace Qt::StringLiterals;

// The AI page's key against a real gnome-keyring of a private session: it
// is stored when the writer leaves the page, and a keyring that does not
// answer keeps the old key and says so after the save line.
namespace {

const QString kProfile = u"settings-profile"_s;
const QString kOldKey = u"sk-test-OldSettingsKey0123456789abcd"_s;

// The same id goes into the profile list, the selection and the list of profiles with a key, so
// the app starts with this profile chosen and already marked as having a key.
TestApp::Prepare oneListedProfile()
{
    return [](PreferenceStore &p) {
        p.setValue(u"tovi.betaOnboardingCompleted"_s, true);
        p.setValue(u"tovi.ai.profiles"_s,
                   u"[{\"id\": \"%1\", \"name\": \"测试\", \"baseURL\": \"https://relay.example/v1\", "
                   u"\"modelName\": \"qwen-plus\", \"maxOutputTokens\": \"4000\"}]"_s.arg(kProfile)
                       .toUtf8());
        p.setValue(u"tovi.ai.selectedProfileID"_s, kProfile);
        p.setValue(u"tovi.ai.profilesWithAPIKey"_s, QStringList{kProfile});
    };
}

// Only %1 and %2 are filled in here; the %s is left for the shell's printf, which adds no newline,
// so the stored secret is exactly kOldKey. The schema, server and user attributes must match those
// of the lookup in childStoppedKeyring.
QString plantOldKey()
{
    return u"\nprintf %s %1 | secret-tool store --label=k xdg:schema org.qt.keychain "
           u"server local.norvelle.mac.aiProfiles.v3 user profile-%2 type plaintext\n"_s.arg(kOldKey, kProfile);
}

// An outcome other than a value becomes an empty string, so a missing or unreadable key fails the
// comparison with the typed one.
QString storedKey(SecretServiceKeychain &keychain)
{
    const AIKeyReadOutcome outcome = keychain.readFirstProfileAPIKey(kProfile);
    return outcome.kind == AIKeyReadOutcome::Kind::value ? outcome.text : QString();
}

} // namespace

class TestSettingsKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { SafeWebView::registerScheme(); }

    void aTypedKeyIsStoredOnLeavingThePage()
    {
        // Parent and child slots sit in one class, so each checks which process it is in and skips
        // in the wrong one.
        if (KeyringSession::isChild())
            QSKIP("runs in the parent only");
        if (const QString missing = KeyringSession::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(u"needs "_s + missing));
        KeyringSession session;
        const KeyringSession::Run run = session.runChild(u"childStoresTheKey"_s, plantOldKey());
        // The child's whole output is the failure message, since its own failed check is otherwise
        // not visible from the parent.
        QVERIFY2(run.passed(u"childStoresTheKey"_s), run.output.constData());
    }
    void childStoresTheKey()
    {
        if (!KeyringSession::isChild())
            QSKIP("runs as a child of aTypedKeyIsStoredOnLeavingThePage");
        // Declared before the app, which is handed its address, so it is destroyed after the app.
        SecretServiceKeychain keychain;
        TestApp app(oneListedProfile(), &keychain);
        SettingsView view(app.model(), SettingsPage::ai, {SettingsPage::general, SettingsPage::ai});
        view.resize(900, 700);
        view.show();
        auto *panel = view.findChild<SettingsAIConfigPanel *>();
        QVERIFY(panel);
        const QString key = u"sk-test-NewSettingsKey0123456789abcd"_s;
        QTest::keyClicks(panel->apiKeyField(), key);
        // Until here the key is only text in the field; changing the page is what saves it.
        view.selectSettingsPage(SettingsPage::general);
        BackgroundWriter::flushAll();
        QCOMPARE(app->shell().statusText(), u"设置已保存"_s);
        QCOMPARE(storedKey(keychain), key);
    }

    void aStoppedKeyringKeepsTheOldKey()
    {
        if (KeyringSession::isChild())
            QSKIP("runs in the parent only");
        if (const QString missing = KeyringSession::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(u"needs "_s + missing));
        KeyringSession session;
        const KeyringSession::Run run = session.runChild(u"childStoppedKeyring"_s, plantOldKey(), 90000);
        QVERIFY2(run.passed(u"childStoppedKeyring"_s), run.output.constData());
    }
    void childStoppedKeyring()
    {
        if (!KeyringSession::isChild())
            QSKIP("runs as a child of aStoppedKeyringKeepsTheOldKey");
        // An unset or non-numeric variable reads as 0, and kill with pid 0 would stop this test's
        // own process group, hence the check before any signal is sent.
        const qint64 pid = qEnvironmentVariableIntValue("KEYRING_PID");
        QVERIFY(pid > 0);
        SecretServiceKeychain keychain;
        TestApp app(oneListedProfile(), &keychain);
        SettingsView view(app.model(), SettingsPage::ai, {SettingsPage::general, SettingsPage::ai});
        view.resize(900, 700);
        view.show();
        auto *panel = view.findChild<SettingsAIConfigPanel *>();
        QTest::keyClicks(panel->apiKeyField(), u"sk-test-RefusedSettingsKey0123456789ab"_s);
        // SIGSTOP freezes the process without ending it, so requests to it go unanswered instead
        // of being refused at once.
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        view.selectSettingsPage(SettingsPage::general);
        ::kill(pid_t(pid), SIGCONT);
        BackgroundWriter::flushAll();
        // This fixes the order of the two parts; the next check pins the wording of the second,
        // which is taken from the model here.
        QCOMPARE(app->shell().statusText(), u"设置已保存；"_s + app->aiProvider().aiStatus());
        QCOMPARE(app->aiProvider().aiStatus(), u"API Key 保存失败，新 Key 未替换"_s);
        // Resumed, the keyring still holds the old key (asked by a client of its own).
        QProcess lookup;
        lookup.start(u"secret-tool"_s, {u"lookup"_s, u"xdg:schema"_s, u"org.qt.keychain"_s, u"server"_s,
                                        u"local.norvelle.mac.aiProfiles.v3"_s, u"user"_s, u"profile-"_s + kProfile});
        QVERIFY(lookup.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), kOldKey);
    }
};

QTEST_MAIN(TestSettingsKeyring)
#include "tst_settings_keyring.moc"
