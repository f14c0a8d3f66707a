// The director's checkpoints: the recorder and what it mirrors, the two
// chapter feedbacks (a commit's review, a confirmed Memory Delta), the
// status setter, the queue's write-back and the failure review.

#include "ai/director/DirectorCheckpoints.h"

#include <algorithm>

#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/director/DirectorRuntimeStore.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowFailureReview.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "memory/MemoryHardCases.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

// Turns progress reports from the AI director into checkpoints on a run, then copies them to the
// task center, the workflow subtasks and the interaction log. recordDirectorCheckpoint is the way
// in: it closes the chapter steps the new one has passed, derives the run's status, saves the
// store and only then mirrors the change. Chapter commits and confirmed Memory Deltas find their
// run first, go through that recorder, and then write the chapter back to the queue. The settling
// functions read the run's status to decide how open steps end, so the status has to be set before
// they are called. settleDirectorRunsLeftOpen applies the same rules to runs an earlier process
// left unfinished.
QString directorCheckpointSlug(AIDirectorCheckpointKind kind)
{
    using Kind = AIDirectorCheckpointKind;
    switch (kind) {
    case Kind::preflight:
        return QStringLiteral("preflight");
    case Kind::outline:
        return QStringLiteral("outline");
    case Kind::contract:
        return QStringLiteral("contract");
    case Kind::generation:
        return QStringLiteral("generation");
    case Kind::humanize:
        return QStringLiteral("humanize");
    case Kind::inspection:
        return QStringLiteral("inspection");
    case Kind::proposalReview:
        return QStringLiteral("proposal-review");
    case Kind::chapterCommit:
        return QStringLiteral("chapter-commit");
    case Kind::memoryDelta:
        return QStringLiteral("memory-delta");
    case Kind::storygraphDelta:
        return QStringLiteral("storygraph-delta");
    case Kind::chapterQueue:
        return QStringLiteral("chapter-queue");
    case Kind::recovery:
        return QStringLiteral("recovery");
    }
    // Reached only by a value outside the enumerators above. Having no default label lets a
    // compiler that checks enum switches point here when a kind is added.
    return {};
}

// The hint used when a report brings none of its own. It also becomes the run's next safe action,
// so the wording is what the run offers as its next step. Failure is tested first and wins over
// the kind: a failed generation step gets the recovery text naming that step, not the line about
// keeping the candidate as an intermediate result.
QString defaultDirectorRecoveryHint(AIDirectorCheckpointKind kind, NORVELLETaskCheckpointStatus status)
{
    using Kind = AIDirectorCheckpointKind;
    if (status == NORVELLETaskCheckpointStatus::failed)
        return QStringLiteral("从 ") + rawValue(kind) +
               QStringLiteral(" 失败点恢复：先修复输入、配置或网络，再重新进入受控动作；不要直接写正文。");
    switch (kind) {
    case Kind::preflight:
        return QStringLiteral("写前检查已完成，可以继续生成正文候选。");
    case Kind::outline:
        return QStringLiteral("先补齐主纲/章纲，再继续正文候选。");
    case Kind::contract:
        return QStringLiteral("章节合同必须锁定目标、禁区和证据后再写正文候选。");
    case Kind::generation:
        return QStringLiteral("正文候选只保留为中间产物，下一步是去 AI 化或进入提案差异。");
    case Kind::humanize:
        return QStringLiteral("去 AI 化完成后必须审校，不能直接覆盖正文。");
    case Kind::inspection:
        return QStringLiteral("审校完成后把最终候选交给提案差异。");
    case Kind::proposalReview:
        return QStringLiteral("等待作者在提案差异中接受或拒绝；不要重复生成覆盖同一目标。");
    case Kind::chapterCommit:
        return QStringLiteral("Chapter Commit 用于跟踪接受后的正文、Memory 和 Storygraph 投影。");
    case Kind::memoryDelta:
        return QStringLiteral("Memory Delta 只能在作者确认后写入本书记忆。");
    case Kind::storygraphDelta:
        return QStringLiteral("Storygraph 只读；只能生成待审 Delta 或增量同步建议。");
    case Kind::chapterQueue:
        return QStringLiteral("章节队列只负责逐章编排；下一步先处理队列中的第一章。");
    case Kind::recovery:
        return QStringLiteral("先说明上次停点，再由 AI Router 选择下一步受控动作。");
    }
    return {};
}

// Derives the run's status from the one step just recorded and the status the run had before. A
// skipped step changes nothing, and a pending one matters only for the proposal review, which
// makes the run wait for the author.
AIDirectorRuntimeStatus directorRunStatusAfterCheckpoint(AIDirectorCheckpointKind kind,
                                                         NORVELLETaskCheckpointStatus status,
                                                         AIDirectorRuntimeStatus current)
{
    using Run = AIDirectorRuntimeStatus;
    const bool proposalReview = kind == AIDirectorCheckpointKind::proposalReview;
    switch (status) {
    case NORVELLETaskCheckpointStatus::running:
        return Run::running;
    case NORVELLETaskCheckpointStatus::failed:
        return Run::failed;
    case NORVELLETaskCheckpointStatus::skipped:
        return current;
    case NORVELLETaskCheckpointStatus::pending:
        return proposalReview ? Run::waitingReview : current;
    case NORVELLETaskCheckpointStatus::completed:
        // A run that waits for review keeps waiting even when some other step completes. With
        // current at waitingReview, a completed chapterCommit still yields waitingReview;
        // recordChapterCommitCheckpoint moves the run on afterwards by passing an explicit status
        // to updateDirectorQueueChapter.
        return proposalReview || current == Run::waitingReview ? Run::waitingReview : Run::running;
    }
    return current;
}

namespace {

// Pending and running both count as open. The step scan and the task journal check share this
// test, so changing it alters what gets settled as well as what gets mirrored.
bool isOpenStep(NORVELLETaskCheckpointStatus status)
{
    return status == NORVELLETaskCheckpointStatus::pending || status == NORVELLETaskCheckpointStatus::running;
}

// Where a kind stands in one chapter's road; none for the queue and recovery steps.
std::optional<int> chapterStage(AIDirectorCheckpointKind kind)
{
    using Kind = AIDirectorCheckpointKind;
    // Only the order of these numbers matters: closePassedDirectorSteps compares them to tell
    // whether a step lies behind the one being recorded. A new kind has to be slotted in at its
    // place in the chapter, with the later ones renumbered.
    switch (kind) {
    case Kind::preflight:
        return 0;
    case Kind::outline:
        return 1;
    case Kind::contract:
        return 2;
    case Kind::generation:
        return 3;
    case Kind::humanize:
        return 4;
    case Kind::inspection:
        return 5;
    case Kind::proposalReview:
        return 6;
    case Kind::chapterCommit:
        return 7;
    case Kind::memoryDelta:
        return 8;
    case Kind::storygraphDelta:
        return 9;
    case Kind::chapterQueue:
    case Kind::recovery:
        break;
    }
    return std::nullopt;
}

void closeStep(AIDirectorRuntimeCheckpoint &checkpoint, NORVELLETaskCheckpointStatus status, const QString &now)
{
    checkpoint.status = status;
    checkpoint.updatedAt = now;
}

} // namespace

// Decided by the presence of a chapterQueue step at any position and in any status, so a queue is
// still recognised after later chapter steps have been appended.
bool isDirectorQueueRun(const AIDirectorRuntimeRun &run)
{
    return std::any_of(run.checkpoints.cbegin(), run.checkpoints.cend(), [](const auto &checkpoint) {
        return checkpoint.kind == AIDirectorCheckpointKind::chapterQueue;
    });
}

// Returns the indices of steps still open, in ascending order. The list is read from the newest
// entry back and only the newest entry of a kind counts, so an old running entry is ignored once a
// later one of the same kind has ended. For generation running, generation completed, humanize
// running, the result is just index 2.
QList<qsizetype> openDirectorSteps(const AIDirectorRuntimeRun &run)
{
    QList<qsizetype> open;
    QList<AIDirectorCheckpointKind> seen;
    for (qsizetype i = run.checkpoints.size() - 1; i >= 0; --i) {
        const AIDirectorRuntimeCheckpoint &checkpoint = run.checkpoints.at(i);
        if (seen.contains(checkpoint.kind))
            continue;
        seen.append(checkpoint.kind);
        if (isOpenStep(checkpoint.status))
            open.prepend(i);
    }
    return open;
}

// Completes running steps that stand earlier in the chapter than the recorded one. Recording
// inspection (stage 5) closes a running generation (stage 3) but leaves a running chapterCommit
// (stage 7) alone. Pending steps stay open, because moving on does not prove they were done. The
// queue and recovery kinds have no stage, so they neither close others nor get closed here. The
// indices returned hold only until the checkpoint list is changed.
QList<qsizetype> closePassedDirectorSteps(AIDirectorRuntimeRun &run, const AIDirectorRuntimeCheckpoint &recorded,
                                          const QString &now)
{
    QList<qsizetype> closed;
    const std::optional<int> stage = chapterStage(recorded.kind);
    if (!stage)
        return closed;
    for (const qsizetype i : openDirectorSteps(run)) {
        AIDirectorRuntimeCheckpoint &checkpoint = run.checkpoints[i];
        const std::optional<int> earlier = chapterStage(checkpoint.kind);
        if (checkpoint.status != NORVELLETaskCheckpointStatus::running || !earlier || *earlier >= *stage)
            continue;
        closeStep(checkpoint, NORVELLETaskCheckpointStatus::completed, now);
        closed.append(i);
    }
    return closed;
}

// Ends the open steps and active sessions of a run according to run.status, which the caller must
// have set already. The returned indices cover checkpoints only; session changes show up in the
// run itself.
QList<qsizetype> settleOpenDirectorSteps(AIDirectorRuntimeRun &run, const QString &now)
{
    using Run = AIDirectorRuntimeStatus;
    using Step = NORVELLETaskCheckpointStatus;
    using Session = AIDirectorAgentSessionStatus;
    QList<qsizetype> closed;
    for (const qsizetype i : openDirectorSteps(run)) {
        AIDirectorRuntimeCheckpoint &checkpoint = run.checkpoints[i];
        // Skipped is the outcome for a cancelled or blocked run. In a failed run, a step that was
        // running failed with it, while a pending step never started and is therefore skipped.
        Step ended = Step::skipped;
        if (run.status == Run::completed)
            ended = Step::completed;
        else if (run.status == Run::failed && checkpoint.status == Step::running)
            ended = Step::failed;
        closeStep(checkpoint, ended, now);
        closed.append(i);
    }
    bool sessionsMoved = false;
    // Sessions that are neither running nor waiting for review are left as they are, so a result
    // they already reached is not overwritten.
    for (AIDirectorAgentSession &session : run.sessionFamily.sessions) {
        if (session.status != Session::running && session.status != Session::waitingReview)
            continue;
        switch (run.status) {
        case Run::completed:
            session.status = Session::completed;
            break;
        case Run::failed:
            // The same distinction as for steps: a session that was working fails with the run,
            // while one that only waited for a review goes back to idle.
            session.status = session.status == Session::running ? Session::failed : Session::idle;
            break;
        case Run::blocked:
            session.status = Session::blocked;
            break;
        default:
            session.status = Session::idle;
            break;
        }
        session.updatedAt = now;
        sessionsMoved = true;
    }
    if (sessionsMoved)
        run.sessionFamily.updatedAt = now;
    return closed;
}

namespace {

// The checkpoint's summary, else its hint: the one line its mirrors show.
QString directorCheckpointNote(const AIDirectorRuntimeCheckpoint &checkpoint)
{
    return checkpoint.summary.isEmpty() ? checkpoint.recoveryHint : checkpoint.summary;
}

// The note of a task's closing entry for a step that ended without a
// checkpoint of its own.
QString endedStepNote(const AIDirectorRuntimeCheckpoint &checkpoint)
{
    const QString note = directorCheckpointNote(checkpoint);
    return QStringLiteral("步骤已结束（") + rawValue(checkpoint.status) + u'）' +
           (note.isEmpty() ? QString() : QStringLiteral("：") + note);
}

// Maps a step's status to the event shown in the interaction log. Completed is logged as a
// produced artifact, whether or not the checkpoint carries an artifact id, and skipped is logged
// as recovered.
AIInteractionEventKind directorInteractionKind(NORVELLETaskCheckpointStatus status)
{
    switch (status) {
    case NORVELLETaskCheckpointStatus::pending:
        return AIInteractionEventKind::planned;
    case NORVELLETaskCheckpointStatus::running:
        return AIInteractionEventKind::running;
    case NORVELLETaskCheckpointStatus::completed:
        return AIInteractionEventKind::producedArtifact;
    case NORVELLETaskCheckpointStatus::failed:
        return AIInteractionEventKind::failed;
    case NORVELLETaskCheckpointStatus::skipped:
        return AIInteractionEventKind::recovered;
    }
    return AIInteractionEventKind::planned;
}

AIWorkflowSubtaskStatus directorSubtaskStatus(NORVELLETaskCheckpointStatus status)
{
    switch (status) {
    case NORVELLETaskCheckpointStatus::pending:
        return AIWorkflowSubtaskStatus::planned;
    case NORVELLETaskCheckpointStatus::running:
        return AIWorkflowSubtaskStatus::running;
    case NORVELLETaskCheckpointStatus::completed:
        return AIWorkflowSubtaskStatus::succeeded;
    case NORVELLETaskCheckpointStatus::failed:
        return AIWorkflowSubtaskStatus::failed;
    case NORVELLETaskCheckpointStatus::skipped:
        return AIWorkflowSubtaskStatus::skipped;
    }
    return AIWorkflowSubtaskStatus::planned;
}

QString directorChapterLabel(qint64 chapter)
{
    return QStringLiteral("第%1章").arg(chapter);
}

} // namespace

// Builds the Markdown text that is filed when a step fails. It expects a run that already contains
// the failed checkpoint, so that the failure closes the list of recent steps. Nothing is redacted
// here; fileDirectorFailureReview does that to the finished text.
QString directorFailureReviewDocument(const AIDirectorRuntimeRun &run, const AIDirectorRuntimeCheckpoint &checkpoint)
{
    const AIDirectorAgentRole role = checkpointAgentRole(checkpoint.kind);
    QString family = sessionFamilySummaryText(run);
    if (family.isEmpty())
        family = QStringLiteral("暂无角色状态。");
    QStringList recent;
    // Takes the last eight checkpoints, oldest first. With 11 checkpoints the slice starts at
    // index 3; with five, the subtraction gives -3 and the clamp starts it at 0.
    for (const AIDirectorRuntimeCheckpoint &earlier :
         run.checkpoints.mid(std::max<qsizetype>(0, run.checkpoints.size() - 8)))
        recent.append(QStringLiteral("- ") + rawValue(earlier.kind) + QStringLiteral("：") + rawValue(earlier.status) +
                      QStringLiteral(" · ") + directorCheckpointNote(earlier));
    return QStringLiteral("# Director Runtime 失败复盘\n\n- Run：") + run.id + QStringLiteral("\n- Workflow：") +
           run.workflowRunID + QStringLiteral("\n- 任务：") + run.taskCenterID + QStringLiteral("\n- 当前角色：") +
           rawValue(role) + QStringLiteral("\n- 检查点：") + rawValue(checkpoint.kind) + QStringLiteral("\n- 状态：") +
           rawValue(checkpoint.status) + QStringLiteral("\n- 目标：") +
           (checkpoint.targetFilePath.isEmpty() ? run.targetFilePath : checkpoint.targetFilePath) +
           QStringLiteral("\n- 角色重试策略：") + agentRetryPolicy(role, checkpoint) +
           QStringLiteral("\n\n## 失败摘要\n") + directorCheckpointNote(checkpoint) +
           QStringLiteral("\n\n## Agent Session Family\n") + family + QStringLiteral("\n\n## 最近检查点\n") +
           (recent.isEmpty() ? QStringLiteral("暂无。") : recent.join(u'\n')) +
           QStringLiteral("\n\n## 提炼目标\n请只提炼为 Director Runtime / Agent Session Family "
                          "的失败重试规则：如何改进章节队列、角色分派、上下文准备、模型预算、提案差异、Memory "
                          "Delta、Storygraph Delta 或恢复顺序。不要新增按钮需求，不要把正文、资料或错误信息升格为 "
                          "canon。");
}

// Records one step and spreads it to the mirrors. A blank or unknown run id is ignored without a
// trace. The store is changed and saved before the mirrors run, so whatever they read back already
// includes the new step.
void AIRunsTopic::recordDirectorCheckpoint(const DirectorCheckpointReport &report)
{
    const QString runID = TextUnits::trimmed(report.runID);
    if (runID.isEmpty())
        return;
    const std::optional<qsizetype> index = directorRunIndex(aiDirectorRuntime().runs, runID);
    if (!index)
        return;
    const QString now = displayTimestampNow();
    const AIDirectorRuntimeRun &stored = aiDirectorRuntime().runs.at(*index);
    // Prefers the report's value and falls back to the run's, treating whitespace as absent. The
    // lambda later also finds the task of an older step that has no task id of its own.
    const auto orRun = [](const QString &given, const QString &ofRun) {
        const QString trimmed = TextUnits::trimmed(given);
        return trimmed.isEmpty() ? TextUnits::trimmed(ofRun) : trimmed;
    };

    AIDirectorRuntimeCheckpoint checkpoint;
    checkpoint.id = newUpperUuidString();
    checkpoint.kind = report.kind;
    checkpoint.status = report.status;
    checkpoint.label = rawValue(report.kind);
    checkpoint.summary = TextUnits::trimmed(report.summary);
    checkpoint.recoveryHint = TextUnits::trimmed(report.recoveryHint);
    // The hint must be filled before the store changes, since it becomes nextSafeAction and also
    // stands in for an empty summary in the mirrors.
    if (checkpoint.recoveryHint.isEmpty())
        checkpoint.recoveryHint = defaultDirectorRecoveryHint(report.kind, report.status);
    checkpoint.workflowRunID = orRun(report.workflowRunID, stored.workflowRunID);
    checkpoint.taskCenterID = orRun(report.taskCenterID, stored.taskCenterID);
    checkpoint.artifactID = TextUnits::trimmed(report.artifactID);
    checkpoint.artifactKind = report.artifactKind;
    checkpoint.targetFilePath = orRun(report.targetFilePath, stored.targetFilePath);
    checkpoint.createdAt = now;
    checkpoint.updatedAt = now;

    // The run, its status, its next step and its family move in one change.
    QList<AIDirectorRuntimeCheckpoint> closed;
    // The task in which this step was left open when another one records its
    // end (the Memory Delta's task after the queue's): it hears the end too.
    QString openedIn;
    aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) {
        AIDirectorRuntimeRun &run = store.runs[*index];
        // Looks only at the newest entry of this kind, then stops. If that one has already ended,
        // no other task is waiting for the end and openedIn stays empty, even when older entries
        // were left open.
        for (auto it = run.checkpoints.crbegin(); it != run.checkpoints.crend(); ++it) {
            if (it->kind != checkpoint.kind)
                continue;
            if (isOpenStep(it->status))
                openedIn = orRun(it->taskCenterID, run.taskCenterID);
            break;
        }
        run.currentCheckpoint = checkpoint.kind;
        // Passed steps are closed and copied out before the append and the trim. Trimming removes
        // entries from the front and shifts the rest, so an index taken earlier would then point
        // at a different step: after two removals, the step at index 5 sits at 3.
        for (const qsizetype i : closePassedDirectorSteps(run, checkpoint, now))
            closed.append(run.checkpoints.at(i));
        run.checkpoints.append(checkpoint);
        // The oldest checkpoints go first when the list exceeds its limit, which keeps the newest
        // entry of a kind, the one the step scans rely on, for as long as possible.
        if (run.checkpoints.size() > kMaxDirectorRunCheckpoints)
            run.checkpoints.remove(0, run.checkpoints.size() - kMaxDirectorRunCheckpoints);
        // The run's old status is passed in as the current one and replaced by the result, so this
        // line has to come before anything that expects the new status.
        run.status = directorRunStatusAfterCheckpoint(checkpoint.kind, checkpoint.status, run.status);
        run.nextSafeAction = checkpoint.recoveryHint;
        applyCheckpointToSessionFamily(run, checkpoint, now);
        run.updatedAt = now;
    });
    saveDirectorRuntime();

    const QString note = directorCheckpointNote(checkpoint);
    const QString title = QStringLiteral("Director 检查点：") + rawValue(checkpoint.kind);
    {
        // The three mirrors of one step write the workflow runs once.
        SaveBatch batch(*this);
        if (!checkpoint.taskCenterID.isEmpty()) {
            // The run is looked up again by id rather than through the reference taken before the
            // change, and a run that can no longer be found simply gives an empty chapter label.
            const std::optional<qsizetype> at = directorRunIndex(aiDirectorRuntime().runs, runID);
            const QString chapterLabel = at ? aiDirectorRuntime().runs.at(*at).chapterLabel : QString();
            model().taskCenter().appendTaskCheckpoint(checkpoint.taskCenterID, rawValue(checkpoint.kind),
                                                      QStringLiteral("Director Runtime"), chapterLabel,
                                                      directorRuntimeStoreLabel(), checkpoint.status, note);
        }
        // Applies only to a step that has ended. If the step was opened in task T1 and its
        // completion is reported with task T2, T2 gets the entry above and T1 gets this one;
        // without it, T1's journal would go on showing the step as open.
        if (!openedIn.isEmpty() && openedIn != checkpoint.taskCenterID && !isOpenStep(checkpoint.status)) {
            const std::optional<qsizetype> at = directorRunIndex(aiDirectorRuntime().runs, runID);
            const QString chapterLabel = at ? aiDirectorRuntime().runs.at(*at).chapterLabel : QString();
            model().taskCenter().appendTaskCheckpoint(openedIn, rawValue(checkpoint.kind),
                                                      QStringLiteral("Director Runtime"), chapterLabel,
                                                      directorRuntimeStoreLabel(), checkpoint.status, note);
        }
        // The steps closed on the way are mirrored before the new one, so the new step is the last
        // thing the mirrors hear about.
        for (const AIDirectorRuntimeCheckpoint &passed : std::as_const(closed))
            mirrorEndedDirectorStep(runID, passed);
        mirrorDirectorSubtask(runID, checkpoint);
        recordAIInteractionEvent(directorInteractionKind(checkpoint.status), title, note,
                                 QStringLiteral("AIDirectorRuntime"), checkpoint.workflowRunID, checkpoint.taskCenterID,
                                 checkpoint.artifactID);
    }
    // Runs after the batch above has gone out of scope. The run is fetched afresh, because the
    // review document needs the checkpoint list with the failed step in it.
    if (checkpoint.status == NORVELLETaskCheckpointStatus::failed) {
        if (const std::optional<qsizetype> at = directorRunIndex(aiDirectorRuntime().runs, runID))
            fileDirectorFailureReview(aiDirectorRuntime().runs.at(*at), checkpoint);
    }
}

// Mirrors a step that was closed by a later step or by the end of its run rather than by a report.
// The subtask is updated first, so it hears the end even when neither the step nor the run names a
// task and the function returns early.
void AIRunsTopic::mirrorEndedDirectorStep(const QString &runID, const AIDirectorRuntimeCheckpoint &checkpoint)
{
    mirrorDirectorSubtask(runID, checkpoint);
    // The task's checkpoints are a journal: the step's end is a new entry,
    // in the step's task, else the run's.
    const std::optional<qsizetype> at = directorRunIndex(aiDirectorRuntime().runs, runID);
    const AIDirectorRuntimeRun *run = at ? &aiDirectorRuntime().runs.at(*at) : nullptr;
    QString task = TextUnits::trimmed(checkpoint.taskCenterID);
    if (task.isEmpty() && run)
        task = TextUnits::trimmed(run->taskCenterID);
    if (task.isEmpty())
        return;
    const QString chapterLabel = run ? run->chapterLabel : QString();
    model().taskCenter().appendTaskCheckpoint(task, rawValue(checkpoint.kind), QStringLiteral("Director Runtime"),
                                              chapterLabel, directorRuntimeStoreLabel(), checkpoint.status,
                                              endedStepNote(checkpoint));
}

// The subtask id is built from the run id and the step's slug, so reports about the same kind in
// one run address the same subtask: run R1 waiting for review uses director-R1-proposal-review
// both when it opens and when it ends. Changing a slug would detach later updates from the ids
// used before.
void AIRunsTopic::mirrorDirectorSubtask(const QString &runID, const AIDirectorRuntimeCheckpoint &checkpoint)
{
    recordAIWorkflowSubtaskStatus(
        directorSubtaskStatus(checkpoint.status),
        QStringLiteral("director-") + runID + u'-' + directorCheckpointSlug(checkpoint.kind),
        QStringLiteral("Director 检查点：") + rawValue(checkpoint.kind),
        QStringLiteral("按检查点推进章节候选、审校、提案差异和后续投影；不直接写 canon"),
        {QStringLiteral("checkpoint"), QStringLiteral("candidate"), QStringLiteral("proposal"),
         QStringLiteral("report"), QStringLiteral("no_direct_write")},
        directorCheckpointNote(checkpoint), checkpoint.artifactID, checkpoint.taskCenterID, checkpoint.workflowRunID);
}

// Settles the run at a valid index according to its current status and mirrors the steps that were
// closed. It returns whether a step was closed, and leaves saving the director store to the
// caller. The checkpoints are copied inside the change so that mirroring works on their final
// state.
bool AIRunsTopic::settleDirectorRunAt(qsizetype index)
{
    const QString now = displayTimestampNow();
    QList<AIDirectorRuntimeCheckpoint> closed;
    aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) {
        AIDirectorRuntimeRun &run = store.runs[index];
        for (const qsizetype i : settleOpenDirectorSteps(run, now))
            closed.append(run.checkpoints.at(i));
    });
    if (closed.isEmpty())
        return false;
    const QString runID = aiDirectorRuntime().runs.at(index).id;
    SaveBatch batch(*this);
    for (const AIDirectorRuntimeCheckpoint &checkpoint : std::as_const(closed))
        mirrorEndedDirectorStep(runID, checkpoint);
    return true;
}

// For callers that hold only an id and have already given the run its status. An unknown id does
// nothing.
void AIRunsTopic::settleDirectorRunSteps(const QString &runID)
{
    const std::optional<qsizetype> index = directorRunIndex(aiDirectorRuntime().runs, TextUnits::trimmed(runID));
    if (index && settleDirectorRunAt(*index))
        saveDirectorRuntime();
}

// Brings runs left by an earlier process to a state that matches what can still go on. It first
// picks the queue to keep, then goes through the runs, cancelling what is dead, settling what has
// ended and skipping running steps in the rest. The store is saved once at the end, and only if
// something changed.
void AIRunsTopic::settleDirectorRunsLeftOpen()
{
    using Run = AIDirectorRuntimeStatus;
    const QString now = displayTimestampNow();
    bool changed = false;
    // Only the newest queue at work is driven on; an older one (a range
    // started again beside it) would stay at work for good.
    const auto atWork = [](const AIDirectorRuntimeRun &run) {
        return run.status == Run::running || run.status == Run::waitingReview;
    };
    // Chosen before any run is cancelled, because cancelling stamps updatedAt with the current
    // time and would disturb the comparison. On equal timestamps the queue found first in the list
    // stays.
    std::optional<qsizetype> drivenQueue;
    for (qsizetype i = 0; i < aiDirectorRuntime().runs.size(); ++i) {
        const AIDirectorRuntimeRun &run = aiDirectorRuntime().runs.at(i);
        if (atWork(run) && isDirectorQueueRun(run) &&
            (!drivenQueue || run.updatedAt > aiDirectorRuntime().runs.at(*drivenQueue).updatedAt))
            drivenQueue = i;
    }
    // Only marks the run as cancelled. Its open steps are dealt with further down, where the new
    // status sends the run through settleDirectorRunAt.
    const auto endCancelled = [&](qsizetype i, const QString &why) {
        aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) {
            AIDirectorRuntimeRun &run = store.runs[i];
            run.status = Run::cancelled;
            run.sessionFamily.status = Run::cancelled;
            run.nextSafeAction = why;
            run.updatedAt = now;
        });
        changed = true;
    };
    for (qsizetype i = 0; i < aiDirectorRuntime().runs.size(); ++i) {
        if (const AIDirectorRuntimeRun &queue = aiDirectorRuntime().runs.at(i);
            atWork(queue) && isDirectorQueueRun(queue) && i != drivenQueue)
            endCancelled(i, QStringLiteral("已由更新的章节队列接替；这条队列不再推进。"));
        const AIDirectorRuntimeRun &stored = aiDirectorRuntime().runs.at(i);
        // A pipeline's calls do not outlive the process that made them, nor
        // does a proposal it waits on that is no longer the pending review.
        const AIGenerationReviewStore &review = model().aiReview().aiReview();
        const QString pendingSession =
            review.isPending() && review.editingSession ? review.editingSession->id : QString();
        // The newest proposalReview step decides which proposal the run waits on; earlier ones
        // belong to reviews that have been superseded.
        const auto waitsOn = std::find_if(stored.checkpoints.crbegin(), stored.checkpoints.crend(), [](const auto &c) {
            return c.kind == AIDirectorCheckpointKind::proposalReview;
        });
        // A waiting run survives only if its step names the session now pending. The test for an
        // empty artifactID is essential: with no review pending, pendingSession is empty too, and
        // two empty strings would otherwise count as a match and keep the run waiting.
        const bool reviewGone = stored.status == Run::waitingReview &&
                                (waitsOn == stored.checkpoints.crend() || waitsOn->artifactID.isEmpty() ||
                                 waitsOn->artifactID != pendingSession);
        if ((stored.status == Run::running || reviewGone) && !isDirectorQueueRun(stored))
            endCancelled(i, QStringLiteral("上次退出时 AI 总管仍在运行，这次运行已结束；需要时重新发起受控动作。"));
        // Read again from the store, since either cancellation above may just have changed it.
        const Run status = aiDirectorRuntime().runs.at(i).status;
        if (status == Run::completed || status == Run::cancelled || status == Run::failed) {
            // The call stands on the left of the || on purpose. With changed first,
            // short-circuiting would skip settling for the remaining runs as soon as one change
            // had been noted.
            changed = settleDirectorRunAt(i) || changed;
            continue;
        }
        // A queue that goes on keeps its plan; a step it had in flight did not survive the quit.
        QList<AIDirectorRuntimeCheckpoint> closed;
        aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) {
            AIDirectorRuntimeRun &run = store.runs[i];
            // What gets here has not ended: the queue that is kept, a blocked run, or a run whose
            // proposal is still pending. Running steps become skipped, while pending ones stay
            // open because they describe work or a decision still to come. The run's own status is
            // not touched.
            for (const qsizetype at : openDirectorSteps(run)) {
                AIDirectorRuntimeCheckpoint &checkpoint = run.checkpoints[at];
                if (checkpoint.status != NORVELLETaskCheckpointStatus::running)
                    continue;
                checkpoint.status = NORVELLETaskCheckpointStatus::skipped;
                checkpoint.updatedAt = now;
                closed.append(checkpoint);
            }
        });
        if (closed.isEmpty())
            continue;
        changed = true;
        const QString runID = aiDirectorRuntime().runs.at(i).id;
        SaveBatch batch(*this);
        for (const AIDirectorRuntimeCheckpoint &checkpoint : std::as_const(closed))
            mirrorEndedDirectorStep(runID, checkpoint);
    }
    // Called even when no run changed, because a task's journal can lag behind a run that was
    // settled earlier.
    closeEndedStepsInTasks();
    if (changed)
        saveDirectorRuntime();
}

// Compares the newest step of a kind in a run with the newest matching entry in its tasks, and
// adds a closing entry where the step has ended but the task still shows it open. Running it again
// adds nothing, since the entry it appended is now the newest one and is not open. Returns whether
// an entry was added.
bool AIRunsTopic::closeEndedStepsInTasks()
{
    TaskCenterTopic &center = model().taskCenter();
    // Matches on the stage name as well as the label, so an entry from another source with the
    // same label is not mistaken for a director step. A task that does not exist, or has no such
    // entry, counts as not open and gets nothing added.
    const auto latestEntryIsOpen = [&center](const QString &taskID, const QString &label) {
        for (const NORVELLETaskRecord &task : center.taskCenter().tasks) {
            if (task.id != taskID)
                continue;
            for (auto it = task.checkpoints.crbegin(); it != task.checkpoints.crend(); ++it) {
                if (it->stage == u"Director Runtime" && it->label == label)
                    return isOpenStep(it->status);
            }
            return false;
        }
        return false;
    };
    bool added = false;
    TaskCenterTopic::SaveBatch saves(center);
    for (const AIDirectorRuntimeRun &run : aiDirectorRuntime().runs) {
        QList<AIDirectorCheckpointKind> seen;
        for (auto it = run.checkpoints.crbegin(); it != run.checkpoints.crend(); ++it) {
            if (seen.contains(it->kind))
                continue;
            seen.append(it->kind);
            if (isOpenStep(it->status))
                continue;
            // A step may have been opened in the run's task and ended in its own, or the reverse,
            // so both are checked. Blank ids are dropped, and duplicates removed so that one task
            // is not handled twice.
            QStringList tasks{TextUnits::trimmed(run.taskCenterID), TextUnits::trimmed(it->taskCenterID)};
            tasks.removeAll(QString());
            tasks.removeDuplicates();
            const QString label = rawValue(it->kind);
            for (const QString &task : std::as_const(tasks)) {
                if (!latestEntryIsOpen(task, label))
                    continue;
                center.appendTaskCheckpoint(task, label, QStringLiteral("Director Runtime"), run.chapterLabel,
                                            directorRuntimeStoreLabel(), it->status, endedStepNote(*it));
                added = true;
            }
        }
    }
    return added;
}

// Sets the status on the run and its session family together. The three final statuses also settle
// the open steps; blocked and waitingReview leave them open, so a caller that wants them closed
// calls settleDirectorRunSteps as well. Settling comes after the change because it reads the
// status set here, and before the save so that both are written together.
void AIRunsTopic::setDirectorRunStatus(const QString &runID, AIDirectorRuntimeStatus status,
                                       const QString &nextSafeAction)
{
    const QString id = TextUnits::trimmed(runID);
    if (id.isEmpty())
        return;
    const std::optional<qsizetype> index = directorRunIndex(aiDirectorRuntime().runs, id);
    if (!index)
        return;
    aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) {
        AIDirectorRuntimeRun &run = store.runs[*index];
        run.status = status;
        run.sessionFamily.status = status;
        run.sessionFamily.updatedAt = displayTimestampNow();
        run.nextSafeAction = TextUnits::trimmed(nextSafeAction);
        run.updatedAt = displayTimestampNow();
    });
    if (status == AIDirectorRuntimeStatus::completed || status == AIDirectorRuntimeStatus::cancelled ||
        status == AIDirectorRuntimeStatus::failed)
        settleDirectorRunAt(*index);
    saveDirectorRuntime();
}

// Stops the queue runs that are working on a step right now. A queue whose newest checkpoint is
// pending or already ended is left alone, as is a run that is not in the running state.
void AIRunsTopic::recordDirectorStop()
{
    // A queue run is the one with a chapter queue step (a range start records
    // it); the pipeline's runs have none.
    QStringList stopped;
    // Ids are collected first because recording a checkpoint modifies the very store this loop
    // reads.
    for (const AIDirectorRuntimeRun &run : aiDirectorRuntime().runs) {
        const AIDirectorRuntimeCheckpoint *latest = run.latestCheckpoint();
        if (run.status == AIDirectorRuntimeStatus::running && latest &&
            latest->status == NORVELLETaskCheckpointStatus::running && isDirectorQueueRun(run))
            stopped.append(run.id);
    }
    for (const QString &id : std::as_const(stopped)) {
        DirectorCheckpointReport report;
        report.runID = id;
        // A recovery step has no stage and a skipped one does not move the run, so this only
        // leaves a note of the stop. Cancelling through setDirectorRunStatus is what ends the open
        // steps, as skipped.
        report.kind = AIDirectorCheckpointKind::recovery;
        report.status = NORVELLETaskCheckpointStatus::skipped;
        report.summary = QStringLiteral("用户已停止 AI 总管。");
        report.recoveryHint =
            QStringLiteral("需要继续时重新发起 AI 总管或让 AI Router 判断下一步；旧候选不会直接写入。");
        recordDirectorCheckpoint(report);
        setDirectorRunStatus(id, AIDirectorRuntimeStatus::cancelled,
                             QStringLiteral("用户已取消；需要继续时重新发起受控动作。"));
    }
}

// Writes one chapter's outcome into the queue's lists and settles the run's status. The two flags
// replace whatever was recorded for the chapter before: passing false for both clears it from both
// lists, which is how an accepted commit lifts an earlier rejection.
void AIRunsTopic::updateDirectorQueueChapter(const QString &runID, qint64 chapter, bool blocked, bool completed,
                                             const QString &nextSafeAction,
                                             std::optional<AIDirectorRuntimeStatus> status)
{
    const std::optional<qsizetype> index = directorRunIndex(aiDirectorRuntime().runs, runID);
    if (!index)
        return;
    // Removing before appending keeps the chapter from appearing twice when the same outcome is
    // reported again.
    const auto marked = [chapter](const QList<qint64> &list, bool on) {
        QList<qint64> changed = list;
        changed.removeAll(chapter);
        if (on)
            changed.append(chapter);
        return normalizedChapterNumbers(changed);
    };
    aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) {
        AIDirectorRuntimeRun &run = store.runs[*index];
        run.completedChapterNumbers = marked(run.completedChapterNumbers, completed);
        run.blockedChapterNumbers = marked(run.blockedChapterNumbers, blocked);
        // A status given by the caller wins. Otherwise one blocked chapter is enough to block the
        // run, and only without any is the plan looked at: with 3, 4 and 5 planned and 3 and 4
        // completed the run stays running, and once 5 is completed as well it is completed. An
        // empty plan counts as completed.
        if (status) {
            run.status = *status;
        } else if (!run.blockedChapterNumbers.isEmpty()) {
            run.status = AIDirectorRuntimeStatus::blocked;
        } else {
            const bool open =
                std::any_of(run.plannedChapterNumbers.cbegin(), run.plannedChapterNumbers.cend(),
                            [&run](qint64 planned) { return !run.completedChapterNumbers.contains(planned); });
            run.status = open ? AIDirectorRuntimeStatus::running : AIDirectorRuntimeStatus::completed;
        }
        run.nextSafeAction = TextUnits::trimmed(nextSafeAction);
        const QString now = displayTimestampNow();
        run.sessionFamily.status = run.status;
        run.sessionFamily.updatedAt = now;
        run.updatedAt = now;
    });
    if (aiDirectorRuntime().runs.at(*index).status == AIDirectorRuntimeStatus::completed)
        settleDirectorRunAt(*index);
    saveDirectorRuntime();
}

// Finds the run that should hear about a chapter's feedback. A matching workflow run id wins
// whatever the run's status; the search by chapter is the fallback when the id is blank or belongs
// to no run. In both searches the first match in list order is taken, and a chapter number below 1
// finds nothing.
std::optional<qsizetype> AIRunsTopic::directorFeedbackRunIndex(qint64 chapter, const QString &workflowRunID) const
{
    if (chapter < 1)
        return std::nullopt;
    const QList<AIDirectorRuntimeRun> &runs = aiDirectorRuntime().runs;
    // The director's own step: the run that started the workflow run.
    if (const QString id = TextUnits::trimmed(workflowRunID); !id.isEmpty()) {
        for (qsizetype i = 0; i < runs.size(); ++i) {
            if (runs[i].workflowRunID == id)
                return i;
        }
    }
    // A chapter decided outside the director reaches only a run still at
    // work on it, never one that has ended.
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const AIDirectorRuntimeStatus status = runs[i].status;
        if ((status == AIDirectorRuntimeStatus::running || status == AIDirectorRuntimeStatus::waitingReview) &&
            directorRunCovers(runs[i], chapter))
            return i;
    }
    return std::nullopt;
}

// Translates a chapter commit's status into a director checkpoint and, once the commit is decided,
// into the queue's state. Commits that belong to no director run are ignored.
void AIRunsTopic::recordChapterCommitCheckpoint(const ChapterCommitRecord &commit)
{
    const qint64 n = commit.chapterNumber;
    const std::optional<qsizetype> index = directorFeedbackRunIndex(n, commit.workflowRunID);
    if (!index)
        return;
    const QString runID = aiDirectorRuntime().runs.at(*index).id;
    const QString chapter = directorChapterLabel(n);
    DirectorCheckpointReport report;
    report.runID = runID;
    report.artifactID = commit.id;
    report.artifactKind = AIWorkflowArtifactKind::chapterCommit;
    report.taskCenterID = commit.taskCenterID;
    report.workflowRunID = commit.workflowRunID;
    // The commit's target as the vault-relative path (older commits hold it
    // absolute); one outside the vault leaves the run's.
    report.targetFilePath = chapterCommitPathKey(model().vault().projectRoot(), commit.targetFilePath);
    report.kind = AIDirectorCheckpointKind::chapterCommit;
    bool blocked = false;
    QString next;
    AIDirectorRuntimeStatus runStatus = AIDirectorRuntimeStatus::running;
    switch (commit.status) {
    // A commit still under review is filed as the proposalReview step, not as chapterCommit. Its
    // pending status is what puts the run into waitingReview, and the queue's lists are left
    // untouched.
    case ChapterCommitStatus::waitingReview:
        report.kind = AIDirectorCheckpointKind::proposalReview;
        report.status = NORVELLETaskCheckpointStatus::pending;
        report.summary = chapter + QStringLiteral("正文候选等待提案差异确认。");
        report.recoveryHint = QStringLiteral("请先处理") + chapter + QStringLiteral("提案差异；不要跳到后续章节。");
        break;
    // Accepting the text does not complete the chapter. Both queue flags stay false and the run
    // returns to running; the chapter is counted as completed only when
    // recordMemoryDeltaCheckpoint reports its Memory Delta.
    case ChapterCommitStatus::applied:
        report.status = NORVELLETaskCheckpointStatus::completed;
        report.summary =
            chapter + QStringLiteral("正文提案已接受；交接、Memory Delta、Storygraph Delta 仍需受控确认。");
        report.recoveryHint = QStringLiteral("下一步优先确认") + chapter +
                              QStringLiteral("定稿交接和 Memory Delta；完成后再推进队列下一章。");
        next = chapter + QStringLiteral("正文已接受；先做定稿交接和 Memory Delta，再推进下一章。");
        break;
    // Skipped leaves the run's status as it was, so the blocked state comes from the queue update
    // below. That update has to precede the settling, which then ends open steps as skipped and
    // marks active sessions as blocked.
    case ChapterCommitStatus::rejected:
        report.status = NORVELLETaskCheckpointStatus::skipped;
        report.summary = chapter + QStringLiteral("正文提案已拒绝；队列在本章暂停。");
        report.recoveryHint =
            QStringLiteral("先让 AI 根据拒绝原因重写") + chapter + QStringLiteral("候选；不要跳到后续章节。");
        blocked = true;
        next = chapter + QStringLiteral("提案被拒绝；先重写或修复本章，再恢复多章节推进。");
        runStatus = AIDirectorRuntimeStatus::blocked;
        break;
    case ChapterCommitStatus::failed:
        report.status = NORVELLETaskCheckpointStatus::failed;
        report.summary = chapter + QStringLiteral(" Chapter Commit 失败：") + commit.reviewSummary;
        report.recoveryHint = QStringLiteral("先修复") + chapter + QStringLiteral("提交失败原因；不要继续后续章节。");
        blocked = true;
        next = chapter + QStringLiteral("提交失败；修复后重试本章。");
        runStatus = AIDirectorRuntimeStatus::failed;
        break;
    }
    // The checkpoint goes first because recording it sets the run's status and next action from
    // the step alone. The queue update then replaces both with the values chosen above; in the
    // opposite order they would be lost.
    recordDirectorCheckpoint(report);
    if (commit.status != ChapterCommitStatus::waitingReview)
        updateDirectorQueueChapter(runID, n, blocked, false, next, runStatus);
    // A rejected candidate ends the chapter's steps; the queue waits blocked.
    if (commit.status == ChapterCommitStatus::rejected)
        settleDirectorRunSteps(runID);
}

// Records a confirmed Memory Delta, marks its chapter completed and moves the queue on. When no
// planned chapter follows, the run is completed and its remaining open steps are settled by
// updateDirectorQueueChapter.
void AIRunsTopic::recordMemoryDeltaCheckpoint(qint64 chapter, const QString &artifactID, const QString &workflowRunID,
                                              const QString &taskCenterID, const QString &summary)
{
    const std::optional<qsizetype> index = directorFeedbackRunIndex(chapter, workflowRunID);
    if (!index)
        return;
    const AIDirectorRuntimeRun &run = aiDirectorRuntime().runs.at(*index);
    const QString runID = run.id;
    std::optional<qint64> following;
    // Takes the first later chapter in the plan that is neither completed nor blocked. With 3, 4,
    // 5 and 6 planned, 5 blocked and chapter 4 just confirmed, the next one is 6.
    for (const qint64 planned : run.plannedChapterNumbers) {
        if (planned > chapter && !run.completedChapterNumbers.contains(planned) &&
            !run.blockedChapterNumbers.contains(planned)) {
            following = planned;
            break;
        }
    }
    const QString label = directorChapterLabel(chapter);
    const QString next = following
                             ? label + QStringLiteral(" Memory 已确认；下一步推进") + directorChapterLabel(*following) +
                                   QStringLiteral("，仍按章纲/合同/提案差异走。")
                             : QStringLiteral("章节队列已完成当前计划；可让 AI 复盘 Storygraph Delta 和下一段队列。");
    const AIDirectorRuntimeStatus runStatus =
        following ? AIDirectorRuntimeStatus::running : AIDirectorRuntimeStatus::completed;
    QString text = TextUnits::trimmed(summary);
    if (text.isEmpty())
        text = label + QStringLiteral(" Memory Delta 已确认。");
    DirectorCheckpointReport report;
    report.runID = runID;
    report.kind = AIDirectorCheckpointKind::memoryDelta;
    report.status = NORVELLETaskCheckpointStatus::completed;
    report.summary = text;
    report.recoveryHint = next;
    report.artifactID = artifactID;
    report.artifactKind = AIWorkflowArtifactKind::memoryDelta;
    report.taskCenterID = taskCenterID;
    report.workflowRunID = workflowRunID;
    // This is the chapter's label, not a path. Because it is not empty, the recorder keeps it
    // instead of falling back to the run's target file.
    report.targetFilePath = label;
    recordDirectorCheckpoint(report);
    updateDirectorQueueChapter(runID, chapter, false, true, next, runStatus);
}

QString AIRunsTopic::redactDirectorSecrets(const QString &text) const
{
    // Redaction works on the full text and the cut to 12000 graphemes comes after it. Cutting
    // first could split a secret at the limit and leave a fragment that the redaction no longer
    // recognises.
    return TextUnits::graphemePrefix(redactAIWorkflowSecrets(model(), text), 12000);
}

// Files a failed step as a hard case and queues it for skill growth. Both the short detail and the
// long excerpt pass through redactDirectorSecrets, since the summary and hints may quote raw error
// text. Without a configured project root nothing is filed, though the failed checkpoint itself
// has already been recorded.
void AIRunsTopic::fileDirectorFailureReview(const AIDirectorRuntimeRun &run,
                                            const AIDirectorRuntimeCheckpoint &checkpoint)
{
    if (!model().vault().hasProjectRootConfigured())
        return;
    MemoryHardCaseReport report;
    report.kind = ProjectMemoryHardCaseKind::aiWorkflowFailure;
    report.title = QStringLiteral("Director Runtime 失败 · ") + rawValue(checkpoint.kind);
    report.sourceLabel = directorRuntimeStoreLabel();
    report.detail = redactDirectorSecrets(directorCheckpointNote(checkpoint));
    report.excerpt = redactDirectorSecrets(directorFailureReviewDocument(run, checkpoint));
    report.queueForSkillGrowth = true;
    recordMemoryHardCase(model(), report);
}
