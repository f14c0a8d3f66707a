// The binder order held against the chapters the vault has (what the status
// strip of the boards and the book overview report about it) and the order
// of the chapter cards it gives.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/VaultSearchSources.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusRecords.h"
#include "vault/VaultTopic.h"

// What an alignment was computed from. The lists are held, so a list
// published since (replaced or changed, which detaches it) has other data:
// equal data pointers mean equal lists.
struct ChaptersTopic::BinderOrderAlignmentMemo {
    QString root;
    quint64 orderGeneration = 0;
    int treeRevision = 0;
    QList<ChapterIndexEntry> index;
    QList<ChapterCardRecord> cards;
    QList<ManuscriptBuildPreviewItem> items;
    BinderOrderAlignment alignment;

    bool holds(const QString &otherRoot, quint64 generation, int revision, const QList<ChapterIndexEntry> &otherIndex,
               const QList<ChapterCardRecord> &otherCards, const QList<ManuscriptBuildPreviewItem> &otherItems) const
    {
        return root == otherRoot && orderGeneration == generation && treeRevision == revision &&
               index.constData() == otherIndex.constData() && index.size() == otherIndex.size() &&
               cards.constData() == otherCards.constData() && cards.size() == otherCards.size() &&
               items.constData() == otherItems.constData() && items.size() == otherItems.size();
    }
};

// Each list is held, so equal data pointers mean the same list (as above).
// What the order file alone gives is kept for the order it was read from: a
// move publishes the order once, then the index, cards and preview one at a
// time, and each of those asks for the alignment again.
struct ChaptersTopic::KnownChapterPathsMemo {
    QList<ChapterIndexEntry> index;
    QSet<QString> indexPaths;
    QList<ChapterCardRecord> cards;
    QSet<QString> cardPaths;
    QSet<QString> cardsLeftOut; // the cards' paths the book does not take
    QList<ManuscriptBuildPreviewItem> items;
    QSet<QString> itemPaths;
    QString orderRoot;
    std::optional<quint64> orderGeneration;
    QSet<QString> orderPaths;
    qsizetype namedCount = 0;
    BinderNumericOrderCheck numericCheck;
};

namespace {

template <typename T>
bool namesAChapter(const T &)
{
    return true;
}

// Only what the book takes is a chapter the order could name: the preview
// also lists what the build left out (settings, skills, notes, a body still
// holding its template), and a card may be a chapter not written yet or a
// candidate draft, neither of which the book prints, so neither is missing
// from the order.
template <>
bool namesAChapter(const ManuscriptBuildPreviewItem &item)
{
    return item.included;
}

template <>
bool namesAChapter(const ChapterCardRecord &card)
{
    return card.hasDraft && card.wordCount > 0 && !VaultSearchSources::isCandidateDraftPath(card.relativePath);
}

// The trimmed paths of the list's chapters, kept while the list stays;
// `leftOut`, when given, receives the paths of the others.
template <typename T>
void keepTrimmedPaths(QList<T> &kept, QSet<QString> &paths, const QList<T> &list, QSet<QString> *leftOut = nullptr)
{
    if (kept.constData() == list.constData() && kept.size() == list.size())
        return;
    kept = list;
    paths.clear();
    paths.reserve(list.size());
    if (leftOut)
        leftOut->clear();
    for (const T &item : list) {
        const QStringView path = TextUnits::trimmedView(item.relativePath);
        if (path.isEmpty())
            continue;
        if (namesAChapter(item))
            paths.insert(path.toString());
        else if (leftOut)
            leftOut->insert(path.toString());
    }
}

} // namespace

ChaptersTopic::KnownChapterPathsMemo &ChaptersTopic::binderOrderPathsMemo(const QString &root,
                                                                        const BinderOrderStore &store,
                                                                        quint64 generation)
{
    if (!knownChapterPathsMemo)
        knownChapterPathsMemo = std::make_shared<KnownChapterPathsMemo>();
    KnownChapterPathsMemo &memo = *knownChapterPathsMemo;
    if (memo.orderRoot != root || memo.orderGeneration != generation) {
        QStringList named;
        named.reserve(store.entries.size());
        for (const BinderOrderEntry &entry : store.entries) {
            QString path = TextUnits::trimmed(entry.relativePath);
            if (!path.isEmpty())
                named.append(std::move(path));
        }
        QList<BinderOrderEntry> entries = store.entries;
        sortBinderOrderEntries(entries);
        QList<BinderOrderedFile> files;
        files.reserve(entries.size());
        for (const BinderOrderEntry &entry : std::as_const(entries))
            files.append({entry.relativePath, entry.chapterNumber});
        memo.orderPaths = QSet<QString>(named.cbegin(), named.cend());
        memo.namedCount = named.size();
        memo.numericCheck = binderNumericOrderMismatches(files);
        memo.orderRoot = root;
        memo.orderGeneration = generation;
    }
    return memo;
}

int ChaptersTopic::binderOrderNumberMismatchCount()
{
    const QString root = model().vault().projectRoot();
    const std::optional<BinderOrderStore> &kept = chapterIndexOrder.currentStore(root);
    if (!kept || kept->entries.isEmpty())
        return 0;
    return int(binderOrderPathsMemo(root, *kept, chapterIndexOrder.generation()).numericCheck.mismatchCount);
}

BinderOrderAlignment ChaptersTopic::loadBinderOrder()
{
    const QString root = model().vault().projectRoot();
    // The ordering's read of the file, kept while the file stays the same.
    const std::optional<BinderOrderStore> &kept = chapterIndexOrder.currentStore(root);
    if (!kept || kept->entries.isEmpty())
        return {};
    const BinderOrderStore &store = *kept;

    // The same order against the same chapters and the same file tree (every
    // refresh of the tree moves its revision on) gives the same alignment.
    const quint64 generation = chapterIndexOrder.generation();
    const int revision = containerWorkspaceRevision();
    const QList<ChapterIndexEntry> &index = chapterIndex();
    const QList<ChapterCardRecord> &cards = chapterCards();
    const QList<ManuscriptBuildPreviewItem> &items = model().manuscript().manuscriptBuildPreview().items;
    if (binderOrderAlignmentMemo && binderOrderAlignmentMemo->holds(root, generation, revision, index, cards, items))
        return binderOrderAlignmentMemo->alignment;

    KnownChapterPathsMemo &memo = binderOrderPathsMemo(root, store, generation);
    const QSet<QString> &distinct = memo.orderPaths;

    BinderOrderAlignment alignment;
    alignment.isActive = true;
    alignment.entryCount = store.entries.size();
    // The chapters the vault knows (knownChapterRelativePaths), each list's
    // paths kept while the list stays: a move publishes a new index and new
    // cards, the preview new items, one at a time.
    keepTrimmedPaths(memo.index, memo.indexPaths, index);
    keepTrimmedPaths(memo.cards, memo.cardPaths, cards, &memo.cardsLeftOut);
    keepTrimmedPaths(memo.items, memo.itemPaths, items);
    if (memo.indexPaths.isEmpty() && memo.cardPaths.isEmpty() && memo.itemPaths.isEmpty()) {
        for (const QString &path : knownChapterRelativePaths()) {
            if (!distinct.contains(path))
                ++alignment.missingCount;
        }
    } else {
        // An index entry whose card the book does not take (not written, a
        // candidate) names no chapter the order lacks.
        for (const QString &path : std::as_const(memo.indexPaths)) {
            if (!distinct.contains(path) && !memo.cardsLeftOut.contains(path) &&
                !VaultSearchSources::isCandidateDraftPath(path))
                ++alignment.missingCount;
        }
        for (const QString &path : std::as_const(memo.cardPaths)) {
            if (!memo.indexPaths.contains(path) && !distinct.contains(path))
                ++alignment.missingCount;
        }
        for (const QString &path : std::as_const(memo.itemPaths)) {
            if (!memo.indexPaths.contains(path) && !memo.cardPaths.contains(path) && !distinct.contains(path))
                ++alignment.missingCount;
        }
    }
    // A move or a lock keeps the order's paths: their files are not looked up again.
    if (binderOrderStaleMemo && binderOrderStaleMemo->root == root && binderOrderStaleMemo->treeRevision == revision &&
        binderOrderStaleMemo->paths == distinct) {
        alignment.staleCount = binderOrderStaleMemo->staleCount;
    } else {
        for (const QString &path : distinct) {
            // A path that would leave the vault names no chapter of it.
            const QString file = vaultPathByText(root, path);
            if (file.isEmpty() || !QFileInfo::exists(file))
                ++alignment.staleCount;
        }
        binderOrderStaleMemo = BinderOrderStaleMemo{root, revision, distinct, alignment.staleCount};
    }
    alignment.duplicateCount = std::max<qint64>(0, memo.namedCount - distinct.size());

    const BinderNumericOrderCheck &check = memo.numericCheck;
    alignment.numericMismatchCount = check.mismatchCount;
    alignment.numericMismatchSummary = check.summary;
    alignment.numericMismatchPath = check.path;

    alignment.operationSerial = store.operationSerial;
    if (store.lastOperation)
        alignment.lastOperationSummary = store.lastOperation->summary;
    binderOrderAlignmentMemo = std::make_shared<BinderOrderAlignmentMemo>(
        BinderOrderAlignmentMemo{root, generation, revision, index, cards, items, alignment});
    return alignment;
}

QSet<QString> ChaptersTopic::knownChapterRelativePaths()
{
    QSet<QString> known;
    const auto add = [&known](const QString &relativePath) {
        QString path = TextUnits::trimmed(relativePath);
        if (!path.isEmpty())
            known.insert(std::move(path));
    };
    for (const ChapterIndexEntry &entry : chapterIndex())
        add(entry.relativePath);
    for (const ChapterCardRecord &card : chapterCards()) {
        if (namesAChapter(card))
            add(card.relativePath);
    }
    for (const ManuscriptBuildPreviewItem &item : model().manuscript().manuscriptBuildPreview().items) {
        if (namesAChapter(item))
            add(item.relativePath);
    }
    if (known.isEmpty()) {
        const QString root = model().vault().projectRoot();
        for (const QString &file : manuscriptChapterBodyFiles())
            add(vaultRelativePath(root, file));
    }
    return known;
}

bool ChaptersTopic::chapterCardBinderPrecedes(const ChapterCardRecord &a, const ChapterCardRecord &b)
{
    return chapterCardPrecedes(chapterIndexOrder.binderIndex(model().vault().projectRoot()), a, b);
}

void ChaptersTopic::sortChapterCardsByBinderOrder(QList<ChapterCardRecord> &cards)
{
    sortChapterCards(chapterIndexOrder.binderIndex(model().vault().projectRoot()), cards);
}
