/*
 * Drives tasks through TaskCenterTopic and checks what reaches the workflow run held by
 * AIRunsTopic in the same vault model. A test places a run, begins a task, which links itself if
 * the run is active, and then ends the task and reads the run's last action. For success and plain
 * cancellation the tests end the task first and then report the outcome and the subtask state in
 * separate calls, whereas failTask() mirrors everything by itself. Linking can also be done later
 * by run id.
 */
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/JsonStore.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

// Lets the status travel through the test table as a column of activeRun_data().
Q_DECLARE_METATYPE(AIWorkflowRunStatus)

namespace {

// A run the supervisor dispatched, with one action and no execution yet.
AIWorkflowRun dispatchedRun(AIWorkflowRunStatus status = AIWorkflowRunStatus::dispatched,
                            const QString &instruction = u"写第3章"_s)
{
    // No id is set here, so tests read it back from the topic after storing the run. The single
    // action matters: the task's execution is looked up on the run's last action.
    AIWorkflowRun run;
    run.instruction = instruction;
    run.status = status;
    AIWorkflowActionRecord action;
    action.title = u"生成章节正文"_s;
    action.actionName = u"generateChapterDraft"_s;
    action.status = AISupervisorPlanStatus::dispatched;
    run.actions.append(action);
    return run;
}

// The id must belong to a stored task, because the index is dereferenced unchecked. The result is
// a reference into the list, so tests call this again after a change instead of keeping an older
// reference.
const NORVELLETaskRecord &taskOf(TaskCenterTopic &center, const QString &id)
{
    return center.taskCenter().tasks.at(*center.findTaskIndex(id));
}

// Valid only once a task has been linked, since the last action must exist and already carry an
// execution. activeRun() tests has_value() directly because its inactive rows never get one.
const AIWorkflowActionExecution &executionOf(AIRunsTopic &runs)
{
    return *runs.aiWorkflowRun().actions.constLast().actionExecution;
}

} // namespace

// Tasks report their progress into the workflow run they belong to.
class TestTaskWorkflowMirror : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void activeRun_data()
    {
        QTest::addColumn<AIWorkflowRunStatus>("status");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<bool>("active");
        QTest::newRow("dispatched") << AIWorkflowRunStatus::dispatched << u"写第3章"_s << true;
        QTest::newRow("routing") << AIWorkflowRunStatus::routing << u"写第3章"_s << true;
        // The status alone would make this run active; an instruction of nothing but whitespace
        // rules it out.
        QTest::newRow("blank instruction") << AIWorkflowRunStatus::dispatched << u" \n"_s << false;
        QTest::newRow("completed") << AIWorkflowRunStatus::completed << u"写第3章"_s << false;
        QTest::newRow("idle") << AIWorkflowRunStatus::idle << u"写第3章"_s << false;
    }

    void activeRun()
    {
        QFETCH(AIWorkflowRunStatus, status);
        QFETCH(QString, instruction);
        QFETCH(bool, active);
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        // The run has to be in place before beginTask(), which gets no run id and finds the active
        // run on its own.
        runs.aiWorkflowRun = dispatchedRun(status, instruction);
        TaskCenterTopic &center = vault.model().taskCenter();
        QCOMPARE(center.activeAIWorkflowRunID(), active ? runs.aiWorkflowRun().id : QString());
        // One condition decides three results. For the completed row the active id is empty, the
        // task stays unlinked and the action gets no execution; for the dispatched row all three
        // are present.
        const QString id = center.beginTask(NORVELLETaskKind::aiGeneration, u"生成"_s, {}, {}, {}, {});
        QCOMPARE(taskOf(center, id).workflowRunID, center.activeAIWorkflowRunID());
        QCOMPARE(runs.aiWorkflowRun().actions.constLast().actionExecution.has_value(), active);
    }

    void aSucceededTaskReportsItsArtifact()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.aiWorkflowRun = dispatchedRun();
        const QString runID = runs.aiWorkflowRun().id;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id = center.beginTask(NORVELLETaskKind::aiGeneration, u"生成第3章"_s, {}, {}, {}, {});
        QCOMPARE(taskOf(center, id).workflowRunID, runID);
        {
            // The block keeps these references to the state before completion. The calls after it
            // change the run, so the execution is fetched afresh there.
            const AIWorkflowActionExecution &execution = executionOf(runs);
            QCOMPARE(execution.taskCenterID, id);
            QCOMPARE(execution.subtasks.size(), 1);
            const AIWorkflowSubtaskRecord &subtask = execution.subtasks[0];
            // The subtask's id is the task's id with a prefix. The later status update therefore
            // shows up on this same subtask, and the count stays at one.
            QCOMPARE(subtask.id, u"task-"_s + id);
            QCOMPARE(subtask.role, u"生成第3章"_s);
            QCOMPARE(subtask.capability, u"任务中心 handler 子任务"_s);
            QCOMPARE(subtask.status, AIWorkflowSubtaskStatus::running);
            QCOMPARE(subtask.summary, u"任务已创建并进入运行。"_s);
            QCOMPARE(subtask.allowedOutputs,
                     QStringList({u"candidate"_s, u"report"_s, u"artifact"_s, u"no_direct_write"_s}));
            QCOMPARE(runs.aiWorkflowRun().events.constFirst().title, u"动作任务已关联"_s);
        }

        // Completing the task and reporting to the run are separate steps: this call ends the task
        // record, the next adds the outcome, and the last moves the subtask from running to
        // succeeded.
        center.completeTask(id, u"候选正文已生成"_s);
        center.recordTaskWorkflowEvent(id, AIWorkflowActionOutcomeStatus::producedArtifact, u"任务完成"_s,
                                       u"候选正文已生成"_s);
        center.updateTaskSubtask(id, AIWorkflowSubtaskStatus::succeeded, u"候选正文已生成"_s);
        const AIWorkflowActionExecution &execution = executionOf(runs);
        QCOMPARE(execution.outcomes.size(), 1);
        QCOMPARE(execution.outcomes[0].status, AIWorkflowActionOutcomeStatus::producedArtifact);
        QCOMPARE(execution.outcomes[0].taskCenterID, id);
        // A produced artifact takes the execution to validating, not straight to a finished phase.
        QCOMPARE(execution.phase, AIWorkflowExecutorPhase::validating);
        QCOMPARE(execution.subtasks.size(), 1);
        QCOMPARE(execution.subtasks[0].status, AIWorkflowSubtaskStatus::succeeded);
        // The kernel's recent events are read from the end of their list, while the run's own link
        // event was read from the front of its list.
        QCOMPARE(runs.aiInteractionKernel().recentEvents.constLast().source, u"AIWorkflowActionOutcome"_s);
        QCOMPARE(runs.aiInteractionKernel().recentEvents.constLast().kind, AIInteractionEventKind::producedArtifact);
        QCOMPARE(runs.aiWorkflowRun().manifest.taskCenterIDs, QStringList{id});

        // What was mirrored is on disk and reads back.
        auto stored = readJsonStore<AIWorkflowRunStore>(vault.path(u".norvelle/ai_workflows.json"_s));
        // Checked before the value is used, because constFirst() needs a stored run to be there.
        QVERIFY(stored.loaded());
        // Compares the whole run, so a field that equality covers must survive the round trip
        // through JSON. No save is requested in this test; the calls above have already written
        // the file.
        QCOMPARE(stored.value.runs.constFirst(), runs.aiWorkflowRun());
        QCOMPARE(stored.value.schemaVersion, 2);
    }

    void aCancelledTaskReportsNoArtifact()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.aiWorkflowRun = dispatchedRun();
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id = center.beginTask(NORVELLETaskKind::aiGeneration, u"生成"_s, {}, {}, {}, {});
        center.cancelTask(id, u"用户已停止生成"_s);
        // For the run, a cancellation is a failed outcome paired with a skipped subtask. Only the
        // task record itself says cancelled.
        center.recordTaskWorkflowEvent(id, AIWorkflowActionOutcomeStatus::failed, u"任务已取消"_s, u"用户已停止生成"_s);
        center.updateTaskSubtask(id, AIWorkflowSubtaskStatus::skipped, u"用户已停止生成"_s);
        // A result that arrives after cancellation must change nothing. All three success calls
        // are repeated here, and the checks below still find one failed outcome, a skipped subtask
        // and a cancelled task.
        center.completeTask(id, u"晚到的结果"_s);
        center.recordTaskWorkflowEvent(id, AIWorkflowActionOutcomeStatus::producedArtifact, u"任务完成"_s, u"x"_s);
        center.updateTaskSubtask(id, AIWorkflowSubtaskStatus::succeeded, u"x"_s);
        const AIWorkflowActionExecution &execution = executionOf(runs);
        QCOMPARE(execution.outcomes.size(), 1);
        QCOMPARE(execution.outcomes[0].status, AIWorkflowActionOutcomeStatus::failed);
        QCOMPARE(execution.subtasks[0].status, AIWorkflowSubtaskStatus::skipped);
        QCOMPARE(taskOf(center, id).status, NORVELLETaskStatus::cancelled);
    }

    // Releasing a task that had already ended leaves both its record and its
    // workflow run as they were: the run never hears "任务已取消" for it.
    void releasingAFinishedTaskRecordsNoCancellation()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.aiWorkflowRun = dispatchedRun();
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id = center.beginTask(NORVELLETaskKind::aiGeneration, u"生成"_s, {}, {}, {}, {});
        center.completeTask(id, u"模型请求完成"_s);
        center.recordTaskWorkflowEvent(id, AIWorkflowActionOutcomeStatus::producedArtifact, u"任务完成"_s, u"x"_s);
        center.updateTaskSubtask(id, AIWorkflowSubtaskStatus::succeeded, u"x"_s);
        // A marker text, set after the completing calls so that a status written by
        // releaseAsCancelled() would replace it and be noticed.
        center.taskCenterStatus = u"原状态"_s;
        center.releaseAsCancelled(id, u"用户已停止生成，底层请求已取消。"_s);
        const AIWorkflowActionExecution &execution = executionOf(runs);
        QCOMPARE(execution.outcomes.size(), 1);
        QCOMPARE(execution.outcomes[0].status, AIWorkflowActionOutcomeStatus::producedArtifact);
        QCOMPARE(execution.subtasks[0].status, AIWorkflowSubtaskStatus::succeeded);
        QCOMPARE(taskOf(center, id).status, NORVELLETaskStatus::succeeded);
        QCOMPARE(center.taskCenterStatus(), u"原状态"_s);

        // A running one is cancelled and the run hears of it.
        const QString running = center.beginTask(NORVELLETaskKind::aiGeneration, u"生成"_s, {}, {}, {}, {});
        center.releaseAsCancelled(running, u"用户已停止生成，底层请求已取消。"_s);
        QCOMPARE(taskOf(center, running).status, NORVELLETaskStatus::cancelled);
        // The reason passed in becomes the visible status, which the finished task above did not
        // allow.
        QCOMPARE(center.taskCenterStatus(), u"用户已停止生成，底层请求已取消。"_s);
    }

    void aFailureIsMirroredWithItsRetryPolicy()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        runs.aiWorkflowRun = dispatchedRun();
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id = center.beginTask(NORVELLETaskKind::aiGeneration, u"生成"_s, {}, {}, {}, {});
        // No separate outcome or subtask call follows: failTask() alone has to produce everything
        // checked below.
        center.failTask(id, u"HTTP 500 upstream error"_s, std::nullopt);
        const AIWorkflowRun &run = runs.aiWorkflowRun();
        const AIWorkflowActionExecution &execution = executionOf(runs);
        const AIWorkflowActionOutcome &outcome = execution.outcomes.constLast();
        QCOMPARE(outcome.status, AIWorkflowActionOutcomeStatus::failed);
        QCOMPARE(outcome.title, u"任务失败"_s);
        QCOMPARE(outcome.detail, u"HTTP 500 upstream error"_s);
        const QString general =
            u"重试策略：优先修复输入、配置、网络或产物校验；再次由 AI Router 判断动作，不新增按钮路径。"_s;
        QCOMPARE(outcome.retryPolicy, std::optional<QString>(general));
        // The review closes with the same policy text that the outcome holds in its own field, so
        // rewording one means rewording both.
        QVERIFY(outcome.failureReview->endsWith(general));
        // The failure shows at each level: execution and action become blocked, the run and the
        // subtask failed.
        QCOMPARE(execution.phase, AIWorkflowExecutorPhase::blocked);
        QCOMPARE(run.actions.constLast().status, AISupervisorPlanStatus::blocked);
        QCOMPARE(run.status, AIWorkflowRunStatus::failed);
        QCOMPARE(execution.subtasks[0].status, AIWorkflowSubtaskStatus::failed);
        QCOMPARE(execution.subtasks[0].summary, u"HTTP 500 upstream error"_s);
        QStringList titles;
        for (const AIWorkflowEvent &event : run.events)
            titles.append(event.title);
        // Needed before the position check. For a missing title indexOf() gives -1, and -1 + 1
        // would equal 0, the index of an outcome event at the front.
        QVERIFY(titles.contains(u"失败复盘已登记"_s));
        QCOMPARE(titles.indexOf(u"失败复盘已登记"_s) + 1, titles.indexOf(u"动作结果 · failed"_s));
        QVERIFY(run.manifest.riskFlags.contains(u"需要失败复盘"_s));
    }

    void linkingLater()
    {
        VaultFixture vault;
        AIRunsTopic &runs = vault.model().aiRuns();
        TaskCenterTopic &center = vault.model().taskCenter();
        // No run has been placed yet, so the task starts without a link.
        const QString id = center.beginTask(NORVELLETaskKind::researchAI, u"资料理解"_s, {}, {}, {}, {});
        // A completed run is not active and would not be picked up by beginTask(), yet linking to
        // it by id must still work.
        runs.aiWorkflowRun = dispatchedRun(AIWorkflowRunStatus::completed);
        const QString runID = runs.aiWorkflowRun().id;
        // Taken as a baseline, so lines written by beginTask() itself do not matter.
        const qsizetype lines = taskOf(center, id).logs.size();

        // A blank id is ignored without a log line.
        center.linkTaskToWorkflowRun(id, u" \n"_s);
        QCOMPARE(taskOf(center, id).logs.size(), lines);
        QVERIFY(taskOf(center, id).workflowRunID.isEmpty());

        // Surrounding whitespace is trimmed before the id is stored. The second call then names
        // the run already linked and must add nothing, which leaves one new log line and one link
        // event for the two calls.
        center.linkTaskToWorkflowRun(id, u"  "_s + runID + u"\n"_s);
        center.linkTaskToWorkflowRun(id, runID);
        const NORVELLETaskRecord &task = taskOf(center, id);
        QCOMPARE(task.workflowRunID, runID);
        QCOMPARE(task.logs.size(), lines + 1);
        QCOMPARE(task.logs.constLast().message, u"已关联 AI Workflow："_s + runID.left(12));
        QCOMPARE(task.logs.constLast().stage, u"Workflow"_s);
        QCOMPARE(executionOf(runs).taskCenterID, id);
        qsizetype linkEvents = 0;
        // Each comparison adds 0 or 1, so the sum is the number of link events.
        for (const AIWorkflowEvent &event : runs.aiWorkflowRun().events)
            linkEvents += event.title == u"动作任务已关联"_s;
        QCOMPARE(linkEvents, 1);
    }
};

QTEST_GUILESS_MAIN(TestTaskWorkflowMirror)
#include "tst_task_workflow_mirror.moc"
