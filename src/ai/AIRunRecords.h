#pragma once

// Stores of AI runs, the model runtime and the director. Their full forms
// arrive with the subsystems that own them; these carry the initial values.

#include <QList>
#include <QMap>
#include <QString>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

struct AIInteractionKernelState {
    int schemaVersion = 1;
    friend bool operator==(const AIInteractionKernelState &, const AIInteractionKernelState &) = default;
};

enum class AIWorkflowRunStatus { idle, routing, dispatched, needsConfiguration, completed, blocked, failed, cancelled };

struct AIWorkflowRunManifest {
    int schemaVersion = 1;
    friend bool operator==(const AIWorkflowRunManifest &, const AIWorkflowRunManifest &) = default;
    static AIWorkflowRunManifest empty() { return AIWorkflowRunManifest{}; }
};

struct AIWorkflowRun {
    QString id = newUuidString();
    QString instruction;
    QString routerSource;
    AIWorkflowRunStatus status = AIWorkflowRunStatus::idle;
    QString createdAt = displayTimestampNow();
    QString updatedAt = displayTimestampNow();
    AIWorkflowRunManifest manifest = AIWorkflowRunManifest::empty();
    friend bool operator==(const AIWorkflowRun &, const AIWorkflowRun &) = default;
};

struct AIWorkflowRunStore {
    int schemaVersion = 2;
    QList<AIWorkflowRun> runs;
    friend bool operator==(const AIWorkflowRunStore &, const AIWorkflowRunStore &) = default;
};

struct AIWorkflowArtifactReverseIndexStore {
    int schemaVersion = 1;
    friend bool operator==(const AIWorkflowArtifactReverseIndexStore &,
                           const AIWorkflowArtifactReverseIndexStore &) = default;
};

struct AIDirectorRuntimeStore {
    int schemaVersion = 1;
    friend bool operator==(const AIDirectorRuntimeStore &, const AIDirectorRuntimeStore &) = default;
};

struct StoryRuntimeContractStore {
    int schemaVersion = 1;
    friend bool operator==(const StoryRuntimeContractStore &, const StoryRuntimeContractStore &) = default;
};

struct ChapterCommitStore {
    int schemaVersion = 1;
    friend bool operator==(const ChapterCommitStore &, const ChapterCommitStore &) = default;
};

struct AIModelRuntimeState {
    int schemaVersion = 3;
    QString activeRequestID;
    QString activeTitle;
    std::optional<QString> activePurpose;
    double cooldownUntilEpoch = 0;
    QMap<QString, double> cooldownUntilEpochByLane;
    int maxChatConcurrency = 1;
    int maxRetrievalConcurrency = 1;
    QString lastSchedulerAuditAt;
    double lastSchedulerAuditEpoch = 0;
    friend bool operator==(const AIModelRuntimeState &, const AIModelRuntimeState &) = default;
};
