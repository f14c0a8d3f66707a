#pragma once

#include <optional>

#include <QList>

#include "ai/AIChatRecords.h"
#include "ai/AIChatScope.h"
#include "app/Published.h"
#include "app/SessionRecords.h"
#include "editor/EditorRecords.h"

// The assistant chat and the supervisor plan.
class ChatTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ChatTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(ChatTopic)

    // The context pack about the current project and file: for now its head
    // (rule pack, project path, current file and chapter); the rule layers,
    // core files, memory and file excerpt come with context assembly.
    QString contextPackPrompt() const;
    // The composer's lines on what the next chat turn may read ("读取：…") and write ("写入：…").
    QString aiChatReadScopeLine() const;
    QString aiChatWriteScopeLine() const;

    NV_PUBLISHED(QStringList, agentLog);
    NV_PUBLISHED(QList<AIChatMessage>, aiChatMessages);
    NV_PUBLISHED(QString, aiChatInput);
    NV_PUBLISHED(QString, aiChatSupplementalInstructionContext);
    NV_PUBLISHED(AISupervisorMode, aiSupervisorMode, AISupervisorMode::agent);
    NV_PUBLISHED(AIChatScope, aiChatScope, AIChatScope::currentChapter);
    NV_PUBLISHED(QStringList, aiChatSelectedURLs);
    NV_PUBLISHED(QString, aiChatSelectedContextStatus, QStringLiteral("未选择 AI 上下文"));
    NV_PUBLISHED(int, aiChatSelectedContextEstimatedCharacters);
    NV_PUBLISHED(QString, aiAutoContextStatus, QStringLiteral("自动上下文待命"));
    NV_PUBLISHED(int, aiAutoContextEstimatedCharacters);
    NV_PUBLISHED(std::optional<AIChatScope>, lastAIChatSubmittedScope);
    NV_PUBLISHED(QString, aiChatStatus, QStringLiteral("等待提问"));
    NV_PUBLISHED(bool, assistantAIConfigurationDismissed);
    NV_PUBLISHED(AISupervisorActionPlan, aiSupervisorPlan);

    // Plain working state: caches, signatures, counters and task handles.
    std::optional<EditorSelectionSnapshot> lastAIChatSelectionTarget{};
};
