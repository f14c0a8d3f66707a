// The board's changes of the manual chapter order: one chapter up or down
// within its container, the order shown locked, the order calibrated by
// chapter number. Each writes the whole book's order once and refreshes what
// shows chapters in order; every refusal and failure is one status line and
// leaves the file as it was.

#include <algorithm>

#include <QFileInfo>
#include <QSet>

#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterOrdering.h"
#include "chapters/ChaptersTopic.h"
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
    for (const QString &root : manuscriptRootDirectories()) {
        if (QFileInfo(root).isDir())
            take(containerCards(root));
    }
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

Result<JsonWriteOutcome> ChaptersTopic::swapBinderNeighbours(const ContainerCard &card, const ContainerCard &neighbour,
                                                             const QList<ContainerCard> &cards, bool down)
{
    const QString cardKey = binderCardKey(card);
    const QString neighbourKey = binderCardKey(neighbour);
    QList<ContainerCard> order = binderOrderCardList(cards);
    qsizetype from = indexOfKey(order, cardKey);
    qsizetype to = indexOfKey(order, neighbourKey);
    if (from < 0 || to < 0) {
        order = cards;
        from = indexOfKey(order, cardKey);
        to = indexOfKey(order, neighbourKey);
    }
    if (from >= 0 && to >= 0)
        order.swapItemsAt(from, to);
    const QString direction = directionWord(down);
    return writeBinderOrder(order, kReorder, true, kReorder, binderMoveLabel(card) + u' ' + direction, card,
                            neighbour, direction);
}

void ChaptersTopic::moveChapterInBinderOrder(const ContainerCard &card, const QString &containerURL,
                                             const QList<ContainerCard> &cards, bool down)
{
    ShellTopic &shell = model().shell();
    // Compared as absolute paths: a folder outside the vault never passes for
    // a root of the same name.
    const QString container = standardizedPath(containerURL);
    const QStringList roots = manuscriptRootDirectories();
    const bool qualifies = !containerURL.isEmpty() && std::any_of(roots.begin(), roots.end(), [&](const QString &root) {
        return isSameOrBelowPath(container, standardizedPath(root));
    });
    if (!qualifies) {
        shell.statusText = QStringLiteral("只有正文容器支持 Binder Order 重排");
        return;
    }
    const QList<ContainerCard> eligible = binderEligibleCards(cards);
    qsizetype at = -1;
    for (qsizetype i = 0; i < eligible.size(); ++i) {
        if (eligible[i].id == card.id || eligible[i].relativePath == card.relativePath) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        shell.statusText = QStringLiteral("当前章节不能写入 Binder Order");
        return;
    }
    const qsizetype next = down ? at + 1 : at - 1;
    if (next < 0 || next >= eligible.size()) {
        shell.statusText = down ? QStringLiteral("已经是当前容器最后一章") : QStringLiteral("已经是当前容器第一章");
        return;
    }
    auto written = swapBinderNeighbours(card, eligible[next], eligible, down);
    if (!written) {
        shell.statusText = QStringLiteral("Binder Order 更新失败：") + written.error().message;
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
