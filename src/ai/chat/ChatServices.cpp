/*
 * Turns a chat question into one status line about the chapter queues. The question is tested for
 * the queue intent first, and the collections are fetched from the chapters topic and ranked by
 * the context builder only when it matches.
 */
#include "ai/chat/ChatServices.h"

#include "ai/context/AIContextBackgroundBuilder.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"

bool matchesChapterQueueIntent(const QString &question)
{
    return AIContextBackgroundBuilder::isChapterQueueQuestion(question);
}

QString chapterSmartQueueHint(AppModel &model, const QString &question)
{
    if (!matchesChapterQueueIntent(question))
        return QStringLiteral("章节智能队列：本轮未命中。");
    const QList<ChapterCollectionRecord> collections = model.chapters().chapterQueueCollections();
    // The ranking below is read with constFirst(), which has nothing to return for an empty list.
    if (collections.isEmpty())
        return QStringLiteral("章节智能队列：命中下一步意图，但当前没有可用队列。");
    // Ranked for the request lower-cased, untrimmed.
    const ChapterCollectionRecord &best =
        *AIContextBackgroundBuilder::rankedChapterQueues(collections, question.toLower()).constFirst();
    // A queue without members still gets its line, with 0 章 and this placeholder as the target.
    const QString target = best.members.isEmpty()
                               ? QStringLiteral("暂无目标章")
                               : AIContextBackgroundBuilder::chapterQueueTargetLabel(best.members.constFirst());
    return QStringLiteral("章节智能队列：") + best.title + QStringLiteral(" · ") +
           QString::number(best.members.size()) + QStringLiteral(" 章 · 首选 ") + target + QStringLiteral(" · 建议：") +
           AIContextBackgroundBuilder::chapterQueueSuggestedAction(best);
}
