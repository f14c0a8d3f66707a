/*
 * Holds one request's plan as a plain value, compared field by field, in which the two optional
 * members tell an absent contract or execution from a blank one.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/AIWorkflowRecords.h"
#include "app/Clock.h"
#include "app/Json.h"

// The supervisor's plan for one request; the empty plan is the initial one.
struct AISupervisorActionPlan {
    QString title;
    QString summary;
    AISupervisorMode mode = AISupervisorMode::ask;
    AIChatScope scope = AIChatScope::none;
    QString actionName;
    QString source;
    AISupervisorPlanStatus status = AISupervisorPlanStatus::idle;
    QStringList expectedOutputs;
    QList<AISupervisorContractCheck> contractChecks;
    std::optional<AIWorkflowActionContract> actionContract;
    std::optional<AIWorkflowActionExecution> actionExecution;
    QStringList steps;
    // Evaluated anew for each construction, so two otherwise blank plans can differ here and
    // compare unequal, even one empty() against another.
    QString createdAt = displayTimestampNow();
    friend bool operator==(const AISupervisorActionPlan &, const AISupervisorActionPlan &) = default;

    static AISupervisorActionPlan empty() { return AISupervisorActionPlan{}; }
};
