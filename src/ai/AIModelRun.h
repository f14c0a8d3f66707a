#pragma once

#include <QObject>
#include <QString>

#include "ai/AIModelRuntimeRecords.h"
#include "ai/gateway/CancellationToken.h"
#include "ai/gateway/ModelCall.h"
#include "prompts/PromptHistoryRecords.h"
#include "tasks/TaskRecords.h"

class AppModel;

// What an AI feature asks of one model request.
struct AIModelRunRequest {
    AIModelRuntimePurpose purpose = AIModelRuntimePurpose::defaultGeneration;
    // The request's title, the foreground operation's name and the task's title.
    QString title;
    QString instructions;
    QString input;
    bool linkToWorkflowRun = false;
    // The task-center task of the run.
    NORVELLETaskKind taskKind = NORVELLETaskKind::aiGeneration;
    QString relatedPath;
    QString retryAction;
    // What the task says when the run's own cancellation closes it.
    QString cancelledMessage = QStringLiteral("AI 请求已取消，未生成结果。");
    // The status line of a stopped run; empty: "已停止：" and the title.
    QString stoppedStatus;
    // The run's record in the vault's run history: the action it is listed
    // under (none when empty) and its task text. The request text recorded is
    // `input`.
    QString historyAction;
    QString historyPrompt;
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

Q_SIGNALS:
    void finished();

private:
    void prepareWith(const Expected<OpenAIResponsesClient, QString> &connection);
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
    PromptRunStart m_historyStart;
};
