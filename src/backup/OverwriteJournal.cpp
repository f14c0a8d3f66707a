#include "backup/OverwriteJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include <QFile>

#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/PackageFiles.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"

using namespace Qt::StringLiterals;

namespace {

const QString kIncomingPrefix = u".norvelle/restore-incoming-"_s;

bool somethingAt(const QString &path)
{
    struct stat status {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// A name in the incoming folder: one component, nothing that leaves it.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

Status moveItem(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return failure(AppError::fromErrno(errno, u"写入"_s, to));
    return {};
}

// One journaled item with its paths.
struct JournaledItem {
    OverwriteJournalItem item;
    QString target;
    QString staged; // the new item's staged path, or where the item goes
    bool placed = false;
};

bool isNewItem(const JournaledItem &entry, const QString &path)
{
    const auto identity = itemIdentity(path);
    return identity && identity->first == entry.item.device && identity->second == entry.item.inode;
}

// Where the replaced item of a placed (or half placed) item is kept: the
// staged path after an exchange, beside it where the file system moves in
// two renames. A file kept whole (one the before-restore backup did not
// hold) was staged as a hard link of itself: both paths are then the same
// file, the replaced one too.
QString keptReplaced(const JournaledItem &entry)
{
    if (somethingAt(entry.staged) && (!isNewItem(entry, entry.staged) || isNewItem(entry, entry.target)))
        return entry.staged;
    if (const QString beside = entry.staged + u"-old"_s; somethingAt(beside))
        return beside;
    return {};
}

} // namespace

std::optional<std::pair<qint64, qint64>> itemIdentity(const QString &path)
{
    struct stat status {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return std::pair<qint64, qint64>(qint64(status.st_dev), qint64(status.st_ino));
}

Status writeOverwriteJournal(const QString &root, const OverwriteJournal &journal)
{
    auto written = writeJSONFile(journal, ProjectVaultPaths(root).restoreJournalFile());
    if (!written)
        return failure(written.error());
    return {};
}

Status removeOverwriteJournal(const QString &root)
{
    const QString path = ProjectVaultPaths(root).restoreJournalFile();
    if (Status removed = VaultFiles::remove(root, path); !removed)
        return removed;
    return TextFile::syncFolderEntries(deletingLastPathComponent(path));
}

std::optional<QString> overwriteJournalFolder(const QString &root)
{
    const QString path = ProjectVaultPaths(root).restoreJournalFile();
    if (!somethingAt(path))
        return std::nullopt;
    const StoreRead<OverwriteJournal> read = readJsonStore<OverwriteJournal>(path);
    if (!read.loaded() || !read.value.incoming.startsWith(kIncomingPrefix) ||
        !isPlainName(read.value.incoming.mid(u".norvelle/"_s.size())))
        return QString();
    return standardizedPath(root) + u'/' + read.value.incoming;
}

SettledOverwrite settleInterruptedOverwrite(const QString &root)
{
    const QString path = ProjectVaultPaths(root).restoreJournalFile();
    if (root.isEmpty() || !somethingAt(path))
        return {};
    const QString cannot = u"上次中断的覆盖恢复无法完成："_s;
    const StoreRead<OverwriteJournal> read = readJsonStore<OverwriteJournal>(path);
    if (!read.loaded())
        return {cannot + (read.unreadable() ? read.error.message : u"记录为空"_s), false, {}};
    const OverwriteJournal &journal = read.value;
    const QString incoming = overwriteJournalFolder(root).value_or(QString());
    if (incoming.isEmpty())
        return {cannot + u"记录中的暂存文件夹无效"_s, false, {}};

    QList<JournaledItem> items;
    for (const OverwriteJournalItem &item : journal.items) {
        const Result<QString> target = VaultFiles::resolve(root, item.relative);
        const QString name = item.staged.isEmpty() ? item.aside : item.staged;
        if (!target || item.relative.isEmpty() || !isPlainName(name))
            return {cannot + (target ? u"记录中的条目无效"_s : target.error().message), false, {}};
        JournaledItem entry{item, *target, incoming + u'/' + name, false};
        // An item that goes is in place once it is gone; any other once the
        // new item stands there.
        entry.placed = item.staged.isEmpty() ? !somethingAt(entry.target) : isNewItem(entry, entry.target);
        items.append(entry);
    }

    // Finished when every item not in place is still staged.
    const bool finishable = std::all_of(items.cbegin(), items.cend(), [](const JournaledItem &entry) {
        return entry.placed || entry.item.staged.isEmpty() || isNewItem(entry, entry.staged);
    });
    QString line;
    if (finishable) {
        for (const JournaledItem &entry : std::as_const(items)) {
            if (entry.placed)
                continue;
            const Status placed = entry.item.staged.isEmpty() ? moveItem(entry.target, entry.staged)
                                                              : placePreparedItem(entry.staged, entry.target, true);
            if (!placed)
                return {cannot + placed.error().message, false, {}};
        }
        line = u"已完成上次中断的覆盖恢复"_s;
    } else {
        // Set back when every replaced item is still kept: each placed one,
        // and one half placed (set aside, the new item not yet moved).
        QList<std::pair<const JournaledItem *, QString>> back;
        for (const JournaledItem &entry : std::as_const(items)) {
            const bool halfPlaced = !entry.placed && entry.item.replaces && !somethingAt(entry.target);
            if (!entry.placed && !halfPlaced)
                continue;
            if (!entry.item.replaces) {
                back.append({&entry, QString()});
                continue;
            }
            const QString kept = keptReplaced(entry);
            if (kept.isEmpty())
                return {cannot + u"缺少被替换的“"_s + entry.item.relative + u"”"_s, false, {}};
            back.append({&entry, kept});
        }
        for (const auto &[entry, kept] : std::as_const(back)) {
            Status restored;
            if (kept.isEmpty()) // nothing stood there: the new item goes into the incoming folder
                restored = moveItem(entry->target, entry->staged + u"-new"_s);
            else if (!entry->item.staged.isEmpty() && somethingAt(entry->target))
                restored = placePreparedItem(kept, entry->target, true);
            else
                restored = moveItem(kept, entry->target);
            if (!restored)
                return {cannot + restored.error().message, false, {}};
        }
        line = u"已撤回上次中断的覆盖恢复"_s;
    }
    (void)TextFile::syncFolderEntries(standardizedPath(root));
    (void)TextFile::syncFolderEntries(standardizedPath(root) + u"/.norvelle"_s);
    if (Status removed = removeOverwriteJournal(root); !removed)
        return {line + u"；恢复记录删除失败："_s + removed.error().message, true, {}};
    return {line, true, incoming};
}
