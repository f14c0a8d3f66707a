#pragma once

// Pure rules of the side files of stored workflow runs
// (.norvelle/ai_workflows/<run>/subtasks/*.json, artifacts/*.json, corrupt/,
// and index.json, the artifact reverse index): names, which records a run
// folder holds, the index entries and the quarantine note.

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/runs/AIRunRecords.h"
#include "ai/runs/AIWorkflowRecords.h"

inline constexpr qsizetype kAIWorkflowSidecarsPerRun = 24;
inline constexpr qsizetype kAIWorkflowSidecarRuns = 120;
inline constexpr qsizetype kAIWorkflowReverseIndexLimit = 480;
inline constexpr qsizetype kAIWorkflowQuarantineLimit = 40;

// The name rule: each Unicode scalar that is not a letter, mark or digit (or
// "-", "_", ".") becomes "_"; ".", "_" and "-" trimmed at both ends; at most
// 120 characters.
QString aiWorkflowSidecarName(const QString &text);
// A run's folder name; empty (no folder) when nothing is left.
QString aiWorkflowRunFolderName(const QString &runID);
// A record's file stem: the name rule, else the code points of its first 32
// scalars in "%04X", else "item". Never empty.
QString aiWorkflowSidecarFileStem(const QString &recordID);

// The subtasks of all the run's executions, oldest first by `updatedAt`
// (ties by id, in the natural order), the newest 24.
QList<AIWorkflowSubtaskRecord> aiWorkflowRunSidecarSubtasks(const AIWorkflowRun &run);
// The run's last 24 artifacts.
QList<AIWorkflowArtifact> aiWorkflowRunSidecarArtifacts(const AIWorkflowRun &run);
// Every execution's task, then its outcomes' and subtasks' tasks; trimmed,
// blanks and repeats dropped.
QStringList aiWorkflowRunTaskCenterIDs(const AIWorkflowRun &run);

AIWorkflowArtifactReverseIndexEntry aiWorkflowArtifactReverseIndexEntry(const AIWorkflowArtifact &artifact,
                                                                        const QStringList &taskCenterIDs,
                                                                        const AIWorkflowRun &run);
// The entries of the run's artifacts, in the run's order.
QList<AIWorkflowArtifactReverseIndexEntry> aiWorkflowRunArtifactReverseIndexEntries(const AIWorkflowRun &run,
                                                                                    const QStringList &taskCenterIDs);
// The index of these entries: newest `updatedAt` first (ties: the greater
// entry id first), the first 480.
AIWorkflowArtifactReverseIndexStore aiWorkflowArtifactReverseIndexOf(QList<AIWorkflowArtifactReverseIndexEntry> entries);
// The index of every artifact of every run.
AIWorkflowArtifactReverseIndexStore aiWorkflowArtifactReverseIndex(const QList<AIWorkflowRun> &runs);

// The note beside a quarantined file.
QString aiWorkflowQuarantineNote(const QString &fileName, const QString &reason);
