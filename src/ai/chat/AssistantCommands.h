#pragma once

#include <optional>

#include "ai/chat/AIChatScope.h"
#include "ai/runs/AIWorkflowRecords.h"

class AppModel;

// Commands other views hand to the assistant.
enum class AssistantCommand {
    // The chapter bar's "本章下一步": agent mode, the current chapter, the
    // takeover panel; the read-only judging question only into an empty input.
    chapterNextStep,
};

void performAssistantCommand(AppModel &model, AssistantCommand command);

// Hands the assistant's input to the supervisor. Until the supervisor's
// routing is built: an empty input is refused; one that asks to fill in a
// chapter outline goes to the chapter outline action, one that asks for a
// chapter's prose ("生成当前章正文候选", "写第12章", "写下一章") to the draft
// generation; without online AI or a usable key the plan waits for the AI
// configuration (the input stays); an unconfirmed connection is confirmed
// first; everything else is sent as a chat turn.
void runAISupervisorRequest(AppModel &model);

// The mode the supervisor infers from the chat input: ask for a read-only
// next-step question or a chat-only answer, else the mode set.
AISupervisorMode inferAISupervisorMode(AppModel &model);
// The scope the supervisor gives the current input: the chosen scope, except
// that a selection scope without a live selection and a picked-files scope
// without picked files fall to the open chapter, else the open file, else
// none. The mode is not consulted yet.
AIChatScope resolveAIChatScope(AppModel &model, std::optional<AISupervisorMode> mode = std::nullopt);
