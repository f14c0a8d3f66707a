#pragma once

#include <memory>
#include <optional>

#include <QList>

#include "ai/AIChatRecords.h"
#include "ai/AIChatScope.h"
#include "app/Published.h"
#include "app/SessionRecords.h"
#include "editor/EditorRecords.h"

struct AIAutoContextResult;
namespace ContextPack {
struct Limits;
struct Sources;
} // namespace ContextPack

// The assistant chat and the supervisor plan.
class ChatTopic final : public Topic
{
    Q_OBJECT

public:
    explicit ChatTopic(AppModel &model);
    ~ChatTopic() override;
    Q_DISABLE_COPY_MOVE(ChatTopic)

    // --- The context pack (ContextPackPrompt.cpp), built on the main thread
    // from the vault as it is on disk; only the bytes each cut needs are read,
    // every file at most once per pack.

    // The editable pack of the prompt box: rule pack, project and file lines,
    // rule layers, core planning files, memory, the chapter's memory bridge,
    // the open file's head and the four task lines.
    QString contextPackPrompt() const;
    // The same with the smaller limits, for a generation from an empty prompt box.
    QString compactContextPackPrompt() const;
    // The main outline, the planning files the book rule pack names and the
    // nine fixed ones: existing regular files inside the vault (a link out of
    // it counts as missing), each once, stale outline derivatives left out.
    QStringList contextPackCoreFileURLs() const;
    // "### <vault path>\n<first `limit` characters>" per file (empty text for
    // one that cannot be read as UTF-8).
    QStringList contextPackFileExcerpts(const QStringList &urls, qsizetype limit) const;
    QStringList bookRulePackReferencedPaths() const;
    bool isContextPackReferencePath(const QString &path) const;
    // Whether a planning file declares a source outline other than the current main outline.
    bool isStaleOutlineDerivedFile(const QString &url) const;

    // The memory blocks of the open chapter: its recall query (the chapter,
    // the open file), the hierarchical recall and the memory bridge asked
    // with the purpose word as question.
    QString currentChapterRecallQuery() const;
    QString currentChapterHierarchicalMemoryBlock(int limit) const;
    QString currentChapterMemoryBridgeText(const QString &purpose, int limit) const;

    // --- Automatic context for the router (AutoContextClues.cpp)

    // The query of a recall: the question, the chapter and the open file, for
    // the editor and chapter scopes the editor text's tail, and the settings
    // of the open chapter.
    QString autoContextRecallQuery(const QString &question, AIChatScope scope) const;
    // At most `limit` hits of the settings, memory, chapter cards, collections
    // and Storygraph for the question, fused; hard-canon mode keeps only what
    // its whitelist allows.
    AIAutoContextResult collectAutoContext(const QString &question, AIChatScope scope, int limit) const;
    // The clue block of the router's request (at most three lines); publishes
    // aiAutoContextStatus and aiAutoContextEstimatedCharacters every time.
    QString autoContextClueBlock(const QString &question, AIChatScope scope, int limit);
    // What the pack and the recall read beyond the topics: tests hand in their own.
    ContextPack::Sources &contextPackSources() { return *m_contextPackSources; }
    const ContextPack::Sources &contextPackSources() const { return *m_contextPackSources; }

    // Sends the assistant chat with aiChatInput and aiChatScope: a read-only answer, no proposal.
    void sendAIChat();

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

private:
    QString assembleContextPack(const ContextPack::Limits &limits) const;

    std::unique_ptr<ContextPack::Sources> m_contextPackSources;
};
