#include "backup/OverwriteJournal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QSet>

#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupRestore.h"
#include "backup/PackageFiles.h"
#include "backup/StagingLeftovers.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"

using namespace Qt::StringLiterals;

namespace {

const QString kStoreFolder = u".norvelle"_s;
const QString kIncomingPrefix = u".norvelle/restore-incoming-"_s;
// In the incoming folder: its content is the journal's token.
const QString kMarkerName = u"journal-marker"_s;

qint64 nanoseconds(const struct statx_timestamp &stamp)
{
    return qint64(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
}

// What stands at a path: its identity and, for a file, size and stamp.
struct Standing {
    OverwriteJournalIdentity identity;
    bool folder = false;
    bool regular = false;
    qint64 size = 0;
    qint64 modified = 0;
};

Standing standingOf(const struct statx &status)
{
    Standing found;
    found.identity.device = qint64(makedev(status.stx_dev_major, status.stx_dev_minor));
    found.identity.inode = qint64(status.stx_ino);
    found.identity.born = (status.stx_mask & STATX_BTIME) ? nanoseconds(status.stx_btime) : 0;
    found.identity.changed = nanoseconds(status.stx_ctime);
    found.folder = S_ISDIR(status.stx_mode);
    found.regular = S_ISREG(status.stx_mode);
    found.size = qint64(status.stx_size);
    found.modified = nanoseconds(status.stx_mtime);
    return found;
}

// What stands at `path` itself (a link is not followed unless `follow`).
std::optional<Standing> standingAt(const QString &path, bool follow = false)
{
    struct statx status {
    };
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), follow ? 0 : AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return std::nullopt;
    return standingOf(status);
}

bool somethingAt(const QString &path)
{
    return standingAt(path).has_value();
}

bool sameIdentity(const OverwriteJournalIdentity &recorded, const OverwriteJournalIdentity &found)
{
    return recorded.device == found.device && recorded.inode == found.inode && recorded.born == found.born;
}

// The atomic writer's temporary sibling: the program's own write under way
// (or cut off), never a file of the book, and gone by the time it is read.
bool isWriterTemporary(const QString &name)
{
    return !TextFile::realFileOfTemporarySibling(name).isEmpty();
}

// The files below `path` (or `path` itself, when it is no folder), as they
// stand: links and special files as entries of their own, never followed.
QList<OverwriteJournalFile> filesHeldAt(const QString &path)
{
    QList<OverwriteJournalFile> files;
    const auto top = standingAt(path);
    if (!top)
        return files;
    if (!top->folder) {
        files.append({QString(), top->size, top->modified, top->identity.inode});
        return files;
    }
    DirectoryListing::walk(
        path,
        [&files](const DirectoryListing::Entry &entry, const QString &rest) {
            if (entry.isDirectory)
                return true;
            if (isWriterTemporary(entry.name))
                return false;
            if (const auto found = standingAt(entry.path); found && !found->folder)
                files.append({rest, found->size, found->modified, found->identity.inode});
            return false;
        },
        DirectoryListing::Hidden::include);
    return files;
}

// A name in the incoming folder: one component, nothing that leaves it.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

// Whether every folder from the vault down to `relative` (clean,
// vault-relative; "" is the vault itself) is a real folder: lstat at each
// level, so no link on the way leads out or elsewhere.
bool isRealFolderBelow(const QString &root, const QString &relative)
{
    QString path = root;
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        if (!DirectoryListing::isDirectory(path))
            return false;
    }
    return true;
}

// One of the stores the program writes itself (the overwrite's store
// entries): a change found there after the journal is the restoring
// program's own, made before the kill, never the writer's.
bool isProgramStore(const QString &relative)
{
    if (!relative.startsWith(kStoreFolder + u'/'))
        return false;
    return backupRestoreStoreEntries().contains(relative.mid(kStoreFolder.size() + 1).section(u'/', 0, 0));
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
    if (depth > 8 || !DirectoryListing::isDirectory(path))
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
    bool programStore = false;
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
    bool foreign = false;   // a path of it in the incoming folder holds something else
};

bool isNewItem(const OverwriteJournalItem &item, const QString &path)
{
    const auto found = standingAt(path);
    return found && sameIdentity({item.device, item.inode, item.born, 0}, found->identity);
}

bool isReplacedItem(const OverwriteJournalItem &item, const QString &path)
{
    if (!item.replaces || item.replacedInode == 0)
        return false;
    const auto found = standingAt(path);
    if (!found || !sameIdentity({item.replacedDevice, item.replacedInode, item.replacedBorn, 0}, found->identity))
        return false;
    return found->folder || (found->size == item.replacedSize && found->modified == item.replacedModified);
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
    // The journal's paths in the incoming folder hold what it names there, or nothing.
    const auto holdsOwn = [&](const QString &path, bool newItem) {
        return !somethingAt(path) || isReplacedItem(item, path) || (newItem && isNewItem(item, path));
    };
    entry.foreign = !holdsOwn(entry.staged, !entry.goes()) || !holdsOwn(beside, false) ||
                    !holdsOwn(entry.staged + u"-new"_s, true);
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

// A name beside `path` that nothing takes yet: `path`, then "-2", "-3", …
QString freeNameFor(const QString &path)
{
    QString free = path;
    for (int n = 2; somethingAt(free); ++n)
        free = path + u'-' + QString::number(n);
    return free;
}

// Where an incoming folder that may hold originals is kept: a name no sweep takes.
QString keptFolderFor(const QString &incoming)
{
    return freeNameFor(deletingLastPathComponent(incoming) + u"/restore-kept-"_s +
                       lastPathComponent(incoming).mid(u"restore-incoming-"_s.size()));
}

// The real incoming folders of the vault's .norvelle (those a journal that
// cannot be told may own).
QStringList incomingFoldersOf(const QString &root)
{
    QStringList folders;
    for (const DirectoryListing::Entry &entry : DirectoryListing::list(root + u'/' + kStoreFolder, -1,
                                                                      DirectoryListing::Hidden::include)
                                                    .value_or(QList<DirectoryListing::Entry>())) {
        if (entry.isDirectory && isRestoreIncomingName(entry.name))
            folders.append(entry.path);
    }
    return folders;
}

// A journal that proves nothing (it names what `why` says): set aside
// unexecuted, once its incoming folders (which may hold replaced originals)
// are kept under names no sweep takes; while one cannot be renamed, the
// journal stays where it is and protects them.
SettledOverwrite setAsideUnproven(const QString &root, const QString &journalPath, const QString &why,
                                  const QStringList &incomingFolders)
{
    QString line = why + u"；未移动或删除任何文件"_s;
    QStringList keptNames;
    for (const QString &incoming : incomingFolders) {
        if (!DirectoryListing::isDirectory(incoming))
            continue;
        const QString kept = keptFolderFor(incoming);
        if (Status moved = moveItem(incoming, kept, relativeFolderName(root, incoming)); !moved)
            return {line + u"；暂存文件夹未能改名（"_s + moved.error().message + u"），暂存的条目和被替换的原件在 "_s +
                        relativeFolderName(root, incoming) + u"；记录留在原处，下次打开会再次核对"_s,
                    false, {}};
        keptNames.append(relativeFolderName(root, kept));
    }
    if (!keptNames.isEmpty())
        line += u"，Vault 可能停在覆盖到一半的状态；暂存的条目和被替换的原件在 "_s + keptNames.join(u'、');
    const QString aside = freeNameFor(journalPath + u".unproven-"_s + fileStampNow());
    if (!moveItem(journalPath, aside, relativeFolderName(root, journalPath)))
        return {line + u"；记录未能移开，下次打开会再次核对"_s, false, {}};
    (void)TextFile::syncFolderEntries(deletingLastPathComponent(journalPath));
    return {line + u"；记录已移到 "_s + relativeFolderName(root, aside), true, {}};
}

const QString kUnproven =
    u"发现一份上次覆盖恢复的记录，但记下的文件与磁盘上的对不上（复制来的 Vault 或手写的记录）"_s;

QString notARealFolder(const QString &relative)
{
    return u"发现一份上次覆盖恢复的记录，但其中的“"_s + relative + u"”不是 Vault 内的真实文件夹"_s;
}

// A file in the incoming folder after the settle that the restore did not
// stage as it stands: `from` (absolute) goes to `kept` below the kept folder.
struct KeptFile {
    QString from;
    QString kept;
};

// The files below `path` (or `path` itself) that none of `records` names
// as they stand (path below `path`, size, stamp, inode); `keptPrefix` is
// where such a file goes below the kept folder.
void collectUnrecorded(const QString &path, const QList<const QList<OverwriteJournalFile> *> &records,
                       const QString &keptPrefix, QList<KeptFile> &found)
{
    // A path both records name (a new item and the one it replaced) may
    // stand as either.
    QHash<QString, QList<OverwriteJournalFile>> all;
    for (const QList<OverwriteJournalFile> *list : records) {
        for (const OverwriteJournalFile &file : *list)
            all[file.path].append(file);
    }
    const auto recorded = [&all](const QString &rest, const Standing &standing) {
        const auto files = all.constFind(rest);
        if (files == all.cend())
            return false;
        return std::any_of(files->cbegin(), files->cend(), [&standing](const OverwriteJournalFile &file) {
            return file.size == standing.size && file.modified == standing.modified &&
                   file.inode == standing.identity.inode;
        });
    };
    const auto below = [&keptPrefix](const QString &rest) {
        return rest.isEmpty() ? keptPrefix : keptPrefix + u'/' + rest;
    };
    const auto top = standingAt(path);
    if (!top)
        return;
    if (!top->folder) {
        if (!recorded(QString(), *top))
            found.append({path, keptPrefix});
        return;
    }
    DirectoryListing::walk(
        path,
        [&](const DirectoryListing::Entry &entry, const QString &rest) {
            if (entry.isDirectory)
                return true;
            if (isWriterTemporary(entry.name))
                return false;
            if (const auto standing = standingAt(entry.path); standing && !recorded(rest, *standing))
                found.append({entry.path, below(rest)});
            return false;
        },
        DirectoryListing::Hidden::include);
}

// What the incoming folder holds after the settle that the restore did not
// stage as it stands: what the writer changed or added in an item after the
// journal (kept at its place in the vault), and anything else put there
// (kept at its place in the incoming folder). The program's own stores are
// left out: a change there is the restoring program's.
QList<KeptFile> unstagedFilesOf(const OverwriteJournal &journal, const QList<JournaledItem> &items,
                                const QString &incoming)
{
    QHash<QString, const JournaledItem *> owners;
    for (const JournaledItem &entry : items) {
        const QString name = lastPathComponent(entry.staged);
        for (const QString &suffix : {QString(), u"-old"_s, u"-new"_s})
            owners.insert(name + suffix, &entry);
    }
    QList<KeptFile> found;
    for (const DirectoryListing::Entry &entry : DirectoryListing::list(incoming, -1, DirectoryListing::Hidden::include)
                                                    .value_or(QList<DirectoryListing::Entry>())) {
        if (entry.name == kMarkerName && entry.isRegularFile)
            continue;
        if (const JournaledItem *owner = owners.value(entry.name)) {
            if (!owner->programStore)
                collectUnrecorded(entry.path, {&owner->item.stagedFiles, &owner->item.replacedFiles},
                                  owner->item.relative, found);
            continue;
        }
        // The unpacked backup's rest, recorded by its path in the incoming folder.
        QList<OverwriteJournalFile> unpacked;
        for (const OverwriteJournalFile &file : journal.unpackedFiles) {
            if (file.path == entry.name)
                unpacked.append({QString(), file.size, file.modified, file.inode});
            else if (file.path.startsWith(entry.name + u'/'))
                unpacked.append({file.path.mid(entry.name.size() + 1), file.size, file.modified, file.inode});
        }
        collectUnrecorded(entry.path, {&unpacked}, entry.name, found);
    }
    std::sort(found.begin(), found.end(), [](const KeptFile &a, const KeptFile &b) {
        return QStringView(a.kept).toUcs4() < QStringView(b.kept).toUcs4();
    });
    return found;
}

// Moves each file into the kept folder at its own place there (its folders
// made; a name taken there gets "-2", …).
Status keepFiles(const QList<KeptFile> &files, const QString &kept, const QString &root)
{
    for (const KeptFile &file : files) {
        const QString target = kept + u'/' + file.kept;
        if (Status made = TextFile::ensureFolder(deletingLastPathComponent(target)); !made)
            return made;
        if (Status moved = moveItem(file.from, freeNameFor(target), relativeFolderName(root, file.from)); !moved)
            return moved;
    }
    return {};
}

QString keptFilesNote(const QList<KeptFile> &files, const QString &keptName)
{
    QStringList names;
    for (qsizetype i = 0; i < files.size() && i < 5; ++i)
        names.append(u"“"_s + files.at(i).kept + u"”"_s);
    QString note = u"；%1 个已改动的文件保留在 "_s.arg(files.size()) + keptName + u"："_s + names.join(u'、');
    if (files.size() > names.size())
        note += u" 等"_s;
    return note;
}

OverwriteJournalIdentity folderIdentity(const QString &path, bool follow)
{
    OverwriteJournalIdentity identity;
    if (const auto found = standingAt(path, follow))
        identity = {found->identity.device, found->identity.inode, found->identity.born, 0};
    return identity;
}

// Whether the marker in `incoming` is the one the journal records: its
// content and its identity (the birth time, or where the file system keeps
// none the status change time, which no copy can set).
bool markerProves(const OverwriteJournal &journal, const QString &incoming)
{
    if (journal.schemaVersion < 3 || journal.token.isEmpty() || journal.marker.inode == 0)
        return false;
    const int fd = ::open(QFile::encodeName(incoming + u'/' + kMarkerName).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct statx status {
    };
    QByteArray bytes(256, '\0');
    ssize_t length = -1;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) == 0 && S_ISREG(status.stx_mode))
        length = ::read(fd, bytes.data(), size_t(bytes.size()));
    ::close(fd);
    if (length < 0)
        return false;
    bytes.truncate(length);
    const OverwriteJournalIdentity found = standingOf(status).identity;
    return bytes == journal.token.toUtf8() && sameIdentity(journal.marker, found) &&
           (journal.marker.born != 0 || journal.marker.changed == found.changed);
}

// The journal's incoming folder (absolute), "" when it names none of the
// form ".norvelle/restore-incoming-<name>".
QString incomingFolderOf(const QString &vault, const OverwriteJournal &journal)
{
    if (!journal.incoming.startsWith(kIncomingPrefix) || !isPlainName(journal.incoming.mid(kStoreFolder.size() + 1)))
        return QString();
    return vault + u'/' + journal.incoming;
}

} // namespace

std::optional<OverwriteJournalIdentity> itemIdentity(const QString &path)
{
    const auto found = standingAt(path);
    if (!found)
        return std::nullopt;
    return OverwriteJournalIdentity{found->identity.device, found->identity.inode, found->identity.born, 0};
}

bool recordReplacedIdentity(OverwriteJournalItem &item, const QString &path)
{
    const auto found = standingAt(path);
    if (!found)
        return false;
    item.replacedDevice = found->identity.device;
    item.replacedInode = found->identity.inode;
    item.replacedBorn = found->identity.born;
    item.replacedSize = found->size;
    item.replacedModified = found->modified;
    item.replacedFiles = filesHeldAt(path);
    return true;
}

bool recordStagedIdentity(OverwriteJournalItem &item, const QString &path)
{
    const auto found = standingAt(path);
    if (!found)
        return false;
    item.device = found->identity.device;
    item.inode = found->identity.inode;
    item.born = found->identity.born;
    item.stagedFiles = filesHeldAt(path);
    return true;
}

Status writeOverwriteJournal(const QString &root, OverwriteJournal journal)
{
    const QString vault = standardizedPath(root);
    const QString incoming = vault + u'/' + journal.incoming;
    const QString marker = incoming + u'/' + kMarkerName;
    journal.token = newUpperUuidString();
    if (somethingAt(marker)) {
        if (Status removed = VaultFiles::remove(vault, marker); !removed)
            return removed;
    }
    if (Status written = VaultFiles::createNewFile(vault, marker, journal.token.toUtf8()); !written)
        return written;
    if (Status synced = TextFile::syncFolderEntries(incoming); !synced)
        return synced;
    const auto found = standingAt(marker);
    if (!found)
        return failure(AppError::fromErrno(errno, u"读取"_s, marker));
    journal.marker = found->identity;
    journal.vault = folderIdentity(vault, true);
    journal.staging = folderIdentity(incoming, false);
    // What lies in the incoming folder besides the items: the unpacked backup's rest.
    QSet<QString> named{kMarkerName};
    for (const OverwriteJournalItem &item : std::as_const(journal.items))
        named.insert(item.staged.isEmpty() ? item.aside : item.staged);
    for (const DirectoryListing::Entry &entry :
         DirectoryListing::list(incoming, -1, DirectoryListing::Hidden::include).value_or(QList<DirectoryListing::Entry>())) {
        if (named.contains(entry.name))
            continue;
        for (OverwriteJournalFile file : filesHeldAt(entry.path)) {
            file.path = file.path.isEmpty() ? entry.name : entry.name + u'/' + file.path;
            journal.unpackedFiles.append(file);
        }
    }
    auto written = writeJSONFile(journal, ProjectVaultPaths(vault).restoreJournalFile());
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
    return read.loaded() ? incomingFolderOf(standardizedPath(root), read.value) : QString();
}

SettledOverwrite settleInterruptedOverwrite(const QString &root)
{
    const QString path = ProjectVaultPaths(root).restoreJournalFile();
    if (root.isEmpty() || !somethingAt(path))
        return {};
    const QString vault = standardizedPath(root);
    const QString cannot = u"上次中断的覆盖恢复无法完成："_s;
    // Nothing is moved, renamed or read through a .norvelle that is no real folder.
    if (!isRealFolderBelow(vault, kStoreFolder))
        return {cannot + kStoreFolder + u" 不是 Vault 内的真实文件夹，未移动或删除任何文件"_s, false, {}};

    // A journal that cannot be read, or names what cannot be its own, is set
    // aside once its incoming folders are kept: every one of the vault's when
    // its own cannot be told.
    const auto malformed = [&](const QString &reason, const QStringList &folders) {
        return setAsideUnproven(vault, path, u"发现一份无法读取的上次覆盖恢复记录（"_s + reason + u"）"_s, folders);
    };
    const auto journalFile = standingAt(path);
    if (!journalFile || !journalFile->regular)
        return malformed(u"记录不是普通文件"_s, incomingFoldersOf(vault));
    const StoreRead<OverwriteJournal> read = readJsonStore<OverwriteJournal>(path);
    if (!read.loaded())
        return malformed(read.unreadable() ? read.error.message : u"记录为空"_s, incomingFoldersOf(vault));
    const OverwriteJournal &journal = read.value;
    const QString incoming = incomingFolderOf(vault, journal);
    if (incoming.isEmpty())
        return malformed(u"记录中的暂存文件夹无效"_s, incomingFoldersOf(vault));
    for (const OverwriteJournalItem &item : journal.items) {
        const QString name = item.staged.isEmpty() ? item.aside : item.staged;
        // Written clean: a path its cleaning changes, or that leaves the vault, is none of its.
        if (vaultPathByText(vault, item.relative) != vault + u'/' + item.relative || !isPlainName(name) ||
            name == kMarkerName)
            return malformed(u"记录中的条目无效"_s, {incoming});
    }
    if (!somethingAt(incoming))
        return setAsideUnproven(vault, path, kUnproven, {});
    if (!DirectoryListing::isDirectory(incoming))
        return setAsideUnproven(vault, path, notARealFolder(journal.incoming), {});
    for (const OverwriteJournalItem &item : journal.items) {
        const QString parent = item.relative.contains(u'/') ? deletingLastPathComponent(item.relative) : QString();
        if (!isRealFolderBelow(vault, parent))
            return setAsideUnproven(vault, path, notARealFolder(parent), {incoming});
    }
    // The incoming folder is the journal's own, in this vault: what a copy
    // of the vault, or a journal moved from another, cannot carry.
    if (!markerProves(journal, incoming) || !sameIdentity(journal.vault, folderIdentity(vault, true)) ||
        !sameIdentity(journal.staging, folderIdentity(incoming, false)))
        return setAsideUnproven(vault, path, kUnproven, {incoming});

    using State = JournaledItem::State;
    QList<JournaledItem> items;
    for (const OverwriteJournalItem &item : journal.items) {
        const QString name = item.staged.isEmpty() ? item.aside : item.staged;
        JournaledItem entry{item, vault + u'/' + item.relative, incoming + u'/' + name, isProgramStore(item.relative)};
        judge(entry);
        items.append(entry);
    }
    // Nothing of it is what the journal names, or a path of it in the
    // incoming folder holds something else: it proves nothing and is not
    // executed.
    if (std::none_of(items.cbegin(), items.cend(), [](const JournaledItem &entry) { return entry.proves; }) ||
        std::any_of(items.cbegin(), items.cend(), [](const JournaledItem &entry) { return entry.foreign; }))
        return setAsideUnproven(vault, path, kUnproven, {incoming});
    const QString keptNote = u"；暂存的条目和被替换的原件保留在 "_s + relativeFolderName(vault, incoming);

    // An item whose place holds something under another identity was
    // written again after the journal: the writer's stays as it stands,
    // neither finished nor set back; one of the program's own stores was the
    // restoring program's write, and is settled like the rest where its
    // staged or replaced item is still kept.
    QStringList rewritten;
    for (const JournaledItem &entry : std::as_const(items)) {
        if (entry.state == State::unknown && !entry.programStore)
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
            if (entry.state == State::placed)
                continue;
            Status placed;
            if (entry.state == State::unknown) {
                if (entry.programStore && entry.newStaged)
                    placed = placePreparedItem(entry.staged, entry.target, true);
            } else {
                placed = entry.goes() ? moveItem(entry.target, entry.staged, entry.item.relative)
                                      : placePreparedItem(entry.staged, entry.target, true);
            }
            if (!placed)
                return {cannot + u"“"_s + entry.item.relative + u"”："_s + placed.error().message + keptNote, false,
                        {}};
        }
        line = u"已完成上次中断的覆盖恢复"_s + rewrittenNote;
    } else if (std::all_of(items.cbegin(), items.cend(), settable)) {
        for (const JournaledItem &entry : std::as_const(items)) {
            if (entry.state == State::before)
                continue;
            Status restored;
            if (entry.state == State::unknown) {
                if (entry.programStore && !entry.kept.isEmpty())
                    restored = placePreparedItem(entry.kept, entry.target, true);
                else
                    keepIncoming = keepIncoming || !entry.kept.isEmpty();
            } else if (!entry.item.replaces) {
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
    (void)TextFile::syncFolderEntries(vault);
    (void)TextFile::syncFolderEntries(vault + u'/' + kStoreFolder);

    // What the incoming folder now holds that the restore did not stage as
    // it stands is kept before the rest goes.
    const QList<KeptFile> unstaged = unstagedFilesOf(journal, items, incoming);
    QString keptFolder;
    if (keepIncoming || !unstaged.isEmpty()) {
        keptFolder = keptFolderFor(incoming);
        QString from = incoming;
        Status kept;
        if (keepIncoming) {
            kept = moveItem(incoming, keptFolder, relativeFolderName(vault, incoming));
            from = keptFolder;
        }
        if (kept) {
            QList<KeptFile> moved = unstaged;
            for (KeptFile &file : moved)
                file.from = from + file.from.mid(incoming.size());
            kept = keepFiles(moved, keptFolder, vault);
        }
        if (!kept)
            return {line + u"；未能移到 "_s + relativeFolderName(vault, keptFolder) + u"（"_s +
                        kept.error().message + u"）"_s + keptNote + u"；记录留在原处，下次打开会再次核对"_s,
                    false, {}};
        (void)TextFile::syncFolderEntries(vault + u'/' + kStoreFolder);
    }
    const QString keptName = relativeFolderName(vault, keptFolder);
    if (!unstaged.isEmpty())
        line += keptFilesNote(unstaged, keptName);
    if (Status removed = removeOverwriteJournal(vault); !removed)
        return {line + u"；恢复记录删除失败："_s + removed.error().message, true, {}};
    if (keepIncoming)
        return {line + u"；被替换的原件保留在 "_s + keptName, true, {}};
    return {line, true, incoming};
}
