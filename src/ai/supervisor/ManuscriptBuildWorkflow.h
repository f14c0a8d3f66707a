#pragma once

// The manuscript build as a workflow run. Assembling and exporting the
// manuscript is local work (no model), but it is traced like an AI workflow
// so the assistant, the task center and the workflow records tell one
// story: a run "导出手稿：<format>" with one action "手稿成书构建"
// (buildManuscript) whose artifacts point at the assembly manifest, the
// export and its receipt. The readiness check and the export own the work
// and their tasks; they open the run of their task, register each artifact
// as it is produced (the last one completes the run), and end a run that
// failed or was cancelled. Main thread.

#include <QString>

#include "ai/runs/AIWorkflowRecords.h"
#include "manuscript/ManuscriptRecords.h"

class AppModel;

// The run of the task's build: the one the task is linked to, else a new
// run (saved, current, the task linked to it). Empty for an empty task id.
QString beginManuscriptBuildWorkflow(AppModel &model, const QString &taskCenterID, ManuscriptExportFormat format,
                                     const QString &outputName);

// Registers one build artifact (manuscriptAssembly, manuscriptExport or
// manuscriptExportReceipt) on the run: the artifact (a twin of the same
// kind, title and path is refreshed and keeps its id), an outcome
// (`rejected` for a skipped artifact, else producedArtifact), a subtask
// "manuscript-<artifact id>" and an event; `completesRun` completes the run.
// Ignored for another kind, an empty or unknown run id.
void recordManuscriptBuildArtifact(AppModel &model, const QString &workflowRunID, const QString &taskCenterID,
                                   AIWorkflowArtifactKind kind, const QString &title, const QString &path,
                                   const QString &summary, AIWorkflowArtifactStatus status, bool completesRun);

// How a build ended without its completing registration.
enum class ManuscriptBuildEnd { failed, cancelled };

// Ends the run of a build that failed (a failed outcome: the run fails and
// its review is filed) or was cancelled (the run cancelled, a cancelled
// event), so later tasks are no longer linked to it. Ignored for an empty
// or unknown run id and for a run that is no longer under way.
void finishManuscriptBuildWorkflow(AppModel &model, const QString &workflowRunID, const QString &taskCenterID,
                                   ManuscriptBuildEnd end, const QString &message);
