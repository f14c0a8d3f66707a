// Restart recovery: tasks that show "运行中" or "排队" although nothing runs
// them any more are closed with an explanation; none is resumed or re-sent.

#include <QHash>
#include <QSet>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/TaskFailureClassification.h"

namespace {

// Compared with whole seconds from secsTo in isWithinRecoveryGrace.
constexpr qint64 kRecoveryGraceSeconds = 180;

// Retry actions that lead to a model request. They identify a model task whose kind does not show
// it; an action missing here can make such a task count as local work. The set is built on the
// first call and shared afterwards.
const QSet<QString> &modelRetryActions()
{
    static const QSet<QString> actions{
        QStringLiteral("generateToEditor"),
        QStringLiteral("generateToPromptBox"),
        QStringLiteral("generateReplacingEditor"),
        QStringLiteral("bootstrapNovelFromIdea"),
        QStringLiteral("aiRewriteCurrentSelection"),
        QStringLiteral("aiDirector"),
        QStringLiteral("memoryDelta"),
        QStringLiteral("analyzeResearch"),
        QStringLiteral("refineResearchDigest"),
        QStringLiteral("refineSkillGrowth"),
        QStringLiteral("searchResearchWeb"),
        QStringLiteral("inspectManuscriptReadiness"),
    };
    return actions;
}

bool isUnfinished(const NORVELLETaskRecord &task)
{
    return task.status == NORVELLETaskStatus::running || task.status == NORVELLETaskStatus::queued;
}

// A task that ever reached the model scheduler carries its words in the journal.
bool isAIModelTask(const NORVELLETaskRecord &task)
{
    // Kind and retry action are checked first, since they settle the matter without walking
    // through the journal.
    if (task.kind == NORVELLETaskKind::aiGeneration || task.kind == NORVELLETaskKind::aiDirector ||
        task.kind == NORVELLETaskKind::researchAI)
        return true;
    if (modelRetryActions().contains(TextUnits::trimmed(task.retryAction)))
        return true;
    // Matches on the wording of journal lines and checkpoints. Rewording "模型请求" or "模型调度" where
    // they are written would make such tasks look like local work here.
    for (const NORVELLETaskLogEntry &entry : task.logs) {
        if (entry.message.contains(QStringLiteral("模型请求")) || entry.stage.contains(QStringLiteral("模型调度")))
            return true;
    }
    for (const NORVELLETaskCheckpoint &checkpoint : task.checkpoints) {
        if (checkpoint.label.contains(QStringLiteral("模型请求")) ||
            checkpoint.stage.contains(QStringLiteral("模型调度")))
            return true;
    }
    return false;
}

// Tells whether the runtime has left any trace at all: a load signature, an active request id, or
// an entry in one of the lists. Without this check a state that is simply empty would make the
// model tasks look abandoned.
bool hasAIRuntimeRecords(const AIRunsTopic &runs)
{
    const AIModelRuntimeState &state = runs.aiModelRuntimeState();
    return !TextUnits::isBlank(runs.aiModelRuntimeLoadSignature) || !TextUnits::isBlank(state.activeRequestID) ||
           !state.activeRequests.isEmpty() || !state.queue.isEmpty() || !state.recent.isEmpty();
}

// Active requests win over queued and recent ones; among the recent, the one
// nearer the front.
QHash<QString, AIModelRuntimeRequestRecord> runtimeRequestsByTaskCenterID(const AIModelRuntimeState &state)
{
    QHash<QString, AIModelRuntimeRequestRecord> table;
    // Inserting under an existing key replaces the record, so the order of the three loops below
    // sets the precedence. Requests without a task id are left out.
    const auto insert = [&table](const AIModelRuntimeRequestRecord &record) {
        const QString key = TextUnits::trimmed(record.taskCenterID);
        if (!key.isEmpty())
            table.insert(key, record);
    };
    for (const AIModelRuntimeRequestRecord &record : state.queue)
        insert(record);
    // Walks from back to front so that the front entry is inserted last. With recent holding A,
    // then B for the same task, B goes in first and A replaces it.
    for (auto it = state.recent.crbegin(); it != state.recent.crend(); ++it)
        insert(*it);
    // Comes last, so an active request replaces whatever the queue or the recent list gave for the
    // task.
    for (const AIModelRuntimeRequestRecord &record : state.activeRequests)
        insert(record);
    return table;
}

// A task whose request is not registered yet is left alone for a while: the
// stored times are cut to the minute, so this is two to three minutes.
bool isWithinRecoveryGrace(const NORVELLETaskRecord &task, const std::optional<AIModelRuntimeRequestRecord> &record)
{
    // A registered request already says how the task stands, so there is nothing to wait for.
    if (record)
        return false;
    std::optional<QDateTime> latest;
    // The newest readable stamp counts, and unreadable ones are skipped. If none can be read, the
    // task gets no grace at all.
    for (const QString &stamp : {task.updatedAt, task.startedAt, task.createdAt}) {
        const std::optional<QDateTime> parsed = parseDisplayTimestamp(stamp);
        if (parsed && (!latest || *parsed > *latest))
            latest = parsed;
    }
    // An update at 10:00:50 is stored as 10:00, so the grace ends at 10:03:00, 130 seconds after
    // the real update. A stamp in the future gives a negative distance and also counts as within
    // the grace.
    return latest && latest->secsTo(Clock::now()) < kRecoveryGraceSeconds;
}

// The sentences carry no closing "。", because runtimeRecoveryMessage may still append a reason.
// Cancelled leaves the switch and gets the sentence at the end.
QString runtimeSentence(AIModelRuntimeRequestStatus status)
{
    switch (status) {
    case AIModelRuntimeRequestStatus::admitted:
        return QStringLiteral("恢复检查：任务中心显示运行中，但当前会话没有对应的活动模型请求；已释放阻塞，请重新发送");
    case AIModelRuntimeRequestStatus::queued:
    case AIModelRuntimeRequestStatus::coolingDown:
        return QStringLiteral("恢复检查：模型请求没有进入运行态；已释放任务中心阻塞，请重新发送");
    case AIModelRuntimeRequestStatus::rejected:
        return QStringLiteral("恢复检查：模型请求已被拒绝，没有实际运行；已释放阻塞，请重新发送");
    case AIModelRuntimeRequestStatus::expired:
        return QStringLiteral("恢复检查：模型请求已过期，不会自动续跑；已释放阻塞，请重新发送");
    case AIModelRuntimeRequestStatus::completed:
        return QStringLiteral("恢复检查：模型请求已结束，但任务中心没有完成收尾；为避免半写入，已释放阻塞，请重新发送");
    case AIModelRuntimeRequestStatus::failed:
        return QStringLiteral("恢复检查：模型请求已失败，已同步释放任务中心阻塞");
    case AIModelRuntimeRequestStatus::cancelled:
        break;
    }
    return QStringLiteral("恢复检查：模型请求已取消，已同步释放任务中心阻塞");
}

QString runtimeRecoveryMessage(const NORVELLETaskRecord &task, const std::optional<AIModelRuntimeRequestRecord> &record)
{
    if (!record) {
        return QStringLiteral("恢复检查：任务中心仍显示“") + task.title +
               QStringLiteral("”运行中，但 AI Runtime 没有对应的活动请求；已释放阻塞，请重新发送。");
    }
    QString message = runtimeSentence(record->status);
    const QString reason = TextUnits::trimmed(record->reason);
    // A failed request with reason "超时" gives "恢复检查：模型请求已失败，已同步释放任务中心阻塞；超时。". A reason that brings
    // its own "。" does not get a second one.
    if (!reason.isEmpty())
        message += QStringLiteral("；") + reason;
    if (!message.endsWith(u'。'))
        message += u'。';
    return message;
}

// Local work (exports, OCR, indexing, smoke tests) of a process that is gone
// cannot be running: nothing resumes it in this process.
QString localRecoveryMessage(const NORVELLETaskRecord &task)
{
    return QStringLiteral("恢复检查：“") + task.title +
           QStringLiteral("”由上次运行的 Norvelle 开始，程序退出时尚未完成；已标记为取消，可重新运行。");
}

// A decision made while scanning and carried out afterwards. It owns copies of its texts, so it
// does not depend on the task list staying unchanged.
struct Release {
    QString taskID;
    QString message;
    bool failed = false;
};

} // namespace

void TaskCenterTopic::releaseAsCancelled(const QString &taskID, const QString &message)
{
    // A task that had ended keeps its ending (the cancel only adds a journal
    // line): its workflow run must not hear of a cancellation either.
    const std::optional<qsizetype> index = findTaskIndex(taskID);
    // Has to be read before cancelTask, which ends the task and would make this false in each
    // case.
    const bool unfinished = index && isUnfinished(taskCenter().tasks.at(*index));
    cancelTask(taskID, message);
    if (!unfinished)
        return;
    recordTaskWorkflowEvent(taskID, AIWorkflowActionOutcomeStatus::failed, QStringLiteral("任务已取消"), message);
    // The subtask is marked skipped, not failed: the work was closed without a result of its own.
    updateTaskSubtask(taskID, AIWorkflowSubtaskStatus::skipped, message);
    // The message may contain the reason given by the runtime, so it is masked here as it is in
    // the record.
    taskCenterStatus = redactSecrets(message);
}

// Works in two passes: the first only decides which tasks to release, the second closes them.
// Returns how many were released; with none it leaves selection, status line and file untouched.
int TaskCenterTopic::reconcileRunningTasks(bool reportStatus)
{
    const AIRunsTopic &runs = model().aiRuns();
    const QString thisProcess = model().shell().appInstanceID;

    QList<Release> localReleases;
    QList<Release> aiReleases;
    // If false, model tasks are left as they are, since nothing can be concluded about them. Local
    // tasks are checked regardless.
    const bool runtimeKnown = hasAIRuntimeRecords(runs);
    QSet<QString> liveIDs;
    QHash<QString, AIModelRuntimeRequestRecord> table;
    if (runtimeKnown) {
        for (const AIModelRuntimeRequestRecord &record : runs.aiModelRuntimeState().activeRequests) {
            const QString id = TextUnits::trimmed(record.taskCenterID);
            // Only an admitted request proves that its task is running; an active entry in another
            // state goes through the checks below.
            if (record.status == AIModelRuntimeRequestStatus::admitted && !id.isEmpty())
                liveIDs.insert(id);
        }
        table = runtimeRequestsByTaskCenterID(runs.aiModelRuntimeState());
    }

    // Only collects. Closing a task here would change the very list this loop runs over.
    for (const NORVELLETaskRecord &task : taskCenter().tasks) {
        if (!isUnfinished(task))
            continue;
        if (!isAIModelTask(task)) {
            // Local work of this process is taken as still running, however old it is. A record
            // without a process id yields an empty string, which differs from a non-empty current
            // id and so counts as left over.
            if (task.payload.value(processIDPayloadKey()) != thisProcess)
                localReleases.append({task.id, localRecoveryMessage(task), false});
            continue;
        }
        if (!runtimeKnown || liveIDs.contains(task.id))
            continue;
        // The generation in progress is recognized by its task id, even with no admitted request
        // listed for it.
        if (runs.activeAITaskCenterID == task.id && runs.isGenerating())
            continue;
        // The same holds for background requests, which are tracked by task id in a map of their
        // own.
        if (runs.backgroundAIModelRuntimeRequestIDsByTaskCenterID.contains(task.id))
            continue;
        std::optional<AIModelRuntimeRequestRecord> record;
        if (const auto found = table.constFind(task.id); found != table.constEnd())
            record = *found;
        // The last check before a release: a task just begun may not have registered its request
        // yet and gets time to do so.
        if (isWithinRecoveryGrace(task, record))
            continue;
        // Only a request that the runtime itself reports as failed makes the task a failure. The
        // rest, tasks without a request included, are closed as cancelled.
        aiReleases.append({task.id, runtimeRecoveryMessage(task, record),
                           record && record->status == AIModelRuntimeRequestStatus::failed});
    }
    if (localReleases.isEmpty() && aiReleases.isEmpty())
        return 0;

    const QString failedSummary = QStringLiteral("恢复检查：模型请求已失败");
    for (const Release &release : aiReleases) {
        if (!release.failed) {
            releaseAsCancelled(release.taskID, release.message);
            continue;
        }
        const TaskFailureClassification classification = classifyTaskFailure(release.message);
        // The same steps as in failTask, with a fixed summary; here too the record is changed
        // before the failure sample is filed by id.
        applyTaskFailure(release.taskID, release.message, failedSummary, classification.category, classification.hint);
        recordTaskWorkflowEvent(release.taskID, AIWorkflowActionOutcomeStatus::failed, failedSummary, release.message);
        updateTaskSubtask(release.taskID, AIWorkflowSubtaskStatus::failed, failedSummary);
        fileFailureSample(release.taskID);
        taskCenterStatus = QStringLiteral("任务失败：") + failedSummary;
    }
    // Runs after the model tasks, so without a report the status line shows the message of the
    // last local task that was closed.
    for (const Release &release : localReleases)
        releaseAsCancelled(release.taskID, release.message);

    // Runs after the last release and is followed by another save, because the saves made for the
    // single tasks came before this step.
    normalizeTaskSelection();
    saveTaskCenter(false);
    // Counts both lists: two model tasks and one local task return 3.
    const int released = int(aiReleases.size() + localReleases.size());
    // Replaces the messages left by the single releases with totals. With false, the last of those
    // messages stays visible.
    if (reportStatus) {
        QStringList lines;
        if (!aiReleases.isEmpty())
            lines.append(QStringLiteral("已恢复 %1 条未收尾 AI 任务，可重新发送。").arg(aiReleases.size()));
        if (!localReleases.isEmpty())
            lines.append(QStringLiteral("已关闭 %1 条上次未收尾的本地任务，可重新运行。").arg(localReleases.size()));
        // Joined without a separator, since each line already ends in "。".
        taskCenterStatus = lines.join(QString());
        // Read after the save above, so a save error still pending is appended to the totals and
        // does not replace them.
        if (!pendingTaskCenterSaveError.isEmpty())
            taskCenterStatus = taskCenterStatus() + QStringLiteral("任务中心保存失败：") + pendingTaskCenterSaveError;
    }
    return released;
}
