#pragma once

#include <QString>
#include <QStringList>

#include "ai/runs/AIWorkflowRecords.h"

// Pure rules of the workflow run store: compaction, the artifact merge and the
// derived manifest.

// The run with only its newest 12 actions, 80 events and 24 artifacts, and
// the newest 24 subtasks of each execution.
AIWorkflowRun compactedAIWorkflowRun(AIWorkflowRun run);

// `incoming` recorded into `existing`: an artifact of the same kind, title and
// relative path (exact text) is replaced but keeps its id and creation time;
// any other is appended; the last 24 are kept.
QList<AIWorkflowArtifact> mergeAIWorkflowArtifacts(QList<AIWorkflowArtifact> existing,
                                                   const QList<AIWorkflowArtifact> &incoming);

// The manifest of a run, computed from the run and its last action; stamped now.
AIWorkflowRunManifest derivedAIWorkflowManifest(const AIWorkflowRun &run);

// The first 16 hex digits of the SHA-256 of the trimmed instruction; empty for a blank one.
QString aiWorkflowInstructionDigest(const AIWorkflowRun &run);
QStringList aiWorkflowManifestRiskFlags(const AIWorkflowRun &run);
QString aiWorkflowManifestReviewGate(const AIWorkflowRun &run);
// What a run of this scope may read, in one sentence.
QString aiWorkflowReadBoundary(AIChatScope scope);

// Each text trimmed, blanks dropped, repeats after the first dropped.
QStringList normalizedUniqueTexts(const QStringList &texts);
