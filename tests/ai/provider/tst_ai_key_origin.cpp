/*
 * Drives the provider topic against two local scripted servers and checks which of them sees a
 * stored key after the base URL moves. MovedKey supplies the shared starting state: a key
 * confirmed at the first server and an address that already points to the second. script() queues
 * the writer's replies and pass() then sends one request through a chosen gate. Replies and server
 * responses have to be queued before the gate runs, because the question is asked while it runs.
 * The outcome is read from three places: the prompt's record of questions, the request counts of
 * both servers, and the origin kept for the profile.
 */
#include <tuple>

#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIBaseURL.h"
#include "ai/provider/AIConfigurationKeys.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runtime/AIRequestClient.h"
#include "app/ShellTopic.h"
#include "platform/Keychain.h"
#include "support/ScriptedHttpServer.h"
#include "support/ScriptedProvider.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

// A stored key belongs to the origin it was saved for: a request to another
// origin asks the writer first, against two scripted servers on 127.0.0.1.
namespace {

// The two keys differ so that the Authorization header alone shows which one went out.
const QString kKey = u"sk-test-OriginFirst0123456789abcdefgh"_s;
const QString kNewKey = u"sk-test-OriginSecond0123456789abcdefg"_s;

enum class Answer { send, newKey, decline };
enum class Gate { connectionTest, waitingGate, directGate, modelClient };

QString origin(const ScriptedHttpServer &server)
{
    return u"http://127.0.0.1:"_s + QString::number(server.port());
}

// The form without a scheme, as the question and the status texts show it; comparisons with
// savedKeyOrigin() need origin() instead.
QString host(const ScriptedHttpServer &server)
{
    return u"127.0.0.1:"_s + QString::number(server.port());
}

QByteArray bearer(const QString &key)
{
    return "Bearer " + key.toUtf8();
}

// The key saved and confirmed against `first` (the settings page's test),
// then the base URL moved to `second`.
bool savedForFirstThenMoved(AIProviderTopic &ai, ScriptedHttpServer &first, ScriptedHttpServer &second)
{
    ai.apiKey = kKey;
    ai.baseURL = first.url(u"/v1"_s).toString();
    ai.modelName = u"gpt-test"_s;
    ai.selectedAIProviderPreset = AIProviderPreset::localCompatible;
    // The reply is queued before the test starts, so the server has it ready when the request
    // arrives.
    first.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"OK"_s)));
    ai.testAIConnection();
    // The end of the test is not enough: it must also have confirmed the connection. A false here
    // fails MovedKey::start(), so a broken setup stops the test before any check about origins.
    if (!QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 20000) || !ai.isAIConnectionConfirmed())
        return false;
    ai.baseURL = second.url(u"/v1"_s).toString();
    ai.commitAIProfileEdits();
    return true;
}

// Two scripted servers: the key saved and confirmed against the first, the
// base URL then moved to the second.
struct MovedKey {
    // Members are destroyed in reverse order, so the servers are declared before the app and
    // outlive it.
    ScriptedHttpServer first;
    ScriptedHttpServer second;
    TestApp app;

    // The order of the && chain counts: both servers must listen before their URLs, which carry
    // the ports, are handed to the topic.
    bool start() { return first.listen() && second.listen() && savedForFirstThenMoved(app->aiProvider(), first, second); }
    // A tuple of references, so the names a test binds from it are the members themselves and not
    // copies. They are valid only as long as the MovedKey lives.
    std::tuple<ScriptedHttpServer &, ScriptedHttpServer &, TestApp &, AIProviderTopic &> parts()
    {
        return {first, second, app, app->aiProvider()};
    }
};

// Only queues the replies; nothing is asked yet. A new key takes two of them, the choice in the
// alert and then the typed text, while the other answers take one.
void script(ScriptedUserPrompt &prompt, Answer answer)
{
    switch (answer) {
    case Answer::send:
        prompt.answerAlert(u"发送"_s);
        break;
    case Answer::newKey:
        prompt.answerAlert(u"输入新 Key"_s);
        prompt.answerText(0, kNewKey);
        break;
    case Answer::decline:
        prompt.answerAlert(u"不发送"_s);
        break;
    }
}

// Runs one gate the way its callers do; the key it handed out, if any.
std::optional<QString> pass(AIProviderTopic &ai, Gate gate)
{
    // The gates report in different ways, by state, by callback or by return value, and this
    // switch reduces them to one optional key. An empty result covers both a refusal and a wait
    // that ran out after 20 s, so callers also check the prompt.
    switch (gate) {
    case Gate::connectionTest:
        ai.testAIConnection();
        (void)QTest::qWaitFor([&] { return !ai.isTestingAIConnection(); }, 20000);
        // A connection test hands out no key, whatever its outcome; its caller looks at the
        // servers and the topic.
        return std::nullopt;
    case Gate::waitingGate: {
        // The outer optional says whether the callback ran, the inner one whether it brought a
        // key. With a single level, a refusal would look like no answer yet and the wait would
        // last its full 20 s.
        std::optional<std::optional<QString>> answer;
        ai.ensureAIConnectionReady(u"AI 对话"_s, {}, [&answer](std::optional<QString> key) { answer = key; });
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, 20000);
        return answer.value_or(std::nullopt);
    }
    case Gate::directGate:
        // This gate answers in its return value, so there is nothing to wait for.
        return ai.preflightOnlineAIRequest(u"AI 选区改写"_s, {});
    case Gate::modelClient: {
        std::optional<AIRequestClient> client;
        resolveModelClientForRequest(ai, [&client](const AIRequestClient &made) { client = made; });
        (void)QTest::qWaitFor([&] { return client.has_value(); }, 20000);
        // Two checks for two cases: the callback may not have run, or it may have run with an
        // empty client.
        if (client && *client)
            return (*client)->apiKey;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

// The data tables carry these enums as columns, and QTest handles cells through the metatype
// system. The macro stands outside the unnamed namespace because it specializes a Qt template.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Gate)

class TestAIKeyOrigin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theOriginOfABaseURL_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("label");
        QTest::newRow("https, default port") << u"https://API.example.com/v1/"_s << u"https://api.example.com:443"_s
                                             << u"api.example.com"_s;
        QTest::newRow("bare host gets https") << u"api.example.com"_s << u"https://api.example.com:443"_s
                                              << u"api.example.com"_s;
        QTest::newRow("http with a port") << u"http://127.0.0.1:8080/v1"_s << u"http://127.0.0.1:8080"_s
                                          << u"127.0.0.1:8080"_s;
        QTest::newRow("https on 80 is another origin")
            << u"https://api.example.com:80/v1"_s << u"https://api.example.com:80"_s << u"api.example.com:80"_s;
        QTest::newRow("IPv6") << u"http://[::1]:11434/v1"_s << u"http://[::1]:11434"_s << u"[::1]:11434"_s;
        QTest::newRow("no host") << u"https://"_s << QString() << QString();
    }

    void theOriginOfABaseURL()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, origin);
        QFETCH(QString, label);
        QCOMPARE(aiBaseURLOrigin(baseURL), origin);
        // A base URL without a host has an empty origin, and there is no label to compare for it.
        if (!origin.isEmpty())
            QCOMPARE(aiOriginLabel(origin), label);
    }

    // The settings page's test after the base URL moved: one question, and
    // only the answer decides what the new server sees.
    void aSavedKeyGoesToANewOriginOnlyWhenTheWriterSaysSo_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QByteArray>("authorization"); // empty: nothing sent
        QTest::newRow("send") << Answer::send << bearer(kKey);
        QTest::newRow("a new key") << Answer::newKey << bearer(kNewKey);
        QTest::newRow("do not send") << Answer::decline << QByteArray();
    }

    void aSavedKeyGoesToANewOriginOnlyWhenTheWriterSaysSo()
    {
        QFETCH(Answer, answer);
        QFETCH(QByteArray, authorization);
        MovedKey moved;
        QVERIFY(moved.start());
        auto [first, second, app, ai] = moved.parts();
        // Taken after start(), since confirming the key already reached the first server. An
        // unchanged count later means that nothing more went there.
        const qsizetype firstSeen = first.requestCount();
        // Moving the base URL does not move the key: its origin is still the first server.
        QCOMPARE(ai.savedKeyOrigin(ai.selectedAIProfileID()), origin(first));

        second.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"OK"_s)));
        script(app.prompt(), answer);
        pass(ai, Gate::connectionTest);

        // The typed key counts as a question of its own, hence two for that row.
        QCOMPARE(app.prompt().asked().size(), answer == Answer::newKey ? 2 : 1);
        QCOMPARE(app.prompt().asked().first().title, u"把已保存的 API Key 发送到 "_s + host(second) + u"？"_s);
        // Together with the next check this pins the dialogue from both sides: no queued reply is
        // left over, and no question came without one.
        QVERIFY(app.prompt().allAnswersUsed());
        QCOMPARE(app.prompt().unexpectedQuestions(), 0);
        QCOMPARE(first.requestCount(), firstSeen);
        if (authorization.isEmpty()) {
            QCOMPARE(second.requestCount(), 0);
            QCOMPARE(ai.savedKeyOrigin(ai.selectedAIProfileID()), origin(first));
            QCOMPARE(ai.connectionTestResult(),
                     u"需要配置：已保存的 API Key 属于 "_s + host(first) + u"，当前 Base URL 指向 "_s + host(second) +
                         u"，本轮 AI 未发送。请为新地址输入 Key 后保存，或在询问时选择发送。"_s);
            QCOMPARE(app->shell().statusText(), u"AI 连接测试未开始：已保存的 Key 未发送到新地址"_s);
            // The checks below expect one request at the second server, which the declined row
            // does not have.
            return;
        }
        QCOMPARE(second.requestCount(), 1);
        QCOMPARE(second.requests().first().header("Authorization"), authorization);
        QVERIFY(ai.isAIConnectionConfirmed());
        if (answer == Answer::send) {
            // Asked once: the key now belongs to the new origin.
            QCOMPARE(ai.savedKeyOrigin(ai.selectedAIProfileID()), origin(second));
            // No further reply is queued for this second run, so it can only succeed if the kept
            // origin spares the question.
            second.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"OK"_s)));
            pass(ai, Gate::connectionTest);
            QCOMPARE(app.prompt().asked().size(), 1);
            QCOMPARE(second.requestCount(), 2);
        } else {
            QCOMPARE(ai.apiKey(), kNewKey);
        }
    }

    // Every road a stored key takes to a request asks first; saying no sends
    // nothing anywhere and says why.
    void everyGateAsksFirst_data()
    {
        QTest::addColumn<Gate>("gate");
        QTest::newRow("the waiting gate (remembered key)") << Gate::waitingGate;
        QTest::newRow("the direct gate (remembered key)") << Gate::directGate;
        QTest::newRow("a model run's client (keyring)") << Gate::modelClient;
    }

    void everyGateAsksFirst()
    {
        QFETCH(Gate, gate);
        MovedKey moved;
        QVERIFY(moved.start());
        auto [first, second, app, ai] = moved.parts();
        const qsizetype firstSeen = first.requestCount();

        script(app.prompt(), Answer::decline);
        // A wait that ran out would also give nullopt; the one recorded question below shows that
        // the gate got as far as asking.
        QCOMPARE(pass(ai, gate), std::nullopt);
        QCOMPARE(app.prompt().asked().size(), 1);
        QCOMPARE(app.prompt().unexpectedQuestions(), 0);
        QCOMPARE(first.requestCount(), firstSeen);
        QCOMPARE(second.requestCount(), 0);
        const QString reason = u"已保存的 API Key 属于 "_s + host(first) + u"，当前 Base URL 指向 "_s + host(second) +
                               u"，本轮 AI 未发送。请为新地址输入 Key 后保存，或在询问时选择发送。"_s;
        // Only the end is compared, which leaves the text in front of the reason open.
        QVERIFY(ai.connectionTestResult().endsWith(reason));
        // The gates tell the assistant why nothing went out.
        if (gate != Gate::modelClient)
            QVERIFY(app->chat().aiChatStatus().contains(reason));
        QCOMPARE(ai.savedKeyOrigin(ai.selectedAIProfileID()), origin(first));
    }

    // A key stored before origins were kept belongs to its profile's base URL
    // as the start finds it; a later move of the URL asks.
    void aKeySavedEarlierBelongsToItsProfilesAddressAtStart()
    {
        ScriptedHttpServer first;
        ScriptedHttpServer second;
        QVERIFY(first.listen());
        QVERIFY(second.listen());
        const QString firstURL = first.url(u"/v1"_s).toString();
        TestApp app([&](PreferenceStore &store) {
            // Only the profile and the list of profiles with a key are stored, no origins, so the
            // origin checked below has to come from the profile's baseURL.
            store.setValue(AIConfigurationKeys::profiles,
                           (u"[{\"id\":\"default-openai\",\"name\":\"本地\",\"baseURL\":\""_s + firstURL +
                            u"\",\"modelName\":\"gpt-test\",\"maxOutputTokens\":\"4000\"}]"_s)
                               .toUtf8());
            store.setValue(AIConfigurationKeys::profilesWithAPIKey, QStringList{u"default-openai"_s});
        });
        AIProviderTopic &ai = app->aiProvider();
        // Checked before the key is put into the keychain: the origin is there without the secret
        // having been read.
        QCOMPARE(ai.savedKeyOrigin(u"default-openai"_s), origin(first));
        app.memoryKeychain().setItem(KeychainItems::aiProfilesService(), u"profile-default-openai"_s, kKey);

        // Its own address: no question.
        QCOMPARE(pass(ai, Gate::modelClient), std::optional(kKey));
        QVERIFY(app.prompt().asked().isEmpty());

        ai.baseURL = second.url(u"/v1"_s).toString();
        ai.commitAIProfileEdits();
        script(app.prompt(), Answer::send);
        QCOMPARE(pass(ai, Gate::modelClient), std::optional(kKey));
        QCOMPARE(app.prompt().asked().size(), 1);
        // The answer outlives the process.
        std::unique_ptr<AppModel> later = app.restart();
        QCOMPARE(later->aiProvider().savedKeyOrigin(u"default-openai"_s), origin(second));
    }

    // A removed key takes its origin along; the next saved key gets the address it is saved with.
    void clearingAndSavingAgain()
    {
        MovedKey moved;
        QVERIFY(moved.start());
        auto [first, second, app, ai] = moved.parts();
        ai.clearSavedAPIKey();
        QVERIFY(ai.savedKeyOrigin(ai.selectedAIProfileID()).isEmpty());
        // With its only origin gone the whole preference entry disappears, rather than staying
        // behind empty.
        QVERIFY(!app.preferences().contains(AIConfigurationKeys::profileKeyOrigins));
        ai.apiKey = kNewKey;
        QVERIFY(ai.saveAIConfiguration(true));
        // The base URL was already moved, so the new key belongs to the second server although the
        // cleared one belonged to the first.
        QCOMPARE(ai.savedKeyOrigin(ai.selectedAIProfileID()), origin(second));
    }
};

// Runs on a core application without a display, which still provides the event loop that
// qWaitFor() turns.
QTEST_GUILESS_MAIN(TestAIKeyOrigin)
#include "tst_ai_key_origin.moc"
