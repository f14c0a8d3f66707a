/*
 * Carries one model request through a chain of event-loop callbacks: start() schedules the
 * connection lookup, prepareWith() opens the request and its task and sends the call, and
 * callEnded() sorts the outcome. The run's token ties these steps together, since it cancels the
 * call and also proves which registration belongs to this run. Once start() has returned true, the
 * callbacks end the run through endWith(), after the bookkeeping is done.
 */
#include "ai/AIModelRun.h"

#include <QPointer>

#include "ai/AIProviderTopic.h"
#include "ai/AIRequestClient.h"
#include "ai/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"

namespace {

// A task that is no longer listed counts as finished, so closeAsCancelled() leaves it alone; a
// queued one still has to be closed.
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
{}

// A run dropped while it runs leaves nothing registered and nothing "运行中".
AIModelRun::~AIModelRun()
{
    // An empty request id means preparation never succeeded, so there is no request or task to
    // close.
    if (m_ending != Ending::running || m_requestID.isEmpty())
        return;
    // This path emits no finished(), as the object is already being destroyed.
    m_token.cancel();
    closeAsCancelled();
}

bool AIModelRun::start()
{
    m_historyStart = m_model.history().promptRunStart();
    if (!m_model.aiRuns().admitAIModelRequest(m_request.purpose, m_request.title)) {
        m_ending = Ending::refused;
        return false;
    }
    startTask(this, [this] {
        // The lookup may answer after the run is deleted; the guard is null by then and the answer
        // is dropped, where a captured this would dangle.
        const QPointer<AIModelRun> guard(this);
        resolveModelClientForRequest(m_model.aiProvider(), [guard](const AIRequestClient &connection) {
            if (guard)
                guard->prepareWith(connection);
        });
    });
    return true;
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
    // Cancelled during the lookup: no request or task exists yet, so closeAsCancelled() is not
    // needed and the status lines stay as they are.
    if (m_token.isCancelled()) {
        endWith(Ending::cancelled);
        return;
    }
    AIRunsTopic &runs = m_model.aiRuns();
    const std::optional<OpenAIResponsesClient> client =
        runs.prepareAIModelRequest(connection->apiKey, m_request.purpose, m_request.title, m_request.linkToWorkflowRun);
    if (!client) {
        // The refusal carries no text of its own, so the status line of this moment is taken as
        // the reason; nothing may write that line in between.
        m_error = m_model.shell().statusText();
        endWith(Ending::refused);
        return;
    }
    // Read at once, because this field belongs to the shared topic and another request's
    // preparation could replace it.
    m_requestID = runs.lastAdmittedAIModelRuntimeRequestID;
    m_taskID = m_model.taskCenter().beginTask(m_request.taskKind, m_request.title, m_request.relatedPath, client->model,
                                              m_request.retryAction, {});
    // Registration precedes the send, so the token is already on record whenever the call ends.
    if (isBackground()) {
        runs.registerBackgroundAIRuntimeTask(m_token, m_requestID, m_taskID);
        runs.markAIModelRequestAdmitted(m_requestID, m_taskID, m_request.title);
    } else {
        runs.registerActiveAITask(m_token, m_request.title, m_taskID, m_requestID);
        runs.isGenerating = true;
    }
    m_call = client->send(m_request.instructions, m_request.input, m_token, this);
    connect(m_call, &ModelCall::finished, this, &AIModelRun::callEnded);
}

void AIModelRun::callEnded()
{
    const Expected<ModelAnswer, GatewayError> &result = m_call->result();
    // A cancelled token outweighs even a successful result; without it, a failure still counts as
    // cancelled when its error says so.
    if (m_token.isCancelled() || (!result && isCancellationError(result.error(), m_token))) {
        closeAsCancelled();
        endWith(Ending::cancelled);
        return;
    }
    AIRunsTopic &runs = m_model.aiRuns();
    TaskCenterTopic &center = m_model.taskCenter();
    if (!result) {
        m_error = result.error().displayText();
        if (m_error.isEmpty())
            m_error = QStringLiteral("模型请求失败");
        runs.failAIModelRequest(m_requestID, m_error, false, result.error().retryAfterSeconds());
        recordInHistory(QString(), m_error);
        center.failTask(m_taskID, m_error, QStringLiteral("模型请求失败"));
        releaseOwnRegistration();
        endWith(Ending::failed);
        return;
    }
    m_answer = result.value();
    runs.finishAIModelRequest(m_requestID, AIModelRuntimeRequestStatus::completed, QString());
    recordInHistory(m_answer.text, QString());
    center.completeTask(m_taskID, QStringLiteral("模型请求完成"));
    releaseOwnRegistration();
    endWith(Ending::answered);
}

// Whoever cancelled may have done the bookkeeping already (Stop ends the
// request and the task, the watchdog fails them): only what is still open is
// closed here, and the status lines only while the foreground is still ours.
void AIModelRun::closeAsCancelled()
{
    AIRunsTopic &runs = m_model.aiRuns();
    if (runs.isAIModelRequestAdmitted(m_requestID))
        runs.failAIModelRequest(m_requestID, QString(), true);
    TaskCenterTopic &center = m_model.taskCenter();
    if (!m_taskID.isEmpty() && isUnfinishedTask(center, m_taskID))
        center.releaseAsCancelled(m_taskID, m_request.cancelledMessage);
    if (isBackground()) {
        releaseOwnRegistration();
        return;
    }
    // Has to match the general stop line character for character, or the comparison below misses
    // it. With the title "润色" and the stopped status "润色已停止", a status line reading "已停止：润色"
    // becomes "润色已停止".
    const QString genericStopLine = QStringLiteral("已停止：") + m_request.title;
    const QString stoppedLine = m_request.stoppedStatus.isEmpty() ? genericStopLine : m_request.stoppedStatus;
    ShellTopic &shell = m_model.shell();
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
    AIRunsTopic &runs = m_model.aiRuns();
    if (!isBackground()) {
        runs.releaseForeground(m_token);
        return;
    }
    // The entry is removed only while it still holds this run's token, so a registration that was
    // cleared or replaced is left untouched.
    const auto found = runs.backgroundAIModelRuntimeTasksByRequestID.constFind(m_requestID);
    if (found != runs.backgroundAIModelRuntimeTasksByRequestID.cend() && *found == m_token)
        runs.unregisterBackgroundAIRuntimeTask(m_requestID, m_taskID);
}

// One of the two texts is empty: an answer comes with no error, a failure with no output.
void AIModelRun::recordInHistory(const QString &output, const QString &error)
{
    if (m_request.historyAction.isEmpty())
        return;
    m_model.history().appendPromptHistory(m_request.historyAction, m_request.historyPrompt, m_request.input, output,
                                          error, m_historyStart);
}

void AIModelRun::endWith(Ending ending)
{
    // Set before the signal so that slots read the final state; callers return right after
    // endWith() and leave no work behind it.
    m_ending = ending;
    Q_EMIT finished();
}
