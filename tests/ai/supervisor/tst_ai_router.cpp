/*
 * Drives the AI router from its text functions up to a complete request against a scripted HTTP
 * server. The first tests call the answer parser, the system prompt and the input builder
 * directly, comparing with expected verdicts, golden texts or fixed passages. The later ones build
 * a RouterHarness, queue a server response, send a chat request and wait until a verdict reaches a
 * recorded handler or a status line settles. What they then inspect is shared application state:
 * the workflow run, the model runtime's request records, the foreground registration and the chat
 * status. A response has to be queued before the send that consumes it, and a stalled one stays
 * open until the test releases it.
 */
#include <memory>

#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "ai/supervisor/AIRouter.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "ai/supervisor/SupervisorServices.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "vault/HistoryTopic.h"

using namespace Qt::StringLiterals;

// QTest columns and QFETCH carry their values as metatypes, so both types are declared here, at
// global scope and before the first test that uses them.
Q_DECLARE_METATYPE(AISupervisorRouteDecision)
Q_DECLARE_METATYPE(RouterInputScene)

namespace {

using A = AISupervisorRouteAction;
using M = AISupervisorMode;
using S = AIChatScope;

// The fallback handed to the parser and the input builder. Its confidence of 0.55 and its source
// 本地兜底 differ from what the router answers below carry, so a result shows whether it kept the
// local verdict or took the AI's.
AISupervisorRouteDecision localVerdict()
{
    return {M::edit, S::currentEditor, A::editCurrentFile, 0.55, u"本地理由"_s, u"本地兜底"_s};
}

// The program's routing with the handlers recorded instead of run, so a
// case sees which handler a verdict reached (and that none ran).
class HandlerRecorder final : public SupervisorRouting
{
public:
    // Takes over the standard routing but keeps only a reference to the list, so the list has to
    // outlive every call made through this object. RouterHarness owns both the list and the
    // application that holds the recorder.
    HandlerRecorder(std::shared_ptr<SupervisorRouting> standard, QStringList &handlers)
        : m_standard(std::move(standard))
        , m_handlers(handlers)
    {
    }
    AISupervisorActionPlan makeActionPlan(const AISupervisorRouteDecision &verdict, const QString &instruction,
                                          AISupervisorPlanStatus status) override
    {
        return m_standard->makeActionPlan(verdict, instruction, status);
    }
    void recordActionPlan(const AISupervisorActionPlan &plan, const QString &instruction) override
    {
        m_standard->recordActionPlan(plan, instruction);
    }
    // The real router is started here. Its verdict comes back later and ends in runHandler below,
    // because this recorder is the routing installed in the chat topic.
    void startRouter(const QString &request, const AISupervisorRouteDecision &local) override
    {
        m_standard->startRouter(request, local);
    }
    std::optional<QString> chapterStateGateMessage(const QString &lowered) override
    {
        return m_standard->chapterStateGateMessage(lowered);
    }
    // Nothing is executed: the action's raw value is appended, so an edit verdict leaves
    // "editCurrentFile" in the list and the document is not edited by a handler.
    void runHandler(const AISupervisorRouteDecision &verdict) override { m_handlers.append(rawValue(verdict.action)); }
    // Plain chat is recorded too, so an empty list in a test also rules out that the request
    // slipped through as an ordinary chat message.
    void sendChat() override { m_handlers.append(u"sendChat"_s); }

private:
    std::shared_ptr<SupervisorRouting> m_standard;
    QStringList &m_handlers;
};

QByteArray routerAnswer(const QString &action, const QString &reason)
{
    return chatCompletionAnswer(u"{\"mode\":\"edit\",\"scope\":\"currentEditor\",\"action\":\""_s + action +
                                u"\",\"confidence\":0.8,\"reason\":\""_s + reason + u"\"}"_s);
}

// A valid answer the server holds back until releaseStalled(), which gives a test time to stop,
// resend or switch files while the call is open. The reason ends up in the chat status, so a
// distinct one tells which of two answers was applied.
ScriptedHttpResponse stalled(const QString &reason = u"迟到"_s)
{
    ScriptedHttpResponse response = ScriptedHttpResponse::json(200, routerAnswer(u"editCurrentFile"_s, reason));
    response.stall = true;
    return response;
}

// Member order matters: app is bound to the provider's application and chat to a topic of app, and
// members are initialised in the order they are declared.
struct RouterHarness {
    ScriptedProvider provider{u"sk-router-0123456789abcdef"_s};
    AppModel &app = provider.app;
    ChatTopic &chat = app.chat();
    QStringList handlers;

    // Must succeed before send(). The server listens first, then the recorder replaces the chat's
    // routing so that no request can reach a real handler, and last a document is opened to give
    // the edit verdicts a current file.
    bool start()
    {
        if (!provider.listen())
            return false;
        chat.supervisorRouting = std::make_shared<HandlerRecorder>(standardSupervisorRouting(app), handlers);
        return provider.vault.openDocument(u"草稿/片段.md"_s, u"开头一段。\n中间一段。\n结尾一段。"_s);
    }
    // Goes through the chat input, as a typed message would, and returns without waiting for the
    // router. Callers therefore poll with the QTRY macros.
    void send(const QString &text)
    {
        chat.aiChatInput = text;
        sendAssistantRequest(app);
    }
    // Returns null when no recent event has the title. The one caller uses the result as a yes or
    // no and does not keep the pointer.
    const AIInteractionEvent *eventTitled(const QString &title) const
    {
        for (const AIInteractionEvent &event : app.aiRuns().aiInteractionKernel().recentEvents) {
            if (event.title == title)
                return &event;
        }
        return nullptr;
    }
    // Finds the first stored run with exactly this instruction and returns a copy, so the result
    // stays valid when the list of runs changes.
    std::optional<AIWorkflowRun> runOf(const QString &instruction) const
    {
        for (const AIWorkflowRun &run : app.aiRuns().aiWorkflowRuns().runs) {
            if (run.instruction == instruction)
                return run;
        }
        return std::nullopt;
    }
};

} // namespace

// The router: its prompt and input, the reading of its answer and the task
// around its one model call.
class TestAIRouter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two outcomes are told apart. An answer that yields no usable object expects the local
    // verdict untouched, source included. A readable object expects the source AI 判定, with each
    // missing or unusable field keeping its local value.
    void theAnswerIsReadTolerantly_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<AISupervisorRouteDecision>("expected");
        const AISupervisorRouteDecision local = localVerdict();
        AISupervisorRouteDecision judged = local;
        judged.source = u"AI 判定"_s;
        // Starts from a fresh copy of the judged verdict for each row, so a row states just the
        // field it expects to change and rows cannot affect one another.
        const auto with = [&judged](auto change) {
            AISupervisorRouteDecision verdict = judged;
            change(verdict);
            return verdict;
        };
        // The expected reason has lost the blanks around it, so this row covers trimming as well
        // as finding the object between the prose and the fence.
        QTest::newRow("fence and prose around one object")
            << u"判断如下：\n```json\n{\"mode\":\"plan\",\"scope\":\"projectSettings\",\"action\":\"planProject\","
               "\"confidence\":0.8,\"reason\":\" 问全书路线 \"}\n```\n以上。"_s
            << AISupervisorRouteDecision{M::plan, S::projectSettings, A::planProject, 0.8, u"问全书路线"_s,
                                         u"AI 判定"_s};
        // Square brackets inside a string are enough to have the whole answer refused, although
        // the object alone is valid JSON. The expected mode stays edit and not ask.
        QTest::newRow("a [ … ] inside the reason") << u"{\"mode\":\"ask\",\"reason\":\"先看[细纲]再说\"}"_s << local;
        QTest::newRow("an array") << u"[{\"mode\":\"ask\"}]"_s << local;
        QTest::newRow("a syntax error") << u"{\"mode\":\"ask\",}"_s << local;
        QTest::newRow("no JSON at all") << u"我觉得应该改写。"_s << local;
        QTest::newRow("{} keeps every field") << u"{}"_s << judged;
        // Mode words are matched after trimming and without regard to case: " Supervisor " becomes
        // agent. Actions are stricter, as the ExportManuscript row shows.
        QTest::newRow("Supervisor is agent")
            << u"{\"mode\":\" Supervisor \"}"_s << with([](auto &v) { v.mode = M::agent; });
        QTest::newRow("当前选区") << u"{\"scope\":\"当前选区\"}"_s
                              << with([](auto &v) { v.scope = S::currentSelection; });
        QTest::newRow("current selection is no word") << u"{\"scope\":\"current selection\"}"_s << judged;
        // A value of the wrong type drops that field alone. The answer still counts as read, so
        // the source is the AI's while the mode stays edit.
        QTest::newRow("a mode of another type") << u"{\"mode\":1}"_s << judged;
        QTest::newRow("ExportManuscript is no action") << u"{\"action\":\"ExportManuscript\"}"_s << judged;
        QTest::newRow("an exact action") << u"{\"action\":\"exportManuscript\"}"_s
                                         << with([](auto &v) { v.action = A::exportManuscript; });
        // A reason of nothing but white space counts as absent, so the local reason remains and
        // the status line still has something to show.
        QTest::newRow("blank reason") << u"{\"reason\":\" \\n \"}"_s << judged;
        QTest::newRow("confidence as a string") << u"{\"confidence\":\"0.9\"}"_s << judged;
        QTest::newRow("confidence 2 is clamped to 1")
            << u"{\"confidence\":2}"_s << with([](auto &v) { v.confidence = 1.0; });
        QTest::newRow("confidence -3 is clamped to 0")
            << u"{\"confidence\":-3}"_s << with([](auto &v) { v.confidence = 0.0; });
        QTest::newRow("confidence 1e308 is clamped to 1")
            << u"{\"confidence\":1e308}"_s << with([](auto &v) { v.confidence = 1.0; });
        QTest::newRow("confidence 1 stays") << u"{\"confidence\":1}"_s << with([](auto &v) { v.confidence = 1.0; });
        // Emoji of two UTF-16 units each: the cut counts characters and never splits one.
        const QString longReason = QString(u"😀"_s).repeated(kRouterReasonLength + 500);
        // The input has 2,500 emoji, or 5,000 UTF-16 units. The expected text is the first 4,000
        // units, which are 2,000 whole emoji; a cut at 2,000 units would leave half as many.
        QTest::newRow("a reason past 2,000 characters is cut")
            << u"{\"reason\":\""_s + longReason + u"\"}"_s
            << with([&longReason](auto &v) { v.reason = longReason.left(2 * kRouterReasonLength); });
        const QString exactReason = QString(u"理"_s).repeated(kRouterReasonLength);
        // The boundary case: at exactly the limit nothing may be removed.
        QTest::newRow("a reason of exactly 2,000 characters stays")
            << u"{\"reason\":\""_s + exactReason + u"\"}"_s
            << with([&exactReason](auto &v) { v.reason = exactReason; });
        QTest::newRow("confidence 0.42") << u"{\"confidence\":0.42}"_s
                                         << with([](auto &v) { v.confidence = 0.42; });
    }
    // The fields are compared one at a time so that a failure names the field that differs.
    void theAnswerIsReadTolerantly()
    {
        QFETCH(QString, answer);
        QFETCH(AISupervisorRouteDecision, expected);
        const AISupervisorRouteDecision got = parseAIRouterVerdict(answer, localVerdict());
        QCOMPARE(got.mode, expected.mode);
        QCOMPARE(got.scope, expected.scope);
        QCOMPARE(got.action, expected.action);
        QCOMPARE(got.confidence, expected.confidence);
        QCOMPARE(got.reason, expected.reason);
        QCOMPARE(got.source, expected.source);
    }

    void thePromptIsFixed() { QCOMPARE_GOLDEN(routerSystemPrompt(), u"supervisor/router_system_prompt.txt"_s); }

    void theInputShowsTheWorkplace_data()
    {
        QTest::addColumn<RouterInputScene>("scene");
        QTest::addColumn<QString>("golden");
        RouterInputScene empty;
        empty.nextStepHint = u"当前没有绑定章节。"_s;
        empty.contextClues = u"\n自动上下文：未召回。"_s;
        empty.smartQueueHint = u"章节智能队列：本轮未命中。"_s;
        QTest::newRow("nothing open") << empty << u"supervisor/router_input_empty.txt"_s;
        // Copied from the empty scene, so the two golden texts differ only through the open file,
        // the chapter, the selection and the count of chosen items.
        RouterInputScene full = empty;
        full.openFile = u"01_正文卷/第1章.md"_s;
        full.chapter = u"第1章 · 开端"_s;
        full.selection = u"第1章.md:L7-L9 · 12 字"_s;
        full.chosenItems = 3;
        QTest::newRow("a selection and three chosen items") << full << u"supervisor/router_input_selection.txt"_s;
    }
    void theInputShowsTheWorkplace()
    {
        QFETCH(RouterInputScene, scene);
        QFETCH(QString, golden);
        QCOMPARE_GOLDEN(aiRouterInputText(scene, u"帮我看看这段"_s, localVerdict()), golden);
    }

    // The window's own state: nothing open, no chapter, and always the local
    // pre-judgment last.
    void theInputOfAnEmptyWindow()
    {
        // Uses the overload that reads the scene from a live application model, where the golden
        // tests above pass a hand-made scene. No server is needed because nothing is sent.
        VaultFixture vault;
        const QString text = aiRouterInputText(vault.model(), u"帮我看看"_s, localVerdict());
        QVERIFY(text.contains(u"\n当前文件：未打开\n当前章：未绑定\n当前选区：无\n手动授权上下文：无\n"_s));
        // Mode and scope appear as their Chinese labels while the action keeps its raw value, the
        // spelling the answer parser accepts. endsWith fails if anything is added after the
        // closing sentence.
        QVERIFY(text.endsWith(u"\n\n### 本地兜底预判\nmode=改\nscope=当前编辑区\naction=editCurrentFile"
                              "\n\n请以用户真实意图为准；本地预判只作参考。"_s));
    }

    // An answer reaches the dispatch with the router's verdict; the run holds
    // the plan, the phases and the handler's result; the answer is in the
    // prompt history.
    void anAnswerIsApplied()
    {
        RouterHarness h;
        QVERIFY(h.start());
        h.provider.server.enqueue(ScriptedHttpResponse::json(200, routerAnswer(u"editCurrentFile"_s, u"润色开头"_s)));
        h.send(u"帮我润色开头"_s);
        // The handler is the last step awaited. The checks after it do not poll, so the request
        // and the foreground must be closed by the time the wait returns.
        QTRY_COMPARE_WITH_TIMEOUT(h.handlers, QStringList{u"editCurrentFile"_s}, 20000);
        QCOMPARE(h.provider.sent(), 1);
        QCOMPARE(h.chat.aiChatStatus(), u"AI 判定：润色开头"_s);
        QVERIFY(!h.app.aiRuns().isGenerating());
        QVERIFY(!h.app.aiRuns().activeAIGenerationTask);
        const AIWorkflowRun &run = h.app.aiRuns().aiWorkflowRun();
        QCOMPARE(run.instruction, u"帮我润色开头"_s);
        QCOMPARE(run.routerSource, u"AI 判定"_s);
        QCOMPARE(run.status, AIWorkflowRunStatus::dispatched);
        // QCOMPARE leaves the test on failure, which protects constFirst() on the next line from
        // an empty list. The same guard stands before the history entry further down.
        QCOMPARE(run.actions.size(), 1);
        const AIWorkflowActionExecution execution = *run.actions.constFirst().actionExecution;
        QCOMPARE(execution.phase, AIWorkflowExecutorPhase::validating);
        // Two outcomes are expected for one handler: started before it runs, and the result after
        // it.
        QCOMPARE(execution.outcomes.size(), 2);
        QCOMPARE(execution.outcomes.at(0).status, AIWorkflowActionOutcomeStatus::started);
        QCOMPARE(execution.outcomes.at(1).title, u"本地动作已完成"_s);
        QStringList titles;
        for (const AIWorkflowEvent &event : run.events)
            titles.append(event.title);
        // One run for the request: the routing plan, then the dispatched one with the executor around the handler.
        QCOMPARE(titles, (QStringList{u"AI 正在判断入口"_s, u"契约检查"_s, u"动作执行契约"_s,
                                      u"已分派 editCurrentFile"_s, u"契约检查"_s, u"动作执行契约"_s,
                                      u"动作执行器 · 执行前检查"_s, u"动作执行器 · 执行中"_s, u"动作结果 · started"_s,
                                      u"动作执行器 · 产物校验"_s, u"动作结果 · producedArtifact"_s,
                                      u"子任务 · 已完成"_s}));
        QCOMPARE(h.app.aiRuns().aiWorkflowRuns().runs.size(), 1);
        const QList<PromptHistoryEntry> &history = h.app.history().promptHistory();
        QVERIFY(!history.isEmpty());
        QCOMPARE(history.constFirst().action, u"AI 意图判断"_s);
        QCOMPARE(history.constFirst().status, u"成功"_s);
    }

    // A time-out: the local verdict with the provider's message, the lane cooling down.
    void aTimeOutFallsBackToTheLocalVerdict()
    {
        RouterHarness h;
        QVERIFY(h.start());
        h.provider.server.enqueue(
            ScriptedHttpResponse::json(504, "{\"error\":{\"message\":\"upstream request timed out\"}}"));
        h.send(u"帮我润色开头"_s);
        // The handler still runs once, for the local verdict: a failed router call must not lose
        // the writer's request.
        QTRY_COMPARE_WITH_TIMEOUT(h.handlers.size(), 1, 20000);
        QVERIFY2(h.chat.aiChatStatus().startsWith(u"本地兜底：AI Router 暂不可用，已用本地安全兜底："_s),
                 qPrintable(h.chat.aiChatStatus()));
        QCOMPARE(h.app.aiRuns().aiWorkflowRun().routerSource, u"本地兜底"_s);
        // The block reason depends on the time, so it is asked for the present moment, just after
        // the failure, while the lane is still cooling down.
        QVERIFY(h.app.aiRuns()
                    .aiRequestBlockReason(AIModelRuntimePurpose::router, Clock::now())
                    .contains(u"冷却"_s));
        QVERIFY(!h.app.aiRuns().isGenerating());
    }

    // A runaway answer is stopped as it arrives at 1 MB (a verdict is a few
    // fields): the local verdict, with the bound's line; it was never read whole.
    void aRunawayAnswerFallsBackToTheLocalVerdict()
    {
        RouterHarness h;
        QVERIFY(h.start());
        // Far beyond the 1 MB bound, so the client has to hang up long before the stream could
        // finish.
        h.provider.server.enqueue(streamedChatAnswer(28'000'000));
        h.send(u"帮我润色开头"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.handlers.size(), 1, 20000);
        QCOMPARE(h.chat.aiChatStatus(),
                 u"本地兜底：AI Router 暂不可用，已用本地安全兜底：服务器返回的数据超过 1.0 MB，已停止接收。"_s);
        QCOMPARE(h.app.aiRuns().aiWorkflowRun().routerSource, u"本地兜底"_s);
        // The server notices the closed connection later than the client stops reading, so its
        // record of the stream's end is awaited and not read at once.
        QTRY_COMPARE(h.provider.server.streamEnds().size(), 1);
        QVERIFY(!h.provider.server.streamEnds().constFirst().whole);
    }

    // Stop during the call: the run cancelled, no handler, the request and
    // the foreground closed.
    void stopDuringTheCall()
    {
        RouterHarness h;
        QVERIFY(h.start());
        h.provider.server.enqueue(stalled());
        h.send(u"帮我润色开头"_s);
        // Waiting for the request to arrive ensures that the stop hits a call in flight and not
        // one that has yet to be sent.
        QTRY_COMPARE_WITH_TIMEOUT(h.provider.sent(), 1, 20000);
        QTRY_VERIFY(h.app.aiRuns().isGenerating());
        h.app.aiRuns().cancelActiveAIRequest(true);
        QTRY_COMPARE_WITH_TIMEOUT(h.chat.aiChatStatus(), u"已停止本轮 AI 意图判断"_s, 20000);
        QTRY_COMPARE(h.app.aiRuns().aiWorkflowRun().status, AIWorkflowRunStatus::cancelled);
        // A stop is not a failure: unlike a time-out, it must not fall back to the local verdict
        // and run its handler.
        QVERIFY(h.handlers.isEmpty());
        QVERIFY(!h.app.aiRuns().isGenerating());
        QVERIFY(h.app.aiRuns().aiModelRuntimeState().activeRequests.isEmpty());
        // Lets go of the response still held by the server, after the checks, so that its arrival
        // cannot influence them.
        h.provider.server.releaseStalled();
    }

    // Stop, then send again at once: the first router's cancellation comes
    // back while the second runs, and leaves the second's run, request and
    // foreground registration alone.
    void aSecondSendAfterStop_data()
    {
        // Both wordings matter because runs are looked up by instruction: the same words may
        // continue the first run, while other words must leave it behind as a cancelled one.
        QTest::addColumn<QString>("second");
        QTest::newRow("the same words") << u"帮我润色开头"_s;
        QTest::newRow("other words") << u"帮我润色结尾"_s;
    }
    void aSecondSendAfterStop()
    {
        QFETCH(QString, second);
        RouterHarness h;
        QVERIFY(h.start());
        h.provider.server.enqueue(stalled());
        h.send(u"帮我润色开头"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.provider.sent(), 1, 20000);
        QTRY_VERIFY(h.app.aiRuns().isGenerating());
        // Queued before the stop so the second call finds it waiting. Its reason 第二次 differs from
        // the default 迟到, which later proves that the second answer was the one applied.
        h.provider.server.enqueue(stalled(u"第二次"_s));
        // No wait stands between the stop and the next send, so the first call's cancellation is
        // still to be delivered when the second begins.
        h.app.aiRuns().cancelActiveAIRequest(true);
        h.send(second);
        QTRY_VERIFY(h.app.aiRuns().activeAIGenerationTask);
        // Copies of the token and the request id are kept now, to compare once the first router
        // has ended.
        const CancellationToken secondToken = *h.app.aiRuns().activeAIGenerationTask;
        const QString secondRequest = h.app.aiRuns().activeAIModelRequestID;
        QVERIFY(!secondRequest.isEmpty());
        // The first router's ending (its run object goes) takes nothing of the second's.
        QTRY_COMPARE_WITH_TIMEOUT(h.chat.findChildren<AIModelRun *>().size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(h.provider.sent(), 2, 20000);
        QVERIFY(h.handlers.isEmpty());
        QVERIFY(h.app.aiRuns().holdsForeground(secondToken));
        QVERIFY(h.app.aiRuns().isGenerating());
        QCOMPARE(h.app.aiRuns().activeAIModelRequestID, secondRequest);
        QCOMPARE(h.chat.aiChatStatus(), u"AI Router 正在判断：问、改、落实还是规划"_s);
        h.provider.server.releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(h.handlers, QStringList{u"editCurrentFile"_s}, 20000);
        QCOMPARE(h.chat.aiChatStatus(), u"AI 判定：第二次"_s);
        const AIWorkflowRun &current = h.app.aiRuns().aiWorkflowRun();
        QCOMPARE(current.instruction, second);
        QCOMPARE(current.status, AIWorkflowRunStatus::dispatched);
        // The second request has one run, the one its routing plan opened or continued.
        const QList<AIWorkflowRun> &stored = h.app.aiRuns().aiWorkflowRuns().runs;
        // Holds for both rows: with the same words, a separate second run beside the first would
        // make the count 2.
        QCOMPARE(std::count_if(stored.cbegin(), stored.cend(),
                               [&second](const AIWorkflowRun &run) { return run.instruction == second; }),
                 1);
        QCOMPARE(current.events.constFirst().title, u"AI 正在判断入口"_s);
        if (second != u"帮我润色开头"_s) {
            const std::optional<AIWorkflowRun> first = h.runOf(u"帮我润色开头"_s);
            QVERIFY(first);
            QCOMPARE(first->status, AIWorkflowRunStatus::cancelled);
        }
        const QList<AIModelRuntimeRequestRecord> &recent = h.app.aiRuns().aiModelRuntimeState().recent;
        // The request is found by the id saved while it was active. It must have ended as
        // completed, which shows that the first one's cancellation was not booked on it.
        const auto record = std::find_if(recent.cbegin(), recent.cend(), [&secondRequest](const auto &request) {
            return request.id == secondRequest;
        });
        QVERIFY(record != recent.cend());
        QCOMPARE(record->status, AIModelRuntimeRequestStatus::completed);
        QVERIFY(!h.app.aiRuns().isGenerating());
    }

    // The writer opened another file during the call: the verdict is stale.
    void aSwitchedFileMakesTheVerdictStale()
    {
        RouterHarness h;
        QVERIFY(h.start());
        h.provider.server.enqueue(stalled());
        h.send(u"帮我润色开头"_s);
        QTRY_COMPARE_WITH_TIMEOUT(h.provider.sent(), 1, 20000);
        // Switched only after the request has gone out, so the router was asked about the first
        // file while the second is current when the answer arrives.
        QVERIFY(h.provider.vault.openDocument(u"草稿/另一篇.md"_s, u"另一篇的开头。"_s));
        h.provider.server.releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(h.chat.aiChatStatus(), u"输入或当前文件已变化，本轮 AI 判定已作废；请重新发送。"_s,
                                  20000);
        // The released answer is a valid edit of the current file. Applying it now would aim the
        // edit at the newly opened document, so no handler may run, and both the plan and the run
        // end as blocked.
        QVERIFY(h.handlers.isEmpty());
        QVERIFY(h.eventTitled(u"AI 判定已过期"_s));
        QCOMPARE(h.chat.aiSupervisorPlan().status, AISupervisorPlanStatus::blocked);
        QCOMPARE(h.app.aiRuns().aiWorkflowRun().status, AIWorkflowRunStatus::blocked);
    }
};

// Runs on a QCoreApplication, which supplies the event loop for the network calls and timers
// without needing a display. The .moc include after it is required because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestAIRouter)
#include "tst_ai_router.moc"
