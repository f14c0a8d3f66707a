// The task lifecycle every long operation goes through: begin, journal,
// checkpoint, and exactly one of complete, cancel or fail.

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/TaskFailureClassification.h"

namespace {

// The switch has no default, so a compiler that checks switches can point out a newly added
// status. Skipped, like a value outside the enumeration, ends at the warning below; that is why
// the checkpoint written by a cancellation shows up as a warning in the journal.
NORVELLETaskLogLevel levelOfCheckpoint(NORVELLETaskCheckpointStatus status)
{
    switch (status) {
    case NORVELLETaskCheckpointStatus::pending:
    case NORVELLETaskCheckpointStatus::running:
        return NORVELLETaskLogLevel::info;
    case NORVELLETaskCheckpointStatus::completed:
        return NORVELLETaskLogLevel::success;
    case NORVELLETaskCheckpointStatus::failed:
        return NORVELLETaskLogLevel::error;
    case NORVELLETaskCheckpointStatus::skipped:
        break;
    }
    return NORVELLETaskLogLevel::warning;
}

// Queued and running are the two states left over, and they are the ones a cancellation may still
// change.
bool isFinished(NORVELLETaskStatus status)
{
    return status == NORVELLETaskStatus::succeeded || status == NORVELLETaskStatus::failed ||
           status == NORVELLETaskStatus::cancelled;
}

QString cancelledHint()
{
    return QStringLiteral("这是用户主动取消或重启前标记取消，不应按真实失败处理。需要继续时可重新发起该任务。");
}

} // namespace

// ---------------------------------------------------------------- record helpers

void TaskCenterTopic::appendLogEntry(NORVELLETaskRecord &task, const QString &message, const QString &stage,
                                     NORVELLETaskLogLevel level, NORVELLETaskEventPhase phase,
                                     const QString &artifactPath)
{
    task.logs.append(
        NORVELLETaskLogEntry{newUpperUuidString(), displayTimestampNow(), message, stage, level, phase, artifactPath});
    // The summary follows the newest line written here. Callers that only want to note something
    // have to save the old summary first and put it back afterwards.
    task.summary = message;
}

// Writes a milestone twice: once as a checkpoint and once as a journal line, so the journal alone
// tells the whole course of a task.
void TaskCenterTopic::appendCheckpointEntry(NORVELLETaskRecord &task, const QString &label, const QString &stage,
                                            const QString &chapterLabel, const QString &artifactPath,
                                            NORVELLETaskCheckpointStatus status, const QString &note)
{
    // One stamp serves the checkpoint's creation, its last change and the journal line, so the
    // three cannot fall into different minutes.
    const QString now = displayTimestampNow();
    task.checkpoints.append(
        NORVELLETaskCheckpoint{newUpperUuidString(), label, stage, chapterLabel, artifactPath, status, now, now, note});
    // Label "任务完成" with note "共 3 章" gives "任务完成：共 3 章"; with an empty note the label stands
    // alone, without a dangling colon.
    const QString message = note.isEmpty() ? label : label + QStringLiteral("：") + note;
    // Appended directly instead of through appendLogEntry, so a checkpoint leaves the task's
    // summary as it was.
    task.logs.append(NORVELLETaskLogEntry{newUpperUuidString(), now, message, stage, levelOfCheckpoint(status),
                                          NORVELLETaskEventPhase::checkpoint, artifactPath});
}

// Runs inside updateTask and receives the summary already masked. Only a cancelled status holds it
// back: the work may finish after the user cancelled, and then the cancellation stands and the
// late result is merely noted.
void TaskCenterTopic::completionMutation(NORVELLETaskRecord &task, const QString &summary)
{
    if (task.status == NORVELLETaskStatus::cancelled) {
        // A journal line only: the summary keeps what the cancellation said.
        const QString kept = task.summary;
        appendLogEntry(task, QStringLiteral("底层任务已完成，但任务已被标记取消。"), QStringLiteral("收尾"),
                       NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::error, QString());
        task.summary = kept;
        return;
    }
    task.status = NORVELLETaskStatus::succeeded;
    // A task that failed earlier can also get here, so the traces of that failure are removed
    // along with the status.
    task.error.clear();
    task.failureCategory.reset();
    task.failureHint.clear();
    task.finishedAt = displayTimestampNow();
    // The checkpoint comes before the closing line, so the journal ends with the summary text
    // itself.
    appendCheckpointEntry(task, QStringLiteral("任务完成"), QStringLiteral("完成"), QString(), QString(),
                          NORVELLETaskCheckpointStatus::completed, summary);
    appendLogEntry(task, summary, QStringLiteral("完成"), NORVELLETaskLogLevel::success,
                   NORVELLETaskEventPhase::artifact, QString());
    task.summary = summary;
}

// A cancel that arrives after the task ended (an export that finished, a
// failure already classified) only notes itself: turning a finished task into
// a cancelled one would misreport what happened.
void TaskCenterTopic::cancellationMutation(NORVELLETaskRecord &task, const QString &reason)
{
    if (isFinished(task.status)) {
        // This has to be a copy, not a reference: appendLogEntry overwrites task.summary, and the
        // old text is put back after it.
        const QString summary = task.summary;
        appendLogEntry(task,
                       QStringLiteral("任务已结束（") + rawValue(task.status) +
                           QStringLiteral("），取消请求未改变结果：") + reason,
                       QStringLiteral("收尾"), NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::error, QString());
        task.summary = summary;
        return;
    }
    task.status = NORVELLETaskStatus::cancelled;
    task.summary = reason;
    // A cancellation fills in the category and hint like a failure does, but leaves the error text
    // alone; the category is what tells the two apart.
    task.failureCategory = NORVELLETaskFailureCategory::cancelled;
    task.failureHint = cancelledHint();
    task.finishedAt = displayTimestampNow();
    appendCheckpointEntry(task, QStringLiteral("任务已取消"), QStringLiteral("取消"), QString(), QString(),
                          NORVELLETaskCheckpointStatus::skipped, reason);
    appendLogEntry(task, reason, QStringLiteral("取消"), NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::error,
                   QString());
}

// Expects message and summary to be masked already and stores the hint as given. As with
// completion, a cancelled task keeps its ending and only gains a journal line.
void TaskCenterTopic::failureMutation(NORVELLETaskRecord &task, const QString &message,
                                      const std::optional<QString> &summary, NORVELLETaskFailureCategory category,
                                      const QString &hint)
{
    if (task.status == NORVELLETaskStatus::cancelled) {
        const QString kept = task.summary;
        appendLogEntry(task, QStringLiteral("底层任务返回失败，但任务已被标记取消：") + message, QStringLiteral("收尾"),
                       NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::error, QString());
        task.summary = kept;
        return;
    }
    task.status = NORVELLETaskStatus::failed;
    task.error = message;
    task.failureCategory = category;
    task.failureHint = hint;
    task.finishedAt = displayTimestampNow();
    // The checkpoint carries the hint, not the message. A failure therefore adds three journal
    // lines: the checkpoint with the hint, the message, and the category with the hint again.
    appendCheckpointEntry(task, QStringLiteral("任务失败"), QStringLiteral("失败"), QString(), QString(),
                          NORVELLETaskCheckpointStatus::failed, hint);
    appendLogEntry(task, QStringLiteral("失败：") + message, QStringLiteral("失败"), NORVELLETaskLogLevel::error,
                   NORVELLETaskEventPhase::error, QString());
    // For the network category this line starts with "失败分类：网络/服务。" and goes on with the hint.
    appendLogEntry(task, QStringLiteral("失败分类：") + rawValue(category) + QStringLiteral("。") + hint,
                   QStringLiteral("失败定位"), NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::error, QString());
    // Must stay last, because both appendLogEntry calls above replace the summary. The default
    // text is used only when no summary was given; an empty one is kept as it is.
    task.summary = summary.value_or(QStringLiteral("任务失败"));
}

// ---------------------------------------------------------------- operations

std::optional<qsizetype> TaskCenterTopic::findTaskIndex(const QString &taskID) const
{
    // A linear search from the newest task on. The index holds only until the list changes:
    // beginTask prepends, which moves each existing task up by one.
    const QList<NORVELLETaskRecord> &tasks = taskCenter().tasks;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks[i].id == taskID)
            return i;
    }
    return std::nullopt;
}

// Hands out a copy, so the caller's record stays valid but does not follow later changes to the
// task.
std::optional<NORVELLETaskRecord> TaskCenterTopic::taskRecordWithID(const QString &taskID) const
{
    const std::optional<qsizetype> index = findTaskIndex(taskID);
    if (!index)
        return std::nullopt;
    return taskCenter().tasks.at(*index);
}

// A selection that still points to an existing task is left alone. Without one, or when the
// selected task is gone from the list, the task just changed becomes the selected one.
void TaskCenterTopic::applySelectionRule(const QString &changedTaskID)
{
    const std::optional<QString> &selected = selectedTaskID();
    if (selected && findTaskIndex(*selected))
        return;
    selectedTaskID = changedTaskID;
}

// Builds the complete record first, then stores, selects and saves it, and only then tells the
// workflow run. The returned id is the handle that the later calls for this task need.
QString TaskCenterTopic::beginTask(NORVELLETaskKind kind, const QString &title, const QString &relatedPath,
                                   const QString &modelName, const QString &retryAction,
                                   const QMap<QString, QString> &payload)
{
    const QString now = displayTimestampNow();
    NORVELLETaskRecord task;
    task.id = newUpperUuidString();
    task.kind = kind;
    task.status = NORVELLETaskStatus::running;
    task.title = redactSecrets(title);
    task.relatedPath = redactSecrets(relatedPath);
    task.createdAt = now;
    task.updatedAt = now;
    task.startedAt = now;
    // An empty model name means the provider's current one. It is fixed in the record here, so
    // switching models later does not rewrite what this task ran with.
    task.model = redactSecrets(modelName.isEmpty() ? model().aiProvider().modelName() : modelName);
    task.retryAction = retryAction;
    // Taken over at the start: the task stays with this run even if another one becomes active
    // before it ends.
    task.workflowRunID = activeAIWorkflowRunID();
    // Values are masked, keys are not. The process id is inserted after this loop and so replaces
    // a caller's entry under the same key.
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        task.payload.insert(it.key(), redactSecrets(it.value()));
    // Which process began the task: a later process knows that nothing here
    // runs any more and can close what was left "运行中".
    task.payload.insert(processIDPayloadKey(), model().shell().appInstanceID);
    // Appended directly, so the summary stays empty until the first update writes one.
    task.logs.append(NORVELLETaskLogEntry{newUpperUuidString(), now, QStringLiteral("任务开始"), QStringLiteral("开始"),
                                          NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::plan, QString()});
    task.checkpoints.append(NORVELLETaskCheckpoint{newUpperUuidString(), QStringLiteral("任务已创建"),
                                                   QStringLiteral("开始"), QString(), QString(),
                                                   NORVELLETaskCheckpointStatus::completed, now, now,
                                                   QStringLiteral("任务中心已记录运行入口，可从这里追踪后续检查点。")});

    // Prepending keeps the newest task at the front, which retryLatestFailedTask relies on to find
    // the latest failure.
    taskCenter.modify([&task](NORVELLETaskCenterStore &store) { store.tasks.prepend(task); });
    selectedTaskID = task.id;
    taskCenterStatus = QStringLiteral("任务运行中：") + task.title;
    saveTaskCenter(false);

    // The record is already in the store at this point, so a lookup by its id from the workflow
    // side finds it. A blank run id means the task belongs to no run.
    if (!TextUnits::isBlank(task.workflowRunID)) {
        model().aiRuns().linkAIWorkflowActionToTask(task.id, task.workflowRunID);
        updateTaskSubtask(task.id, AIWorkflowSubtaskStatus::running, QStringLiteral("任务已创建并进入运行。"));
    }
    return task.id;
}

// The common path of the later changes to a task: find it, mask the text, apply the mutation,
// stamp, select and save. An unknown id returns early, with nothing changed or saved.
void TaskCenterTopic::updateTask(const QString &taskID, const QString &text, const TaskMutation &mutation)
{
    const std::optional<qsizetype> index = findTaskIndex(taskID);
    if (!index)
        return;
    const QString masked = redactSecrets(text);
    // The index found above is used inside, so a mutation may change its task but must not add,
    // remove or reorder tasks.
    taskCenter.modify([&](NORVELLETaskCenterStore &store) {
        NORVELLETaskRecord &task = store.tasks[*index];
        mutation(task, masked);
        // Stamped after the mutation, for notes on a finished task too; finishedAt is what keeps
        // the time of the ending.
        task.updatedAt = displayTimestampNow();
    });
    applySelectionRule(taskID);
    saveTaskCenter(false);
}

void TaskCenterTopic::appendTaskLog(const QString &taskID, const QString &message, const QString &stage,
                                    NORVELLETaskLogLevel level, NORVELLETaskEventPhase phase,
                                    const QString &artifactPath)
{
    // updateTask masks a single text, here the message, so the path has to be masked separately.
    // The stage goes in as given.
    const QString maskedPath = redactSecrets(artifactPath);
    updateTask(taskID, message, [&](NORVELLETaskRecord &task, const QString &masked) {
        appendLogEntry(task, masked, stage, level, phase, maskedPath);
    });
}

void TaskCenterTopic::appendTaskCheckpoint(const QString &taskID, const QString &label, const QString &stage,
                                           const QString &chapterLabel, const QString &artifactPath,
                                           NORVELLETaskCheckpointStatus status, const QString &note)
{
    const QString maskedLabel = redactSecrets(label);
    const QString maskedChapter = redactSecrets(chapterLabel);
    const QString maskedPath = redactSecrets(artifactPath);
    // The note takes the place of the text that updateTask masks; label, chapter and path were
    // masked above and are captured.
    updateTask(taskID, note, [&](NORVELLETaskRecord &task, const QString &maskedNote) {
        appendCheckpointEntry(task, maskedLabel, stage, maskedChapter, maskedPath, status, maskedNote);
    });
}

void TaskCenterTopic::completeTask(const QString &taskID, const QString &summary)
{
    // The mutation itself looks at the status, so callers need not check first whether the task
    // was cancelled in the meantime.
    updateTask(taskID, summary, &TaskCenterTopic::completionMutation);
}

void TaskCenterTopic::cancelTask(const QString &taskID, const QString &reason)
{
    updateTask(taskID, reason, &TaskCenterTopic::cancellationMutation);
}

// Changes the record and nothing else. Workflow event, subtask, failure sample and status line are
// left to the callers, failTask and reconcileRunningTasks.
void TaskCenterTopic::applyTaskFailure(const QString &taskID, const QString &message,
                                       const std::optional<QString> &summary, NORVELLETaskFailureCategory category,
                                       const QString &hint)
{
    // Keeps "no summary" apart from an empty one, since failureMutation puts its default text only
    // in place of a missing summary.
    std::optional<QString> maskedSummary;
    if (summary)
        maskedSummary = redactSecrets(*summary);
    updateTask(taskID, message, [&](NORVELLETaskRecord &task, const QString &maskedMessage) {
        failureMutation(task, maskedMessage, maskedSummary, category, hint);
    });
}

void TaskCenterTopic::failTask(const QString &taskID, const QString &message, const std::optional<QString> &summary)
{
    // Classified on the text as reported; only the masked text is stored.
    const TaskFailureClassification classification = classifyTaskFailure(message);
    // The record is changed first: fileFailureSample below gets only the id, so the failure has to
    // be in the stored task by then.
    applyTaskFailure(taskID, message, summary, classification.category, classification.hint);
    const QString title = summary.value_or(QStringLiteral("任务失败"));
    recordTaskWorkflowEvent(taskID, AIWorkflowActionOutcomeStatus::failed, title, message);
    updateTaskSubtask(taskID, AIWorkflowSubtaskStatus::failed, summary.value_or(message));
    fileFailureSample(taskID);
    // Built from the caller's unmasked text, so it is masked here once more before it is shown.
    taskCenterStatus = QStringLiteral("任务失败：") + redactSecrets(summary.value_or(message));
}

void TaskCenterTopic::retryLatestFailedTask()
{
    // The list runs from newest to oldest, so the first match is the failed task begun last, not
    // necessarily the one that failed last. Cancelled tasks and those without a retry action are
    // passed over.
    for (const NORVELLETaskRecord &task : taskCenter().tasks) {
        if (task.status == NORVELLETaskStatus::failed && !task.retryAction.isEmpty()) {
            // The loop variable refers into the store's list; the copy stays valid if the retry
            // changes that list, and the return right after ends the loop.
            const NORVELLETaskRecord chosen = task;
            selectedTaskID = chosen.id;
            retryTask(chosen);
            return;
        }
    }
    taskCenterStatus = QStringLiteral("没有可自动重试的失败任务");
}
