// Mirroring tasks into the AI workflow run they belong to, in one direction:
// the task reports its progress into the run as outcomes and as a handler
// subtask; nothing of the run is copied back.

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "tasks/TaskCenterTopic.h"

// Gives the ID of the current run only while it has a non-blank instruction and is being routed or
// has been dispatched; in any other state the result is an empty string.
QString TaskCenterTopic::activeAIWorkflowRunID() const
{
    const AIWorkflowRun &run = model().aiRuns().aiWorkflowRun();
    if (TextUnits::isBlank(run.instruction))
        return {};
    if (run.status == AIWorkflowRunStatus::routing || run.status == AIWorkflowRunStatus::dispatched)
        return run.id;
    return {};
}

void TaskCenterTopic::linkTaskToWorkflowRun(const QString &taskID, const QString &workflowRunID)
{
    // Trimmed before it is compared and stored, so the same ID with spaces around it counts as the
    // same link.
    const QString runID = TextUnits::trimmed(workflowRunID);
    if (runID.isEmpty())
        return;
    updateTask(taskID, QString(), [&runID](NORVELLETaskRecord &task, const QString &) {
        // A repeated link adds no second journal entry. The call to aiRuns below the update is
        // still made in that case.
        if (task.workflowRunID == runID)
            return;
        task.workflowRunID = runID;
        const QString summary = task.summary;
        appendLogEntry(task, QStringLiteral("已关联 AI Workflow：") + TextUnits::graphemePrefix(runID, 12),
                       QStringLiteral("Workflow"), NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::checkpoint,
                       QString());
        // A task linked after it ended keeps the summary of its result.
        if (!task.finishedAt.isEmpty())
            task.summary = summary;
    });
    model().aiRuns().linkAIWorkflowActionToTask(taskID, runID);
}

// The gate for both reporting methods below: empty when the task is unknown or belongs to no run,
// and they then do nothing. It returns a copy, so the record they hold stays valid even if the
// task list changes while the run is updated.
std::optional<NORVELLETaskRecord> TaskCenterTopic::linkedTask(const QString &taskID) const
{
    const std::optional<qsizetype> index = findTaskIndex(taskID);
    if (!index || TextUnits::isBlank(taskCenter().tasks.at(*index).workflowRunID))
        return std::nullopt;
    return taskCenter().tasks.at(*index);
}

void TaskCenterTopic::recordTaskWorkflowEvent(const QString &taskID, AIWorkflowActionOutcomeStatus status,
                                              const QString &title, const QString &detail)
{
    const std::optional<NORVELLETaskRecord> found = linkedTask(taskID);
    if (!found)
        return;
    const NORVELLETaskRecord &task = *found;
    // An artifact is reported only for a task that succeeded.
    if (status == AIWorkflowActionOutcomeStatus::producedArtifact && task.status != NORVELLETaskStatus::succeeded)
        return;
    // Title and detail go through redactSecrets before they are handed to the run.
    model().aiRuns().recordAIWorkflowTaskOutcome(status, redactSecrets(title), redactSecrets(detail), QString(),
                                                 task.id, task.workflowRunID);
}

void TaskCenterTopic::updateTaskSubtask(const QString &taskID, AIWorkflowSubtaskStatus status, const QString &summary)
{
    const std::optional<NORVELLETaskRecord> found = linkedTask(taskID);
    if (!found)
        return;
    const NORVELLETaskRecord &task = *found;
    // A success is passed on only when the stored task has itself succeeded; other statuses go
    // through whatever the task's state.
    if (status == AIWorkflowSubtaskStatus::succeeded && task.status != NORVELLETaskStatus::succeeded)
        return;
    // The subtask's key is derived from the task ID, for example "task-7" for task "7", so
    // repeated reports about one task carry the same key.
    model().aiRuns().recordAIWorkflowSubtaskStatus(
        status, QStringLiteral("task-") + task.id, task.title, QStringLiteral("任务中心 handler 子任务"),
        {QStringLiteral("candidate"), QStringLiteral("report"), QStringLiteral("artifact")}, redactSecrets(summary),
        QString(), task.id, task.workflowRunID);
}
