// The chapter card projection: .norvelle/chapter_cards.json read and written
// in card order, rebuilt from the chapter index and merged from the boards.

#include <algorithm>

#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/MainThreadSteps.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChaptersTopic.h"
#include "vault/PreparedStoreRead.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

const QString kIndexSource = QStringLiteral("chapter_index");
const QString kBoardSource = QStringLiteral("threadboard");
// The vault's file-cache note of the stored index and cards files (their
// load signatures) and binder order stamp for which the cards file is the
// index's projection, as the rebuild found it.
const QString kCardsProjectionNote = QStringLiteral("chapterCardsProjection");

QString savedCardsStatus(qsizetype count)
{
    return count == 0 ? QStringLiteral("章节卡片投影为空") : QStringLiteral("已同步 %1 张章节卡片").arg(count);
}

// Cards by path in list order; of two cards of one path the later stays.
void insertByPath(QList<ChapterCardRecord> &cards, QHash<QString, qsizetype> &places, ChapterCardRecord card)
{
    if (auto place = places.constFind(card.relativePath); place != places.constEnd()) {
        cards[*place] = std::move(card);
        return;
    }
    places.insert(card.relativePath, cards.size());
    cards.append(std::move(card));
}

// The records replacing the cards of their paths (any thread).
QList<ChapterCardRecord> mergedByPath(const QList<ChapterCardRecord> &cards, const QList<ChapterCardRecord> &records)
{
    QList<ChapterCardRecord> merged;
    QHash<QString, qsizetype> places;
    merged.reserve(cards.size() + records.size());
    places.reserve(cards.size() + records.size());
    for (const ChapterCardRecord &card : cards)
        insertByPath(merged, places, card);
    for (const ChapterCardRecord &record : records)
        insertByPath(merged, places, record);
    return merged;
}

bool sameStoredList(const std::optional<QList<ChapterCardRecord>> &a, const std::optional<QList<ChapterCardRecord>> &b)
{
    return a.has_value() == b.has_value() && (!a || a->isSharedWith(*b));
}

// A merge of board cards made on the pool, and what it was made over.
struct BoardCardsMerge {
    QList<ChapterCardRecord> base;    // the topic's cards it was merged into
    QList<ChapterCardRecord> records; // the board cards' records, in the order handed over
    QList<ChapterCardRecord> merged;  // the cards after the merge, in their order
    QList<ChapterCardRecord> sorted;  // the same in card order, as the store is written
    bool sameOrder = false;           // merged is in card order already
    bool unchanged = false;           // merged holds what base holds
    bool asWritten = false;           // sorted holds what the last write wrote
};

} // namespace

QString ChaptersTopic::chapterCardsFileSignature() const
{
    return Hashing::fileSetFingerprint({ProjectVaultPaths(model().vault().projectRoot()).chapterCardsFile()});
}

void ChaptersTopic::loadChapterCardProjection()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).chapterCardsFile();
    // The cards handed to the writer are the newest state of the file.
    if (BackgroundWriter::isPending(path))
        return;
    const QString signature = chapterCardsFileSignature();
    if (signature == chapterCardsLoadSignature)
        return;
    // The open under way may bring it read on the pool.
    const StoreRead<ChapterCardProjectionStore> read =
        readPreparedJsonStore<ChapterCardProjectionStore, StoreReader::Quick>(model().vault(), path);
    // The cards held before (another vault's, say) are freed on the pool.
    QList<ChapterCardRecord> previous = chapterCards();
    const auto releasePrevious = qScopeGuard([&previous] { releaseOnPool(std::move(previous)); });
    if (read.loaded()) {
        chapterCards = read.value.cards;
        chapterCardsStatus = read.value.cards.isEmpty()
                                 ? QStringLiteral("章节卡片投影为空")
                                 : QStringLiteral("已加载 %1 张章节卡片").arg(read.value.cards.size());
    } else {
        chapterCards = QList<ChapterCardRecord>();
        chapterCardsStatus = read.missing() ? QStringLiteral("未找到章节卡片投影")
                                            : QStringLiteral("章节卡片投影读取失败：") + read.error.message;
    }
    // Kept for any outcome: an unchanged missing or damaged file is not read again.
    chapterCardsLoadSignature = signature;
    // What the file holds counts as written: saving the same cards again
    // (the rebuild at every open of an unchanged book) writes nothing, and
    // no cards over a missing file create none. A damaged file is replaced
    // by the next save.
    if (read.loaded())
        chapterCardsLastWritten = read.value.cards;
    else if (read.missing())
        chapterCardsLastWritten = QList<ChapterCardRecord>();
    else
        chapterCardsLastWritten.reset();
}

// The store is encoded and written on the background writer's thread from a
// copy of the cards; until its outcome is back the cards in memory are the
// newest state (a load reads nothing). Only the newest save's outcome counts:
// written, it sets the load signature and the collections are rebuilt from
// the cards after it; failed, it says so and forgets what was written, so that
// the next save writes again.
void ChaptersTopic::saveChapterCardProjection(const QString &source)
{
    QList<ChapterCardRecord> sorted = chapterCards();
    sortChapterCardsByBinderOrder(sorted);
    // Already in that order: the cards in memory are what is written, one
    // list (so a later rebuild can tell that they are the file's).
    const bool sameOrder = std::equal(
        sorted.cbegin(), sorted.cend(), chapterCards().cbegin(), chapterCards().cend(),
        [](const ChapterCardRecord &a, const ChapterCardRecord &b) { return a.relativePath == b.relativePath; });
    saveChapterCardProjection(source, sameOrder ? chapterCards() : std::move(sorted));
}

void ChaptersTopic::saveChapterCardProjection(const QString &source, QList<ChapterCardRecord> sorted)
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).chapterCardsFile();
    // The stamp changes every minute: equal cards over the file this topic
    // wrote (or is writing) need no new bytes, and the collections nothing new.
    if (chapterCardsLastWritten && *chapterCardsLastWritten == sorted &&
        (BackgroundWriter::isPending(path) || chapterCardsFileSignature() == chapterCardsLoadSignature)) {
        chapterCardsStatus = savedCardsStatus(sorted.size());
        return;
    }
    // A book without chapters gets no file of no cards.
    if (sorted.isEmpty() && !BackgroundWriter::isPending(path) && !QFileInfo::exists(path)) {
        chapterCardsStatus = savedCardsStatus(0);
        return;
    }
    const quint64 save = chapterCardsSaves.handOver();
    // The collections follow these cards once they are written.
    dropChapterCollectionsRebuild();
    chapterCardsStatus = savedCardsStatus(sorted.size());
    BackgroundWriter::replaceStoreSigned(
        path,
        [path, store = ChapterCardProjectionStore{1, displayTimestampNow(), source, sorted}]()
            -> BackgroundWriter::Outcome { return writeJSONFile(store, path); },
        this,
        [this, path, save, source](const BackgroundWriter::Outcome &written, const QString &signature) {
            if (!chapterCardsSaves.isNewest(save) ||
                path != ProjectVaultPaths(model().vault().projectRoot()).chapterCardsFile())
                return;
            if (!written) {
                chapterCardsStatus = QStringLiteral("章节卡片投影保存失败：") + written.error().message;
                chapterCardsLastWritten.reset();
                return;
            }
            chapterCardsLoadSignature = signature;
            // Cards projected from the index (with their facts) over the
            // stored index: the file is that index's projection.
            if (const QString key = source == kIndexSource ? storedCardProjectionKey() : QString(); !key.isEmpty())
                FileContentCache::forVault(model().vault().projectRoot())->setNote(kCardsProjectionNote, key);
            if (const QString note = keptCopyNote(*written); !note.isEmpty())
                chapterCardsStatus = chapterCardsStatus() + note;
            // Outcomes are delivered inside any flush (a store's read), so
            // the rebuild runs as the main thread's next task.
            startTask(this, [this, path, save] {
                if (chapterCardsSaves.isNewest(save) &&
                    path == ProjectVaultPaths(model().vault().projectRoot()).chapterCardsFile())
                    chapterCollectionRebuild->rebuildChapterCollections(QStringLiteral("chapter_cards"));
            });
        });
    chapterCardsLastWritten = std::move(sorted);
}

std::optional<ChapterCardRecord> ChaptersTopic::chapterCardRecord(const ContainerCard &card) const
{
    return chapterCardRecordIn(model().vault().projectRoot(), card);
}

std::optional<ChapterCardRecord> ChaptersTopic::chapterCardRecordIn(const QString &root, const ContainerCard &card)
{
    if (!card.chapterNumber)
        return std::nullopt;
    const auto relative = [&root](const QString &url) {
        return url.isEmpty() ? QString() : vaultRelativePath(root, url);
    };
    return ChapterCardRecord{card.title,
                             card.summary,
                             card.relativePath,
                             card.draftURL.isEmpty() ? card.relativePath : relative(card.draftURL),
                             relative(card.outlineURL),
                             relative(card.handoffURL),
                             card.wordCount,
                             card.status,
                             card.updatedAt,
                             card.chapterNumber,
                             card.hasDraft,
                             card.hasOutline,
                             card.hasHandoff,
                             card.pov,
                             card.coreEvent,
                             card.theme,
                             card.foreshadowing,
                             card.aiReviewState,
                             kBoardSource};
}

QList<ChapterCardRecord> ChaptersTopic::chapterCardRecords(const QList<ContainerCard> &cards) const
{
    QList<ChapterCardRecord> records;
    records.reserve(cards.size());
    const QString root = model().vault().projectRoot();
    for (const ContainerCard &card : cards) {
        if (auto record = chapterCardRecordIn(root, card))
            records.append(std::move(*record));
    }
    return records;
}

QString ChaptersTopic::storedCardProjectionKey()
{
    // The index and the cards in memory are those their files hold, and
    // no write of either is on its way.
    const QString root = model().vault().projectRoot();
    const QString indexPath = chapterIndexURL();
    const QString cardsPath = ProjectVaultPaths(root).chapterCardsFile();
    if (BackgroundWriter::isPending(indexPath) || BackgroundWriter::isPending(cardsPath))
        return {};
    if (!chapterCardsLastWritten || !chapterCardsLastWritten->isSharedWith(chapterCards()))
        return {};
    if (chapterIndexLoadSignature.isEmpty() || chapterIndexLoadSignature != Hashing::fileSetFingerprint({indexPath}))
        return {};
    if (chapterCardsLoadSignature.isEmpty() || chapterCardsLoadSignature != chapterCardsFileSignature())
        return {};
    return chapterIndexLoadSignature + u'\n' + chapterCardsLoadSignature + u'\n' +
           fileStampTextOf(ProjectVaultPaths(root).binderOrderFile());
}

void ChaptersTopic::rebuildChapterCardProjection(const PreparedChapterIndex *prepared)
{
    // The projection worked out with the index, while it was made from this
    // index, these cards and the binder order it sorts by.
    if (prepared && chapterIndex() == prepared->entries && chapterCards() == prepared->cardsFrom &&
        fileStampTextOf(ProjectVaultPaths(model().vault().projectRoot()).binderOrderFile()) ==
            prepared->binderOrderStamp) {
        // Its card facts were read on the pool with it; a chapter edited
        // since (no folder stamp moves for that) is caught by the refresh,
        // which reads nothing for the others.
        chapterCards = prepared->cards;
        saveChapterCardProjection(kIndexSource, prepared->sortedCards);
        refreshChapterCardFactsInBackground();
        return;
    }
    // The stored cards were found to be the stored index's projection, and
    // neither file nor the binder order moved since: projecting, sorting and
    // comparing them again would give the same cards (an unchanged open).
    FileContentCache &cache = *FileContentCache::forVault(model().vault().projectRoot());
    if (const QString key = storedCardProjectionKey(); !key.isEmpty() && cache.note(kCardsProjectionNote) == key) {
        chapterCardsStatus = savedCardsStatus(chapterCards().size());
        refreshChapterCardFactsInBackground();
        return;
    }
    QList<ChapterCardRecord> projected = ChapterIndexBuild::projectedCards(chapterIndex(), chapterCards());
    QList<ChapterCardRecord> sorted = projected;
    sortChapterCardsByBinderOrder(sorted);
    // Projected in the order the file holds them and equal to them: the
    // file's list stays (shared with what was written), and the finding is
    // noted for the next rebuild over the same files.
    const bool sameOrder = projected == sorted;
    const bool asStored = sameOrder && chapterCardsLastWritten && *chapterCardsLastWritten == sorted;
    chapterCards = asStored ? *chapterCardsLastWritten : std::move(projected);
    if (const QString key = asStored ? storedCardProjectionKey() : QString(); !key.isEmpty())
        cache.setNote(kCardsProjectionNote, key);
    // Written in the order they are in: the list in memory is the one written.
    saveChapterCardProjection(kIndexSource, sameOrder ? chapterCards() : std::move(sorted));
    refreshChapterCardFactsInBackground();
}

void ChaptersTopic::refreshChapterCardFactsInBackground()
{
    chapterCardFactsTask.cancel();
    ++chapterCardFactsGeneration;
    const QString root = model().vault().projectRoot();
    const QList<ChapterIndexEntry> entries = chapterIndex();
    if (root.isEmpty() || entries.isEmpty())
        return;
    chapterCardFactsTask = startDetachedTask<ChapterIndexBuild::ChapterCardFactsByPath>(
        this,
        [root, entries](const TaskHandle &task) {
            return ChapterIndexBuild::chapterCardFacts(root, entries, [&task] { return task.isCancelled(); });
        },
        whileGenerationIs<ChapterIndexBuild::ChapterCardFactsByPath>(
            chapterCardFactsGeneration,
            [this, root, entries](ChapterIndexBuild::ChapterCardFactsByPath facts) {
                // Read for another vault or another index: the newer rebuild asks again.
                if (model().vault().projectRoot() != root ||
                    (!chapterIndex().isSharedWith(entries) && chapterIndex() != entries)) {
                    releaseOnPool(std::move(facts));
                    return;
                }
                QList<ChapterCardRecord> cards = ChapterIndexBuild::withChapterCardFacts(chapterCards(), facts);
                releaseOnPool(std::move(facts));
                if (cards.isSharedWith(chapterCards()) || cards == chapterCards())
                    return;
                chapterCards = std::move(cards);
                saveChapterCardProjection(kIndexSource);
            }),
        TaskPriority::background);
}

void ChaptersTopic::mergeChapterCardRecords(const QList<ChapterCardRecord> &records, const QString &source)
{
    chapterCards = mergedByPath(chapterCards(), records);
    saveChapterCardProjection(source);
}

void ChaptersTopic::syncChapterCardsFromThreadboard(const QList<ContainerCard> &cards)
{
    // A card without a chapter number makes no record.
    if (std::none_of(cards.cbegin(), cards.cend(), [](const ContainerCard &card) { return card.chapterNumber; }))
        return;
    const QString root = standardizedPath(model().vault().projectRoot());
    if (pendingThreadboardMerge && pendingThreadboardMerge->projectRoot == root) {
        // Replacing by path in order: one merge of all the lists is the same as one each.
        pendingThreadboardMerge->cards.append(cards);
        return;
    }
    const bool queued = pendingThreadboardMerge.has_value();
    // Cards of a vault closed meanwhile are dropped with their merge.
    pendingThreadboardMerge = PendingThreadboardMerge{root, {cards}};
    if (queued)
        return;
    // In a turn of its own: the cards came in this one.
    runInTurnOfItsOwn(this, [this] { startThreadboardMerge(); });
}

void ChaptersTopic::startThreadboardMerge()
{
    // One merge at a time, each over the cards the one before left: what
    // came meanwhile waits for the running one's adoption.
    if (threadboardMergeTask.isRunning())
        return;
    std::optional<PendingThreadboardMerge> pending = std::exchange(pendingThreadboardMerge, std::nullopt);
    const QString root = model().vault().projectRoot();
    if (!pending || pending->projectRoot != standardizedPath(root))
        return;
    // The records made, merged, sorted and compared on the pool: a whole
    // book's cards take tens of milliseconds. The cards, the order and the
    // last write are taken now; the result is kept only while they hold.
    const BinderOrderIndex order = chapterIndexOrder.binderIndex(root);
    const quint64 orderGeneration = chapterIndexOrder.generation();
    std::optional<QList<ChapterCardRecord>> written = chapterCardsLastWritten;
    threadboardMergeTask = startDetachedTask<BoardCardsMerge>(
        this,
        [root, lists = std::move(pending->cards), base = chapterCards(), order, written](const TaskHandle &) {
            BoardCardsMerge merge;
            merge.base = base;
            for (const QList<ContainerCard> &list : lists) {
                for (const ContainerCard &card : list) {
                    if (auto record = chapterCardRecordIn(root, card))
                        merge.records.append(std::move(*record));
                }
            }
            merge.merged = mergedByPath(base, merge.records);
            merge.unchanged = merge.merged == base;
            if (merge.unchanged)
                merge.merged = base;
            merge.sorted = merge.merged;
            sortChapterCards(order, merge.sorted);
            merge.sameOrder = std::equal(
                merge.sorted.cbegin(), merge.sorted.cend(), merge.merged.cbegin(), merge.merged.cend(),
                [](const ChapterCardRecord &a, const ChapterCardRecord &b) { return a.relativePath == b.relativePath; });
            if (merge.sameOrder)
                merge.sorted = merge.merged;
            merge.asWritten = written && *written == merge.sorted;
            return merge;
        },
        [this, root, orderGeneration, written](BoardCardsMerge merge) {
            if (model().vault().projectRoot() == root) {
                if (!chapterCards().isSharedWith(merge.base) || chapterIndexOrder.generation() != orderGeneration ||
                    !sameStoredList(chapterCardsLastWritten, written)) {
                    // The cards, the order or the last write moved meanwhile (rare): merged here again.
                    mergeChapterCardRecords(merge.records, kBoardSource);
                } else {
                    QList<ChapterCardRecord> cards = merge.merged;
                    QList<ChapterCardRecord> sorted = merge.sameOrder ? cards : merge.sorted;
                    // Equal to what was written: that list, one in memory, and the save's comparison at once.
                    if (merge.asWritten) {
                        sorted = *chapterCardsLastWritten;
                        if (merge.sameOrder)
                            cards = sorted;
                    }
                    chapterCards = std::move(cards);
                    saveChapterCardProjection(kBoardSource, std::move(sorted));
                }
            }
            releaseOnPool(std::move(merge));
            if (pendingThreadboardMerge)
                runInTurnOfItsOwn(this, [this] { startThreadboardMerge(); });
        },
        TaskPriority::utility);
}

void ChapterCardProjectionSync::syncChapterCardsFromThreadboard(const QList<ContainerCard> &cards)
{
    m_topic.syncChapterCardsFromThreadboard(cards);
}
