// Director checkpoints in a vault with the real task center, workflow runs
// and interaction log: what one step moves and mirrors, the feedback of a
// chapter commit and of a confirmed Memory Delta, and the failure review.

#include <QFileInfo>
#include <QTest>

#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorRuntimeStore.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "memory/MemoryHardCases.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

using Kind = AIDirectorCheckpointKind;
using Step = NORVELLETaskCheckpointStatus;
using RunStatus = AIDirectorRuntimeStatus;

const QString kStoreFile = u".norvelle/story_runtime/director_runtime.json"_s;

AIWorkflowRun workflowRun(const QString &id)
{
    AIWorkflowRun run;
    run.id = id;
    run.instruction = u"写第1章到第4章"_s;
    run.status = AIWorkflowRunStatus::dispatched;
    AIWorkflowActionRecord action;
    action.actionName = u"aiDirectorPipeline"_s;
    action.actionExecution = AIWorkflowActionExecution::started(u"2026-03-01 09:00"_s);
    run.actions.append(action);
    return run;
}

// A running director run of chapters 1 to 4, tied to the workflow run W1 and
// to `task`.
AIDirectorRuntimeRun directorRun(const QString &id, const QString &task, RunStatus status = RunStatus::running)
{
    AIDirectorRuntimeRun run;
    run.id = id;
    run.goal = u"第1章到第4章"_s;
    run.targetFilePath = u"01_正文卷/第1章_开端_正文.md"_s;
    run.chapterNumber = 1;
    run.chapterLabel = u"第1章"_s;
    run.targetChapterNumber = 4;
    run.plannedChapterNumbers = {1, 2, 3, 4};
    run.status = status;
    run.workflowRunID = u"W1"_s;
    run.taskCenterID = task;
    run.createdAt = u"2026-03-01 09:00"_s;
    run.updatedAt = run.createdAt;
    run.sessionFamily = normalizedSessionFamily(run, run.createdAt);
    return run;
}

DirectorCheckpointReport step(const QString &runID, Kind kind, Step status, const QString &summary = {})
{
    DirectorCheckpointReport report;
    report.runID = runID;
    report.kind = kind;
    report.status = status;
    report.summary = summary;
    return report;
}

// The vault, a task, the workflow run W1 and the director run R1.
struct DirectorVault {
    VaultFixture vault;
    AIRunsTopic &runs = vault.model().aiRuns();
    QString task;

    explicit DirectorVault(RunStatus status = RunStatus::running)
    {
        task = vault.model().taskCenter().beginTask(NORVELLETaskKind::other, u"多章节推进"_s, {}, u"m"_s, {}, {});
        runs.saveAIWorkflowRuns(workflowRun(u"W1"_s));
        runs.aiDirectorRuntime = AIDirectorRuntimeStore{1, {directorRun(u"R1"_s, task, status)}};
    }
    const AIDirectorRuntimeRun &run() const { return runs.aiDirectorRuntime().runs.constFirst(); }
    QList<AIWorkflowSubtaskRecord> subtasks() const
    {
        return runs.findAIWorkflowRun(u"W1"_s)->actions.constLast().actionExecution->subtasks;
    }
    // The task's checkpoints of the director (the task center keeps its own
    // beside them).
    QList<NORVELLETaskCheckpoint> taskCheckpoints()
    {
        QList<NORVELLETaskCheckpoint> director;
        for (const NORVELLETaskRecord &record : vault.model().taskCenter().taskCenter().tasks) {
            if (record.id != task)
                continue;
            for (const NORVELLETaskCheckpoint &checkpoint : record.checkpoints) {
                if (checkpoint.stage == u"Director Runtime")
                    director.append(checkpoint);
            }
        }
        return director;
    }
    // Each step of the run has, as the last entry of its label in the task,
    // the status it has in the run: the task shows no step running or
    // pending that the run ended.
    void taskFollowsTheSteps()
    {
        const QList<NORVELLETaskCheckpoint> inTask = taskCheckpoints();
        QList<AIDirectorCheckpointKind> seen;
        const QList<AIDirectorRuntimeCheckpoint> &steps = run().checkpoints;
        for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
            if (seen.contains(it->kind))
                continue;
            seen.append(it->kind);
            const auto entry = std::find_if(inTask.crbegin(), inTask.crend(), [&](const NORVELLETaskCheckpoint &c) {
                return c.label == rawValue(it->kind);
            });
            QVERIFY2(entry != inTask.crend(), qPrintable(rawValue(it->kind)));
            QVERIFY2(entry->status == it->status, qPrintable(rawValue(it->kind) + u" "_s + rawValue(entry->status)));
        }
    }
};

// Every hard case filed while it lives.
struct HardCaseWatch {
    QList<MemoryHardCaseReport> reports;
    std::function<void(const MemoryHardCaseReport &)> onFiled;
    HardCaseWatch()
    {
        setMemoryHardCaseObserver([this](const MemoryHardCaseReport &report) {
            reports.append(report);
            if (onFiled)
                onFiled(report);
        });
    }
    ~HardCaseWatch() { setMemoryHardCaseObserver({}); }
};

ChapterCommitRecord commitOf(qint64 chapter, ChapterCommitStatus status, const QString &workflowRunID = {})
{
    ChapterCommitRecord commit;
    commit.id = u"CC%1"_s.arg(chapter);
    commit.chapterNumber = chapter;
    commit.status = status;
    commit.workflowRunID = workflowRunID;
    commit.targetFilePath = u"01_正文卷/第%1章_正文.md"_s.arg(chapter);
    commit.reviewSummary = u"正文与合同冲突"_s;
    return commit;
}

} // namespace

Q_DECLARE_METATYPE(AIDirectorCheckpointKind)
Q_DECLARE_METATYPE(NORVELLETaskCheckpointStatus)
Q_DECLARE_METATYPE(AIDirectorRuntimeStatus)
Q_DECLARE_METATYPE(ChapterCommitStatus)

class TestDirectorCheckpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { BackgroundWriter::flushAll(); }

    // The run's status after a checkpoint: five step statuses, a proposal
    // review or another kind, on a run waiting for review, failed or completed.
    void runStatusAfterACheckpoint_data()
    {
        QTest::addColumn<NORVELLETaskCheckpointStatus>("status");
        QTest::addColumn<AIDirectorCheckpointKind>("kind");
        QTest::addColumn<AIDirectorRuntimeStatus>("before");
        QTest::addColumn<AIDirectorRuntimeStatus>("after");
        const auto row = [](const char *name, Step status, Kind kind, RunStatus before, RunStatus after) {
            QTest::newRow(name) << status << kind << before << after;
        };
        const Kind review = Kind::proposalReview;
        const Kind other = Kind::generation;
        row("pending review, waiting", Step::pending, review, RunStatus::waitingReview, RunStatus::waitingReview);
        row("pending review, failed", Step::pending, review, RunStatus::failed, RunStatus::waitingReview);
        row("pending review, completed", Step::pending, review, RunStatus::completed, RunStatus::waitingReview);
        row("pending other, waiting", Step::pending, other, RunStatus::waitingReview, RunStatus::waitingReview);
        row("pending other, failed", Step::pending, other, RunStatus::failed, RunStatus::failed);
        row("pending other, completed", Step::pending, other, RunStatus::completed, RunStatus::completed);
        row("running review, waiting", Step::running, review, RunStatus::waitingReview, RunStatus::running);
        row("running review, failed", Step::running, review, RunStatus::failed, RunStatus::running);
        row("running review, completed", Step::running, review, RunStatus::completed, RunStatus::running);
        row("running other, waiting", Step::running, other, RunStatus::waitingReview, RunStatus::running);
        row("running other, failed", Step::running, other, RunStatus::failed, RunStatus::running);
        row("running other, completed", Step::running, other, RunStatus::completed, RunStatus::running);
        row("completed review, waiting", Step::completed, review, RunStatus::waitingReview, RunStatus::waitingReview);
        row("completed review, failed", Step::completed, review, RunStatus::failed, RunStatus::waitingReview);
        row("completed review, completed", Step::completed, review, RunStatus::completed, RunStatus::waitingReview);
        row("completed other, waiting", Step::completed, other, RunStatus::waitingReview, RunStatus::waitingReview);
        row("completed other, failed", Step::completed, other, RunStatus::failed, RunStatus::running);
        row("completed other, completed", Step::completed, other, RunStatus::completed, RunStatus::running);
        row("failed review, waiting", Step::failed, review, RunStatus::waitingReview, RunStatus::failed);
        row("failed review, failed", Step::failed, review, RunStatus::failed, RunStatus::failed);
        row("failed review, completed", Step::failed, review, RunStatus::completed, RunStatus::failed);
        row("failed other, waiting", Step::failed, other, RunStatus::waitingReview, RunStatus::failed);
        row("failed other, failed", Step::failed, other, RunStatus::failed, RunStatus::failed);
        row("failed other, completed", Step::failed, other, RunStatus::completed, RunStatus::failed);
        row("skipped review, waiting", Step::skipped, review, RunStatus::waitingReview, RunStatus::waitingReview);
        row("skipped review, failed", Step::skipped, review, RunStatus::failed, RunStatus::failed);
        row("skipped review, completed", Step::skipped, review, RunStatus::completed, RunStatus::completed);
        row("skipped other, waiting", Step::skipped, other, RunStatus::waitingReview, RunStatus::waitingReview);
        row("skipped other, failed", Step::skipped, other, RunStatus::failed, RunStatus::failed);
        row("skipped other, completed", Step::skipped, other, RunStatus::completed, RunStatus::completed);
    }
    void runStatusAfterACheckpoint()
    {
        QFETCH(NORVELLETaskCheckpointStatus, status);
        QFETCH(AIDirectorCheckpointKind, kind);
        QFETCH(AIDirectorRuntimeStatus, before);
        QTEST(directorRunStatusAfterCheckpoint(kind, status, before), "after");
    }

    // One step: the run moves and is saved, and the step shows once in the
    // task, once as the workflow run's subtask and once in the interaction log.
    void oneStepAndItsMirrors()
    {
        DirectorVault director;
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        director.runs.recordDirectorCheckpoint(step(u" R1 "_s, Kind::preflight, Step::completed));
        const AIDirectorRuntimeRun &run = director.run();
        QCOMPARE(run.checkpoints.size(), 1);
        const AIDirectorRuntimeCheckpoint &checkpoint = run.checkpoints.constFirst();
        QCOMPARE(checkpoint.label, u"写前检查"_s);
        QCOMPARE(checkpoint.recoveryHint, u"写前检查已完成，可以继续生成正文候选。"_s);
        QCOMPARE(checkpoint.workflowRunID, u"W1"_s);
        QCOMPARE(checkpoint.taskCenterID, director.task);
        QCOMPARE(checkpoint.targetFilePath, run.targetFilePath);
        QCOMPARE(checkpoint.createdAt, u"2026-03-01 10:00"_s);
        QCOMPARE(run.currentCheckpoint, Kind::preflight);
        QCOMPARE(run.status, RunStatus::running);
        QCOMPARE(run.nextSafeAction, checkpoint.recoveryHint);
        QCOMPARE(run.updatedAt, u"2026-03-01 10:00"_s);
        QCOMPARE(run.sessionFamily.sessions.constFirst().lastCheckpointKind, Kind::preflight);
        QCOMPARE(*decodeDirectorRuntimeStore(director.vault.read(kStoreFile)), director.runs.aiDirectorRuntime());
        QCOMPARE(director.runs.aiDirectorRuntimeStatus(), u"已保存 Director Runtime：运行中"_s);

        const QList<NORVELLETaskCheckpoint> inTask = director.taskCheckpoints();
        QCOMPARE(inTask.size(), 1);
        QCOMPARE(inTask.constFirst().label, u"写前检查"_s);
        QCOMPARE(inTask.constFirst().stage, u"Director Runtime"_s);
        QCOMPARE(inTask.constFirst().chapterLabel, u"第1章"_s);
        QCOMPARE(inTask.constFirst().artifactPath, kStoreFile);
        QCOMPARE(inTask.constFirst().note, checkpoint.recoveryHint);
        const QList<AIWorkflowSubtaskRecord> subtasks = director.subtasks();
        QCOMPARE(subtasks.size(), 1);
        QCOMPARE(subtasks.constFirst().id, u"director-R1-preflight"_s);
        QCOMPARE(subtasks.constFirst().status, AIWorkflowSubtaskStatus::succeeded);
        QCOMPARE(subtasks.constFirst().role, u"Director 检查点：写前检查"_s);
        const AIInteractionEvent &event = director.runs.aiInteractionKernel().recentEvents.constLast();
        QCOMPARE(event.kind, AIInteractionEventKind::producedArtifact);
        QCOMPARE(event.title, u"Director 检查点：写前检查"_s);
        QCOMPARE(event.source, u"AIDirectorRuntime"_s);
        QCOMPARE(event.workflowRunID, u"W1"_s);

        // The same kind again updates its one subtask.
        director.runs.recordDirectorCheckpoint(step(u"R1"_s, Kind::chapterQueue, Step::running));
        director.runs.recordDirectorCheckpoint(step(u"R1"_s, Kind::chapterQueue, Step::completed, u"队列已排好"_s));
        QCOMPARE(director.subtasks().size(), 2);
        QCOMPARE(director.subtasks().constLast().id, u"director-R1-chapter-queue"_s);
        QCOMPARE(director.subtasks().constLast().summary, u"队列已排好"_s);
        QCOMPARE(director.taskCheckpoints().size(), 3);
        QCOMPARE(director.runs.aiInteractionKernel().recentEvents.size(), 3);
    }

    // Without a task (neither given nor the run's) only the task checkpoint is skipped.
    void noTaskSkipsOnlyTheTaskCheckpoint()
    {
        DirectorVault director;
        director.runs.aiDirectorRuntime.modify(
            [](AIDirectorRuntimeStore &store) { store.runs[0].taskCenterID.clear(); });
        director.runs.recordDirectorCheckpoint(step(u"R1"_s, Kind::proposalReview, Step::pending));
        QCOMPARE(director.taskCheckpoints().size(), 0);
        QCOMPARE(director.subtasks().constFirst().id, u"director-R1-proposal-review"_s);
        QCOMPARE(director.runs.aiInteractionKernel().recentEvents.constLast().kind, AIInteractionEventKind::planned);
        QCOMPARE(director.run().status, RunStatus::waitingReview);
    }

    // Nothing for an unknown run: no checkpoint, no save, no mirror.
    void anUnknownRunRecordsNothing_data()
    {
        QTest::addColumn<QString>("runID");
        QTest::newRow("empty") << u"  "_s;
        QTest::newRow("unknown") << u"R9"_s;
    }
    void anUnknownRunRecordsNothing()
    {
        QFETCH(QString, runID);
        DirectorVault director;
        const AIDirectorRuntimeStore before = director.runs.aiDirectorRuntime();
        director.runs.recordDirectorCheckpoint(step(runID, Kind::generation, Step::failed));
        director.runs.setDirectorRunStatus(runID, RunStatus::cancelled, u"停"_s);
        QCOMPARE(director.runs.aiDirectorRuntime(), before);
        QVERIFY(!QFileInfo::exists(director.vault.path(kStoreFile)));
        QCOMPARE(director.subtasks().size(), 0);
        QCOMPARE(director.taskCheckpoints().size(), 0);
    }

    void setRunStatus()
    {
        DirectorVault director;
        director.runs.setDirectorRunStatus(u"R1"_s, RunStatus::cancelled, u"  已停止；说“继续”可恢复。 "_s);
        QCOMPARE(director.run().status, RunStatus::cancelled);
        QCOMPARE(director.run().sessionFamily.status, RunStatus::cancelled);
        QCOMPARE(director.run().nextSafeAction, u"已停止；说“继续”可恢复。"_s);
        QCOMPARE(decodeDirectorRuntimeStore(director.vault.read(kStoreFile))->runs.constFirst().status,
                 RunStatus::cancelled);
    }

    // A step recorded for a later stage ends the earlier steps still running;
    // a run that ends ends its open steps with it; both reach the subtasks.
    void openStepsEndWithTheRun_data()
    {
        QTest::addColumn<int>("end"); // -1: no end, the commit waits
        QTest::addColumn<int>("generation");
        QTest::addColumn<int>("review"); // the proposal review's status at the end
        QTest::newRow("moved on, waiting for memory") << -1 << int(Step::completed) << int(Step::pending);
        QTest::newRow("done") << int(RunStatus::completed) << int(Step::completed) << int(Step::completed);
        QTest::newRow("stopped") << int(RunStatus::cancelled) << int(Step::completed) << int(Step::skipped);
        QTest::newRow("failed") << int(RunStatus::failed) << int(Step::completed) << int(Step::skipped);
    }
    void openStepsEndWithTheRun()
    {
        QFETCH(int, end);
        QFETCH(int, generation);
        QFETCH(int, review);
        DirectorVault director;
        director.runs.recordDirectorCheckpoint(step(u"R1"_s, Kind::generation, Step::running));
        QCOMPARE(openDirectorSteps(director.run()).size(), 1);
        // The candidate's review passes the generation.
        director.runs.recordDirectorCheckpoint(step(u"R1"_s, Kind::proposalReview, Step::pending));
        QCOMPARE(director.run().checkpoints.at(0).status, Step(generation));
        // A waiting review is no running step: a later stage leaves it.
        director.runs.recordDirectorCheckpoint(step(u"R1"_s, Kind::storygraphDelta, Step::running));
        QCOMPARE(director.run().checkpoints.at(1).status, Step::pending);
        if (end >= 0)
            director.runs.setDirectorRunStatus(u"R1"_s, RunStatus(end), u"结束"_s);
        const AIDirectorRuntimeRun &run = director.run();
        QCOMPARE(run.checkpoints.at(1).status, Step(review));
        director.taskFollowsTheSteps();
        if (end < 0) {
            QCOMPARE(openDirectorSteps(run).size(), 2);
            return;
        }
        QVERIFY(openDirectorSteps(run).isEmpty());
        QCOMPARE(run.checkpoints.at(2).status,
                 RunStatus(end) == RunStatus::completed ? Step::completed
                 : RunStatus(end) == RunStatus::failed  ? Step::failed
                                                        : Step::skipped);
        for (const AIDirectorAgentSession &session : run.sessionFamily.sessions)
            QVERIFY2(session.status != AIDirectorAgentSessionStatus::running &&
                         session.status != AIDirectorAgentSessionStatus::waitingReview,
                     qPrintable(rawValue(session.role)));
        for (const AIWorkflowSubtaskRecord &subtask : director.subtasks())
            QVERIFY2(subtask.status != AIWorkflowSubtaskStatus::running &&
                         subtask.status != AIWorkflowSubtaskStatus::planned,
                     qPrintable(subtask.id));
        // The file holds the ended steps, so a restart shows them so.
        QVERIFY(openDirectorSteps(decodeDirectorRuntimeStore(director.vault.read(kStoreFile))->runs.constFirst())
                    .isEmpty());
    }

    // A step the queue opened in the run's task and another task ends (the
    // Memory Delta's request): the run's task hears the end too.
    void aStepEndedFromAnotherTaskEndsInTheRunsTask()
    {
        DirectorVault director;
        director.runs.recordDirectorCheckpoint(step(u"R1"_s, Kind::memoryDelta, Step::running));
        const QString other =
            director.vault.model().taskCenter().beginTask(NORVELLETaskKind::aiGeneration, u"记忆增量"_s, {}, u"m"_s, {}, {});
        DirectorCheckpointReport done = step(u"R1"_s, Kind::memoryDelta, Step::completed, u"已确认"_s);
        done.taskCenterID = other;
        director.runs.recordDirectorCheckpoint(done);
        director.taskFollowsTheSteps();
    }

    // A task written before a step's end reached it (an older store) hears
    // the end at the open.
    void theOpenClosesEndedStepsInTheirTask()
    {
        DirectorVault director;
        director.runs.recordDirectorCheckpoint(step(u"R1"_s, Kind::generation, Step::running));
        director.runs.aiDirectorRuntime.modify([](AIDirectorRuntimeStore &store) {
            store.runs[0].status = RunStatus::completed;
            store.runs[0].checkpoints.last().status = Step::completed;
        });
        director.runs.settleDirectorRunsLeftOpen();
        director.taskFollowsTheSteps();
        const qsizetype entries = director.taskCheckpoints().size();
        // Once: a second open adds nothing.
        director.runs.settleDirectorRunsLeftOpen();
        QCOMPARE(director.taskCheckpoints().size(), entries);
    }

    // At the open nothing is in flight: a pipeline left running ends
    // cancelled, a queue goes on without the step it had in flight, an ended
    // run of an older store ends its open steps.
    void theOpenSettlesRunsLeftOpen()
    {
        DirectorVault director;
        AIDirectorRuntimeRun pipeline = directorRun(u"P1"_s, director.task);
        pipeline.checkpoints.append(AIDirectorRuntimeCheckpoint{});
        pipeline.checkpoints.last().kind = Kind::generation;
        pipeline.checkpoints.last().status = Step::running;
        AIDirectorRuntimeRun queue = directorRun(u"Q1"_s, director.task);
        for (const auto &[kind, status] : {std::pair{Kind::chapterQueue, Step::completed},
                                           std::pair{Kind::generation, Step::running}}) {
            queue.checkpoints.append(AIDirectorRuntimeCheckpoint{});
            queue.checkpoints.last().kind = kind;
            queue.checkpoints.last().status = status;
        }
        // An older queue beside it: only the newest queue is driven on.
        AIDirectorRuntimeRun older = queue;
        older.id = u"Q0"_s;
        older.updatedAt = u"2000-01-01 00:00"_s;
        AIDirectorRuntimeRun ended = directorRun(u"E1"_s, director.task, RunStatus::blocked);
        ended.status = RunStatus::completed;
        ended.checkpoints.append(AIDirectorRuntimeCheckpoint{});
        ended.checkpoints.last().kind = Kind::proposalReview;
        ended.checkpoints.last().status = Step::pending;
        director.runs.aiDirectorRuntime = AIDirectorRuntimeStore{1, {pipeline, queue, older, ended}};
        director.runs.settleDirectorRunsLeftOpen();
        director.taskFollowsTheSteps();
        const QList<AIDirectorRuntimeRun> runs = decodeDirectorRuntimeStore(director.vault.read(kStoreFile))->runs;
        QCOMPARE(runs.size(), 4);
        for (const AIDirectorRuntimeRun &run : runs) {
            QVERIFY2(openDirectorSteps(run).isEmpty(), qPrintable(run.id));
            if (run.id == u"P1"_s || run.id == u"Q0"_s)
                QCOMPARE(run.status, RunStatus::cancelled);
            else if (run.id == u"Q1"_s)
                QCOMPARE(run.status, RunStatus::running);
            else
                QCOMPARE(run.checkpoints.first().status, Step::completed);
        }
    }

    // The writer's decision on a chapter candidate as the checkpoint of the
    // run it belongs to, and the chapter moved in that run's queue.
    void commitFeedback_data()
    {
        QTest::addColumn<ChapterCommitStatus>("commitStatus");
        QTest::addColumn<qint64>("chapter");
        QTest::addColumn<AIDirectorRuntimeStatus>("runBefore");
        QTest::addColumn<bool>("ownWorkflowRun"); // the commit names W1
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<AIDirectorCheckpointKind>("kind");
        QTest::addColumn<NORVELLETaskCheckpointStatus>("status");
        QTest::addColumn<AIDirectorRuntimeStatus>("runAfter");
        QTest::addColumn<QList<qint64>>("blocked");
        QTest::addColumn<QString>("next");
        QTest::newRow("waiting for review")
            << ChapterCommitStatus::waitingReview << qint64(2) << RunStatus::running << true << true
            << Kind::proposalReview << Step::pending << RunStatus::waitingReview << QList<qint64>{}
            << u"请先处理第2章提案差异；不要跳到后续章节。"_s;
        QTest::newRow("applied") << ChapterCommitStatus::applied << qint64(2) << RunStatus::waitingReview << true
                                 << true << Kind::chapterCommit << Step::completed << RunStatus::running
                                 << QList<qint64>{}
                                 << u"第2章正文已接受；先做定稿交接和 Memory Delta，再推进下一章。"_s;
        QTest::newRow("rejected, chapter 4")
            << ChapterCommitStatus::rejected << qint64(4) << RunStatus::waitingReview << true << true
            << Kind::chapterCommit << Step::skipped << RunStatus::blocked << QList<qint64>{4}
            << u"第4章提案被拒绝；先重写或修复本章，再恢复多章节推进。"_s;
        QTest::newRow("failed") << ChapterCommitStatus::failed << qint64(3) << RunStatus::running << true << true
                                << Kind::chapterCommit << Step::failed << RunStatus::failed << QList<qint64>{3}
                                << u"第3章提交失败；修复后重试本章。"_s;
        QTest::newRow("accepted outside the director, the run ended")
            << ChapterCommitStatus::applied << qint64(2) << RunStatus::completed << false << false << Kind::preflight
            << Step::pending << RunStatus::completed << QList<qint64>{} << QString();
        QTest::newRow("outside the director, the run at work")
            << ChapterCommitStatus::applied << qint64(2) << RunStatus::waitingReview << false << true
            << Kind::chapterCommit << Step::completed << RunStatus::running << QList<qint64>{}
            << u"第2章正文已接受；先做定稿交接和 Memory Delta，再推进下一章。"_s;
        QTest::newRow("the run's own workflow, the run ended")
            << ChapterCommitStatus::applied << qint64(2) << RunStatus::completed << true << true << Kind::chapterCommit
            << Step::completed << RunStatus::running << QList<qint64>{}
            << u"第2章正文已接受；先做定稿交接和 Memory Delta，再推进下一章。"_s;
        QTest::newRow("a chapter no run covers")
            << ChapterCommitStatus::applied << qint64(9) << RunStatus::running << false << false << Kind::preflight
            << Step::pending << RunStatus::running << QList<qint64>{} << QString();
        QTest::newRow("chapter 0") << ChapterCommitStatus::applied << qint64(0) << RunStatus::running << true << false
                                   << Kind::preflight << Step::pending << RunStatus::running << QList<qint64>{}
                                   << QString();
    }
    void commitFeedback()
    {
        QFETCH(ChapterCommitStatus, commitStatus);
        QFETCH(qint64, chapter);
        QFETCH(AIDirectorRuntimeStatus, runBefore);
        QFETCH(bool, ownWorkflowRun);
        QFETCH(bool, recorded);
        QFETCH(QString, next);
        DirectorVault director(runBefore);
        HardCaseWatch hardCases;
        // The review is filed before the queue moves.
        QList<qint64> blockedWhenFiled{-1};
        hardCases.onFiled = [&](const MemoryHardCaseReport &) {
            blockedWhenFiled = director.run().blockedChapterNumbers;
        };
        const AIDirectorRuntimeStore before = director.runs.aiDirectorRuntime();
        director.runs.recordChapterCommitCheckpoint(
            commitOf(chapter, commitStatus, ownWorkflowRun ? u"W1"_s : u"W7"_s));
        if (!recorded) {
            QCOMPARE(director.runs.aiDirectorRuntime(), before);
            return;
        }
        const AIDirectorRuntimeRun &run = director.run();
        QCOMPARE(run.checkpoints.size(), 1);
        const AIDirectorRuntimeCheckpoint &checkpoint = run.checkpoints.constFirst();
        QTEST(checkpoint.kind, "kind");
        QTEST(checkpoint.status, "status");
        QCOMPARE(checkpoint.artifactID, u"CC%1"_s.arg(chapter));
        QCOMPARE(checkpoint.artifactKind, AIWorkflowArtifactKind::chapterCommit);
        QCOMPARE(checkpoint.targetFilePath, u"01_正文卷/第%1章_正文.md"_s.arg(chapter));
        QTEST(run.status, "runAfter");
        QTEST(run.blockedChapterNumbers, "blocked");
        QCOMPARE(run.completedChapterNumbers, QList<qint64>{});
        QCOMPARE(run.nextSafeAction, next);
        const bool failed = commitStatus == ChapterCommitStatus::failed;
        QCOMPARE(hardCases.reports.size(), failed ? 1 : 0);
        if (failed) {
            QCOMPARE(blockedWhenFiled, QList<qint64>{});
            QCOMPARE(checkpoint.summary, u"第3章 Chapter Commit 失败：正文与合同冲突"_s);
        }
    }

    // A confirmed Memory Delta completes the chapter and names the next open
    // planned one, or ends the queue.
    void memoryDeltaMovesTheQueue_data()
    {
        QTest::addColumn<QList<qint64>>("planned");
        QTest::addColumn<QList<qint64>>("completedBefore");
        QTest::addColumn<QList<qint64>>("completedAfter");
        QTest::addColumn<AIDirectorRuntimeStatus>("runAfter");
        QTest::addColumn<QString>("next");
        QTest::newRow("next open chapter")
            << QList<qint64>{1, 2, 3, 4} << QList<qint64>{3} << QList<qint64>{2, 3} << RunStatus::running
            << u"第2章 Memory 已确认；下一步推进第4章，仍按章纲/合同/提案差异走。"_s;
        QTest::newRow("the plan is done")
            << QList<qint64>{1, 2} << QList<qint64>{1} << QList<qint64>{1, 2} << RunStatus::completed
            << u"章节队列已完成当前计划；可让 AI 复盘 Storygraph Delta 和下一段队列。"_s;
    }
    void memoryDeltaMovesTheQueue()
    {
        QFETCH(QList<qint64>, planned);
        QFETCH(QList<qint64>, completedBefore);
        QFETCH(QString, next);
        DirectorVault director;
        director.runs.aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) {
            store.runs[0].plannedChapterNumbers = planned;
            store.runs[0].targetChapterNumber = planned.constLast();
            store.runs[0].completedChapterNumbers = completedBefore;
        });
        director.runs.recordMemoryDeltaCheckpoint(2, u"MD2"_s, u"W1"_s, QString(), u"  "_s);
        const AIDirectorRuntimeRun &run = director.run();
        const AIDirectorRuntimeCheckpoint &checkpoint = run.checkpoints.constLast();
        QCOMPARE(checkpoint.kind, Kind::memoryDelta);
        QCOMPARE(checkpoint.status, Step::completed);
        QCOMPARE(checkpoint.summary, u"第2章 Memory Delta 已确认。"_s);
        QCOMPARE(checkpoint.recoveryHint, next);
        QCOMPARE(checkpoint.targetFilePath, u"第2章"_s);
        QCOMPARE(checkpoint.taskCenterID, director.task);
        QTEST(run.completedChapterNumbers, "completedAfter");
        QTEST(run.status, "runAfter");
        QCOMPARE(run.nextSafeAction, next);

        // Chapter 0 and a chapter no run covers record nothing.
        const AIDirectorRuntimeStore after = director.runs.aiDirectorRuntime();
        director.runs.recordMemoryDeltaCheckpoint(0, u"MD0"_s, u"W1"_s, QString(), QString());
        director.runs.recordMemoryDeltaCheckpoint(40, u"MD40"_s, QString(), QString(), QString());
        QCOMPARE(director.runs.aiDirectorRuntime(), after);
    }

    // The review of a failed step: redacted, its last 8 checkpoints, filed as
    // a hard case of the store.
    void failureReview()
    {
        DirectorVault director;
        HardCaseWatch hardCases;
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        director.vault.model().aiProvider().apiKey = u"sk-configuredkey0001"_s;
        for (int i = 0; i < 9; ++i)
            director.runs.recordDirectorCheckpoint(
                step(u"R1"_s, i % 2 ? Kind::inspection : Kind::generation, Step::completed, u"第%1步"_s.arg(i)));
        DirectorCheckpointReport failed =
            step(u"R1"_s, Kind::humanize, Step::failed,
                 u"去 AI 化请求失败：请求头 Bearer abcdefghijkl；密钥 sk-configuredkey0001；任务 task-1234"_s);
        director.runs.recordDirectorCheckpoint(failed);
        QCOMPARE(director.run().nextSafeAction,
                 u"从 去AI化 失败点恢复：先修复输入、配置或网络，再重新进入受控动作；不要直接写正文。"_s);
        QCOMPARE(hardCases.reports.size(), 1);
        const MemoryHardCaseReport &report = hardCases.reports.constFirst();
        QCOMPARE(report.kind, ProjectMemoryHardCaseKind::aiWorkflowFailure);
        QCOMPARE(report.title, u"Director Runtime 失败 · 去AI化"_s);
        QCOMPARE(report.sourceURL, std::nullopt);
        QCOMPARE(report.sourceLabel, kStoreFile);
        QVERIFY(report.queueForSkillGrowth);
        QCOMPARE(report.detail, u"去 AI 化请求失败：请求头 Bearer [已脱敏密钥]；密钥 [已脱敏密钥]；任务 task-1234"_s);
        QString document = report.excerpt;
        document.replace(director.task, u"<task>"_s);
        QCOMPARE_GOLDEN(document, u"director/failure_review.md"_s);
        QCOMPARE(document.count(u"\n- 正文候选："_s) + document.count(u"\n- 审校："_s) +
                     document.count(u"\n- 去AI化："_s),
                 8);

        // Without a vault the step is recorded and mirrored, and nothing is filed.
        director.vault.vault().hasProjectRootConfigured = false;
        director.runs.recordDirectorCheckpoint(failed);
        QCOMPARE(director.run().checkpoints.size(), 11);
        QCOMPARE(hardCases.reports.size(), 1);
    }

    // What the review keeps of secrets, and its length.
    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("redacted");
        QTest::newRow("the configured key after Bearer")
            << u"Bearer sk-configuredkey0001"_s << u"Bearer [已脱敏密钥]"_s;
        // The Bearer step hides an Authorization header's credential; the shared
        // redactor leaves its placeholder as it is.
        QTest::newRow("an Authorization header")
            << u"Authorization: Bearer sk-configuredkey0001"_s << u"Authorization: Bearer [已脱敏密钥]"_s;
        QTest::newRow("Bearer and 12 characters") << u"Bearer abcdefghijkl"_s << u"Bearer [已脱敏密钥]"_s;
        QTest::newRow("Bearer and 11 characters") << u"Bearer abcdefghijk"_s << u"Bearer [已隐藏]"_s;
        QTest::newRow("a key") << u"key=sk-abcdefghijklmn"_s << u"key=sk-[已脱敏密钥]"_s;
        QTest::newRow("sk- and 11 characters") << u"sk-abcdefghijk 以外"_s << u"sk-abcdefghijk 以外"_s;
        const QString task = u"task-0f8fad5b-d9cb-469f-a165-70867728950e"_s;
        QTest::newRow("a task id") << task << task;
        const QString upperTask = u"task-3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s;
        QTest::newRow("a task id in upper case") << upperTask << upperTask;
    }
    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QString, redacted);
        VaultFixture vault;
        vault.model().aiProvider().apiKey = u" sk-configuredkey0001 "_s;
        QCOMPARE(vault.model().aiRuns().redactDirectorSecrets(text), redacted);
        // A second pass changes nothing.
        QCOMPARE(vault.model().aiRuns().redactDirectorSecrets(redacted), redacted);
    }

    void redactionCutsAt12000Characters()
    {
        VaultFixture vault;
        const QString cut = vault.model().aiRuns().redactDirectorSecrets(QString(13000, u'字'));
        QCOMPARE(cut, QString(12000, u'字'));
    }
};

QTEST_GUILESS_MAIN(TestDirectorCheckpoints)
#include "tst_director_checkpoints.moc"
