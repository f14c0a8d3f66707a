/*
 * Names, limits, cleans up and recovers the file snapshots of a vault. The index and the snapshot
 * folder can drift apart, and two functions mend that from opposite sides: removeSnapshotLeftovers
 * deletes .rtfd packages the index does not name, while orphanSnapshotRecords builds records for
 * plain copies it does not name. Both give up when the index cannot be decoded, and both pass over
 * recent entries. Nothing here saves the index, so pruned or adopted records last only if the
 * caller stores them.
 */
#include "vault/SnapshotRecords.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "platform/rtf/RichTextFiles.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"

QString snapshotSourceText(const QString &source)
{
    if (source == u"ai-review")
        return QStringLiteral("AI 写入前");
    if (source == u"snapshot-restore")
        return QStringLiteral("快照恢复前");
    if (source == u"backup-restore")
        return QStringLiteral("备份恢复前");
    if (source == u"chapter-finalization")
        return QStringLiteral("定稿前");
    if (source == u"file-overwrite")
        return QStringLiteral("覆盖写入前");
    if (source.isEmpty())
        return QStringLiteral("项目快照");
    // A key not listed above is shown as it stands.
    return source;
}

QString snapshotSourceForWriteLabel(const QString &label)
{
    if (label.contains(u"快照恢复"))
        return QStringLiteral("snapshot-restore");
    if (label.contains(u"备份恢复"))
        return QStringLiteral("backup-restore");
    // The fallback for every other label, the empty one included; a label holding both phrases
    // above counts as a snapshot restore, which is tested first.
    return QStringLiteral("ai-review");
}

QString snapshotLabelBeforeApplying(const QString &sourceAction)
{
    if (sourceAction.contains(u"快照恢复"))
        return QStringLiteral("快照恢复应用前");
    if (sourceAction.contains(u"备份恢复"))
        return QStringLiteral("备份恢复应用前");
    return QStringLiteral("应用 AI 审阅前");
}

// Gives the files of one name in different folders separate snapshot folders by adding 12 hex
// digits of the relative path's SHA-256. The name follows from the path alone, which lets
// orphanSnapshotRecords find a folder's owner by computing it again; a file that has moved gets
// another name.
QString fileSnapshotFolderName(const QString &fileName, const QString &relativePath)
{
    QString base = ChapterNames::sanitizedFileName(QFileInfo(fileName).completeBaseName());
    if (base.isEmpty())
        base = QStringLiteral("document");
    return base + u'_' + Hashing::sha256Hex(relativePath).left(12);
}

// Leaves in `records` the ones to keep, newest first, and returns the rest so that the caller can
// deal with their files; nothing on disk is touched here.
QList<FileSnapshotRecord> pruneSnapshotRecords(QList<FileSnapshotRecord> &records)
{
    // Stamps of the form yyyyMMdd-HHmmss-zzz have a fixed width, so comparing them as text
    // compares them by time. Records with equal stamps keep their order.
    std::stable_sort(records.begin(), records.end(),
                     [](const FileSnapshotRecord &a, const FileSnapshotRecord &b) { return a.createdAt > b.createdAt; });
    QList<FileSnapshotRecord> kept;
    QList<FileSnapshotRecord> dropped;
    QHash<QString, qsizetype> perFile;
    for (FileSnapshotRecord &record : records) {
        qsizetype &count = perFile[record.originalRelativePath];
        // Only kept records count towards either limit: a record dropped because its file is full
        // takes no place in the vault's total from an older record of another file.
        if (count >= kSnapshotsPerFile || kept.size() >= kSnapshotsPerVault) {
            dropped.append(std::move(record));
            continue;
        }
        ++count;
        kept.append(std::move(record));
    }
    records = std::move(kept);
    return dropped;
}

int removeSnapshotLeftovers(const QString &root, qint64 minimumAgeSeconds)
{
    if (root.isEmpty())
        return 0;
    const ProjectVaultPaths paths(root);
    const QString snapshots = paths.fileSnapshotsFolder();
    const QFileInfo folderInfo(snapshots);
    // The folder must be a real one inside the vault, since a link here would aim the deletions
    // below at another place.
    if (folderInfo.isSymLink() || !folderInfo.isDir() || !VaultFiles::resolve(root, snapshots))
        return 0;
    // Without a whole index every package would look unnamed.
    const auto bytes = TextFile::readBytes(paths.fileSnapshotIndexFile(), kStoreReadLimit);
    if (!bytes)
        return 0;
    const auto index = decodeStoreBytes<FileSnapshotIndex>(*bytes, paths.fileSnapshotIndexFile());
    if (!index)
        return 0;
    QSet<QString> indexed;
    for (const FileSnapshotRecord &record : index->records) {
        // Standardized in the same way as the paths found on disk below; a difference in spelling
        // alone would make a recorded package look unnamed and get it deleted.
        if (!record.snapshotRelativePath.isEmpty())
            indexed.insert(standardizedPath(QDir(root).filePath(record.snapshotRelativePath)));
    }

    // The names this store gives: "yyyyMMdd-HHmmss-zzz_<label>[_n].rtfd" and
    // the hidden siblings of its package writes.
    static const QRegularExpression package(QStringLiteral("^\\d{8}-\\d{6}-\\d{3}_.+\\.rtfd$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Capture 1 is the package the sibling belongs to: ".a.rtfd.tmp-<UUID>" gives "a.rtfd".
    static const QRegularExpression sibling(
        QStringLiteral("^\\.(.+\\.rtfd)\\.(?:tmp|replace)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    // Anything modified after this moment is left alone, as its write may still be running. With
    // 3600, an entry must have been unchanged for an hour.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    const auto removeTree = [](const QString &path) {
        std::error_code ec;
        // On an error remove_all returns the largest uintmax_t, which is also above 0, so `ec` has
        // to be checked as well. A path that is already gone gives 0 and is not counted.
        return std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ec) > 0 &&
               !ec;
    };
    int removed = 0;
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo &file : QDir(snapshots).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (file.isSymLink() || !file.isDir())
            continue;
        for (const QFileInfo &entry : QDir(file.absoluteFilePath()).entryInfoList(filters)) {
            if (entry.isSymLink() || !entry.isDir() || entry.lastModified().toUTC() > cutoff)
                continue;
            const QString name = entry.fileName();
            const QString path = standardizedPath(entry.absoluteFilePath());
            if (const QRegularExpressionMatch match = sibling.match(name); match.hasMatch()) {
                const QString owner = standardizedPath(QDir(file.absoluteFilePath()).filePath(match.captured(1)));
                // A sibling of a recorded package may hold content that package needs, so it goes
                // to the recovery and is not deleted here; it counts as removed only if it is gone
                // afterwards.
                if (indexed.contains(owner)) {
                    RichText::recoverRtfdPackage(owner);
                    if (!QFileInfo::exists(path))
                        ++removed;
                } else if (removeTree(path)) {
                    ++removed;
                }
                continue;
            }
            if (package.match(name).hasMatch() && !indexed.contains(path) && removeTree(path))
                ++removed;
        }
    }
    return removed;
}

// Works in three steps: collect the copies no record names, find the vault file each belongs to,
// then fill in a record for each copy whose owner is known and whose bytes can be read. The ids
// are new on every call, so two calls without a save between them describe the same copy under
// different ids.
QList<FileSnapshotRecord> orphanSnapshotRecords(const QString &root, const QDateTime &olderThan)
{
    if (root.isEmpty())
        return {};
    const ProjectVaultPaths paths(root);
    const QString snapshots = paths.fileSnapshotsFolder();
    const QFileInfo folderInfo(snapshots);
    if (folderInfo.isSymLink() || !folderInfo.isDir() || !VaultFiles::resolve(root, snapshots))
        return {};
    // No index yet names nothing (the vault's first snapshot was cut off);
    // one that does not read whole stops it.
    const auto bytes = TextFile::readBytes(paths.fileSnapshotIndexFile(), kStoreReadLimit);
    if (!bytes && bytes.error().code != AppError::Code::NotFound)
        return {};
    const auto index = bytes ? decodeStoreBytes<FileSnapshotIndex>(*bytes, paths.fileSnapshotIndexFile())
                             : Result<FileSnapshotIndex>(FileSnapshotIndex{});
    if (!index)
        return {};
    QSet<QString> named;
    // Snapshot folder name -> the file its records belong to.
    QHash<QString, std::pair<QString, QString>> owners;
    for (const FileSnapshotRecord &record : index->records) {
        named.insert(QDir::cleanPath(record.snapshotRelativePath));
        // The second part from the end: "x/ch1_ab/20240102-030405-678_L.md" gives "ch1_ab".
        const QString folder = QDir::cleanPath(record.snapshotRelativePath).section(u'/', -2, -2);
        if (!record.originalRelativePath.isEmpty())
            owners.insert(folder, {record.originalRelativePath, record.originalFileName});
    }

    // "20240102-030405-678_draft_2.md" gives the stamp, the label "draft" and the extension "md".
    // The label matches as little as it can, so a final "_2" is left out of it; a label that
    // itself ends in an underscore and digits loses them too.
    static const QRegularExpression name(QStringLiteral("^(\\d{8}-\\d{6}-\\d{3})_(.+?)(?:_\\d+)?\\.([^.]+)$"));
    QList<std::pair<QString, FileSnapshotRecord>> orphans; // with the folder's name
    for (const DirectoryListing::Entry &folder :
         DirectoryListing::list(snapshots, -1, DirectoryListing::Hidden::include).value_or(QList<DirectoryListing::Entry>())) {
        if (!folder.isDirectory)
            continue;
        for (const DirectoryListing::Entry &entry :
             DirectoryListing::list(folder.path).value_or(QList<DirectoryListing::Entry>())) {
            const QRegularExpressionMatch match = name.match(entry.name);
            const QString relative = vaultRelativePath(root, entry.path);
            if (!entry.isRegularFile || !match.hasMatch() || named.contains(relative) ||
                match.captured(3).compare(u"rtfd", Qt::CaseInsensitive) == 0)
                continue;
            const QFileInfo info(entry.path);
            if (info.lastModified().toUTC() >= olderThan.toUTC())
                continue; // perhaps a snapshot on its way to its record
            // The pattern checks only digits, so a stamp with month 13 gets this far and is
            // refused here.
            const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss-zzz"));
            if (!stamp.isValid())
                continue;
            FileSnapshotRecord record;
            record.createdAt = match.captured(1);
            record.dateText = displayTimestamp(stamp);
            record.snapshotRelativePath = relative;
            record.reason = match.captured(2);
            orphans.append({folder.name, record});
        }
    }
    if (orphans.isEmpty())
        return {};

    // Folders no record names: their files are looked for in the vault once.
    QSet<QString> unknown;
    for (const auto &[folder, record] : std::as_const(orphans)) {
        if (!owners.contains(folder))
            unknown.insert(folder);
    }
    // The folder name holds a hash that cannot be turned back into a path, so the name is computed
    // for each regular file the walk meets and compared. The walk is skipped when records already
    // name every owner.
    if (!unknown.isEmpty()) {
        DirectoryListing::walk(
            root,
            [&](const DirectoryListing::Entry &entry, const QString &relative) {
                if (entry.isDirectory)
                    return relative != u".norvelle" && !entry.name.startsWith(u'.');
                if (entry.isRegularFile) {
                    const QString folder = fileSnapshotFolderName(entry.name, relative);
                    // Only folders without an owner are filled in, so an owner taken from a record
                    // is never replaced.
                    if (unknown.contains(folder))
                        owners.insert(folder, {relative, entry.name});
                }
                return false;
            },
            DirectoryListing::Hidden::include);
    }

    QList<FileSnapshotRecord> adopted;
    for (auto &[folder, record] : orphans) {
        const auto owner = owners.constFind(folder);
        // No file at its present path yields this folder name, for instance after a move or a
        // deletion; the copy stays on disk without a record.
        if (owner == owners.cend())
            continue;
        record.originalRelativePath = owner->first;
        record.originalFileName = owner->second;
        const QString copy = resolveStoredVaultPath(root, record.snapshotRelativePath);
        const QString original = resolveStoredVaultPath(root, record.originalRelativePath);
        if (copy.isEmpty())
            continue;
        // Still the file's own inode: the write it was kept for never came.
        struct stat ofCopy {
        };
        struct stat ofOriginal {
        };
        // The same device and inode mean the copy is a hard link to the original, and a later
        // write in place would change both. The content is therefore copied over the snapshot's
        // name first, and the orphan is skipped if that fails.
        if (!original.isEmpty() && ::lstat(QFile::encodeName(copy).constData(), &ofCopy) == 0 &&
            ::lstat(QFile::encodeName(original).constData(), &ofOriginal) == 0 && ofCopy.st_dev == ofOriginal.st_dev &&
            ofCopy.st_ino == ofOriginal.st_ino && !TextFile::copyAtomically(original, copy))
            continue;
        // Read after the step above, so that size and hash describe the copy as it now stands.
        const auto text = TextFile::readBytes(copy, kStoreReadLimit);
        if (!text)
            continue;
        record.id = newUpperUuidString();
        record.byteCount = text->size();
        record.contentHash = Hashing::sha256HexOfBytes(*text);
        // Bytes that are not UTF-8 still get a record, with characterCount left at its default.
        if (const std::optional<QString> decoded = TextFile::decodeUtf8(*text))
            record.characterCount = TextUnits::graphemeCount(*decoded);
        adopted.append(record);
    }
    return adopted;
}

NV_JSON_CODEC_INSTANCE(FileSnapshotIndex);
