#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "support/FakeModelProvider.h"
#include "support/RuntimeFixture.h"
#include "support/ScriptedProvider.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

// The user-started connection test against a fake provider: verdicts, the
// confirmation by signature, the report, and what it refuses.
namespace {

const QString kKey = u"sk-test-ConnectionTest0123456789abcd"_s;
const QString kChat = u"/v1/chat/completions"_s;
const QString kResponses = u"/v1/responses"_s;

QJsonObject answers(const QString &path, const QJsonArray &list)
{
    return QJsonObject{{path, list}};
}

// Points the working copy at `baseURL` with a typed key, as the writer would.
void configure(AIProviderTopic &ai, const QString &baseURL, const QString &key = kKey)
{
    ai.baseURL = baseURL;
    ai.modelName = u"test-model"_s;
    ai.apiKey = key;
    ai.selectedAIProviderPreset = ai.inferAIProviderPreset();
}

bool runTest(AIProviderTopic &ai)
{
    ai.testAIConnection();
    return QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 20000);
}

QStringList paths(const FakeModelProvider &provider)
{
    QStringList list;
    for (const FakeModelProvider::Request &request : provider.requests())
        list.append(request.path);
    return list;
}

// Every file under `folder` that holds `text`.
QStringList filesHolding(const QString &folder, const QString &text)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readTestFile(path).contains(text.toUtf8()))
            found.append(path);
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(AIConnectionTestState)
Q_DECLARE_METATYPE(ProviderCompatibilityStatus)

class TestAIConnectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<AIConnectionTestState>("state");
        QTest::addColumn<QString>("resultStart");
        QTest::addColumn<ProviderCompatibilityStatus>("status");
        using S = ProviderCompatibilityStatus;
        using T = AIConnectionTestState;
        QTest::newRow("answer") << answers(kChat, {QJsonObject{}}) << T::succeeded
                                << u"成功：实际接口：/chat/completions。未发生 endpoint 回退\n"_s << S::compatible;
        QTest::newRow("any answer passes")
            << answers(kChat, {QJsonObject{{u"body"_s, uR"({"choices":[{"message":{"content":"不是 OK"}}]})"_s}}})
            << T::succeeded << u"成功："_s << S::compatible;
        QTest::newRow("401") << answers(kChat, {QJsonObject{{u"status"_s, 401}, {u"body"_s, u"invalid api key"_s}}})
                             << T::failed << u"失败：认证失败："_s << S::authFailed;
        QTest::newRow("429") << answers(kChat, {QJsonObject{{u"status"_s, 429}, {u"body"_s, u"slow down"_s}}})
                             << T::failed << u"失败：额度或限流问题："_s << S::quotaOrRateLimited;
        QTest::newRow("dropped connection")
            << answers(kChat, {QJsonObject{{u"drop"_s, true}}}) << T::failed
            << u"失败：AI 暂时连不上服务器；本地功能不受影响。\nKey 诊断："_s << S::networkFailed;
    }

    void outcomes()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(AIConnectionTestState, state);
        QFETCH(QString, resultStart);
        QFETCH(ProviderCompatibilityStatus, status);

        FakeModelProvider provider(scenario);
        QVERIFY(provider.isRunning());
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        configure(ai, provider.baseURL());
        QVERIFY(runTest(ai));

        QCOMPARE(ai.aiConnectionTestState(), state);
        QVERIFY2(ai.connectionTestResult().startsWith(resultStart), qPrintable(ai.connectionTestResult()));
        QVERIFY(!vault.model().aiRuns().isGenerating());
        QCOMPARE(paths(provider), QStringList{kChat});
        QCOMPARE(provider.requests().constFirst().authorizationSHA256, FakeModelProvider::authorizationHash(kKey));
        // The key was stored by the save before the test; the field is empty.
        QVERIFY(ai.apiKey().isEmpty());

        const std::optional<ProviderCompatibilityReport> report =
            vault.model().aiRuns().aiInteractionKernel().lastProviderReport;
        QVERIFY(report);
        QCOMPARE(report->status, status);
        QVERIFY(vault.read(u".norvelle/ai_interactions.json"_s).contains("lastProviderReport"));
        const bool passed = state == AIConnectionTestState::succeeded;
        QCOMPARE(ai.isAIConnectionConfirmed(), passed);
        QCOMPARE(ai.lastConfirmedAIEndpointPath(), passed ? u"/chat/completions"_s : QString());
        if (passed) {
            QCOMPARE(ai.aiStatus(), u"连接测试成功"_s);
            // The save warning's line stays empty when the key was stored.
            QCOMPARE(ai.connectionTestResult().split(u'\n').at(2), QString());
        } else {
            QCOMPARE(vault.model().shell().statusText(),
                     u"AI 连接测试失败："_s + providerCompatibilityStatusLabel(status));
            QCOMPARE(ai.aiConnectionStateLine(), u"连接状态：最近一次测试失败"_s);
            QCOMPARE(ai.aiConnectionShortLabel(), u"AI 连接失败"_s);
        }
    }

    // The answer of a test is looked at for its first line: a runaway one is
    // stopped as it arrives at 1 MB, and the test fails with that line.
    void aRunawayAnswerFailsTheTestAtItsBound()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(streamedChatAnswer(28'000'000));
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        configure(ai, server.url(u"/v1"_s).toString());
        QVERIFY(runTest(ai));
        QCOMPARE(ai.aiConnectionTestState(), AIConnectionTestState::failed);
        QVERIFY2(ai.connectionTestResult().startsWith(u"失败：服务器返回的数据超过 1.0 MB，已停止接收。"_s),
                 qPrintable(ai.connectionTestResult()));
        QVERIFY(!ai.isAIConnectionConfirmed());
        QTRY_COMPARE(server.streamEnds().size(), 1);
        QVERIFY(!server.streamEnds().constFirst().whole);
    }

    void refusedConnectionAndPlainHttp_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("resultStart");
        QTest::newRow("closed port") << u"http://127.0.0.1:%1/v1"_s.arg(FakeModelProvider::closedPort())
                                     << u"失败：AI 暂时连不上服务器；本地功能不受影响。"_s;
        QTest::newRow("http to a public host")
            << u"http://llm.example.com/v1"_s << u"失败：API Base URL 必须使用 HTTPS。"_s;
    }

    void refusedConnectionAndPlainHttp()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, resultStart);
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        configure(ai, baseURL);
        QVERIFY(runTest(ai));
        QVERIFY2(ai.connectionTestResult().startsWith(resultStart), qPrintable(ai.connectionTestResult()));
        QCOMPARE(ai.aiConnectionTestState(), AIConnectionTestState::failed);
        QVERIFY(!ai.isAIConnectionConfirmed());
    }

    void officialHostTriesResponsesFirst_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("endpoint");
        QJsonObject fallBack = answers(kResponses, {QJsonObject{{u"status"_s, 404}, {u"body"_s, u"no"_s}}});
        fallBack.insert(kChat, QJsonArray{QJsonObject{}});
        QTest::newRow("404 falls back") << fallBack << QStringList{kResponses, kChat} << u"/chat/completions"_s;
        QTest::newRow("responses answers")
            << answers(kResponses, {QJsonObject{}}) << QStringList{kResponses} << u"/responses"_s;
    }

    void officialHostTriesResponsesFirst()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(QStringList, paths);
        QFETCH(QString, endpoint);
        OpenAIAPIHostOverride host(u"127.0.0.1"_s);
        FakeModelProvider provider(scenario);
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        configure(ai, provider.baseURL());
        QCOMPARE(ai.selectedAIProviderPreset(), AIProviderPreset::openAI);
        QVERIFY(!ai.preferredAIEndpointPath());
        QVERIFY(runTest(ai));
        QCOMPARE(::paths(provider), paths);
        QCOMPARE(ai.lastConfirmedAIEndpointPath(), endpoint);
        QCOMPARE(ai.connectionTestResult().contains(u"已从 /responses 回退"_s), paths.size() == 2);
        // Later requests go straight to the endpoint that answered.
        QCOMPARE(ai.preferredAIEndpointPath(), std::optional(endpoint));
    }

    void confirmationFollowsTheSignatures()
    {
        FakeModelProvider provider(answers(kChat, {QJsonObject{}}));
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        configure(ai, provider.baseURL());
        QVERIFY(runTest(ai));
        QVERIFY(ai.isAIConnectionConfirmed());
        QVERIFY(ai.isAIConnectionConfirmedForKey(kKey));
        QCOMPARE(ai.aiConnectionShortLabel(), u"AI 连接已确认"_s);

        ai.modelName = u"  test-model \n"_s;
        QVERIFY(ai.isAIConnectionConfirmed());
        ai.apiKey = u"sk-test-AnotherKey0123456789abcdefgh"_s;
        QVERIFY(!ai.isAIConnectionConfirmed());
        ai.apiKey = QString();
        QVERIFY(ai.isAIConnectionConfirmed());
        ai.selectedAIProfileID = u"another-profile"_s;
        QVERIFY(!ai.isAIConnectionConfirmed());
        QCOMPARE(ai.aiConnectionStateLine(), u"连接状态：最近一次测试成功"_s);
    }

    void aConfigurationEditedDuringTheTestIsNotConfirmed()
    {
        FakeModelProvider provider(answers(kChat, {QJsonObject{{u"delayMs"_s, 600}}}));
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        configure(ai, provider.baseURL());
        ai.testAIConnection();
        QVERIFY(QTest::qWaitFor([&] { return provider.requests().size() == 1; }, 10000));
        ai.modelName = u"edited-model"_s;
        QVERIFY(QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 10000));
        QCOMPARE(ai.connectionTestResult(), u"需要配置：配置在测试期间已变更，请重新测试"_s);
        QCOMPARE(ai.aiConnectionTestState(), AIConnectionTestState::needsConfiguration);
        QVERIFY(ai.lastConfirmedAIConnectionSignature().isEmpty());
        QVERIFY(!vault.model().aiRuns().isGenerating());
        ai.modelName = u"test-model"_s;
        QVERIFY(!ai.isAIConnectionConfirmed());
    }

    void aSecondTestWhileOneRunsIsRefused()
    {
        FakeModelProvider provider(answers(kChat, {QJsonObject{{u"delayMs"_s, 400}}}));
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        configure(ai, provider.baseURL());
        ai.testAIConnection();
        ai.testAIConnection();
        QCOMPARE(vault.model().shell().statusText(), u"连接测试进行中，请等待本次结果"_s);
        QVERIFY(QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 10000));
        QVERIFY(provider.settledBeforeNextRequest());
        QCOMPARE(provider.requests().size(), 1);
        QCOMPARE(ai.aiConnectionTestState(), AIConnectionTestState::succeeded);
    }

    void refusalsSendNothing()
    {
        FakeModelProvider provider(answers(kChat, {QJsonObject{}}));
        RuntimeFixture runtime;
        AIProviderTopic &ai = runtime.vault.model().aiProvider();
        ShellTopic &shell = runtime.vault.model().shell();

        configure(ai, provider.baseURL(), QString());
        QVERIFY(runTest(ai));
        QCOMPARE(ai.connectionTestResult(),
                 u"需要配置：没有可用于测试的 API Key。请输入新 Key，或确认当前配置已有可读取的已保存 Key。"_s);
        QCOMPARE(ai.aiStatus(), u"请先填写或保存 API Key"_s);
        QCOMPARE(shell.statusText(), u"AI 连接测试未开始：缺少可读取的 API Key"_s);

        ai.onlineAIEnabled = false;
        ai.testAIConnection();
        QCOMPARE(ai.connectionTestResult(), u"需要配置：请先启用在线 AI，再测试连接。"_s);
        QCOMPARE(ai.aiConnectionTestState(), AIConnectionTestState::disabled);
        ai.onlineAIEnabled = true;

        QVERIFY(!runtime.prepare(AIModelRuntimePurpose::quickChat, u"AI 对话"_s).isEmpty());
        configure(ai, provider.baseURL());
        ai.testAIConnection();
        QVERIFY(!ai.isTestingAIConnection());
        QCOMPARE(shell.statusText(), u"连接测试暂缓：已有 AI 任务运行中"_s);
        QCOMPARE(ai.aiStatus(), u"已有 AI 任务运行中"_s);
        QVERIFY(!ai.connectionTestResult().isEmpty());
        QCOMPARE(ai.apiKey(), kKey);
        QVERIFY(provider.settledBeforeNextRequest());
        QVERIFY(provider.requests().isEmpty());
    }

    void anEchoedKeyIsStoredNowhere_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body"); // empty: the header echoed as it was sent
        QTest::newRow("answer") << 200 << QString();
        QTest::newRow("error") << 401 << QString();
        QTest::newRow("error echoing it JSON-escaped")
            << 401
            << uR"({"error":{"message":"Incorrect API key provided: \u0073k-test-ConnectionTest0123456789abcd"}})"_s;
        QTest::newRow("error echoing it percent-encoded")
            << 400
            << uR"({"error":"bad request https:\/\/x.invalid\/v1?key=sk%2Dtest%2DConnectionTest0123456789abcd"})"_s;
        // The answer is cut for the result line; the key stands across the cut.
        QTest::newRow("answer echoing it across the cut")
            << 200
            << (uR"({"choices":[{"message":{"content":")"_s + QString(185, u'好') +
                uR"(\u0073k-test-ConnectionTest0123456789abcd"}}]})"_s);
    }

    void anEchoedKeyIsStoredNowhere()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QJsonObject answer{{u"status"_s, status}};
        if (body.isEmpty())
            answer.insert(u"echoAuthorization"_s, true);
        else
            answer.insert(u"body"_s, body);
        FakeModelProvider provider(answers(kChat, {answer}));
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        configure(ai, provider.baseURL());
        QVERIFY(runTest(ai));
        QVERIFY(!ai.connectionTestResult().isEmpty());
        // Any form of the key holds its middle as it stands, a cut one its start.
        for (const QString &fragment : {kKey, kKey.left(10), u"ConnectionTest0123"_s}) {
            for (const QString &text : {ai.connectionTestResult(), ai.aiStatus(), vault.model().shell().statusText(),
                                        ai.aiConnectionHeadline(), ai.aiConnectionSummary()})
                QVERIFY2(!text.contains(fragment), qPrintable(text));
            QCOMPARE(filesHolding(vault.root(), fragment), QStringList());
            QCOMPARE(filesHolding(QFileInfo(vault.preferences().filePath()).absolutePath(), fragment), QStringList());
        }
        QVERIFY(vault.read(u".norvelle/ai_interactions.json"_s).contains("lastProviderReport"));
    }

    void textsFromTheResult_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<AIConnectionTestState>("state");
        QTest::addColumn<QString>("failureLine");
        QTest::addColumn<QString>("headline");
        using T = AIConnectionTestState;
        QTest::newRow("success") << u"成功：实际接口：/responses。未发生 endpoint 回退\nProvider：OpenAI · 兼容"_s
                                 << T::succeeded << QString() << u"成功：实际接口：/responses。未发生 endpoint 回退"_s;
        QTest::newRow("failure under a blank line") << u"\n  失败：AI 请求超时。\nKey 诊断：…"_s << T::failed
                                                    << u"失败：AI 请求超时。"_s << u"失败：AI 请求超时。"_s;
        QTest::newRow("keyring time-out")
            << u"钥匙串读取超过 4 秒：本轮 AI 请求已停止。"_s << T::needsConfiguration
            << u"钥匙串读取超过 4 秒：本轮 AI 请求已停止。"_s << u"钥匙串读取超过 4 秒：本轮 AI 请求已停止。"_s;
        QTest::newRow("a line naming the balance")
            << u"第一行\n服务商余额不足"_s << T::failed << QString() << u"服务商余额不足"_s;
    }

    void textsFromTheResult()
    {
        QFETCH(QString, result);
        QFETCH(AIConnectionTestState, state);
        QFETCH(QString, failureLine);
        QFETCH(QString, headline);
        TestApp app;
        AIProviderTopic &ai = app->aiProvider();
        ai.apiKey = kKey;
        ai.connectionTestResult = result;
        QCOMPARE(ai.aiConnectionTestState(), state);
        QCOMPARE(ai.aiConnectionFailureLine().value_or(QString()), failureLine);
        QCOMPARE(ai.aiConnectionHeadline(), headline);
        if (state == AIConnectionTestState::failed)
            QCOMPARE(ai.aiConnectionSummary(),
                     failureLine.isEmpty() ? u"AI 连接测试失败：请展开详情查看服务商返回信息。"_s : failureLine);
    }
};

QTEST_GUILESS_MAIN(TestAIConnectionTest)
#include "tst_ai_connection_test.moc"
