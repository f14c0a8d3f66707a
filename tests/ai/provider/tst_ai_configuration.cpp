#include <QJsonDocument>
#include <QTest>

#include <QTemporaryDir>

#include "ai/provider/AIConnectionPack.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "research/ResearchTopic.h"
#include "support/KeyringSession.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// The AI configuration across launches: profiles and their migration from
// the older single-key settings, connection packs, and the save with its
// key in the (in-memory) keyring.
namespace {

const QString kKey = u"sk-test-Configuration0123456789abcd"_s;
const QString kOtherKey = u"sk-test-SomethingElse9876543210zyxw"_s;

QString profileAccount(const QString &id)
{
    return u"profile-"_s + id;
}

std::optional<QString> storedKey(TestApp &app, const QString &id)
{
    return app.memoryKeychain().item(KeychainItems::aiProfilesService(), profileAccount(id));
}

QByteArray profilesData(const QString &json)
{
    return json.toUtf8();
}

TestApp::Prepare withProfiles(const QByteArray &data, const QString &selected = QString())
{
    return [data, selected](PreferenceStore &p) {
        p.setValue(u"tovi.ai.profiles"_s, data);
        if (!selected.isEmpty())
            p.setValue(u"tovi.ai.selectedProfileID"_s, selected);
    };
}

const QByteArray kTwoProfiles = profilesData(
    u"[{\"id\": \"a\", \"name\": \"甲\", \"baseURL\": \"https://relay.example/v1\", \"modelName\": \"qwen-plus\", "
    u"\"maxOutputTokens\": \"8000\"},\n"
    u"        {\"id\": \"b\", \"name\": \"乙\", \"baseURL\": \"api.deepseek.com\", \"modelName\": \"deepseek-chat\", \"maxOutputTokens\": \"4000\"}]"_s);

} // namespace

class TestAIConfiguration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstLaunchStoresTheDefaultProfile()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        QCOMPARE(ai.aiProfiles(), QList<AIProviderProfile>{defaultAIProviderProfile()});
        QCOMPARE(ai.selectedAIProfileID(), u"default-openai"_s);
        QCOMPARE(ai.baseURL(), u"https://api.openai.com/v1"_s);
        QCOMPARE(ai.selectedAIProviderPreset(), AIProviderPreset::openAI);
        QCOMPARE(ai.aiStatus(), u"API 配置「默认 OpenAI」还没填 API Key"_s);
        QCOMPARE(ai.webSearchConfigStatus(),
                 u"联网检索：自动（未配置 Brave Key 时使用 OpenAI web_search，需要 AI 连接）"_s);
        const auto stored =
            json::fromJsonBytes<QList<AIProviderProfile>>(app.preferences().value(u"tovi.ai.profiles"_s).toByteArray());
        QVERIFY(stored);
        QCOMPARE(*stored, ai.aiProfiles());
    }

    void olderSingleKeySettingsBecomeTheProfile()
    {
        TestApp app([](PreferenceStore &p) {
            p.setValue(u"tovi.openai.baseURL"_s, u"http://127.0.0.1:8080/v1/chat/completions"_s);
            p.setValue(u"tovi.openai.modelName"_s, u"qwen-plus"_s);
        });
        AIProviderTopic &ai = app->aiProvider();
        QCOMPARE(ai.aiProfiles().size(), 1);
        const AIProviderProfile profile = ai.aiProfiles().first();
        QCOMPARE(profile.id, u"default-openai"_s);
        QCOMPARE(profile.baseURL, u"http://127.0.0.1:8080/v1"_s);
        QCOMPARE(profile.modelName, u"qwen-plus"_s);
        QCOMPARE(profile.maxOutputTokens, u"4000"_s);
        QCOMPARE(ai.selectedAIProviderPreset(), AIProviderPreset::localCompatible);
    }

    void undecodableProfilesAreKeptAsideAndReplaced_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("a profile without maxOutputTokens") << QByteArray(
            "[{\"id\": \"a\", \"name\": \"甲\", \"baseURL\": \"https://relay.example/v1\", \"modelName\": \"m\"}]");
        QTest::newRow("not JSON") << QByteArray("[{oops");
    }
    void undecodableProfilesAreKeptAsideAndReplaced()
    {
        QFETCH(QByteArray, data);
        TestApp app(withProfiles(data, u"a"_s));
        AIProviderTopic &ai = app->aiProvider();
        QCOMPARE(ai.aiProfiles(), QList<AIProviderProfile>{defaultAIProviderProfile()});
        QCOMPARE(ai.selectedAIProfileID(), u"default-openai"_s);
        // The replacement is stored; the old value waits beside it, and the status line names it.
        QCOMPARE(*json::fromJsonBytes<QList<AIProviderProfile>>(
                     app.preferences().value(u"tovi.ai.profiles"_s).toByteArray()),
                 ai.aiProfiles());
        QString aside;
        for (const QString &key : app.preferences().keys()) {
            if (key.startsWith(u"tovi.ai.profiles.unreadable-"_s))
                aside = key;
        }
        QVERIFY(!aside.isEmpty());
        QCOMPARE(app.preferences().value(aside).toByteArray(), data);
        QVERIFY2(ai.aiStatus().startsWith(u"API 配置列表无法读取，已改用默认配置；原数据另存为 "_s + aside),
                 qPrintable(ai.aiStatus()));
    }

    void anEmptyStoredListIsAbsentWithoutNotice()
    {
        TestApp app(withProfiles("[]"));
        QCOMPARE(app->aiProvider().aiProfiles(), QList<AIProviderProfile>{defaultAIProviderProfile()});
        QCOMPARE(app->aiProvider().aiStatus(), u"API 配置「默认 OpenAI」还没填 API Key"_s);
    }

    void storedSelectionAndPresetAreRestored()
    {
        TestApp app([](PreferenceStore &p) {
            withProfiles(kTwoProfiles, u"b"_s)(p);
            p.setValue(u"tovi.ai.providerPreset"_s, u"自定义"_s);
            p.setValue(u"tovi.webSearch.provider"_s, u"Brave Search"_s);
        });
        AIProviderTopic &ai = app->aiProvider();
        QCOMPARE(ai.selectedAIProfileID(), u"b"_s);
        // The stored list is normalised on load.
        QCOMPARE(ai.baseURL(), u"https://api.deepseek.com/v1"_s);
        QCOMPARE(ai.modelName(), u"deepseek-chat"_s);
        // At start-up a stored preset wins over the base URL.
        QCOMPARE(ai.selectedAIProviderPreset(), AIProviderPreset::custom);
        QCOMPARE(ai.webSearchProvider(), WebSearchProvider::brave);
        QCOMPARE(app->vault().projectPreferredModelProfile(), u"乙"_s);
    }

    void aSelectionOfNoProfileFallsBack()
    {
        TestApp app(withProfiles(kTwoProfiles, u"gone"_s));
        QCOMPARE(app->aiProvider().selectedAIProfileID(), u"a"_s);

        // Applying a selection that names no profile resets the list.
        AIProviderTopic &ai = app->aiProvider();
        ai.selectedAIProfileID = u"gone"_s;
        ai.applySelectedAIProfile();
        QCOMPARE(ai.aiProfiles(), QList<AIProviderProfile>{defaultAIProviderProfile()});
        QCOMPARE(ai.selectedAIProfileID(), u"default-openai"_s);
    }

    void olderPlainKeyMovesIntoTheKeyringAtStartUp()
    {
        TestApp app([](PreferenceStore &p) { p.setValue(u"tovi.openai.apiKey"_s, QString(u"  "_s + kKey + u"\n"_s)); });
        AIProviderTopic &ai = app->aiProvider();
        QCOMPARE(storedKey(app, u"default-openai"_s), kKey);
        QVERIFY(!app.preferences().contains(u"tovi.openai.apiKey"_s));
        QVERIFY(ai.apiKey().isEmpty());
        QVERIFY(ai.isProfileListedWithAPIKey(u"default-openai"_s));
        QCOMPARE(ai.aiStatus(), u"旧版 API Key 已迁移到钥匙串 · AI 已配置，待自动测试 · 默认 OpenAI · gpt-5.2"_s);
        app.preferences().sync();
        QVERIFY(!readTestFile(app.preferences().filePath()).contains(kKey.toUtf8()));
        QVERIFY(!preferencesLeftOutOfMigrationPackages().isEmpty());
        QVERIFY(preferencesLeftOutOfMigrationPackages().contains(u"tovi.openai.apiKey"_s));
    }

    void olderPlainKeyStaysWhenTheKeyringRefuses()
    {
        MemoryKeychain keychain;
        keychain.failWithStatus(KeychainStatus::noBackend, u"没有可用的系统钥匙串服务"_s);
        TestApp app(
            [](PreferenceStore &p) {
                p.setValue(u"tovi.openai.apiKey"_s, kKey);
                p.setValue(u"tovi.ai.onlineAIEnabled"_s, false);
            },
            &keychain);
        AIProviderTopic &ai = app->aiProvider();
        QCOMPARE(ai.apiKey(), kKey);
        QCOMPARE(app.preferences().string(u"tovi.openai.apiKey"_s), kKey);
        QCOMPARE(
            ai.aiStatus(),
            u"检测到旧版 API Key；使用 AI、测试连接或保存设置时再迁移到钥匙串 · 在线 AI 已关闭 · 本地写作可继续"_s);

        // The next verified save moves it.
        keychain.failWith(std::nullopt);
        QVERIFY(ai.saveAIConfiguration(true));
        QVERIFY(!app.preferences().contains(u"tovi.openai.apiKey"_s));
        QCOMPARE(keychain.item(KeychainItems::aiProfilesService(), profileAccount(u"default-openai"_s)), kKey);
        QVERIFY(ai.apiKey().isEmpty());
    }

    void saveWithoutTypedKeyLeavesTheKeyringAlone()
    {
        TestApp app(withProfiles(kTwoProfiles, u"a"_s));
        app.memoryKeychain().setItem(KeychainItems::aiProfilesService(), profileAccount(u"a"_s), kKey);
        const int calls = app.memoryKeychain().calls();
        AIProviderTopic &ai = app->aiProvider();
        ai.modelName = u"  qwen-max  "_s;
        QVERIFY(ai.saveAIConfiguration(true));
        QCOMPARE(app.memoryKeychain().calls(), calls);
        QCOMPARE(storedKey(app, u"a"_s), kKey);
        QCOMPARE(ai.aiProfiles().first().modelName, u"qwen-max"_s);
        QCOMPARE(app.preferences().string(u"tovi.ai.selectedProfileID"_s), u"a"_s);
        QCOMPARE(app.preferences().string(u"tovi.ai.providerPreset"_s), u"自定义"_s);
        QCOMPARE(app.preferences().string(u"tovi.webSearch.provider"_s), u"自动"_s);
        QCOMPARE(ai.aiStatus(), u"API 配置「甲」还没填 API Key"_s);
    }

    void saveOfAPastedPackStoresOnlyTheKey()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.connectionTestResult = u"成功：旧连接"_s;
        ai.apiKey =
            u"{\"api_key\": \"%1\", \"base_url\": \"https://api.deepseek.com/chat/completions\", \"model\": \"DeepSeek-Chat\"}"_s
                .arg(kKey);
        QVERIFY(ai.saveAIConfiguration(true));

        QCOMPARE(storedKey(app, u"default-openai"_s), kKey);
        QVERIFY(ai.apiKey().isEmpty());
        QVERIFY(ai.connectionTestResult().isEmpty());
        QCOMPARE(ai.baseURL(), u"https://api.deepseek.com/v1"_s);
        QCOMPARE(ai.modelName(), u"DeepSeek-Chat"_s);
        QCOMPARE(ai.aiProfiles().first().baseURL, u"https://api.deepseek.com/v1"_s);
        QCOMPARE(ai.selectedAIProviderPreset(), AIProviderPreset::deepSeek);
        QCOMPARE(app.preferences().string(u"tovi.ai.providerPreset"_s), u"DeepSeek"_s);
        QVERIFY(ai.isProfileListedWithAPIKey(u"default-openai"_s));
        QCOMPARE(ai.aiStatus(), u"AI 配置已保存 · AI 已配置，待自动测试 · 默认 OpenAI · DeepSeek-Chat"_s);

        // The fingerprint is a short prefix of the key's digest, never the key or its whole digest.
        const QString fingerprint = ai.loadProfileKeyFingerprints().value(u"default-openai"_s);
        QCOMPARE(fingerprint, Hashing::sha256Hex(kKey).left(12));
        app.preferences().sync();
        const QByteArray file = readTestFile(app.preferences().filePath());
        QVERIFY(!file.contains(kKey.toUtf8()));
        QVERIFY(!file.contains(Hashing::sha256Hex(kKey).toUtf8()));
    }

    void failedReadBackKeepsTheTypedKey_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("status");
        QTest::newRow("another key read back")
            << 0
            << u"钥匙串保存校验失败：保存后读回的 Key 与新输入不一致。本次不会继续测试，避免继续使用旧 Key；请重新输入 Key 后保存，若仍失败请在系统钥匙串（Secret Service）中删除旧的 Norvelle AI Key 后再试。"_s
            << u"API Key 保存校验失败，等待重新输入"_s;
        QTest::newRow("read back fails")
            << 1 << u"钥匙串保存校验失败（7）：Norvelle 无法确认新 Key 已保存，本次不会继续测试。"_s
            << u"钥匙串保存校验失败"_s;
        QTest::newRow("read back needs the writer")
            << 2
            << u"钥匙串保存后无法静默读回：Norvelle 无法确认新 Key 已保存，本次不会继续测试。请重新输入 Key 后保存，必要时允许系统钥匙串（Secret Service）访问。"_s
            << u"钥匙串需要授权，AI 未测试"_s;
        QTest::newRow("nothing read back")
            << 3 << u"钥匙串保存失败：保存后没有读到当前配置的 API Key。本次不会继续测试；请重新输入 Key 后再保存。"_s
            << u"API Key 保存后无法读取"_s;
    }
    void failedReadBackKeepsTheTypedKey()
    {
        QFETCH(int, mode);
        QFETCH(QString, result);
        QFETCH(QString, status);
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.setProfileHasSavedAPIKey(true);
        MemoryKeychain &keychain = app.memoryKeychain();
        if (mode == 0)
            keychain.writeInstead(kOtherKey);
        else if (mode == 1)
            keychain.failReads(KeychainStatus::otherError);
        else if (mode == 2)
            keychain.lockItem(KeychainItems::aiProfilesService(), profileAccount(u"default-openai"_s));
        else
            keychain.writeInstead(QString());
        ai.apiKey = kKey;
        QVERIFY(!ai.saveAIConfiguration(true));
        QCOMPARE(ai.connectionTestResult(), result);
        QCOMPARE(app->shell().statusText(), status);
        QCOMPARE(ai.aiStatus(), u"API Key 保存失败，新 Key 未替换"_s);
        QCOMPARE(ai.apiKey(), kKey);
        QVERIFY(!ai.isProfileListedWithAPIKey(u"default-openai"_s));
        // The preferences are written all the same.
        QCOMPARE(app.preferences().string(u"tovi.ai.selectedProfileID"_s), u"default-openai"_s);
    }

    void keyringErrorOnSaveKeepsTheTypedKey()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        app.memoryKeychain().failWithStatus(KeychainStatus::noBackend, u"没有可用的系统钥匙串服务"_s);
        ai.apiKey = kKey;
        QVERIFY(!ai.saveAIConfiguration(true));
        QCOMPARE(
            ai.connectionTestResult(),
            u"钥匙串保存失败：钥匙串错误：没有可用的系统钥匙串服务。新 Key 未保存，本次不会继续测试；旧 Key 不会被覆盖。"_s);
        QCOMPARE(app->shell().statusText(), u"API Key 保存失败，等待重新输入或重试"_s);
        QCOMPARE(ai.apiKey(), kKey);
        QCOMPARE(ai.aiStatus(), u"API Key 保存失败，新 Key 未替换"_s);
    }

    void garbageInTheKeyFieldIsNotStored()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        QString garbage;
        for (int i = 0; garbage.size() < 10 * 1024; ++i)
            garbage += u"第%1行没有任何 Key 的文字；"_s.arg(i);
        ai.apiKey = garbage;
        const int calls = app.memoryKeychain().calls();
        QVERIFY(!ai.saveAIConfiguration(true));
        QCOMPARE(app.memoryKeychain().calls(), calls);
        QVERIFY2(ai.connectionTestResult().startsWith(u"需要配置："_s), qPrintable(ai.connectionTestResult()));
        QVERIFY(ai.connectionTestResult().contains(u"新 Key 未保存"_s));
        QCOMPARE(ai.apiKey(), garbage);
        QCOMPARE(ai.aiConnectionTestState(), AIConnectionTestState::needsConfiguration);
    }

    void credentialsInTheBaseURLStopTheSave()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.apiKey = kKey;
        ai.baseURL = u"https://writer:dav-secret@relay.example/v1"_s;
        QVERIFY(!ai.saveAIConfiguration(true));
        QVERIFY(!storedKey(app, u"default-openai"_s));
        QVERIFY(ai.connectionTestResult().startsWith(u"需要配置：Base URL 不能包含用户名或密码"_s));
        QVERIFY(!ai.aiStatus().contains(u"dav-secret"_s));
        QCOMPARE(ai.aiProfiles().first().baseURL, u"https://api.openai.com/v1"_s);
        QVERIFY(!app.preferences().contains(u"tovi.ai.selectedProfileID"_s));

        // A pack with such a URL is refused as well, and its URL never applied.
        ai.baseURL = u"https://relay.example/v1"_s;
        ai.apiKey = u"{\"key\": \"%1\", \"url\": \"https://u:p@relay.example/v1\"}"_s.arg(kKey);
        QVERIFY(!ai.saveAIConfiguration(true));
        QCOMPARE(ai.baseURL(), u"https://relay.example/v1"_s);
        QVERIFY(!ai.applyAIConnectionPack(parseAIConnectionPack(ai.apiKey())));

        ai.commitAIProfileEdits();
        QCOMPARE(ai.aiProfiles().first().baseURL, u"https://relay.example/v1"_s);
        ai.baseURL = u"https://u:p@relay.example/v1"_s;
        ai.commitAIProfileEdits();
        QCOMPARE(ai.aiProfiles().first().baseURL, u"https://relay.example/v1"_s);
    }

    void braveKeyFailureAfterTheAIKey()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        app.memoryKeychain().failService(KeychainItems::braveSearchService(), KeychainStatus::accessDenied,
                                         u"钥匙串拒绝访问，可能已锁定"_s);
        ai.apiKey = kKey;
        ai.braveSearchAPIKey = u" brave-key-123456 "_s;
        QVERIFY(!ai.saveAIConfiguration(true));
        QCOMPARE(storedKey(app, u"default-openai"_s), kKey);
        QVERIFY(ai.apiKey().isEmpty());
        QCOMPARE(app->research().researchStatus(),
                 u"Brave Search Key 保存失败：钥匙串错误：钥匙串拒绝访问，可能已锁定"_s);
        QCOMPARE(ai.connectionTestResult(), u"钥匙串错误：钥匙串拒绝访问，可能已锁定"_s);
        QVERIFY(!app.preferences().contains(u"tovi.ai.selectedProfileID"_s));
        QVERIFY(!app.preferences().contains(u"tovi.webSearch.provider"_s));

        app.memoryKeychain().failService(KeychainItems::braveSearchService(), KeychainStatus::success);
        ai.webSearchProvider = WebSearchProvider::brave;
        QVERIFY(ai.saveAIConfiguration(true));
        QCOMPARE(app.memoryKeychain().item(KeychainItems::braveSearchService(), KeychainItems::braveSearchAccount()),
                 u"brave-key-123456"_s);
        QCOMPARE(ai.braveSearchAPIKey(), u" brave-key-123456 "_s);
        QCOMPARE(ai.webSearchConfigStatus(), u"联网检索：Brave Search 已配置，不要求 AI Key"_s);
    }

    void commitKeepsTheFieldsAsTyped()
    {
        TestApp app(withProfiles(kTwoProfiles, u"a"_s));
        AIProviderTopic &ai = app->aiProvider();
        ai.baseURL = u" api.deepseek.com/ "_s;
        ai.modelName = u"   "_s;
        ai.maxOutputTokens = u" 12000 "_s;
        ai.commitAIProfileEdits();
        const AIProviderProfile profile = ai.aiProfiles().first();
        QCOMPARE(profile.modelName, u"gpt-5.2"_s);
        QCOMPARE(profile.maxOutputTokens, u"12000"_s);
        QCOMPARE(profile.baseURL, u"https://api.deepseek.com/v1"_s);
        QCOMPARE(profile.name, u"甲"_s);
        QCOMPARE(ai.modelName(), u"   "_s);
        QCOMPARE(ai.selectedAIProviderPreset(), AIProviderPreset::deepSeek);
    }

    void packWithoutChangeChangesNothing()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.lastConfirmedAIConnectionSignature = u"sig"_s;
        AIConnectionPack pack;
        pack.baseURL = u"https://api.openai.com/v1/"_s;
        pack.modelName = u"GPT-5.2"_s;
        QVERIFY(!ai.applyAIConnectionPack(pack));
        QCOMPARE(ai.lastConfirmedAIConnectionSignature(), u"sig"_s);
        pack.modelName = u"gpt-4o"_s;
        QVERIFY(ai.applyAIConnectionPack(pack));
        QVERIFY(ai.lastConfirmedAIConnectionSignature().isEmpty());
        QCOMPARE(ai.aiProfiles().first().modelName, u"gpt-4o"_s);
    }

    void restoreKeepsAKeyBeingTyped()
    {
        TestApp app(withProfiles(kTwoProfiles, u"a"_s));
        AIProviderTopic &ai = app->aiProvider();
        ai.apiKey = kKey;
        // Nothing changed: nothing is re-applied.
        ai.restoreSelectedAIProfile();
        QCOMPARE(ai.apiKey(), kKey);
        QCOMPARE(ai.selectedAIProfileID(), u"a"_s);

        // Another vault prefers the other profile.
        app.preferences().setValue(u"tovi.ai.selectedProfileID"_s, u"a"_s);
        app->vault().projectPreferredModelProfile = u"乙"_s;
        ai.restoreSelectedAIProfile();
        QCOMPARE(ai.selectedAIProfileID(), u"b"_s);
        QCOMPARE(ai.modelName(), u"deepseek-chat"_s);
        QCOMPARE(ai.selectedAIProviderPreset(), AIProviderPreset::deepSeek);
        QCOMPARE(ai.apiKey(), kKey);
        QCOMPARE(ai.aiStatus(), u"AI 已配置，待自动测试 · 乙 · deepseek-chat"_s);

        // Without a profile of the preferred name the stored id holds.
        app->vault().projectPreferredModelProfile = u"丙"_s;
        ai.restoreSelectedAIProfile();
        QCOMPARE(ai.selectedAIProfileID(), u"a"_s);
    }

    // Another window or a settings change while the program was in the
    // background: coming back reads the selection again.
    void returnToTheForegroundReadsTheSelectedProfileAgain()
    {
        TestApp app(withProfiles(kTwoProfiles, u"a"_s));
        AIProviderTopic &ai = app->aiProvider();
        QCOMPARE(ai.selectedAIProfileID(), u"a"_s);
        QCOMPARE(ai.modelName(), u"qwen-plus"_s);
        QByteArray edited = kTwoProfiles;
        edited.replace("qwen-plus", "qwen-max");
        app.preferences().setValue(u"tovi.ai.profiles"_s, edited);
        app->shell().returnToForeground();
        QCOMPARE(ai.selectedAIProfileID(), u"a"_s);
        QCOMPARE(ai.modelName(), u"qwen-max"_s);
    }

    void vaultSwitchTakesTheVaultsProfile()
    {
        QTemporaryDir vault;
        NORVELLEProjectMetadata metadata = NORVELLEProjectMetadata::create(u"长夜"_s);
        metadata.preferredModelProfile = u"乙"_s;
        QVERIFY(writeJSONFile(metadata, ProjectVaultPaths(vault.path()).projectMetadataFile()));
        TestApp app(withProfiles(kTwoProfiles, u"a"_s));
        AIProviderTopic &ai = app->aiProvider();
        QCOMPARE(ai.selectedAIProfileID(), u"a"_s);
        QVERIFY(app->vault().switchVault(vault.path(), u"已切换"_s));
        QCOMPARE(ai.selectedAIProfileID(), u"b"_s);
        QCOMPARE(ai.modelName(), u"deepseek-chat"_s);
        QCOMPARE(ai.aiStatus(), u"API 配置「乙」还没填 API Key"_s);
    }

    void confirmedConnectionIsRestoredAtStartUp()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.apiKey = kKey;
        QVERIFY(ai.saveAIConfiguration(true));
        // As the connection test records it.
        app.preferences().setValue(u"tovi.ai.confirmedConnectionSignature"_s, ai.aiConnectionSignature(kKey));
        app.preferences().setValue(u"tovi.ai.confirmedConfigurationSignature"_s, ai.aiConfigurationSignature());
        app.preferences().setValue(u"tovi.ai.confirmedEndpointPath"_s, u" /chat/completions "_s);
        auto later = app.restart();
        QCOMPARE(later->aiProvider().lastConfirmedAIEndpointPath(), u"/chat/completions"_s);
        QCOMPARE(later->aiProvider().connectionTestResult(), u"成功：已恢复最近一次 AI 连接确认。"_s);
        QCOMPARE(later->aiProvider().aiStatus(), u"AI 连接已确认 · 默认 OpenAI · gpt-5.2"_s);
        QCOMPARE(later->aiProvider().preferredAIEndpointPath(), std::optional<QString>(u"/chat/completions"_s));

        // A changed model no longer matches: the confirmation goes.
        later->aiProvider().modelName = u"gpt-4o"_s;
        later->aiProvider().commitAIProfileEdits();
        auto third = app.restart();
        QVERIFY(third->aiProvider().lastConfirmedAIConnectionSignature().isEmpty());
        QVERIFY(!app.preferences().contains(u"tovi.ai.confirmedConnectionSignature"_s));
    }
};

QTEST_GUILESS_MAIN(TestAIConfiguration)
#include "tst_ai_configuration.moc"
