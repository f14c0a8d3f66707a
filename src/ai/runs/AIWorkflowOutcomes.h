#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "ai/runs/AIWorkflowRecords.h"

// What action handlers report into a workflow run: pure rules, and the
// general report with its artifact.

// How the run's last action may be retried: one fixed sentence by action name.
QString aiWorkflowRetryPolicy(const AIWorkflowRun &run);

// An event of a run, stamped `now`.
AIWorkflowEvent makeAIWorkflowEvent(AIWorkflowEventKind kind, AIWorkflowEventLevel level, const QString &title,
                                    const QString &detail, const QString &now);

// The non-blank texts (untrimmed), joined by line feeds.
QString joinedNonBlankLines(const QStringList &texts);

// A subtask id made safe for a file name: characters other than letters,
// digits, "-", "_" and "." become "_", those three are trimmed from the ends,
// at most 120 characters; an id left empty becomes a new UUID.
QString sanitizedAIWorkflowSubtaskID(const QString &id);

// The outputs a subtask may deliver: trimmed, blanks and every wish to write
// canon directly dropped, a default set when nothing is left, always ending
// in "no_direct_write", at most 8.
QStringList sanitizedAIWorkflowAllowedOutputs(const QStringList &outputs);

// The outputs by their labels, joined by " / ".
QString aiWorkflowAllowedOutputsText(const QStringList &outputs);

// Inserts a subtask into the run's last action's execution (a fresh one when
// it has none), or replaces the one with the same cleaned id, which keeps its
// creation time; the newest 24 stay. None, and nothing changed, without actions.
std::optional<AIWorkflowSubtaskRecord> upsertAIWorkflowSubtask(AIWorkflowRun &run, AIWorkflowSubtaskStatus status,
                                                               const QString &id, const QString &role,
                                                               const QString &capability,
                                                               const QStringList &allowedOutputs,
                                                               const QString &summary, const QString &artifactID,
                                                               const QString &taskCenterID, const QString &now);

class AIRunsTopic;

// An artifact an action handler reports with its outcome.
struct AIWorkflowOutcomeArtifact {
    QString id; // empty: a new one, unless an artifact of the kind is found
    AIWorkflowArtifactKind kind = AIWorkflowArtifactKind::proposal;
    std::optional<AIWorkflowArtifactStatus> status; // none: by the outcome
    QString title;
    QString summary;
    QString relativePath;
};

// Where a reported artifact was filed.
struct AIWorkflowArtifactRef {
    QString workflowRunID;
    QString artifactID;
    bool isEmpty() const { return workflowRunID.isEmpty() || artifactID.isEmpty(); }
};

// The general outcome report of an action handler: on the target run (the
// given id, else the current run while it runs an instruction) the outcome
// of its current action with its event, the artifact kept in step (found by
// id, else by kind, else added), the run saved and the interaction log
// written (a failed outcome also files its failure review). Nothing without
// a target run.
AIWorkflowArtifactRef recordAIWorkflowOutcome(AIRunsTopic &runs, AIWorkflowActionOutcomeStatus status,
                                              const QString &handler, const QString &title, const QString &detail,
                                              const std::optional<AIWorkflowOutcomeArtifact> &artifact,
                                              const QString &taskCenterID = {}, const QString &workflowRunID = {});

// Sets the status of an artifact an outcome reported, on its run, and saves;
// false when the run or the artifact is gone.
bool setAIWorkflowArtifactStatus(AIRunsTopic &runs, const AIWorkflowArtifactRef &artifact,
                                 AIWorkflowArtifactStatus status);
