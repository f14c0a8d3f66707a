#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "ai/AIWorkflowRecords.h"

// Pure rules of what action handlers report into a workflow run.

// How the run's last action may be retried: one fixed sentence by action name.
QString aiWorkflowRetryPolicy(const AIWorkflowRun &run);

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
