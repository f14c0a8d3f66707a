#pragma once

// What the supervisor's entry asks of the parts that decide and act after it:
// the director (which may take a turn that continues its chapter queue) and
// the routing behind the local checks (the AI router, the action plan and
// its recording, the chapter state gate, the registry's handlers, the plain
// chat). Two small interfaces; ChatTopic holds one of each, the program's
// own (standardSupervisorDirectorHook, standardSupervisorRouting) unless a
// test puts in its doubles. Main thread.

#include <memory>
#include <optional>

#include <QString>

#include "ai/chat/AIChatRecords.h"
#include "ai/supervisor/RouteActions.h"

class AppModel;

class SupervisorDirectorHook
{
public:
    virtual ~SupervisorDirectorHook() = default;

    // The multi-chapter range entry: true when it set up or advanced a
    // chapter range for the request (the turn goes on).
    virtual bool enterChapterRange(const QString &request) = 0;
    // Whether the request continues the director's chapter queue.
    virtual bool isQueueStepRequest(const QString &request) = 0;
    // One controlled queue step; true when the director took the turn.
    virtual bool runQueueStep(const QString &request) = 0;
    // The director's one-line status.
    virtual QString runtimeStatusSummary() = 0;
};

class SupervisorRouting
{
public:
    virtual ~SupervisorRouting() = default;

    // The action plan of a verdict for the instruction, with its status.
    virtual AISupervisorActionPlan makeActionPlan(const AISupervisorRouteDecision &verdict,
                                                  const QString &instruction, AISupervisorPlanStatus status) = 0;
    // Puts the plan on the current workflow run (or a new one); the
    // instruction is the trimmed composer text.
    virtual void recordActionPlan(const AISupervisorActionPlan &plan, const QString &instruction) = 0;
    // Starts the router for a request the local rules could not settle; it
    // ends by applying a verdict (applyRouteVerdict), its own or the local one.
    virtual void startRouter(const QString &request, const AISupervisorRouteDecision &localVerdict) = 0;
    // Why the chapter may not get a new draft now, if it may not.
    virtual std::optional<QString> chapterStateGateMessage(const QString &lowered) = 0;
    // The handler of the verdict's action, called by the dispatch between
    // its executor phases (dispatchRouteVerdict).
    virtual void runHandler(const AISupervisorRouteDecision &verdict) = 0;
    // The plain chat turn with the composer's input.
    virtual void sendChat() = 0;
};

std::shared_ptr<SupervisorDirectorHook> standardSupervisorDirectorHook(AppModel &model);
std::shared_ptr<SupervisorRouting> standardSupervisorRouting(AppModel &model);
