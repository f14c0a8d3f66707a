#include "chapters/ChapterTally.h"

#include <algorithm>

#include <QSet>

#include "chapters/BinderOrder.h"
#include "chapters/BoardRecords.h"
#include "intelligence/VaultSearchSources.h"

ChapterTally tallyChapters(const QList<ChapterTallyItem> &items, const std::set<qint64> &otherNumbers)
{
    ChapterTally tally;
    std::set<qint64> numbers = otherNumbers;
    QSet<QString> unnumbered;
    QSet<QString> writtenKeys;
    for (const ChapterTallyItem &item : items) {
        if (item.number)
            numbers.insert(*item.number);
        else
            unnumbered.insert(item.relativePath);
        if (!item.written || VaultSearchSources::isCandidateDraftPath(item.relativePath))
            continue;
        const QString key = item.number ? binderChapterKey(item.relativePath, *item.number) : item.relativePath;
        if (writtenKeys.contains(key))
            continue;
        writtenKeys.insert(key);
        ++tally.written;
        tally.writtenWords += item.wordCount;
    }
    tally.chapters = std::max(tally.written, int(numbers.size() + size_t(unnumbered.size())));
    return tally;
}

namespace {

template <typename Card>
QList<ChapterTallyItem> tallyItemsOf(const QList<Card> &cards)
{
    QList<ChapterTallyItem> items;
    items.reserve(cards.size());
    for (const Card &card : cards)
        items.append({card.relativePath, card.chapterNumber, card.hasDraft && card.wordCount > 0, card.wordCount});
    return items;
}

} // namespace

ChapterTally tallyChapterCards(const QList<ChapterCardRecord> &cards, const std::set<qint64> &otherNumbers)
{
    return tallyChapters(tallyItemsOf(cards), otherNumbers);
}

ChapterTally tallyChapterCards(const QList<ContainerCard> &cards)
{
    return tallyChapters(tallyItemsOf(cards));
}
