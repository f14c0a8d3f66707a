/*
 * Checks how a manuscript export is traced as a workflow run linked to a task center task. A run
 * is opened for a task, artifacts are registered on it one by one, and it closes either through a
 * registration flagged as the last one or through finishManuscriptBuildWorkflow. The tests keep
 * the run id and look the run up again after each step, because they hold copies that do not
 * follow later changes. The clock is replaced for each test, so creation times can be compared
 * exactly.
 */
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/ManuscriptBuildWorkflow.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "memory/MemoryHardCases.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

// Needed for the enum to serve as a test data column and be fetched again with QFETCH.
Q_DECLARE_METATYPE(ManuscriptBuildEnd)

namespace {

using K = AIWorkflowArtifactKind;
using St = AIWorkflowArtifactStatus;

// A build task of the task center, as the readiness check or the export opens it.
QString buildTask(AppModel &app)
{
    // Returns the new task's id, which ties the run to the task: the run's execution stores it,
    // and the task in turn receives the run's id.
    return app.taskCenter().beginTask(NORVELLETaskKind::manuscriptBuild, u"导出手稿"_s, QString(), QString(),
                                      u"exportManuscript"_s, {});
}

// Keeps the order of the events and any repeats, so a title can be counted.
QStringList eventTitles(const AIWorkflowRun &run)
{
    QStringList titles;
    for (const AIWorkflowEvent &event : run.events)
        titles.append(event.title);
    return titles;
}

} // namespace

// The manuscript build traced as a workflow run: its opening, the three
// artifacts and how a build that did not complete ends.
class TestManuscriptBuildWorkflow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row, so a test that moves the time does not
    // affect the next one.
    void init()
    {
        m_time = QDateTime(QDate(2026, 3, 9), QTime(21, 40));
        // The callback reads m_time at each call, so assigning to m_time is enough to move the
        // application's clock.
        m_clock = std::make_unique<Clock::Override>([this] { return m_time; });
    }
    void cleanup()
    {
        // Ends this override before init makes the next. Otherwise the assignment in init would
        // construct the new override while the old one still existed.
        m_clock.reset();
        // The observer set by one test refers to a list local to that test. Clearing it here also
        // covers a test that a failed check ended early.
        setMemoryHardCaseObserver({});
    }

    // Opening a run needs a task id, trims its arguments and happens once per task.
    void openingTheRun()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        // A blank task id gives an empty run id and leaves the list of runs empty.
        QCOMPARE(beginManuscriptBuildWorkflow(app, u" \n"_s, ManuscriptExportFormat::docx, u"书.docx"_s), QString());
        QVERIFY(app.aiRuns().aiWorkflowRuns().runs.isEmpty());

        const QString task = buildTask(app);
        // The id and the file name carry extra whitespace; the checks below expect both without
        // it.
        const QString runID =
            beginManuscriptBuildWorkflow(app, u" "_s + task + u"\n"_s, ManuscriptExportFormat::docx, u" 书.docx "_s);
        QVERIFY(!runID.isEmpty());
        // A second opening for the same task returns the existing run. Its new format and name are
        // ignored: the instruction still reads DOCX and the target is still 书.docx.
        QCOMPARE(beginManuscriptBuildWorkflow(app, task, ManuscriptExportFormat::pdf, u"别的.pdf"_s), runID);
        QCOMPARE(app.aiRuns().aiWorkflowRuns().runs.size(), 1);

        const AIWorkflowRun run = *app.aiRuns().findAIWorkflowRun(runID);
        QCOMPARE(run.instruction, u"导出手稿：DOCX"_s);
        QCOMPARE(run.routerSource, u"本地成书编排"_s);
        QCOMPARE(run.status, AIWorkflowRunStatus::dispatched);
        QCOMPARE(run.actions.size(), 1);
        const AIWorkflowActionRecord &action = run.actions.constFirst();
        QCOMPARE(action.title, u"手稿成书构建"_s);
        QCOMPARE(action.actionName, u"buildManuscript"_s);
        QCOMPARE(action.expectedOutputs, (QStringList{u"成书编排清单"_s, u"手稿导出产物"_s, u"手稿导出收据"_s}));
        // The export is recorded as read-only because it produces files and leaves the
        // manuscript's text alone, as the event's last line says.
        QCOMPARE(action.actionContract->riskLevel, AIWorkflowActionRiskLevel::readOnly);
        QCOMPARE(action.actionExecution->phase, AIWorkflowExecutorPhase::executing);
        QCOMPARE(action.actionExecution->statusLine, u"正在生成成书编排清单和手稿导出产物：书.docx"_s);
        QCOMPARE(action.actionExecution->taskCenterID, task);
        QCOMPARE(run.events.size(), 1);
        QCOMPARE(run.events.constFirst().title, u"手稿构建 Workflow 已创建"_s);
        QCOMPARE(run.events.constFirst().detail,
                 u"格式：DOCX\n目标：书.docx\n边界：导出只生成产物，不直接修改正文 canon。"_s);
        // The link runs both ways: the execution names the task and the task names the run.
        QCOMPARE(app.taskCenter().taskCenter().tasks.constFirst().workflowRunID, runID);
    }

    // A name of spaces counts as none. The status line then ends without a file name, and the
    // target line is left out of the event instead of being shown empty.
    void anExportWithoutAnOutputName()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        const QString runID =
            beginManuscriptBuildWorkflow(app, buildTask(app), ManuscriptExportFormat::plainText, u"  "_s);
        const AIWorkflowRun run = *app.aiRuns().findAIWorkflowRun(runID);
        QCOMPARE(run.instruction, u"导出手稿：纯文本"_s);
        QCOMPARE(run.actions.constFirst().actionExecution->statusLine, u"正在生成成书编排清单和手稿导出产物。"_s);
        QCOMPARE(run.events.constFirst().detail, u"格式：纯文本\n边界：导出只生成产物，不直接修改正文 canon。"_s);
    }

    // Four registrations give three artifacts, since the manifest is registered twice. Only the
    // last call, with its final argument true, completes the run.
    void theExportRegistersThreeArtifacts()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        const QString task = buildTask(app);
        const QString runID = beginManuscriptBuildWorkflow(app, task, ManuscriptExportFormat::docx, u"书.docx"_s);
        const QString manifest = u".norvelle/manuscript_assembly.json"_s;

        recordManuscriptBuildArtifact(app, runID, task, K::manuscriptAssembly, u"成书编排清单"_s, manifest,
                                      u"第一次"_s, St::ready, false);
        // Copied before the second registration, so the id and creation time can be compared with
        // what the run holds afterwards.
        const AIWorkflowArtifact first = app.aiRuns().findAIWorkflowRun(runID)->artifacts.constFirst();
        // Moves the clock by two minutes; an artifact that was replaced instead of updated would
        // then show a later creation time.
        m_time = m_time.addSecs(120);
        recordManuscriptBuildArtifact(app, runID, task, K::manuscriptAssembly, u"成书编排清单"_s, manifest,
                                      u"第二次"_s, St::ready, false);
        AIWorkflowRun run = *app.aiRuns().findAIWorkflowRun(runID);
        QCOMPARE(run.artifacts.size(), 1);
        QCOMPARE(run.artifacts.constFirst().id, first.id);
        QCOMPARE(run.artifacts.constFirst().createdAt, first.createdAt);
        QCOMPARE(run.artifacts.constFirst().summary, u"第二次"_s);
        QCOMPARE(run.artifacts.constFirst().boundary,
                 u"成书编排清单是只读投影，不是真源；不能通过修改清单伪造成书完成度。"_s);
        // Points into the local copy of the run. Assigning a new copy to run further down makes
        // this pointer stale, so it is set again there before use.
        const AIWorkflowActionExecution *execution = &*run.actions.constLast().actionExecution;
        // Outcomes are a log and grow with each registration, while the subtask belongs to the
        // artifact and stays single: two calls give two outcomes and one subtask.
        QCOMPARE(execution->outcomes.size(), 2);
        QCOMPARE(execution->subtasks.size(), 1); // both registrations name the kept artifact
        for (const AIWorkflowActionOutcome &outcome : execution->outcomes) {
            QCOMPARE(outcome.status, AIWorkflowActionOutcomeStatus::producedArtifact);
            QCOMPARE(outcome.artifactID, first.id);
        }
        QCOMPARE(execution->subtasks.constFirst().id, u"manuscript-"_s + first.id);
        QCOMPARE(execution->subtasks.constFirst().capability, u"导出前编排检查"_s);
        QCOMPARE(eventTitles(run).count(u"手稿产物已登记"_s), 2);
        // The lines are the title, the name of the artifact's kind, the path and the summary. For
        // the manifest the title and the kind's name are the same, hence the repeated line.
        QCOMPARE(run.events.constLast().detail,
                 u"成书编排清单\n成书编排清单\n路径：.norvelle/manuscript_assembly.json\n第二次"_s);
        QCOMPARE(run.status, AIWorkflowRunStatus::dispatched);
        // The action has moved on to validating while the run itself is still dispatched, so the
        // two states have to be checked separately.
        QCOMPARE(execution->phase, AIWorkflowExecutorPhase::validating);

        recordManuscriptBuildArtifact(app, runID, task, K::manuscriptExport, u"DOCX 手稿"_s, u"/tmp/书.docx"_s,
                                      u"已写出"_s, St::ready, false);
        // A finished export file does not complete the run; the receipt is still to come.
        QCOMPARE(app.aiRuns().findAIWorkflowRun(runID)->status, AIWorkflowRunStatus::dispatched);
        recordManuscriptBuildArtifact(app, runID, task, K::manuscriptExportReceipt, u"手稿导出收据"_s,
                                      u".norvelle/exports/receipt.json"_s, u"hash 一致"_s, St::ready, true);
        run = *app.aiRuns().findAIWorkflowRun(runID);
        QCOMPARE(run.status, AIWorkflowRunStatus::completed);
        QCOMPARE(run.artifacts.size(), 3);
        execution = &*run.actions.constLast().actionExecution;
        QCOMPARE(execution->phase, AIWorkflowExecutorPhase::completed);
        QCOMPARE(execution->statusLine,
                 u"手稿构建已完成，导出产物和收据可从任务中心或 Workflow 产物记录反查。"_s);
        QCOMPARE(execution->subtasks.size(), 3);
        QCOMPARE(execution->subtasks.constLast().capability, u"导出一致性收据"_s);
    }

    // A skipped artifact is still recorded, but its outcome is rejected, its subtask skipped and
    // its event a warning. The run stays open because the registration was not flagged as the
    // last.
    void aSkippedArtifact()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        const QString task = buildTask(app);
        const QString runID = beginManuscriptBuildWorkflow(app, task, ManuscriptExportFormat::markdown, QString());
        recordManuscriptBuildArtifact(app, runID, task, K::manuscriptExport, u"手稿"_s, QString(), u"格式不支持"_s,
                                      St::skipped, false);
        const AIWorkflowRun run = *app.aiRuns().findAIWorkflowRun(runID);
        const AIWorkflowActionExecution &execution = *run.actions.constLast().actionExecution;
        QCOMPARE(execution.outcomes.constLast().status, AIWorkflowActionOutcomeStatus::rejected);
        QCOMPARE(execution.subtasks.constLast().status, AIWorkflowSubtaskStatus::skipped);
        QCOMPARE(run.events.constLast().level, AIWorkflowEventLevel::warning);
        // The artifact has no path, so the path line is left out and the title, kind and summary
        // remain.
        QCOMPARE(run.events.constLast().detail, u"手稿\n手稿导出产物\n格式不支持"_s);
        QCOMPARE(run.artifacts.constFirst().status, St::skipped);
        QCOMPARE(run.status, AIWorkflowRunStatus::dispatched);
    }

    // Each call passes true as its last argument, so one that was wrongly accepted would complete
    // a run and not merely add an artifact.
    void registrationsThatAreIgnored()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        const QString task = buildTask(app);
        const QString runID = beginManuscriptBuildWorkflow(app, task, ManuscriptExportFormat::html, QString());
        // The whole run is compared with this copy, which also catches a stray event or a changed
        // status.
        const AIWorkflowRun before = *app.aiRuns().findAIWorkflowRun(runID);
        // The run and task are valid here; the call is ignored because a proposal is not one of
        // the manuscript kinds.
        recordManuscriptBuildArtifact(app, runID, task, K::proposal, u"提案"_s, QString(), QString(), St::ready, true);
        recordManuscriptBuildArtifact(app, QString(), task, K::manuscriptAssembly, u"清单"_s, QString(), QString(),
                                      St::ready, true);
        recordManuscriptBuildArtifact(app, u"NO-SUCH-RUN"_s, task, K::manuscriptAssembly, u"清单"_s, QString(),
                                      QString(), St::ready, true);
        QCOMPARE(*app.aiRuns().findAIWorkflowRun(runID), before);
        // An unknown run id must not create a run either.
        QCOMPARE(app.aiRuns().aiWorkflowRuns().runs.size(), 1);
    }

    void aBuildThatDidNotComplete_data()
    {
        QTest::addColumn<ManuscriptBuildEnd>("end");
        QTest::addColumn<AIWorkflowRunStatus>("status");
        QTest::addColumn<QString>("lastEvent");
        QTest::addColumn<int>("reviews");
        // A failure is reported once to the hard case observer; a cancellation is not reported.
        QTest::newRow("failed") << ManuscriptBuildEnd::failed << AIWorkflowRunStatus::failed << u"动作结果 · failed"_s
                                << 1;
        QTest::newRow("cancelled") << ManuscriptBuildEnd::cancelled << AIWorkflowRunStatus::cancelled
                                   << u"手稿构建已取消"_s << 0;
    }
    void aBuildThatDidNotComplete()
    {
        QFETCH(ManuscriptBuildEnd, end);
        QFETCH(AIWorkflowRunStatus, status);
        QFETCH(QString, lastEvent);
        QFETCH(int, reviews);
        VaultFixture vault;
        AppModel &app = vault.model();
        QList<MemoryHardCaseReport> reports;
        // Set before the build starts, so a report made at any point of it is counted.
        setMemoryHardCaseObserver([&reports](const MemoryHardCaseReport &report) { reports.append(report); });
        const QString task = buildTask(app);
        const QString runID = beginManuscriptBuildWorkflow(app, task, ManuscriptExportFormat::pdf, u"书.pdf"_s);
        // Gives the run an earlier outcome, so the failure checked below has to be added after it
        // as the last one.
        recordManuscriptBuildArtifact(app, runID, task, K::manuscriptAssembly, u"成书编排清单"_s,
                                      u".norvelle/manuscript_assembly.json"_s, QString(), St::ready, false);

        finishManuscriptBuildWorkflow(app, runID, task, end, u"磁盘已满"_s);

        const AIWorkflowRun run = *app.aiRuns().findAIWorkflowRun(runID);
        QCOMPARE(run.status, status);
        QCOMPARE(run.events.constLast().title, lastEvent);
        QVERIFY(run.events.constLast().detail.contains(u"磁盘已满"_s));
        QCOMPARE(reports.size(), reviews);
        if (end == ManuscriptBuildEnd::cancelled)
            QCOMPARE(run.events.constLast().kind, AIWorkflowEventKind::cancelled);
        if (end == ManuscriptBuildEnd::failed) {
            // The failure is the export's, by its own title.
            QVERIFY(!run.actions.isEmpty() && run.actions.constLast().actionExecution);
            const QList<AIWorkflowActionOutcome> &outcomes = run.actions.constLast().actionExecution->outcomes;
            QVERIFY(!outcomes.isEmpty());
            QCOMPARE(outcomes.constLast().status, AIWorkflowActionOutcomeStatus::failed);
            QCOMPARE(outcomes.constLast().title, u"手稿导出失败"_s);
        }
        // A task begun afterwards is no subtask of the ended build.
        const QString later = app.taskCenter().beginTask(NORVELLETaskKind::other, u"之后的任务"_s, QString(),
                                                         QString(), QString(), {});
        // Finds the later task by its id, so the check does not depend on the order of the task
        // list.
        for (const NORVELLETaskRecord &record : app.taskCenter().taskCenter().tasks) {
            if (record.id == later)
                QVERIFY(record.workflowRunID.isEmpty());
        }
        // Ending it again changes nothing.
        finishManuscriptBuildWorkflow(app, runID, task, ManuscriptBuildEnd::failed, u"又一次"_s);
        // The second call asks for failed in both rows, so a cancelled run must also stay
        // cancelled and gain no event.
        QCOMPARE(*app.aiRuns().findAIWorkflowRun(runID), run);
    }

private:
    // The time the application sees during a test; it moves only when a test assigns to it.
    QDateTime m_time;
    // Owns the clock override, which lasts from init to cleanup.
    std::unique_ptr<Clock::Override> m_clock;
};

QTEST_GUILESS_MAIN(TestManuscriptBuildWorkflow)
#include "tst_manuscript_build_workflow.moc"
