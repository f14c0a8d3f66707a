/*
 * Counts a book's chapters and their written words from a flat list of items; the card overloads
 * only convert their records into that list. One pass gathers counts under different keys: a
 * chapter number counts once across the whole book, while a written body counts once per folder
 * and number. The total is then taken so that it covers both.
 */
#include "chapters/ChapterTally.h"

#include <algorithm>
#include <vector>

#include <QSet>

#include "chapters/BoardRecords.h"
#include "intelligence/VaultSearchSources.h"

ChapterTally tallyChapters(const QList<ChapterTallyItem> &items, const std::set<qint64> &otherNumbers)
{
    ChapterTally tally;
    std::vector<qint64> numbers(otherNumbers.cbegin(), otherNumbers.cend());
    numbers.reserve(numbers.size() + size_t(items.size()));
    QSet<QString> unnumbered;
    // A written chapter is its folder and number (binderChapterKey's parts,
    // read in place from the items' paths); an unnumbered one its path.
    QSet<std::pair<QStringView, qint64>> writtenChapters;
    QSet<QStringView> writtenUnnumbered;
    writtenChapters.reserve(items.size());
    for (const ChapterTallyItem &item : items) {
        if (item.number)
            numbers.push_back(*item.number);
        else
            unnumbered.insert(item.relativePath);
        // The number or path was already collected above, so an unwritten chapter or a candidate
        // draft still adds to the chapters, just not to the written ones.
        if (!item.written || VaultSearchSources::isCandidateDraftPath(item.relativePath))
            continue;
        const QStringView path(item.relativePath);
        bool added = false;
        if (item.number) {
            const qsizetype slash = path.lastIndexOf(u'/');
            const std::pair<QStringView, qint64> chapter{slash < 0 ? QStringView() : path.first(slash), *item.number};
            added = !writtenChapters.contains(chapter);
            if (added)
                writtenChapters.insert(chapter);
        } else {
            added = !writtenUnnumbered.contains(path);
            if (added)
                writtenUnnumbered.insert(path);
        }
        // The first written body in list order supplies the words; a later one of the same chapter
        // in the same folder adds nothing.
        if (!added)
            continue;
        ++tally.written;
        tally.writtenWords += item.wordCount;
    }
    std::sort(numbers.begin(), numbers.end());
    const size_t distinct = size_t(std::unique(numbers.begin(), numbers.end()) - numbers.begin());
    // Two folders that each hold a written chapter 1, and nothing else, give written 2 but one
    // distinct number, so the maximum reports 2 chapters.
    tally.chapters = std::max(tally.written, int(distinct + size_t(unnumbered.size())));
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
