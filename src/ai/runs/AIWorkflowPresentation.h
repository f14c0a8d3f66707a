#pragma once

// How workflow runs are explained to the writer: the fixed sentences on what
// a run may read and write and what stays the truth, the run card, the
// recent-workflow summary and details, the replay timeline, and the
// assistant's recovery notice. Computed on demand from what they are given;
// nothing is stored. Main thread.

#include <optional>

#include <QList>
#include <QString>

#include "ai/director/DirectorRuntimeRecords.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "ai/runs/AIWorkflowReplay.h"

class AppModel;

// --- boundaries, evidence and write status

QString aiWorkflowActionTitle(const QString &actionName);
// The title, " · " and the instruction's one-line excerpt (95 characters and
// "..." past 96), or the title and "。" without one.
QString aiWorkflowIntentLine(const AIWorkflowRun &run, const QString &title);
QString aiWorkflowReadingScope(const AIWorkflowRunManifest &manifest);
QString aiWorkflowEvidenceBoundary(const AIWorkflowRun &run, const AIWorkflowRunManifest &manifest);
QString aiWorkflowWriteStatus(const AIWorkflowRun &run);
QString aiWorkflowTargetLine(const AIWorkflowRun &run);
QString aiWorkflowArtifactStateLine(const AIWorkflowRun &run, const AIWorkflowRunManifest &manifest);
QString aiWorkflowFailureReasonLine(const AIWorkflowRun &run);
QString aiWorkflowNextStep(const AIWorkflowRun &run, const AIWorkflowRunManifest &manifest);
QString aiWorkflowRiskLine(const AIWorkflowRunManifest &manifest);
// The ten lines of a run with its own manifest, blank ones dropped.
QString aiWorkflowRunCard(const AIWorkflowRun &run);
QString aiWorkflowOutcomeLine(const AIWorkflowActionOutcome &outcome);
QString aiWorkflowSubtaskLine(const AIWorkflowSubtaskRecord &subtask);

// --- recent workflow summary and details

QString aiWorkflowRunHeadline(const AIWorkflowRun &run);
QString recentAIWorkflowSummary(const AIWorkflowRun &run);
QString recentAIWorkflowDetail(const AIWorkflowRun &run);
QString aiWorkflowActionDetail(const AIWorkflowActionRecord &action);
std::optional<QString> aiWorkflowContractLines(const std::optional<AIWorkflowActionContract> &contract);
std::optional<QString> aiWorkflowCheckList(const QString &title, const QList<AISupervisorContractCheck> &checks);
QString aiWorkflowExecutorDetail(const AIWorkflowActionExecution &execution);
std::optional<QString> aiWorkflowResultList(const QList<AIWorkflowActionOutcome> &outcomes);
std::optional<QString> aiWorkflowSubtaskList(const QList<AIWorkflowSubtaskRecord> &subtasks);

// --- timeline and run summary

// The run the assistant presents: the current run or the newest stored one,
// whichever changed last among those with anything in them.
std::optional<AIWorkflowRun> presentedAIWorkflowRun(const AIWorkflowRun &current, const AIWorkflowRunStore &stored);
std::optional<AIWorkflowRun> presentedAIWorkflowRun(const AppModel &model);
// "已分派 · editCurrentFile · 5 个事件 · 已应用 2 / 待审 1".
QString aiWorkflowRunStatusLine(const AIWorkflowRun &run);
QString aiRunManifestSummary(const AppModel &model);
// `manifestRun` is the run the manifest's runID names (null when none is found).
QString aiWorkflowManifestDetail(const AIWorkflowRunManifest &manifest, const AIWorkflowRun *manifestRun);
QString deAIQualityReportText(const DeAIQualityReport &report);
AIWorkflowTimelineItem aiWorkflowArtifactTimelineItem(const AIWorkflowArtifact &artifact);
QString aiWorkflowSubtaskDetail(const AIWorkflowSubtaskRecord &subtask);
QList<AIWorkflowTimelineItem> aiWorkflowSubtaskTimelineItems(const QList<AIWorkflowSubtaskRecord> &subtasks);
// Every item of the run, oldest first (equal stamps by title), uncapped.
QList<AIWorkflowTimelineItem> aiWorkflowTimeline(const AIWorkflowRun &run, const AIWorkflowRun *manifestRun);
QList<AIWorkflowTimelineItem> aiWorkflowTimeline(const AppModel &model, const AIWorkflowRun &run);

// --- the assistant's recovery notice

// The director's status line and checkpoint label are the director's own
// (src/ai/director/DirectorRecovery.h).
bool aiWorkflowRunNeedsAttention(const AIWorkflowRun &run);
bool hasAIRecoveryNotice(const AppModel &model);
QString aiRecoveryHeadline(const AppModel &model);
QString aiRecoveryDetail(const AppModel &model);
