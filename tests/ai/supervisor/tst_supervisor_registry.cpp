/*
 * Data-driven tests that pin the registry's fixed texts and risk levels, and the contract checks
 * built from them. Each check list comes from a route verdict, the registry entry of its action
 * and four facts about the workspace. One pair of functions goes through the twenty actions with
 * all facts true; another turns one fact off at a time and compares the order of the check titles
 * as well as the status. The expected texts are written out here, so a change of wording in the
 * registry has to be repeated in these rows.
 */
#include <QTest>

#include "ai/supervisor/SupervisorRegistry.h"

using namespace Qt::StringLiterals;

// QTest::addColumn and QFETCH carry values through QMetaType, so the enums and the struct used as
// column types are declared to it first.
Q_DECLARE_METATYPE(AISupervisorRouteAction)
Q_DECLARE_METATYPE(AIWorkflowActionRiskLevel)
Q_DECLARE_METATYPE(SupervisorPlanFacts)
Q_DECLARE_METATYPE(AISupervisorContractStatus)

namespace {

using A = AISupervisorRouteAction;
using R = AIWorkflowActionRiskLevel;

// Expected for the sixteen rows that pass no policy of their own; four actions state a narrower
// one.
const QString kDefaultPolicy = u"只允许调用 Registry 中的受控动作；不得绕过提案差异或直接改写正文。"_s;

// The baseline in which no target is missing. Tests copy it and clear a single flag, so a changed
// result can be traced to that flag.
SupervisorPlanFacts everythingThere()
{
    // The values are positional, but as all of them are true their order does not matter here.
    return {true, true, true, true};
}

// Finds a check by its title, since its position shifts when an action adds a check of its own.
// The pointer leads into the caller's list, which must outlive it.
const AISupervisorContractCheck *checkTitled(const QList<AISupervisorContractCheck> &checks, const QString &title)
{
    for (const AISupervisorContractCheck &check : checks) {
        if (check.title == title)
            return &check;
    }
    // No check has this title.
    return nullptr;
}

} // namespace

// The promises of the twenty route actions and the checks a plan makes of them.
class TestSupervisorRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyActionHasItsEntry_data()
    {
        QTest::addColumn<AISupervisorRouteAction>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<AIWorkflowActionRiskLevel>("risk");
        QTest::addColumn<QString>("toolPolicy");
        // Names each row after the raw value of its action, so a failure report shows which entry
        // is wrong.
        const auto row = [](A action, const QString &title, R risk, const QString &policy = kDefaultPolicy) {
            QTest::newRow(qPrintable(rawValue(action))) << action << title << risk << policy;
        };
        row(A::chat, u"回答当前问题"_s, R::readOnly);
        row(A::bootstrapNovelFromIdea, u"从 IDEA 建书"_s, R::proposal);
        row(A::editSelection, u"生成选区修改提案"_s, R::proposal);
        row(A::editCurrentFile, u"生成当前文件提案"_s, R::proposal);
        row(A::superviseChapter, u"判断当前章下一步"_s, R::readOnly);
        row(A::planProject, u"生成项目推进计划"_s, R::readOnly);
        row(A::generateChapterDraft, u"生成章节正文候选"_s, R::proposal);
        row(A::openChapterOutline, u"打开或补齐当前章细纲"_s, R::localWrite);
        row(A::openChapterDraft, u"打开或创建当前章正文"_s, R::localWrite);
        row(A::openChapterHandoff, u"打开当前章交接记录"_s, R::localWrite);
        row(A::finalizeChapter, u"确认当前章定稿"_s, R::localWrite);
        // The one canonWrite row, and the one action whose rollback check is expected to warn
        // below.
        row(A::extractChapterMemory, u"抽取当前章记忆增量"_s, R::canonWrite);
        row(A::prepareNextChapter, u"准备下一章"_s, R::localWrite);
        row(A::openChapterResearch, u"打开本章资料"_s, R::readOnly);
        row(A::openNovelSettings, u"打开设定面板"_s, R::readOnly);
        row(A::captureSkillFeedback, u"记住写作偏好"_s, R::proposal,
            u"只允许把用户偏好记录为候选，不得绕过成长队列直接写入 Skills。"_s);
        row(A::previewProjectEngineering, u"预览项目工程"_s, R::localWrite);
        row(A::updateStorygraph, u"生成 Storygraph 更新提案"_s, R::proposal,
            u"只允许生成 Storygraph Delta；不得通过图谱入口直接修改正文、Story Bible、Memory Delta 或 canon。"_s);
        row(A::inspectManuscriptReadiness, u"检查成书状态"_s, R::localWrite,
            u"只允许刷新成书编排清单和 Workflow 产物记录；真正导出必须由用户确认保存位置。"_s);
        row(A::exportManuscript, u"导出手稿"_s, R::localWrite,
            u"允许打开系统保存面板；只有用户确认保存位置后才生成导出文件。"_s);
    }
    void everyActionHasItsEntry()
    {
        QFETCH(AISupervisorRouteAction, action);
        QFETCH(QString, title);
        QFETCH(AIWorkflowActionRiskLevel, risk);
        QFETCH(QString, toolPolicy);
        // Looked up by action alone; the raw value must come back as actionName, which ties the
        // entry to the action it was asked for.
        const AISupervisorRegistryEntry entry = supervisorRegistryEntry(action);
        QCOMPARE(entry.title, title);
        QCOMPARE(entry.actionName, rawValue(action));
        QCOMPARE(entry.riskLevel, risk);
        QCOMPARE(entry.toolPolicy, toolPolicy);
        // These texts are free to change but must not be empty, so that a plan has something to
        // show for them.
        QVERIFY(!entry.expectedOutputs.isEmpty());
        QVERIFY(!entry.writeBoundary.isEmpty());
        QVERIFY(!entry.rollbackPolicy.isEmpty());
        // Every entry declares what it needs and what its products must meet.
        QVERIFY(!entry.inputRequirements.isEmpty());
        QVERIFY(!entry.outputValidators.isEmpty());
        // Mode ask and scope none go with every action here, so the three checks below must hold
        // without help from the scope.
        const AISupervisorRouteDecision verdict{AISupervisorMode::ask, AIChatScope::none, action, 0.5, {}, {}};
        const QList<AISupervisorContractCheck> checks =
            supervisorPlanContractChecks(verdict, entry, everythingThere());
        QCOMPARE(checkTitled(checks, u"输入契约"_s)->status, AISupervisorContractStatus::pass);
        QCOMPARE(checkTitled(checks, u"产物校验"_s)->status, AISupervisorContractStatus::pass);
        // Only the canon write warns about its rollback.
        QCOMPARE(checkTitled(checks, u"回滚策略"_s)->status,
                 action == A::extractChapterMemory ? AISupervisorContractStatus::warning
                                                   : AISupervisorContractStatus::pass);
        // A second lookup must give an equal entry: the registry's answer depends on the action
        // and not on earlier calls.
        QCOMPARE(entry, supervisorRegistryEntry(action));
    }

    // The lists shown are cut at three, nothing marks the rest.
    void longListsShowThree()
    {
        const AISupervisorRegistryEntry entry = supervisorRegistryEntry(A::bootstrapNovelFromIdea);
        const AISupervisorRouteDecision verdict{AISupervisorMode::plan, AIChatScope::projectSettings,
                                                A::bootstrapNovelFromIdea, 0.5, {}, {}};
        const QList<AISupervisorContractCheck> checks =
            supervisorPlanContractChecks(verdict, entry, everythingThere());
        // The validators arrive as one line joined with " / ". Three items appear here, and they
        // must be the leading ones in registry order.
        QCOMPARE(checkTitled(checks, u"产物校验"_s)->detail,
                 u"必须生成可审阅的主纲要候选 / 必须给出第一章最小施工任务 / 接受前不得写入正文、Story Bible 或 Memory"_s);
        // The same cut on plain data: five items go in, a, b and c come out, and d and e are
        // dropped without an ellipsis.
        QCOMPARE(firstThreeJoined({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}), u"a / b / c"_s);
        // The scope in the verdict picks this text, not the action, so it must equal what
        // readBoundary gives for that scope.
        QCOMPARE(checkTitled(checks, u"读取边界"_s)->detail, readBoundary(AIChatScope::projectSettings));
        QCOMPARE(readBoundary(AIChatScope::projectSettings), u"AI 可以读取项目大纲、写作指南、设定库和当前章摘要。"_s);
    }

    // Each row names one extra check and its status. An empty title means that no extra check may
    // appear, and the status of such a row is not compared.
    void missingTargetsBlockThePlan_data()
    {
        QTest::addColumn<AISupervisorRouteAction>("action");
        QTest::addColumn<SupervisorPlanFacts>("facts");
        QTest::addColumn<QString>("title");
        QTest::addColumn<AISupervisorContractStatus>("status");
        const SupervisorPlanFacts all = everythingThere();
        SupervisorPlanFacts noSelection = all;
        noSelection.hasEditorSelection = false;
        SupervisorPlanFacts noFile = all;
        noFile.hasOpenFile = false;
        SupervisorPlanFacts noChapter = all;
        noChapter.hasChapterTarget = false;
        SupervisorPlanFacts draftHandoff = all;
        draftHandoff.handoffFinalized = false;
        QTest::newRow("editSelection without a selection")
            << A::editSelection << noSelection << u"目标选区"_s << AISupervisorContractStatus::blocked;
        QTest::newRow("editCurrentFile without a file")
            << A::editCurrentFile << noFile << u"目标文件"_s << AISupervisorContractStatus::blocked;
        // Six actions share one rule: without a chapter target they are blocked under the same
        // title.
        for (A action : {A::generateChapterDraft, A::finalizeChapter, A::extractChapterMemory, A::openChapterOutline,
                         A::openChapterDraft, A::openChapterHandoff})
            QTest::newRow(qPrintable(rawValue(action) + u" without a chapter"_s))
                << action << noChapter << u"章节目标"_s << AISupervisorContractStatus::blocked;
        QTest::newRow("superviseChapter needs no chapter") << A::superviseChapter << noChapter << QString()
                                                           << AISupervisorContractStatus::pass;
        // An unfinished handoff warns and does not block, unlike a missing file, selection or
        // chapter.
        QTest::newRow("memory before the handoff is final")
            << A::extractChapterMemory << draftHandoff << u"记忆门禁"_s << AISupervisorContractStatus::warning;
        QTest::newRow("memory after it") << A::extractChapterMemory << all << QString()
                                         << AISupervisorContractStatus::pass;
    }
    void missingTargetsBlockThePlan()
    {
        QFETCH(AISupervisorRouteAction, action);
        QFETCH(SupervisorPlanFacts, facts);
        QFETCH(QString, title);
        QFETCH(AISupervisorContractStatus, status);
        const AISupervisorRouteDecision verdict{AISupervisorMode::agent, AIChatScope::currentChapter, action, 0.5, {},
                                                {}};
        const QList<AISupervisorContractCheck> checks =
            supervisorPlanContractChecks(verdict, supervisorRegistryEntry(action), facts);
        QStringList titles;
        for (const AISupervisorContractCheck &check : checks)
            titles.append(check.title);
        // The extra check stands between the boundaries and the three contract checks. Without a
        // chapter, finalizeChapter gives 读取边界, 写入边界, 章节目标, 输入契约, 产物校验, 回滚策略.
        QStringList expected{u"读取边界"_s, u"写入边界"_s};
        if (!title.isEmpty())
            expected.append(title);
        expected += {u"输入契约"_s, u"产物校验"_s, u"回滚策略"_s};
        QCOMPARE(titles, expected);
        // Index 2 follows from the order just compared: two boundary checks come first.
        if (!title.isEmpty())
            QCOMPARE(checks.at(2).status, status);
    }
};

// Runs without a GUI application. The moc include after it is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSupervisorRegistry)
#include "tst_supervisor_registry.moc"
