// The registry of running AI work and the one Stop command: one foreground
// run, any number of background runs known by their model request.

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "tasks/TaskCenterTopic.h"

namespace {

// An absent id and one made of spaces both come back as nullopt, and " t1 " comes back as "t1", so
// later code can test the optional alone and never meets an empty task id.
std::optional<QString> nonBlank(const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    const QString trimmed = TextUnits::trimmed(*id);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// Answers for the two things cancelActiveAIRequest can stop: a foreground run counts at once,
// otherwise the runtime state's active request must be non-blank and have a token in the
// background registry.
bool AIRunsTopic::hasCancellableAIRequest() const
{
    if (activeAIGenerationTask)
        return true;
    const QString id = TextUnits::trimmed(aiModelRuntimeState().activeRequestID);
    return !id.isEmpty() && backgroundAIModelRuntimeTasksByRequestID.contains(id);
}

bool AIRunsTopic::holdsForeground(const CancellationToken &run) const
{
    return activeAIGenerationTask && *activeAIGenerationTask == run;
}

// Clears the foreground fields as one set, and only for the run that still holds them. A run that
// was replaced gets false and changes nothing, so its late ending cannot wipe the newer run's
// registration. No token is cancelled and no request or task is finished here.
bool AIRunsTopic::releaseForeground(const CancellationToken &run)
{
    if (!holdsForeground(run))
        return false;
    activeAIGenerationTask.reset();
    activeAIOperationName.clear();
    activeAITaskCenterID.reset();
    activeAIModelRequestID.clear();
    isGenerating = false;
    return true;
}

void AIRunsTopic::registerActiveAITask(const CancellationToken &run, const QString &operationName,
                                       const std::optional<QString> &taskCenterID, const QString &requestID)
{
    // The run before only hears that it should stop; its own ending does its
    // bookkeeping, and finds the channel no longer its own.
    if (activeAIGenerationTask && !(*activeAIGenerationTask == run))
        activeAIGenerationTask->cancel();
    // Registering the same token again passes the check above without a cancel and just refreshes
    // the name, task and request below.
    activeAIGenerationTask = run;
    activeAIOperationName = operationName;
    activeAITaskCenterID = nonBlank(taskCenterID);
    activeAIModelRequestID = TextUnits::trimmed(requestID);

    const QString ownRequest = activeAIModelRequestID;
    // Without a task there is nothing to link: the heartbeat goes to the run's own request when it
    // named one, else to whichever request is active.
    if (!activeAITaskCenterID) {
        if (ownRequest.isEmpty())
            heartbeatActiveAIModelRequest(QString());
        else
            recordAIModelRequestHeartbeat(ownRequest, QString());
        return;
    }
    const QString taskID = *activeAITaskCenterID;
    linkAIWorkflowActionToTask(taskID, model().taskCenter().activeAIWorkflowRunID());
    const QString registered = QStringLiteral("任务已注册");
    // A run that named no request borrows the active one, so the task is attached to that before
    // the heartbeat.
    if (ownRequest.isEmpty()) {
        attachTaskToActiveAIModelRequest(taskID, operationName);
        heartbeatActiveAIModelRequest(registered);
        return;
    }
    // Admission comes first and carries the task id, so the heartbeat that follows is recorded for
    // a request already tied to its task.
    markAIModelRequestAdmitted(ownRequest, taskID, operationName);
    recordAIModelRequestHeartbeat(ownRequest, registered);
}

void AIRunsTopic::registerActiveTaskWithoutRequest(const CancellationToken &run, const QString &operationName,
                                                   const QString &taskCenterID)
{
    if (activeAIGenerationTask && !(*activeAIGenerationTask == run))
        activeAIGenerationTask->cancel();
    activeAIGenerationTask = run;
    activeAIOperationName = operationName;
    activeAITaskCenterID = nonBlank(taskCenterID);
    // This run has no model request. Clearing the id keeps a later stop from finishing the request
    // of the run before it.
    activeAIModelRequestID.clear();
    isGenerating = true;
}

void AIRunsTopic::cancelActiveAIRequest(bool userInitiated)
{
    // With no foreground run, Stop falls through to the background run of the active request; the
    // "nothing to cancel" line appears only when that finds no registered token either.
    if (!activeAIGenerationTask) {
        if (!cancelBackgroundAIRuntimeTask(aiModelRuntimeState().activeRequestID, QString(),
                                           QStringLiteral("用户已停止后台 AI 请求")))
            model().aiProvider().aiStatus = QStringLiteral("当前没有可取消的 AI 请求");
        return;
    }

    activeAIGenerationTask->cancel();
    // From here holdsForeground is false for this run, so its own ending cannot release the
    // channel a second time. The name, task and request ids stay until the end because the steps
    // below still read them.
    activeAIGenerationTask.reset();
    isGenerating = false;
    // Only the foreground run's own request ends, and only while it still
    // runs: one that already ended keeps its outcome.
    const QString requestID = activeAIModelRequestID;
    if (!requestID.isEmpty() && isAIModelRequestAdmitted(requestID))
        finishAIModelRequest(requestID, AIModelRuntimeRequestStatus::cancelled, QStringLiteral("用户主动停止"));
    model().aiProvider().aiStatus = QStringLiteral("AI 请求已取消");
    model().shell().statusText =
        QStringLiteral("已停止：") +
        (activeAIOperationName.isEmpty() ? QStringLiteral("当前 AI 请求") : activeAIOperationName);
    // The task is released and the stop recorded for the director only when the user asked; a stop
    // from elsewhere leaves the task record untouched here.
    if (userInitiated && activeAITaskCenterID)
        model().taskCenter().releaseAsCancelled(*activeAITaskCenterID,
                                                QStringLiteral("用户已停止生成，底层请求已取消。"));
    if (userInitiated)
        recordDirectorStop();
    activeAIOperationName.clear();
    activeAITaskCenterID.reset();
    activeAIModelRequestID.clear();
}

void AIRunsTopic::stopForegroundAIRunBeforeVaultSwitch()
{
    if (!activeAIGenerationTask)
        return;
    const QString message = QStringLiteral("切换 Vault 前已停止 AI 请求");
    activeAIGenerationTask->cancel();
    // The ids are copied because the fields are cleared before the request and task are finished;
    // whatever those calls trigger already finds the foreground free.
    const QString requestID = activeAIModelRequestID;
    const std::optional<QString> taskID = activeAITaskCenterID;
    activeAIGenerationTask.reset();
    activeAIOperationName.clear();
    activeAITaskCenterID.reset();
    activeAIModelRequestID.clear();
    isGenerating = false;
    if (!requestID.isEmpty() && isAIModelRequestAdmitted(requestID))
        finishAIModelRequest(requestID, AIModelRuntimeRequestStatus::cancelled, message);
    if (taskID)
        model().taskCenter().releaseAsCancelled(*taskID, message);
    model().aiProvider().aiStatus = QStringLiteral("AI 请求已取消");
}

void AIRunsTopic::registerBackgroundAIRuntimeTask(const CancellationToken &run, const QString &requestID,
                                                  const QString &taskCenterID)
{
    const QString id = TextUnits::trimmed(requestID);
    if (id.isEmpty())
        return;
    // One token is kept per request id. A different token under the same id is cancelled before
    // insert replaces it, while registering the same token again must not stop it.
    const auto existing = backgroundAIModelRuntimeTasksByRequestID.constFind(id);
    if (existing != backgroundAIModelRuntimeTasksByRequestID.cend() && !(*existing == run))
        existing->cancel();
    backgroundAIModelRuntimeTasksByRequestID.insert(id, run);
    const QString taskID = TextUnits::trimmed(taskCenterID);
    if (taskID.isEmpty())
        return;
    // The two maps mirror each other, request to task and task to request, so a run can be found
    // by either id; unregisterBackgroundAIRuntimeTask removes both directions.
    backgroundAIModelRuntimeTaskCenterIDsByRequestID.insert(id, taskID);
    backgroundAIModelRuntimeRequestIDsByTaskCenterID.insert(taskID, id);
}

void AIRunsTopic::unregisterBackgroundAIRuntimeTask(const QString &requestID, const QString &taskCenterID)
{
    QString id = TextUnits::trimmed(requestID);
    QString taskID = TextUnits::trimmed(taskCenterID);
    if (id.isEmpty() && !taskID.isEmpty())
        id = backgroundAIModelRuntimeRequestIDsByTaskCenterID.value(taskID);
    if (id.isEmpty())
        return;
    backgroundAIModelRuntimeTasksByRequestID.remove(id);
    // The stored task id wins over the caller's. If r1 was registered with t1 and the call names
    // r1 and t2, the reverse entry of t1 is removed and that of t2 stays.
    const QString stored = backgroundAIModelRuntimeTaskCenterIDsByRequestID.take(id);
    if (!stored.isEmpty())
        taskID = stored;
    if (!taskID.isEmpty())
        backgroundAIModelRuntimeRequestIDsByTaskCenterID.remove(taskID);
}

bool AIRunsTopic::cancelBackgroundAIRuntimeTask(const QString &requestID, const QString &taskCenterID,
                                                const QString &message)
{
    QString id = TextUnits::trimmed(requestID);
    const QString givenTaskID = TextUnits::trimmed(taskCenterID);
    if (id.isEmpty() && !givenTaskID.isEmpty())
        id = backgroundAIModelRuntimeRequestIDsByTaskCenterID.value(givenTaskID);
    if (id.isEmpty())
        return false;
    const auto found = backgroundAIModelRuntimeTasksByRequestID.constFind(id);
    if (found == backgroundAIModelRuntimeTasksByRequestID.cend())
        return false;
    found->cancel();
    // The task id must be read before unregistering, which takes it out of the map. The iterator
    // found is not used after that call either, since removing the entry invalidates it.
    const QString taskID = backgroundAIModelRuntimeTaskCenterIDsByRequestID.value(id, givenTaskID);
    unregisterBackgroundAIRuntimeTask(id, taskID);
    // A request that is no longer admitted keeps the outcome it has; its task is released all the
    // same.
    if (isAIModelRequestAdmitted(id))
        finishAIModelRequest(id, AIModelRuntimeRequestStatus::cancelled, message);
    if (!taskID.isEmpty())
        model().taskCenter().releaseAsCancelled(taskID, message);
    model().aiProvider().aiStatus = QStringLiteral("AI 请求已取消");
    model().shell().statusText = QStringLiteral("已停止：后台 AI 请求");
    return true;
}
