#pragma once

#include <optional>

#include "ai/chat/AIChatScope.h"
#include "ai/runs/AIWorkflowRecords.h"

class AppModel;

// Commands other views hand to the assistant.
enum class AssistantCommand {
    // The chapter bar's "问 AI 下一步" and "判断当前章下一步" (the editor
    // command chapterNextStep): agent mode, the current chapter, the takeover
    // panel; the read-only judging question ("本章下一步") only into an empty
    // input; the input is answered as a judgement, never carried out.
    chapterNextStep,
    // The chapter bar's "生成正文候选", its draft request prefilled: agent
    // mode, the current chapter, the takeover panel, then the supervisor's entry.
    chapterDraftCandidate,
};

void performAssistantCommand(AppModel &model, AssistantCommand command);

// The supervisor's mode and scope of the chat input (inferSupervisorMode,
// inferSupervisorScope of src/ai/supervisor/SupervisorLocalChecks.h).
AISupervisorMode inferAISupervisorMode(AppModel &model);
AIChatScope resolveAIChatScope(AppModel &model, std::optional<AISupervisorMode> mode = std::nullopt);
