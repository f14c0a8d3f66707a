// The chat turn: sendAIChat's synchronous steps, then on the main thread the
// connection check, the request snapshot, the prompt built on the pool, and
// the model call, each step resumed only while the turn is still the one in
// charge (its token not cancelled, the same vault open, no newer turn). The
// turn holds the foreground from its send on; the model request, its
// history record and its ending are AIModelRun's, without a task.

#include <chrono>

#include <QElapsedTimer>
#include <QPointer>

#include "ai/chat/ChatContext.h"
#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "skills/BaseSystemPrompt.h"
#include "storygraph/StorygraphQueryIntent.h"
#include "vault/VaultTopic.h"

namespace {

const QString kOperation = QStringLiteral("AI 对话");
const QString kSource = QStringLiteral("RightAssistantChat");
const QString kStopped = QStringLiteral("已停止本轮 AI 对话");
const QString kStoppedStatus = QStringLiteral("AI 对话已停止");
const QString kTimedOut = QStringLiteral("AI 请求超时，已释放前台通道。");
constexpr qsizetype kMessagesKept = 200;

const QString &chatDeskRules()
{
    static const QString rules = QStringLiteral(
        "\n### AI 对话台规则\n- 你在 Norvelle 内作为写作协作者回答，不直接拥有文件写入权限。\n- "
        "只能使用用户本次授权的上下文范围。\n- 需要修改正文、大纲、Skill 或设定时，先给出方案和可应用文本；"
        "真正写入由用户点击应用按钮完成。\n- 对文科作者说明业务逻辑，不堆技术术语。");
    return rules;
}

AIModelRuntimePurpose chatPurpose(const QString &question, AIChatScope scope)
{
    if (isReadOnlyNextStepQuestion(question))
        return AIModelRuntimePurpose::quickChat;
    if (classifyPromptIntent(question))
        return AIModelRuntimePurpose::longFormDraft;
    return scope == AIChatScope::none ? AIModelRuntimePurpose::quickChat : AIModelRuntimePurpose::defaultGeneration;
}

QString cut(const QString &text, qsizetype characters)
{
    return TextUnits::graphemePrefix(text, characters);
}

} // namespace

// One turn, from its send to its ending. It lives on the main thread as a
// child of the chat; only the prompt is built elsewhere, from the snapshot.
class ChatTurn final : public QObject
{
public:
    struct Values {
        QString question; // trimmed and redacted
        AIChatScope scope = AIChatScope::none;
        std::optional<EditorSelectionSnapshot> selection;
        QString transcript;
        QString supplementalInstruction;
        AIModelRuntimePurpose purpose = AIModelRuntimePurpose::quickChat;
        QString readPath;      // the open file the scope reads, vault-relative
        QString userMessageID; // the question's message
    };

    ChatTurn(ChatTopic &chat, Values values)
        : QObject(&chat)
        , m_chat(chat)
        , m_app(chat.model())
        , m_values(std::move(values))
        , m_vaultRoot(m_app.vault().projectRoot())
        , m_vaultGeneration(m_app.vault().projectOpenPipelineGeneration)
    {
        AIModelRunRequest request;
        request.purpose = m_values.purpose;
        request.title = kOperation;
        request.cancelledMessage = kStopped;
        request.stoppedStatus = kStoppedStatus;
        request.historyAction = kOperation;
        request.historyPrompt = m_values.question;
        request.describesProviderErrors = true;
        m_run = new AIModelRun(m_app, std::move(request), this);
        connect(m_run, &AIModelRun::finished, this, &ChatTurn::callEnded);
    }

    const CancellationToken &token() const { return m_run->token(); }
    const Values &values() const { return m_values; }

    void checkConnection()
    {
        if (isStale())
            return endStale();
        const QPointer<ChatTurn> guard(this);
        m_app.aiProvider().ensureAIConnectionReady(
            kOperation,
            [guard](const QString &text) {
                if (guard && !guard->isStale())
                    guard->m_chat.aiChatStatus = Redactor::redact(text);
            },
            [guard](std::optional<QString> key) {
                if (guard)
                    guard->connectionChecked(key);
            });
    }

private:
    // No longer the turn in charge: stopped, replaced, or its vault closed.
    bool isStale() const { return token().isCancelled() || vaultMovedOn() || m_chat.m_currentTurn != this; }
    bool vaultMovedOn() const
    {
        return m_app.vault().projectOpenPipelineGeneration != m_vaultGeneration ||
               m_app.vault().projectRoot() != m_vaultRoot;
    }
    bool holdsChat() const { return m_chat.m_currentTurn == this && !vaultMovedOn(); }

    void connectionChecked(const std::optional<QString> &key)
    {
        if (isStale())
            return endStale();
        if (!key)
            return endPreflightFailed();
        AIRunsTopic &runs = m_app.aiRuns();
        // The automatic connection test lets go of the generating flag when it ends.
        runs.isGenerating = true;
        m_chat.aiChatStatus = QStringLiteral("正在整理授权上下文...");
        m_app.shell().statusText = QStringLiteral("AI 正在后台整理授权上下文");
        m_chat.lastAIChatSelectionTarget = m_values.selection;
        m_chat.lastAIChatSubmittedScope = m_values.scope;
        m_key = *key;
        const AIChatRequestSnapshot snapshot =
            makeAIChatRequestSnapshot(m_app, m_values.question, m_values.transcript, m_values.scope, m_values.selection,
                                      m_values.supplementalInstruction);
        // One turn of the event loop for the interface before the prompt is built.
        startTask(this, [this, snapshot] { buildPrompt(snapshot); });
    }

    void buildPrompt(const AIChatRequestSnapshot &snapshot)
    {
        if (isStale())
            return endStale();
        m_preparation.start();
        const auto builder = m_chat.aiChatPromptBuilder;
        startDetachedTask<QString>(
            this,
            [snapshot, builder, turnToken = token()](const TaskHandle &handle) {
                // Stop, a newer turn or a vault switch cancels the token: the
                // picked files and the chapter's files are read no further.
                AIContextBackgroundBuilder::FileReading reading;
                reading.shouldStop = [turnToken, handle] { return turnToken.isCancelled() || handle.isCancelled(); };
                return builder
                           ? builder(snapshot, reading)
                           : AIContextBackgroundBuilder::chatPrompt(snapshot, builtInContextRecallServices(), reading);
            },
            [this](QString input) { promptBuilt(input); }, TaskPriority::utility);
    }

    void promptBuilt(const QString &input)
    {
        if (isStale())
            return endStale();
        const qint64 preparationMs = m_preparation.elapsed();
        const QString instructions = baseSystemPrompt(m_app) + chatDeskRules();
        if (!m_run->launchInHeldForeground(m_key, instructions, input))
            return endPrepareRefused();
        AIRunsTopic &runs = m_app.aiRuns();
        runs.isGenerating = true;
        m_app.aiProvider().aiStatus = QStringLiteral("AI 对话中...");
        m_chat.aiChatStatus = QStringLiteral("正在请求模型回答...");
        m_app.shell().statusText = QStringLiteral("AI 请求已发出，等待模型回答");
        runs.recordAIInteractionEvent(AIInteractionEventKind::running, QStringLiteral("AI 正在回答"),
                                      rawValue(m_values.scope) + QStringLiteral(" · 上下文后台准备 ") +
                                          QString::number(preparationMs) + QStringLiteral("ms"),
                                      kSource, QString(), QString(), QString());
    }

    void callEnded()
    {
        switch (m_run->ending()) {
        case AIModelRun::Ending::answered:
            return endAnswered();
        case AIModelRun::Ending::failed:
            return endFailed();
        case AIModelRun::Ending::cancelled:
            if (m_run->timedOut())
                return endTimedOut();
            return endStale();
        case AIModelRun::Ending::running:
        case AIModelRun::Ending::refused:
            return endStale();
        }
    }

    void endAnswered()
    {
        // The run let go of the foreground; the turn was still in charge, or
        // its token would have been cancelled and the run ended as cancelled.
        if (!holdsChat())
            return finish();
        const QString answer = TextUnits::trimmed(Redactor::redact(m_run->answer().text));
        const QString answerID = m_chat.appendAIChatMessage(QStringLiteral("assistant"), answer, m_values.scope);
        m_chat.m_turnRecords.insert(answerID, ChatTopic::AIChatTurnRecord{m_values.selection, m_values.readPath,
                                                                          m_values.userMessageID});
        m_app.aiProvider().aiStatus = QStringLiteral("AI 对话完成");
        m_chat.aiChatStatus = QStringLiteral("完成 · ") + rawValue(m_values.scope);
        m_app.shell().statusText = QStringLiteral("AI 对话完成");
        m_app.aiRuns().recordAIInteractionEvent(AIInteractionEventKind::producedArtifact,
                                                QStringLiteral("AI 对话回答已生成"), cut(answer, 260), kSource,
                                                QString(), QString(), QString());
        finish();
    }

    void endFailed()
    {
        if (!holdsChat())
            return finish();
        const QString message = m_run->failureMessage();
        m_chat.appendLocalReport(message, m_values.scope);
        m_app.aiProvider().aiStatus = QStringLiteral("AI 对话失败");
        m_chat.aiChatStatus = message;
        m_app.shell().statusText = QStringLiteral("AI 对话失败");
        m_app.aiRuns().recordAIInteractionEvent(AIInteractionEventKind::failed, QStringLiteral("AI 对话失败"), message,
                                                kSource, QString(), QString(), QString());
        giveQuestionBack();
        finish();
    }

    // The watchdog ended the request past its hard time-out and released
    // the foreground (its status lines say so): a time-out, not a Stop. The
    // writer's question comes back for a new send.
    void endTimedOut()
    {
        if (!holdsChat())
            return finish();
        m_chat.appendLocalReport(kTimedOut, m_values.scope);
        m_chat.aiChatStatus = kTimedOut;
        giveQuestionBack();
        finish();
    }

    // The connection check gave no key: its last text becomes the answer.
    // Nothing was prepared, so no request is closed (the one the runtime
    // marks active may be another feature's).
    void endPreflightFailed()
    {
        m_app.aiRuns().releaseForeground(token());
        const QString status = TextUnits::trimmed(m_chat.aiChatStatus());
        const QString text = status.isEmpty() ? QStringLiteral("AI 对话预检未通过，请检查连接设置。") : status;
        m_chat.appendLocalReport(Redactor::redact(text), m_values.scope);
        giveQuestionBack();
        finish();
    }

    // Preparation refused after admission (another request took the lane):
    // its text stands, the turn ends without an answer.
    void endPrepareRefused()
    {
        m_app.aiRuns().releaseForeground(token());
        const QString reason = TextUnits::trimmed(m_run->errorText());
        if (!reason.isEmpty())
            m_chat.aiChatStatus = Redactor::redact(reason);
        giveQuestionBack();
        finish();
    }

    // Stopped, replaced or left behind by a vault switch. Only a turn still
    // in charge of the chat says it stopped; the foreground fields are
    // touched only while its token still holds them.
    void endStale()
    {
        if (holdsChat()) {
            AIRunsTopic &runs = m_app.aiRuns();
            if (runs.releaseForeground(token()))
                m_app.aiProvider().aiStatus = QStringLiteral("AI 请求已取消");
            ShellTopic &shell = m_app.shell();
            if (shell.statusText() == QStringLiteral("已停止：") + kOperation)
                shell.statusText = kStoppedStatus;
            m_chat.aiChatStatus = kStopped;
        }
        finish();
    }

    void giveQuestionBack()
    {
        if (TextUnits::isBlank(m_chat.aiChatInput()))
            m_chat.aiChatInput = m_values.question;
    }

    void finish()
    {
        if (m_chat.m_currentTurn == this)
            m_chat.m_currentTurn = nullptr;
        deleteLater();
    }

    ChatTopic &m_chat;
    AppModel &m_app;
    Values m_values;
    QString m_vaultRoot;
    int m_vaultGeneration = 0;
    AIModelRun *m_run = nullptr;
    QString m_key;
    QElapsedTimer m_preparation;
};

QString ChatTopic::appendAIChatMessage(const QString &role, const QString &text, AIChatScope scope)
{
    AIChatMessage message;
    message.role = role;
    message.text = text;
    message.scope = scope;
    const QString id = message.id;
    aiChatMessages.modify([this, &message](QList<AIChatMessage> &messages) {
        messages.append(std::move(message));
        if (messages.size() > kMessagesKept) {
            const qsizetype dropped = messages.size() - kMessagesKept;
            for (qsizetype i = 0; i < dropped; ++i) {
                m_turnRecords.remove(messages[i].id);
                m_localReports.remove(messages[i].id);
            }
            messages.remove(0, dropped);
        }
    });
    return id;
}

QString ChatTopic::appendLocalReport(const QString &text, AIChatScope scope)
{
    const QString id = appendAIChatMessage(QStringLiteral("assistant"), text, scope);
    m_localReports.insert(id);
    return id;
}

bool ChatTopic::isLocalReport(const AIChatMessage &message) const
{
    return message.role != u"user" && m_localReports.contains(message.id);
}

void ChatTopic::reportDirectorStep(const QString &line)
{
    directorStepLine = line;
    aiChatStatus = line;
    appendAIChatMessage(kDirectorStepRole.toString(), line, AIChatScope::currentChapter);
}

const ChatTopic::AIChatTurnRecord *ChatTopic::aiChatTurnRecord(const QString &answerID) const
{
    const auto found = m_turnRecords.constFind(answerID);
    return found == m_turnRecords.cend() ? nullptr : &*found;
}

void ChatTopic::sendAIChat()
{
    AppModel &app = model();
    const QString question = TextUnits::trimmed(aiChatInput());
    if (question.isEmpty()) {
        aiChatStatus = QStringLiteral("先输入你要问 AI 的问题");
        return;
    }
    const AIChatScope scope = effectiveAIChatScope();
    std::optional<EditorSelectionSnapshot> selection;
    if (scope == AIChatScope::currentSelection) {
        selection = currentEditorSelectionSnapshot(app);
        if (!selection) {
            aiChatStatus = QStringLiteral("请先在当前编辑区选中一段文字");
            return;
        }
    }
    const AIModelRuntimePurpose purpose = chatPurpose(question, scope);
    AIRunsTopic &runs = app.aiRuns();
    if (!runs.admitAIModelRequest(purpose, kOperation))
        return;

    ChatTurn::Values values;
    values.question = Redactor::redact(question);
    values.scope = scope;
    values.selection = selection;
    values.transcript = aiChatPriorTranscript(aiChatMessages()).join(kAIChatTranscriptSeparator);
    values.supplementalInstruction = TextUnits::trimmed(aiChatSupplementalInstructionContext());
    values.purpose = purpose;
    if (selection) {
        values.readPath = selection->relativePath;
    } else if (scope == AIChatScope::currentEditor || scope == AIChatScope::currentChapter) {
        if (const QString open = app.editor().selectedURL(); !open.isEmpty())
            values.readPath = app.vault().vaultRelativePath(open);
    }
    values.userMessageID =
        appendAIChatMessage(QStringLiteral("user"), aiChatUserMessageText(values.question, scope, selection), scope);
    aiChatInput = QString();
    aiChatSupplementalInstructionContext = QString();
    aiChatStatus = QStringLiteral("正在确认 AI 连接并整理授权上下文...");
    app.shell().statusText = QStringLiteral("AI 对话已发送，正在准备请求");

    runs.recordAIInteractionEvent(AIInteractionEventKind::understood, QStringLiteral("AI 对话已接收"),
                                  rawValue(scope) + QStringLiteral("：") + cut(values.question, 180), kSource,
                                  QString(), QString(), QString());
    if (matchesStorygraphQueryIntent(values.question))
        runs.recordAIInteractionEvent(AIInteractionEventKind::planned,
                                      QStringLiteral("Storygraph Query 已接入 AI 上下文"), cut(values.question, 180),
                                      QStringLiteral("StorygraphQueryEngine"), QString(), QString(), QString());
    if (matchesChapterQueueIntent(values.question))
        runs.recordAIInteractionEvent(AIInteractionEventKind::planned, QStringLiteral("章节智能队列已接入 AI 上下文"),
                                      chapterSmartQueueHint(app, values.question),
                                      QStringLiteral("ChapterSmartQueueAdvisor"), QString(), QString(), QString());
    if (isDirectorContinuationRequest(app, values.question))
        runs.recordAIInteractionEvent(AIInteractionEventKind::recovered,
                                      QStringLiteral("Director Runtime 恢复上下文已接入"),
                                      directorRuntimeStatusSummaryLine(app), QStringLiteral("AIDirectorRuntime"),
                                      QString(), QString(), QString());
    runs.isGenerating = true;
    app.aiProvider().aiStatus = QStringLiteral("AI 对话准备中...");

    auto *turn = new ChatTurn(*this, std::move(values));
    m_currentTurn = turn;
    // Registering stops the foreground run before, a turn of this chat included.
    runs.registerActiveAITask(turn->token(), kOperation, std::nullopt);
    startTask(turn, [turn] { turn->checkConnection(); });
}

void ChatTopic::forgetVaultConversation()
{
    m_currentTurn = nullptr;
    aiChatMessages = QList<AIChatMessage>{};
    m_turnRecords.clear();
    m_localReports.clear();
    aiChatSelectedURLs = QStringList{};
    aiChatSelectedContextStatus = QStringLiteral("未选择 AI 上下文");
    aiChatSelectedContextEstimatedCharacters = 0;
    aiChatSupplementalInstructionContext = QString();
    lastAIChatSelectionTarget.reset();
    lastAIChatSubmittedScope = std::optional<AIChatScope>{};
}
