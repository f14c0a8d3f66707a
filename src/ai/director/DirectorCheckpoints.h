#pragma once

// A director run advances in checkpoints: every step reports one through
// AIRunsTopic::recordDirectorCheckpoint (DirectorCheckpoints.cpp), which
// moves the run and its session family, saves the store and mirrors the step
// into the task center, the workflow run and the interaction log; a failed
// step also files a redacted failure review. The pure rules are here.

#include <optional>

#include <QString>

#include "ai/director/DirectorRuntimeRecords.h"

// One step as a director operation reports it. Texts are trimmed by the
// recorder; an empty hint takes the kind's default, empty ids and target
// the run's.
struct DirectorCheckpointReport {
    QString runID;
    AIDirectorCheckpointKind kind = AIDirectorCheckpointKind::preflight;
    NORVELLETaskCheckpointStatus status = NORVELLETaskCheckpointStatus::pending;
    QString summary;
    QString recoveryHint;
    QString artifactID;
    std::optional<AIWorkflowArtifactKind> artifactKind;
    QString taskCenterID;
    QString workflowRunID;
    QString targetFilePath;
};

// The kind's id piece ("proposal-review" for 提案差异).
QString directorCheckpointSlug(AIDirectorCheckpointKind kind);
// The hint of a step recorded without one; for a failure "从 <kind> 失败点恢复：……".
QString defaultDirectorRecoveryHint(AIDirectorCheckpointKind kind, NORVELLETaskCheckpointStatus status);
// The steps of a run that stand open (the latest checkpoint of a kind still
// pending or running), as a kind's last index in `run.checkpoints`.
QList<qsizetype> openDirectorSteps(const AIDirectorRuntimeRun &run);
// A step recorded for a later stage of the chapter (preflight, outline,
// contract, generation, de-AI, review, proposal review, chapter commit, the
// deltas, in that order) ends the earlier steps still running: the run moved
// past them. Returns the indexes it closed.
QList<qsizetype> closePassedDirectorSteps(AIDirectorRuntimeRun &run, const AIDirectorRuntimeCheckpoint &recorded,
                                          const QString &now);
// A run that ended (completed, cancelled, failed, or blocked because its
// proposal was rejected) ends its open steps with it: completed for a
// completed run, failed for the running step of a failed one, skipped
// otherwise; its sessions at work stop too. Returns the indexes it closed.
QList<qsizetype> settleOpenDirectorSteps(AIDirectorRuntimeRun &run, const QString &now);
// Whether the run is a chapter queue (a range records its queue step).
bool isDirectorQueueRun(const AIDirectorRuntimeRun &run);

// The run's status once the checkpoint is recorded: running and failed
// steps set it, a skipped one leaves it, a pending proposal review waits for
// the writer, and a completed step brings the run back to running unless it
// waits for a review.
AIDirectorRuntimeStatus directorRunStatusAfterCheckpoint(AIDirectorCheckpointKind kind,
                                                         NORVELLETaskCheckpointStatus status,
                                                         AIDirectorRuntimeStatus current);

// The Markdown of a failed checkpoint's review ("# Director Runtime 失败复盘"),
// before redaction: the run's ids, the role and its retry policy, the
// failure, the family's lines and the run's last 8 checkpoints.
QString directorFailureReviewDocument(const AIDirectorRuntimeRun &run, const AIDirectorRuntimeCheckpoint &checkpoint);
