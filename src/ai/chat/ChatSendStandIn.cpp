// Stands in for the assistant's chat turn until it is built: the question
// stays in the composer, unsent, and the assistant's line says so.

#include "ai/ChatTopic.h"

void ChatTopic::sendAIChat()
{
    aiChatStatus = QStringLiteral("AI 对话发送尚未接入：问题仍在输入框，未发送给模型");
}
