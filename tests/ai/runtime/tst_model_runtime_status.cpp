/*
 * Checks the texts and yes-or-no answers that AIRunsTopic derives from the runtime state, the
 * isGenerating flag and the operation name. The table tests pick a Start value, stateFor turns it
 * into a state measured from kNow, and that state is assigned straight into a fresh TestApp. The
 * last two tests instead admit and prepare requests on a VaultFixture and then change single
 * fields through modify. Time is pinned to kNow, either passed as an argument or set with
 * Clock::Override, which has to be in place before the call that depends on it.
 */
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/gateway/ModelClient.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

// QTest stores column values through the meta-type system, and this macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(AIModelRuntimePurpose)

namespace {

using P = AIModelRuntimePurpose;
using S = AIModelRuntimeRequestStatus;

// The text carries no offset, so it is read as local time. The tests compare against kNow itself
// and never against a wall-clock value, so the machine's time zone does not matter.
const QDateTime kNow = QDateTime::fromString(u"2025-05-01T12:00:30"_s, Qt::ISODate);
// Kept as fractional seconds: whole seconds would lose offsets such as the 0.2 s the cooldown rows
// add.
const double kNowEpoch = double(kNow.toMSecsSinceEpoch()) / 1000.0;

// Lane and background flag come from the same helpers the purpose table uses, so a record cannot
// contradict its purpose. For example, quickChat lands in the chat lane as a foreground request,
// skillGrowth in the chat lane as a background one.
AIModelRuntimeRequestRecord admitted(P purpose, const QString &title)
{
    AIModelRuntimeRequestRecord record;
    record.purpose = purpose;
    record.title = title;
    record.status = S::admitted;
    record.healthStatus = AIModelRuntimeHealthStatus::running;
    record.lane = laneOf(purpose);
    record.isBackground = isBackgroundByDefault(purpose);
    return record;
}

// One of the states the table cases start from.
enum class Start {
    idle,
    globalCooldown200ms,
    globalCooldown61500ms,
    laneCooldownLaterThanGlobal,
    retrievalCooldownOnly,
    foregroundChat,
    foregroundChatZeroLimit,
    backgroundSkillGrowth,
};

// Cooldown ends are offsets from kNowEpoch, so the state gives the expected seconds only when it
// is asked about at kNow.
AIModelRuntimeState stateFor(Start start)
{
    AIModelRuntimeState state;
    switch (start) {
    case Start::idle:
        break;
    case Start::globalCooldown200ms:
        state.cooldownUntilEpoch = kNowEpoch + 0.2;
        break;
    case Start::globalCooldown61500ms:
        state.cooldownUntilEpoch = kNowEpoch + 61.5;
        break;
    case Start::laneCooldownLaterThanGlobal:
        // The global end lies 5 s ahead and the chat lane's 30 s ahead. The row using this state
        // expects 30, which shows that the later of the two is taken.
        state.cooldownUntilEpoch = kNowEpoch + 5;
        state.cooldownUntilEpochByLane.insert(u"chat"_s, kNowEpoch + 30);
        break;
    case Start::retrievalCooldownOnly:
        state.cooldownUntilEpochByLane.insert(u"retrieval"_s, kNowEpoch + 30);
        break;
    case Start::foregroundChat:
    case Start::foregroundChatZeroLimit:
        state.activeRequests = {admitted(P::quickChat, u"AI 对话"_s)};
        // Read back from the stored record, so that the active id really points at an entry of
        // activeRequests.
        state.activeRequestID = state.activeRequests.constFirst().id;
        state.maxChatConcurrency = start == Start::foregroundChatZeroLimit ? 0 : 1;
        break;
    case Start::backgroundSkillGrowth:
        state.activeRequests = {admitted(P::skillGrowth, u"成长候选"_s)};
        state.activeRequestID = state.activeRequests.constFirst().id;
        break;
    }
    return state;
}

} // namespace

// Has to follow the definition of Start, and like the macro above it cannot move into the
// anonymous namespace.
Q_DECLARE_METATYPE(Start)

// What the interface reads from the runtime: block reasons, the status
// line, the send hint, the latest request and its task.
class TestModelRuntimeStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty reason means the request may start. The rows change one input at a time, so
    // neighbouring rows show which input flips the answer.
    void blockReasons_data()
    {
        QTest::addColumn<Start>("start");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<P>("purpose");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing in the way") << Start::idle << false << QString() << P::quickChat << QString();
        // Remaining time is rounded up: 0.2 s gives 1, and in the next row 61.5 s gives 62.
        // Rounding down would promise a retry that is still blocked.
        QTest::newRow("0.2 s of cooldown counts as 1") << Start::globalCooldown200ms << false << QString()
                                                       << P::quickChat << u"chat lane 冷却中，约 1 秒后可重试。"_s;
        // The cooldown is global here, yet the text names the lane of the purpose being asked
        // about, which is retrieval for researchWeb.
        QTest::newRow("61.5 s count as 62") << Start::globalCooldown61500ms << false << QString() << P::researchWeb
                                            << u"retrieval lane 冷却中，约 62 秒后可重试。"_s;
        QTest::newRow("the later cooldown counts") << Start::laneCooldownLaterThanGlobal << false << QString()
                                                   << P::memoryDelta << u"chat lane 冷却中，约 30 秒后可重试。"_s;
        QTest::newRow("a retrieval cooldown leaves chat alone")
            << Start::retrievalCooldownOnly << false << QString() << P::quickChat << QString();
        QTest::newRow("a retrieval cooldown blocks retrieval")
            << Start::retrievalCooldownOnly << false << QString() << P::researchDigest
            << u"retrieval lane 冷却中，约 30 秒后可重试。"_s;
        // One chat is active and the limit is 1, so the lane is full.
        QTest::newRow("a second quick chat")
            << Start::foregroundChat << false << QString() << P::quickChat << u"chat lane 已有请求运行。"_s;
        QTest::newRow("a limit of 0 counts as 1")
            << Start::foregroundChatZeroLimit << false << QString() << P::quickChat << u"chat lane 已有请求运行。"_s;
        // The retrieval lane is free, but both requests are foreground ones, and the foreground
        // holds one at a time.
        QTest::newRow("web research beside a foreground chat")
            << Start::foregroundChat << false << QString() << P::researchWeb << u"已有前台 AI 请求运行。"_s;
        QTest::newRow("a digest beside a foreground chat")
            << Start::foregroundChat << false << QString() << P::researchDigest << QString();
        // Same state and purpose as the row before; only the generating flag differs, and it turns
        // an allowed digest into a refused one.
        QTest::newRow("a digest while the foreground chat generates")
            << Start::foregroundChat << true << QString() << P::researchDigest << u"已有 AI 请求正在运行。"_s;
        // Here the active request is a background one, so the generating flag does not block the
        // digest as it did beside a foreground chat.
        QTest::newRow("a digest beside background growth, generating")
            << Start::backgroundSkillGrowth << true << QString() << P::researchDigest << QString();
        // Being a background request does not lift the lane limit: both growth requests belong to
        // the chat lane.
        QTest::newRow("a second growth beside background growth")
            << Start::backgroundSkillGrowth << true << QString() << P::skillGrowth << u"chat lane 已有请求运行。"_s;
        // No record exists, so the refusal rests on the flag and the operation name. The name is
        // trimmed before it goes into the text: " 生成提案 " appears without its blanks.
        QTest::newRow("a foreground operation without a request")
            << Start::idle << true << u" 生成提案 "_s << P::researchOCR << u"已有 AI 任务：生成提案。"_s;
    }
    void blockReasons()
    {
        QFETCH(Start, start);
        QFETCH(bool, generating);
        QFETCH(QString, operation);
        QFETCH(P, purpose);
        QFETCH(QString, reason);
        TestApp app;
        AIRunsTopic &runs = app->aiRuns();
        runs.aiModelRuntimeState = stateFor(start);
        runs.isGenerating = generating;
        runs.activeAIOperationName = operation;
        QCOMPARE(runs.aiRequestBlockReason(purpose, kNow), reason);
        // Admission refuses exactly when a reason is given.
        Clock::Override clock(kNow);
        // Admission takes no time argument, hence the clock override above it. Without that, the
        // cooldown ends near kNow would be compared with the real time and the two answers could
        // differ.
        QCOMPARE(runs.admitAIModelRequest(purpose, u"请求"_s), reason.isEmpty());
    }

    // Two flags are kept apart: running means the foreground is taken, busy means there is some
    // activity to show. The background growth row is the one where they differ.
    void statusLines_data()
    {
        QTest::addColumn<Start>("start");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("busy");
        QTest::newRow("ready") << Start::idle << false << QString() << u"就绪"_s << u"checkmark"_s
                               << u"输入内容后发送"_s << false << false;
        QTest::newRow("a foreground chat")
            << Start::foregroundChat << true << u"AI 对话"_s << u"AI 对话 · 对话通道 · 运行中"_s << u"sparkles"_s
            << u"已有 AI 任务：AI 对话；请等待、停止或处理待审提案后继续。"_s << true << true;
        // A background run does not hold the foreground, but the hint still names it.
        QTest::newRow("background growth")
            << Start::backgroundSkillGrowth << false << QString() << u"成长候选 · 对话通道 · 运行中"_s << u"sparkles"_s
            << u"已有 AI 任务：成长候选；请等待、停止或处理待审提案后继续。"_s << false << true;
        // A name made of blanks counts as no name, so both the line and the hint fall back to
        // their general wording.
        QTest::newRow("generating, a name of blanks")
            << Start::idle << true << u"  "_s << u"AI 请求运行中"_s << u"sparkles"_s
            << u"已有 AI 请求正在运行；请等待或停止后继续。"_s << true << true;
        // Without a request record the line has no lane part, and the hint speaks of waiting or
        // stopping but not of pending proposals, unlike the rows with a record.
        QTest::newRow("generating, named")
            << Start::idle << true << u"生成提案"_s << u"生成提案 · 运行中"_s << u"sparkles"_s
            << u"已有 AI 任务：生成提案；请等待或停止后继续。"_s << true << true;
    }
    void statusLines()
    {
        QFETCH(Start, start);
        QFETCH(bool, generating);
        QFETCH(QString, operation);
        QFETCH(QString, line);
        QFETCH(QString, symbol);
        QFETCH(QString, hint);
        QFETCH(bool, running);
        QFETCH(bool, busy);
        TestApp app;
        AIRunsTopic &runs = app->aiRuns();
        runs.aiModelRuntimeState = stateFor(start);
        runs.isGenerating = generating;
        runs.activeAIOperationName = operation;
        QCOMPARE(runs.aiRuntimeStatusLine(), line);
        QCOMPARE(runs.aiRuntimeStatusSymbolName(), symbol);
        QCOMPARE(runs.aiChatSendHint(), hint);
        QCOMPARE(runs.isAIRequestRunning(), running);
        QCOMPARE(runs.isAIRuntimeBusy(), busy);
        app->chat().aiChatInput = u"下一章怎么写？"_s;
        // Sending follows running and not busy: in the background growth row the app is busy and
        // the chat can still be sent.
        QCOMPARE(runs.canSendAIChat(), !running);
        // Blanks and line breaks do not count as a message, so this holds in every row, also where
        // nothing runs.
        app->chat().aiChatInput = u" \n"_s;
        QVERIFY(!runs.canSendAIChat());
    }

    // A background request holding the active slot does not hide a foreground
    // generation that runs beside it.
    void aBackgroundRequestDoesNotHideAForegroundGeneration()
    {
        TestApp app;
        AIRunsTopic &runs = app->aiRuns();
        runs.aiModelRuntimeState = stateFor(Start::backgroundSkillGrowth);
        QVERIFY(!runs.isAIRequestRunning());
        runs.isGenerating = true;
        runs.activeAIOperationName = u"生成提案"_s;
        QVERIFY(runs.isAIRequestRunning());
        app->chat().aiChatInput = u"下一章怎么写？"_s;
        QVERIFY(!runs.canSendAIChat());
    }

    // Walks the order in which the status line picks its subject: an active request first, then a
    // queued one, then the ready text. A rejected record does not count as waiting.
    void waitingRefusalsShowUntilSomethingRuns()
    {
        TestApp app;
        AIRunsTopic &runs = app->aiRuns();
        AIModelRuntimeRequestRecord rejected;
        rejected.status = S::rejected;
        AIModelRuntimeRequestRecord queued;
        queued.purpose = P::settingExtraction;
        queued.title = u"  "_s;
        queued.status = S::queued;
        AIModelRuntimeRequestRecord older = queued;
        older.title = u"更早的请求"_s;
        runs.aiModelRuntimeState.modify([&](AIModelRuntimeState &state) { state.queue = {rejected}; });
        QCOMPARE(runs.aiRuntimeStatusLine(), u"就绪"_s);
        QCOMPARE(runs.aiRuntimeStatusSymbolName(), u"checkmark"_s);
        QVERIFY(!runs.isAIRuntimeBusy());
        // The rejected record in front is skipped and the first queued one is shown, not the older
        // one behind it. Its title is blank, so the name of its purpose stands in.
        runs.aiModelRuntimeState.modify([&](AIModelRuntimeState &state) { state.queue = {rejected, queued, older}; });
        QCOMPARE(runs.aiRuntimeStatusLine(), u"settingExtraction · 已排队"_s);
        QCOMPARE(runs.aiRuntimeStatusSymbolName(), u"clock"_s);
        QVERIFY(runs.isAIRuntimeBusy());
        // An admitted record that is not the active one still counts as active.
        runs.aiModelRuntimeState.modify(
            [](AIModelRuntimeState &state) { state.activeRequests = {admitted(P::researchWeb, u"网页检索"_s)}; });
        // The queue from the step before is still there, so this also shows that an active request
        // wins over a waiting one. The active id was never set.
        QCOMPARE(runs.aiRuntimeStatusLine(), u"网页检索 · 检索通道 · 运行中"_s);
    }

    // Follows one request through its life and checks how the summary is put together, including
    // which parts fall back and which are dropped.
    void latestRequestSummary()
    {
        Clock::Override clock(kNow);
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        QCOMPARE(runs.latestAIModelRequestSummary(), u"暂无模型请求记录"_s);
        vault.model().aiProvider().modelName = u"gpt-5.2"_s;
        QVERIFY(runs.admitAIModelRequest(P::chapterOutlineProposal, u"补全细纲"_s));
        // Admission alone gives a yes or no; preparing is the step that leaves an active record
        // with model, token limit, timeout and reason for the summary to read.
        QVERIFY(runs.prepareAIModelRequest(u"sk-a"_s, P::chapterOutlineProposal, u"补全细纲"_s, false));
        QCOMPARE(runs.latestAIModelRequestSummary(),
                 u"补全细纲 · chapterOutlineProposal · 已接纳 · 运行中 · chat · gpt-5.2 · 2200 token · 超时 95 秒 · "
                 "章节细纲补全只读取轻量章纲上下文，先快速返回可审阅细纲。"_s);
        // Three edge cases at once: 12.34 s is shown with one decimal as 12.3, an empty model
        // falls back to the provider's current model name, and an empty reason drops its part
        // together with the separator.
        runs.aiModelRuntimeState.modify([](AIModelRuntimeState &state) {
            AIModelRuntimeRequestRecord &record = state.activeRequests.first();
            record.timeoutSeconds = 12.34;
            record.model = QString();
            record.reason = QString();
        });
        vault.model().aiProvider().modelName = u"deepseek-chat"_s;
        QCOMPARE(
            runs.latestAIModelRequestSummary(),
            u"补全细纲 · chapterOutlineProposal · 已接纳 · 运行中 · chat · deepseek-chat · 2200 token · 超时 12.3 秒"_s);
        // Without an active request the newest recent one is the latest.
        runs.finishActiveAIModelRequest(S::completed, u"已返回细纲"_s);
        QVERIFY(
            runs.latestAIModelRequestSummary().startsWith(u"补全细纲 · chapterOutlineProposal · 已完成 · 已结束"_s));
    }

    // Goes through the ways the link can be missing before the one that works: no request at all,
    // a request without a task id, an id that matches no task, and finally a real task.
    void openingTheLatestRequestsTask()
    {
        Clock::Override clock(kNow);
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        TaskCenterTopic &center = vault.model().taskCenter();
        runs.openLatestAIModelRequestTask();
        QCOMPARE(runs.aiModelRuntimeStatus(), u"暂无模型请求记录"_s);

        QVERIFY(runs.admitAIModelRequest(P::memoryDelta, u"记忆增量"_s));
        QVERIFY(runs.prepareAIModelRequest(u"sk-a"_s, P::memoryDelta, u"记忆增量"_s, false));
        const QString id = runs.lastAdmittedAIModelRuntimeRequestID;
        runs.openLatestAIModelRequestTask();
        QCOMPARE(runs.aiModelRuntimeStatus(), u"最近模型请求没有关联任务中心记录"_s);

        runs.aiModelRuntimeState.modify(
            [](AIModelRuntimeState &state) { state.activeRequests.first().taskCenterID = u"MISSING-TASK"_s; });
        QVERIFY(!runs.hasLinkedTaskForLatestAIModelRequest());
        runs.openLatestAIModelRequestTask();
        QCOMPARE(runs.aiModelRuntimeStatus(), u"关联任务不存在或尚未加载：MISSING-TASK"_s);

        const QString task =
            center.beginTask(NORVELLETaskKind::aiGeneration, u"记忆增量"_s, QString(), QString(), QString(), {});
        // A second, newer task makes the selection check meaningful: choosing simply the latest
        // task would pick this one and fail.
        center.beginTask(NORVELLETaskKind::other, u"另一个任务"_s, QString(), QString(), QString(), {});
        runs.markAIModelRequestAdmitted(id, task, QString());
        QVERIFY(runs.hasLinkedTaskForLatestAIModelRequest());
        // Start from another panel, so that the switch to the task panel can be seen.
        vault.model().shell().rightPanelMode = RightPanelMode::overview;
        runs.openLatestAIModelRequestTask();
        QCOMPARE(center.selectedTaskID(), std::optional(task));
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::tasks);
        QCOMPARE(vault.model().shell().statusText(), u"已打开任务中心"_s);
        QCOMPARE(center.taskCenterStatus(), u"已打开最近 AI 运行记录"_s);
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestModelRuntimeStatus)
#include "tst_model_runtime_status.moc"
