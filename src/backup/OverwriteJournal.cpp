#include "backup/OverwriteJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

#include "app/Clock.h"
#include "app/DirectoryListing.h"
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

// A rename that never replaces what stands at `to`; a failure names the
// item by its place in the vault.
Status moveItem(const QString &from, const QString &to, const QString &relative)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EINVAL || errno == ENOSYS) {
        if (somethingAt(to))
            return failure(AppError::fromErrno(EEXIST, u"移动"_s, relative));
        if (::rename(source.constData(), target.constData()) == 0)
            return {};
    }
    return failure(AppError::fromErrno(errno, u"移动"_s, relative));
}

// Whether `path` is a real folder holding nothing but folders (as the
// start-up makes store folders): an empty folder made after the kill.
bool isEmptyFolderTree(const QString &path, int depth = 0)
{
    struct stat status {
    };
    if (depth > 8 || ::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    const auto entries = DirectoryListing::list(path, -1, DirectoryListing::Hidden::include);
    if (!entries || entries->size() > 32)
        return false;
    return std::all_of(entries->cbegin(), entries->cend(), [depth](const DirectoryListing::Entry &entry) {
        return entry.isDirectory && isEmptyFolderTree(entry.path, depth + 1);
    });
}

// Removes such a tree, deepest first; rmdir refuses a folder that holds
// anything, so nothing but empty folders can go.
Status removeEmptyFolderTree(const QString &path, const QString &relative)
{
    for (const DirectoryListing::Entry &entry :
         DirectoryListing::list(path, -1, DirectoryListing::Hidden::include).value_or(QList<DirectoryListing::Entry>())) {
        if (Status removed = removeEmptyFolderTree(entry.path, relative); !removed)
            return removed;
    }
    if (::rmdir(QFile::encodeName(path).constData()) != 0)
        return failure(AppError::fromErrno(errno, u"移开"_s, relative));
    return {};
}

// One journaled item with its paths and what was found of it.
struct JournaledItem {
    OverwriteJournalItem item;
    QString target;
    QString staged; // the new item's staged path, or where the item goes
    bool goes() const { return item.staged.isEmpty(); }

    enum class State {
        before,  // nothing of it happened: the replaced item (or nothing) at its place
        half,    // set aside in the first of two renames, the new item not yet moved
        placed,  // the new item at its place (or, for one that goes, nothing)
        unknown, // what stands there is not what the journal names
    };
    State state = State::unknown;
    bool newStaged = false; // the new item still in the incoming folder
    QString kept;           // where the replaced item is kept, "" when nowhere
    bool proves = false;    // something of it matches the journal
};

bool isNewItem(const OverwriteJournalItem &item, const QString &path)
{
    const auto identity = itemIdentity(path);
    return identity && identity->first == item.device && identity->second == item.inode;
}

bool isReplacedItem(const OverwriteJournalItem &item, const QString &path)
{
    if (!item.replaces || item.replacedInode == 0)
        return false;
    struct stat status {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    if (qint64(status.st_dev) != item.replacedDevice || qint64(status.st_ino) != item.replacedInode)
        return false;
    if (S_ISDIR(status.st_mode))
        return true;
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    return qint64(status.st_size) == item.replacedSize && modified == item.replacedModified;
}

// What is found of `entry` on disk. The replaced item is kept at the staged
// path after an exchange, beside it ("-old") where the file system moves in
// two renames; a file kept whole (one the before-restore backup did not
// hold) was staged as a hard link of itself, so its new and replaced items
// are the same file.
void judge(JournaledItem &entry)
{
    const OverwriteJournalItem &item = entry.item;
    const bool absent = !somethingAt(entry.target);
    // Nothing, or an empty folder the start-up made after the kill.
    const bool vacant = absent || isEmptyFolderTree(entry.target);
    const bool replacedThere = isReplacedItem(item, entry.target);
    const QString beside = entry.staged + u"-old"_s;
    if (isReplacedItem(item, entry.staged))
        entry.kept = entry.staged;
    else if (isReplacedItem(item, beside))
        entry.kept = beside;
    using State = JournaledItem::State;
    if (entry.goes()) {
        if (replacedThere)
            entry.state = somethingAt(entry.staged) ? State::unknown : State::before;
        else if (vacant)
            entry.state = State::placed;
        entry.proves = replacedThere || !entry.kept.isEmpty();
        return;
    }
    const bool newThere = isNewItem(item, entry.target);
    entry.newStaged = isNewItem(item, entry.staged);
    if (newThere)
        entry.state = State::placed;
    else if (item.replaces ? replacedThere : vacant)
        entry.state = State::before;
    else if (item.replaces && vacant && entry.kept == beside)
        entry.state = State::half;
    entry.proves = newThere || entry.newStaged || replacedThere || !entry.kept.isEmpty();
}

QString relativeFolderName(const QString &root, const QString &path)
{
    return vaultRelativePath(root, path);
}

// Where an incoming folder that may hold originals is kept: a name no sweep takes.
QString keptFolderFor(const QString &incoming)
{
    return deletingLastPathComponent(incoming) + u"/restore-kept-"_s +
           lastPathComponent(incoming).mid(u"restore-incoming-"_s.size());
}

// A journal of which nothing matches: set aside unexecuted, its incoming
// folder (which may hold replaced originals) kept under a name no sweep takes.
SettledOverwrite setAsideUnproven(const QString &root, const QString &journalPath, const QString &incoming)
{
    QString line = u"发现一份上次覆盖恢复的记录，但记下的文件与磁盘上的对不上（复制来的 Vault 或手写的记录）；"
                   u"未移动或删除任何文件"_s;
    if (!incoming.isEmpty() && DirectoryListing::isDirectory(incoming)) {
        const QString kept = keptFolderFor(incoming);
        if (moveItem(incoming, kept, relativeFolderName(root, incoming)))
            line += u"，Vault 可能停在覆盖到一半的状态；暂存的条目和被替换的原件在 "_s + relativeFolderName(root, kept);
        else
            line += u"；暂存的条目和被替换的原件在 "_s + relativeFolderName(root, incoming);
    }
    const QString base = journalPath + u".unproven-"_s + fileStampNow();
    QString aside = base;
    for (int n = 2; somethingAt(aside); ++n)
        aside = base + u'-' + QString::number(n);
    if (!moveItem(journalPath, aside, relativeFolderName(root, journalPath)))
        return {line + u"；记录未能移开，下次打开会再次核对"_s, false, {}};
    (void)TextFile::syncFolderEntries(deletingLastPathComponent(journalPath));
    return {line + u"；记录已移到 "_s + relativeFolderName(root, aside), true, {}};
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

bool recordReplacedIdentity(OverwriteJournalItem &item, const QString &path)
{
    struct stat status {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    item.replacedDevice = qint64(status.st_dev);
    item.replacedInode = qint64(status.st_ino);
    item.replacedSize = qint64(status.st_size);
    item.replacedModified = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    return true;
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

    using State = JournaledItem::State;
    QList<JournaledItem> items;
    for (const OverwriteJournalItem &item : journal.items) {
        const Result<QString> target = VaultFiles::resolve(root, item.relative);
        const QString name = item.staged.isEmpty() ? item.aside : item.staged;
        if (!target || item.relative.isEmpty() || !isPlainName(name))
            return {cannot + (target ? u"记录中的条目无效"_s : target.error().message), false, {}};
        JournaledItem entry{item, *target, incoming + u'/' + name};
        judge(entry);
        items.append(entry);
    }
    // Nothing of it is what the journal names: it was never this vault's
    // (copied with it, written by hand) and is not executed.
    if (std::none_of(items.cbegin(), items.cend(), [](const JournaledItem &entry) { return entry.proves; }))
        return setAsideUnproven(root, path, incoming);
    const QString keptNote = u"；暂存的条目和被替换的原件保留在 "_s + relativeFolderName(root, incoming);

    // An item whose place holds something under another identity was
    // written again after the journal (a store the program saved meanwhile):
    // it stays as it stands, neither finished nor set back.
    QStringList rewritten;
    for (const JournaledItem &entry : std::as_const(items)) {
        if (entry.state == State::unknown)
            rewritten.append(u"“"_s + entry.item.relative + u"”"_s);
    }
    const QString rewrittenNote =
        rewritten.isEmpty() ? QString() : u"；"_s + rewritten.join(u'、') + u"在中断后已被改写，保留现状"_s;

    // Finished when every item not in place is still staged and its place
    // holds what the journal names, or nothing.
    const bool finishable = std::all_of(items.cbegin(), items.cend(), [](const JournaledItem &entry) {
        if (entry.state == State::placed || entry.state == State::unknown)
            return true;
        return entry.goes() || entry.newStaged;
    });
    // Set back when every item that was moved still has its replaced item kept.
    const auto settable = [](const JournaledItem &entry) {
        switch (entry.state) {
        case State::before:
        case State::unknown:
            return true;
        case State::half:
            return !entry.kept.isEmpty();
        case State::placed:
            return entry.item.replaces ? !entry.kept.isEmpty() : true;
        }
        return false;
    };
    QString line;
    // Set back, the incoming folder still holds the originals of items
    // rewritten meanwhile: it is kept.
    bool keepIncoming = false;
    if (finishable) {
        for (const JournaledItem &entry : std::as_const(items)) {
            if (entry.state == State::placed || entry.state == State::unknown)
                continue;
            const Status placed = entry.goes() ? moveItem(entry.target, entry.staged, entry.item.relative)
                                               : placePreparedItem(entry.staged, entry.target, true);
            if (!placed)
                return {cannot + u"“"_s + entry.item.relative + u"”："_s + placed.error().message + keptNote, false,
                        {}};
        }
        line = u"已完成上次中断的覆盖恢复"_s + rewrittenNote;
    } else if (std::all_of(items.cbegin(), items.cend(), settable)) {
        for (const JournaledItem &entry : std::as_const(items)) {
            if (entry.state == State::unknown)
                keepIncoming = keepIncoming || !entry.kept.isEmpty();
            if (entry.state == State::before || entry.state == State::unknown)
                continue;
            Status restored;
            if (!entry.item.replaces) {
                // Nothing stood there: the new item goes into the incoming folder.
                restored = moveItem(entry.target, entry.staged + u"-new"_s, entry.item.relative);
            } else if (entry.state == State::placed && !entry.goes()) {
                restored = placePreparedItem(entry.kept, entry.target, true);
            } else {
                // Its place is empty, or holds an empty folder made meanwhile.
                if (somethingAt(entry.target))
                    restored = removeEmptyFolderTree(entry.target, entry.item.relative);
                if (restored)
                    restored = moveItem(entry.kept, entry.target, entry.item.relative);
            }
            if (!restored)
                return {cannot + u"“"_s + entry.item.relative + u"”："_s + restored.error().message + keptNote, false,
                        {}};
        }
        line = u"已撤回上次中断的覆盖恢复"_s + rewrittenNote;
    } else {
        // Neither: what is missing, named by its place.
        for (const JournaledItem &entry : std::as_const(items)) {
            if (!settable(entry))
                return {cannot + u"缺少被替换的“"_s + entry.item.relative + u"”"_s + keptNote, false, {}};
        }
        return {cannot + u"记录与磁盘上的文件对不上"_s + keptNote, false, {}};
    }
    (void)TextFile::syncFolderEntries(standardizedPath(root));
    (void)TextFile::syncFolderEntries(standardizedPath(root) + u"/.norvelle"_s);
    if (Status removed = removeOverwriteJournal(root); !removed)
        return {line + u"；恢复记录删除失败："_s + removed.error().message, true, {}};
    if (keepIncoming) {
        const QString kept = keptFolderFor(incoming);
        const bool moved = bool(moveItem(incoming, kept, relativeFolderName(root, incoming)));
        return {line + u"；被替换的原件保留在 "_s + relativeFolderName(root, moved ? kept : incoming), true, {}};
    }
    return {line, true, incoming};
}
