// The one write of a changed manual chapter order: the cards become entries
// 10, 20, 30 …, merged with the stored ones, and the change is logged as an
// operation of the store.

#include "chapters/BinderOrderWrite.h"

#include <algorithm>

#include <QSet>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChaptersTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Limits the operation log that travels inside the store. It is applied after the new operation is
// appended, so that one is among the twenty.
constexpr qsizetype kRecentOperationsKept = 20;
// Bounds the two preview lists of an operation, not its count of changed positions, which is taken
// over the full lists.
constexpr qsizetype kOperationPreviewPaths = 12;

QStringList entryPaths(const QList<BinderOrderEntry> &entries)
{
    QStringList paths;
    paths.reserve(entries.size());
    for (const BinderOrderEntry &entry : entries)
        paths.append(entry.relativePath);
    return paths;
}

// Places whose path differs, a place past the end of a list counting as empty.
qint64 changedPositions(const QStringList &before, const QStringList &after)
{
    // The longer list sets the range, so entries added or dropped at the end count too. Removing
    // the first of a, b, c gives b, c and counts 3: a against b, b against c, c against nothing.
    const qsizetype length = std::max(before.size(), after.size());
    qint64 changed = 0;
    for (qsizetype i = 0; i < length; ++i) {
        if (before.value(i) != after.value(i))
            ++changed;
    }
    return changed;
}

} // namespace

// A card needs both a chapter number and a path that is not blank. A card failing either gets no
// entry and uses up no place in the numbering.
bool ChaptersTopic::isBinderEligible(const ContainerCard &card)
{
    return card.chapterNumber && !TextUnits::trimmedView(card.relativePath).isEmpty();
}

QList<ContainerCard> ChaptersTopic::binderEligibleCards(const QList<ContainerCard> &cards)
{
    QList<ContainerCard> eligible;
    for (const ContainerCard &card : cards) {
        if (isBinderEligible(card))
            eligible.append(card);
    }
    return eligible;
}

namespace {

// The draft file decides the role before the primary file does, and the card's status text stands
// in when it has neither. The role goes into the entry's id, so a card that gains a draft can come
// out with another id at the same path.
QString entryRole(const QString &root, const ContainerCard &card)
{
    if (!card.draftURL.isEmpty())
        return ChapterIndexBuild::roleLabel(root, card.draftURL);
    if (!card.primaryURL.isEmpty())
        return ChapterIndexBuild::roleLabel(root, card.primaryURL);
    return card.status;
}

} // namespace

QString ChaptersTopic::binderEntryRole(const ContainerCard &card) const
{
    return entryRole(model().vault().projectRoot(), card);
}

BinderOrderEntry ChaptersTopic::makeBinderOrderEntry(const ContainerCard &card, qint64 sortIndex) const
{
    return binderOrderEntryFor(model().vault().projectRoot(), card, sortIndex);
}

BinderOrderEntry binderOrderEntryFor(const QString &root, const ContainerCard &card, qint64 sortIndex)
{
    BinderOrderEntry entry;
    // Set before the id, which is computed from it.
    entry.role = entryRole(root, card);
    entry.id = binderChapterIdentityID(card.relativePath, entry.role, card.chapterNumber);
    entry.sortIndex = sortIndex;
    entry.relativePath = card.relativePath;
    entry.chapterNumber = card.chapterNumber;
    entry.title = card.title;
    entry.parentRelativePath = relativeFolderPath(card.relativePath);
    return entry;
}

Result<JsonWriteOutcome> ChaptersTopic::writeBinderOrder(const QList<ContainerCard> &cards, const QString &source,
                                                         bool preserveOtherEntries, const QString &kind,
                                                         const QString &summary,
                                                         const std::optional<ContainerCard> &movedCard,
                                                         const std::optional<ContainerCard> &targetCard,
                                                         const QString &direction)
{
    const QString root = model().vault().projectRoot();
    const BinderOrderStore store =
        binderOrderStoreFor(cards, source, preserveOtherEntries, kind, summary, movedCard, targetCard, direction);
    Result<JsonWriteOutcome> saved = saveBinderOrder(store, root, true);
    // Adopted only once the save has succeeded, so after a failed write the order held in memory
    // is not replaced by one that never reached the disk.
    if (saved)
        chapterIndexOrder.adoptWrittenStore(root, store);
    return saved;
}

BinderOrderStore ChaptersTopic::binderOrderStoreFor(const QList<ContainerCard> &cards, const QString &source,
                                                    bool preserveOtherEntries, const QString &kind,
                                                    const QString &summary,
                                                    const std::optional<ContainerCard> &movedCard,
                                                    const std::optional<ContainerCard> &targetCard,
                                                    const QString &direction)
{
    const QString root = model().vault().projectRoot();
    // The store as last read or written while its file is unchanged. A
    // missing or damaged store starts the log afresh; a damaged one is noted,
    // so the write sets it aside instead of replacing it.
    BinderOrderStore old;
    if (const std::optional<BinderOrderStore> &current = chapterIndexOrder.currentStore(root)) {
        old = *current;
    } else {
        // When nothing loads, `old` stays default-constructed: there are no stored entries to
        // merge and no earlier operations to carry over.
        StoreRead<BinderOrderStore> read = readJsonStore<BinderOrderStore>(ProjectVaultPaths(root).binderOrderFile());
        if (read.loaded())
            old = std::move(read.value);
    }
    // The clock is read once here and passed in, so the store's time, the operation's time and its
    // id all come from the same instant.
    return binderOrderStoreOver(old, root, cards, source, preserveOtherEntries, kind, summary, movedCard, targetCard,
                                direction, Clock::now());
}

BinderOrderStore binderOrderStoreOver(const BinderOrderStore &old, const QString &root,
                                      const QList<ContainerCard> &cards, const QString &source,
                                      bool preserveOtherEntries, const QString &kind, const QString &summary,
                                      const std::optional<ContainerCard> &movedCard,
                                      const std::optional<ContainerCard> &targetCard, const QString &direction,
                                      const QDateTime &now)
{
    // Filtered before numbering, so a skipped card leaves no gap: of three cards whose second has
    // no chapter number, the first gets 10 and the third gets 20.
    const QList<ContainerCard> eligible = ChaptersTopic::binderEligibleCards(cards);

    QList<BinderOrderEntry> fresh;
    fresh.reserve(eligible.size());
    // Ids and paths of the new entries, collected to find the stored entries they replace.
    QSet<QString> ids;
    QSet<QString> paths;
    for (qsizetype i = 0; i < eligible.size(); ++i) {
        BinderOrderEntry entry = binderOrderEntryFor(root, eligible[i], qint64(i + 1) * 10);
        ids.insert(entry.id);
        paths.insert(entry.relativePath);
        fresh.append(std::move(entry));
    }

    // Sorted in a copy, as `old` is const. Both path lists are taken after the same sort,
    // otherwise the changed positions would also count differences in mere storage order.
    QList<BinderOrderEntry> oldEntries = old.entries;
    sortBinderOrderEntries(oldEntries);
    const QStringList before = entryPaths(oldEntries);

    QList<BinderOrderEntry> entries;
    // Without this flag, stored entries of chapters not among `cards` drop out of the store.
    if (preserveOtherEntries) {
        for (const BinderOrderEntry &entry : std::as_const(oldEntries)) {
            // A match on either the id or the path replaces the stored entry. The path check
            // catches a chapter whose role, and with it perhaps its id, has changed; testing ids
            // alone could leave two entries for one file.
            if (!ids.contains(entry.id) && !paths.contains(entry.relativePath))
                entries.append(entry);
        }
    }
    entries.append(fresh);
    // Kept entries retain their old sort index and are not renumbered, so a kept 20 can meet a new
    // 20. The sort places them among the new entries instead of leaving them in front.
    sortBinderOrderEntries(entries);
    // Taken before `entries` is moved into the store below.
    const QStringList after = entryPaths(entries);

    const QString stamp = displayTimestamp(now);
    // Continues from the replaced store, so the serial goes on counting when old operations are
    // cut from the log.
    const qint64 serial = old.operationSerial + 1;

    BinderOrderOperation operation;
    operation.id = QStringLiteral("binder-order-%1-%2").arg(serial).arg(fileStamp(now));
    operation.serial = serial;
    operation.kind = kind;
    operation.source = source;
    // A blank summary is replaced by one that counts the eligible cards only, without the kept
    // entries. Any other summary is stored as given, untrimmed.
    operation.summary = TextUnits::trimmed(summary).isEmpty()
                            ? QStringLiteral("Binder Order 更新 %1 章").arg(eligible.size())
                            : summary;
    operation.createdAt = stamp;
    // Stays empty when the change names no single moved card; the target below works the same way.
    operation.movedRelativePath = movedCard ? movedCard->relativePath : QString();
    operation.targetRelativePath = targetCard ? targetCard->relativePath : QString();
    operation.direction = direction;
    operation.changedPositionCount = changedPositions(before, after);
    operation.beforePreview = before.mid(0, kOperationPreviewPaths);
    operation.afterPreview = after.mid(0, kOperationPreviewPaths);

    BinderOrderStore store;
    // Carried over from the replaced store, not set anew here.
    store.schemaVersion = old.schemaVersion;
    store.updatedAt = stamp;
    store.source = source;
    store.entries = std::move(entries);
    store.operationSerial = serial;
    store.lastOperation = operation;
    store.recentOperations = old.recentOperations;
    // The same operation is stored twice, as the last one and at the end of the log, hence the
    // copies.
    store.recentOperations.append(operation);
    // New operations go to the end, so cutting from the front drops the oldest: 20 stored plus
    // this one make 21, and one is removed. A longer stored log is cut to the limit in one go.
    if (store.recentOperations.size() > kRecentOperationsKept)
        store.recentOperations.remove(0, store.recentOperations.size() - kRecentOperationsKept);

    return store;
}
