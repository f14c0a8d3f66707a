#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QSet>

#include "ai/chat/AIChatRecords.h"
#include "ai/chat/AIChatScope.h"
#include "app/Published.h"
#include "app/SessionRecords.h"
#include "editor/EditorRecords.h"

class ChatTurn;
class SupervisorDirectorHook;
class SupervisorOperations;
class SupervisorRouting;
struct AIAutoContextResult;
struct AIChatRequestSnapshot;
namespace AIContextBackgroundBuilder {
struct FileReading;
}
struct CurrentChapterContext;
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
    // contextPackPrompt() made with its memory sections (recall, the
    // hierarchy, the bridge: they read the vault's memory and every chapter's
    // head) on the pool: the rest is taken here, the pack handed to `then` on
    // the main thread unless `context` is gone first.
    void makeContextPackPrompt(QObject *context, std::function<void(const QString &pack)> then) const;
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

    // --- The chat turn (ai/chat/ChatRuntime.cpp)

    // Sends aiChatInput as one turn within effectiveAIChatScope(). Refused
    // with the reason in aiChatStatus (the input stays), or accepted: the
    // question is in the conversation and the input empty when it returns;
    // the answer, the failure or the stop arrives later. A newer turn or
    // another foreground AI run stops a running one.
    void sendAIChat();
    // Before another vault opens (its running turn already stopped): the
    // conversation, the picked files, the last selection and scope and the
    // attached instruction go; the typed question stays.
    void forgetVaultConversation();
    // What a turn's prompt is built with on the pool (none: the chat prompt
    // of the context builder), with the file reading that the turn's Stop
    // ends early; tests hand in their own.
    std::function<QString(const AIChatRequestSnapshot &, const AIContextBackgroundBuilder::FileReading &)>
        aiChatPromptBuilder;

    // --- Picked context files and what an answer may become (ai/chat/ChatAnswerActions.cpp)

    // One dialog for files and folders; what is picked becomes the scope of
    // the next turns, with its status line.
    void chooseAIChatContextFiles();
    // "放入输入框": a short answer goes to the prompt box, a long one becomes
    // a pending proposal.
    void placeAIChatAnswerInPrompt(const AIChatMessage &answer);
    // "转为待审正文": the answer as a pending proposal on what its turn read;
    // refused for a read-only answer (isReadOnlyAnswer).
    void proposeAIChatAnswerForReview(const AIChatMessage &answer);
    // The question an answer replies to: its turn's own (empty when that one
    // is gone), else the latest question, else the input.
    QString aiChatAnswerQuestion(const AIChatMessage &answer) const;
    // An AI answer to a question that asked to extract the chapter's memory
    // (asksToExtractChapterMemory): memory, never to be offered as chapter text.
    bool isMemoryExtractionAnswer(const AIChatMessage &answer) const;
    // An AI answer to a read-only question: a memory extraction's, a next-step
    // question's (isReadOnlyNextStepQuestion), one with ask-only wording
    // (isAskOnlyRequest, asksForChatOnlyAnswer), a book-preview request's
    // (asksForBookPreview), a check's (asksForCheck) that asks for no rewrite
    // or prose, or a Storygraph question (its prompt carried the Storygraph
    // query section) that asks to write or change nothing. Never offered as
    // chapter text; nor is a local report (isLocalReport).
    bool isReadOnlyAnswer(const AIChatMessage &answer) const;
    // The status line of the picked files and folders; publishes its estimate.
    QString aiChatSelectedContextStatusLine();
    // What a turn was sent with, kept for its answer while the answer is in
    // the conversation (memory only).
    struct AIChatTurnRecord {
        std::optional<EditorSelectionSnapshot> selection;
        QString readPath;      // vault-relative path of the open file the turn read; empty: none
        QString userMessageID; // the question of the turn
    };
    const AIChatTurnRecord *aiChatTurnRecord(const QString &answerID) const;
    // The draft file of the chapter the answer's question names (never the
    // answer itself), opened in the editor; none with the reason in
    // aiChatStatus when it could not be opened, none silently without a number.
    std::optional<QString> chatAnswerChapterDraftTarget(const AIChatMessage &answer);

    // --- What the next turn reads and where its output may go (ai/chat/ChatBoundaries.cpp)

    // The scope the next turn really uses: a chat-only input reads nothing,
    // picked files and a live selection win when chosen, otherwise the
    // supervisor's scope for the input; with an empty input the scope of the
    // turn that runs or just ended, then picked files, a live selection, the
    // chosen scope.
    AIChatScope effectiveAIChatScope() const;
    // "读取：…" and "写入：…" of that scope.
    QString aiChatReadScopeLine() const;
    QString aiChatWriteScopeLine() const;
    QString aiChatContextSummary() const;
    // "证据：…"
    QString aiChatEvidenceLine() const;
    // "AI 边界：…": the read line with the write line, the running request,
    // the pending review or the pending Storygraph Delta, compacted.
    QString aiBoundaryStatusLine() const;
    // "AI Inspector：…": read, evidence and write lines in full and the rule.
    QString aiInspectorLine() const;
    // The live selection travels with the next turn.
    bool isAIChatSelectionAttached() const;
    QString fileReadLine(const QString &url) const;
    QString chapterReadLine(const CurrentChapterContext &context) const;

    // The agent log keeps its newest lines: past the limit the oldest go.
    static constexpr qsizetype kAgentLogLimit = 500;
    // Appends one line to the agent log, dropping the oldest past the limit.
    void appendAgentLog(const QString &line);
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
    // The director queue's last step line while it is still the assistant's
    // status line: the status card shows it (reportDirectorStep).
    NV_PUBLISHED(QString, directorStepLine);

    // What the supervisor's entry (src/ai/supervisor/SupervisorEntry.h) asks
    // of the director and of the routing after its local checks; tests put in
    // their doubles.
    std::shared_ptr<SupervisorDirectorHook> supervisorDirector;
    std::shared_ptr<SupervisorRouting> supervisorRouting;
    // The operations the route actions' handlers hand over to
    // (src/ai/supervisor/SupervisorHandlers.h).
    std::shared_ptr<SupervisorOperations> supervisorOperations;

    // One turn of the conversation (also a local command's own): keeps the
    // newest 200 messages (and the turn records of those kept); returns the
    // new message's id.
    QString appendAIChatMessage(const QString &role, const QString &text, AIChatScope scope);
    // A line of the program's own in the conversation (a local check's
    // report, a failed or timed-out turn): an "assistant" message that is no
    // AI answer, drawn as the program's and never offered as chapter text.
    QString appendLocalReport(const QString &text, AIChatScope scope);
    bool isLocalReport(const AIChatMessage &message) const;
    // The director's step explained where the writer looks: the assistant's
    // status line, the status card and one message of the conversation (role
    // kDirectorStepRole: read-only, never offered as chapter text). The
    // composer is not touched.
    void reportDirectorStep(const QString &line);
    static constexpr QStringView kDirectorStepRole = u"director";

    // Plain working state: caches, signatures, counters and task handles.
    std::optional<EditorSelectionSnapshot> lastAIChatSelectionTarget{};

private:
    friend class ChatTurn;

    QString assembleContextPack(const ContextPack::Limits &limits) const;
    // The editor's selection frozen, only where `scope` reads it (the
    // current selection); whether one is there is hasEditorSelection().
    std::optional<EditorSelectionSnapshot> liveEditorSelection(AIChatScope scope) const;
    AIChatScope effectiveAIChatScope(bool hasLiveSelection) const;
    QString readScopeLine(AIChatScope scope, const std::optional<EditorSelectionSnapshot> &selection) const;
    QString writeScopeLine(AIChatScope scope, const std::optional<EditorSelectionSnapshot> &selection) const;
    QString evidenceLine(AIChatScope scope) const;

    // The turn in charge of the chat; a stopped or replaced one finds another here.
    ChatTurn *m_currentTurn = nullptr;

    std::unique_ptr<ContextPack::Sources> m_contextPackSources;
    QHash<QString, AIChatTurnRecord> m_turnRecords; // by the answer's id
    QSet<QString> m_localReports;                   // ids of the local reports kept
};
