#pragma once

// The one road of a request typed into the assistant: sendAssistantRequest
// decides, cheap local checks first and the router last, what kind of turn
// it is, and every verdict passes applyRouteVerdict (the safety layers, the
// published mode, scope and plan) before it reaches its handler. Nothing here
// writes manuscript text. Main thread.

#include "ai/supervisor/RouteActions.h"

class AppModel;

enum class SupervisorSend {
    routed,
    // A judgement only (the chapter bar's next step): the input is answered
    // as a read-only chat turn, whatever it asks for.
    readOnly,
};

// Sends the composer's input (aiChatInput, which it never clears): an empty
// input is refused; ask-only wording goes to the read-only chat; the
// director may take the turn; a plain question goes to the chat at once; an
// outline to fill waits for the AI connection; a decisive local verdict is
// applied at once; anything else goes to the router, or waits for the AI
// configuration when online AI is off or no key is usable.
void sendAssistantRequest(AppModel &model, SupervisorSend send = SupervisorSend::routed);
// The safety layers over a verdict for the current input, then the verdict
// published (mode, scope, status "source：reason", plan) and dispatched
// unless its plan's contract blocks it.
void applyRouteVerdict(AppModel &model, const AISupervisorRouteDecision &verdict);
