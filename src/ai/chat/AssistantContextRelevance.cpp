/*
 * Decides whether settings, memory and manuscript delivery matter to the current AI turn by
 * testing the topics of AppModel one after another and returning true at the first hit. The signs
 * are stored items, pending reviews, the open chapter, the chat scope and the supervisor plan's
 * action name. Memory and delivery also look at the wording of the composer text and of the newest
 * writer message. Action names are compared exactly, so they must stay spelled as the plan spells
 * them.
 */
#include "ai/chat/AssistantContextRelevance.h"

#include <algorithm>
#include <initializer_list>

#include "ai/chat/AssistantPresentation.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptContext.h"
#include "manuscript/ManuscriptDelivery.h"
#include "manuscript/ManuscriptTopic.h"
#include "settings/NovelSettingsTopic.h"

namespace {

bool isOneOf(const QString &name, std::initializer_list<QStringView> names)
{
    return std::any_of(names.begin(), names.end(), [&name](QStringView n) { return name == n; });
}

// Walks from the end of the list, so assistant replies that follow the writer's last message are
// skipped. Without a writer message the result is empty.
QString latestUserMessage(const QList<AIChatMessage> &messages)
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (isAssistantWriterRole(it->role))
            return it->text;
    }
    return QString();
}

bool mentionsMemory(const QString &text)
{
    // Matched as substrings, so "三年以后" counts through "以后". The text is lowered and the list is
    // not: a Latin entry must be written in lower case here or it can't match.
    static const QStringList words{
        QStringLiteral("memory"), QStringLiteral("记忆"),     QStringLiteral("本书记忆"), QStringLiteral("长期记忆"),
        QStringLiteral("回忆"),   QStringLiteral("上下文"),   QStringLiteral("连续性"),   QStringLiteral("前文"),
        QStringLiteral("伏笔"),   QStringLiteral("钩子"),     QStringLiteral("人物状态"), QStringLiteral("关系状态"),
        QStringLiteral("交接"),   QStringLiteral("下一章"),   QStringLiteral("不要忘"),   QStringLiteral("记住"),
        QStringLiteral("以后"),   QStringLiteral("下次"),
    };
    const QString lowered = TextUnits::trimmed(text).toLower();
    if (lowered.isEmpty())
        return false;
    return std::any_of(words.cbegin(), words.cend(), [&lowered](const QString &w) { return lowered.contains(w); });
}

bool chapterOrSettingsScope(AIChatScope scope)
{
    return scope == AIChatScope::currentChapter || scope == AIChatScope::projectSettings;
}

} // namespace

bool isNovelSettingsContextRelevant(AppModel &model)
{
    if (!model.novelSettings().novelSettings().items.isEmpty() ||
        !model.novelSettings().pendingNovelSettingExtractions().isEmpty())
        return true;
    // An open chapter is enough here, whatever the chat scope is; the memory test also asks for a
    // chapter or settings scope.
    if (model.chapters().currentChapterContext())
        return true;
    ChatTopic &chat = model.chat();
    if (chapterOrSettingsScope(chat.aiChatScope()))
        return true;
    return isOneOf(chat.aiSupervisorPlan().actionName, {u"openNovelSettings", u"generateChapterDraft"});
}

bool isMemoryContextRelevant(AppModel &model)
{
    ChatTopic &chat = model.chat();
    if (isOneOf(chat.aiSupervisorPlan().actionName, {u"generateChapterDraft", u"finalizeChapter",
                                                     u"extractChapterMemory", u"prepareNextChapter",
                                                     u"openChapterHandoff"}))
        return true;
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    // The pending test comes first so that a source action left in a review that is no longer
    // pending does not count.
    if (review.isPending() && (review.sourceAction.contains(u"记忆增量") || review.sourceAction.contains(u"Memory Delta")))
        return true;
    if (model.chapters().currentChapterContext() && chapterOrSettingsScope(chat.aiChatScope()))
        return true;
    return mentionsMemory(chat.aiChatInput()) || mentionsMemory(latestUserMessage(chat.aiChatMessages()));
}

bool isManuscriptDeliveryIntent(AppModel &model)
{
    ChatTopic &chat = model.chat();
    if (isOneOf(chat.aiSupervisorPlan().actionName, {u"inspectManuscriptReadiness", u"exportManuscript"}))
        return true;
    if (matchesManuscriptBuildIntent(chat.aiChatInput()) ||
        matchesManuscriptBuildIntent(latestUserMessage(chat.aiChatMessages())))
        return true;
    // The plan and the writer's wording above count even without a manifest. The scope and status
    // signs below count only once there is a usable one.
    if (!hasUsableManuscriptManifest(model))
        return false;
    if (chat.aiChatScope() == AIChatScope::projectSettings)
        return true;
    const ManuscriptTopic &manuscript = model.manuscript();
    // Goes by the words in the status texts, so rewording those texts can change this answer.
    for (const QString &status : {manuscript.manuscriptBuildPreviewStatus(), manuscript.manuscriptBuildStatus()}) {
        if (status.contains(u"成书") || status.contains(u"导出"))
            return true;
    }
    return false;
}
