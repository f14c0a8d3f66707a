/*
 * Drives three gates with different contracts: a preflight that answers at once with a key or
 * nothing, a waiting gate that may read the keyring and test the connection before calling back,
 * and a cheap check that returns true when it refuses. The tests set up a topic through configure,
 * pass a Gate as listener, then compare the messages told, the key handed back, the logged events
 * and the requests the fake provider counted. The request count is what shows whether a
 * confirmation was reused or tested again. State lives in the app model built inside each test, so
 * the order of calls within a test matters, but the tests do not depend on each other.
 */
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/Keychain.h"
#include "support/FakeModelProvider.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

// The readiness gates every AI feature passes before it sends, against a
// fake provider and the in-memory keyring.
namespace {

// Gate answers are compared with this exact value, so a key from another source, or one altered on
// its way through the keyring, fails the comparison.
const QString kKey = u"sk-test-Readiness0123456789abcdefgh"_s;
const QString kChat = u"/v1/chat/completions"_s;

// The fake provider takes its script keyed by request path, and the entries of the list answer
// successive requests: with {ok, 401, ok} the second connection test is the one that fails.
QJsonObject chatAnswers(const QJsonArray &list)
{
    return QJsonObject{{kChat, list}};
}

// Puts the topic in the state of a user who has just typed a configuration: the key sits in the
// field and has not been stored. The preset comes last because it is inferred from the topic's own
// fields, which must already hold the new URL.
void configure(AIProviderTopic &ai, const QString &baseURL, const QString &key = kKey)
{
    ai.baseURL = baseURL;
    ai.modelName = u"test-model"_s;
    ai.apiKey = key;
    ai.selectedAIProviderPreset = ai.inferAIProviderPreset();
}

// What a gate told its caller, and what it handed back.
struct Gate {
    QStringList told;
    // Two levels tell two cases apart: an empty outer optional means the callback has not run yet,
    // an empty inner one means it ran and handed back no key.
    std::optional<std::optional<QString>> answer;
    // The returned handler keeps a pointer to this Gate, so the Gate must stay in place and
    // outlive the call it is given to.
    AIStatusHandler handler()
    {
        return [this](const QString &text) { told.append(text); };
    }
};

// Makes the waiting gate look synchronous: it starts the check, runs the event loop until the
// callback has stored an answer, and returns that answer.
std::optional<QString> ensure(AIProviderTopic &ai, Gate &gate, const QString &operation = u"AI 对话"_s)
{
    ai.ensureAIConnectionReady(operation, gate.handler(), [&gate](std::optional<QString> key) { gate.answer = key; });
    (void)QTest::qWaitFor([&] { return gate.answer.has_value(); }, 20000);
    // A refusal and a wait that ran out of its 20 seconds both come back as an empty optional
    // here. Tests that expect a refusal therefore also look at the messages or the status.
    return gate.answer.value_or(std::nullopt);
}

// The cast gives QCOMPARE an int to set against int literals, since it wants the same type on both
// sides.
int eventCount(AppModel &model)
{
    return int(model.aiRuns().aiInteractionKernel().recentEvents.size());
}

// Needs at least one recorded event, as constLast has no answer for an empty list. The reference
// points into the live list, so use it before anything else is logged.
const AIInteractionEvent &lastEvent(AppModel &model)
{
    return model.aiRuns().aiInteractionKernel().recentEvents.constLast();
}

} // namespace

// Each slot builds its own app, so confirmations, stored keys and request counts start fresh.
// VaultFixture serves where a model or a document is enough, TestApp where the test needs the
// keychain, the prompt or a restart.
class TestAIReadiness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The same refusal is expected from all three gates; the one difference between the rows is
    // the end of the first status line, which the cheap gate words for writing instead of local
    // functions.
    void onlineAIOffRefusesAtOnce_data()
    {
        QTest::addColumn<int>("gate"); // 0 preflight, 1 ensure, 2 the cheap gate
        QTest::addColumn<QString>("statusText");
        QTest::newRow("preflight") << 0 << u"在线 AI 未启用，本地功能可继续使用"_s;
        QTest::newRow("ensure") << 1 << u"在线 AI 未启用，本地功能可继续使用"_s;
        QTest::newRow("cheap gate") << 2 << u"在线 AI 未启用，本地写作可继续"_s;
    }

    void onlineAIOffRefusesAtOnce()
    {
        QFETCH(int, gate);
        QFETCH(QString, statusText);
        VaultFixture vault;
        AppModel &model = vault.model();
        AIProviderTopic &ai = model.aiProvider();
        // URL, model and key are all filled in, so the switch turned off on the next line is the
        // one reason left to refuse.
        configure(ai, u"https://api.openai.com/v1"_s);
        ai.onlineAIEnabled = false;
        QString seenStatusText;
        // The shell's status line is written more than once during a refusal. Listening to the
        // change signal keeps the first non-empty text; reading the property afterwards would give
        // just the final one, which is compared separately below.
        connect(&model.shell(), &Topic::changed, this, [&](const PublishedBase *property) {
            if (property == &model.shell().statusText && seenStatusText.isEmpty())
                seenStatusText = model.shell().statusText();
        });
        Gate result;
        // Mind the polarity: the first two gates return a key, so an empty result is the refusal,
        // while the cheap gate returns true for it.
        if (gate == 0)
            QVERIFY(!ai.preflightOnlineAIRequest(u"AI 改写"_s, result.handler()));
        else if (gate == 1)
            QVERIFY(!ensure(ai, result, u"AI 改写"_s));
        else
            QVERIFY(ai.refuseIfAIUnavailable(u"AI 改写"_s, result.handler()));

        QCOMPARE(seenStatusText, statusText);
        const QString notice = u"AI 改写 需要 AI 连接；当前已关闭在线 AI。启用并通过连接测试后，AI 才会调用云端模型。"
                               u" 本地写作、章节管理、资料库、备份和导出不受影响。"_s;
        // Comparing the whole list also fixes the number and order of messages: the short reason
        // first, then the long notice that names the operation.
        QCOMPARE(result.told, (QStringList{u"在线 AI 已关闭：请先启用在线 AI"_s, notice}));
        QCOMPARE(ai.aiStatus(), u"在线 AI 已关闭：本地写作可继续，需要 AI 时请启用。"_s);
        QCOMPARE(model.shell().statusText(), u"AI 未就绪，本地功能可继续使用"_s);
        QCOMPARE(model.chat().aiChatStatus(), notice);
        // The typed key was neither saved nor read.
        QCOMPARE(ai.apiKey(), kKey);
        // An invalid QVariant means the preference was not written at all, which is stronger than
        // an empty list of profiles.
        QCOMPARE(vault.preferences().value(u"tovi.ai.profilesWithAPIKey"_s), QVariant());
        QVERIFY(!ai.isTestingAIConnection());
        const AIInteractionEvent &event = lastEvent(model);
        QCOMPARE(event.kind, AIInteractionEventKind::waitingConfig);
        QCOMPARE(event.title, u"AI 改写 等待 AI 配置"_s);
        QCOMPARE(event.source, u"ProviderCompatibilityMatrix"_s);
        QCOMPARE(model.aiRuns().aiInteractionKernel().lastProviderReport->status,
                 ProviderCompatibilityStatus::needsConfiguration);
    }

    // Both outcomes of the cheap gate on one topic: a typed key lets the operation through
    // silently and without an event, and emptying the field turns the same call into a refusal.
    void cheapGatePassesWithAKey()
    {
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        configure(ai, u"https://api.openai.com/v1"_s);
        Gate gate;
        QVERIFY(!ai.refuseIfAIUnavailable(u"AI 对话"_s, gate.handler()));
        QVERIFY(gate.told.isEmpty());
        QCOMPARE(eventCount(vault.model()), 0);
        ai.apiKey = QString();
        QVERIFY(ai.refuseIfAIUnavailable(u"AI 对话"_s, gate.handler()));
        // The Gate is reused, but the passing call told nothing, so the first message here belongs
        // to the second call.
        QCOMPARE(gate.told.first(), u"AI 未配置：请先填写 API Key"_s);
        QCOMPARE(vault.model().aiRuns().aiInteractionKernel().lastProviderReport->fixSuggestion,
                 u"当前 API 配置没有可用 Key。 输入新 Key 会替换旧 Key；暂不配置时不会影响本地写作。"_s);
    }

    // A key typed for the first time: the preflight stores it and refuses;
    // readiness tests and hands it back; afterwards the preflight uses the
    // confirmed key without the keyring or the provider, until the profile changes.
    void aFirstTypedKey()
    {
        // An empty object is enough for a successful test. One answer is scripted because the
        // whole test, with its profile switches, is expected to send one request. Declared before
        // the vault, the provider is also destroyed after it.
        FakeModelProvider provider(chatAnswers({QJsonObject{}}));
        VaultFixture vault;
        AppModel &model = vault.model();
        AIProviderTopic &ai = model.aiProvider();
        configure(ai, provider.baseURL());

        Gate preflight;
        QVERIFY(!ai.preflightOnlineAIRequest(u"AI 改写"_s, preflight.handler()));
        // Preflight moved the key out of the field, and the profile is now listed as having one.
        // The refusal is about the missing confirmation, not about a missing key.
        QVERIFY(ai.apiKey().isEmpty());
        QVERIFY(ai.isProfileListedWithAPIKey(ai.selectedAIProfileID()));
        QCOMPARE(
            preflight.told.last(),
            u"AI 改写 需要 AI 连接；AI 未连接：请先确认 AI 连接。当前功能会调用 AI，必须先确认 Base URL、模型名和 "
            u"API Key 可用；输入新 Key 会在保存成功后替换旧 Key。 本地写作、章节管理、资料库、备份和导出不受影响。"_s);
        QCOMPARE(lastEvent(model).title, u"AI 改写 等待连接确认"_s);
        QVERIFY(provider.requests().isEmpty());

        Gate ready;
        // The field is empty by now, so the key handed back has to be the one preflight stored.
        QCOMPARE(ensure(ai, ready), std::optional(kKey));
        QCOMPARE(provider.requests().size(), 1);
        QVERIFY(ready.told.contains(u"正在确认 AI 连接，成功后继续发送"_s));
        QCOMPARE(ready.told.last(), u"AI 连接已确认，继续发送"_s);
        QCOMPARE(lastEvent(model).kind, AIInteractionEventKind::running);
        // Event titles carry the operation given to the gate: the preflight above was called for a
        // rewrite, while ensure falls back to its default, the chat.
        QCOMPARE(lastEvent(model).title, u"AI 对话 已确认 AI 连接"_s);
        QVERIFY(ai.connectionTestResult().startsWith(u"成功："_s));
        QVERIFY(ai.connectionTestResult().contains(u"\n本地兼容服务如果不校验 Key"_s));
        QVERIFY(ai.isAIConnectionConfirmed());
        QVERIFY(!model.aiRuns().isGenerating());

        // Confirmed: both gates answer without a request or an event.
        const int events = eventCount(model);
        Gate again;
        QCOMPARE(ensure(ai, again), std::optional(kKey));
        Gate direct;
        QCOMPARE(ai.preflightOnlineAIRequest(u"AI 改写"_s, direct.handler()), std::optional(kKey));
        QCOMPARE(provider.requests().size(), 1);
        QCOMPARE(eventCount(model), events);
        QCOMPARE(model.aiRuns().aiInteractionKernel().lastProviderReport->status,
                 ProviderCompatibilityStatus::compatible);

        // A profile switch forgets the key; readiness brings it back from
        // the keyring without testing again.
        AIProviderProfile other = ai.aiProfiles().constFirst();
        // The copy differs from the first profile in its id alone; URL and model are the same, so
        // what changes below comes from the switch itself.
        other.id = u"another"_s;
        ai.aiProfiles.modify([&](QList<AIProviderProfile> &profiles) { profiles.append(other); });
        // Changing the selected id is followed by applySelectedAIProfile in both directions; the
        // checks look at the state after the full round trip.
        ai.selectedAIProfileID = other.id;
        ai.applySelectedAIProfile();
        ai.selectedAIProfileID = u"default-openai"_s;
        ai.applySelectedAIProfile();
        // The confirmation survives the round trip but the key in memory does not. That is why the
        // topic reports itself confirmed while the preflight two lines on still refuses.
        QVERIFY(ai.isAIConnectionConfirmed());
        Gate afterSwitch;
        QVERIFY(!ai.preflightOnlineAIRequest(u"AI 改写"_s, afterSwitch.handler()));
        Gate readyAgain;
        QCOMPARE(ensure(ai, readyAgain), std::optional(kKey));
        QCOMPARE(provider.requests().size(), 1);
        Gate directAgain;
        // The waiting gate has put the key back in memory, so the preflight that refused a moment
        // ago now answers.
        QCOMPARE(ai.preflightOnlineAIRequest(u"AI 改写"_s, directAgain.handler()), std::optional(kKey));
    }

    // After a restart the confirmation restored from the preferences holds
    // for every gate alike, as the status line says: the direct gate (a
    // selection rewrite's) hands out the key as the waiting one does, with no
    // new test.
    void aRestoredConfirmationHoldsForEveryGate()
    {
        FakeModelProvider provider(chatAnswers({QJsonObject{}}));
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        configure(ai, provider.baseURL());
        // Uses the user's own test, not a gate, to get the confirmation that the restart must
        // restore.
        ai.testAIConnection();
        QVERIFY(QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 20000));
        QVERIFY(ai.isAIConnectionConfirmed());
        QCOMPARE(provider.requests().size(), 1);

        // The restarted model is a separate object owned here. The checks below go through it,
        // while the provider keeps counting across both lives of the app.
        std::unique_ptr<AppModel> restarted = app.restart();
        AIProviderTopic &later = restarted->aiProvider();
        QCOMPARE(later.aiConnectionShortLabel(), u"AI 连接已确认"_s);
        // The restored key is read in the background. Preflight cannot wait for it, so without
        // this line its answer would depend on timing.
        QTRY_VERIFY(!later.isReadingConfirmedAPIKey);
        Gate direct;
        QCOMPARE(later.preflightOnlineAIRequest(u"AI 选区改写"_s, direct.handler()), std::optional(kKey));
        QVERIFY(direct.told.isEmpty());
        Gate waiting;
        QCOMPARE(ensure(later, waiting), std::optional(kKey));
        QVERIFY(!later.refuseIfAIUnavailable(u"AI 总控"_s, {}));
        // Still the one request from before the restart, and the empty prompt list shows that the
        // user was not asked anything either.
        QCOMPARE(provider.requests().size(), 1);
        QVERIFY(app.prompt().asked().isEmpty());
    }

    // Walks through the three scripted answers: the first confirms the key, the second fails a
    // user test with 401, and the third lets the waiting gate recover by testing again.
    void aFailedLastTest()
    {
        FakeModelProvider provider(chatAnswers(
            {QJsonObject{}, QJsonObject{{u"status"_s, 401}, {u"body"_s, u"Unauthorized"_s}}, QJsonObject{}}));
        VaultFixture vault;
        AppModel &model = vault.model();
        AIProviderTopic &ai = model.aiProvider();
        configure(ai, provider.baseURL());
        Gate first;
        QCOMPARE(ensure(ai, first), std::optional(kKey));
        ai.testAIConnection();
        QVERIFY(QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 20000));
        QCOMPARE(ai.aiConnectionTestState(), AIConnectionTestState::failed);
        QVERIFY(!ai.isAIConnectionConfirmed());

        // The key of the earlier success is still at hand; the failed test is what refuses.
        Gate preflight;
        QVERIFY(!ai.preflightOnlineAIRequest(u"AI 改写"_s, preflight.handler()));
        // The first message gives the failed test as the reason, and the report's status goes to
        // unknown instead of repeating an authentication failure.
        QCOMPARE(preflight.told.first(), u"AI 未连接：最近一次连接测试失败"_s);
        QCOMPARE(model.aiRuns().aiInteractionKernel().lastProviderReport->status, ProviderCompatibilityStatus::unknown);

        Gate ready;
        QCOMPARE(ensure(ai, ready), std::optional(kKey));
        // After a failure the gate announces a repeated test, with other words than the first
        // confirmation uses.
        QVERIFY(ready.told.contains(u"正在重新测试 AI 连接，成功后继续发送"_s));
        QCOMPARE(provider.requests().size(), 3);
    }

    void theAutomaticTestStopsAtItsTimeLimit()
    {
        FakeModelProvider provider(chatAnswers({QJsonObject{{u"delayMs"_s, 5000}}}));
        VaultFixture vault;
        AppModel &model = vault.model();
        AIProviderTopic &ai = model.aiProvider();
        // The limit is 0.3 s while the provider holds its answer for 5 s. Finishing under the 4 s
        // bound below shows that the gate stopped waiting and did not just receive the late
        // answer.
        ai.automaticConnectionTestTimeoutSeconds = 0.3;
        configure(ai, provider.baseURL());
        QElapsedTimer clock;
        clock.start();
        Gate ready;
        QVERIFY(!ensure(ai, ready));
        QVERIFY(clock.elapsed() < 4000);
        // The configured limit appears in the sentence, so changing 0.3 above means changing it
        // here too. The same sentence is then looked for behind three different prefixes.
        const QString timeout = u"AI 请求超时：0.3 秒内没有收到服务器的数据。Norvelle 已停止等待，避免界面长时间卡住。"_s;
        QVERIFY2(ai.connectionTestResult().startsWith(u"失败："_s + timeout), qPrintable(ai.connectionTestResult()));
        QVERIFY(ready.told.contains(u"AI 连接测试失败："_s + timeout));
        QCOMPARE(model.aiRuns().aiInteractionKernel().lastProviderReport->status,
                 ProviderCompatibilityStatus::networkFailed);
        QCOMPARE(model.shell().statusText(), u"AI 未就绪，本地功能可继续使用"_s);
        QVERIFY(model.chat().aiChatStatus().startsWith(u"AI 对话 需要 AI 连接；自动连接测试失败："_s + timeout));
        QVERIFY(!ai.isAIConnectionConfirmed());
        // Neither flag may stay set after the time-out, or the app would go on looking busy.
        QVERIFY(!model.aiRuns().isGenerating());
        QVERIFY(!ai.isTestingAIConnection());
    }

    void keyringReads_data()
    {
        QTest::addColumn<int>("kind"); // 0 held past its time, 1 failed, 2 the record is gone
        QTest::addColumn<QString>("first");
        // Shared by the two rows where a key is on record but cannot be read. A missing record
        // gets the plain message for an AI that is not configured.
        const QString advice = u" · 请打开 AI 服务设置，重新输入 Key 后保存并测试；本地写作不受影响。"_s;
        QTest::newRow("time-out") << 0 << u"钥匙串读取超时：本轮 AI 未发送"_s + advice;
        QTest::newRow("failed") << 1 << u"钥匙串需要重新授权：本轮 AI 未发送"_s + advice;
        QTest::newRow("record gone") << 2 << u"AI 未配置：请先填写 API Key"_s;
    }

    void keyringReads()
    {
        QFETCH(int, kind);
        QFETCH(QString, first);
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        configure(ai, u"https://api.openai.com/v1"_s, QString());
        // Marks the profile as having a stored key although the field is empty, which sends the
        // gate to the keyring. For kind 2 the mark stays without a record behind it.
        ai.setProfileHasSavedAPIKey(true);
        MemoryKeychain &keychain = app.memoryKeychain();
        if (kind != 2)
            keychain.setItem(KeychainItems::aiProfilesService(), u"profile-default-openai"_s, kKey);
        if (kind == 0)
            keychain.holdReads();
        if (kind == 1)
            keychain.failReads(KeychainStatus::accessDenied);
        Gate ready;
        // With held reads this must return while the read is still pending, so the gate has to
        // give up by its own time limit. The reads are released afterwards.
        QVERIFY(!ensure(ai, ready));
        keychain.releaseReads();
        // Index 1 is the second message told; the first one is not compared.
        QCOMPARE(ready.told.at(1), first);
        QCOMPARE(app->shell().statusText(), u"AI 未就绪，本地功能可继续使用"_s);
        QVERIFY(!ai.isTestingAIConnection());
    }

    void aDiskVersionConflictHandsBackNoKey()
    {
        FakeModelProvider provider(chatAnswers({QJsonObject{}}));
        VaultFixture vault;
        AppModel &model = vault.model();
        AIProviderTopic &ai = model.aiProvider();
        configure(ai, provider.baseURL());
        Gate first;
        // Confirms the connection first, so the refusals below can come from the document alone.
        QCOMPARE(ensure(ai, first), std::optional(kKey));

        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"正文"_s));
        model.editor().editorSourceTextDidChange(u"正文，未保存的修改"_s);
        // More than a second passes before the outside write, so the file's modification time
        // differs even where it is kept in whole seconds.
        QTest::qWait(1100);
        vault.writeText(u"01_正文卷/第1章.md"_s, u"外部改过的正文"_s);
        const int events = eventCount(model);
        const QString disk = u"当前文件磁盘版本已变化，请先处理重新加载或未保存内容"_s;

        Gate direct;
        QVERIFY(!ai.preflightOnlineAIRequest(u"AI 改写"_s, direct.handler()));
        QCOMPARE(direct.told.last(), disk);
        Gate ready;
        QVERIFY(!ensure(ai, ready));
        QCOMPARE(ready.told.last(), disk);
        QCOMPARE(ai.aiStatus(), disk);
        // This conflict is not a provider problem: no event is logged, and the status shows the
        // conflict text itself without the usual advice about configuration.
        QCOMPARE(eventCount(model), events);
        QVERIFY(!ai.isTestingAIConnection());
        QCOMPARE(provider.requests().size(), 1);
        // Local work is untouched: the unsaved edit is still there.
        QCOMPARE(model.editor().editorText(), u"正文，未保存的修改"_s);
    }

    // Opening the settings from the assistant leaves a pending return in the shell. A successful
    // user test consumes it: the settings close, the flag clears and the right panel comes back.
    void theAssistantReturnsAfterAUserTest()
    {
        FakeModelProvider provider(chatAnswers({QJsonObject{}}));
        VaultFixture vault;
        AppModel &model = vault.model();
        AIProviderTopic &ai = model.aiProvider();
        configure(ai, provider.baseURL());
        ai.openAIConfigurationFromAssistant();
        QVERIFY(model.shell().isSettingsWorkspaceVisible());
        QCOMPARE(model.shell().settingsWorkspacePage(), SettingsPage::ai);
        QVERIFY(model.shell().pendingAIConfigurationReturnToAssistant());
        QCOMPARE(model.chat().aiChatStatus(), u"已打开 AI 服务设置；保存并测试连接后会回到右侧 AI"_s);

        // A draft of blanks counts as no question, so the status after the return invites the user
        // to type one.
        model.chat().aiChatInput = u"  "_s;
        ai.testAIConnection();
        QVERIFY(QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 20000));
        QVERIFY(!model.shell().isSettingsWorkspaceVisible());
        QVERIFY(!model.shell().pendingAIConfigurationReturnToAssistant());
        QCOMPARE(model.shell().rightPanelMode(), RightPanelMode::takeover);
        QCOMPARE(model.chat().aiChatStatus(), u"AI 连接已确认；可以在右侧输入问题继续"_s);
        QCOMPARE(model.shell().statusText(), u"AI 连接已确认，已回到右侧 AI"_s);
    }

    void braveSearchKey()
    {
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        MemoryKeychain &keychain = app.memoryKeychain();
        ai.braveSearchAPIKey = u" brave-typed "_s;
        // The count is taken after typing, so the equality below shows that a typed key is used
        // without touching the keychain.
        const int calls = keychain.calls();
        QCOMPARE(ai.braveSearchAPIKeyForRequest(), u"brave-typed"_s);
        QCOMPARE(keychain.calls(), calls);

        ai.braveSearchAPIKey = QString();
        QCOMPARE(ai.braveSearchAPIKeyForRequest(), QString());
        keychain.setItem(KeychainItems::braveSearchService(), KeychainItems::braveSearchAccount(), u" brave-stored "_s);
        QCOMPARE(ai.braveSearchAPIKeyForRequest(), u"brave-stored"_s);
        // The key read from the keychain is trimmed and also placed in the field, where the typed
        // key was looked for above.
        QCOMPARE(ai.braveSearchAPIKey(), u"brave-stored"_s);
        QCOMPARE(ai.webSearchConfigStatus(), ai.webSearchStatusLine());
    }
};

// Runs the slots under a QCoreApplication: the waits need an event loop but no window system. The
// moc include below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAIReadiness)
#include "tst_ai_readiness.moc"
