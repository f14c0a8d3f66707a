#pragma once

// The two records the whole-chapter pipeline reports to, made before its
// first model call: a workflow run that reads as a dispatched supervisor
// action (contract, preflight checks, one expected proposal) and a director
// run with its session family and first checkpoint. Both lock the target
// file, the base document hash and the write boundary. Main thread.

#include <QString>

#include "ai/runs/AIWorkflowRecords.h"

class AppModel;

// The pipeline's workflow run, saved as the current run, with the
// supervisor plan replaced and an interaction event; returns its id. A blank
// target blocks it; a blank hash is a warning.
QString createDirectorWorkflowRun(AppModel &model, const QString &goal, const QString &targetFilePath,
                                  const QString &baseDocumentHash);

// The pipeline's director run, put first and saved, with its `preflight`
// checkpoint and the start reported on the workflow run; returns its id.
QString createDirectorRuntimeRun(AppModel &model, const QString &goal, const QString &targetFilePath,
                                 const QString &targetFileHash, const QString &taskCenterID,
                                 const QString &workflowRunID);

// The writer decided on a proposal: a director run waiting on it (its last
// `proposalReview` checkpoint names the editing session `sessionID`) ends
// `completed` when it was applied, `blocked` when it was set aside.
void resolveDirectorProposalReview(AppModel &model, const QString &sessionID, AIWorkflowArtifactStatus status);
