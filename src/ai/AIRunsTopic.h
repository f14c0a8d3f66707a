#pragma once

#include <optional>

#include <QDateTime>
#include <QMap>
#include <QString>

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

    void loadAIInteractionKernel();
    void loadAIWorkflowRuns();
    void loadDirectorRuntime();
    void loadAIModelRuntime();
    // Puts away a pending supervisor plan or workflow run that belongs to
    // another editor context than the file now open (`url`, empty for none).
    void collapseStaleAIPlan(const QString &url);
    // The one-line status of the AI runtime: the active request, else the running operation, else "就绪".
    QString aiRuntimeStatusLine() const;
    // The scheduler's periodic audit of aiModelRuntimeState at `now`.
    void auditModelRuntime(const QDateTime &now);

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
