#pragma once

// What every route action promises: its title, products, write boundary,
// input requirements, validators, rollback, risk and tool policy. The plan
// shown to the writer and recorded on the workflow run copies these, the
// preflight checks against them. Pure; one entry per action, made on demand.

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/supervisor/RouteActions.h"

class AppModel;

struct AISupervisorRegistryEntry {
    QString title;
    QString actionName; // the action's raw value
    QStringList expectedOutputs;
    QString writeBoundary;
    QStringList inputRequirements;
    QStringList outputValidators;
    QString rollbackPolicy;
    AIWorkflowActionRiskLevel riskLevel = AIWorkflowActionRiskLevel::readOnly;
    QString toolPolicy;
    friend bool operator==(const AISupervisorRegistryEntry &, const AISupervisorRegistryEntry &) = default;
};

AISupervisorRegistryEntry supervisorRegistryEntry(AISupervisorRouteAction action);

// What a turn of this scope lets the model read, in one sentence (the chat
// boundary's own sentence).
QString readBoundary(AIChatScope scope);

// The window's facts the plan-time checks read.
struct SupervisorPlanFacts {
    bool hasEditorSelection = false;
    bool hasOpenFile = false;
    bool hasChapterTarget = false;
    // The open chapter's next-step hint names a finalized handoff ("已定稿交接").
    bool handoffFinalized = false;
};
SupervisorPlanFacts supervisorPlanFacts(AppModel &model, AISupervisorRouteAction action);

// The nine plan-time checks in order (read and write boundary, the missing
// selection, file or chapter, the memory gate, inputs, validators, rollback);
// the conditional ones only when they apply. Each has a fresh id.
QList<AISupervisorContractCheck> supervisorPlanContractChecks(const AISupervisorRouteDecision &verdict,
                                                              const AISupervisorRegistryEntry &entry,
                                                              const SupervisorPlanFacts &facts);

// The first three texts joined by " / " (nothing marks the rest).
QString firstThreeJoined(const QStringList &texts);

// The six chapter actions that need a chapter target.
bool needsChapterTarget(AISupervisorRouteAction action);
