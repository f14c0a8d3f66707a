#include "backup/BackupRestore.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/FileContentCache.h"
#include "app/FileItems.h"
#include "app/Hashing.h"
#include "app/Json.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupIncludeSources.h"
#include "backup/BackupTopic.h"
#include "backup/OverwriteJournal.h"
#include "backup/PackageFiles.h"
#include "backup/PackageManifest.h"
#include "backup/PackageNames.h"
#include "backup/StagingLeftovers.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "platform/ZipArchive.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kManifestName = u"manifest.json"_s;
const QString kPreviewName = u"restore_preview.md"_s;
const QString kStoreMarker = u".norvelle/project.json"_s;
const QString kMacArea = u"__MACOSX"_s;

bool passesMacArea(const QString &path)
{
    return !path.split(u'/').contains(kMacArea);
}

// The paths of the three lists in plain code-point order.
void sortByCodePoints(QStringList &paths)
{
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b) { return QStringView(a).toUcs4() < QStringView(b).toUcs4(); });
}

} // namespace

// ---------------------------------------------------------------- finding the vault folder

QString locateVaultRoot(const QList<BackupPathEntry> &entries)
{
    for (const BackupPathEntry &entry : entries) {
        if (!entry.isFolder && entry.path == kStoreMarker)
            return QString();
    }
    for (const BackupPathEntry &entry : entries) {
        if (entry.isFolder || !entry.path.endsWith(u'/' + kStoreMarker) || !passesMacArea(entry.path))
            continue;
        return entry.path.left(entry.path.size() - kStoreMarker.size() - 1);
    }
    for (const BackupPathEntry &entry : entries) {
        const qsizetype slash = entry.path.indexOf(u'/');
        const QString top = slash < 0 ? entry.path : entry.path.left(slash);
        if (top.isEmpty() || top.startsWith(u'.') || top == kMacArea)
            continue;
        if (entry.isFolder || slash >= 0)
            return top;
    }
    return QString();
}

QString locateVaultRoot(const QString &folder)
{
    const QString root = standardizedPath(folder);
    QList<BackupPathEntry> entries;
    DirectoryListing::walk(
        root,
        [&entries](const DirectoryListing::Entry &entry, const QString &relative) {
            if (!entry.typeKnown)
                return false;
            entries.append(BackupPathEntry{relative, entry.isDirectory});
            return entry.isDirectory;
        },
        DirectoryListing::Hidden::include);
    const QString found = locateVaultRoot(entries);
    return found.isEmpty() ? root : root + u'/' + found;
}

// ---------------------------------------------------------------- reading and unpacking

namespace {

Expected<NORVELLEBackupManifest, QString> decodeManifest(const QByteArray &bytes)
{
    auto decoded = json::fromJsonBytes<NORVELLEBackupManifest>(bytes);
    if (!decoded)
        return unexpected(decoded.error().message);
    return std::move(*decoded);
}

// The manifest.json of an unpacked backup's vault folder.
Expected<NORVELLEBackupManifest, QString> readExtractedManifest(const QString &vaultRoot)
{
    const QString manifestFile = vaultRoot + u'/' + kManifestName;
    if (!QFileInfo(manifestFile).isFile())
        return unexpected(u"备份中没有 manifest.json"_s);
    const auto bytes = TextFile::readBytes(manifestFile);
    if (!bytes)
        return unexpected(bytes.error().message);
    return decodeManifest(*bytes);
}

// A backup ZIP's entries with the vault's folder among them (empty: the top)
// and its manifest as the archive holds it, read once for the budget, the
// unpacking and the manifest's check.
struct ListedBackupArchive : ListedPackage {
    const Expected<QByteArray, QString> &manifestBytes() const { return recordBytes; }

    // The archive's own two files, as the listing names them.
    QStringList ownFiles() const { return {recordPath, prefix() + kPreviewName}; }
};

Expected<ListedBackupArchive, QString> listBackupArchive(const QString &archive)
{
    auto listed = listPackage(archive, kManifestName, u"备份中没有 manifest.json"_s);
    if (!listed)
        return unexpected(listed.error());
    return ListedBackupArchive{std::move(*listed)};
}

} // namespace

Expected<NORVELLEBackupManifest, QString> readBackupArchiveManifest(const QString &archive)
{
    const auto listed = listBackupArchive(archive);
    if (!listed)
        return unexpected(listed.error());
    if (!listed->manifestBytes())
        return unexpected(listed->manifestBytes().error());
    return decodeManifest(*listed->manifestBytes());
}

void removeExtractedBackup(const std::optional<ExtractedBackup> &backup)
{
    if (backup)
        removeScratchFolder(backup->scratchFolder);
}

// The same from the main thread: a backup's thousands of files are unlinked
// on the pool, not in the handler that is done with them.
static void removeExtractedBackupOnPool(const ExtractedBackup &backup)
{
    startBackgroundTask([backup](const TaskHandle &) { removeExtractedBackup(backup); }, TaskPriority::utility);
}

namespace {

const QString kBackupPackage = u"备份包"_s;

// The bytes of the regular files below `root` (links are not followed).
qint64 folderFileBytes(const QString &root)
{
    qint64 bytes = 0;
    DirectoryListing::walk(
        root,
        [&bytes](const DirectoryListing::Entry &entry, const QString &) {
            if (entry.isRegularFile)
                bytes += QFileInfo(entry.path).size();
            return entry.isDirectory;
        },
        DirectoryListing::Hidden::include);
    return bytes;
}

// What a backup may unpack when it replaces `replacedVault` (empty: it
// replaces nothing): every file its manifest names is checked as it is
// written, and one this program wrote (the archive holds exactly those
// files at those sizes, besides the manifest and a preview of a few lines)
// unpacks within the manifest's sizes; an archive from elsewhere has the
// packages' budget, a multiple of its size.
ZipUnpackBudget backupUnpackBudget(const Expected<ListedBackupArchive, QString> &listed, const QString &replacedVault)
{
    const qint64 replaced = replacedVault.isEmpty() ? 0 : folderFileBytes(replacedVault);
    const auto manifest = listed && listed->manifestBytes() ? decodeManifest(*listed->manifestBytes())
                                                            : unexpected(QString());
    if (!manifest)
        return ZipUnpackBudget::replacing(kBackupPackage, replaced);
    constexpr qint64 kPreviewBytes = 64 * 1024;
    const QHash<QString, qint64> own{{kManifestName, listed->manifestBytes()->size()}, {kPreviewName, kPreviewBytes}};
    return packageUnpackBudget(kBackupPackage, *listed, manifest->files, own, replaced);
}

ZipUnpackBudget backupUnpackBudget(const QString &archive, const QString &replacedVault)
{
    return backupUnpackBudget(listBackupArchive(archive), replacedVault);
}

// Unpacks the ZIP into `folder` (made) within the budget of a backup that
// replaces `replacedVault` (empty: nothing), and reads its manifest; the
// caller removes the folder on failure.
Expected<ExtractedBackup, QString> unpackBackupInto(const QString &archive, const QString &folder, ZipSync sync,
                                                    const QString &replacedVault = {})
{
    ExtractedBackup extracted;
    extracted.scratchFolder = folder;
    if (Status made = TextFile::ensureFolder(folder); !made)
        return unexpected(made.error().message);
    if (ZipStatus unpacked = extractZipArchive(archive, folder, backupUnpackBudget(archive, replacedVault), sync); !unpacked)
        return unexpected(unpacked.error().description);
    extracted.vaultRoot = locateVaultRoot(folder);
    auto manifest = readExtractedManifest(extracted.vaultRoot);
    if (!manifest)
        return unexpected(manifest.error());
    extracted.manifest = std::move(*manifest);
    return extracted;
}

} // namespace

Expected<ExtractedBackup, QString> extractBackupArchiveFile(const QString &archive)
{
    const QString scratch = scratchFolderURL(u"NorvelleBackupRestore"_s);
    auto extracted = unpackBackupInto(archive, scratch, ZipSync::none);
    if (!extracted)
        removeScratchFolder(scratch);
    return extracted;
}

// ---------------------------------------------------------------- the preview's comparison

Result<NORVELLEBackupManifestFile> BackupFileHashes::entryOf(const QString &path, const QString &relative)
{
    const std::optional<FileStamp> stamp = fileStampOf(path);
    if (stamp) {
        const QMutexLocker locker(&m_lock);
        const auto kept = m_kept.constFind(path);
        if (kept != m_kept.constEnd() && kept->first == *stamp)
            return NORVELLEBackupManifestFile{relative, stamp->size, kept->second};
    }
    auto entry = backupManifestEntryOfFile(path, relative);
    if (entry && stamp && stamp->isSettled() && stamp->size == entry->byteCount) {
        const QMutexLocker locker(&m_lock);
        m_kept.insert(path, {*stamp, entry->sha256});
    }
    return entry;
}

Result<QHash<QString, NORVELLEBackupManifestFile>> currentBackupFileIndexOf(const BackupIncludeSources &sources,
                                                                            BackupFileHashes &hashes)
{
    // Stores handed to the background writer stand on disk first.
    BackgroundWriter::flushAll();
    auto set = backupIncludeSetOf(sources);
    if (!set)
        return failure(set.error());
    QHash<QString, NORVELLEBackupManifestFile> index;
    index.reserve(set->size());
    for (const ZipEntrySource &entry : std::as_const(*set)) {
        if (entry.kind == ZipEntrySource::Kind::folder || entry.path == kManifestName || entry.path == kPreviewName ||
            index.contains(entry.path))
            continue;
        if (entry.kind == ZipEntrySource::Kind::bytes) {
            index.insert(entry.path, NORVELLEBackupManifestFile{entry.path, entry.bytes.size(),
                                                                Hashing::sha256HexOfBytes(entry.bytes)});
            continue;
        }
        auto file = hashes.entryOf(entry.file, entry.path);
        if (!file)
            return failure(file.error());
        index.insert(entry.path, std::move(*file));
    }
    return index;
}

NORVELLEBackupRestorePreview makeBackupRestorePreviewOf(const NORVELLEBackupManifest &manifest,
                                                        const QHash<QString, NORVELLEBackupManifestFile> &current,
                                                        const QString &archiveName)
{
    NORVELLEBackupRestorePreview preview;
    preview.id = newUuidString();
    preview.archiveName = archiveName;
    preview.projectName = manifest.projectName;
    preview.createdAt = manifest.createdAt;
    preview.comparedAt = displayTimestampNow();
    preview.backupKind = manifest.backupKind;
    preview.fileCount = manifest.fileCount;
    preview.totalBytes = manifest.totalBytes;
    preview.manifestSummaryLine = manifest.summaryLine();
    preview.localFirstTrustLine = u"本地 vault 是主资产；这个 ZIP 是可恢复副本，WebDAV 只上传副本，不做实时同步。"_s;
    // A path listed twice (a hand-edited manifest): its first entry counts.
    QSet<QString> seen;
    for (const NORVELLEBackupManifestFile &file : manifest.files) {
        if (seen.contains(file.relativePath))
            continue;
        seen.insert(file.relativePath);
        const auto now = current.constFind(file.relativePath);
        if (now == current.constEnd())
            preview.addedPaths.append(file.relativePath);
        else if (now->sha256 != file.sha256)
            preview.modifiedPaths.append(file.relativePath);
    }
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (!seen.contains(it.key()))
            preview.removedPaths.append(it.key());
    }
    sortByCodePoints(preview.addedPaths);
    sortByCodePoints(preview.modifiedPaths);
    sortByCodePoints(preview.removedPaths);
    return preview;
}

// ---------------------------------------------------------------- setting the open vault back

const QStringList &backupRestoreCoreNames()
{
    static const QStringList names{u"00_大纲与设定"_s, u"01_正文卷"_s, u"AI_指令集"_s, u".skills"_s, u"skills"_s};
    return names;
}

const QStringList &backupRestoreStoreEntries()
{
    static const QStringList entries{
        u"project.json"_s,
        u"template_manifest.json"_s,
        u"chapter_index.json"_s,
        u"chapter_cards.json"_s,
        u"chapter_collections.json"_s,
        u"skill_growth_queue.json"_s,
        u"ai_workflows.json"_s,
        u"ai_interactions.json"_s,
        u"ai_workflows"_s,
        u"ai_runtime.json"_s,
        u"memory"_s,
        u"settings"_s,
        u"storygraph"_s,
        u"research"_s,
        u"richtext"_s,
    };
    return entries;
}

namespace {

bool standsAt(const QString &path)
{
    struct stat status {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Whether a refused hard link is the file system's (no hard links there, or
// none across the two folders): a copy is made instead.
bool hardLinksRefused(int error)
{
    return error == EPERM || error == EXDEV || error == EOPNOTSUPP;
}

int linkFile(const BackupOverwriteJob &job, const QByteArray &source, const QByteArray &target)
{
    if (job.hardLink)
        return job.hardLink(source, target);
    return ::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), 0) == 0 ? 0 : errno;
}

// Carries what the before-restore backup does not hold of the current item
// `current` (vault-relative `relative`) into the prepared item `prepared`;
// such a file wins over a backup file at its path. Regular files are
// hard-linked (copied where the file system refuses), their data synced;
// links are made again as links, never followed; anything else (a FIFO, a
// socket, a device) is never opened and stays behind, named in `skipped`.
// The atomic writer's temporaries are a store being written beside the
// restore (renamed over their file or gone a moment later), never carried;
// a file gone since it was listed needs no keeping.
// The folders whose entries changed are added to `changedFolders`, for the
// caller to sync.
Status keepUnheldFiles(const BackupOverwriteJob &job, const QString &current, const QString &relative,
                       const QString &prepared, QSet<QString> &changedFolders, QStringList &skipped)
{
    const auto keep = [&](const QString &source, const QString &rest) -> Status {
        const QByteArray from = QFile::encodeName(source);
        struct stat status {
        };
        if (::lstat(from.constData(), &status) != 0)
            return errno == ENOENT ? Status() : failure(AppError::fromErrno(errno, u"读取"_s, source));
        const bool link = S_ISLNK(status.st_mode);
        if (!link && !S_ISREG(status.st_mode)) {
            skipped.append(rest.isEmpty() ? relative : relative + u'/' + rest);
            return {};
        }
        const QString target = rest.isEmpty() ? prepared : prepared + u'/' + rest;
        const QByteArray to = QFile::encodeName(target);
        if (Status made = TextFile::ensureFolder(QFileInfo(target).absolutePath()); !made)
            return made;
        if (standsAt(target)) {
            if (Status removed = FileItems::removeItem(target); !removed)
                return removed;
        }
        if (link) {
            QByteArray pointed(qsizetype(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
            const ssize_t length = ::readlink(from.constData(), pointed.data(), size_t(pointed.size()));
            if (length < 0)
                return failure(AppError::fromErrno(errno, u"读取"_s, source));
            pointed.truncate(length);
            if (::symlink(pointed.constData(), to.constData()) != 0)
                return failure(AppError::fromErrno(errno, u"写入"_s, target));
        } else if (const int linked = linkFile(job, from, to); linked != 0) {
            if (linked == ENOENT && !standsAt(source))
                return {};
            if (!hardLinksRefused(linked))
                return failure(AppError::fromErrno(linked, u"写入"_s, target));
            if (Status copied = copyFileIntoScratch(source, target); !copied)
                return copied;
        }
        if (!link) {
            const int fd = ::open(to.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            const int error = fd < 0 ? errno : ::fdatasync(fd) != 0 ? errno : 0;
            if (fd >= 0)
                ::close(fd);
            if (error != 0)
                return failure(AppError::fromErrno(error, u"写入"_s, target));
        }
        for (QString folder = QFileInfo(target).absolutePath(); folder.size() >= prepared.size();
             folder = QFileInfo(folder).absolutePath())
            changedFolders.insert(folder);
        return {};
    };
    const QSet<QString> &held = job.heldByBeforeRestoreBackup;
    if (!DirectoryListing::isDirectory(current))
        return held.contains(relative) ? Status() : keep(current, QString());
    std::optional<AppError> failed;
    DirectoryListing::walk(
        current,
        [&](const DirectoryListing::Entry &entry, const QString &rest) {
            if (failed)
                return false;
            if (entry.isDirectory)
                return true;
            if (held.contains(relative + u'/' + rest) || !TextFile::realFileOfTemporarySibling(entry.name).isEmpty())
                return false;
            if (Status kept = keep(entry.path, rest); !kept)
                failed = kept.error();
            return false;
        },
        DirectoryListing::Hidden::include);
    if (failed)
        return failure(*failed);
    return {};
}

struct PreparedItem {
    QString relative;
    QString prepared; // empty: nothing takes the item's place
    QString aside;    // then: where it is set aside in the incoming folder
    bool replaces = false;
};

} // namespace

QString newBackupIncomingFolder(const QString &root)
{
    return standardizedPath(root) + u"/.norvelle/restore-incoming-"_s + newUpperUuidString();
}

Expected<BackupOverwriteApplied, BackupOverwriteFailure> applyBackupOverwriteOf(const BackupOverwriteJob &job)
{
    const QString root = standardizedPath(job.root);
    const QString store = root + u"/.norvelle"_s;
    const QString incoming = job.incoming.isEmpty() ? newBackupIncomingFolder(root) : job.incoming;
    const auto fail = [&incoming](bool changed, const QString &reason) {
        (void)FileItems::removeItem(incoming);
        return unexpected(BackupOverwriteFailure{changed, reason});
    };
    if (Status made = TextFile::ensureFolder(incoming); !made)
        return fail(false, made.error().message);

    // The items, vault-relative: the replaced root names, then the store entries.
    QStringList items;
    for (const QString &name : job.replacedNames) {
        if (!items.contains(name))
            items.append(name);
    }
    for (const QString &entry : backupRestoreStoreEntries())
        items.append(u".norvelle/"_s + entry);

    // The unpacked backup must stand while its items are taken: gone (a
    // folder deleted meanwhile), every current item would be taken for one
    // the backup does not hold.
    const QString backupManifest = job.backupRoot + u'/' + kManifestName;
    const auto backupGone = [&] {
        return standsAt(backupManifest)
                   ? std::nullopt
                   : std::optional<QString>(u"解压的备份已不在原处："_s + lastPathComponent(job.backupRoot));
    };
    if (const auto gone = backupGone())
        return fail(false, *gone);

    // Everything copied into the incoming folder first: a full disk here
    // leaves the vault as it was.
    QList<PreparedItem> prepared;
    // The unpacked backup was synced file by file; what staging changes is
    // synced here: the folders of the linked files and the incoming folder.
    QSet<QString> changedFolders{incoming};
    BackupOverwriteApplied applied;
    int number = 0;
    for (const QString &relative : std::as_const(items)) {
        const QString source = job.backupRoot + u'/' + relative;
        const QString current = root + u'/' + relative;
        const QString staged = incoming + u"/item-"_s + QString::number(++number);
        const bool fromBackup = standsAt(source);
        if (fromBackup) {
            // The unpacked backup is thrown away afterwards: moved when it
            // lies on the vault's file system (it is unpacked there), copied
            // otherwise.
            if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(staged).constData()) != 0) {
                if (Status copied = copyItemReplacing(source, staged); !copied)
                    return fail(false, copied.error().message);
            }
        }
        if (standsAt(current)) {
            if (!fromBackup && DirectoryListing::isDirectory(current)) {
                if (Status made = TextFile::ensureFolder(staged); !made)
                    return fail(false, made.error().message);
            }
            if (Status kept =
                    keepUnheldFiles(job, current, relative, staged, changedFolders, applied.skippedSpecialFiles);
                !kept)
                return fail(false, kept.error().message);
            // A folder of which nothing remains goes.
            if (!fromBackup && DirectoryListing::isDirectory(staged) &&
                DirectoryListing::list(staged, 1, DirectoryListing::Hidden::include)
                    .value_or(QList<DirectoryListing::Entry>())
                    .isEmpty())
                (void)FileItems::removeItem(staged);
        } else if (!fromBackup) {
            continue;
        }
        const bool replaces = standsAt(current);
        // An item below the root (the cover in .norvelle/assets) needs its folder.
        if (Status made = TextFile::ensureFolder(QFileInfo(current).absolutePath()); !made)
            return fail(false, made.error().message);
        if (standsAt(staged))
            prepared.append(PreparedItem{relative, staged, QString(), replaces});
        else
            prepared.append(PreparedItem{relative, QString(), u"removed-"_s + QString::number(number), true});
    }
    if (const auto gone = backupGone())
        return fail(false, *gone);
    // Everything staged stands on disk before the first item is replaced.
    for (const QString &folder : std::as_const(changedFolders)) {
        if (!DirectoryListing::isDirectory(folder))
            continue; // a staged folder of which nothing remained
        if (Status synced = TextFile::syncFolderEntries(folder); !synced)
            return fail(false, synced.error().message);
    }

    // The journal, before the first item is replaced: a process ended among
    // the renames leaves it, and the next open finishes them or sets back.
    OverwriteJournal journal;
    journal.incoming = vaultRelativePath(root, incoming);
    for (const PreparedItem &item : std::as_const(prepared)) {
        OverwriteJournalItem entry;
        entry.relative = item.relative;
        entry.replaces = item.replaces;
        // What the item replaces (or what goes) and what it stages, as they
        // stand now, with the files each holds: the open after a kill moves
        // only what still has this identity, and keeps what changed in it.
        if (item.replaces && !recordReplacedIdentity(entry, root + u'/' + item.relative))
            return fail(false, AppError::fromErrno(errno, u"读取"_s, item.relative).message);
        if (item.prepared.isEmpty()) {
            entry.aside = item.aside;
        } else {
            entry.staged = lastPathComponent(item.prepared);
            if (!recordStagedIdentity(entry, item.prepared))
                return fail(false, AppError::fromErrno(errno, u"读取"_s, item.prepared).message);
        }
        journal.items.append(entry);
    }
    if (Status recorded = writeOverwriteJournal(root, journal); !recorded)
        return fail(false, recorded.error().message);
    // A failure reported from here on goes with its journal: the report
    // names what was left, the before-restore backup sets it back.
    const auto failPlacing = [&](bool changed, const QString &reason) {
        (void)removeOverwriteJournal(root);
        return fail(changed, reason);
    };

    // Then each item takes its place in one rename; what it replaces stays
    // in the incoming folder until every item is in place.
    bool changed = false;
    for (const PreparedItem &item : std::as_const(prepared)) {
        if (job.placeHook) {
            if (Status hooked = job.placeHook(item.relative); !hooked)
                return failPlacing(changed, hooked.error().message);
        }
        const QString target = root + u'/' + item.relative;
        Status placed;
        if (!item.prepared.isEmpty()) {
            placed = placePreparedItem(item.prepared, target, true);
        } else {
            // Nothing of it remains: set aside in the incoming folder, which goes.
            const QString aside = incoming + u'/' + item.aside;
            if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(aside).constData()) != 0)
                placed = failure(AppError::fromErrno(errno, u"写入"_s, target));
        }
        if (!placed)
            return failPlacing(changed, placed.error().message);
        changed = true;
    }
    (void)TextFile::syncFolderEntries(root);
    (void)TextFile::syncFolderEntries(store);
    if (job.placeHook)
        (void)job.placeHook(QString());
    // Left behind, it is settled at the next open, which finds every item in place.
    (void)removeOverwriteJournal(root);
    return applied;
}

// ---------------------------------------------------------------- one file

QString defaultFolderInBackup(const QString &vaultRoot)
{
    for (const QString &name : {u"01_正文卷"_s, u"正文"_s, u"Manuscript"_s, u"manuscript"_s}) {
        if (DirectoryListing::isDirectory(vaultRoot + u'/' + name))
            return vaultRoot + u'/' + name;
    }
    for (const DirectoryListing::Entry &entry :
         DirectoryListing::list(vaultRoot).value_or(QList<DirectoryListing::Entry>())) {
        if (entry.isDirectory &&
            (entry.name.contains(u"正文") || entry.name.contains(u"manuscript"_s, Qt::CaseInsensitive)))
            return entry.path;
    }
    return vaultRoot;
}

bool isInsideFolder(const QString &file, const QString &folder)
{
    QString prefix = standardizedPath(folder);
    if (!prefix.endsWith(u'/'))
        prefix += u'/';
    return standardizedPath(file).startsWith(prefix);
}

// ---------------------------------------------------------------- the actions (main thread)

template <typename T>
void BackupTopic::runRestoreStep(std::function<T()> work, std::function<void(T)> done)
{
    isRestoreRunning = true;
    startDetachedTask<T>(
        this, [work = std::move(work)](const TaskHandle &) { return work(); },
        [this, done = std::move(done)](T value) {
            isRestoreRunning = false;
            done(std::move(value));
        },
        TaskPriority::userInitiated);
}

QString BackupTopic::folderBesideVault() const
{
    const QString root = standardizedPath(model().vault().projectRoot());
    return root.isEmpty() ? QString() : QFileInfo(root).absolutePath();
}

std::optional<QString> BackupTopic::chooseBackupArchive(const QString &title)
{
    const std::optional<QString> chosen =
        model().userPrompt().chooseZipToOpen(title, {}, TextUnits::trimmed(backupFolderPath()));
    if (!chosen)
        return std::nullopt;
    return standardizedPath(*chosen);
}

void BackupTopic::extractBackupArchive(const QString &archive,
                                       std::function<void(Expected<ExtractedBackup, QString>)> done)
{
    restoreStatus = u"正在恢复备份..."_s;
    runRestoreStep<Expected<ExtractedBackup, QString>>([archive] { return extractBackupArchiveFile(archive); },
                                                       std::move(done));
}

Result<QHash<QString, NORVELLEBackupManifestFile>> BackupTopic::currentBackupFileIndex(bool includeResearchOriginals)
{
    return currentBackupFileIndexOf(*backupIncludeSources(includeResearchOriginals), *m_backupHashes);
}

Result<NORVELLEBackupRestorePreview> BackupTopic::makeBackupRestorePreview(const NORVELLEBackupManifest &manifest,
                                                                           const QString &archive)
{
    auto current = currentBackupFileIndex(manifest.scope.includesResearchOriginals);
    if (!current)
        return failure(current.error());
    return makeBackupRestorePreviewOf(manifest, *current, lastPathComponent(archive));
}

namespace {

using PreviewOutcome = Expected<NORVELLEBackupRestorePreview, QString>;

// The manifest read from the archive, then the open vault indexed in place (any thread).
PreviewOutcome previewOnPool(const QString &archive, std::shared_ptr<const BackupIncludeSources> withOriginals,
                             std::shared_ptr<const BackupIncludeSources> withoutOriginals,
                             std::shared_ptr<BackupFileHashes> hashes)
{
    const auto listed = listBackupArchive(archive);
    if (!listed)
        return unexpected(listed.error());
    if (!listed->manifestBytes())
        return unexpected(listed->manifestBytes().error());
    const auto manifest = decodeManifest(*listed->manifestBytes());
    if (!manifest)
        return unexpected(manifest.error());
    const auto current = currentBackupFileIndexOf(
        manifest->scope.includesResearchOriginals ? *withOriginals : *withoutOriginals, *hashes);
    if (!current)
        return unexpected(current.error().message);
    NORVELLEBackupRestorePreview preview = makeBackupRestorePreviewOf(*manifest, *current, lastPathComponent(archive));
    // What the restore writes, from the archive's own headers: the unpacking
    // refuses a byte more.
    preview.unpackedBytes = declaredFileBytes(listed->entries);
    return preview;
}

} // namespace

void BackupTopic::previewBackupArchive()
{
    if (isRestoreRunning())
        return;
    const std::optional<QString> archive = chooseBackupArchive(u"选择要预览的备份 ZIP"_s);
    if (!archive)
        return;
    restoreStatus = u"正在预览备份..."_s;
    runRestoreStep<PreviewOutcome>([archive = *archive, with = backupIncludeSources(true),
                                    without = backupIncludeSources(false),
                                    hashes = m_backupHashes] { return previewOnPool(archive, with, without, hashes); },
                                   [this](PreviewOutcome preview) {
                                       if (!preview) {
                                           restoreStatus = u"预览失败："_s + preview.error();
                                           return;
                                       }
                                       // The lists are as of the comparison: the line says when.
                                       const QString summary = u"已预览（"_s + preview->comparedAtLine() + u"）："_s +
                                                               preview->changeSummaryLine();
                                       backupRestorePreview = std::move(*preview);
                                       restoreStatus = summary;
                                   });
}

// ---------------------------------------------------------------- as a new project

namespace {

struct NewProjectRestored {
    QString target;
    // Its open's listing and scans, done here on the pool.
    PreparedVaultOpen prepared;
};
using NewProjectOutcome = Expected<NewProjectRestored, QString>;

// The files and folders written without a sync: each one's data, then
// its entry in its folder.
Status syncWrittenItems(const QStringList &items)
{
    QStringList folders;
    for (const QString &item : items) {
        const int fd = ::open(QFile::encodeName(item).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            return failure(AppError::fromErrno(error, u"写入"_s, item));
        }
        ::close(fd);
        if (const QString folder = deletingLastPathComponent(item); !folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : std::as_const(folders)) {
        if (Status synced = TextFile::syncFolderEntries(folder); !synced)
            return synced;
    }
    return {};
}

// Unpacked straight into a hidden folder in `parent`, synced file by file,
// and the vault folder renamed to a name of its own there when complete;
// nothing is left on failure.
NewProjectOutcome restoreAsNewProjectOnPool(const QString &archive, const QString &parent, const QString &stamp)
{
    if (Status made = TextFile::ensureFolder(parent); !made)
        return unexpected(made.error().message);
    // What a restore or an import a kill cut off left in this folder goes first.
    (void)sweepUnpackLeftovers(parent, processStartTime());
    const QString staging = TextFile::temporarySiblingName(parent, u"restore"_s);
    const auto fail = [&staging](const QString &reason) {
        (void)FileItems::removeItem(staging);
        return unexpected(reason);
    };
    // Every unpacked file and folder stands on disk before the vault takes
    // its name; its open is prepared meanwhile, on the staged folder.
    PreparedVaultOpen prepared;
    QString preparedRoot;
    // The style files the open would write on the main thread, written
    // beside the sync without one of their own (a synced write there waits
    // for the whole sync) and synced once it is done.
    QStringList styleWrites;
    const auto prepare = [&] {
        preparedRoot = locateVaultRoot(staging);
        styleWrites = SkillGrowthTopic::writeBookStyleFilesForOpen(preparedRoot, false);
        prepared = VaultTopic::prepareVaultOpen(preparedRoot);
    };
    // The archive's own two files are left in it: the preparation sees the
    // vault as it opens (removed later, they would move the root's stamp and
    // the open would drop the preparation).
    const auto listed = listBackupArchive(archive);
    const QStringList ownFiles = listed ? listed->ownFiles() : QStringList();
    const ZipStatus unpacked = extractZipArchive(archive, staging, backupUnpackBudget(listed, {}), ZipSync::synced,
                                                 prepare, ownFiles);
    // What the preparation kept in memory under the staged path is never asked for again.
    if (!preparedRoot.isEmpty())
        FileContentCache::forgetVault(preparedRoot);
    if (!unpacked)
        return fail(unpacked.error().description);
    if (Status synced = syncWrittenItems(styleWrites); !synced)
        return fail(synced.error().message);
    const QString vaultRoot = locateVaultRoot(staging);
    // The manifest the listing read is the vault's when the vault lies where
    // the listing found it; else the one unpacked there.
    const QString listedRoot = !listed ? QString()
                               : listed->vaultRoot.isEmpty() ? standardizedPath(staging)
                                                             : standardizedPath(staging) + u'/' + listed->vaultRoot;
    auto manifest = vaultRoot != listedRoot   ? readExtractedManifest(vaultRoot)
                    : listed->manifestBytes() ? decodeManifest(*listed->manifestBytes())
                                              : unexpected(listed->manifestBytes().error());
    if (!manifest)
        return fail(manifest.error());
    // The archive's own description of itself is no file of the vault (still
    // there only when the vault lies elsewhere than the listing found it).
    for (const QString &own : {kManifestName, kPreviewName}) {
        if (Status removed = FileItems::removeItem(vaultRoot + u'/' + own); !removed)
            return fail(removed.error().message);
    }
    const QString name = vaultRoot == standardizedPath(staging) ? manifest->projectName : lastPathComponent(vaultRoot);
    const QString target = uniqueImportDestination(parent, name + u"_恢复_"_s + stamp);
    if (Status placed = placePreparedItem(vaultRoot, target); !placed)
        return fail(placed.error().message);
    (void)FileItems::removeItem(staging);
    (void)TextFile::syncFolderEntries(parent);
    (void)movePreparedVaultOpen(prepared, target);
    // The open asks for the vault's file cache on the main thread, which
    // then waited for the pool's read of it: it is read here.
    (void)FileContentCache::forVault(target);
    return NewProjectRestored{target, std::move(prepared)};
}

} // namespace

void BackupTopic::restoreBackupAsNewProject()
{
    if (isRestoreRunning())
        return;
    const std::optional<QString> archive = chooseBackupArchive(u"选择要恢复为新项目的备份 ZIP"_s);
    if (!archive)
        return;
    const std::optional<QString> chosen = model().userPrompt().chooseFolderToOpen(
        u"选择新项目保存位置"_s, u"备份会恢复为一个新的 vault，不会覆盖当前项目。"_s, folderBesideVault());
    if (!chosen)
        return;
    restoreStatus = u"正在恢复备份..."_s;
    runRestoreStep<NewProjectOutcome>(
        [archive = *archive, parent = standardizedPath(*chosen), stamp = packageTimestamp()] {
            return restoreAsNewProjectOnPool(archive, parent, stamp);
        },
        [this](NewProjectOutcome restored) {
            if (!restored) {
                restoreStatus = u"恢复为新项目失败："_s + restored.error();
                return;
            }
            // A cancelled switch keeps the current vault open; the new one stays on disk.
            model().vault().usePreparedVaultOpen(std::move(restored->prepared));
            (void)model().vault().switchVault(restored->target, u"已从备份恢复为新项目"_s);
            restoreStatus = u"已恢复为新项目："_s + lastPathComponent(restored->target);
        });
}

// ---------------------------------------------------------------- over the open vault

std::pair<QStringList, int> BackupTopic::backupItemsToTake(const QString &backupRoot)
{
    QStringList names = backupRestoreCoreNames();
    const QString root = model().vault().projectRoot();
    ChaptersTopic &chapters = model().chapters();
    for (const QString &folder : chapters.manuscriptRootDirectories())
        names.append(lastPathComponent(folder));
    const QStringList backupRoots = chapters.manuscriptRootDirectoriesOf(backupRoot);
    QSet<QString> taken;
    for (const QString &folder : backupRoots)
        taken.insert(lastPathComponent(folder));
    // The cover the backup's project metadata names is part of the book:
    // an item of its own, unless a folder item holds it.
    QString cover;
    const StoreRead<NORVELLEProjectMetadata> metadata =
        readJsonStore<NORVELLEProjectMetadata>(backupRoot + u"/.norvelle/project.json"_s);
    if (metadata.loaded() && metadata.value.coverImageRelativePath &&
        !bookCoverSource(backupRoot, *metadata.value.coverImageRelativePath).isEmpty())
        cover = QDir::cleanPath(TextUnits::trimmed(*metadata.value.coverImageRelativePath));
    int skipped = 0;
    for (const DirectoryListing::Entry &entry :
         DirectoryListing::list(backupRoot, -1, DirectoryListing::Hidden::include)
             .value_or(QList<DirectoryListing::Entry>())) {
        const QString &name = entry.name;
        if (name == kManifestName || name == kPreviewName || name == u".norvelle" || name == cover)
            continue;
        const bool core = backupRestoreCoreNames().contains(name) || taken.contains(name);
        const bool rootText = entry.isRegularFile && isBackupTextFile(entry.path);
        if ((core && entry.isDirectory) || rootText) {
            names.append(name);
            continue;
        }
        ++skipped;
    }
    const auto insideStoreEntry = [&cover] {
        return std::any_of(backupRestoreStoreEntries().cbegin(), backupRestoreStoreEntries().cend(),
                           [&cover](const QString &entry) { return cover.startsWith(u".norvelle/"_s + entry + u'/'); });
    };
    if (!cover.isEmpty() && !names.contains(cover.section(u'/', 0, 0)) && !insideStoreEntry())
        names.append(cover);
    QStringList unique;
    for (const QString &name : std::as_const(names)) {
        if (!unique.contains(name))
            unique.append(name);
    }
    (void)root;
    return {unique, skipped};
}

void BackupTopic::overwriteProjectFromBackup()
{
    if (isRestoreRunning())
        return;
    const std::optional<QString> archive = chooseBackupArchive(u"选择要覆盖当前项目的备份 ZIP"_s);
    if (!archive)
        return;
    AppModel &app = model();
    const auto failed = [this](const QString &reason) {
        restoreStatus = u"覆盖恢复失败："_s + reason;
        model().shell().statusText = u"恢复失败"_s;
    };
    if (const BackupResult folder = backupFolderURL(); !folder)
        return failed(folder.error().description);
    if (!app.vault().hasProjectRootConfigured() || app.vault().projectRoot().isEmpty())
        return failed(u"请先打开小说 Vault，再创建备份。"_s);
    // The confirmation needs only the manifest, read from the ZIP, against
    // the open vault; the ZIP is unpacked once the writer agreed, while the
    // before-restore backup is written.
    restoreStatus = u"正在恢复备份..."_s;
    runRestoreStep<PreviewOutcome>(
        [archive = *archive, with = backupIncludeSources(true), without = backupIncludeSources(false),
         hashes = m_backupHashes] { return previewOnPool(archive, with, without, hashes); },
        [this, failed, archive = *archive](PreviewOutcome preview) {
            if (!preview)
                return failed(preview.error());
            backupRestorePreview = *preview;
            UserPrompt::Alert alert;
            alert.title = u"确认用备份覆盖当前项目？"_s;
            alert.message =
                preview->archiveName + u'\n' + preview->unpackedSizeLine() + u'\n' + preview->changeSummaryLine() +
                u"\n\n覆盖前会先自动创建一次“覆盖前备份”。当前额外的核心写作文件会按备份快照移出/删除；AI 历史和任务日志不作为备份恢复目标。\n这是唯一会改当前项目的恢复入口；只想对照单章时，请使用“恢复单章/文件到审阅”。"_s;
            alert.buttons = {u"创建覆盖前备份并覆盖当前项目"_s, u"取消"_s};
            alert.style = UserPrompt::AlertStyle::Warning;
            if (model().userPrompt().alert(alert) != 0) {
                restoreStatus = u"已取消覆盖恢复"_s;
                return;
            }
            unpackAndBackUpBeforeOverwrite(archive);
        });
}

void BackupTopic::unpackAndBackUpBeforeOverwrite(const QString &archive)
{
    restoreStatus = u"正在恢复备份..."_s;
    isRestoreRunning = true;
    // Unpacked into the vault's incoming folder, on its file system, so that
    // applying moves instead of copying; nothing of the vault is touched
    // until both steps are done and the before-restore ZIP is read back.
    const QString incoming = newBackupIncomingFolder(model().vault().projectRoot());
    struct Steps {
        std::optional<Expected<ExtractedBackup, QString>> unpacked;
        std::optional<BackupResult> beforeRestore;
    };
    const auto steps = std::make_shared<Steps>();
    const auto bothDone = [this, steps, incoming] {
        if (!steps->unpacked || !steps->beforeRestore)
            return;
        QString reason;
        if (!*steps->unpacked)
            reason = steps->unpacked->error();
        else if (!*steps->beforeRestore)
            reason = steps->beforeRestore->error().description;
        if (reason.isEmpty())
            return applyBackupOverwrite(**steps->unpacked, **steps->beforeRestore, incoming);
        // Whatever was unpacked goes before the failure is reported.
        runRestoreStep<bool>([incoming] { return bool(FileItems::removeItem(incoming)); },
                             [this, reason](bool) {
                                 restoreStatus = u"覆盖恢复失败："_s + reason;
                                 model().shell().statusText = u"恢复失败"_s;
                             });
    };
    // The backup first: it saves the stores in memory before its pool step.
    createBackup(NORVELLEBackupKind::preflight, [this, steps, bothDone](const BackupResult &zip) {
        // The snapshot card names the newest backup, this one included.
        if (zip)
            backupStatus = u"已创建覆盖前备份："_s + lastPathComponent(*zip);
        steps->beforeRestore = zip;
        bothDone();
    });
    startDetachedTask<Expected<ExtractedBackup, QString>>(
        this,
        [archive, incoming, vault = standardizedPath(model().vault().projectRoot()),
         gate = restoreUnpackGate](const TaskHandle &) {
            if (gate)
                gate();
            auto unpacked = unpackBackupInto(archive, incoming + u"/backup"_s, ZipSync::synced, vault);
            if (!unpacked)
                (void)FileItems::removeItem(incoming);
            return unpacked;
        },
        [steps, bothDone](Expected<ExtractedBackup, QString> unpacked) {
            steps->unpacked = std::move(unpacked);
            bothDone();
        },
        TaskPriority::userInitiated);
}

void BackupTopic::applyBackupOverwrite(const ExtractedBackup &backup, const QString &beforeRestoreArchive,
                                       const QString &incoming)
{
    BackupOverwriteJob job;
    job.root = standardizedPath(model().vault().projectRoot());
    job.incoming = incoming;
    job.backupRoot = backup.vaultRoot;
    auto [names, skipped] = backupItemsToTake(backup.vaultRoot);
    job.replacedNames = std::move(names);
    job.placeHook = restorePlaceHook;
    job.hardLink = restoreHardLink;
    m_skippedRestoreItems = skipped;
    // The stores in memory must not be written over the restored files.
    BackgroundWriter::flushAll();
    restoreStatus = u"正在恢复备份..."_s;
    using Applied = Expected<BackupOverwriteApplied, BackupOverwriteFailure>;
    // The outcome with the reload's listing and scans of the changed vault.
    using AppliedAndPrepared = std::pair<Applied, PreparedVaultOpen>;
    runRestoreStep<AppliedAndPrepared>(
        [job = std::move(job), beforeRestoreArchive]() mutable {
            // The before-restore ZIP read back: what it holds is all that may go.
            const auto held = readBackupArchiveManifest(beforeRestoreArchive);
            if (!held) {
                (void)FileItems::removeItem(job.incoming);
                return AppliedAndPrepared(
                    unexpected(BackupOverwriteFailure{false, u"覆盖前备份未能读回："_s + held.error()}), {});
            }
            for (const NORVELLEBackupManifestFile &file : held->files)
                job.heldByBeforeRestoreBackup.insert(file.relativePath);
            Applied applied = applyBackupOverwriteOf(job);
            PreparedVaultOpen prepared;
            // The style files the reload would write on the main thread stand there first.
            if (applied)
                (void)SkillGrowthTopic::writeBookStyleFilesForOpen(job.root);
            if (applied || applied.error().vaultChanged)
                prepared = VaultTopic::prepareVaultOpen(job.root);
            return AppliedAndPrepared(std::move(applied), std::move(prepared));
        },
        [this, name = lastPathComponent(beforeRestoreArchive), incoming](AppliedAndPrepared outcome) {
            if (outcome.first || outcome.first.error().vaultChanged)
                model().vault().usePreparedVaultOpen(std::move(outcome.second));
            finishOverwrite(name, outcome.first);
            // The replaced items go after the report, on the pool: the vault
            // is complete and open without them.
            if (outcome.first)
                startDetachedTask<bool>(
                    this, [incoming](const TaskHandle &) { return bool(FileItems::removeItem(incoming)); }, [](bool) {},
                    TaskPriority::background);
        });
}

void BackupTopic::finishOverwrite(const QString &beforeRestoreName,
                                  const Expected<BackupOverwriteApplied, BackupOverwriteFailure> &applied)
{
    AppModel &app = model();
    if (!applied && !applied.error().vaultChanged) {
        restoreStatus = u"覆盖恢复失败："_s + applied.error().reason;
        app.shell().statusText = u"恢复失败"_s;
        return;
    }
    // Everything of the vault read again from disk.
    app.editor().resetEditorWorkspace();
    app.openVaultAtLaunch();
    if (!applied) {
        restoreStatus =
            u"覆盖恢复未完成："_s + applied.error().reason + u"；覆盖前备份可用于回退："_s + beforeRestoreName;
        app.shell().statusText = u"恢复失败"_s;
        return;
    }
    QString line = u"已覆盖恢复；覆盖前备份可用于回退："_s + beforeRestoreName;
    if (m_skippedRestoreItems > 0)
        line += u"；跳过 %1 项不在备份范围内的条目"_s.arg(m_skippedRestoreItems);
    if (const QStringList &special = applied->skippedSpecialFiles; !special.isEmpty())
        line += u"；已跳过 %1 个非普通文件："_s.arg(special.size()) + special.join(u'、');
    restoreStatus = line;
    app.shell().statusText = u"备份覆盖恢复完成"_s;
}

QString BackupTopic::settleInterruptedOverwriteOfOpenVault()
{
    VaultTopic &vault = model().vault();
    // An overwrite of this process still running keeps its journal.
    if (isRestoreRunning() || !vault.hasProjectRootConfigured() || vault.projectRoot().isEmpty())
        return {};
    const SettledOverwrite settled = settleInterruptedOverwrite(standardizedPath(vault.projectRoot()));
    if (settled.line.isEmpty())
        return {};
    restoreStatus = settled.line;
    // What the incoming folder still holds is needed by neither.
    if (!settled.incoming.isEmpty())
        startBackgroundTask(
            [incoming = settled.incoming](const TaskHandle &) { (void)FileItems::removeItem(incoming); },
            TaskPriority::background);
    return settled.line;
}

// ---------------------------------------------------------------- one file into review

void BackupTopic::restoreBackupFileToReview()
{
    if (isRestoreRunning())
        return;
    const std::optional<QString> archive = chooseBackupArchive(u"选择包含章节/文件的备份 ZIP"_s);
    if (!archive)
        return;
    const QString previous = restoreStatus();
    extractBackupArchive(*archive, [this, previous,
                                    archivePath = *archive](Expected<ExtractedBackup, QString> extracted) {
        const auto failed = [this](const QString &reason) { restoreStatus = u"单文件恢复失败："_s + reason; };
        if (!extracted)
            return failed(extracted.error());
        // The scratch folder goes on every way out of here.
        const std::shared_ptr<void> cleanup(nullptr,
                                            [backup = *extracted](void *) { removeExtractedBackupOnPool(backup); });
        const QString vaultRoot = extracted->vaultRoot;
        UserPrompt::OpenPanel panel;
        panel.title = u"选择要从备份恢复的单章或单文件"_s;
        panel.message = u"备份版本会先进入提案差异；接受前不会直接覆盖当前文件。"_s;
        panel.chooseFiles = true;
        panel.chooseFolders = false;
        panel.allowsMultiple = false;
        panel.allowedSuffixes = {u"txt"_s, u"md"_s, u"typ"_s, u"typst"_s, u"json"_s};
        panel.startFolder = defaultFolderInBackup(vaultRoot);
        const std::optional<QStringList> chosen = model().userPrompt().chooseToOpen(panel);
        if (!chosen || chosen->isEmpty() || chosen->first().isEmpty()) {
            restoreStatus = previous;
            return;
        }
        const QString file = standardizedPath(chosen->first());
        if (!isInsideFolder(file, vaultRoot))
            return failed(u"只能恢复备份包内部文件。"_s);
        const QString relative = file.mid(standardizedPath(vaultRoot).size() + 1);
        // Rich text would be proposed as raw markup against the editor's plain
        // text; the full restores bring it back.
        const QString extension = lowerPathExtension(file);
        if (!isBackupTextFile(file) || extension == u"rtf" || extension == u"rtfd" || !QFileInfo(file).isFile())
            return failed(u"当前只支持恢复文本、Markdown、Typst 或轻量记录文件。"_s);
        const auto backupText = TextFile::readUtf8(file);
        if (!backupText)
            return failed(backupText.error().message);
        if (TextUnits::trimmed(*backupText).isEmpty())
            return failed(u"备份中的这个文件为空，未生成提案"_s);

        const QString root = model().vault().projectRoot();
        const QString target = resolveStoredVaultPath(root, relative);
        if (target.isEmpty())
            return failed(u"只能恢复备份包内部文件。"_s);
        bool created = false;
        if (somethingStandsAt(target)) {
            // The current text is read strictly before anything is opened.
            if (const auto readable = TextFile::readUtf8(target); !readable)
                return failed(readable.error().message);
        } else {
            TextFile::WriteOptions options;
            options.skipIdentical = false;
            if (auto written = TextFile::writeAtomically(target, QByteArray(), options); !written)
                return failed(written.error().message);
            created = true;
        }
        // An empty file this action made goes again when it ends without a proposal.
        const auto dropCreated = [created, target] {
            if (created && DirectoryListing::fileSize(target).value_or(-1) == 0)
                (void)FileItems::removeItem(target);
        };
        EditorTopic &editor = model().editor();
        editor.openFile(target);
        if (editor.selectedURL().isEmpty() || standardizedPath(editor.selectedURL()) != standardizedPath(target)) {
            dropCreated();
            restoreStatus = u"未打开目标文件，已取消单文件恢复。"_s;
            return;
        }
        const auto currentText = TextFile::readUtf8(target);
        if (!currentText) {
            dropCreated();
            return failed(currentText.error().message);
        }
        AIGenerationReviewInput input;
        input.sourceAction = u"备份恢复："_s + relative + u"（"_s + lastPathComponent(archivePath) + u"）"_s;
        input.baseText = *currentText;
        input.output = *backupText;
        model().aiReview().prepareAIGenerationReview(input);
        model().aiReview().aiReviewStatus = u"备份版本已进入提案差异："_s + relative + u"，接受前不会覆盖当前文件"_s;
        restoreStatus = u"已载入单章/文件恢复审阅："_s + relative + u"，请在提案差异中确认"_s;
    });
}
