// The board's changes of the manual chapter order: one chapter up or down
// within its container, the order shown locked, the order calibrated by
// chapter number. Each writes the whole book's order once and refreshes what
// shows chapters in order; every refusal and failure is one status line and
// leaves the file as it was.

#include <algorithm>

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/MainThreadSteps.h"
#include "app/NaturalOrder.h"
#include "app/ParallelFor.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/BinderOrderRefresh.h"
#include "chapters/BinderOrderWrite.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterOrdering.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardsPreparation.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

const QString kReorder = QStringLiteral("threadboard-reorder");
const QString kLockOrder = QStringLiteral("threadboard-lock-order");
const QString kChapterNumberOrder = QStringLiteral("threadboard-chapter-number-order");

// One chapter of a folder, whatever its file is called; a file without a number by its path.
QString binderCardKey(const ContainerCard &card)
{
    return card.chapterNumber ? binderChapterKey(card.relativePath, *card.chapterNumber) : card.relativePath;
}

qsizetype indexOfKey(const QList<ContainerCard> &cards, const QString &key)
{
    for (qsizetype i = 0; i < cards.size(); ++i) {
        if (binderCardKey(cards[i]) == key)
            return i;
    }
    return -1;
}

QString directionWord(bool down)
{
    return down ? QStringLiteral("下移") : QStringLiteral("上移");
}

// What the refresh line adds when the write set a damaged file aside.
QString withKeptCopy(const QString &message, const JsonWriteOutcome &outcome)
{
    return message + keptCopyNote(outcome);
}

} // namespace

QList<ContainerCard> ChaptersTopic::binderOrderCardList(const QList<ContainerCard> &cards)
{
    QList<QList<ContainerCard>> rootCards;
    for (const QString &root : manuscriptRootDirectories()) {
        if (QFileInfo(root).isDir())
            rootCards.append(containerCards(root));
    }
    return binderOrderCardList(rootCards, cards);
}

QList<ContainerCard> ChaptersTopic::binderOrderCardList(const QList<QList<ContainerCard>> &rootCards,
                                                        const QList<ContainerCard> &cards)
{
    QList<ContainerCard> result;
    QSet<QString> seen;
    const auto take = [&](const QList<ContainerCard> &list) {
        for (const ContainerCard &card : binderEligibleCards(list)) {
            const QString key = binderCardKey(card);
            if (!seen.contains(key)) {
                seen.insert(key);
                result.append(card);
            }
        }
    };
    for (const QList<ContainerCard> &list : rootCards)
        take(list);
    take(cards);
    return result;
}

QString ChaptersTopic::binderMoveLabel(const ContainerCard &card)
{
    const QString file = !card.draftURL.isEmpty() ? card.draftURL : card.primaryURL;
    if (!file.isEmpty()) {
        const QString title = TextUnits::trimmed(chapterTitleFromFileName(file));
        if (!title.isEmpty())
            return title;
    }
    const QString title = TextUnits::trimmed(card.title);
    QString last;
    for (const QString &piece : title.split(QStringLiteral(" · "))) {
        const QString trimmedPiece = TextUnits::trimmed(piece);
        if (!trimmedPiece.isEmpty())
            last = trimmedPiece;
    }
    return last.isEmpty() ? title : last;
}

bool ChaptersTopic::chapterNumberOrderPrecedes(const ContainerCard &a, const ContainerCard &b)
{
    if (const int folders = compareFolderNumberKeys(folderNumberKey(a.relativePath), folderNumberKey(b.relativePath));
        folders != 0)
        return folders < 0;
    if (a.chapterNumber != b.chapterNumber) {
        if (!a.chapterNumber || !b.chapterNumber)
            return a.chapterNumber.has_value();
        return *a.chapterNumber < *b.chapterNumber;
    }
    return NaturalOrder::compare(a.relativePath, b.relativePath) < 0;
}

namespace {

// The book's order with the card and its neighbour changed places; the
// given cards alone when the book's list lacks either.
QList<ContainerCard> swappedOrder(QList<ContainerCard> order, const ContainerCard &card, const ContainerCard &neighbour,
                                  const QList<ContainerCard> &cards)
{
    const QString cardKey = binderCardKey(card);
    const QString neighbourKey = binderCardKey(neighbour);
    qsizetype from = indexOfKey(order, cardKey);
    qsizetype to = indexOfKey(order, neighbourKey);
    if (from < 0 || to < 0) {
        order = cards;
        from = indexOfKey(order, cardKey);
        to = indexOfKey(order, neighbourKey);
    }
    if (from >= 0 && to >= 0)
        order.swapItemsAt(from, to);
    return order;
}

// The neighbour a move exchanges the card with, among the eligible cards of
// `cards`; none (the status line says why) when the move is refused.
std::optional<std::pair<ContainerCard, QList<ContainerCard>>>
moveNeighbour(ChaptersTopic &chapters, const ContainerCard &card, const QString &containerURL,
              const QList<ContainerCard> &cards, bool down)
{
    ShellTopic &shell = chapters.model().shell();
    // Compared as absolute paths: a folder outside the vault never passes for
    // a root of the same name.
    const QString container = standardizedPath(containerURL);
    const QStringList roots = chapters.manuscriptRootDirectories();
    const bool qualifies = !containerURL.isEmpty() && std::any_of(roots.begin(), roots.end(), [&](const QString &root) {
        return isSameOrBelowPath(container, standardizedPath(root));
    });
    if (!qualifies) {
        shell.statusText = QStringLiteral("只有正文容器支持 Binder Order 重排");
        return std::nullopt;
    }
    const QList<ContainerCard> eligible = ChaptersTopic::binderEligibleCards(cards);
    qsizetype at = -1;
    for (qsizetype i = 0; i < eligible.size(); ++i) {
        if (eligible[i].id == card.id || eligible[i].relativePath == card.relativePath) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        shell.statusText = QStringLiteral("当前章节不能写入 Binder Order");
        return std::nullopt;
    }
    const qsizetype next = down ? at + 1 : at - 1;
    if (next < 0 || next >= eligible.size()) {
        shell.statusText = down ? QStringLiteral("已经是当前容器最后一章") : QStringLiteral("已经是当前容器第一章");
        return std::nullopt;
    }
    return std::pair{eligible[next], eligible};
}

} // namespace

Result<JsonWriteOutcome> ChaptersTopic::swapBinderNeighbours(const ContainerCard &card, const ContainerCard &neighbour,
                                                             const QList<ContainerCard> &cards, bool down)
{
    const QList<ContainerCard> order = swappedOrder(binderOrderCardList(cards), card, neighbour, cards);
    const QString direction = directionWord(down);
    return writeBinderOrder(order, kReorder, true, kReorder, binderMoveLabel(card) + u' ' + direction, card, neighbour,
                            direction);
}

void ChaptersTopic::moveChapterInBinderOrder(const ContainerCard &card, const QString &containerURL,
                                             const QList<ContainerCard> &cards, bool down)
{
    const auto neighbour = moveNeighbour(*this, card, containerURL, cards, down);
    if (!neighbour)
        return;
    auto written = swapBinderNeighbours(card, neighbour->first, neighbour->second, down);
    if (!written) {
        model().shell().statusText = QStringLiteral("Binder Order 更新失败：") + written.error().message;
        return;
    }
    refreshAfterBinderOrderChange(
        withKeptCopy(QStringLiteral("Binder Order 已更新：") + card.title + u' ' + directionWord(down), *written));
}

void ChaptersTopic::lockBinderOrderToThreadboard(const std::optional<QString> &containerURL,
                                                 const QList<ContainerCard> &cards)
{
    ShellTopic &shell = model().shell();
    const QList<ContainerCard> order = binderOrderCardList(binderEligibleCards(cards));
    if (order.isEmpty()) {
        shell.statusText = QStringLiteral("没有可写入 Binder Order 的章节");
        return;
    }
    const qsizetype count = order.size();
    auto written = writeBinderOrder(order, kLockOrder, false, kLockOrder,
                                    QStringLiteral("按 Threadboard / Outliner 锁定 %1 章").arg(count), std::nullopt,
                                    std::nullopt, QString());
    if (!written) {
        shell.statusText = QStringLiteral("Binder Order 校准失败：") + written.error().message;
        return;
    }
    refreshAfterBinderOrderChange(
        withKeptCopy(QStringLiteral("Binder Order 已按当前 Threadboard 顺序锁定 %1 章").arg(count), *written));
    if (containerURL)
        selectedContainerURL = *containerURL;
}

void ChaptersTopic::calibrateBinderOrderByChapterNumber(const std::optional<QString> &containerURL,
                                                        const QList<ContainerCard> &cards)
{
    ShellTopic &shell = model().shell();
    QList<ContainerCard> order = binderEligibleCards(binderOrderCardList(binderEligibleCards(cards)));
    std::stable_sort(order.begin(), order.end(), &ChaptersTopic::chapterNumberOrderPrecedes);
    if (order.isEmpty()) {
        shell.statusText = QStringLiteral("没有可按章号校准的章节");
        return;
    }
    const qsizetype count = order.size();
    auto written = writeBinderOrder(order, kChapterNumberOrder, false, kChapterNumberOrder,
                                    QStringLiteral("按章号校准 %1 章").arg(count), std::nullopt, std::nullopt,
                                    QString());
    if (!written) {
        shell.statusText = QStringLiteral("按章号校准 Binder Order 失败：") + written.error().message;
        return;
    }
    refreshAfterBinderOrderChange(withKeptCopy(QStringLiteral("Binder Order 已按章号校准 %1 章").arg(count), *written));
    if (containerURL)
        selectedContainerURL = *containerURL;
}

// ---------------------------------------------------------------- off the main thread

namespace {

// One whole-book order change run off the main thread.
struct BookOrderChange {
    // The new order from the book's cards; none when refused. Run on the pool.
    std::function<std::optional<QList<ContainerCard>>(const QList<ContainerCard> &book)> order;
    // The status line of a refusal; none when a refusal says nothing.
    QString refusal;
    QString kind; // also the operation's source
    bool preserveOtherEntries = false;
    std::function<QString(qsizetype count)> summary;
    std::optional<ContainerCard> moved;
    std::optional<ContainerCard> target;
    QString direction;
    std::function<QString(qsizetype count)> done;
    QString failure;
    std::optional<QString> containerAfter;
};

struct PreparedBookCards {
    QList<ContainerCardsPreparation> roots;
};

struct WrittenBookOrder {
    bool refused = false;
    BinderOrderStore store;
    BinderOrderIndex order; // of `store`
    qsizetype count = 0;
    std::optional<JsonWriteOutcome> outcome;
    QString error;
    std::shared_ptr<const PreparedChapterIndex> index;
};

// Whether a step of the change's adoption still belongs: no other change
// began and the vault is the one written; in another vault it ends here.
bool adoptionStillHolds(ChaptersTopic &chapters, int generation, const QString &root)
{
    if (generation != chapters.binderOrderWriteGeneration)
        return false;
    if (chapters.model().vault().projectRoot() != root) {
        chapters.binderOrderWriteRunning = false;
        return false;
    }
    return true;
}

// The order as written: the ordering's store and index, then the boards.
void adoptWrittenBookOrder(ChaptersTopic &chapters, const QString &root, const BinderOrderStore &store,
                           BinderOrderIndex order)
{
    chapters.chapterIndexOrder.adoptWrittenStore(root, store, std::move(order));
    chapters.binderOrderWritten = chapters.binderOrderWritten() + 1;
}

void adoptWrittenBookOrderInSteps(ChaptersTopic &chapters, const std::shared_ptr<const BookOrderChange> &change,
                                  int generation, const QString &root, const QString &message,
                                  std::shared_ptr<const PreparedChapterIndex> index)
{
    runInTurnOfItsOwn(&chapters, [&chapters, change, generation, root, message, index = std::move(index)] {
        if (!adoptionStillHolds(chapters, generation, root))
            return;
        adoptChangedBinderOrderIndex(chapters, index);
        runInTurnOfItsOwn(&chapters, [&chapters, change, generation, root, message] {
            if (!adoptionStillHolds(chapters, generation, root))
                return;
            publishChangedBinderOrder(chapters, message);
            if (change->containerAfter)
                chapters.selectedContainerURL = *change->containerAfter;
            chapters.binderOrderWriteRunning = false;
        });
    });
}

// The new order, its store and its write, on the pool: the order from the
// roots' cards, the store over the one read last (or the file, when none
// was), backup first, then the atomic write and the index made from it.
void writeBookOrder(ChaptersTopic &chapters, const std::shared_ptr<const BookOrderChange> &change, int generation,
                    const QString &root, QList<QList<ContainerCard>> rootCards, const QList<ContainerCard> &cards)
{
    const std::optional<BinderOrderStore> kept = chapters.chapterIndexOrder.currentStore(root);
    const QList<FileNode> tree = chapters.model().vault().tree();
    const QString outline = chapters.mainOutlinePath();
    const QList<ChapterCardRecord> chapterCards = chapters.chapterCards();
    const QDateTime now = Clock::now();
    const QPointer<ChaptersTopic> guard(&chapters);
    startDetachedTask<WrittenBookOrder>(
        &chapters,
        [change, root, rootCards = std::move(rootCards), cards, kept, tree, outline, chapterCards, now, guard,
         generation](const TaskHandle &) {
            WrittenBookOrder written;
            const auto writeOrder = [&] {
                const std::optional<QList<ContainerCard>> order =
                    change->order(ChaptersTopic::binderOrderCardList(rootCards, cards));
                if (!order) {
                    written.refused = true;
                    return;
                }
                BinderOrderStore old;
                if (kept) {
                    old = *kept;
                } else {
                    StoreRead<BinderOrderStore> read =
                        readJsonStore<BinderOrderStore>(ProjectVaultPaths(root).binderOrderFile());
                    if (read.loaded())
                        old = std::move(read.value);
                }
                written.count = ChaptersTopic::binderEligibleCards(*order).size();
                written.store = binderOrderStoreOver(old, root, *order, change->kind, change->preserveOtherEntries,
                                                     change->kind, change->summary(order->size()), change->moved,
                                                     change->target, change->direction, now);
                Result<JsonWriteOutcome> saved = saveBinderOrder(written.store, root, true);
                if (!saved) {
                    written.error = saved.error().message;
                    return;
                }
                written.outcome = *saved;
                written.order = buildBinderOrderIndex(written.store);
                // The boards follow the written order at once; the index
                // made beside it comes after.
                task_detail::postToMainThread([guard, generation, root, store = written.store, order = written.order] {
                    if (guard && adoptionStillHolds(*guard, generation, root))
                        adoptWrittenBookOrder(*guard, root, store, order);
                });
            };
            // The index's files, entries and card facts do not depend on the
            // order: they are worked out beside its write, then sorted in the
            // order as written.
            UnorderedChapterIndex unordered;
            forEachIndexInParallel(2, [&](qsizetype part) {
                if (part == 0)
                    writeOrder();
                else
                    unordered = prepareUnorderedChapterIndex(standardizedPath(root), tree, outline, chapterCards);
            });
            if (written.refused || !written.outcome)
                return written;
            written.index = orderedChapterIndex(std::move(unordered), written.order);
            return written;
        },
        [&chapters, change, generation, root](WrittenBookOrder written) {
            if (!adoptionStillHolds(chapters, generation, root))
                return;
            if (written.refused || !written.outcome) {
                chapters.binderOrderWriteRunning = false;
                if (!written.refused)
                    chapters.model().shell().statusText = change->failure + written.error;
                else if (!change->refusal.isEmpty())
                    chapters.model().shell().statusText = change->refusal;
                return;
            }
            // The written order was taken as soon as it was written (the
            // boards placed by it), before this: then the index and cards,
            // then the revision and the preview, in turns of their own; the
            // change counts as running till the last.
            adoptWrittenBookOrderInSteps(chapters, change, generation, root,
                                         withKeptCopy(change->done(written.count), *written.outcome),
                                         std::move(written.index));
        },
        TaskPriority::userInitiated);
}

void runBookOrderChange(ChaptersTopic &chapters, const QList<ContainerCard> &cards, BookOrderChange made)
{
    auto change = std::make_shared<const BookOrderChange>(std::move(made));
    if (chapters.binderOrderWriteRunning())
        return;
    chapters.binderOrderWriteRunning = true;
    const int generation = ++chapters.binderOrderWriteGeneration;
    const QString root = chapters.model().vault().projectRoot();
    // The roots' cards as the boards read them: listed, fingerprinted and
    // (when changed) built on the pool. A root whose board was not read yet
    // gives cards for the order alone: the order needs their paths, numbers
    // and titles, not their texts, and reading a whole book's chapters for
    // one move held its first change for seconds.
    QList<std::function<ContainerCardsPreparation(const TaskHandle &)>> jobs;
    const QString standardRoot = standardizedPath(root);
    for (const QString &folder : chapters.manuscriptRootDirectories()) {
        if (!QFileInfo(folder).isDir())
            continue;
        const bool kept = chapters.containerCardsCache.contains(standardRoot + u'\n' + standardizedPath(folder));
        jobs.append(chapters.containerCardsPreparation(folder, true, !kept));
    }
    startDetachedTask<PreparedBookCards>(
        &chapters,
        [jobs = std::move(jobs)](const TaskHandle &handle) {
            PreparedBookCards prepared;
            for (const auto &job : jobs)
                prepared.roots.append(job(handle));
            return prepared;
        },
        [&chapters, cards, change, generation, root](PreparedBookCards prepared) {
            if (generation != chapters.binderOrderWriteGeneration)
                return;
            if (chapters.model().vault().projectRoot() != root) {
                chapters.binderOrderWriteRunning = false;
                return;
            }
            QList<QList<ContainerCard>> rootCards;
            for (ContainerCardsPreparation &rootPreparation : prepared.roots) {
                const QString folder = rootPreparation.container;
                AdoptedContainerCards adopted = chapters.adoptContainerCards(std::move(rootPreparation));
                // Kept cards that went meanwhile are read at once (rare).
                rootCards.append(adopted.outcome == AdoptedContainerCards::Outcome::adopted
                                     ? std::move(adopted.cards)
                                     : chapters.containerCards(folder));
            }
            writeBookOrder(chapters, change, generation, root, std::move(rootCards), cards);
        },
        TaskPriority::userInitiated);
}

} // namespace

void ChaptersTopic::startMoveChapterInBinderOrder(const ContainerCard &card, const QString &containerURL,
                                                  const QList<ContainerCard> &cards, bool down)
{
    const auto neighbour = moveNeighbour(*this, card, containerURL, cards, down);
    if (!neighbour)
        return;
    BookOrderChange change;
    change.order = [card, neighbour = neighbour->first, eligible = neighbour->second](
                       const QList<ContainerCard> &book) -> std::optional<QList<ContainerCard>> {
        return swappedOrder(book, card, neighbour, eligible);
    };
    change.kind = kReorder;
    change.preserveOtherEntries = true;
    const QString direction = directionWord(down);
    // QString, not a string builder over temporaries.
    change.summary = [label = QString(binderMoveLabel(card) + u' ' + direction)](qsizetype) { return label; };
    change.moved = card;
    change.target = neighbour->first;
    change.direction = direction;
    change.done = [line = QString(QStringLiteral("Binder Order 已更新：") + card.title + u' ' + direction)](qsizetype) {
        return line;
    };
    change.failure = QStringLiteral("Binder Order 更新失败：");
    runBookOrderChange(*this, neighbour->second, std::move(change));
}

void ChaptersTopic::startLockBinderOrderToThreadboard(const std::optional<QString> &containerURL,
                                                      const QList<ContainerCard> &cards)
{
    BookOrderChange change;
    change.order = [](const QList<ContainerCard> &book) -> std::optional<QList<ContainerCard>> {
        if (book.isEmpty())
            return std::nullopt;
        return book;
    };
    change.refusal = QStringLiteral("没有可写入 Binder Order 的章节");
    change.kind = kLockOrder;
    change.summary = [](qsizetype count) { return QStringLiteral("按 Threadboard / Outliner 锁定 %1 章").arg(count); };
    change.done = [](qsizetype count) {
        return QStringLiteral("Binder Order 已按当前 Threadboard 顺序锁定 %1 章").arg(count);
    };
    change.failure = QStringLiteral("Binder Order 校准失败：");
    change.containerAfter = containerURL;
    runBookOrderChange(*this, binderEligibleCards(cards), std::move(change));
}

void ChaptersTopic::startCalibrateBinderOrderByChapterNumber(const std::optional<QString> &containerURL,
                                                             const QList<ContainerCard> &cards)
{
    BookOrderChange change;
    change.order = [](const QList<ContainerCard> &book) -> std::optional<QList<ContainerCard>> {
        QList<ContainerCard> order = binderEligibleCards(book);
        std::stable_sort(order.begin(), order.end(), &ChaptersTopic::chapterNumberOrderPrecedes);
        if (order.isEmpty())
            return std::nullopt;
        return order;
    };
    change.refusal = QStringLiteral("没有可按章号校准的章节");
    change.kind = kChapterNumberOrder;
    change.summary = [](qsizetype count) { return QStringLiteral("按章号校准 %1 章").arg(count); };
    change.done = [](qsizetype count) { return QStringLiteral("Binder Order 已按章号校准 %1 章").arg(count); };
    change.failure = QStringLiteral("按章号校准 Binder Order 失败：");
    change.containerAfter = containerURL;
    runBookOrderChange(*this, binderEligibleCards(cards), std::move(change));
}
