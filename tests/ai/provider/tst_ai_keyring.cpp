/*
 * Saves, reads and loses API keys against a live Secret Service instead of a keychain in memory.
 * One test works in the shared keyring. The others come in pairs: a parent slot opens a
 * KeyringSession and has it run a child slot by name, the child drives the application inside that
 * session, and the parent then checks the run's result, its output and, in some tests, the files
 * it left. Test slots therefore look first at which side they are on and skip on the wrong one.
 * The parent names its child in a string, so renaming a child slot means changing that string too.
 */
#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "ai/provider/AIProviderTopic.h"
#include "app/ShellTopic.h"
#include "app/Uuid.h"
#include "platform/Keychain.h"
#include "support/KeyringSession.h"
#include "support/TestApp.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

// API keys against the real gnome-keyring: the shared one of the test
// session (scripts/test starts it), and private ones in child sessions that
// a test locks, stops or leaves out.
namespace {

// A child also has a bus address, but that of its own session, so the variable alone would not do.
bool haveSharedKeyring()
{
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") && !KeyringSession::isChild();
}

QString placeAccount(const QString &profileID, bool current)
{
    return u"profile-"_s + profileID + (current ? u"-current"_s : QString());
}

// `secret-tool` with the attributes QtKeychain gives its items.
QProcess::ExitStatus secretTool(const QStringList &arguments, const QByteArray &input = QByteArray(),
                                QByteArray *output = nullptr)
{
    QProcess tool;
    // Standard error joins standard output, so the one readAll() below collects both.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(u"secret-tool"_s, arguments);
    // The secret goes in through standard input, which keeps it off the command line. Closing the
    // channel marks its end; without that the tool would go on waiting for more.
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(10000);
    if (output)
        *output = tool.readAll();
    return tool.exitStatus();
}

// A flat list of names and values, the form secret-tool expects. Storing, searching and clearing
// share it, so they address the same item.
QStringList itemAttributes(const KeychainPlace &place)
{
    return {u"xdg:schema"_s, u"org.qt.keychain"_s, u"server"_s, place.service, u"user"_s, place.account};
}

void plant(const KeychainPlace &place, const QString &secret)
{
    // The type attribute is added only when storing; the searches leave it out and match on
    // schema, server and user alone.
    secretTool(QStringList{u"store"_s, u"--label=legacy"_s} + itemAttributes(place) +
                   QStringList{u"type"_s, u"plaintext"_s},
               secret.toUtf8());
}

// How many items the keyring holds at a place (locked or not).
int itemCount(const KeychainPlace &place)
{
    QByteArray output;
    secretTool(QStringList{u"search"_s, u"--all"_s} + itemAttributes(place), QByteArray(), &output);
    // Counts the lines that begin with "label = ". A label at the very start of the output has no
    // line break before it and is added separately: one there and one further down give 1 + 1 = 2,
    // and empty output gives 0.
    return int(output.count("\nlabel = ") + (output.startsWith("label = ") ? 1 : 0));
}

// The preferences of a start with one profile of the given id, selected, listed when `listed`.
TestApp::Prepare oneProfile(const QString &id, bool listed)
{
    // Captures by value, because the returned function runs after the parameters of this call are
    // gone.
    return [id, listed](PreferenceStore &p) {
        p.setValue(
            u"tovi.ai.profiles"_s,
            u"[{\"id\": \"%1\", \"name\": \"测试\", \"baseURL\": \"https://relay.example/v1\",\n"
            u"                                               \"modelName\": \"qwen-plus\", \"maxOutputTokens\": \"4000\"}]"_s
                .arg(id)
                .toUtf8());
        p.setValue(u"tovi.ai.selectedProfileID"_s, id);
        // Without this entry the application starts with a profile that is not known to have a
        // key, whatever the keyring holds.
        if (listed)
            p.setValue(u"tovi.ai.profilesWithAPIKey"_s, QStringList{id});
    };
}

// Returns nullopt when no answer came in time and an empty string when the answer was that there
// is no key. Comparing with QString() therefore also proves that the callback ran.
std::optional<QString> resolveKey(AIProviderTopic &ai, int timeoutMs = 10000)
{
    // Shared with the callback, so an answer that arrives after the timeout still writes to live
    // memory.
    auto result = std::make_shared<std::optional<QString>>();
    ai.resolveAPIKeyForRequest([result](const QString &key) { *result = key; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, timeoutMs);
    return *result;
}

// The parent's setup script stores the key under this id and the child's profile uses it, so both
// sides must take it from here.
const QString kChildProfile = u"child-profile"_s;

} // namespace

class TestAIKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveLeavesExactlyOneItemAndReadsItBack()
    {
        if (!haveSharedKeyring())
            QSKIP("needs the test session's keyring (scripts/test)");
        // A fresh id keeps this run apart from items that other runs left in the shared keyring.
        const QString id = newUuidString();
        const QList<KeychainPlace> places = KeychainItems::profileKeyPlaces(id);
        // Keys of earlier versions in all four places.
        for (int i = 0; i < places.size(); ++i)
            plant(places.at(i), u"sk-legacy-Planted%1abcdefghijklmnopq"_s.arg(i));
        // Proves that planting worked; otherwise the zero counts after the save would say nothing.
        for (const KeychainPlace &place : places)
            QCOMPARE(itemCount(place), 1);

        SecretServiceKeychain keychain;
        TestApp app(oneProfile(id, false), &keychain);
        AIProviderTopic &ai = app->aiProvider();
        // Start-up found the stored key of the unlisted profile.
        QTRY_VERIFY_WITH_TIMEOUT(ai.isProfileListedWithAPIKey(id), 10000);
        // Start-up only found the key: all four planted items are still in place.
        QCOMPARE(keychain.readAllProfileAPIKeys(id).size(), 4);

        const QString key = u"sk-test-RealKeyring"_s + QString(id).remove(u'-');
        // Padded with spaces and a line break on purpose. The comparisons below use the bare key,
        // so the save has to trim it.
        ai.apiKey = u"  "_s + key + u"\n"_s;
        QVERIFY(ai.saveAIConfiguration(true));
        QVERIFY(ai.apiKey().isEmpty());
        // After the save the first place holds the one item and the other three are empty, so no
        // older key can be read in its stead.
        QCOMPARE(itemCount(places.at(0)), 1);
        for (int i = 1; i < places.size(); ++i)
            QCOMPARE(itemCount(places.at(i)), 0);
        QCOMPARE(keychain.readFirstProfileAPIKey(id), AIKeyReadOutcome::value(key));

        // A request reads it through the timed read.
        QCOMPARE(resolveKey(ai), key);

        // Deleted outside the application: the next request forgets it.
        secretTool(QStringList{u"clear"_s} + itemAttributes(places.at(0)));
        QCOMPARE(resolveKey(ai), QString());
        QCOMPARE(ai.aiStatus(), u"旧 API Key 记录已失效，请输入新 Key"_s);
        // Only a key that is really gone is forgotten; the locked and the stopped keyring below
        // leave the profile listed.
        QVERIFY(!ai.isProfileListedWithAPIKey(id));
        QVERIFY(!ai.hasUsableAPIKey());
    }

    void lockedKeyringAnswersAtOnceWithoutAPrompt()
    {
        if (KeyringSession::isChild())
            QSKIP("runs in the parent only");
        if (const QString missing = KeyringSession::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(u"needs "_s + missing));
        KeyringSession session;
        const QString monitor = session.file(u"monitor.txt"_s);
        // The script takes the path from its environment, so it needs no quoting into the text.
        // Its steps are ordered: the key is stored while the keyring is open, then the collection
        // is locked, then the monitor starts in the background. The loop waits for NameLost, which
        // dbus-monitor records once it has become a monitor, so the child cannot run unobserved.
        session.setVariable(u"MONITOR_FILE"_s, monitor);
        // Any unlock request or prompt shows up in the monitor's record.
        const QString setup =
            u"\n"
            u"printf %s sk-test-LockedKeyring0123456789ab | secret-tool store --label=k xdg:schema org.qt.keychain "
            u"server local.norvelle.mac.aiProfiles.v3 user profile-%1 type plaintext\n"
            u"dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
            u"org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >/dev/null\n"
            u"dbus-monitor \"type='method_call',interface='org.freedesktop.Secret.Prompt'\" "
            u"\"type='method_call',member='Unlock'\" > \"$MONITOR_FILE\" 2>&1 &\n"
            u"until grep -q NameLost \"$MONITOR_FILE\"; do sleep 0.05; done\n"
            u""_s.arg(kChildProfile);
        const KeyringSession::Run run = session.runChild(u"childLockedRead"_s, setup);
        QVERIFY2(run.passed(u"childLockedRead"_s), run.output.constData());
        const QByteArray record = readTestFile(monitor);
        // Checked first, since an empty record would pass the two checks after it without proving
        // anything.
        QVERIFY2(record.contains("NameLost"), record.constData());
        QVERIFY2(!record.contains("member=Unlock"), record.constData());
        QVERIFY2(!record.contains("interface=org.freedesktop.Secret.Prompt"), record.constData());
        QVERIFY(!run.output.contains("sk-test-LockedKeyring"));
    }
    void childLockedRead()
    {
        if (!KeyringSession::isChild())
            QSKIP("runs as a child of lockedKeyringAnswersAtOnceWithoutAPrompt");
        SecretServiceKeychain keychain;
        TestApp app(oneProfile(kChildProfile, true), &keychain);
        AIProviderTopic &ai = app->aiProvider();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(resolveKey(ai), QString());
        // Well below the 4 s limit for a read, so the locked state was recognised and not merely
        // waited out.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ai.aiStatus(), u"钥匙串需要重新授权"_s);
        QVERIFY(ai.connectionTestResult().startsWith(u"钥匙串无法静默读取已保存的 API Key"_s));
        QVERIFY(ai.isProfileListedWithAPIKey(kChildProfile));
        // Asked directly, the keychain reports that it needs interaction, which is a different
        // outcome from a missing item.
        QCOMPARE(keychain.readKeychainSecret(KeychainItems::aiProfilesService(), placeAccount(kChildProfile, false)),
                 AIKeyReadOutcome::interactionRequired());
    }

    void stoppedKeyringTimesOutWhileTheEventLoopRuns()
    {
        if (KeyringSession::isChild())
            QSKIP("runs in the parent only");
        if (const QString missing = KeyringSession::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(u"needs "_s + missing));
        KeyringSession session;
        // Only stores the key. The keyring has to be running to take it, so stopping it is left to
        // the child.
        const QString setup =
            u"\n"
            u"printf %s sk-test-StoppedKeyring0123456789a | secret-tool store --label=k xdg:schema org.qt.keychain "
            u"server local.norvelle.mac.aiProfiles.v3 user profile-%1 type plaintext\n"
            u""_s.arg(kChildProfile);
        const KeyringSession::Run run = session.runChild(u"childStoppedRead"_s, setup);
        QVERIFY2(run.passed(u"childStoppedRead"_s), run.output.constData());
    }
    void childStoppedRead()
    {
        if (!KeyringSession::isChild())
            QSKIP("runs as a child of stoppedKeyringTimesOutWhileTheEventLoopRuns");
        const qint64 pid = qEnvironmentVariableIntValue("KEYRING_PID");
        // An unset variable reads as 0, and kill() takes 0 and negative numbers as process groups,
        // so only a positive id may go on.
        QVERIFY(pid > 0);
        SecretServiceKeychain keychain;
        TestApp app(oneProfile(kChildProfile, true), &keychain);
        AIProviderTopic &ai = app->aiProvider();
        // Stopped only after the application has started, so the freeze hits the request below and
        // not the start. A stopped process keeps its place on the bus but sends no reply.
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);

        // Counts turns of the event loop during the read. A 4 s wait leaves room for about 80
        // ticks of 50 ms; asking for 40 allows for a slow machine but still fails if the read
        // blocks the loop.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        // Waits 8 s, longer than the application's own 4 s limit, so the empty answer comes from
        // that limit and not from this helper giving up.
        QCOMPARE(resolveKey(ai, 8000), QString());
        const qint64 elapsed = clock.elapsed();
        // Not before the limit, and at most 300 ms after it.
        QVERIFY2(elapsed >= 4000 && elapsed <= 4300, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
        QCOMPARE(ai.aiStatus(), u"钥匙串读取超时"_s);
        QCOMPARE(
            ai.connectionTestResult(),
            u"钥匙串读取超过 4 秒：本轮 AI 请求已停止，避免右侧 AI 一直等待。请稍后重试，或在 AI 服务设置里重新输入 Key。"_s);
        QCOMPARE(app->shell().statusText(), u"钥匙串读取超时，AI 未发送"_s);
        // A slow keyring is no reason to forget the key.
        QVERIFY(ai.isProfileListedWithAPIKey(kChildProfile));
        ::kill(pid_t(pid), SIGCONT);
    }

    void keyringErrorsKeepTheTypedKey_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("no session bus") << int(KeyringSession::Mode::noBus);
        QTest::newRow("no keyring daemon") << int(KeyringSession::Mode::busWithoutKeyring);
    }
    void keyringErrorsKeepTheTypedKey()
    {
        if (KeyringSession::isChild())
            QSKIP("runs in the parent only");
        if (const QString missing = KeyringSession::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(u"needs "_s + missing));
        QFETCH(int, mode);
        // The braces matter: with parentheses this line would declare a function that takes a
        // parameter called mode.
        KeyringSession session{KeyringSession::Mode(mode)};
        // No setup script, as neither mode has a keyring to store anything in.
        const KeyringSession::Run run = session.runChild(u"childSaveWithoutKeyring"_s);
        QVERIFY2(run.passed(u"childSaveWithoutKeyring"_s), run.output.constData());
        // No plain file took the key instead.
        QVERIFY(!folderContains(session.home(), "sk-test-NoKeyring"));
        QVERIFY(!run.output.contains("sk-test-NoKeyring"));
    }
    void childSaveWithoutKeyring()
    {
        if (!KeyringSession::isChild())
            QSKIP("runs as a child of keyringErrorsKeepTheTypedKey");
        // The parent searches the home folder and the output for the beginning of this key, so the
        // two literals must stay in step.
        const QString key = u"sk-test-NoKeyring0123456789abcdefgh"_s;
        SecretServiceKeychain keychain;
        TestApp app(oneProfile(kChildProfile, false), &keychain);
        AIProviderTopic &ai = app->aiProvider();
        ai.apiKey = key;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!ai.saveAIConfiguration(true));
        // The error has to come back promptly instead of holding up the save.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(ai.connectionTestResult().startsWith(u"钥匙串保存失败：钥匙串错误："_s),
                 qPrintable(ai.connectionTestResult()));
        // A successful save empties the field; a failed one leaves the typed key there, so it can
        // be saved again.
        QCOMPARE(ai.apiKey(), key);
        QCOMPARE(ai.aiStatus(), u"API Key 保存失败，新 Key 未替换"_s);
        // Printed so that the parent's search of the output covers this message as well.
        qInfo("%s", qPrintable(ai.connectionTestResult()));
    }

    void keysAppearNowhereButInTheKeyring()
    {
        if (KeyringSession::isChild())
            QSKIP("runs in the parent only");
        if (const QString missing = KeyringSession::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(u"needs "_s + missing));
        KeyringSession session;
        session.setVariable(u"VAULT_DIR"_s, session.file(u"书稿"_s));
        const KeyringSession::Run run = session.runChild(u"childUsesKeys"_s);
        QVERIFY2(run.passed(u"childUsesKeys"_s), run.output.constData());
        // These two checks show that the child really wrote its vault and preferences under the
        // searched home; without them, finding no secret would prove little.
        QVERIFY(QDir(session.file(u"书稿/.norvelle"_s)).exists());
        QVERIFY(QFile::exists(session.file(u"config/Norvelle/preferences.ini"_s)));
        // The same four secrets that childUsesKeys() enters. One that is changed there has to be
        // changed here, or the search looks for a text that was never used.
        for (const QByteArray secret : {"sk-test-OlderPlainKey0123456789abcd", "sk-test-PastedInAPack0123456789abc",
                                        "brave-test-Key0123456789", "dav-test-Password-0123"}) {
            QVERIFY2(!folderContains(session.home(), secret), secret.constData());
            QVERIFY2(!run.output.contains(secret), secret.constData());
        }
    }
    void childUsesKeys()
    {
        if (!KeyringSession::isChild())
            QSKIP("runs as a child of keysAppearNowhereButInTheKeyring");
        const QString olderKey = u"sk-test-OlderPlainKey0123456789abcd"_s;
        const QString pastedKey = u"sk-test-PastedInAPack0123456789abc"_s;
        const QString vault = qEnvironmentVariable("VAULT_DIR");
        QVERIFY(QDir().mkpath(vault));
        {
            // The inner scope writes the old plain-text key and closes this store before the
            // application's own store opens.
            PreferenceStore prepared;
            prepared.setValue(u"tovi.openai.apiKey"_s, olderKey);
            prepared.setValue(u"tovi.projectRoot"_s, vault);
            prepared.sync();
        }
        PreferenceStore preferences;
        ScriptedUserPrompt prompt;
        SecretServiceKeychain keychain;
        // The model gets pointers to the three services, which are declared before it and so
        // outlive it.
        AppModel model(AppModel::Services{&preferences, &prompt, &keychain});
        AIProviderTopic &ai = model.aiProvider();
        QVERIFY2(ai.aiStatus().startsWith(u"旧版 API Key 已迁移到钥匙串"_s), qPrintable(ai.aiStatus()));

        // A whole configuration is pasted in place of a key. The request further down must receive
        // the bare api_key value and not the JSON around it.
        ai.apiKey =
            u"{\"api_key\": \"%1\", \"base_url\": \"https://relay.example/v1\", \"model\": \"qwen-plus\"}"_s.arg(
                pastedKey);
        ai.braveSearchAPIKey = u"brave-test-Key0123456789"_s;
        QVERIFY(ai.saveAIConfiguration(true));
        QCOMPARE(resolveKey(ai), pastedKey);
        model.webDAV().webDAVBaseURL = u"https://dav.example.org"_s;
        model.webDAV().webDAVUsername = u"writer"_s;
        model.webDAV().webDAVPassword = u"dav-test-Password-0123"_s;
        QVERIFY(model.webDAV().saveWebDAVConfiguration());
        // These lines put the status texts into the output that the parent searches. The
        // diagnostics line is the most telling, since it is given the key itself.
        qInfo("%s", qPrintable(ai.aiStatus()));
        qInfo("%s", qPrintable(ai.apiKeyDiagnosticsLine(pastedKey)));
        qInfo("%s", qPrintable(model.shell().statusText()));
        qInfo("%s", qPrintable(model.webDAV().webDAVStatus()));
        // Writes pending preferences to disk, so the parent searches their final content.
        preferences.sync();
    }
};

QTEST_GUILESS_MAIN(TestAIKeyring)
#include "tst_ai_keyring.moc"
