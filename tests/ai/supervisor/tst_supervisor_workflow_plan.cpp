/*
 * Tests that follow a supervisor verdict from plan to finished action. The first group calls the
 * plan functions directly: summary text, continuing or replacing a run, artifact and event limits,
 * target chapter, preflight checks and executor phases. The second group drives a whole app model
 * from VaultFixture, where a verdict is planned, recorded on the workflow run, checked again,
 * handed to a handler and closed with outcomes. Some of these tests put ScriptedHandler in place
 * of the routing, so that they decide what the handler leaves behind; the last two run the real
 * handlers. The clock is fixed around every test.
 */
#include <functional>
#include <memory>

#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorServices.h"
#include "ai/supervisor/SupervisorWorkflowPlan.h"
#include "app/Clock.h"
#include "chapters/ChapterReadiness.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Needed for the types that serve as test data columns; QTest stores them through QMetaType.
Q_DECLARE_METATYPE(AISupervisorRouteAction)
Q_DECLARE_METATYPE(AIWorkflowRunStatus)
Q_DECLARE_METATYPE(SupervisorPlanFacts)
Q_DECLARE_METATYPE(AIWorkflowSubtaskStatus)

namespace {

using A = AISupervisorRouteAction;
using M = AISupervisorMode;
using S = AIChatScope;

// The same minute that init() fixes for the clock, so plans given this text agree with those that
// take the time from the clock.
const QString kNow = u"2026-03-09 21:40"_s;

// The two texts are the reason and the source of the verdict; the plan summary prints them in
// reverse order, as "AI 判定：理由".
AISupervisorRouteDecision verdictFor(A action, S scope = S::currentChapter)
{
    return {M::agent, scope, action, 0.8, u"理由"_s, u"AI 判定"_s};
}

SupervisorPlanFacts everythingThere()
{
    return {true, true, true, true};
}

// All facts are true, so no check blocks and the plan keeps the status asked for.
AISupervisorActionPlan planFor(A action, AISupervisorPlanStatus status = AISupervisorPlanStatus::dispatched)
{
    return makeSupervisorActionPlan(verdictFor(action), u"指令"_s, status, everythingThere(), kNow);
}

// Reduces checks to their titles, so that one comparison covers which checks exist and in what
// order.
QStringList titlesOf(const QList<AISupervisorContractCheck> &checks)
{
    QStringList titles;
    for (const AISupervisorContractCheck &check : checks)
        titles.append(check.title);
    return titles;
}

// The routing with the handler replaced by a scripted one.
class ScriptedHandler final : public SupervisorRouting
{
public:
    // Takes the standard routing to forward to and the function that plays the handler. Both are
    // kept for as long as the routing lives.
    ScriptedHandler(std::shared_ptr<SupervisorRouting> standard, std::function<void()> handler)
        : m_standard(std::move(standard))
        , m_handler(std::move(handler))
    {
    }
    // Forwarded along with recordActionPlan, so the run, its action and its events are the real
    // ones and can be inspected afterwards.
    AISupervisorActionPlan makeActionPlan(const AISupervisorRouteDecision &verdict, const QString &instruction,
                                          AISupervisorPlanStatus status) override
    {
        return m_standard->makeActionPlan(verdict, instruction, status);
    }
    void recordActionPlan(const AISupervisorActionPlan &plan, const QString &instruction) override
    {
        m_standard->recordActionPlan(plan, instruction);
    }
    // Does nothing, so no routing request goes out; the tests supply the verdict themselves.
    void startRouter(const QString &, const AISupervisorRouteDecision &) override {}
    // Reports no gate message, so a pending candidate cannot stop an action here. The gate is
    // tested on its own in thePreflightChecks.
    std::optional<QString> chapterStateGateMessage(const QString &) override { return std::nullopt; }
    void runHandler(const AISupervisorRouteDecision &) override
    {
        // Counted before the handler runs. A count of 0 proves that the preflight stopped the
        // action, and 1 that it was not run twice.
        ++calls;
        m_handler();
    }
    void sendChat() override {}
    int calls = 0;

private:
    std::shared_ptr<SupervisorRouting> m_standard;
    std::function<void()> m_handler;
};

} // namespace

// The plan on the workflow run, its events and artifacts, the preflight and
// the executor phases around a handler.
class TestSupervisorWorkflowPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test function and again for each data row, so every row starts
    // with a fresh override.
    void init() { m_clock = std::make_unique<Clock::Override>(QDateTime(QDate(2026, 3, 9), QTime(21, 40))); }
    // Destroys the override at the end of the row, so two of them do not overlap.
    void cleanup() { m_clock.reset(); }

    void theSummaryQuotesTheInstruction()
    {
        const AISupervisorRouteDecision verdict = verdictFor(A::chat, S::none);
        // One hundred equal characters make the cut countable: 42 of them reach the summary, with
        // no ellipsis.
        const QString hundred = u"字"_s.repeated(100);
        QCOMPARE(makeSupervisorActionPlan(verdict, hundred, AISupervisorPlanStatus::routing, everythingThere(), kNow)
                     .summary,
                 u"AI 判定：理由 · 指令："_s + u"字"_s.repeated(42));
        // An instruction of nothing but white space is left out together with its label and
        // separator.
        QCOMPARE(makeSupervisorActionPlan(verdict, u" \n "_s, AISupervisorPlanStatus::routing, everythingThere(), kNow)
                     .summary,
                 u"AI 判定：理由"_s);
        // A blocked check wins over the status asked for.
        SupervisorPlanFacts noSelection = everythingThere();
        noSelection.hasEditorSelection = false;
        QCOMPARE(makeSupervisorActionPlan(verdictFor(A::editSelection), u"改"_s, AISupervisorPlanStatus::dispatched,
                                          noSelection, kNow)
                     .status,
                 AISupervisorPlanStatus::blocked);
    }

    // A run is continued when it is routing, dispatched or blocked, has no outcome yet and was
    // started by the same words. The rows break one of these conditions at a time.
    void whenTheRunIsContinued_data()
    {
        QTest::addColumn<AIWorkflowRunStatus>("status");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("continued");
        using R = AIWorkflowRunStatus;
        QTest::newRow("routing, same words") << R::routing << u"指令"_s << false << true;
        QTest::newRow("dispatched, same words") << R::dispatched << u"指令"_s << false << true;
        QTest::newRow("blocked, same words") << R::blocked << u"指令"_s << false << true;
        QTest::newRow("after an outcome") << R::routing << u"指令"_s << true << false;
        // The trailing space is the whole difference: instructions are compared exactly, without
        // trimming.
        QTest::newRow("other words") << R::routing << u"指令 "_s << false << false;
        // In these states the run is over or was not under way, so the same words start a new one.
        for (R status : {R::needsConfiguration, R::completed, R::failed, R::cancelled, R::idle})
            QTest::newRow(qPrintable(rawValue(status))) << status << u"指令"_s << false << false;
    }
    void whenTheRunIsContinued()
    {
        QFETCH(AIWorkflowRunStatus, status);
        QFETCH(QString, instruction);
        QFETCH(bool, reported);
        QFETCH(bool, continued);
        const AISupervisorActionPlan routing = planFor(A::editCurrentFile, AISupervisorPlanStatus::routing);
        // Starts from an empty run to get a real one with an action and events. The status under
        // test is then written over it, since the plan sets a status of its own.
        AIWorkflowRun current = supervisorPlanRun(AIWorkflowRun{}, routing, instruction, {}, kNow);
        current.status = status;
        // One reported outcome is enough to close the run to further plans, even while its status
        // still says routing.
        if (reported)
            current.actions.last().actionExecution->outcomes.append(AIWorkflowActionOutcome{});
        // Taken before the second plan, to count what that plan adds.
        const QList<AIWorkflowEvent> before = current.events;
        const AIWorkflowRun next = supervisorPlanRun(current, planFor(A::editCurrentFile), u"指令"_s, {}, kNow);
        QCOMPARE(next.id == current.id, continued);
        QCOMPARE(next.actions.size(), 1);
        // Continuing keeps the run but not its action: the new plan replaces it, so there is still
        // one action, with another ID.
        QVERIFY(next.actions.constFirst().id != current.actions.constFirst().id);
        QCOMPARE(next.status, AIWorkflowRunStatus::dispatched);
        // A plan adds three events. A continued run holds the earlier ones plus 3, while a new run
        // starts again at 3.
        QCOMPARE(next.events.size(), (continued ? before.size() : 0) + 3);
    }

    // Recording the same draft plan again replaces each artifact by its twin.
    void theDraftArtifactsKeepTheirFirstIDs()
    {
        const AISupervisorActionPlan plan = planFor(A::generateChapterDraft);
        // Only the outline, draft and handoff of chapter 3 have paths; the other three stay empty,
        // and all five artifacts are still expected.
        const SupervisorArtifactPaths paths{u"01_正文卷/第3章_细纲.md"_s, u"01_正文卷/第3章_正文.md"_s,
                                            u"01_正文卷/第3章_交接.md"_s, {}, {}, {}};
        const AIWorkflowRun first =
            supervisorPlanRun(AIWorkflowRun{}, plan, u"指令"_s, expectedWorkflowArtifacts(plan, paths, kNow), kNow);
        QCOMPARE(first.artifacts.size(), 5);
        // The same words on a dispatched run without outcomes, so the run is continued and the
        // artifacts meet their earlier versions.
        const AIWorkflowRun second = supervisorPlanRun(first, plan, u"指令"_s,
                                                       expectedWorkflowArtifacts(plan, paths, u"2026-03-09 21:41"_s),
                                                       u"2026-03-09 21:41"_s);
        QCOMPARE(second.id, first.id);
        QCOMPARE(second.artifacts.size(), 5);
        // The ID and creation time come from the first recording and the update time from the
        // second. Five artifacts stay five instead of growing to ten.
        for (qsizetype i = 0; i < 5; ++i) {
            QCOMPARE(second.artifacts.at(i).id, first.artifacts.at(i).id);
            QCOMPARE(second.artifacts.at(i).createdAt, kNow);
            QCOMPARE(second.artifacts.at(i).updatedAt, u"2026-03-09 21:41"_s);
        }
        QCOMPARE(second.artifacts.at(2).relativePath, u"01_正文卷/第3章_正文.md"_s);
        QCOMPARE(second.artifacts.at(0).boundary, u"只生成正文候选；接受前不会覆盖当前文件。"_s);
    }

    // A run keeps at most 24 artifacts and 80 events. When a plan goes over a limit, the oldest
    // entries at the front are dropped.
    void theRunKeepsTheNewest()
    {
        AIWorkflowRun current = supervisorPlanRun(AIWorkflowRun{}, planFor(A::chat), u"指令"_s, {}, kNow);
        for (int i = 0; i < 24; ++i) {
            AIWorkflowArtifact old;
            // Numbered titles show afterwards which of the old artifacts were dropped.
            old.title = u"旧产物 %1"_s.arg(i);
            current.artifacts.append(old);
        }
        // Fills the list up to the limit exactly, so any event the next plan adds must push an old
        // one out.
        while (current.events.size() < 80)
            current.events.append(AIWorkflowEvent{});
        const AISupervisorActionPlan draft = planFor(A::generateChapterDraft);
        // The instruction is unchanged, so the run is continued; a new run would not carry the old
        // entries the limits are tested on.
        const AIWorkflowRun next = supervisorPlanRun(
            current, draft, u"指令"_s, expectedWorkflowArtifacts(draft, SupervisorArtifactPaths{}, kNow), kNow);
        QCOMPARE(next.artifacts.size(), 24);
        // 24 old and 5 new make 29, so numbers 0 to 4 go and number 5 comes first.
        QCOMPARE(next.artifacts.constFirst().title, u"旧产物 5"_s);
        QCOMPARE(next.artifacts.constLast().title, u"Chapter Commit"_s);
        QCOMPARE(next.events.size(), 80);
        // The three events of the new plan come last; 83 are cut back to 80 from the front.
        QCOMPARE(next.events.constLast().title, u"动作执行契约"_s);
    }

    void theCheckEventShowsSix()
    {
        AISupervisorActionPlan plan = planFor(A::chat);
        // Pads the plan to nine checks, more than the event text may show.
        while (plan.contractChecks.size() < 9) {
            AISupervisorContractCheck extra;
            extra.title = u"附加"_s;
            extra.detail = u"说明"_s;
            plan.contractChecks.append(extra);
        }
        const QList<AIWorkflowEvent> events = aiSupervisorPlanEvents(plan, {}, kNow);
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.at(1).title, u"契约检查"_s);
        // One line per check, so six lines mean that three of the nine were left out.
        QCOMPARE(events.at(1).detail.split(u'\n').size(), 6);
        // A line reads title, status, then detail. The read boundary comes first because the plan
        // lists it first.
        QVERIFY(events.at(1).detail.startsWith(u"读取边界：通过 · AI 可以读取当前章的正文、细纲和交接记录。\n"_s));
        QCOMPARE(events.at(2).detail.split(u'\n').constFirst(), u"风险：只读"_s);
    }

    // The rows go down an order of preference: a number in the input, the chapter of the open
    // file, the highest chapter in the vault, and chapter 1 for an empty book.
    void theTargetChapter_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("openChapterFive");
        QTest::addColumn<bool>("emptyBook");
        QTest::addColumn<qint64>("number");
        QTest::newRow("第3章 with chapter 5 open") << u"打开第3章正文"_s << true << false << qint64(3);
        QTest::newRow("no number: the open file's") << u"打开正文"_s << true << false << qint64(5);
        QTest::newRow("nothing open: the highest") << u"打开正文"_s << false << false << qint64(7);
        QTest::newRow("an empty book: chapter 1") << u"打开正文"_s << false << true << qint64(1);
    }
    void theTargetChapter()
    {
        QFETCH(QString, input);
        QFETCH(bool, openChapterFive);
        QFETCH(bool, emptyBook);
        QFETCH(qint64, number);
        VaultFixture vault;
        if (!emptyBook) {
            // Chapters 3 and 7 leave a gap, so the highest number (7) cannot be confused with a
            // count of files (2).
            vault.writeText(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨。"_s);
            vault.writeText(u"01_正文卷/第7章_归来_正文.md"_s, u"归来。"_s);
            vault.vault().refreshFileTree();
        }
        // With chapter 5 open, the answer 5 must win over the higher 7, and a 3 in the input must
        // win over both.
        if (openChapterFive)
            QVERIFY(vault.openDocument(u"01_正文卷/第5章_渡口_正文.md"_s, u"渡口。"_s));
        vault.model().chat().aiChatInput = input;
        const SupervisorArtifactPaths paths = supervisorTargetChapterFiles(vault.model());
        // The three paths must name the same chapter. The number is read back from the file name,
        // and a path without one gives an empty optional, which fails the comparison.
        QCOMPARE(ChapterReadiness::chapterNumberOfFile(paths.draft), std::optional<qint64>(number));
        QCOMPARE(ChapterReadiness::chapterNumberOfFile(paths.outline), std::optional<qint64>(number));
        QCOMPARE(ChapterReadiness::chapterNumberOfFile(paths.handoff), std::optional<qint64>(number));
    }

    // These checks run just before the handler, on facts that may have changed since the plan.
    // Tool boundary and risk level are present in every row; further titles appear when a
    // condition is not met.
    void thePreflightChecks_data()
    {
        QTest::addColumn<AISupervisorRouteAction>("action");
        QTest::addColumn<SupervisorPlanFacts>("facts");
        QTest::addColumn<QString>("gate");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("blocks");
        const SupervisorPlanFacts all = everythingThere();
        SupervisorPlanFacts noSelection = all;
        noSelection.hasEditorSelection = false;
        SupervisorPlanFacts draftHandoff = all;
        draftHandoff.handoffFinalized = false;
        const QStringList base{u"工具边界"_s, u"风险等级"_s};
        QTest::newRow("editSelection after the selection was cleared")
            << A::editSelection << noSelection << QString() << (base + QStringList{u"执行目标"_s}) << true;
        // "第3章" in the input is a chapter binding without a current chapter.
        QTest::newRow("generateChapterDraft with 第3章") << A::generateChapterDraft << all << QString() << base
                                                         << false;
        // The gate message becomes a check of its own and blocks the draft, although all facts are
        // true.
        QTest::newRow("generateChapterDraft on a pending candidate")
            << A::generateChapterDraft << all << u"当前章有待审候选"_s
            << (base + QStringList{u"章节状态门禁"_s}) << true;
        // As in the contract checks, an unfinished handoff adds a warning that does not block.
        QTest::newRow("memory before the finalization")
            << A::extractChapterMemory << draftHandoff << QString() << (base + QStringList{u"Canon 门禁"_s})
            << false;
        QTest::newRow("a gate message is asked of drafts only")
            << A::openChapterDraft << all << u"不相干"_s << base << false;
    }
    void thePreflightChecks()
    {
        QFETCH(AISupervisorRouteAction, action);
        QFETCH(SupervisorPlanFacts, facts);
        QFETCH(QString, gate);
        QFETCH(QStringList, titles);
        QFETCH(bool, blocks);
        const QList<AISupervisorContractCheck> checks =
            aiWorkflowPreflightChecks(supervisorRegistryEntry(action), verdictFor(action), facts,
                                      gate.isEmpty() ? std::nullopt : std::optional<QString>(gate));
        QCOMPARE(titlesOf(checks), titles);
        // One blocked check is enough to stop the action; warnings do not count.
        const bool blocked = std::any_of(checks.cbegin(), checks.cend(), [](const AISupervisorContractCheck &check) {
            return check.status == AISupervisorContractStatus::blocked;
        });
        QCOMPARE(blocked, blocks);
        if (action == A::extractChapterMemory) {
            QCOMPARE(checks.at(1).status, AISupervisorContractStatus::warning); // canon-write risk
            // Index 2 is the canon gate, after tool boundary and risk level.
            QCOMPARE(checks.at(2).status, AISupervisorContractStatus::warning);
        }
    }

    // The event text is shortened, but the action keeps all checks: seven go in, five are printed
    // and seven are stored.
    void aPhaseEventShowsFiveChecks()
    {
        AIWorkflowRun run = supervisorPlanRun(AIWorkflowRun{}, planFor(A::chat), u"指令"_s, {}, kNow);
        QList<AISupervisorContractCheck> seven;
        // Numbered titles prove that the first five are printed, 0 to 4, in their given order.
        for (int i = 0; i < 7; ++i)
            seven.append(AISupervisorContractCheck{QString(), u"检查%1"_s.arg(i), AISupervisorContractStatus::pass,
                                                   u"好"_s});
        const AISupervisorRegistryEntry entry = supervisorRegistryEntry(A::chat);
        applyAIWorkflowExecutorPhase(run, entry, AIWorkflowExecutorPhase::preflight, u"执行前检查通过，准备执行动作。"_s,
                                     seven, false, kNow);
        // Refers into the run's event list, so it is read before the next phase adds another
        // event.
        const AIWorkflowEvent &event = run.events.constLast();
        QCOMPARE(event.title, u"动作执行器 · 执行前检查"_s);
        QCOMPARE(event.detail, u"阶段：执行前检查\n动作：chat\n风险：只读\n执行前检查通过，准备执行动作。\n"
                               "检查0：通过 · 好\n检查1：通过 · 好\n检查2：通过 · 好\n检查3：通过 · 好\n检查4：通过 · 好"_s);
        QCOMPARE(run.actions.constLast().actionExecution->preflightChecks.size(), 7);
        // A blocked phase shows in three places: the status of the run, that of its last action,
        // and the warning level of the event.
        applyAIWorkflowExecutorPhase(run, entry, AIWorkflowExecutorPhase::blocked, u"未通过"_s, {}, true, kNow);
        QCOMPARE(run.status, AIWorkflowRunStatus::blocked);
        QCOMPARE(run.actions.constLast().status, AISupervisorPlanStatus::blocked);
        QCOMPARE(run.events.constLast().level, AIWorkflowEventLevel::warning);
    }

    // The selection went away between the verdict and its dispatch.
    void aPreflightBlockStopsTheHandler()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        // The handler itself is empty, as only the call count matters here.
        auto routing = std::make_shared<ScriptedHandler>(standardSupervisorRouting(app), [] {});
        app.chat().supervisorRouting = routing;
        QVERIFY(vault.openDocument(u"草稿/甲.md"_s, u"第一句。第二句。"_s));
        // Selects the first four characters, 第一句。, so that the plan recorded below finds a
        // selection and is not blocked at once.
        vault.editor().saveEditorSession(0, 4, 0.0, true);
        app.chat().aiChatInput = u"润色这段"_s;
        const AISupervisorRouteDecision verdict{M::edit, S::currentSelection, A::editSelection, 0.8, u"润色"_s,
                                                u"AI 判定"_s};
        // Dispatching works on a run already recorded, so the plan is recorded by hand, while the
        // selection still exists.
        recordAISupervisorPlan(app, makeSupervisorActionPlan(app, verdict, u"润色这段"_s,
                                                             AISupervisorPlanStatus::dispatched),
                               u"润色这段"_s);
        // An empty range clears the selection. From here on, the facts differ from those the plan
        // was made with.
        vault.editor().saveEditorSession(0, 0, 0.0, true);
        dispatchRouteVerdict(app, verdict);
        QCOMPARE(routing->calls, 0);
        QCOMPARE(app.chat().aiChatStatus(), u"执行前检查已阻止：请补齐目标文件、选区或章节绑定"_s);
        QCOMPARE(app.shell().statusText(), u"AI Workflow 执行器已阻止不安全动作"_s);
        const AIWorkflowRun &run = app.aiRuns().aiWorkflowRun();
        QCOMPARE(run.status, AIWorkflowRunStatus::blocked);
        const AIWorkflowActionExecution &execution = *run.actions.constLast().actionExecution;
        QCOMPARE(execution.phase, AIWorkflowExecutorPhase::blocked);
        // The failure is the sole outcome: there is no "handler 已启动" before it, because the
        // handler was not reached.
        QCOMPARE(execution.outcomes.size(), 1);
        QCOMPARE(execution.outcomes.constFirst().status, AIWorkflowActionOutcomeStatus::failed);
        QCOMPARE(execution.outcomes.constFirst().title, u"执行前检查已阻止"_s);
        QVERIFY(execution.outcomes.constFirst().detail.contains(u"选区动作执行前选区已经不存在。"_s));
        // The plan shown in the chat must follow the run; otherwise it would still read
        // dispatched.
        QCOMPARE(app.chat().aiSupervisorPlan().status, AISupervisorPlanStatus::blocked);
    }

    // A handler returns nothing, so its result is read from what it leaves in the app: the status
    // line and whether a model request has started. The rows cover failure, both kinds of success,
    // a request still running and old failure texts.
    void aSynchronousResult_data()
    {
        QTest::addColumn<AISupervisorRouteAction>("action");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<bool>("startsAI");
        QTest::addColumn<QString>("title");
        QTest::addColumn<AIWorkflowSubtaskStatus>("subtask");
        QTest::addColumn<QString>("aiStatusBefore");
        QTest::addColumn<bool>("lineAlreadyShown");
        QTest::newRow("失败 left in a status line")
            << A::openChapterDraft << u"打开正文失败：无法创建文件"_s << false << u"handler 执行失败"_s
            << AIWorkflowSubtaskStatus::failed << u"AI 已就绪"_s << false;
        // The handler fails with the very text a previous attempt left on screen.
        QTest::newRow("a failure already on screen")
            << A::openChapterDraft << u"打开正文失败：无法创建文件"_s << false << u"handler 执行失败"_s
            << AIWorkflowSubtaskStatus::failed << u"AI 已就绪"_s << true;
        QTest::newRow("a panel-only handler")
            << A::openNovelSettings << u"已打开设定面板"_s << false << u"只读动作已完成"_s
            << AIWorkflowSubtaskStatus::succeeded << u"AI 已就绪"_s << false;
        QTest::newRow("a local workspace handler")
            << A::openChapterDraft << u"已打开正文"_s << false << u"本地动作已完成"_s
            << AIWorkflowSubtaskStatus::succeeded << u"AI 已就绪"_s << false;
        // The result is still to come, so the title is empty and the test returns before it
        // compares the subtask column.
        QTest::newRow("a started model request") << A::openNovelSettings << u"AI 正在生成"_s << true << QString()
                                                 << AIWorkflowSubtaskStatus::planned << u"AI 已就绪"_s << false;
        // A failure some earlier step left in a line the handler did not touch.
        QTest::newRow("an old failure in the AI status")
            << A::openNovelSettings << u"已打开设定面板"_s << false << u"只读动作已完成"_s
            << AIWorkflowSubtaskStatus::succeeded << u"AI 连接测试失败：超时"_s << false;
    }
    void aSynchronousResult()
    {
        QFETCH(AISupervisorRouteAction, action);
        QFETCH(QString, statusLine);
        QFETCH(bool, startsAI);
        QFETCH(QString, title);
        QFETCH(AIWorkflowSubtaskStatus, subtask);
        QFETCH(QString, aiStatusBefore);
        QFETCH(bool, lineAlreadyShown);
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨。"_s));
        // Plays the handler by writing the status line and, if asked, marking a generation as
        // started. The app is captured by reference, so the vault must outlive the call; the other
        // two are copies.
        auto routing = std::make_shared<ScriptedHandler>(standardSupervisorRouting(app), [&app, statusLine, startsAI] {
            app.shell().statusText = statusLine;
            if (startsAI)
                app.aiRuns().isGenerating = true;
        });
        app.chat().supervisorRouting = routing;
        // Set before the handler runs, so a failure text here is old and must not be taken for its
        // result.
        app.aiProvider().aiStatus = aiStatusBefore;
        // The handler will write the same text again. The failure must still be noticed, so
        // comparing the line before and after is not enough.
        if (lineAlreadyShown)
            app.shell().statusText = statusLine;
        app.chat().aiChatInput = u"打开"_s;
        // Takes the whole path from verdict to handler, including recording the plan, which the
        // preflight test above did by hand.
        applyRouteVerdict(app, verdictFor(action));
        QCOMPARE(routing->calls, 1);
        const AIWorkflowRun &run = app.aiRuns().aiWorkflowRun();
        const AIWorkflowActionExecution &execution = *run.actions.constLast().actionExecution;
        // The start is reported before any result, so it comes first in every row.
        QCOMPARE(execution.outcomes.constFirst().title, u"handler 已启动"_s);
        QStringList titles;
        for (const AIWorkflowEvent &event : run.events)
            titles.append(event.title);
        QVERIFY(titles.contains(u"动作执行器 · 执行中"_s));
        QVERIFY(titles.contains(u"动作执行器 · 产物校验"_s));
        // With a request running, the action waits in the validating phase with its start as the
        // one outcome and no subtask.
        if (title.isEmpty()) {
            QCOMPARE(execution.phase, AIWorkflowExecutorPhase::validating);
            QCOMPARE(execution.outcomes.size(), 1);
            QVERIFY(execution.subtasks.isEmpty());
            // The flag was set by hand with no request behind it, so it is taken back before the
            // vault goes away.
            app.aiRuns().isGenerating = false;
            return;
        }
        // The start plus one result. The result also leaves a subtask whose ID is derived from the
        // action, so it can be told which handler it belongs to.
        QCOMPARE(execution.outcomes.size(), 2);
        QCOMPARE(execution.outcomes.constLast().title, title);
        QCOMPARE(execution.subtasks.size(), 1);
        QCOMPARE(execution.subtasks.constFirst().id, u"handler-"_s + rawValue(action));
        QCOMPARE(execution.subtasks.constFirst().status, subtask);
    }

    // "记住……" routes to the skill optimizer: the sentence becomes an accepted
    // patch and a growth candidate, recorded on the running workflow.
    void aPreferenceToRememberBecomesAGrowthCandidate()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        app.chat().aiChatInput = u"记住：以后不要再用这么多比喻"_s;
        // No scripted routing here: the real handler runs and changes the skill stores of the app.
        applyRouteVerdict(app, verdictFor(A::captureSkillFeedback));
        QCOMPARE(app.chat().aiChatStatus(), u"已记住为 本书风格 成长候选"_s);
        QCOMPARE(app.shell().statusText(), u"SkillOpt 已记录用户偏好"_s);
        const QList<SkillPatch> &patches = app.skillGrowth().skillOptimizationStore().patches;
        QCOMPARE(patches.size(), 1);
        // The sentence is kept word for word, including the leading 记住.
        QCOMPARE(patches.first().afterExcerpt, u"记住：以后不要再用这么多比喻"_s);
        // The growth candidate points to the patch by ID, and the patch to the run below, so a
        // candidate can be traced back to the request it came from.
        QCOMPARE(app.skillGrowth().skillGrowthQueue().items.first().skillPatchID, patches.first().id);
        const AIWorkflowRun &run = app.aiRuns().aiWorkflowRun();
        QCOMPARE(patches.first().workflowRunID, run.id);
        QCOMPARE(run.actions.constLast().actionExecution->outcomes.constLast().status,
                 AIWorkflowActionOutcomeStatus::producedArtifact);
    }

    // The readiness handler finishes its action with the manifest artifact
    // it produced, on the supervisor's run.
    void theReadinessHandlerFinishesWithItsArtifact()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        // Gives the vault one chapter text, so the book to be checked is not empty.
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_雨夜_正文.md"_s, u"雨。"_s));
        app.chat().aiChatInput = u"检查成书状态"_s;
        applyRouteVerdict(app, verdictFor(A::inspectManuscriptReadiness));
        QCOMPARE(app.shell().statusText(), u"成书状态已检查"_s);
        const AIWorkflowRun &run = app.aiRuns().aiWorkflowRun();
        // This handler closes its action itself, so the run is already completed when the call
        // returns.
        QCOMPARE(run.status, AIWorkflowRunStatus::completed);
        const AIWorkflowActionExecution &execution = *run.actions.constLast().actionExecution;
        // Searches all outcomes, as the place of the manifest among them is not part of the
        // promise; the closing outcome must be last.
        QVERIFY(std::any_of(execution.outcomes.cbegin(), execution.outcomes.cend(), [](const auto &outcome) {
            return outcome.status == AIWorkflowActionOutcomeStatus::producedArtifact &&
                   outcome.title == u"成书编排清单"_s;
        }));
        QCOMPARE(execution.outcomes.constLast().status, AIWorkflowActionOutcomeStatus::producedArtifact);
        QCOMPARE(execution.outcomes.constLast().title, u"任务完成"_s);
    }

private:
    // Held by pointer so that the override exists only between init() and cleanup(), not for the
    // whole life of the test object.
    std::unique_ptr<Clock::Override> m_clock;
};

// No GUI application is created, so the editor and chat state used above must work without
// widgets.
QTEST_GUILESS_MAIN(TestSupervisorWorkflowPlan)
#include "tst_supervisor_workflow_plan.moc"
