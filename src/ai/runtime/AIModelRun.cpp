/*
 * Carries one model request from admission to its ending, keeping the runtime request, the task,
 * the foreground or background registration and the prompt history in step. `start` resolves the
 * connection first, while `launch` takes a key at hand; both meet in `prepareAndSend`, which
 * registers the run and sends the call that `callEnded` settles. A run of several calls uses
 * `open`, then `sendRequest` for each call, and is closed by one of the `end...` methods. The
 * cancel token ties the call to its registration, and the vault generation noted at preparation
 * tells whether the records still belong to the open vault.
 */
#include "ai/runtime/AIModelRun.h"

#include <algorithm>

#include <QPointer>

#include "ai/provider/AIProviderTopic.h"
#include "ai/provider/ProviderErrors.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "ai/runtime/AIRequestClient.h"
#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

namespace {

// False for an id the task center does not know, so a task that has been removed is never closed
// again.
bool isUnfinishedTask(const TaskCenterTopic &center, const QString &taskID)
{
    const std::optional<qsizetype> index = center.findTaskIndex(taskID);
    if (!index)
        return false;
    const NORVELLETaskStatus status = center.taskCenter().tasks.at(*index).status;
    return status == NORVELLETaskStatus::running || status == NORVELLETaskStatus::queued;
}

} // namespace

AIModelRun::AIModelRun(AppModel &model, AIModelRunRequest request, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_request(std::move(request))
    , m_taskCenter(&model.taskCenter())
    , m_withoutTask(!m_request.opensTask)
{}

// A run dropped while it runs leaves nothing registered and nothing "运行中".
AIModelRun::~AIModelRun()
{
    // An empty request id means preparation never succeeded, so there is nothing registered to
    // undo. `finished` is not emitted from here.
    if (m_ending != Ending::running || m_requestID.isEmpty())
        return;
    m_token.cancel();
    if (m_taskCenter && !belongsToClosedVault())
        closeAsCancelled();
}

// A false return is the whole answer: `finished` is not emitted for it. After a true return, any
// later refusal, such as a missing connection, comes through `finished` with `Ending::refused`.
bool AIModelRun::start()
{
    m_historyStart = m_model.history().promptRunStart();
    const QString admissionTitle = m_request.admissionTitle.isEmpty() ? m_request.title : m_request.admissionTitle;
    if (!m_model.aiRuns().admitAIModelRequest(m_request.purpose, admissionTitle)) {
        m_ending = Ending::refused;
        return false;
    }
    startTask(this, [this] {
        // The connection may be resolved after this run has been deleted; the guarded pointer then
        // turns the callback into nothing.
        const QPointer<AIModelRun> guard(this);
        resolveModelClientForRequest(m_model.aiProvider(), [guard](const AIRequestClient &connection) {
            if (guard)
                guard->prepareWith(connection);
        });
    });
    return true;
}

// For callers that already have the key: there is no separate admission or connection step, and a
// refusal is told by the return value alone, without `finished`.
bool AIModelRun::launch(const QString &apiKey)
{
    m_historyStart = m_model.history().promptRunStart();
    if (prepareAndSend(apiKey))
        return true;
    m_ending = Ending::refused;
    return false;
}

bool AIModelRun::launchInHeldForeground(const QString &apiKey, const QString &instructions, const QString &input)
{
    // Only a run whose own token already holds the foreground may pass. It opens no task, and its
    // instructions and input replace those of the request before anything is sent.
    if (isBackground() || !m_model.aiRuns().holdsForeground(m_token)) {
        m_ending = Ending::refused;
        return false;
    }
    m_withoutTask = true;
    m_request.instructions = instructions;
    m_request.input = input;
    return launch(apiKey);
}

// The connection checks (online AI, the key, the base URL) refuse with a
// reason of their own; it goes to the status line, as the runtime's do.
void AIModelRun::prepareWith(const AIRequestClient &connection)
{
    if (!connection) {
        m_error = connection.error();
        m_model.shell().statusText = m_error;
        endWith(Ending::refused);
        return;
    }
    // The token can be cancelled while the connection is being resolved. Nothing is registered
    // yet, so the run ends without any bookkeeping.
    if (m_token.isCancelled()) {
        endWith(Ending::cancelled);
        return;
    }
    if (!prepareAndSend(connection->apiKey))
        endWith(Ending::refused);
}

bool AIModelRun::prepareAndSend(const QString &apiKey)
{
    AIRunsTopic &runs = m_model.aiRuns();
    const std::optional<OpenAIResponsesClient> client =
        runs.prepareAIModelRequest(apiKey, m_request.purpose, m_request.title, m_request.linkToWorkflowRun,
                                   m_request.offWorkflowRuns);
    if (!client) {
        // The reason for a refused preparation is read back from the status line, so it must be
        // taken before anything else writes there.
        m_error = m_model.shell().statusText();
        return false;
    }
    m_vaultGeneration = m_model.vault().projectOpenPipelineGeneration;
    // This field names the latest admission, so it is read right after the preparation; another
    // request admitted in between would replace it.
    m_requestID = runs.lastAdmittedAIModelRuntimeRequestID;
    TaskCenterTopic &center = m_model.taskCenter();
    // The task, its plan lines and the sent line reach the file in one write.
    TaskCenterTopic::SaveBatch saves(center);
    // Without a task `m_taskID` stays empty, which the closing methods check before they touch the
    // task center.
    if (!m_withoutTask)
        m_taskID = center.beginTask(m_request.taskKind, m_request.title, m_request.relatedPath, client->model,
                                    m_request.retryAction, m_request.taskPayload);
    for (const AIModelRunLog &log : std::as_const(m_request.planLogs))
        center.appendTaskLog(m_taskID, log.message, log.stage, NORVELLETaskLogLevel::info,
                             NORVELLETaskEventPhase::plan, QString());
    // Three ways to register: with `outsideStop` the request is only marked as admitted, a
    // background run is listed under its request id, and any other run takes the foreground.
    // `releaseOwnRegistration` must mirror this choice.
    if (m_request.outsideStop) {
        runs.markAIModelRequestAdmitted(m_requestID, m_taskID, m_request.title);
    } else if (isBackground()) {
        runs.registerBackgroundAIRuntimeTask(m_token, m_requestID, m_taskID);
        runs.markAIModelRequestAdmitted(m_requestID, m_taskID, m_request.title);
    } else {
        runs.registerActiveAITask(m_token, m_request.title, m_taskID, m_requestID);
        runs.isGenerating = true;
    }
    m_client = *client;
    // The request can only lower the client's limit: 2000 against 8000 gives 2000, 9000 leaves
    // 8000, and 0 means no limit of its own.
    if (m_request.maxAnswerBytes > 0)
        m_client.maxResponseBytes = std::min(m_client.maxResponseBytes, m_request.maxAnswerBytes);
    // An opened run stops here, registered but with no call made; `sendRequest` writes the sent
    // line for each of its calls.
    if (m_openOnly)
        return true;
    if (!m_request.sentLog.message.isEmpty())
        center.appendTaskLog(m_taskID, m_request.sentLog.message, m_request.sentLog.stage, NORVELLETaskLogLevel::info,
                             NORVELLETaskEventPhase::execute, QString());
    m_call = makeCall();
    connect(m_call, &ModelCall::finished, this, &AIModelRun::callEnded);
    return true;
}

ModelCall *AIModelRun::makeCall()
{
    // The call is a child of this run, so it is deleted with it, and it shares the run's token, so
    // cancelling the run reaches the call.
    return new ModelCall(m_client, m_request.operation, m_request.instructions, m_request.input, m_request.images,
                         m_token, this);
}

// The returned call is not connected to `callEnded`. The caller listens to its `finished`, reads
// the result and later closes the run with one of the `end...` methods. Instructions and input are
// those held in the request at that moment.
ModelCall *AIModelRun::sendRequest(QList<OpenAIResponsesClient::ImageInput> images)
{
    m_request.images = std::move(images);
    if (!m_request.sentLog.message.isEmpty())
        m_model.taskCenter().appendTaskLog(m_taskID, m_request.sentLog.message, m_request.sentLog.stage,
                                           NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute, QString());
    return makeCall();
}

// Means something only after `prepareAndSend` has noted the generation. Noted as 4 and now 5, the
// stores in memory are no longer those this run wrote to, and closing must leave them alone.
bool AIModelRun::belongsToClosedVault() const
{
    return m_model.vault().projectOpenPipelineGeneration != m_vaultGeneration;
}

bool AIModelRun::timedOut() const
{
    if (m_requestID.isEmpty())
        return false;
    // Only the list of recent requests is searched, so the answer is false for a request not
    // listed there.
    for (const AIModelRuntimeRequestRecord &record : m_model.aiRuns().aiModelRuntimeState().recent) {
        if (record.id == m_requestID)
            return record.healthStatus == AIModelRuntimeHealthStatus::timedOut;
    }
    return false;
}

// The order of the checks matters: a closed vault comes before any write, and a cancelled token
// comes before the result, so an answer that arrives after a cancel is dropped. The batches gather
// the saves of all the steps below.
void AIModelRun::callEnded()
{
    TaskCenterTopic::SaveBatch saves(m_model.taskCenter());
    AIRunsTopic::SaveBatch runSaves(m_model.aiRuns());
    const Expected<ModelAnswer, GatewayError> &result = m_call->result();
    if (belongsToClosedVault()) {
        // The records of this run are those of a vault that is no longer
        // open; the stores now in memory are another vault's.
        endWith(Ending::cancelled);
        return;
    }
    if (m_token.isCancelled() || (!result && isCancellationError(result.error(), m_token))) {
        closeAsCancelled();
        endWith(Ending::cancelled);
        return;
    }
    if (!result) {
        const GatewayError &error = result.error();
        failWith(error);
        return;
    }
    if (!m_request.blankAnswerError.isEmpty() && TextUnits::isBlank(result.value().text)) {
        // The empty answer stays on record as what the model gave.
        m_answer = result.value();
        fail(m_request.blankAnswerError, m_request.blankAnswerError, std::nullopt);
        return;
    }
    if (m_request.answerRefusal) {
        // A returned text refuses the answer and serves as the error for both request and task; no
        // value accepts it. The refused answer is kept in `m_answer`, as a blank one is.
        if (const std::optional<QString> refusal = m_request.answerRefusal(result.value())) {
            m_answer = result.value();
            fail(*refusal, *refusal, std::nullopt);
            return;
        }
    }
    m_answer = result.value();
    AIRunsTopic &runs = m_model.aiRuns();
    TaskCenterTopic &center = m_model.taskCenter();
    runs.finishAIModelRequest(m_requestID, AIModelRuntimeRequestStatus::completed, QString());
    recordInHistory(m_answer.text, QString());
    // The handler runs before the summary is asked for, so the summary can report what the handler
    // did with the answer.
    if (m_request.answerHandler)
        m_request.answerHandler(m_answer);
    if (m_request.completionSummary) {
        completeOwnTask(m_request.completionSummary(m_answer));
    } else if (!m_taskID.isEmpty()) {
        // With no summary the task is only completed; the workflow event, the subtask and the task
        // center's status line are left as they are.
        center.completeTask(m_taskID, QStringLiteral("模型请求完成"));
    }
    releaseOwnRegistration();
    endWith(Ending::answered);
}

// The request ends by its own id, once, with the error as it may be stored
// (so a rate limit or time-out cools the lane down); the task with `message`.
void AIModelRun::completeOwnTask(const QString &summary)
{
    if (m_taskID.isEmpty())
        return;
    TaskCenterTopic &center = m_model.taskCenter();
    center.completeTask(m_taskID, summary);
    center.recordTaskWorkflowEvent(m_taskID, AIWorkflowActionOutcomeStatus::producedArtifact,
                                   QStringLiteral("任务完成"), summary);
    center.updateTaskSubtask(m_taskID, AIWorkflowSubtaskStatus::succeeded, summary);
    center.taskCenterStatus = QStringLiteral("任务完成：") + summary;
}

void AIModelRun::failWith(const GatewayError &error)
{
    QString shown = error.displayText();
    if (shown.isEmpty())
        shown = QStringLiteral("模型请求失败");
    // Two texts leave here: `shown` is stored as the run's error with the request and the history,
    // while `message` goes to the task and may be the longer provider explanation, redacted and
    // capped.
    const QString message =
        m_request.describesProviderErrors
            ? Redactor::cappedProviderErrorBody(providerErrorMessage(error, m_model.aiProvider().baseURL()))
            : shown;
    fail(shown, message, error.retryAfterSeconds());
}

void AIModelRun::fail(const QString &error, const QString &message, std::optional<double> retryAfterSeconds,
                      const std::optional<QString> &summary)
{
    // The batches are opened here too, because `endFailed` arrives without any of its own.
    TaskCenterTopic::SaveBatch saves(m_model.taskCenter());
    AIRunsTopic::SaveBatch runSaves(m_model.aiRuns());
    m_error = error;
    m_failureMessage = message;
    m_model.aiRuns().failAIModelRequest(m_requestID, m_error, false, retryAfterSeconds);
    recordInHistory(QString(), m_error);
    // A summary passed by the caller wins over the request's `failedTaskTitle`.
    if (!m_taskID.isEmpty())
        m_model.taskCenter().failTask(m_taskID, m_failureMessage, summary.value_or(m_request.failedTaskTitle));
    releaseOwnRegistration();
    endWith(Ending::failed);
}

// Whoever cancelled may have done the bookkeeping already (Stop ends the
// request and the task, the watchdog fails them): only what is still open is
// closed here, and the status lines only while the foreground is still ours.
void AIModelRun::closeAsCancelled()
{
    TaskCenterTopic::SaveBatch saves(m_model.taskCenter());
    AIRunsTopic::SaveBatch runSaves(m_model.aiRuns());
    AIRunsTopic &runs = m_model.aiRuns();
    if (runs.isAIModelRequestAdmitted(m_requestID))
        runs.finishAIModelRequest(m_requestID, AIModelRuntimeRequestStatus::cancelled, m_request.cancelledMessage);
    TaskCenterTopic &center = m_model.taskCenter();
    if (!m_taskID.isEmpty() && isUnfinishedTask(center, m_taskID))
        center.releaseAsCancelled(m_taskID, m_request.cancelledMessage);
    // These runs never took the foreground, so the status lines are not theirs to change.
    if (isBackground() || m_request.outsideStop) {
        releaseOwnRegistration();
        return;
    }
    const QString genericStopLine = QStringLiteral("已停止：") + m_request.title;
    const QString stoppedLine = m_request.stoppedStatus.isEmpty() ? genericStopLine : m_request.stoppedStatus;
    ShellTopic &shell = m_model.shell();
    // Releasing reports whether this run's token still held the foreground, so check and release
    // are one step and a newer run's status is not overwritten.
    if (runs.releaseForeground(m_token)) {
        m_model.aiProvider().aiStatus = QStringLiteral("AI 请求已取消");
        shell.statusText = stoppedLine;
    } else if (shell.statusText() == genericStopLine) {
        // Stop let go of the foreground already and said so in general
        // words; the run's own wording takes their place, and only theirs.
        shell.statusText = stoppedLine;
    }
}

void AIModelRun::releaseOwnRegistration()
{
    if (m_request.outsideStop)
        return;
    AIRunsTopic &runs = m_model.aiRuns();
    if (!isBackground()) {
        runs.releaseForeground(m_token);
        return;
    }
    const auto found = runs.backgroundAIModelRuntimeTasksByRequestID.constFind(m_requestID);
    // The entry is removed only if it still carries this run's token; one registered under the
    // same id by another token stays.
    if (found != runs.backgroundAIModelRuntimeTasksByRequestID.cend() && *found == m_token)
        runs.unregisterBackgroundAIRuntimeTask(m_requestID, m_taskID);
}

void AIModelRun::recordInHistory(const QString &output, const QString &error)
{
    // An empty `historyAction` switches the history off for this run.
    if (m_request.historyAction.isEmpty())
        return;
    m_model.history().appendPromptHistory(m_request.historyAction, m_request.historyPrompt, m_request.input, output,
                                          error, m_historyStart);
}

void AIModelRun::endWith(Ending ending)
{
    // The ending is set before the signal, so listeners can read it. Callers make this their last
    // step, since a listener may start the next work or drop the run.
    m_ending = ending;
    Q_EMIT finished();
}

// ---- A run of several calls

bool AIModelRun::open(const QString &apiKey)
{
    // The flag must be set before `launch`, because `prepareAndSend` reads it to decide whether to
    // send a call.
    m_openOnly = true;
    return launch(apiKey);
}

bool AIModelRun::isSuperseded() const
{
    const AIRunsTopic &runs = m_model.aiRuns();
    // True only when some task is active in the foreground and it is not this run's. After a plain
    // stop, with no active task, this is false; the token tells of that case.
    return !isBackground() && !m_request.outsideStop && runs.activeAIGenerationTask && !runs.holdsForeground(m_token);
}

// Closes an opened run whose calls all served. No history entry is written here, unlike in
// `callEnded`.
void AIModelRun::endAnswered(const QString &summary)
{
    TaskCenterTopic::SaveBatch saves(m_model.taskCenter());
    AIRunsTopic::SaveBatch runSaves(m_model.aiRuns());
    if (belongsToClosedVault())
        return endWith(Ending::cancelled);
    m_model.aiRuns().finishAIModelRequest(m_requestID, AIModelRuntimeRequestStatus::completed, QString());
    completeOwnTask(summary);
    releaseOwnRegistration();
    endWith(Ending::answered);
}

// For a run that broke off with something usable: the request is recorded as failed with
// `message`, yet the task completes with `summary` and listeners see `Ending::answered`.
void AIModelRun::endPartial(const QString &summary, const QString &message)
{
    TaskCenterTopic::SaveBatch saves(m_model.taskCenter());
    AIRunsTopic::SaveBatch runSaves(m_model.aiRuns());
    if (belongsToClosedVault())
        return endWith(Ending::cancelled);
    AIRunsTopic &runs = m_model.aiRuns();
    // The request may have been ended elsewhere already, and then its recorded outcome stands.
    if (runs.isAIModelRequestAdmitted(m_requestID))
        runs.finishAIModelRequest(m_requestID, AIModelRuntimeRequestStatus::failed, message);
    completeOwnTask(summary);
    releaseOwnRegistration();
    endWith(Ending::answered);
}

void AIModelRun::endFailed(const GatewayError &error)
{
    // `failWith` and `fail` write to the stores without checking the vault, so the check has to
    // come first.
    if (belongsToClosedVault())
        return endWith(Ending::cancelled);
    failWith(error);
}

void AIModelRun::endFailed(const QString &message, const std::optional<QString> &summary)
{
    if (belongsToClosedVault())
        return endWith(Ending::cancelled);
    fail(message, message, std::nullopt, summary);
}

// Bookkeeping is skipped for a closed vault, but `finished` is emitted either way, so a waiting
// listener always hears of the end.
void AIModelRun::endCancelled()
{
    if (!belongsToClosedVault())
        closeAsCancelled();
    endWith(Ending::cancelled);
}
