#pragma once

// The supervisor's traces on the AI workflow run: the action plan made from
// a verdict and its registry entry, the plan recorded on the current run (or
// a new one) with its events and expected artifacts, the preflight gate and
// the executor phases, and the dispatch that runs a verdict's handler
// between them. The rules over records are pure; the AppModel forms read the
// window's state and write through AIRunsTopic. Main thread.

#include <optional>

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include "ai/chat/AIChatRecords.h"
#include "ai/supervisor/SupervisorRegistry.h"

class AppModel;

// ---- the plan

// The plan of a verdict for the instruction: the entry's promises, the
// plan-time checks, the status asked for (blocked once a check blocks), the
// summary "source：reason" with " · 指令：" and the first 42 characters of a
// non-blank instruction, an execution in phase planned.
AISupervisorActionPlan makeSupervisorActionPlan(const AISupervisorRouteDecision &verdict, const QString &instruction,
                                                AISupervisorPlanStatus status, const SupervisorPlanFacts &facts,
                                                const QString &now);
AISupervisorActionPlan makeSupervisorActionPlan(AppModel &model, const AISupervisorRouteDecision &verdict,
                                                const QString &instruction, AISupervisorPlanStatus status);

// `events` followed by this plan's status, contract-check and contract
// events, the newest 80 kept.
QList<AIWorkflowEvent> aiSupervisorPlanEvents(const AISupervisorActionPlan &plan, QList<AIWorkflowEvent> events,
                                              const QString &now);

// A plan status as a run status (by name).
AIWorkflowRunStatus runStatusOfPlan(AISupervisorPlanStatus status);

// Where the expected artifacts of a plan live (vault-relative paths).
struct SupervisorArtifactPaths {
    QString outline;
    QString draft;
    QString handoff;
    QString currentTarget;  // the open file, else the current chapter's file
    QString mainOutline;    // "00_大纲与设定/Synopsis.md" when the book has none
    QString currentChapter; // the current chapter's file
};

AIWorkflowArtifact makeExpectedWorkflowArtifact(AIWorkflowArtifactKind kind, AIWorkflowArtifactStatus status,
                                                const QString &title, const QString &relativePath,
                                                const QString &summary, const QString &boundary,
                                                const AISupervisorActionPlan &plan, const QString &now);
// What the plan's action is expected to produce, by its action name.
QList<AIWorkflowArtifact> expectedWorkflowArtifacts(const AISupervisorActionPlan &plan,
                                                    const SupervisorArtifactPaths &paths, const QString &now);
QList<AIWorkflowArtifact> expectedWorkflowArtifacts(AppModel &model, const AISupervisorActionPlan &plan,
                                                    const QString &now);
// The expected artifacts merged into the run's: a twin (kind, title, path)
// is replaced but keeps its id and creation time; the newest 24 kept.
QList<AIWorkflowArtifact> mergeExpectedWorkflowArtifacts(const QList<AIWorkflowArtifact> &existing,
                                                         const QList<AIWorkflowArtifact> &expected);

// The outline, draft and handoff of the target chapter: the number the
// composer text names, else the anchor file's (open file, manuscript
// container, current chapter), else the current chapter's, else the
// highest existing one (at least 1).
SupervisorArtifactPaths supervisorTargetChapterFiles(AppModel &model);

// The run after recording the plan: the current run continued (same
// instruction, status routing, dispatched or blocked, its action without
// outcomes) or a new one; one action record, the plan's events, the merged
// artifacts.
AIWorkflowRun supervisorPlanRun(const AIWorkflowRun &current, const AISupervisorActionPlan &plan,
                                const QString &instruction, const QList<AIWorkflowArtifact> &expected,
                                const QString &now);
// Records the plan on the run and saves it. Callers pass the trimmed
// composer text: the instruction is compared exactly.
void recordAISupervisorPlan(AppModel &model, const AISupervisorActionPlan &plan, const QString &instruction);

// ---- the executor

// The preflight checks: tool policy, risk, a vanished target, the chapter
// state gate (`gateMessage`, asked for a chapter draft only), the canon gate,
// undeclared inputs or validators.
QList<AISupervisorContractCheck> aiWorkflowPreflightChecks(const AISupervisorRegistryEntry &entry,
                                                           const AISupervisorRouteDecision &verdict,
                                                           const SupervisorPlanFacts &facts,
                                                           const std::optional<QString> &gateMessage);
QList<AISupervisorContractCheck> aiWorkflowPreflightChecks(AppModel &model, const AISupervisorRegistryEntry &entry,
                                                           const AISupervisorRouteDecision &verdict);
// Whether the action may run now; records the phase, and on a block the
// failed outcome, the plan's block and the status lines.
bool runAIWorkflowPreflight(AppModel &model, const AISupervisorRegistryEntry &entry,
                            const AISupervisorRouteDecision &verdict);
// One executor phase on the current run's action with its event (the first
// five checks in it); nothing on an idle run or one without instruction.
void recordAIWorkflowExecutorPhase(AppModel &model, const AISupervisorRegistryEntry &entry,
                                   AIWorkflowExecutorPhase phase, const QString &statusLine,
                                   const QList<AISupervisorContractCheck> &checks, bool warning);
// The phase as it lands on a run (pure form of the above).
void applyAIWorkflowExecutorPhase(AIWorkflowRun &run, const AISupervisorRegistryEntry &entry,
                                  AIWorkflowExecutorPhase phase, const QString &statusLine,
                                  const QList<AISupervisorContractCheck> &checks, bool warning, const QString &now);

// Preflight, executing, the started outcome, the handler, validating and a
// synchronous handler's result, all in one store write.
void dispatchRouteVerdict(AppModel &model, const AISupervisorRouteDecision &verdict);
// What a handler reported in the three status lines it may leave its result
// in (the AI status, the assistant's and the window's), watched while it
// runs: each line it assigned, whether or not the text equals what was shown
// before, with the text it left there. A line it never touched is no report
// of its own, so an old failure left there marks no good handler failed.
class HandlerStatusReport final
{
public:
    explicit HandlerStatusReport(AppModel &model);
    ~HandlerStatusReport();
    Q_DISABLE_COPY_MOVE(HandlerStatusReport)

    // The lines written so far, as they read now (AI status, assistant, window).
    QStringList lines() const;

private:
    AppModel &m_model;
    bool m_aiStatus = false;
    bool m_chatStatus = false;
    bool m_statusText = false;
    QList<QMetaObject::Connection> m_connections;
};
// A handler that neither started AI work nor reported an outcome: its result
// read from the status lines it wrote ("失败", "error", "failed": failed),
// with its subtask "handler-" + the action name, on the run `workflowRunID`.
void recordSynchronousHandlerResult(AppModel &model, const AISupervisorRegistryEntry &entry,
                                    const AISupervisorRouteDecision &verdict, const QString &workflowRunID,
                                    const QStringList &handlerLines);
