#include "ai/ChatTopic.h"

// Placeholders until the picked context files and the answer actions land:
// they say so and change nothing.

void ChatTopic::chooseAIChatContextFiles()
{
    aiChatStatus = QStringLiteral("选择上下文文件尚不可用");
}

void ChatTopic::placeAIChatAnswerInPrompt(const AIChatMessage &answer)
{
    Q_UNUSED(answer);
    aiChatStatus = QStringLiteral("放入输入框尚不可用");
}

void ChatTopic::proposeAIChatAnswerForReview(const AIChatMessage &answer)
{
    Q_UNUSED(answer);
    aiChatStatus = QStringLiteral("转为待审正文尚不可用");
}
