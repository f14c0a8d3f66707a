#include "ai/AssistantCommands.h"

#include "ai/AIProviderTopic.h"
#include "ai/ChatTopic.h"
#include "ai/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"

void performAssistantCommand(AppModel &model, AssistantCommand command)
{
    switch (command) {
    case AssistantCommand::chapterNextStep: {
        ChatTopic &chat = model.chat();
        chat.aiSupervisorMode = AISupervisorMode::agent;
        chat.aiChatScope = AIChatScope::currentChapter;
        model.shell().showRightPanel(RightPanelMode::takeover, QString());
        if (TextUnits::trimmed(chat.aiChatInput()).isEmpty()) {
            prefillAIChat(model, QStringLiteral("本章下一步"),
                          QStringLiteral("只读判断当前章下一步：核对正文、细纲、交接记录、候选稿、提案差异和 Memory "
                                         "状态；判断是补细纲、生成正文候选、审校、定稿交接、抽取记忆，还是只做人工"
                                         "检查。只回答建议，不执行生成，不直接改正文。"));
            chat.aiChatScope = AIChatScope::currentChapter;
        }
        runAISupervisor(model);
        break;
    }
    }
}

void runAISupervisor(AppModel &model)
{
    ChatTopic &chat = model.chat();
    const auto tellChat = [&chat](const QString &text) { chat.aiChatStatus = text; };
    if (model.aiProvider().refuseIfAIUnavailable(QStringLiteral("AI 总控"), tellChat))
        return;
    chat.aiChatStatus = QStringLiteral("AI 总控尚未接入：请求仍在输入框，未发送给模型");
    model.shell().statusText = QStringLiteral("AI 总控尚未接入，请求未发送");
}
