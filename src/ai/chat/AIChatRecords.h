/*
 * Holds the supervisor's plan as one value: what was asked, in which mode and scope, how far it
 * got and what it should yield. The chat code fills it, isActive decides whether it deserves a
 * place on screen, and jsonFields lists what is stored.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/runs/AIWorkflowRecords.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/TextUnits.h"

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
    // Left out of jsonFields but still compared by operator==, so a plan with steps does not equal
    // its own copy read back from JSON.
    QStringList steps; // not stored
    // Evaluated anew for each plan constructed without a value. As operator== includes it, two
    // empty plans made at different times can differ; use isActive, not a comparison with empty(),
    // to test for an empty plan.
    QString createdAt = displayTimestampNow();
    friend bool operator==(const AISupervisorActionPlan &, const AISupervisorActionPlan &) = default;

    static AISupervisorActionPlan empty() { return AISupervisorActionPlan{}; }

    // Worth showing and acting on: not idle, with a visible title or summary.
    bool isActive() const
    {
        // Idle is the default status, so a plan given only a title stays inactive until its status
        // is set too.
        if (status == AISupervisorPlanStatus::idle)
            return false;
        return !TextUnits::isBlank(title) || !TextUnits::isBlank(summary);
    }

    // As a template, the body is instantiated only on use, when the struct is complete. The
    // strings are the stored keys: a member can be renamed freely, but a changed key no longer
    // matches plans already saved.
    template <typename R = AISupervisorActionPlan>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("title", &R::title),
                          json::field("summary", &R::summary),
                          json::field("mode", &R::mode),
                          json::field("scope", &R::scope),
                          json::field("actionName", &R::actionName),
                          json::field("source", &R::source),
                          json::field("status", &R::status),
                          json::field("expectedOutputs", &R::expectedOutputs),
                          json::field("contractChecks", &R::contractChecks),
                          json::field("actionContract", &R::actionContract),
                          json::field("actionExecution", &R::actionExecution),
                          json::field("createdAt", &R::createdAt)};
    }
};

// Codecs compiled once, in AIChatRecords.cpp.
NV_JSON_CODEC(AISupervisorActionPlan);
