#pragma once

// The acceptance gate in front of every AI proposal that would write, and the
// trace of each proposal on its workflow run: the candidate as an artifact,
// the gate's checks, the outcomes and subtask of the action that made it, and
// every later accept, reject, restore or rollback. Main thread.

#include <optional>

#include <QList>
#include <QString>

#include "ai/review/AIReviewRecords.h"
#include "ai/runs/AIWorkflowRecords.h"

class AppModel;

// --- the gate

// Whether a stored target path names a place inside the vault `root`: not
// blank, not absolute, no ".." piece, resolved without leaving the vault's
// real folder through a link, not the vault folder itself and not a link.
bool isPathInsideVault(const QString &root, const QString &path);

// The text the baseline hash of a proposal is compared with: the editor's
// text (unsaved edits included) while the target is the open file, else the
// target file read as UTF-8 (regular files only); none when it cannot be read.
std::optional<QString> aiReviewTargetText(AppModel &model, const AIGenerationReviewStore &review,
                                          const QString &trimmedTargetPath);

// The checks that decide whether `review` may be written, in order; a check
// that does not apply is left out. Changes nothing.
QList<AISupervisorContractCheck> aiReviewAcceptanceChecks(AppModel &model, const AIGenerationReviewStore &review,
                                                          AIWorkflowArtifactStatus artifactStatus);
bool hasBlockedCheck(const QList<AISupervisorContractCheck> &checks);

// The gate's result on the run: one "产物硬校验" event and the last action's
// execution (blocked or validating, with every check). Nothing for no checks.
void recordAIArtifactHardValidation(const QList<AISupervisorContractCheck> &checks, AIWorkflowRun &run,
                                    const QString &now, bool blocked);
void applyHardValidationToExecution(const QList<AISupervisorContractCheck> &checks, bool blocked,
                                    AIWorkflowRun &run, const QString &now);

// --- the trace on the run (pure parts)

AIWorkflowArtifactKind aiReviewArtifactKind(const AIGenerationReviewStore &review);
// The artifact's title: "Memory Delta 提案", "选区修改提案" or "文件修改提案".
QString aiReviewArtifactTitle(const AIGenerationReviewStore &review);
// "生成提案到审阅 · 3 个候选 · 会话 当前文件提案 · 去 AI 62->81".
QString aiReviewSummaryTitle(const AIGenerationReviewStore &review);
AIWorkflowArtifact makeAIReviewArtifact(const AIGenerationReviewStore &review, AIWorkflowArtifactStatus status,
                                        const QString &now);
QString aiReviewArtifactSummary(const AIGenerationReviewStore &review, const AIWorkflowArtifact &artifact,
                                AIWorkflowArtifactStatus status, const QString &stateText);
// The current run when it runs an instruction (a blocked one unchanged, any
// other dispatched), else a new local run with one action for the review.
AIWorkflowRun workflowRunForAIReview(const AIWorkflowRun &current, const AIGenerationReviewStore &review,
                                     const QString &now);
// The task id to stamp: `taskCenterID` when not blank, else the last action's execution's.
QString workflowTaskCenterID(const QString &taskCenterID, const AIWorkflowRun &run);
// The executor line of a resolution on the run's last action.
void applyAIReviewResolutionToExecution(const AIGenerationReviewStore &review, AIWorkflowArtifactStatus status,
                                        AIWorkflowRun &run, const QString &now);

// --- registration and resolution (saved through the run store)

// A freshly prepared pending review on its run, with the gate's result; the
// task `taskCenterID` (else the foreground one) is linked to the run.
void registerAIReviewArtifact(AppModel &model, const AIGenerationReviewStore &review,
                              const QString &taskCenterID = QString());
// An accept, reject, restore or rollback of `review` on its run and in the interaction log.
void recordAIReviewResolution(AppModel &model, const AIGenerationReviewStore &review,
                              AIWorkflowArtifactStatus status, const QString &title);
