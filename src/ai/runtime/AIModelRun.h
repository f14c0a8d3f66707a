#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include "ai/gateway/CancellationToken.h"
#include "ai/gateway/ModelCall.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "prompts/PromptHistoryRecords.h"
#include "tasks/TaskRecords.h"

class AppModel;

// One line of a run's task journal.
struct AIModelRunLog {
    QString stage;
    QString message;
};

// What an AI feature asks of one model request.
struct AIModelRunRequest {
    AIModelRuntimePurpose purpose = AIModelRuntimePurpose::defaultGeneration;
    // The request's title, the foreground operation's name and the task's title.
    QString title;
    // The title the admission records and refuses under; empty: `title`.
    QString admissionTitle;
    QString instructions;
    QString input;
    // What the call does: a plain request, one with `images` after the
    // input, or a search with the model's web_search tool.
    ModelCall::Operation operation = ModelCall::Operation::send;
    QList<OpenAIResponsesClient::ImageInput> images;
    bool linkToWorkflowRun = false;
    // The request leaves no line and no outcome on any workflow run (the
    // supervisor's router: its run records the plan, not the call).
    bool offWorkflowRuns = false;
    // The task-center task of the run; a run without one (`opensTask`
    // false) touches no task and no task-center line.
    bool opensTask = true;
    NORVELLETaskKind taskKind = NORVELLETaskKind::aiGeneration;
    QString relatedPath;
    QString retryAction;
    // The task's payload (what its retry reads).
    QMap<QString, QString> taskPayload;
    // Runs beside the foreground run and registers as neither it nor a
    // background run: Stop and a newer run do not reach it, only its own
    // time-out, its owner or the watchdog ends it.
    bool outsideStop = false;
    // What the task says when the run's own cancellation closes it.
    QString cancelledMessage = QStringLiteral("AI 请求已取消，未生成结果。");
    // The status line of a stopped run; empty: "已停止：" and the title.
    QString stoppedStatus;
    // The run's record in the vault's run history: the action it is listed
    // under (none when empty) and its task text. The request text recorded is
    // `input`.
    QString historyAction;
    QString historyPrompt;

    // The task's journal: lines written once the task is open (level info,
    // phase plan), and the line written when the request goes out (phase
    // execute; none when its message is empty).
    QList<AIModelRunLog> planLogs;
    AIModelRunLog sentLog;
    // The task's summary for an answer; set, the success is also reported
    // into the task's workflow run ("任务完成", the subtask succeeded) and the
    // task center's status line. Unset: "模型请求完成" in the task alone.
    std::function<QString(const ModelAnswer &)> completionSummary;
    // Runs on an answer before the task completes: the feature's own ending
    // (its review preparation, say), so the task's summary stays the last word.
    std::function<void(const ModelAnswer &)> answerHandler;
    // Non-empty: an answer that is blank after trimming is a failure with this text.
    QString blankAnswerError;
    // Set: an answer it gives a text for (one past the feature's own bound)
    // is a failure with that text, before any answer handler sees it.
    std::function<std::optional<QString>(const ModelAnswer &)> answerRefusal;
    // Above 0: the answer's body is received only up to this many bytes (below
    // the client's own cap); past them the transfer stops as it arrives and
    // the run fails, so a runaway answer is never held whole.
    qint64 maxAnswerBytes = 0;
    // The title a failed task carries, and whether its message is the
    // writer's sentence for the provider's error (providerErrorMessage,
    // redacted and capped) rather than the error as it may be shown.
    QString failedTaskTitle = QStringLiteral("模型请求失败");
    bool describesProviderErrors = false;
};

// One model request of an AI feature, carried through the runtime in its
// fixed order: admission; the request's key and connection checks
// (`resolveModelClientForRequest`); preparation (which may still
// refuse when another request took the lane meanwhile); the task-center task;
// registration as the foreground run or, for a background purpose, a
// background run; the model call; and, back on the main thread, the ending.
//
// An answered or failed run with a history action leaves one record, naming
// the vault, the open file and the model of the moment it started; a
// cancelled or refused run leaves none.
//
// The run acts on its own records only: it finishes its request by the id
// preparation gave it, closes its own task, and clears the foreground fields
// only while they still hold its token. A run that Stop, a newer run or the
// watchdog cancelled ends as cancelled; its answer, if one still arrives, is
// dropped. The owner keeps the object until `finished`.
//
// A run belongs to the vault it was prepared in: once another vault opened
// (`projectOpenPipelineGeneration` moved on), its ending writes nothing at
// all (no task, request, history or status line; the switch stopped it while
// its vault was still open) and it ends as cancelled.
class AIModelRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AIModelRun)
public:
    enum class Ending { running, refused, answered, failed, cancelled };

    AIModelRun(AppModel &model, AIModelRunRequest request, QObject *parent = nullptr);
    ~AIModelRun() override;

    // Asks for admission. False when the runtime refused (recorded, and the
    // status lines say why): nothing else happens. Otherwise the run goes on
    // from the next turn of the event loop and emits `finished` once.
    bool start();
    // For a feature that asked for admission itself and holds the key its
    // preflight gave: prepares the request, opens the task with its plan
    // lines, registers the run and sends, all before it returns. False when
    // preparation refused (recorded; the status lines say why); nothing else
    // happens then and `finished` is not emitted.
    bool launch(const QString &apiKey);
    // For a foreground run whose feature registered `token()` itself when
    // the writer sent (a chat turn) and which opens no task: prepares the
    // request with `instructions` and `input`, ties the request's id to that
    // registration and sends, all before it returns. False, with nothing
    // prepared, once the token no longer holds the foreground; false too when
    // preparation refused (recorded; the status lines say why). `finished`
    // is not emitted then.
    bool launchInHeldForeground(const QString &apiKey, const QString &instructions, const QString &input);

    // A run of several calls (a job: a call and the checks and repairs that
    // follow it, or the segments of a long chapter), all under this run's
    // request, task, foreground registration and token. `open` does what
    // `launch` does but sends nothing; the owner makes its calls through
    // `client()` with `token()`, one at a time, and ends the run with one of
    // the `end…` operations, which close this run's own records only and
    // emit `finished`. False, as for `launch`, when preparation refused.
    bool open(const QString &apiKey);
    // After `open`: the prepared request's configuration.
    const OpenAIResponsesClient &client() const { return m_client; }
    // After `open`, for an owner that makes its input once the run is open:
    // the input the run's history record names. Before `launch`, for an
    // owner that registered `token()` while it made the input: what is sent.
    void setInput(const QString &input) { m_request.input = input; }
    // After `open`, for an owner whose images are ready only then: the
    // request's own call (its operation, instructions, input and these
    // images) under the run's token, with the sent line. The owner ends the run.
    ModelCall *sendRequest(QList<OpenAIResponsesClient::ImageInput> images);
    // Another run holds the foreground now (it replaced this one).
    bool isSuperseded() const;
    // Answered: the request completed, the task completed with `summary` and
    // the success reported into its workflow run and the task center's line.
    void endAnswered(const QString &summary);
    // A partial result kept: the task as for an answer, the request failed with `message`.
    void endPartial(const QString &summary, const QString &message);
    // Failed with the gateway's error (a rate limit, quota or time-out cools the lane).
    void endFailed(const GatewayError &error);
    // Failed for a reason of the feature's own (a blank answer, say); the
    // task's summary is `summary`, else the request's failedTaskTitle.
    void endFailed(const QString &message, const std::optional<QString> &summary = std::nullopt);
    // Stopped, replaced, or its vault closed.
    void endCancelled();

    const AIModelRunRequest &request() const { return m_request; }
    const CancellationToken &token() const { return m_token; }
    bool isBackground() const { return isBackgroundByDefault(m_request.purpose); }
    // Known once the request is prepared.
    const QString &requestID() const { return m_requestID; }
    const QString &taskCenterID() const { return m_taskID; }

    Ending ending() const { return m_ending; }
    // After `answered`.
    const ModelAnswer &answer() const { return m_answer; }
    // After a refusal past admission (online AI off, no usable key, the lane
    // taken meanwhile) or a failure.
    const QString &errorText() const { return m_error; }
    // After a failure: what the task says (the writer's sentence when the
    // request asks for it, else `errorText`).
    const QString &failureMessage() const { return m_failureMessage; }
    // Another vault opened since the run was prepared.
    bool belongsToClosedVault() const;
    // The watchdog ended the request past its hard time-out (the run then
    // ends as cancelled: its token was cancelled with the foreground).
    bool timedOut() const;

    // The workflow artifact a feature reported for this run, for its ending.
    AIWorkflowArtifactRef workflowArtifact;

Q_SIGNALS:
    void finished();

private:
    void prepareWith(const Expected<OpenAIResponsesClient, QString> &connection);
    bool prepareAndSend(const QString &apiKey);
    // The task completed with `summary`, the success reported into its
    // workflow run and the task center's line.
    void completeOwnTask(const QString &summary);
    // Failed with the gateway's error: the writer's sentence when the request
    // asks for it (redacted, capped), else the error as it may be shown.
    void failWith(const GatewayError &error);
    void fail(const QString &error, const QString &message, std::optional<double> retryAfterSeconds,
              const std::optional<QString> &summary = std::nullopt);
    ModelCall *makeCall();
    void callEnded();
    void closeAsCancelled();
    void releaseOwnRegistration();
    void endWith(Ending ending);
    void recordInHistory(const QString &output, const QString &error);

    AppModel &m_model;
    AIModelRunRequest m_request;
    CancellationToken m_token;
    QString m_requestID;
    QString m_taskID;
    ModelCall *m_call = nullptr;
    Ending m_ending = Ending::running;
    ModelAnswer m_answer;
    QString m_error;
    QString m_failureMessage;
    PromptRunStart m_historyStart;
    int m_vaultGeneration = 0;
    // The task center of the model; gone once the model is being torn down
    // (it goes before the topics that own runs), and a run dropped then
    // leaves its records as they stand for the next start's recovery.
    QPointer<QObject> m_taskCenter;
    // A run of several calls: prepared and registered by `open`, no call of its own.
    bool m_openOnly = false;
    OpenAIResponsesClient m_client;
    bool m_withoutTask = false;
};
