#pragma once

#include <optional>

#include "ai/chat/AIChatScope.h"
#include "ai/runs/AIWorkflowRecords.h"

class AppModel;

// Commands other views hand to the assistant.
enum class AssistantCommand {
    // The chapter bar's "问 AI 下一步" and "判断当前章下一步": agent mode, the
    // current chapter, the takeover panel; the read-only judging question
    // ("本章下一步") only into an empty input. Until the supervisor judges the
    // next step, the input is asked as a chat turn: never a draft, whatever
    // an earlier step left in the input.
    chapterNextStep,
    // The chapter bar's "生成正文候选", its draft request prefilled: agent
    // mode, the current chapter, the takeover panel, then the supervisor.
    chapterDraftCandidate,
};

void performAssistantCommand(AppModel &model, AssistantCommand command);

// Hands the assistant's input to the supervisor. Until the supervisor's
// routing is built: an empty input is refused; a read-only next-step
// question (isReadOnlyNextStepQuestion) is a chat turn; one that asks to
// extract the chapter's memory ("抽取当前章记忆") goes to the memory delta
// request, one that asks to fill in a chapter outline to the chapter outline
// action, one that asks for a chapter's prose ("生成当前章正文候选",
// "生成本章完整正文", "写第12章", "写下一章") to the draft generation, one
// that asks for the next chapter ("新建下一章", "准备下一章") to
// prepareNextChapter; everything else is sent as a chat turn. A chat turn waits for the AI
// configuration without online AI or a usable key (the input stays); an
// unconfirmed connection is confirmed first.
void runAISupervisorRequest(AppModel &model);

// The mode the supervisor infers from the chat input: ask for a read-only
// next-step question or a chat-only answer, else the mode set.
AISupervisorMode inferAISupervisorMode(AppModel &model);
// The scope the supervisor gives the current input: the chosen scope, except
// that a selection scope without a live selection and a picked-files scope
// without picked files fall to the open chapter, else the open file, else
// none. The mode is not consulted yet.
AIChatScope resolveAIChatScope(AppModel &model, std::optional<AISupervisorMode> mode = std::nullopt);
