#include "ai/chat/AssistantCommands.h"

#include "ai/chat/ChatBoundaries.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/PromptIntent.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterMemoryDelta.h"
#include "vault/VaultTopic.h"

namespace {

bool containsAnyWord(const QString &text, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}

// A request for a chapter's prose: the next chapter's ("下一章"), the current
// one's draft candidate ("生成当前章正文候选"), or a numbered chapter to write
// ("写第12章"); never a question about the next step.
bool asksForChapterProse(const QString &input)
{
    if (asksForNextChapterDraft(input))
        return true;
    const QString text = TextUnits::trimmed(input).toLower();
    if (containsAnyWord(text, {u"下一步", u"怎么办", u"？", u"?"}))
        return false;
    if (text.contains(u"正文候选") || classifyPromptIntent(input))
        return true;
    return ChapterText::chapterNumberFromText(text).has_value() &&
           containsAnyWord(text, {u"写", u"生成", u"起草", u"撰写"}) && !containsAnyWord(text, {u"细纲", u"交接", u"记忆"});
}

// The input as a chat turn, once the AI is usable: without online AI or a
// usable key the plan waits for the configuration (the input stays); an
// unconfirmed connection is confirmed first.
void sendAsChatTurn(AppModel &model)
{
    ChatTopic &chat = model.chat();
    AIProviderTopic &provider = model.aiProvider();
    const auto tellChat = [&chat](const QString &text) { chat.aiChatStatus = text; };
    if (!provider.onlineAIEnabled() || !provider.hasUsableAPIKey()) {
        AISupervisorActionPlan plan;
        plan.title = QStringLiteral("等待 AI 配置");
        plan.summary = QStringLiteral("需要先配置或启用 AI 连接；本地写作可继续，配置完成后可继续发送。");
        plan.mode = inferAISupervisorMode(model);
        plan.scope = chat.effectiveAIChatScope();
        plan.status = AISupervisorPlanStatus::needsConfiguration;
        chat.aiSupervisorPlan = plan;
        provider.refuseIfAIUnavailable(QStringLiteral("AI 总控"), tellChat);
        return;
    }
    if (!provider.isAIConnectionConfirmed()) {
        // The request goes on only after the check succeeded, and only in
        // the vault it was typed in.
        const int generation = model.vault().projectOpenPipelineGeneration;
        provider.ensureAIConnectionReady(QStringLiteral("AI 总控"), tellChat,
                                         [&model, generation](const std::optional<QString> &key) {
                                             if (key && model.vault().projectOpenPipelineGeneration == generation)
                                                 model.chat().sendAIChat();
                                         });
        if (provider.isTestingAIConnection())
            chat.aiChatStatus = QStringLiteral("正在确认 AI 连接，成功后自动发送");
        return;
    }
    chat.sendAIChat();
}

bool refuseEmptyInput(AppModel &model)
{
    if (!TextUnits::isBlank(model.chat().aiChatInput()))
        return false;
    model.chat().aiChatStatus = QStringLiteral("先输入你要问、改或落实的内容；空输入不会自动调用 AI");
    model.shell().statusText = QStringLiteral("AI 输入为空，未调用模型");
    return true;
}

} // namespace

void performAssistantCommand(AppModel &model, AssistantCommand command)
{
    ChatTopic &chat = model.chat();
    chat.aiSupervisorMode = AISupervisorMode::agent;
    chat.aiChatScope = AIChatScope::currentChapter;
    model.shell().showRightPanel(RightPanelMode::takeover, QString());
    switch (command) {
    case AssistantCommand::chapterDraftCandidate:
        runAISupervisorRequest(model);
        break;
    case AssistantCommand::chapterNextStep: {
        if (TextUnits::trimmed(chat.aiChatInput()).isEmpty()) {
            prefillAIChat(model, QStringLiteral("本章下一步"),
                          QStringLiteral("只读判断当前章下一步：核对正文、细纲、交接记录、候选稿、提案差异和 Memory "
                                         "状态；判断是补细纲、生成正文候选、审校、定稿交接、抽取记忆，还是只做人工"
                                         "检查。只回答建议，不执行生成，不直接改正文。"));
            chat.aiChatScope = AIChatScope::currentChapter;
        }
        // The supervisor judges the next step; until its routing is built
        // the question is asked as a chat turn and never starts a draft,
        // whatever the input still holds from an earlier step.
        if (!refuseEmptyInput(model))
            sendAsChatTurn(model);
        break;
    }
    }
}

void runAISupervisorRequest(AppModel &model)
{
    if (refuseEmptyInput(model))
        return;
    const QString input = model.chat().aiChatInput();
    // A question about the next step only wants a judgement.
    if (isReadOnlyNextStepQuestion(input)) {
        sendAsChatTurn(model);
        return;
    }
    // The routes the routing would take: the chapter's memory, an outline to
    // fill in, a chapter's prose.
    if (asksToExtractChapterMemory(input)) {
        requestChapterMemoryDelta(model);
        return;
    }
    if (ChapterReadiness::asksToFillChapterOutline(input.toLower())) {
        openChapterOutline(model, input, true);
        return;
    }
    if (asksForChapterProse(input)) {
        generateChapterDraft(model, std::nullopt, input);
        return;
    }
    sendAsChatTurn(model);
}

AISupervisorMode inferAISupervisorMode(AppModel &model)
{
    const QString input = model.chat().aiChatInput();
    if (isReadOnlyNextStepQuestion(input) || asksForChatOnlyAnswer(input))
        return AISupervisorMode::ask;
    return model.chat().aiSupervisorMode();
}

AIChatScope resolveAIChatScope(AppModel &model, std::optional<AISupervisorMode>)
{
    const ChatTopic &chat = model.chat();
    const AIChatScope chosen = chat.aiChatScope();
    const bool unusable =
        (chosen == AIChatScope::currentSelection && !hasEditorSelection(model)) ||
        (chosen == AIChatScope::selectedItems && chat.aiChatSelectedURLs().isEmpty());
    if (!unusable)
        return chosen;
    if (model.chapters().currentChapterContext())
        return AIChatScope::currentChapter;
    return model.editor().selectedURL().isEmpty() ? AIChatScope::none : AIChatScope::currentEditor;
}
