/*
 * Computes the overview's counts from the given sources, mostly by counting the same thing in
 * cards, sections and index and keeping the largest result. The sources describe the same
 * chapters, so adding them would count a chapter twice. The "needs" counts work differently: a
 * ready-made collection decides when there is one, and only without it are records counted. The
 * review flags are separate and read the live model instead of the sources.
 */
#include "overview/BookStatusCounts.h"

#include <algorithm>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "chapters/BinderOrder.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterTally.h"
#include "intelligence/IntelligenceRecords.h"
#include "intelligence/VaultSearchSources.h"
#include "manuscript/ManuscriptRecords.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"

using namespace Qt::StringLiterals;

namespace {

template <typename List, typename Predicate>
qint64 countOf(const List &list, Predicate &&predicate)
{
    return std::count_if(list.cbegin(), list.cend(), predicate);
}

bool isBody(const ManuscriptAssemblySection &section)
{
    return section.role == u"正文";
}

bool isChapterFileRole(QStringView role)
{
    return role == u"正文" || role == u"候选稿" || role == u"细纲" || role == u"交接记录";
}

// The volume key as a part of the path itself (no copies: the volume count
// walks every card and section).
QStringView volumeKeyView(QStringView path)
{
    // The parts point into the caller's text, so the returned key is valid only while that text
    // lives and is unchanged.
    QStringView parts[2];
    int found = 0;
    bool more = false; // a third part
    // Empty parts from a leading, doubled or trailing slash are skipped. The last part has no
    // slash after it and ends at the path's size, which moves `start` past the end and finishes
    // the loop.
    for (qsizetype start = 0; start <= path.size();) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0)
            end = path.size();
        if (end > start) {
            if (found < 2)
                parts[found++] = path.sliced(start, end - start);
            else {
                // Only the existence of a third part matters, so the scan stops here.
                more = true;
                break;
            }
        }
        start = end + 1;
    }
    // A single part is a file at the vault root, which belongs to no volume folder.
    if (found < 2 || parts[0].startsWith(u'.') || parts[0].startsWith(u"00_"))
        return {};
    // "01_正文卷/第一卷/第1章.md" gives "第一卷". In "01_正文卷/第1章.md" the second part is the file itself, so
    // the key is "01_正文卷".
    if (parts[0] == u"01_正文卷" && more)
        return parts[1];
    return parts[0];
}

} // namespace

qint64 draftedChapterCount(const BookStatusSources &sources)
{
    // Counted as the sidebar and the boards count them (tallyChapters: a
    // chapter number once, never a candidate draft).
    const qint64 cards = tallyChapterCards(sources.cards).written;
    const qint64 sections = countOf(sources.sections, [](const ManuscriptAssemblySection &section) {
        return isBody(section) && section.included;
    });
    return std::max(cards, sections);
}

qint64 estimatedChapterCount(const BookStatusSources &sources)
{
    // A chapter number once, however many cards carry it.
    QList<qint64> cardNumbers;
    cardNumbers.reserve(sources.cards.size());
    for (const ChapterCardRecord &card : sources.cards) {
        // Cards without a number add nothing here; numbers below 1 are dropped by the distinct
        // count.
        if (card.chapterNumber)
            cardNumbers.append(*card.chapterNumber);
    }
    const qint64 numbered = distinctPositiveCount(cardNumbers);
    const qint64 planned = distinctPositiveCount(sources.plannedChapterNumbers);
    // These keys include the folder, so chapter 1 in two folders makes two keys, while cards that
    // carry the number 1 twice count once. The body and the outline of one chapter in the same
    // folder share a key.
    const qint64 keyed =
        sectionChapterKeys(sources.sections, {u"正文"_s, u"候选稿"_s, u"细纲"_s, u"交接记录"_s}).size();
    // Cards numbered 1, 2, 2 and 0 give 2; with plans for chapters 1 to 5, three keys and an index
    // count of 4, the result is 5.
    return std::max({numbered, planned, keyed, sources.index.chapterCount});
}

qint64 candidateChapterCount(const BookStatusSources &sources)
{
    const qint64 sections =
        countOf(sources.sections, [](const ManuscriptAssemblySection &section) { return section.role == u"候选稿"; });
    const qint64 files =
        countOf(sources.index.files, [](const ProjectIndexedFile &file) { return file.role == u"候选稿"; });
    const qint64 cards = countOf(sources.cards, isCandidateChapterCard);
    return std::max({sections, files, cards});
}

qint64 volumeCount(const BookStatusSources &sources)
{
    // Both sets hold views into the paths of the records in `sources`, which must stay unchanged
    // until the sizes are taken.
    QSet<QStringView> cardVolumes;
    for (const ChapterCardRecord &card : sources.cards) {
        if (const QStringView key = volumeKeyView(card.relativePath); !key.isEmpty())
            cardVolumes.insert(key);
    }
    // A volume is a folder that holds chapters: the rule pack under skills/
    // or a notes folder the compile lists is none.
    QSet<QStringView> sectionVolumes;
    for (const ManuscriptAssemblySection &section : sources.sections) {
        if (!isChapterFileRole(section.role))
            continue;
        if (const QStringView key = volumeKeyView(section.relativePath); !key.isEmpty())
            sectionVolumes.insert(key);
    }
    const qint64 volumes = std::max(cardVolumes.size(), sectionVolumes.size());
    const bool anything = !sources.cards.isEmpty() || !sources.sections.isEmpty();
    // Files at the vault root give no key, yet a book with content has a volume: one card at
    // "第1章.md" finds 0 keys and returns 1. Without cards and sections the result stays 0.
    return anything ? std::max<qint64>(volumes, 1) : volumes;
}

// A candidate draft's card carries its chapter's outline and handoff: counted
// with the chapter, never as one more.
qint64 outlineCount(const BookStatusSources &sources)
{
    const qint64 cards = countOf(sources.cards, [](const ChapterCardRecord &card) {
        return card.hasOutline && !isCandidateChapterCard(card);
    });
    const qint64 sections = countOf(sources.sections, [](const ManuscriptAssemblySection &section) {
        return isBody(section) && section.hasOutline;
    });
    return std::max({cards, sections, sources.index.outlineCount});
}

qint64 handoffCount(const BookStatusSources &sources)
{
    const qint64 cards = countOf(sources.cards, [](const ChapterCardRecord &card) {
        return card.hasHandoff && !isCandidateChapterCard(card);
    });
    const qint64 sections = countOf(sources.sections, [](const ManuscriptAssemblySection &section) {
        return isBody(section) && section.hasHandoff;
    });
    return std::max({cards, sections, sources.index.handoffCount});
}

// An existing collection without members returns 0, not an empty optional. The callers depend on
// that difference: 0 is a final answer, while an empty optional sends them on to count records.
std::optional<qint64> chapterCollectionMemberCount(const QList<ChapterCollectionRecord> &collections,
                                                   const QString &id)
{
    for (const ChapterCollectionRecord &collection : collections) {
        if (collection.id == id)
            return collection.members.size();
    }
    return std::nullopt;
}

qint64 chaptersNeedingOutlineCount(const BookStatusSources &sources)
{
    if (const auto members = chapterCollectionMemberCount(sources.collections, u"needs-outline"_s))
        return *members;
    // Cards take the place of sections as soon as there is one, even if none of them lacks an
    // outline; the two are not compared here.
    if (!sources.cards.isEmpty())
        return countOf(sources.cards, [](const ChapterCardRecord &card) { return !card.hasOutline; });
    return countOf(sources.sections,
                   [](const ManuscriptAssemblySection &section) { return isBody(section) && !section.hasOutline; });
}

qint64 chaptersNeedingHandoffCount(const BookStatusSources &sources)
{
    if (const auto members = chapterCollectionMemberCount(sources.collections, u"needs-handoff"_s))
        return *members;
    // A card without a draft has nothing to hand over yet, so it is not counted as lacking a
    // handoff.
    if (!sources.cards.isEmpty())
        return countOf(sources.cards, [](const ChapterCardRecord &card) { return card.hasDraft && !card.hasHandoff; });
    return countOf(sources.sections,
                   [](const ManuscriptAssemblySection &section) { return isBody(section) && !section.hasHandoff; });
}

qint64 chaptersNeedingReviewCount(const BookStatusSources &sources)
{
    if (const auto members = chapterCollectionMemberCount(sources.collections, u"needs-review"_s))
        return *members;
    // There is no fallback to sections here, so without a collection and without cards the count
    // is 0. A card with an empty review state counts as needing review.
    return countOf(sources.cards, [](const ChapterCardRecord &card) { return card.aiReviewState != u"已审阅"; });
}

bool isCandidateChapterCard(const ChapterCardRecord &card)
{
    // The candidate test of the chapter tally and the compile: "第3章_候选.md" too.
    return card.status.contains(u"候选") || VaultSearchSources::isCandidateDraftPath(card.relativePath);
}

QString manuscriptVolumeKey(const QString &relativePath)
{
    // Copies the view, so this key may outlive `relativePath`.
    return volumeKeyView(relativePath).toString();
}

QSet<QString> sectionChapterKeys(const QList<ManuscriptAssemblySection> &sections, const QStringList &roles)
{
    QSet<QString> keys;
    for (const ManuscriptAssemblySection &section : sections) {
        // The check for a present number must come first, since the others read through it. Roles
        // match exactly, and several sections with one key count once in the set.
        if (section.chapterNumber && *section.chapterNumber >= 1 && roles.contains(section.role))
            keys.insert(binderChapterKey(section.relativePath, *section.chapterNumber));
    }
    return keys;
}

qint64 distinctPositiveCount(const QList<qint64> &numbers)
{
    QSet<qint64> distinct;
    for (const qint64 number : numbers) {
        if (number > 0)
            distinct.insert(number);
    }
    return distinct.size();
}

BookStatusCounts bookStatusCounts(const BookStatusSources &sources)
{
    BookStatusCounts counts;
    counts.drafted = draftedChapterCount(sources);
    counts.estimatedChapters = estimatedChapterCount(sources);
    // Needs the two counts above. The estimate can fall below the drafted count, for example when
    // body sections carry no chapter number, and the larger one keeps the progress from passing
    // its total.
    counts.chapters = std::max(counts.estimatedChapters, counts.drafted);
    counts.candidates = candidateChapterCount(sources);
    counts.volumes = volumeCount(sources);
    counts.outlines = outlineCount(sources);
    counts.handoffs = handoffCount(sources);
    counts.needsOutline = chaptersNeedingOutlineCount(sources);
    counts.needsHandoff = chaptersNeedingHandoffCount(sources);
    counts.needsReview = chaptersNeedingReviewCount(sources);
    return counts;
}

BookStatusReviewFlags bookStatusReviewFlags(AppModel &model)
{
    BookStatusReviewFlags flags;
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    flags.reviewPending = review.isPending();
    flags.memoryReviewPending = flags.reviewPending && isMemoryDeltaReview(review);
    // The memory flag is set only together with the pending flag, so the difference is 0 or 1: a
    // pending memory review gives 1 - 1 = 0, any other pending review 1 - 0 = 1.
    flags.otherReviewPending = flags.reviewPending - flags.memoryReviewPending;
    const StorygraphDeltaProposalStore &delta = model.storygraph().storygraphDeltaProposal();
    // A proposal that awaits review but has no operations leaves nothing to decide and counts as
    // 0.
    flags.storygraphDeltaPending =
        delta.status == StorygraphDeltaProposalStatus::pendingReview && !delta.operations.isEmpty();
    flags.settingExtractions = model.novelSettings().pendingNovelSettingExtractions().size();
    // A memory review is left out of the total: with one open, a Storygraph delta pending and 3
    // extractions, the total is 0 + 1 + 3 = 4.
    flags.pendingTotal = flags.otherReviewPending + flags.storygraphDeltaPending + flags.settingExtractions;
    return flags;
}
