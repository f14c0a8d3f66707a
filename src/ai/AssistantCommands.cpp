/*
 * Decides where a request in the assistant's input goes. The chapterNextStep command prepares
 * mode, scope, panel and, for an empty input, the question, then calls runAISupervisor. That reads
 * the input back from the chat topic, tries the outline route before the prose route and returns
 * at the first that fits. For anything else it only sets status lines and leaves the input as it
 * is.
 */
#include "ai/AssistantCommands.h"

#include "ai/AIProviderTopic.h"
#include "ai/ChatTopic.h"
#include "ai/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChapterWorkflowActions.h"

namespace {

bool containsAny(const QString &text, std::initializer_list<const char16_t *> words)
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
    if (ChapterReadiness::asksForNextChapterDraft(input))
        return true;
    const QString text = TextUnits::trimmed(input).toLower();
    // Must come before the 正文候选 test: the question chapterNextStep prefills names 正文候选 as well,
    // and its 下一步 is what turns it away here.
    if (containsAny(text, {u"下一步", u"怎么办", u"？", u"?"}))
        return false;
    if (text.contains(u"正文候选"))
        return true;
    // "写第12章" passes with its number and 写; "写第12章细纲" has both too, but 细纲 rules it out.
    return ChapterText::chapterNumberFromText(text).has_value() &&
           containsAny(text, {u"写", u"生成", u"起草", u"撰写"}) && !containsAny(text, {u"细纲", u"交接", u"记忆"});
}

} // namespace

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
            // Set again so that the scope is the current chapter whatever the prefill left there.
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
    // The chapter routes the routing would take: an outline to fill in, a
    // chapter's prose.
    const QString input = chat.aiChatInput();
    if (ChapterReadiness::asksToFillChapterOutline(input.toLower())) {
        openChapterOutline(model, input, true);
        return;
    }
    if (asksForChapterProse(input)) {
        generateChapterDraft(model, std::nullopt, input);
        return;
    }
    const auto tellChat = [&chat](const QString &text) { chat.aiChatStatus = text; };
    // Both chapter routes have returned by now, so this check holds back only the requests they
    // did not take.
    if (model.aiProvider().refuseIfAIUnavailable(QStringLiteral("AI 总控"), tellChat))
        return;
    chat.aiChatStatus = QStringLiteral("AI 总控尚未接入：请求仍在输入框，未发送给模型");
    model.shell().statusText = QStringLiteral("AI 总控尚未接入，请求未发送");
}
