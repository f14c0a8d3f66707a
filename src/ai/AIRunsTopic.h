#pragma once

#include <optional>

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include "ai/AIRunRecords.h"
#include "app/Published.h"
#include "app/TaskHandle.h"

// AI workflow runs, the model runtime, the director runtime and the running AI tasks.
class AIRunsTopic final : public Topic
{
    Q_OBJECT

public:
    explicit AIRunsTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(AIRunsTopic)

    // --- Workflow run store (AIWorkflowRunStore.cpp)

    // Makes `run` (compacted, its manifest derived) the current run, files it
    // in the store newest first (at most 120) and writes ai_workflows.json.
    void saveAIWorkflowRuns(const AIWorkflowRun &run);
    // Reads ai_workflows.json unless unchanged since the last load or save;
    // restores the current run and the supervisor plan.
    void loadAIWorkflowRuns();
    // The current run when it has the (trimmed) id, else the first stored one.
    std::optional<AIWorkflowRun> findAIWorkflowRun(const QString &id) const;

    // --- Interaction log (AIInteractionKernel.cpp)

    // Appends one event (texts trimmed; a blank run id means the active run),
    // keeps the newest 80 and saves.
    void recordAIInteractionEvent(AIInteractionEventKind kind, const QString &title, const QString &detail,
                                  const QString &source, const QString &workflowRunID, const QString &taskCenterID,
                                  const QString &artifactID);
    void loadAIInteractionKernel();
    void saveAIInteractionKernel();

    // --- What action handlers report into their run (AIWorkflowOutcomes.cpp)
    //
    // Each finds its run by the given id, else the current run unless it is
    // idle or has no instruction; without a run it does nothing.

    // Records that the run's current action is carried out by a task center task.
    void linkAIWorkflowActionToTask(const QString &taskCenterID, const QString &workflowRunID);
    // Inserts or updates one handler subtask of the current action.
    void recordAIWorkflowSubtaskStatus(AIWorkflowSubtaskStatus status, const QString &id, const QString &role,
                                       const QString &capability, const QStringList &allowedOutputs,
                                       const QString &summary, const QString &artifactID,
                                       const QString &taskCenterID, const QString &workflowRunID);
    // The outcome the task center reports for a task linked to a run.
    void recordAIWorkflowTaskOutcome(AIWorkflowActionOutcomeStatus status, const QString &title,
                                     const QString &detail, const QString &artifactID, const QString &taskCenterID,
                                     const QString &workflowRunID);
    // Appends an outcome to the run's current action (a fresh execution when
    // it has none), moves its phase, and on a failure blocks the action, fails
    // the run and registers the failure review; the caller saves the run.
    void appendAIWorkflowActionOutcome(AIWorkflowRun &run, AIWorkflowActionOutcomeStatus status, const QString &title,
                                       const QString &detail, const QString &artifactID,
                                       const QString &taskCenterID, const QString &handler,
                                       const QString &timestamp);

    void loadDirectorRuntime();
    // Reads ai_runtime.json (not rewritten yet) and lets the task center
    // release the tasks whose requests did not survive.
    void loadAIModelRuntime();
    // Puts away a pending supervisor plan or workflow run that belongs to
    // another editor context than the file now open (`url`, empty for none).
    void collapseStaleAIPlan(const QString &url);
    // The one-line status of the AI runtime: the active request, else the running operation, else "就绪".
    QString aiRuntimeStatusLine() const;
    // The scheduler's periodic audit of aiModelRuntimeState at `now`.
    void auditModelRuntime(const QDateTime &now);

private:
    std::optional<AIWorkflowRun> targetAIWorkflowRun(const QString &workflowRunID) const;
    // The assistant's plan shows the execution of the current run's action.
    void mirrorExecutionIntoPlan(const AIWorkflowActionExecution &execution, bool wasCurrent);

public:
    NV_PUBLISHED(bool, isGenerating);
    NV_PUBLISHED(AIInteractionKernelState, aiInteractionKernel);
    NV_PUBLISHED(AIWorkflowRun, aiWorkflowRun);
    NV_PUBLISHED(AIWorkflowRunStore, aiWorkflowRuns);
    NV_PUBLISHED(QString, aiWorkflowStatus, QStringLiteral("未加载 AI Workflow"));
    NV_PUBLISHED(AIDirectorRuntimeStore, aiDirectorRuntime);
    NV_PUBLISHED(QString, aiDirectorRuntimeStatus, QStringLiteral("未加载 Director Runtime"));
    NV_PUBLISHED(AIModelRuntimeState, aiModelRuntimeState);
    NV_PUBLISHED(QString, aiModelRuntimeStatus, QStringLiteral("未加载 AI Runtime"));

    // Plain working state: caches, signatures, counters and task handles.
    QString aiWorkflowRunsLoadSignature{};
    QString aiWorkflowArtifactReverseIndexLoadSignature{};
    std::optional<AIWorkflowArtifactReverseIndexStore> aiWorkflowArtifactReverseIndexCache{};
    QString aiInteractionKernelLoadSignature{};
    QString aiDirectorRuntimeLoadSignature{};
    QString aiModelRuntimeLoadSignature{};
    TaskHandle activeAIGenerationTask{};
    QString activeAIOperationName{};
    std::optional<QString> activeAITaskCenterID{};
    QString lastAdmittedAIModelRuntimeRequestID{};
    QMap<QString, TaskHandle> backgroundAIModelRuntimeTasksByRequestID{};
    QMap<QString, QString> backgroundAIModelRuntimeTaskCenterIDsByRequestID{};
    QMap<QString, QString> backgroundAIModelRuntimeRequestIDsByTaskCenterID{};
};
