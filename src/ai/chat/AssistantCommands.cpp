#include "ai/chat/AssistantCommands.h"

#include "ai/chat/ChatTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"

void performAssistantCommand(AppModel &model, AssistantCommand command)
{
    switch (command) {
    case AssistantCommand::chapterNextStep:
        runEditorAssistantCommand(model, EditorAssistantCommand::chapterNextStep);
        return;
    case AssistantCommand::chapterDraftCandidate: {
        ChatTopic &chat = model.chat();
        chat.aiSupervisorMode = AISupervisorMode::agent;
        chat.aiChatScope = AIChatScope::currentChapter;
        model.shell().showRightPanel(RightPanelMode::takeover, QString());
        sendAssistantRequest(model);
        return;
    }
    }
}

AISupervisorMode inferAISupervisorMode(AppModel &model)
{
    return inferSupervisorMode(model);
}

AIChatScope resolveAIChatScope(AppModel &model, std::optional<AISupervisorMode> mode)
{
    return inferSupervisorScope(model, mode);
}
