/*
 * Carries model requests from start to end through real HTTP against a scripted local server, and
 * checks what each one leaves in the runtime state, the task center, the status texts and the
 * files of the vault. A test builds a Harness, calls listen, queues the server's answers, starts a
 * run and waits in the event loop for its end. Answers are handed out in the order requests
 * arrive, so tests with two stalled runs wait for the first request before starting the second.
 * Time-outs and cooldowns follow a clock that moves only when a test advances it, while waiting
 * for signals uses real time.
 */
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "ai/gateway/ModelCall.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "memory/MemoryHardCases.h"
#include "skills/SkillGrowthTopic.h"
#include "support/ScriptedProvider.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

// Lets the purpose be a column type in addColumn and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(AIModelRuntimePurpose)

namespace {

using P = AIModelRuntimePurpose;
using S = AIModelRuntimeRequestStatus;
using Ending = AIModelRun::Ending;

// The text names no zone, so Qt reads it as local time. That matters for the HTTP date row in the
// cooldown test.
const QDateTime kStart = QDateTime::fromString(u"2025-05-01T12:00:30"_s, Qt::ISODate);
// Tests search the stored files for this key or for pieces of it such as run-test, so a change
// here must be carried into those searches and into the escaped spellings.
const QString kKey = u"sk-run-test-0123456789abcdef"_s;

// The server takes the request but holds this answer back until releaseStalled, which keeps a run
// in flight for as long as a test needs.
ScriptedHttpResponse stalled(const QString &text)
{
    ScriptedHttpResponse response = ScriptedHttpResponse::json(200, chatCompletionAnswer(text));
    response.stall = true;
    return response;
}

// A vault, a provider on a scripted server on 127.0.0.1 and a clock the test moves.
struct Harness {
    // The order of the members matters. The clock's function reads now, so now comes first; the
    // clock is in place before the vault is built, and the two references at the end bind to the
    // vault's model. The function also captures this, so a Harness must stay where it was built.
    QDateTime now = kStart;
    Clock::Override clock{[this] { return now; }};
    VaultFixture vault;
    ScriptedHttpServer server;
    AIRunsTopic &runs = vault.model().aiRuns();
    TaskCenterTopic &center = vault.model().taskCenter();

    // Call it before any run starts: the base URL can be taken only from a server that already
    // listens. On failure it returns false with the provider's settings untouched.
    bool listen()
    {
        if (!server.listen())
            return false;
        AIProviderTopic &provider = vault.model().aiProvider();
        provider.apiKey = kKey;
        provider.baseURL = server.url(u"/v1"_s).toString();
        provider.selectedAIProviderPreset = AIProviderPreset::localCompatible;
        provider.modelName = u"gpt-test"_s;
        return true;
    }
    // Moves only the clock the app reads; no real time passes and no timer fires because of it.
    // Fractions are kept to the millisecond, so 0.5 adds 500.
    void advance(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }
    // Only builds the run; nothing is sent until start, or until open and a call through its
    // client. The title doubles as the input text.
    std::unique_ptr<AIModelRun> run(P purpose, const QString &title)
    {
        AIModelRunRequest request;
        request.purpose = purpose;
        request.title = title;
        request.instructions = u"你是写作助手。"_s;
        request.input = title;
        request.taskKind =
            isBackgroundByDefault(purpose) ? NORVELLETaskKind::researchAI : NORVELLETaskKind::aiGeneration;
        return std::make_unique<AIModelRun>(vault.model(), request);
    }
    // The pointer leads into the runtime's recent list, so look the record up again after the
    // state may have changed. An unknown id gives null.
    const AIModelRuntimeRequestRecord *record(const QString &id) const
    {
        for (const AIModelRuntimeRequestRecord &r : runs.aiModelRuntimeState().recent) {
            if (r.id == id)
                return &r;
        }
        return nullptr;
    }
    // The id must belong to a task in the center: the result of the lookup is dereferenced without
    // a check.
    const NORVELLETaskRecord &task(const QString &id) const
    {
        return center.taskCenter().tasks.at(*center.findTaskIndex(id));
    }
    QString statusText() { return vault.model().shell().statusText(); }
    QString aiStatus() { return vault.model().aiProvider().aiStatus(); }
};

// The ending is read first because a signal sent before the spy exists would be missed, and the
// wait would then use up its whole 10 s. False means the run was still going when the time ran
// out.
bool waitForEnd(AIModelRun &run)
{
    if (run.ending() != Ending::running)
        return true;
    QSignalSpy spy(&run, &AIModelRun::finished);
    return spy.wait(10000);
}

// Gives 0 when the body is not JSON or has no such number, so a missing budget fails the
// comparison with the expected one.
int tokenBudgetOf(const RecordedHttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object().value(u"max_tokens"_s).toInt();
}

} // namespace

// Model requests carried through the runtime end to end, against a scripted server.
class TestModelRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A digest refines in the background while the writer chats; Stop ends the chat only.
    void stopEndsOnlyTheForegroundRun()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(stalled(u"资料要点"_s));
        h.server.enqueue(stalled(u"好的"_s));
        const std::unique_ptr<AIModelRun> digest = h.run(P::researchDigest, u"资料总汇"_s);
        QVERIFY(digest->start());
        // The digest's request must arrive before the chat starts, or the two queued answers could
        // go to the wrong runs.
        QTRY_COMPARE(h.server.requestCount(), 1);
        const std::unique_ptr<AIModelRun> chat = h.run(P::quickChat, u"AI 对话"_s);
        QVERIFY(chat->start());
        QTRY_COMPARE(h.server.requestCount(), 2);

        // Each purpose brings its own token budget. The different numbers also confirm that the
        // first request is the digest's and the second the chat's.
        QCOMPARE(tokenBudgetOf(h.server.requests().at(0)), 4000);
        QCOMPARE(tokenBudgetOf(h.server.requests().at(1)), 900);
        QCOMPARE(h.server.requests().at(1).header("Authorization"), QByteArray("Bearer ") + kKey.toUtf8());
        // With both runs in flight the status line names the foreground one.
        QCOMPARE(h.runs.aiRuntimeStatusLine(), u"AI 对话 · 对话通道 · 运行中"_s);
        QVERIFY(h.runs.isGenerating());
        QVERIFY(h.runs.holdsForeground(chat->token()));
        // The digest sits in the background map under its request id with its own token, which is
        // why a foreground stop can pass it by.
        QCOMPARE(h.runs.backgroundAIModelRuntimeTasksByRequestID.value(digest->requestID()), digest->token());
        QCOMPARE(h.task(digest->taskCenterID()).status, NORVELLETaskStatus::running);

        // Both runs could be cancelled at this point; the foreground goes first. The chat then
        // ends through the event loop, hence the wait.
        h.runs.cancelActiveAIRequest(true);
        QVERIFY(waitForEnd(*chat));
        QCOMPARE(chat->ending(), Ending::cancelled);
        QCOMPARE(h.record(chat->requestID())->status, S::cancelled);
        QCOMPARE(h.record(chat->requestID())->reason, u"用户主动停止"_s);
        QCOMPARE(h.task(chat->taskCenterID()).status, NORVELLETaskStatus::cancelled);
        QCOMPARE(h.task(chat->taskCenterID()).summary, u"用户已停止生成，底层请求已取消。"_s);
        QCOMPARE(h.statusText(), u"已停止：AI 对话"_s);
        QCOMPARE(h.aiStatus(), u"AI 请求已取消"_s);
        QVERIFY(!h.runs.isGenerating());

        // The digest runs on, untouched, and still holds what Stop would reach next.
        QCOMPARE(digest->ending(), Ending::running);
        QCOMPARE(h.record(digest->requestID())->status, S::admitted);
        // Once the chat's request is closed the active id falls back to the digest, so a second
        // Stop would reach the digest.
        QCOMPARE(h.runs.aiModelRuntimeState().activeRequestID, digest->requestID());
        QCOMPARE(h.task(digest->taskCenterID()).status, NORVELLETaskStatus::running);
        QVERIFY(h.runs.hasCancellableAIRequest());

        // The digest must still deliver its own answer after the chat was stopped beside it, and
        // its entries must leave the background maps when it ends.
        h.server.releaseStalled();
        QVERIFY(waitForEnd(*digest));
        QCOMPARE(digest->ending(), Ending::answered);
        QCOMPARE(digest->answer().text, u"资料要点"_s);
        QCOMPARE(h.record(digest->requestID())->status, S::completed);
        QCOMPARE(h.task(digest->taskCenterID()).status, NORVELLETaskStatus::succeeded);
        QVERIFY(h.runs.backgroundAIModelRuntimeTasksByRequestID.isEmpty());
        QVERIFY(h.runs.backgroundAIModelRuntimeRequestIDsByTaskCenterID.isEmpty());
        QCOMPARE(h.runs.aiRuntimeStatusLine(), u"就绪"_s);

        // The key went to the server only.
        for (const QString &store : {u".norvelle/ai_runtime.json"_s, u".norvelle/task_center.json"_s}) {
            // The files are read back from the vault. The check for empty bytes comes first
            // because an empty read would pass the search for the key without proving anything.
            const QByteArray bytes = h.vault.read(store);
            QVERIFY(!bytes.isEmpty());
            QVERIFY2(!bytes.contains(kKey.toUtf8()), qPrintable(store));
        }
    }

    // A runaway answer of 28 MB is stopped as it arrives at its purpose's
    // bound, below what the answer's reader accepts, on every road: a run's
    // own call and a call an opened run makes through its client (the
    // proposal, the director's pipeline, the extraction, the digest). The
    // run fails with the bound's line; the stream was never read whole.
    void aRunawayAnswerStopsAtItsPurposesBound_data()
    {
        QTest::addColumn<P>("purpose");
        // Says which road the row takes: true opens the run and sends through its client, false
        // lets the run make its own call.
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("line");
        // There are three bounds among the rows: 9.0 MB for purposes that write prose or
        // proposals, 2.0 MB for those that return records, and 1.0 MB for the router. The expected
        // line carries the number, so a purpose moved to another bound fails here.
        const QString candidate = u"服务器返回的数据超过 9.0 MB，已停止接收。"_s;
        const QString record = u"服务器返回的数据超过 2.0 MB，已停止接收。"_s;
        QTest::newRow("router") << P::router << false << u"服务器返回的数据超过 1.0 MB，已停止接收。"_s;
        QTest::newRow("chat") << P::quickChat << false << candidate;
        QTest::newRow("proposal") << P::quickProposal << true << candidate;
        QTest::newRow("outline completion") << P::chapterOutlineProposal << false << candidate;
        QTest::newRow("long draft") << P::longFormDraft << false << candidate;
        QTest::newRow("draft segment") << P::chapterDraftChunk << true << candidate;
        QTest::newRow("style comparison, selection, director") << P::defaultGeneration << true << candidate;
        QTest::newRow("memory delta") << P::memoryDelta << false << record;
        QTest::newRow("story bible extraction") << P::settingExtraction << true << record;
        QTest::newRow("rule pack check") << P::skillScaffoldReview << false << record;
        QTest::newRow("skill growth") << P::skillGrowth << false << record;
        QTest::newRow("web research") << P::researchWeb << true << record;
        QTest::newRow("research understanding") << P::researchAnalysis << false << record;
        QTest::newRow("OCR") << P::researchOCR << true << record;
        QTest::newRow("research digest") << P::researchDigest << true << record;
    }
    void aRunawayAnswerStopsAtItsPurposesBound()
    {
        QFETCH(P, purpose);
        QFETCH(bool, opened);
        QFETCH(QString, line);
        // More than three times the largest bound of 9.0 MB. The gap leaves room for bytes the
        // server has already written but the client has not read, so the written count can still
        // stay below the whole.
        constexpr qint64 kRunaway = 28'000'000;
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(streamedChatAnswer(kRunaway));
        const std::unique_ptr<AIModelRun> run = h.run(purpose, u"失控的回答"_s);
        QString error;
        // An opened run makes no call of its own. The test sends one with the run's token and has
        // to report the failure through endFailed, which is what closes the request record checked
        // below.
        if (opened) {
            QVERIFY(run->open(kKey));
            std::unique_ptr<ModelCall> call(run->client().send(u"你是写作助手。"_s, u"写"_s, run->token()));
            // The spy is attached before the event loop turns again, so the end of the call cannot
            // slip past it.
            QSignalSpy ended(call.get(), &GatewayCall::finished);
            QVERIFY(ended.wait(20000));
            // The result converts to false when it holds an error, and error() may be read only
            // then.
            QVERIFY(!call->result());
            error = call->result().error().displayText();
            run->endFailed(call->result().error());
        } else {
            QVERIFY(run->start());
            QVERIFY(waitForEnd(*run));
            QCOMPARE(run->ending(), Ending::failed);
            error = run->errorText();
        }
        QCOMPARE(error, line);
        QCOMPARE(h.record(run->requestID())->status, S::failed);
        // The server notices the closed connection on its own, possibly after the run has failed,
        // so its record of the stream is awaited.
        QTRY_COMPARE(h.server.streamEnds().size(), 1);
        QVERIFY(!h.server.streamEnds().constFirst().whole);
        QVERIFY(h.server.streamEnds().constFirst().written < kRunaway);
    }

    // A server that never answers meets the request's hard time-out without anyone acting.
    void aHungServerMeetsTheHardTimeOut()
    {
        Harness h;
        QVERIFY(h.listen());
        // The watchdog now looks every real millisecond, but it judges age by the moved clock. The
        // test therefore needs no 90 s of waiting.
        h.runs.runtimeWatchdogInterval = std::chrono::milliseconds(1);
        h.server.enqueue(stalled(u"太迟了"_s));
        const std::unique_ptr<AIModelRun> chat = h.run(P::quickChat, u"AI 对话"_s);
        QVERIFY(chat->start());
        QTRY_COMPARE(h.server.requestCount(), 1);
        QCOMPARE(h.runs.aiRuntimeStatusLine(), u"AI 对话 · 对话通道 · 运行中"_s);

        // One second past the chat's 90 s limit. The clock moves only after the request has
        // arrived, so the time-out strikes a call in flight.
        h.advance(91);
        QVERIFY(waitForEnd(*chat));
        // The two records differ on purpose: the time-out cancels the token, so the run itself
        // ends as cancelled, while the request and the task keep the failure. The run's later end
        // must not turn them into a plain cancellation.
        QCOMPARE(chat->ending(), Ending::cancelled);
        const AIModelRuntimeRequestRecord *record = h.record(chat->requestID());
        QCOMPARE(record->status, S::failed);
        QCOMPARE(record->healthStatus, AIModelRuntimeHealthStatus::timedOut);
        QCOMPARE(h.task(chat->taskCenterID()).status, NORVELLETaskStatus::failed);
        QCOMPARE(h.task(chat->taskCenterID()).error, u"AI 请求超时，已释放前台通道。"_s);
        QCOMPARE(h.aiStatus(), u"AI 请求超时"_s);
        QCOMPARE(h.statusText(), u"AI 请求超时，已释放前台通道"_s);
        QVERIFY(!h.runs.isGenerating());
        QVERIFY(!h.runs.activeAIGenerationTask);
        // The writer can send again.
        QCOMPARE(h.runs.aiRequestBlockReason(P::quickChat, h.now), QString());
    }

    void aBackgroundTimeOutLeavesTheForegroundRunning()
    {
        Harness h;
        QVERIFY(h.listen());
        h.runs.runtimeWatchdogInterval = std::chrono::milliseconds(1);
        h.server.enqueue(stalled(u"资料要点"_s));
        h.server.enqueue(stalled(u"好的"_s));
        const std::unique_ptr<AIModelRun> digest = h.run(P::researchDigest, u"资料总汇"_s);
        QVERIFY(digest->start());
        QTRY_COMPARE(h.server.requestCount(), 1);
        // The digest has used 300 of its 360 s when the chat starts. The next 61 s bring it to
        // 361, while the chat stands at 61 of its 90.
        h.advance(300);
        const std::unique_ptr<AIModelRun> chat = h.run(P::quickChat, u"AI 对话"_s);
        QVERIFY(chat->start());
        QTRY_COMPARE(h.server.requestCount(), 2);

        h.advance(61); // the digest is past its 360 s, the chat within its 90 s
        // The watchdog acts from the event loop, so the change is awaited. Once it shows, the
        // checks below can tell whether the same pass touched the chat.
        QTRY_COMPARE(h.record(digest->requestID())->status, S::failed);
        QCOMPARE(h.record(chat->requestID())->status, S::admitted);
        QVERIFY(h.runs.holdsForeground(chat->token()));
        QVERIFY(h.runs.isGenerating());
        QVERIFY(!chat->token().isCancelled());
        QCOMPARE(h.task(chat->taskCenterID()).status, NORVELLETaskStatus::running);

        // The digest's call was still open although its record already said failed: a background
        // time-out marks the record and leaves the call alone. That is how its answer can still
        // arrive.
        h.server.releaseStalled();
        QVERIFY(waitForEnd(*chat));
        QVERIFY(waitForEnd(*digest));
        QCOMPARE(chat->ending(), Ending::answered);
        QCOMPARE(chat->answer().text, u"好的"_s);
        QCOMPARE(h.record(chat->requestID())->status, S::completed);
        // The digest's late answer is its own: only its record and task change.
        QCOMPARE(digest->ending(), Ending::answered);
        // The late answer replaces the failed status with completed, and the task follows to
        // succeeded.
        QCOMPARE(h.record(digest->requestID())->status, S::completed);
        QCOMPARE(h.task(digest->taskCenterID()).status, NORVELLETaskStatus::succeeded);
    }

    // A run that took the foreground from a run still waiting for its model.
    void aReplacedRunEndsWithoutTouchingItsSuccessor()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(stalled(u"太迟了"_s));
        const std::unique_ptr<AIModelRun> chat = h.run(P::quickChat, u"AI 对话"_s);
        QVERIFY(chat->start());
        QTRY_COMPARE(h.server.requestCount(), 1);
        const QString otherTask =
            h.center.beginTask(NORVELLETaskKind::other, u"本地整理"_s, QString(), QString(), QString(), {});
        const CancellationToken successor;
        // Registering takes the foreground and cancels the chat's token. The successor has a task
        // but no model request, so its request id is empty.
        h.runs.registerActiveAITask(successor, u"本地整理"_s, otherTask, QString());
        // Set after the takeover, so that a status text written by the chat's end would show up as
        // a difference.
        h.vault.model().shell().statusText = u"本地整理中"_s;

        // The stalled answer is not released in this test; only the cancelled token can end the
        // chat this soon.
        QVERIFY(waitForEnd(*chat));
        QCOMPARE(chat->ending(), Ending::cancelled);
        QCOMPARE(h.record(chat->requestID())->status, S::cancelled);
        QCOMPARE(h.task(chat->taskCenterID()).status, NORVELLETaskStatus::cancelled);
        // The chat's task gets the request's own cancellation message, not the wording used when
        // the writer presses Stop.
        QCOMPARE(h.task(chat->taskCenterID()).summary, chat->request().cancelledMessage);
        QVERIFY(h.runs.holdsForeground(successor));
        QCOMPARE(h.runs.activeAIOperationName, u"本地整理"_s);
        QCOMPARE(h.runs.activeAITaskCenterID, std::optional(otherTask));
        QVERIFY(h.runs.isGenerating());
        QCOMPARE(h.statusText(), u"本地整理中"_s);
        QCOMPARE(h.task(otherTask).status, NORVELLETaskStatus::running);
    }

    // Admission reserves nothing: of two chats admitted together only one runs.
    void theLaneIsCheckedAgainAtPreparation()
    {
        Harness h;
        QVERIFY(h.listen());
        // A single answer is queued, because only the first chat may reach the server.
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"第一问的回答"_s)));
        const std::unique_ptr<AIModelRun> first = h.run(P::quickChat, u"第一问"_s);
        const std::unique_ptr<AIModelRun> second = h.run(P::quickChat, u"第二问"_s);
        QVERIFY(first->start());
        // It returns true because the first chat has been admitted but has not yet taken the lane.
        // The refusal comes later, when the second is prepared, and shows as its ending.
        QVERIFY(second->start());
        QVERIFY(waitForEnd(*second));
        QCOMPARE(second->ending(), Ending::refused);
        QCOMPARE(second->errorText(), u"已有 AI 请求运行中，本轮已记录并拒绝"_s);
        // A run refused at preparation gets no request id. Its trace is the rejected entry at the
        // head of the queue.
        QVERIFY(second->requestID().isEmpty());
        QCOMPARE(h.runs.aiModelRuntimeState().queue.constFirst().status, S::rejected);
        QVERIFY(waitForEnd(*first));
        QCOMPARE(first->ending(), Ending::answered);
        QCOMPARE(h.server.requestCount(), 1);
    }

    void aRateLimitCoolsBothLanesDown()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(ScriptedHttpResponse::json(429, R"({"error":{"message":"Rate limit reached"}})"));
        const std::unique_ptr<AIModelRun> chat = h.run(P::quickChat, u"AI 对话"_s);
        QVERIFY(chat->start());
        QVERIFY(waitForEnd(*chat));
        QCOMPARE(chat->ending(), Ending::failed);
        // The error text keeps the HTTP status, and the second argument prints the text if the
        // check fails.
        QVERIFY2(chat->errorText().contains(u"429"_s), qPrintable(chat->errorText()));
        QCOMPARE(h.record(chat->requestID())->status, S::failed);
        QCOMPARE(h.task(chat->taskCenterID()).status, NORVELLETaskStatus::failed);
        QVERIFY(!h.runs.isGenerating());
        QVERIFY(!h.runs.activeAIGenerationTask);

        // Ten seconds is well inside the usual 35 s pause, so the provider's limit still holds.
        h.advance(10);
        const std::unique_ptr<AIModelRun> digest = h.run(P::researchDigest, u"资料总汇"_s);
        // Here start itself returns false and the ending is already set, with no wait. A cooldown
        // is found at admission, unlike a busy lane, which is found at preparation.
        QVERIFY(!digest->start());
        QCOMPARE(digest->ending(), Ending::refused);
        QCOMPARE(h.runs.aiModelRuntimeState().queue.constFirst().status, S::coolingDown);
        QCOMPARE(h.statusText(), u"retrieval lane 冷却中，请稍后重试"_s);
        // Still the chat's request alone: the digest was turned away before anything was sent.
        QCOMPARE(h.server.requestCount(), 1);
    }

    // The provider's Retry-After lengthens the pause when it asks for more
    // than the usual 35 s; a shorter one leaves 35 s.
    void aRetryAfterLengthensTheCooldown_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<double>("cooledFor");
        QTest::newRow("seconds, longer") << QByteArray("300") << 300.0;
        // The date is an absolute time: 04:02:30 GMT is 12:02:30 at UTC+8, which is 120 s after
        // kStart read in that zone.
        QTest::newRow("HTTP date, longer") << QByteArray("Thu, 01 May 2025 04:02:30 GMT") << 120.0;
        QTest::newRow("shorter") << QByteArray("5") << 35.0;
        // A value that is neither a number nor a date counts as no wish at all, which leaves the
        // usual pause.
        QTest::newRow("unreadable") << QByteArray("later") << 35.0;
        // The number does not fit in 64 bits. It must end at the ceiling of 3600 s and not wrap
        // round or count as unreadable, which would give 35.
        QTest::newRow("past the longest pause") << QByteArray("999999999999999999999") << 3600.0;
    }
    void aRetryAfterLengthensTheCooldown()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(double, cooledFor);
        Harness h;
        QVERIFY(h.listen());
        ScriptedHttpResponse limited = ScriptedHttpResponse::json(429, R"({"error":{"message":"Rate limit reached"}})");
        limited.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", retryAfter));
        h.server.enqueue(limited);
        // Meant for the last run. The refused start in between sends nothing, so it does not use
        // this answer up.
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"好的"_s)));
        const std::unique_ptr<AIModelRun> chat = h.run(P::quickChat, u"AI 对话"_s);
        QVERIFY(chat->start());
        QVERIFY(waitForEnd(*chat));
        QCOMPARE(chat->ending(), Ending::failed);
        QCOMPARE(h.server.requestCount(), 1);
        // The clock has not moved since kStart, so the end of the pause is exactly kStart in epoch
        // seconds plus the expected length.
        QCOMPARE(h.record(chat->requestID())->cooldownUntilEpoch,
                 double(kStart.toMSecsSinceEpoch()) / 1000.0 + cooledFor);

        // Tests both sides of the end. For 35 s the clock stands at 34, where start is refused,
        // and then at 36, where it goes through.
        h.advance(cooledFor - 1);
        QVERIFY(!h.run(P::quickChat, u"AI 对话"_s)->start());
        h.advance(2);
        const std::unique_ptr<AIModelRun> again = h.run(P::quickChat, u"AI 对话"_s);
        QVERIFY(again->start());
        QVERIFY(waitForEnd(*again));
        QCOMPARE(again->ending(), Ending::answered);
    }

    // A provider that echoes the key, JSON-escaped or percent-encoded, in its
    // error, and a model answer that repeats it: no store the app writes
    // after them keeps any of it, in the privacy mode or with full history.
    void anEchoedKeyReachesNoStore_data()
    {
        QTest::addColumn<bool>("fullHistory");
        QTest::newRow("privacy mode") << false;
        QTest::newRow("full AI history") << true;
    }
    void anEchoedKeyReachesNoStore()
    {
        QFETCH(bool, fullHistory);
        Harness h;
        QVERIFY(h.listen());
        h.vault.model().preferences().preserveFullAIHistory = fullHistory;
        const QByteArray escaped = "\\u0073k-run-test-0123456789abcdef";
        const QByteArray encoded = "sk%2Drun%2Dtest%2D0123456789abcdef";
        // The answer comes first and the error second; the loop below relies on that order when it
        // picks the expected ending by i.
        h.server.enqueue(ScriptedHttpResponse::json(200, R"({"choices":[{"message":{"content":"你的 Key 是 )" +
                                                             escaped + R"( 。"}}]})"));
        h.server.enqueue(ScriptedHttpResponse::json(401, R"({"error":{"message":"Incorrect API key provided: )" +
                                                             escaped + R"(","url":"https:\/\/api.invalid\/v1?key=)" +
                                                             encoded + R"("}})"));

        // The requests are built by hand because Harness::run sets no history fields. Each pass
        // waits for its run to end before the next begins, since two chats cannot share the lane.
        for (int i = 0; i < 2; ++i) {
            AIModelRunRequest request;
            request.purpose = P::quickChat;
            request.title = u"AI 对话"_s;
            request.instructions = u"你是写作助手。"_s;
            request.input = u"问一句"_s;
            request.historyAction = u"AI 对话"_s;
            request.historyPrompt = u"问一句"_s;
            AIModelRun run(h.vault.model(), request);
            QVERIFY(run.start());
            QVERIFY(waitForEnd(run));
            QCOMPARE(run.ending(), i == 0 ? Ending::answered : Ending::failed);
            QVERIFY(!run.errorText().contains(u"run-test"_s));
        }

        // Any form of the key holds its middle as it stands, a cut one its start.
        for (const QString &store : {u".norvelle/ai_runtime.json"_s, u".norvelle/task_center.json"_s,
                                     u".norvelle/prompt_history.jsonl"_s, u".norvelle/skill_growth_queue.json"_s}) {
            const QByteArray bytes = h.vault.read(store);
            // Each store must have been written, or finding no key in it would mean nothing.
            QVERIFY2(!bytes.isEmpty(), qPrintable(store));
            QVERIFY2(!bytes.contains("run-test"), qPrintable(store + u": "_s + QString::fromUtf8(bytes)));
            QVERIFY2(!bytes.contains("sk-run"), qPrintable(store));
        }
        const QByteArray history = h.vault.read(u".norvelle/prompt_history.jsonl"_s);
        // The answer's own words are kept only with full history. The error line is expected in
        // both modes, so removing the key must not remove the message around it.
        QCOMPARE(history.contains("你的 Key 是"), fullHistory);
        QVERIFY(history.contains("Incorrect API key provided"));
    }

    // The connection checks refuse before anything is recorded or sent.
    void withoutAConnectionNothingIsSent_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("reason");
        // A key made of blanks counts as no key.
        QTest::newRow("no key") << u"  "_s << true << u"当前 API 配置没有可用 Key。"_s;
        QTest::newRow("online AI switched off")
            << kKey << false << u"当前已关闭在线 AI。启用并通过连接测试后，AI 才会调用云端模型。"_s;
    }
    void withoutAConnectionNothingIsSent()
    {
        QFETCH(QString, key);
        QFETCH(bool, online);
        QFETCH(QString, reason);
        Harness h;
        QVERIFY(h.listen());
        // These must follow listen, which sets a working key; the row then takes away one
        // condition at a time.
        h.vault.model().aiProvider().apiKey = key;
        h.vault.model().aiProvider().onlineAIEnabled = online;
        const std::unique_ptr<AIModelRun> chat = h.run(P::quickChat, u"AI 对话"_s);
        // Returns true although nothing will be sent. The refusal arrives as the run's ending, so
        // a caller has to look there as well as at the return value.
        QVERIFY(chat->start());
        QVERIFY(waitForEnd(*chat));
        QCOMPARE(chat->ending(), Ending::refused);
        QCOMPARE(chat->errorText(), reason);
        QCOMPARE(h.statusText(), reason);
        // A refusal for lack of a connection leaves no request record and no task, so there is
        // nothing to clean up afterwards.
        QVERIFY(h.runs.aiModelRuntimeState().recent.isEmpty());
        QVERIFY(h.center.taskCenter().tasks.isEmpty());
        QVERIFY(!h.runs.isGenerating());
        QCOMPARE(h.server.requestCount(), 0);
    }

    // A model call tied to a dispatched run leaves its budget and its failed
    // request on that run, a failed outcome and one hard case.
    void aFailedCallLeavesItsLinesOnItsRun()
    {
        Harness h;
        QVERIFY(h.listen());
        int hardCases = 0;
        // The observer is set for the whole process and refers to the local counter, so it is
        // cleared once the call has ended. Only workflow failures are counted.
        setMemoryHardCaseObserver([&hardCases](const MemoryHardCaseReport &report) {
            hardCases += report.kind == ProjectMemoryHardCaseKind::aiWorkflowFailure ? 1 : 0;
        });
        AIWorkflowRun run;
        run.instruction = u"写第1章"_s;
        run.status = AIWorkflowRunStatus::dispatched;
        // The run needs an action, because the failed outcome is recorded on the execution of the
        // run's last action.
        run.actions = {AIWorkflowActionRecord{}};
        h.runs.saveAIWorkflowRuns(run);
        // Both queued answers fail alike, so a second attempt at the request would end no better
        // than the first.
        h.server.enqueue(ScriptedHttpResponse::json(500, R"({"error": {"message": "boom"}})"));
        h.server.enqueue(ScriptedHttpResponse::json(500, R"({"error": {"message": "boom"}})"));

        AIModelRunRequest request;
        request.purpose = P::quickChat;
        request.title = u"AI 对话"_s;
        request.instructions = u"你是写作助手。"_s;
        request.input = u"你好"_s;
        // The request carries only this flag and no run id; the dispatched run saved above is the
        // one the call attaches to.
        request.linkToWorkflowRun = true;
        AIModelRun call(h.vault.model(), request);
        QVERIFY(call.start());
        QVERIFY(waitForEnd(call));
        setMemoryHardCaseObserver({});
        QCOMPARE(call.ending(), Ending::failed);

        const AIWorkflowRun stored = *h.runs.findAIWorkflowRun(run.id);
        QStringList titles;
        // Only runtime events are collected, so lines of other kinds do not disturb the
        // comparison. The order counts: the budget is written before the call, the failure after
        // it.
        for (const AIWorkflowEvent &event : stored.events) {
            if (event.kind == AIWorkflowEventKind::runtime)
                titles.append(event.title);
        }
        QCOMPARE(titles, QStringList({u"模型运行预算"_s, u"模型请求失败"_s}));
        const auto failedLine = std::find_if(stored.events.cbegin(), stored.events.cend(), [](const AIWorkflowEvent &e) {
            return e.title == u"模型请求失败";
        });
        // The iterator can be dereferenced because the comparison of titles above has already
        // shown that the line exists.
        QCOMPARE(failedLine->level, AIWorkflowEventLevel::error);
        QCOMPARE(stored.actions.constLast().actionExecution->outcomes.constLast().status,
                 AIWorkflowActionOutcomeStatus::failed);
        QCOMPARE(stored.status, AIWorkflowRunStatus::failed);
        QCOMPARE(hardCases, 1);
        // The case is kept in the vault's hard-case store and filed once for rule growth.
        const QJsonArray cases =
            QJsonDocument::fromJson(h.vault.read(u".norvelle/memory/hard_cases.json"_s)).object().value(u"items"_s).toArray();
        // Read from the vault's file and not from memory. One item that occurred once shows that
        // the same failure was not filed twice.
        QCOMPARE(cases.size(), 1);
        QCOMPARE(cases.at(0).toObject().value(u"kind"_s).toString(), u"ai_workflow_failure"_s);
        QCOMPARE(cases.at(0).toObject().value(u"occurrenceCount"_s).toInt(), 1);
        // The growth queue may hold other items, so only titles with this prefix are counted.
        int growthItems = 0;
        for (const SkillGrowthItem &item : h.vault.model().skillGrowth().skillGrowthQueue().items)
            growthItems += item.title.startsWith(u"记忆系统困难样本 · AI Workflow 失败 · "_s) ? 1 : 0;
        QCOMPARE(growthItems, 1);
    }
};

// Needs only a QCoreApplication, whose event loop carries the sockets, timers and signals the
// tests wait for.
QTEST_GUILESS_MAIN(TestModelRun)
#include "tst_model_run.moc"
