#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "ai/provider/AIConnectionPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runtime/AIRequestClient.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "support/KeyringSession.h"
#include "support/TestApp.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Which key a request uses, the timed keyring read, the bookkeeping of the
// profiles with a stored key, and the texts about keys.
namespace {

const QString kKey = u"sk-test-KeyAccess0123456789abcdefgh"_s;
const QString kProfile = u"default-openai"_s;

QString account(const QString &id = kProfile)
{
    return u"profile-"_s + id;
}

// A profile whose key is stored and listed, as after a verified save.
void storeListedKey(TestApp &app, const QString &text, const QString &id = kProfile)
{
    app.memoryKeychain().setItem(KeychainItems::aiProfilesService(), account(id), text);
    app->aiProvider().setProfileHasSavedAPIKey(true, id);
}

// Lets every read in flight end and hands its result to the main thread.
void settleBackgroundReads()
{
    QCoreApplication::processEvents();
    QVERIFY(waitForPoolTasks(20000));
    QCoreApplication::processEvents();
}

// Resolves the key for a request and waits for the answer.
std::optional<QString> resolveKey(AIProviderTopic &ai)
{
    auto result = std::make_shared<std::optional<QString>>();
    ai.resolveAPIKeyForRequest([result](const QString &key) { *result = key; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, 10000);
    return *result;
}

} // namespace

class TestAIKeyAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedKeyWinsWithoutTheKeyring()
    {
        TestApp app;
        storeListedKey(app, u"sk-test-StoredKeyNotUsed0123456789ab"_s);
        AIProviderTopic &ai = app->aiProvider();
        ai.apiKey = u"{\"key\": \" %1 \", \"base_url\": \"relay.example/v1/\", \"model\": \"qwen-plus\"}"_s.arg(kKey);
        const int calls = app.memoryKeychain().calls();
        QCOMPARE(resolveKey(ai), kKey);
        QCOMPARE(app.memoryKeychain().calls(), calls);
        // The typed pack's URL and model went into the working copy and the profile.
        QCOMPARE(ai.baseURL(), u"https://relay.example/v1"_s);
        QCOMPARE(ai.modelName(), u"qwen-plus"_s);
        QCOMPARE(ai.aiProfiles().first().modelName, u"qwen-plus"_s);
    }

    void unlistedProfileNeverReadsTheKeyring()
    {
        TestApp app;
        app.memoryKeychain().setItem(KeychainItems::aiProfilesService(), account(), kKey);
        AIProviderTopic &ai = app->aiProvider();
        ai.onlineAIEnabled = false; // no recognition after start-up either
        const int calls = app.memoryKeychain().calls();
        QCOMPARE(resolveKey(ai), QString());
        QCOMPARE(app.memoryKeychain().calls(), calls);
        QVERIFY(!ai.hasUsableAPIKey());
        QCOMPARE(ai.apiKeySource(), AIKeySource::none);
    }

    void storedKeyIsReadForARequest()
    {
        TestApp app;
        storeListedKey(app, kKey);
        AIProviderTopic &ai = app->aiProvider();
        QCOMPARE(ai.apiKeySource(), AIKeySource::keychain);
        QCOMPARE(resolveKey(ai), kKey);
        QCOMPARE(ai.aiStatus(), u"AI 已配置，待自动测试 · 默认 OpenAI · gpt-5.2"_s);
    }

    void storedPackIsReducedToItsKey()
    {
        TestApp app;
        storeListedKey(
            app, u"{\"key\": \"%1\", \"url\": \"https://relay.example/v1\", \"model\": \"glm-4-plus\"}"_s.arg(kKey));
        AIProviderTopic &ai = app->aiProvider();
        ai.updateProfileKeyFingerprint(u"stale"_s);
        QCOMPARE(resolveKey(ai), kKey);
        QCOMPARE(ai.baseURL(), u"https://relay.example/v1"_s);
        QCOMPARE(ai.modelName(), u"GLM-4-plus"_s);
        QCOMPARE(app.memoryKeychain().item(KeychainItems::aiProfilesService(), account()), kKey);
        QVERIFY(ai.isProfileListedWithAPIKey(kProfile));
        QCOMPARE(ai.loadProfileKeyFingerprints().value(kProfile), Hashing::sha256Hex(kKey).left(12));
    }

    void readOutcomesGiveTheirTexts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("aiStatus");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("staysListed");
        QTest::newRow("deleted outside the application")
            << 0 << u"旧 API Key 记录已失效，请输入新 Key"_s
            << u"没有找到当前 API 配置的旧 Key。请输入新 Key 后保存；新 Key 会替换当前配置。"_s
            << u"API Key 记录已失效，等待重新配置"_s << false;
        QTest::newRow("keyring failure")
            << 1 << u"钥匙串读取失败"_s
            << u"钥匙串读取失败（7）：本轮 AI 请求已停止。请打开 AI 服务设置，重新输入 Key 后保存并测试；本地写作不受影响。"_s
            << u"钥匙串读取失败，AI 未发送"_s << true;
        QTest::newRow("locked")
            << 2 << u"钥匙串需要重新授权"_s
            << u"钥匙串无法静默读取已保存的 API Key：本轮 AI 请求已停止，避免系统弹窗卡住右侧 AI。请打开 AI 服务设置，重新输入 Key 后保存并测试。"_s
            << u"钥匙串需要重新授权，AI 未发送"_s << true;
    }
    void readOutcomesGiveTheirTexts()
    {
        QFETCH(int, mode);
        QFETCH(QString, aiStatus);
        QFETCH(QString, result);
        QFETCH(QString, status);
        QFETCH(bool, staysListed);
        TestApp app;
        storeListedKey(app, kKey);
        AIProviderTopic &ai = app->aiProvider();
        ai.updateProfileKeyFingerprint(u"abc"_s);
        if (mode == 0)
            app.memoryKeychain().removeItem(KeychainItems::aiProfilesService(), account());
        else if (mode == 1)
            app.memoryKeychain().failReads(KeychainStatus::otherError);
        else
            app.memoryKeychain().lockItem(KeychainItems::aiProfilesService(), account());
        QCOMPARE(resolveKey(ai), QString());
        QCOMPARE(ai.aiStatus(), aiStatus);
        QCOMPARE(ai.connectionTestResult(), result);
        QCOMPARE(app->shell().statusText(), status);
        QCOMPARE(ai.isProfileListedWithAPIKey(kProfile), staysListed);
        QCOMPARE(ai.loadProfileKeyFingerprints().contains(kProfile), staysListed);
        QCOMPARE(ai.hasUsableAPIKey(), staysListed);
        QCOMPARE(ai.aiConnectionTestState(), AIConnectionTestState::needsConfiguration);
    }

    void timedReadLosesToItsTimer()
    {
        TestApp app;
        MemoryKeychain &keychain = app.memoryKeychain();
        keychain.setItem(KeychainItems::aiProfilesService(), account(), kKey);
        keychain.holdReads();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(10);

        QList<AIKeyReadOutcome> outcomes;
        QElapsedTimer clock;
        clock.start();
        // Shorter than the floor: waits 0.2 s.
        readAIProfileAPIKeyWithTimeout(keychain, kProfile, 0.05, this,
                                       [&outcomes](const AIKeyReadOutcome &outcome) { outcomes.append(outcome); });
        QTRY_COMPARE(outcomes.size(), 1);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(outcomes.first(), AIKeyReadOutcome::timedOut());
        QVERIFY2(elapsed >= 200, qPrintable(QString::number(elapsed)));
        // The event loop ran while the read waited.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));

        // The late read finishes and is dropped.
        const int finished = keychain.finishedReads();
        keychain.releaseReads();
        settleBackgroundReads();
        QVERIFY(keychain.finishedReads() > finished);
        QCOMPARE(outcomes.size(), 1);
    }

    void timedReadGivesTheKeyWhenFaster()
    {
        TestApp app;
        app.memoryKeychain().setItem(KeychainItems::legacyAIProfilesService(), account() + u"-current"_s,
                                     u"  "_s + kKey + u"\n"_s);
        std::optional<AIKeyReadOutcome> outcome;
        readAIProfileAPIKeyWithTimeout(app.memoryKeychain(), kProfile, 4.0, this,
                                       [&outcome](const AIKeyReadOutcome &o) { outcome = o; });
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(*outcome, AIKeyReadOutcome::value(kKey));
    }

    void nothingIsDeliveredOnceTheContextIsGone()
    {
        TestApp app;
        MemoryKeychain &keychain = app.memoryKeychain();
        keychain.holdReads();
        int delivered = 0;
        {
            QObject context;
            readAIProfileAPIKeyWithTimeout(keychain, kProfile, 0.2, &context,
                                           [&delivered](const AIKeyReadOutcome &) { ++delivered; });
        }
        keychain.releaseReads();
        settleBackgroundReads();
        QCOMPARE(delivered, 0);
    }

    void startUpRecognisesStoredKeys()
    {
        MemoryKeychain keychain;
        keychain.setItem(KeychainItems::aiProfilesService(), account(), kKey);
        TestApp app({}, &keychain);
        AIProviderTopic &ai = app->aiProvider();
        QVERIFY(!ai.isProfileListedWithAPIKey(kProfile));
        QTRY_VERIFY(ai.isProfileListedWithAPIKey(kProfile));
        QCOMPARE(ai.loadProfileKeyFingerprints().value(kProfile), profileKeyFingerprint(kKey));
        QTRY_COMPARE(ai.aiStatus(), u"已识别本机已保存 Key · AI 已配置，待自动测试 · 默认 OpenAI · gpt-5.2"_s);

        // With online AI off nothing is read.
        MemoryKeychain offline;
        offline.setItem(KeychainItems::aiProfilesService(), account(), kKey);
        TestApp off([](PreferenceStore &p) { p.setValue(u"tovi.ai.onlineAIEnabled"_s, false); }, &offline);
        settleBackgroundReads();
        QCOMPARE(offline.calls(), 0);
        QVERIFY(!off->aiProvider().isProfileListedWithAPIKey(kProfile));
    }

    void listIsSortedAndSurvivesAStart()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.setProfileHasSavedAPIKey(true, u"b"_s);
        app.preferences().sync();
        // A list of one comes back from the file as the same list.
        PreferenceStore reread(app.preferences().filePath());
        QCOMPARE(reread.value(u"tovi.ai.profilesWithAPIKey"_s).toStringList(), QStringList{u"b"_s});
        ai.setProfileHasSavedAPIKey(true, u"a"_s);
        ai.setProfileHasSavedAPIKey(true, u"b"_s);
        ai.setProfileHasSavedAPIKey(true, u" "_s);
        ai.updateProfileKeyFingerprint(u"fp-b"_s, u"b"_s);
        // A whole digest written by an earlier version is cut when the fingerprints are next written.
        QVariantMap earlier = app.preferences().value(u"tovi.ai.profileKeyFingerprints"_s).toMap();
        earlier.insert(u"a"_s, Hashing::sha256Hex(kKey));
        app.preferences().setValue(u"tovi.ai.profileKeyFingerprints"_s, earlier);
        ai.updateProfileKeyFingerprint(u"fp-b"_s, u"b"_s);
        QCOMPARE(ai.loadProfileKeyFingerprints().value(u"a"_s), Hashing::sha256Hex(kKey).left(12));
        QCOMPARE(app.preferences().value(u"tovi.ai.profilesWithAPIKey"_s).toStringList(),
                 (QStringList{u"a"_s, u"b"_s}));
        auto later = app.restart();
        QVERIFY(later->aiProvider().isProfileListedWithAPIKey(u"b"_s));
        QCOMPARE(later->aiProvider().loadProfileKeyFingerprints().value(u"b"_s), u"fp-b"_s);
        later->aiProvider().setProfileHasSavedAPIKey(false, u"b"_s);
        QVERIFY(!later->aiProvider().loadProfileKeyFingerprints().contains(u"b"_s));
        QVERIFY(later->aiProvider().isProfileListedWithAPIKey(u"a"_s));
    }

    void keyFieldHint_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("savedFor"); // the origin the stored key is bound to
        QTest::addColumn<QString>("hint");
        const QString same = u"https://relay.example:443"_s;
        QTest::newRow("pack") << u"{\"key\": \"%1\", \"model\": \"gpt-5.2\"}"_s.arg(kKey) << false << QString()
                              << u"检测到连接包。保存或测试时会自动抽取 Key、Base URL 和模型名。"_s;
        QTest::newRow("new key, one stored")
            << kKey << true << same << u"检测到新 Key。点击保存或测试时，会先替换当前配置里已保存的 Key。"_s;
        QTest::newRow("new key, none stored")
            << kKey << false << QString() << u"检测到新 Key。点击保存或测试时，会保存到当前 API 配置。"_s;
        QTest::newRow("empty, stored") << u" "_s << true << same
                                       << u"已保存 Key。输入框留空会继续使用已保存 Key；填入新 Key 才会替换。"_s;
        QTest::newRow("empty, stored without a recorded host")
            << QString() << true << QString()
            << u"已保存 Key。输入框留空会继续使用已保存 Key；填入新 Key 才会替换。"_s;
        // A changed Base URL: the saved key is not simply "used", it is asked about.
        QTest::newRow("empty, stored for another host")
            << QString() << true << u"https://old.example:8443"_s
            << u"已保存 Key 绑定 old.example:8443；Base URL 现在指向 relay.example，发送前会先询问是否把已保存 Key "
               u"发到新地址。也可以在这里为新地址填入 Key。"_s;
        QTest::newRow("empty, none") << QString() << false << QString() << u"填写 OpenAI-compatible API Key。"_s;
    }
    void keyFieldHint()
    {
        QFETCH(QString, field);
        QFETCH(bool, listed);
        QFETCH(QString, savedFor);
        QFETCH(QString, hint);
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.baseURL = u"https://relay.example/v1"_s;
        ai.setProfileHasSavedAPIKey(listed);
        if (listed)
            ai.bindSavedKeyOrigin(savedFor, ai.selectedAIProfileID());
        ai.apiKey = field;
        QCOMPARE(ai.apiKeyFieldHint(), hint);
        QCOMPARE(ai.hasUsableAPIKey(), listed || !TextUnits::isBlank(field));
    }

    void braveKeyOnlyInTheKeyringIsNotConfigured()
    {
        TestApp app;
        app.memoryKeychain().setItem(KeychainItems::braveSearchService(), KeychainItems::braveSearchAccount(),
                                     u"brave"_s);
        AIProviderTopic &ai = app->aiProvider();
        ai.webSearchProvider = WebSearchProvider::brave;
        QCOMPARE(ai.webSearchStatusLine(), u"联网检索：Brave Search 未配置 API Key"_s);
        ai.webSearchProvider = WebSearchProvider::openAI;
        QCOMPARE(ai.webSearchStatusLine(), u"联网检索：OpenAI web_search，需要当前 AI 连接已测试通过"_s);
    }

    void diagnosticsLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shape");
        QTest::newRow("bare key") << kKey << u"纯 API Key"_s;
        QTest::newRow("pack") << u"{\"key\": \"%1\", \"url\": \"https://relay.example/v1\"}"_s.arg(kKey)
                              << u"已解析连接包"_s;
        QTest::newRow("brace without anything") << u"{abc"_s << u"疑似混入连接信息"_s;
        QTest::newRow("token") << u"tok_abcdef"_s << u"普通 token"_s;
    }
    void diagnosticsLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shape);
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        const QString line = ai.apiKeyDiagnosticsLine(text);
        QVERIFY2(line.contains(u"；形态="_s + shape + u"；"_s), qPrintable(line));
        const QString key = parseAIConnectionPack(text).apiKey;
        QVERIFY(line.contains(u"；Key 长度="_s + QString::number(key.size()) + u"；"_s));
        QVERIFY(line.contains(u"；Key 指纹="_s + Hashing::sha256Hex(key).left(12) + u"；"_s));
        QVERIFY(!line.contains(key));
        QVERIFY(line.startsWith(
            u"Key 诊断：来源=当前鉴权来源：未找到 API Key；配置=默认 OpenAI；Profile ID=default-openai；"_s));
        QVERIFY(line.endsWith(u"；Base URL=https://api.openai.com/v1；模型=gpt-5.2；Endpoint=自动"_s));
    }

    void resolveProfileID_data()
    {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("one named profile wins") << u"乙"_s << u"a"_s << u"b"_s;
        QTest::newRow("no name: the requested id") << u"丁"_s << u"c"_s << u"c"_s;
        QTest::newRow("no name, unknown id: the first") << u"丁"_s << u"x"_s << u"a"_s;
        QTest::newRow("two named: the first of them") << u"丙"_s << u"x"_s << u"c"_s;
        QTest::newRow("two named, requested among all") << u"丙"_s << u"a"_s << u"a"_s;
    }
    void resolveProfileID()
    {
        QFETCH(QString, preferred);
        QFETCH(QString, requested);
        QFETCH(QString, resolved);
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.aiProfiles = QList<AIProviderProfile>{{u"a"_s, u"甲"_s, u"u"_s, u"m"_s, u"1"_s},
                                                 {u"b"_s, u"乙"_s, u"u"_s, u"m"_s, u"1"_s},
                                                 {u"c"_s, u"丙"_s, u"u"_s, u"m"_s, u"1"_s},
                                                 {u"d"_s, u"丙"_s, u"u"_s, u"m"_s, u"1"_s}};
        app->vault().projectPreferredModelProfile = preferred;
        QCOMPARE(ai.resolveAIProfileID(requested), resolved);
        ai.aiProfiles = QList<AIProviderProfile>{};
        QCOMPARE(ai.resolveAIProfileID(requested), u"default-openai"_s);
    }

    void clearingAKey()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        // Nothing stored: still a success, and the profile is unlisted.
        ai.setProfileHasSavedAPIKey(true);
        ai.clearSavedAPIKey();
        QVERIFY(!ai.isProfileListedWithAPIKey(kProfile));
        QCOMPARE(app->shell().statusText(), u"已清除已保存 API Key"_s);
        QCOMPARE(ai.aiStatus(), u"API 配置「默认 OpenAI」还没填 API Key"_s);

        // Every place is cleared.
        for (const KeychainPlace &place : KeychainItems::profileKeyPlaces(kProfile))
            app.memoryKeychain().setItem(place.service, place.account, kKey);
        ai.setProfileHasSavedAPIKey(true);
        ai.clearSavedAPIKey();
        QVERIFY(app.memoryKeychain().itemKeys().isEmpty());

        // A failure leaves the profile listed.
        ai.setProfileHasSavedAPIKey(true);
        app.memoryKeychain().failWithStatus(KeychainStatus::couldNotDelete, u"无法删除钥匙串项目"_s);
        ai.clearSavedAPIKey();
        QCOMPARE(ai.aiStatus(), u"清除 API Key 失败"_s);
        QCOMPARE(ai.connectionTestResult(), u"钥匙串删除失败：钥匙串错误：无法删除钥匙串项目"_s);
        QCOMPARE(app->shell().statusText(), u"API Key 清除失败"_s);
        QVERIFY(ai.isProfileListedWithAPIKey(kProfile));
    }

    void statusLine()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.selectedAIProfileID = u"unknown"_s;
        app->vault().projectPreferredModelProfile = u" "_s;
        ai.apiKey = kKey;
        ai.refreshAIConfigStatus(u"前缀"_s);
        QCOMPARE(ai.aiStatus(), u"前缀 · AI 已配置，待自动测试 · 默认 OpenAI · gpt-5.2"_s);
        ai.connectionTestResult = u"失败：401"_s;
        ai.refreshAIConfigStatus();
        QCOMPARE(ai.aiStatus(), u"AI 连接失败 · 默认 OpenAI · gpt-5.2"_s);
        ai.onlineAIEnabled = false;
        ai.refreshAIConfigStatus(u"前缀"_s);
        QCOMPARE(ai.aiStatus(), u"在线 AI 已关闭 · 本地写作可继续"_s);
    }

    void requestClientFromTheWorkingCopy()
    {
        TestApp app;
        storeListedKey(app, kKey);
        AIProviderTopic &ai = app->aiProvider();
        ai.baseURL = u"relay.example/v1/chat/completions"_s;
        ai.modelName = u" qwen-plus "_s;
        ai.maxOutputTokens = u"not a number"_s;
        std::optional<AIRequestClient> client;
        resolveModelClientForRequest(ai, [&client](AIRequestClient c) { client = std::move(c); });
        QTRY_VERIFY(client.has_value());
        QVERIFY(client->hasValue());
        QCOMPARE(client->value().apiKey, kKey);
        QCOMPARE(client->value().baseURL, u"https://relay.example/v1"_s);
        QCOMPARE(client->value().model, u"qwen-plus"_s);
        QCOMPARE(client->value().maxOutputTokens, 4000);
        QCOMPARE(client->value().preferredEndpointPath, std::optional<QString>(u"/chat/completions"_s));

        // Offline: refused before the keyring is asked.
        ai.onlineAIEnabled = false;
        client.reset();
        resolveModelClientForRequest(ai, [&client](AIRequestClient c) { client = std::move(c); });
        QVERIFY(client.has_value() && !client->hasValue());
        QVERIFY(client->error().contains(u"关闭在线 AI"_s));
    }

    void requestClientRefusesAProfileSwitchedDuringTheRead()
    {
        TestApp app([](PreferenceStore &p) {
            p.setValue(
                u"tovi.ai.profiles"_s,
                QByteArray("[{\"id\": \"a\", \"name\": \"甲\", \"baseURL\": \"https://a.example/v1\", \"modelName\": "
                           "\"m\", \"maxOutputTokens\": \"1\"},\n"
                           "                                          {\"id\": \"b\", \"name\": \"乙\", \"baseURL\": "
                           "\"https://b.example/v1\", \"modelName\": \"m\", \"maxOutputTokens\": \"1\"}]"));
            p.setValue(u"tovi.ai.profilesWithAPIKey"_s, QStringList{u"a"_s, u"b"_s});
        });
        app.memoryKeychain().setItem(KeychainItems::aiProfilesService(), account(u"a"_s),
                                     u"{\"key\": \"%1\", \"url\": \"https://elsewhere.example/v1\"}"_s.arg(kKey));
        AIProviderTopic &ai = app->aiProvider();
        app.memoryKeychain().holdReads();
        std::optional<AIRequestClient> client;
        resolveModelClientForRequest(ai, [&client](AIRequestClient c) { client = std::move(c); });
        ai.selectedAIProfileID = u"b"_s;
        ai.applySelectedAIProfile();
        app.memoryKeychain().releaseReads();
        QTRY_VERIFY(client.has_value());
        QVERIFY(!client->hasValue());
        QVERIFY(client->error().contains(u"已切换 API 配置"_s));
        // Profile a's stored URL did not land in profile b.
        QCOMPARE(ai.baseURL(), u"https://b.example/v1"_s);
    }
};

QTEST_GUILESS_MAIN(TestAIKeyAccess)
#include "tst_ai_key_access.moc"
