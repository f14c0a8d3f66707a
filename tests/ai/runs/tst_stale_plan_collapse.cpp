/*
 * Checks what happens to the assistant when the open document changes: the read scope moves to fit
 * it, and a supervisor plan that no longer fits is collapsed. A test first puts the state into the
 * model, through showPlan() or a property, then triggers the change with open() or
 * resetEditorWorkspace() and reads the result from the chat and runs topics. A collapse replaces
 * the current run with an idle one and leaves a status text in both topics. While a request is
 * generating, the plan stays but the scope still moves.
 */
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

const QString kCollapsedStatus = u"已收起与当前上下文不匹配的 AI Workflow："_s;

// The defaults describe an edit of the current file with no artifacts and no chapter number in the
// instruction, so a test changes just the fields that matter to it.
struct Plan {
    QString actionName = u"editCurrentFile"_s;
    AIChatScope scope = AIChatScope::currentEditor;
    QString instruction = u"改写当前文件"_s;
    QStringList artifactPaths;
    bool withAction = true;
    QString title = u"改写计划"_s;
};

// Puts an active plan and its run in front of the assistant.
void showPlan(VaultFixture &vault, const Plan &plan)
{
    AISupervisorActionPlan shown;
    shown.title = plan.title;
    shown.summary = u"计划摘要"_s;
    shown.status = AISupervisorPlanStatus::dispatched;
    shown.actionName = plan.actionName;
    vault.model().chat().aiSupervisorPlan = shown;
    AIWorkflowRun run;
    run.instruction = plan.instruction;
    run.status = AIWorkflowRunStatus::dispatched;
    // Without an action the run carries no scope or action name to judge the plan by; the row
    // named no action expects a collapse.
    if (plan.withAction) {
        AIWorkflowActionRecord action;
        action.actionName = plan.actionName;
        action.scope = plan.scope;
        run.actions = {action};
    }
    for (const QString &path : plan.artifactPaths) {
        AIWorkflowArtifact artifact;
        artifact.relativePath = path;
        artifact.title = path;
        run.artifacts.append(artifact);
    }
    // The run is filled in completely before it is assigned, and the plan is already set, so an
    // open or reset that follows sees both.
    vault.model().aiRuns().aiWorkflowRun = run;
}

bool collapsed(VaultFixture &vault)
{
    return !vault.model().chat().aiSupervisorPlan().isActive();
}

// QVERIFY2 returns from this helper alone: a failed open marks the test as failed, yet the
// caller's next lines still run.
void open(VaultFixture &vault, const QString &relative)
{
    QVERIFY2(vault.openDocument(relative, u"正文。\n"_s), qPrintable(relative));
}

} // namespace

class TestStalePlanCollapse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theReadScopeFollowsWhatIsOpen_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("expected");
        const int chapter = int(AIChatScope::currentChapter), selection = int(AIChatScope::currentSelection),
                  editor = int(AIChatScope::currentEditor), none = int(AIChatScope::none);
        // An empty file name means that the workspace is reset. Chapter and selection scopes then
        // fall to none, while the editor scope stays as it is.
        QTest::newRow("chapter scope, other file") << chapter << u"设定/人物.md"_s << editor;
        QTest::newRow("chapter scope, reset") << chapter << QString() << none;
        QTest::newRow("chapter scope, chapter file") << chapter << u"01_正文卷/第2章.md"_s << chapter;
        QTest::newRow("selection scope, chapter file") << selection << u"01_正文卷/第2章.md"_s << chapter;
        QTest::newRow("selection scope, other file") << selection << u"设定/人物.md"_s << editor;
        QTest::newRow("selection scope, reset") << selection << QString() << none;
        QTest::newRow("editor scope, reset") << editor << QString() << editor;
    }
    void theReadScopeFollowsWhatIsOpen()
    {
        QFETCH(int, scope);
        QFETCH(QString, file);
        QFETCH(int, expected);
        VaultFixture vault;
        vault.model().chat().aiChatScope = AIChatScope(scope);
        // Also while a request runs.
        vault.model().aiRuns().isGenerating = true;
        if (file.isEmpty())
            vault.editor().resetEditorWorkspace();
        else
            open(vault, file);
        QCOMPARE(int(vault.model().chat().aiChatScope()), expected);
    }

    void aPlanIsKeptOnlyWhileItFitsTheOpenContext_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QStringList>("artifacts");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("kept");
        const int editor = int(AIChatScope::currentEditor), chapter = int(AIChatScope::currentChapter),
                  none = int(AIChatScope::none);
        // The numbers 2 and 12 share a digit, so a match on part of the chapter number would be
        // noticed.
        const QString ch2 = u"01_正文卷/第2章.md"_s, ch12 = u"01_正文卷/第12章.md"_s, notes = u"设定/人物.md"_s;
        QTest::newRow("no action") << u"chat"_s << none << QString() << QStringList{} << false << ch2 << false;
        // planProject and updateStorygraph are not tied to the open file: this row keeps its plan
        // with nothing open, the next one with a file open that is not its artifact.
        QTest::newRow("planProject on reset")
            << u"planProject"_s << editor << QString() << QStringList{u"x.md"_s} << true << QString() << true;
        QTest::newRow("updateStorygraph elsewhere")
            << u"updateStorygraph"_s << chapter << QString() << QStringList{ch12} << true << notes << true;
        QTest::newRow("chapter scope, no context, artifact open")
            << u"editCurrentFile"_s << chapter << QString() << QStringList{notes} << true << notes << true;
        QTest::newRow("chapter scope, no context, artifact elsewhere")
            << u"editCurrentFile"_s << chapter << QString() << QStringList{ch2} << true << notes << false;
        QTest::newRow("editor scope on reset")
            << u"chat"_s << editor << QString() << QStringList{} << true << QString() << false;
        // A chapter number in the instruction outranks the artifacts. With chapter 12 open, 第12章
        // keeps the plan though the artifact is chapter 2; in the next row chapter 2 is open and
        // the plan goes, though the artifact is chapter 12.
        QTest::newRow("第12章 by file name")
            << u"editCurrentFile"_s << chapter << u"改写第12章的开头"_s << QStringList{ch2} << true << ch12 << true;
        QTest::newRow("第12章, chapter 2 open")
            << u"editCurrentFile"_s << chapter << u"改写第12章的开头"_s << QStringList{ch12} << true << ch2 << false;
        QTest::newRow("artifact open") << u"editCurrentFile"_s << editor << QString() << QStringList{ch2} << true
                                       << ch2 << true;
        QTest::newRow("artifact of another file")
            << u"editCurrentFile"_s << editor << QString() << QStringList{ch12} << true << ch2 << false;
        // A path under .norvelle does not count as an artifact, which leaves this edit plan with
        // nothing to match. The chat plan in the next row is kept, because chat without artifacts
        // fits an open file; its paths also show that outer blanks are trimmed and blank paths
        // ignored.
        QTest::newRow("store paths never keep a plan")
            << u"editCurrentFile"_s << editor << QString() << QStringList{u".norvelle/ai_workflows.json"_s} << true
            << ch2 << false;
        QTest::newRow("chat with only store paths")
            << u"chat"_s << editor << QString() << QStringList{u" .norvelle/x.json "_s, u" "_s} << true << ch2
            << true;
        QTest::newRow("chat without artifacts") << u"chat"_s << editor << QString() << QStringList{} << true << ch2
                                                << true;
        QTest::newRow("chat whose artifact is closed")
            << u"chat"_s << editor << QString() << QStringList{ch12} << true << ch2 << false;
    }
    void aPlanIsKeptOnlyWhileItFitsTheOpenContext()
    {
        QFETCH(QString, actionName);
        QFETCH(int, scope);
        QFETCH(QString, instruction);
        QFETCH(QStringList, artifacts);
        QFETCH(bool, withAction);
        QFETCH(QString, file);
        QFETCH(bool, kept);
        VaultFixture vault;
        Plan plan;
        plan.actionName = actionName;
        plan.scope = AIChatScope(scope);
        // An empty instruction cell keeps the default from Plan, which names no chapter.
        if (!instruction.isEmpty())
            plan.instruction = instruction;
        plan.artifactPaths = artifacts;
        plan.withAction = withAction;
        vault.writeText(u"01_正文卷/第2章.md"_s, u"正文。\n"_s);
        showPlan(vault, plan);
        // Taken before the switch, as a collapse puts a new run with another id in place.
        const QString runID = vault.model().aiRuns().aiWorkflowRun().id;
        if (file.isEmpty())
            vault.editor().resetEditorWorkspace();
        else
            open(vault, file);
        QCOMPARE(!collapsed(vault), kept);
        const AIWorkflowRun &run = vault.model().aiRuns().aiWorkflowRun();
        if (kept) {
            QCOMPARE(run.id, runID);
            return;
        }
        QVERIFY(run.id != runID);
        QCOMPARE(run.status, AIWorkflowRunStatus::idle);
        QVERIFY(run.actions.isEmpty() && run.instruction.isEmpty() && run.artifacts.isEmpty());
        QCOMPARE(vault.model().chat().aiChatStatus(),
                 u"已切换到 "_s + (file.isEmpty() ? u"未打开文件"_s : file) + u"，旧执行计划已收起"_s);
        QCOMPARE(vault.model().aiRuns().aiWorkflowStatus(), kCollapsedStatus + u"改写计划"_s);
        // The new run is not saved; the store keeps what it had.
        QVERIFY(vault.model().aiRuns().aiWorkflowRuns().runs.isEmpty());
    }

    void aRunningRequestKeepsItsPlan()
    {
        VaultFixture vault;
        showPlan(vault, Plan{});
        vault.model().aiRuns().isGenerating = true;
        // No document was opened before, so the reset as such triggers the check; the second reset
        // collapses the plan because generating is off by then.
        vault.editor().resetEditorWorkspace();
        QVERIFY(!collapsed(vault));
        vault.model().aiRuns().isGenerating = false;
        vault.editor().resetEditorWorkspace();
        QVERIFY(collapsed(vault));
    }

    void theTargetIsShortenedPastFortyTwoCharactersAndABlankTitleReadsOldPlan_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("42") << 42 << false;
        QTest::newRow("43") << 43 << true;
    }
    void theTargetIsShortenedPastFortyTwoCharactersAndABlankTitleReadsOldPlan()
    {
        QFETCH(int, length);
        QFETCH(bool, shortened);
        VaultFixture vault;
        Plan plan;
        // Blanks alone count as no title, so the status falls back to 旧计划.
        plan.title = u"  "_s;
        showPlan(vault, plan);
        // "资料/" + name: a path of `length` characters, one of them outside the BMP.
        const QString name = u"𠀋"_s + QString(length - 4 - 3, u'稿') + u".md"_s;
        // 𠀋 takes two UTF-16 units, so size() is one more than length. For 42 the name has 35
        // times 稿 and the path 43 units, yet it must stay whole, which shows that characters are
        // counted and not units.
        const QString relative = u"资料/"_s + name;
        open(vault, relative);
        // For 43 the path has 44 units; dropping the first 3, which are 资料/, leaves the last 40
        // characters after the dots, with 𠀋 intact.
        const QString expected = shortened ? u"..."_s + relative.right(relative.size() - 3) : relative;
        QCOMPARE(vault.model().chat().aiChatStatus(), u"已切换到 "_s + expected + u"，旧执行计划已收起"_s);
        QCOMPARE(vault.model().aiRuns().aiWorkflowStatus(), kCollapsedStatus + u"旧计划"_s);
    }
};

QTEST_GUILESS_MAIN(TestStalePlanCollapse)
#include "tst_stale_plan_collapse.moc"
