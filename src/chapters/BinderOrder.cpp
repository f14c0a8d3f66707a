/*
 * Keeps the manual order of a vault's chapters in a JSON file and turns it into sort positions. On
 * a save the previous file is backed up if asked, the new one is written, and old backups are
 * pruned last. On a read the stored entries become a BinderOrderIndex of lookup tables, which
 * binderSortPosition searches by path, then id, then folder and chapter number. The key builders
 * used for saved ids and for lookups must keep the same text format, or stored positions stop
 * matching. A separate check reports where a given order runs against the chapter numbers.
 */
#include "chapters/BinderOrder.h"

#include <algorithm>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

// Encoding comes first, so a store that cannot be encoded leaves the disk untouched. A backup that
// was due but failed also ends the save before the order file is replaced.
Result<JsonWriteOutcome> saveBinderOrder(const BinderOrderStore &store, const QString &vaultRoot, bool backupFirst)
{
    const ProjectVaultPaths paths(vaultRoot);
    auto encoded = json::toJsonValue(store);
    if (!encoded)
        return failure(encoded.error());
    bool backedUp = false;
    if (backupFirst) {
        // A previous file that cannot be read is no reason to refuse the new order.
        auto previous = VaultFiles::readBytes(vaultRoot, paths.binderOrderFile(), kStoreReadLimit);
        // Compared with the exact bytes about to be written, so saving an unchanged order adds no
        // backup and pushes no older one out.
        if (previous && *previous != json::format(*encoded)) {
            if (auto backup = backupBinderOrder(*previous, vaultRoot); !backup)
                return failure(backup.error());
            backedUp = true;
        }
    }
    if (Status folder = TextFile::ensureFolder(paths.norvelleFolder()); !folder)
        return failure(folder.error());
    auto written = writeJsonValue(*encoded, paths.binderOrderFile());
    if (!written)
        return failure(written.error());
    // Pruned only once the new order is on disk: a failed write returns earlier and costs no old
    // backup.
    if (backedUp)
        pruneBinderOrderBackups(vaultRoot);
    return written;
}

namespace {

// The (stamp, n) of "binder_order_<yyyyMMdd-HHmm>[-<n>].json"; none for other names.
std::optional<std::pair<QString, int>> binderBackupOrderKey(const QString &name)
{
    static const QString prefix = QStringLiteral("binder_order_");
    static const QString suffix = QStringLiteral(".json");
    constexpr int stampLength = 13; // yyyyMMdd-HHmm
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return std::nullopt;
    const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (middle.size() < stampLength)
        return std::nullopt;
    const QString stamp = middle.left(stampLength);
    for (int i = 0; i < stampLength; ++i) {
        // Checks the shape alone, eight digits, a dash and four digits; whether they form a real
        // date is not tested.
        if (i == 8 ? stamp[i] != u'-' : !stamp[i].isDigit())
            return std::nullopt;
    }
    const QString rest = middle.mid(stampLength);
    // The first backup of a minute has no suffix and counts as 1, which puts it before "-2".
    if (rest.isEmpty())
        return std::pair{stamp, 1};
    bool ok = false;
    const int n = rest.startsWith(u'-') ? rest.mid(1).toInt(&ok) : 0;
    // backupBinderOrder numbers from 2, so "-0", "-1", text and overflowing numbers are not its
    // names. Such files get no key and are therefore never pruned.
    if (!ok || n < 2)
        return std::nullopt;
    return std::pair{stamp, n};
}

} // namespace

// Best effort: a folder that cannot be listed ends it silently, and removal results are ignored.
// `keep` must not be negative, as it is the first index removed.
void pruneBinderOrderBackups(const QString &vaultRoot, int keep)
{
    const QString folder = ProjectVaultPaths(vaultRoot).binderOrderBackupsFolder();
    const auto listing = DirectoryListing::list(folder);
    if (!listing)
        return;
    struct Backup {
        std::pair<QString, int> key;
        QString path;
    };
    QList<Backup> backups;
    for (const DirectoryListing::Entry &entry : *listing) {
        if (!entry.isRegularFile)
            continue;
        if (auto key = binderBackupOrderKey(entry.name))
            backups.append({*key, entry.path});
    }
    if (backups.size() <= keep)
        return;
    // Newest first. Stamps have a fixed width, so text order is time order, while n compares as a
    // number: "-10" ranks as newer than "-9", which sorting by file name would reverse.
    std::sort(backups.begin(), backups.end(), [](const Backup &a, const Backup &b) { return a.key > b.key; });
    // A backup that cannot be removed now is removed by a later write.
    for (qsizetype i = keep; i < backups.size(); ++i)
        (void)VaultFiles::remove(vaultRoot, backups[i].path);
}

Result<QString> backupBinderOrder(const QByteArray &previousBytes, const QString &vaultRoot)
{
    const QString folder = ProjectVaultPaths(vaultRoot).binderOrderBackupsFolder();
    if (Status created = VaultFiles::ensureFolder(vaultRoot, folder); !created)
        return failure(created.error());
    // Minute stamps: a second changed save in the same minute takes the next free suffix.
    const QString base = folder + QStringLiteral("/binder_order_") + fileStampNow();
    QString target = base + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1.json").arg(n);
    auto written = VaultFiles::writeAtomically(vaultRoot, target, previousBytes,
                                               {.createParentFolders = true, .skipIdentical = false});
    if (!written)
        return failure(written.error());
    return target;
}

// Entries equal in both index and path keep their list order, because the sort is stable.
void sortBinderOrderEntries(QList<BinderOrderEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const BinderOrderEntry &a, const BinderOrderEntry &b) {
        if (a.sortIndex != b.sortIndex)
            return a.sortIndex < b.sortIndex;
        return NaturalOrder::less(a.relativePath, b.relativePath);
    });
}

namespace {

// Several entries may yield one key; the smallest position wins, whatever order they arrive in.
void keepSmallest(QHash<QString, qint64> &map, const QString &key, qint64 position)
{
    auto it = map.find(key);
    if (it == map.end())
        map.insert(key, position);
    else if (position < *it)
        *it = position;
}

} // namespace

BinderOrderIndex buildBinderOrderIndex(const std::optional<BinderOrderStore> &store)
{
    BinderOrderIndex index;
    if (!store)
        return index;
    QList<BinderOrderEntry> entries = store->entries;
    // Sorted before positions are given out, since an index of 0 takes its place from this sorted
    // copy. Entries b (0), c (5) and a (0) become a, b, c with positions 0, 1 and 5.
    sortBinderOrderEntries(entries);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const BinderOrderEntry &entry = entries[i];
        // 0 means "where the entry stands in the list".
        const qint64 position = entry.sortIndex != 0 ? entry.sortIndex : qint64(i);
        const QString path = TextUnits::trimmed(entry.relativePath);
        const QString id = TextUnits::trimmed(entry.id);
        if (!path.isEmpty())
            keepSmallest(index.positionByPath, path, position);
        if (!id.isEmpty())
            keepSmallest(index.positionByID, id, position);
        if (entry.chapterNumber && *entry.chapterNumber >= 0) {
            const QString parent = TextUnits::trimmed(entry.parentRelativePath);
            const QString baseFolder = parent.isEmpty() ? relativeFolderPath(path) : parent;
            const QString number = QString::number(*entry.chapterNumber);
            // With parent "part2" and number 3 the key is "part2#chapter-3", the format
            // binderChapterKey also builds. The entry is then filed under its path's own folder
            // too, because lookups know only the path.
            keepSmallest(index.positionByChapterKey, baseFolder + QStringLiteral("#chapter-") + number, position);
            if (!path.isEmpty())
                keepSmallest(index.positionByChapterKey, binderChapterKey(path, *entry.chapterNumber), position);
        }
    }
    return index;
}

// Any read that does not load gives no store, which leads to an empty index and so to no manual
// positions.
std::optional<BinderOrderStore> loadBinderOrderStore(const QString &vaultRoot)
{
    StoreRead<BinderOrderStore> read = readJsonStore<BinderOrderStore>(ProjectVaultPaths(vaultRoot).binderOrderFile());
    if (!read.loaded())
        return std::nullopt;
    return std::move(read.value);
}

BinderOrderIndex loadBinderOrderIndex(const QString &vaultRoot)
{
    return buildBinderOrderIndex(loadBinderOrderStore(vaultRoot));
}

// Goes from the most exact key to the loosest, and returns nothing when the file has no manual
// place.
std::optional<qint64> binderSortPosition(const QString &relativePath, const QString &role,
                                         std::optional<qint64> chapterNumber, const BinderOrderIndex &index)
{
    if (index.isEmpty()) // no manual order: no key to make
        return std::nullopt;
    const QString path = TextUnits::trimmed(relativePath);
    if (auto it = index.positionByPath.constFind(path); it != index.positionByPath.constEnd())
        return *it;
    if (auto it = index.positionByID.constFind(binderChapterIdentityID(path, role, chapterNumber));
        it != index.positionByID.constEnd())
        return *it;
    // This key ignores file name and role, so a renamed chapter still finds its place while its
    // folder and number stay the same.
    if (chapterNumber) {
        if (auto it = index.positionByChapterKey.constFind(binderChapterKey(path, *chapterNumber));
            it != index.positionByChapterKey.constEnd())
            return *it;
    }
    return std::nullopt;
}

QString binderChapterKey(const QString &relativePath, qint64 chapterNumber)
{
    return relativeFolderPath(relativePath) + QStringLiteral("#chapter-") + QString::number(chapterNumber);
}

// Without a number the path itself is the id. With number 3 and a blank role the id ends in
// "#chapter-3#role-file".
QString binderChapterIdentityID(const QString &relativePath, const QString &role, std::optional<qint64> chapterNumber)
{
    if (!chapterNumber)
        return relativePath;
    const QString trimmedRole = TextUnits::trimmed(role);
    return binderChapterKey(relativePath, *chapterNumber) + QStringLiteral("#role-") +
           (trimmedRole.isEmpty() ? QStringLiteral("file") : trimmedRole);
}

// `files` must come in the order to be checked. Each numbered file is compared with the one before
// it in its folder, not with the highest so far: 1, 5, 2, 3 gives one mismatch, 5 before 2. Equal
// numbers count as well.
BinderNumericOrderCheck binderNumericOrderMismatches(const QList<BinderOrderedFile> &files)
{
    BinderNumericOrderCheck check;
    QHash<QString, BinderOrderedFile> lastInFolder;
    for (const BinderOrderedFile &file : files) {
        const QString path = TextUnits::trimmed(file.relativePath);
        if (path.isEmpty() || !file.chapterNumber || *file.chapterNumber <= 0)
            continue;
        const qint64 number = *file.chapterNumber;
        const QString folder = relativeFolderPath(path);
        if (auto previous = lastInFolder.constFind(folder);
            previous != lastInFolder.constEnd() && *previous->chapterNumber >= number) {
            ++check.mismatchCount;
            // Only the first mismatch is described; later ones just raise the count.
            if (check.summary.isEmpty()) {
                check.summary = QStringLiteral("第%1章排在第%2章前").arg(*previous->chapterNumber).arg(number);
                check.path = previous->relativePath + QStringLiteral(" -> ") + path;
            }
        }
        // Stored even after a mismatch, and always with a number, which the dereference above
        // relies on.
        lastInFolder.insert(folder, BinderOrderedFile{path, number});
    }
    return check;
}

// The chapter index rebuild sorts with the one reading order of chapters,
// manual binder position first (ChapterOrdering.h).
bool ChaptersTopic::chapterEntryPrecedesInBinderOrder(const ChapterIndexEntry &a, const ChapterIndexEntry &b)
{
    return chapterIndexOrder.precedes(model().vault().projectRoot(), a, b);
}

// Uses the same ordering object as chapterEntryPrecedesInBinderOrder, so sorting and pairwise
// comparison follow one rule.
void ChaptersTopic::sortInBinderOrder(QList<ChapterIndexEntry> &entries)
{
    chapterIndexOrder.sort(model().vault().projectRoot(), entries);
}
