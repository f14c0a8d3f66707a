// The backup ZIP: the checks, the document save and the store flush on the
// main thread, the ZIP written on the pool straight from the vault files
// with its manifest, then the record, retention and the WebDAV copy back on
// the main thread.

#include "backup/BackupArchive.h"

#include <algorithm>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/ByteCount.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/JsonWriter.h"
#include "app/NaturalOrder.h"
#include "app/Sha256Stream.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupIncludeSources.h"
#include "backup/BackupTopic.h"
#include "backup/CoreCharacterCount.h"
#include "backup/PackageNames.h"
#include "backup/UpdateContinuity.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/SavedDocumentFiles.h"
#include "research/ResearchTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Both names are reserved for what the backup itself writes. An entry with either name at the top
// of the vault is dropped from the include set, and a file with either name at any depth is left
// out of the manifest's list.
const QString kManifestName = u"manifest.json"_s;
const QString kPreviewName = u"restore_preview.md"_s;

// The token becomes part of the ZIP's file name. "auto" must stay the same as in the pattern of
// automaticBackupStamp, or retention no longer recognises the automatic backups.
QString kindToken(NORVELLEBackupKind kind)
{
    switch (kind) {
    case NORVELLEBackupKind::manual:
        return u"manual"_s;
    case NORVELLEBackupKind::automatic:
        return u"auto"_s;
    case NORVELLEBackupKind::preflight:
        return u"before-restore"_s;
    }
    return u"manual"_s;
}

bool isManifestOrPreviewName(QStringView path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole path. "a/manifest.json" and
    // "manifest.json" both compare as "manifest.json".
    const QStringView name = path.mid(path.lastIndexOf(u'/') + 1);
    return name == kManifestName || name == kPreviewName;
}

// The entries listZipArchive reports of a ZIP we wrote: itself leaves out
// the "._" files of macOS.
qsizetype listedEntryCount(const QList<ZipEntrySource> &entries)
{
    // Only the last component is tested, and folders count like files: "a/._x" is left out,
    // "._a/x" is counted. The read-back check builds its expected number from this count.
    return std::count_if(entries.cbegin(), entries.cend(), [](const ZipEntrySource &entry) {
        return !QStringView(entry.path).mid(entry.path.lastIndexOf(u'/') + 1).startsWith(u"._");
    });
}

} // namespace

// The editor's unsaved items as entries (a package as its folder and files),
// with the vault-relative paths they stand at.
void unsavedItemEntries(const QList<SavedDocumentItem> &items, const QString &root, QList<ZipEntrySource> &entries,
                        QStringList &paths)
{
    for (const SavedDocumentItem &item : items) {
        const QString relative = vaultRelativePath(root, item.path);
        // The path is recorded for packages and plain files alike; withUnsavedEntries uses it to
        // remove what the vault walk found there.
        paths.append(relative);
        if (!item.package) {
            entries.append(ZipEntrySource::bytesEntry(relative, item.bytes));
            continue;
        }
        // The package's folder goes before its files, so withUnsavedEntries already knows the
        // folder when it reaches them and does not add it a second time.
        entries.append(ZipEntrySource::folderEntry(relative));
        for (const RichText::RtfdPackageFile &file : *item.package)
            entries.append(ZipEntrySource::bytesEntry(relative + u'/' + file.name, file.data));
    }
}

// Those entries in place of what the include set took from the vault at
// their paths (a package's old files go with it); their folders are listed
// first where the set has none.
QList<ZipEntrySource> withUnsavedEntries(QList<ZipEntrySource> entries, const QList<ZipEntrySource> &unsaved,
                                         const QStringList &paths)
{
    if (paths.isEmpty())
        return entries;
    // The added slash keeps siblings apart: for the path "a/b", "a/b/x" goes but "a/bc" stays.
    // This runs before the folders are collected, so a removed package folder does not count as
    // present.
    entries.removeIf([&paths](const ZipEntrySource &entry) {
        return std::any_of(paths.cbegin(), paths.cend(), [&entry](const QString &path) {
            return entry.path == path || entry.path.startsWith(path + u'/');
        });
    });
    QSet<QString> folders;
    for (const ZipEntrySource &entry : std::as_const(entries)) {
        if (entry.kind == ZipEntrySource::Kind::folder)
            folders.insert(entry.path);
    }
    for (const ZipEntrySource &entry : unsaved) {
        const QStringList parts = entry.path.split(u'/');
        // The loop stops before the last component, so it yields just the parents. For "a/b/c.md"
        // it checks "a", then "a/b", and adds each one that is missing ahead of the file.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString folder = parts.mid(0, i).join(u'/');
            if (!folders.contains(folder)) {
                folders.insert(folder);
                entries.append(ZipEntrySource::folderEntry(folder));
            }
        }
        // A package's own folder is remembered here; otherwise the package's first file would add
        // it again as a missing parent.
        if (entry.kind == ZipEntrySource::Kind::folder)
            folders.insert(entry.path);
        entries.append(entry);
    }
    return entries;
}

// ---------------------------------------------------------------- names

QString backupFileNamePrefix(const QString &vaultFolderName)
{
    // Naming a backup and pruning both go through this function. They must get the same prefix for
    // one vault, or old backups would not match.
    const QString name = ChapterNames::sanitizedFileName(vaultFolderName);
    return name.isEmpty() ? u"NorvelleProject"_s : name;
}

QString BackupTopic::backupArchiveFileName(const QString &vaultFolderName, const QString &stamp,
                                           NORVELLEBackupKind kind, qint64 coreCharacters)
{
    // A vault "书" with stamp 20250102_030405, automatic kind and 1200 characters gives
    // "书_20250102_030405_auto_1200字.zip". A negative count is written as 0, which keeps the
    // digits-only part that automaticBackupStamp expects.
    return backupFileNamePrefix(vaultFolderName) + u'_' + stamp + u'_' + kindToken(kind) + u'_' +
           QString::number(qMax<qint64>(coreCharacters, 0)) + u"字.zip"_s;
}

QString BackupTopic::uniqueBackupArchiveURL(const QString &folder, const QString &fileName)
{
    QString candidate = folder + u'/' + fileName;
    // The base is taken from the last candidate, not from the first name, so the numbers add up:
    // "x.zip", then "x-2.zip", then "x-2-3.zip". The repeated "-n" group in automaticBackupStamp
    // accepts such names.
    for (int n = 2; somethingStandsAt(candidate); ++n) {
        const QString base = QFileInfo(candidate).completeBaseName();
        candidate = folder + u'/' + base + u'-' + QString::number(n) + u".zip"_s;
    }
    return candidate;
}

std::optional<QString> automaticBackupStamp(const QString &fileName, const QString &namePrefix)
{
    static const QString pattern = u"^%1_(\\d{8}_\\d{6})_auto_\\d+字(?:-\\d+)*\\.zip$"_s;
    // The prefix is escaped because a vault's name may hold characters with a meaning in a
    // pattern. The anchors at both ends keep a longer vault name that merely contains this one
    // from matching.
    const QRegularExpression name(pattern.arg(QRegularExpression::escape(namePrefix)));
    const QRegularExpressionMatch match = name.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

bool isNewerBackupFile(const BackupFileFacts &a, const BackupFileFacts &b)
{
    // Stamps have a fixed width and hold digits around one underscore, so comparing them as text
    // gives their order in time.
    if (a.stamp != b.stamp)
        return a.stamp > b.stamp;
    // A file without a time sorts after one that has it. Two files without a time are equal, false
    // in both directions, as the sort needs for a consistent order.
    if (!a.modified || !b.modified)
        return a.modified.has_value() && !b.modified.has_value();
    return *a.modified > *b.modified;
}

// ---------------------------------------------------------------- manifest and preview

void sortBackupManifestFiles(QList<NORVELLEBackupManifestFile> &files)
{
    NaturalOrder::sortListBy(files, [](const NORVELLEBackupManifestFile &file) { return file.relativePath; });
}

Result<NORVELLEBackupManifestFile> backupManifestEntryOfFile(const QString &path, const QString &relative)
{
    auto handle = TextFile::ReadHandle::open(path);
    if (!handle)
        return failure(handle.error());
    Hashing::Sha256Stream hash;
    // The size is counted from the bytes read, not asked of the file system, so size and hash
    // describe the same content. An empty file gives size 0 and the hash of no input.
    qint64 read = 0;
    for (;;) {
        auto block = handle->read(256 * 1024);
        if (!block)
            return failure(block.error());
        // An empty block marks the end of the file; a read error has been returned before this
        // point.
        if (block->isEmpty())
            break;
        hash.add(*block);
        read += block->size();
    }
    return NORVELLEBackupManifestFile{relative, read, hash.finishHex()};
}

Result<QList<NORVELLEBackupManifestFile>> backupManifestFiles(const QString &folder)
{
    QList<NORVELLEBackupManifestFile> files;
    // The walk's callback can only answer true or false, so the first error is kept here. After
    // it, each further call returns false at once, and the files gathered so far are discarded.
    std::optional<AppError> failed;
    const QString root = standardizedPath(folder);
    DirectoryListing::walk(
        root,
        [&](const DirectoryListing::Entry &entry, const QString &relative) {
            if (failed || isManifestOrPreviewName(entry.name))
                return false;
            // An entry of unknown type fails the whole listing instead of being passed over, since
            // the manifest would otherwise miss a file without notice. This has to come before the
            // two type tests below.
            if (!entry.typeKnown) {
                failed = AppError::fromErrno(EIO, u"读取"_s, entry.path);
                return false;
            }
            if (entry.isDirectory)
                return true;
            if (!entry.isRegularFile)
                return false;
            auto file = backupManifestEntryOfFile(entry.path, relative);
            if (!file) {
                failed = file.error();
                return false;
            }
            files.append(std::move(*file));
            return false;
        },
        DirectoryListing::Hidden::include);
    if (failed)
        return failure(*failed);
    sortBackupManifestFiles(files);
    return files;
}

QString restorePreviewMarkdown(const NORVELLEBackupManifest &manifest)
{
    // The text takes its totals from the manifest as it stands, so fileCount, totalBytes and the
    // character estimate must be filled in before the call. The empty strings become blank lines.
    QStringList lines{
        u"# Norvelle 备份预览"_s,
        QString(),
        u"- 项目："_s + manifest.projectName,
        u"- 创建时间："_s + manifest.createdAt,
        u"- 类型："_s + rawValue(manifest.backupKind),
        u"- App："_s + manifest.appVersion,
        u"- 文件数："_s + QString::number(manifest.fileCount),
        u"- 大小："_s + formattedByteCount(manifest.totalBytes),
        u"- 估算核心字数："_s + QString::number(manifest.estimatedCoreCharacters),
        u"- 资料原始附件："_s +
            (manifest.scope.includesResearchOriginals ? u"包含"_s : u"未包含，仅保留资料索引、摘要和提取文本"_s),
        u"- 备份范围："_s + manifest.scope.summaryLine(),
        u"- 可信边界：本地 vault 是主资产；这个 ZIP 是可恢复副本，WebDAV 只上传副本，不做实时同步。"_s,
        QString(),
        u"这个 ZIP 是完整轻量快照，可以独立恢复；WebDAV 只保存它的远端副本，不是正在写的 vault 同步盘。"_s,
    };
    return lines.join(u'\n');
}

// ---------------------------------------------------------------- the pool's part

BackupArchiveOutcome writeBackupArchive(const BackupArchiveJob &job)
{
    // Stores handed to the background writer before the backup stand on disk first.
    BackgroundWriter::flushAll();

    // The include set is walked after the flush, so it meets the stores as they were last written.
    auto set = backupIncludeSetOf(*job.include);
    if (!set)
        return unexpected(BackupError::fromAppError(set.error()));
    // Our manifest and preview take the top of the folder.
    set->removeIf(
        [](const ZipEntrySource &entry) { return entry.path == kManifestName || entry.path == kPreviewName; });
    QList<ZipEntrySource> entries = withUnsavedEntries(std::move(*set), job.unsavedEntries, job.unsavedPaths);
    // An optional hook between gathering the entries and writing them; an empty function is
    // skipped.
    if (job.gate)
        job.gate();
    // Only files that count towards the core characters have their bytes handed to the observer.
    // The choice is made after the merge, so unsaved items are judged by the same rule as files
    // from the vault.
    for (ZipEntrySource &entry : entries) {
        if (entry.kind != ZipEntrySource::Kind::folder)
            entry.handBytesToObserver =
                CoreCharacterCounter::countsFile(entry.path, job.corePrefixes, job.textExtensions);
    }
    // These three variables are shared by reference between the callbacks below: the observer
    // fills the list and the count, trailingEntries turns them into the manifest, and the path
    // callback puts the count in the name. They must outlive the makeZipArchive call.
    QList<NORVELLEBackupManifestFile> files;
    qint64 coreCharacters = 0;
    bool trailing = false;
    // The observer builds the manifest while the ZIP is written, so no file is read a second time
    // for its hash. Once the trailing entries begin it does nothing, because the manifest is
    // already encoded by then.
    const ZipEntryObserver observer = [&](const ZipEntrySeen &seen) {
        if (trailing)
            return;
        if (seen.bytes)
            coreCharacters += CoreCharacterCounter::charactersOfBytes(*seen.bytes);
        if (!isManifestOrPreviewName(seen.path))
            files.append(NORVELLEBackupManifestFile{seen.path, seen.size, seen.sha256});
    };

    NORVELLEBackupManifest manifest;
    manifest.projectName = job.vaultFolderName;
    manifest.projectID = job.projectID;
    manifest.createdAt = job.createdAt;
    manifest.appVersion = job.appVersion;
    manifest.backupKind = job.kind;
    manifest.scope = job.scope;
    ZipArchivePlacement placement;
    // Every backup is deflated at the fastest level: the writer waits for it
    // (the before-restore one stands between the confirmation and the
    // restore), and level 6 made a book's ZIP only about 1 % smaller at 1.3
    // times the time (the 3,000-chapter bench: 24.6 against 24.9 MB).
    placement.compressionLevel = 1;
    // The manifest can be completed only when the other entries have gone through the observer.
    // Sorting, totals and encoding therefore happen here, and the preview is made last from the
    // filled manifest.
    placement.trailingEntries = [&]() -> ZipResult<QList<ZipEntrySource>> {
        trailing = true;
        sortBackupManifestFiles(files);
        manifest.files = files;
        manifest.fileCount = files.size();
        manifest.totalBytes = 0;
        for (const NORVELLEBackupManifestFile &file : std::as_const(files))
            manifest.totalBytes += file.byteCount;
        manifest.estimatedCoreCharacters = coreCharacters;
        json::WriteContext context;
        const QByteArray encoded = json::encodeBytes(manifest, context);
        if (context.error)
            return unexpected(ZipArchiveError{1, context.error->message, {}});
        return QList<ZipEntrySource>{
            ZipEntrySource::bytesEntry(kManifestName, encoded),
            ZipEntrySource::bytesEntry(kPreviewName, restorePreviewMarkdown(manifest).toUtf8())};
    };
    // One for the vault's top folder and two for the manifest and the preview: 10 listed entries
    // must read back as 13. A change to the trailing entries must change this sum too.
    const qsizetype expected = 1 + listedEntryCount(entries) + 2;
    placement.check = [&](const QString &temporary) -> ZipStatus {
        if (job.readBackHook)
            job.readBackHook(temporary);
        const auto broken = [](const QString &reason) {
            return unexpected(ZipArchiveError{1, u"备份 ZIP 读回校验失败："_s + reason, {}});
        };
        // The manifest is looked up below the vault's folder name, the same name that
        // makeZipArchive receives as the top folder.
        const auto read = readZipEntryAndCount(temporary, job.vaultFolderName + u'/' + kManifestName);
        if (!read)
            return broken(read.error().description);
        if (read->entryCount != expected)
            return broken(u"条目数 %1，应为 %2"_s.arg(read->entryCount).arg(expected));
        // The decoded manifest is compared with the one in memory, which trailingEntries has
        // filled. A field that takes part in this comparison must survive encoding and decoding
        // unchanged, or each backup fails here.
        const auto decoded = json::fromJsonBytes<NORVELLEBackupManifest>(read->bytes);
        if (!decoded || *decoded != manifest)
            return broken(u"manifest.json 与写入的不一致"_s);
        return {};
    };
    // The name is worked out late because it contains the character count, which is known only
    // after the files have been read.
    placement.path = [&]() -> QString {
        return BackupTopic::uniqueBackupArchiveURL(
            job.folder, BackupTopic::backupArchiveFileName(job.vaultFolderName, job.stamp, job.kind, coreCharacters));
    };
    const auto written = makeZipArchive(job.vaultFolderName, entries, job.folder, observer, placement);
    if (!written)
        return unexpected(BackupError::fromZipError(written.error()));
    return BackupArchiveWritten{*written, coreCharacters};
}

// ---------------------------------------------------------------- the main thread's part

BackupResult BackupTopic::backupFolderURL() const
{
    // A setting made of spaces alone counts as no folder chosen.
    const QString folder = TextUnits::trimmed(backupFolderPath());
    if (folder.isEmpty())
        return unexpected(BackupError::refusal(1, u"请先在设置里选择本地备份文件夹。"_s));
    return standardizedPath(folder);
}

void BackupTopic::createBackup(NORVELLEBackupKind kind, BackupCompletion completion)
{
    // This lambda holds the completion by reference and is used only during this call. Refusals
    // therefore reach the caller before createBackup returns, while a started backup reports
    // later.
    const auto refuse = [&completion](const BackupError &error) {
        if (completion)
            completion(BackupResult(unexpected(error)));
    };
    // This refusal must not go through the stop lambda below, which would clear the flag that
    // belongs to the backup already running.
    if (m_backupRunning)
        return refuse(BackupError::refusal(5, u"已有备份正在进行，请稍候。"_s));
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    const QString root = standardizedPath(vault.projectRoot());
    if (!vault.hasProjectRootConfigured() || root.isEmpty())
        return refuse(BackupError::refusal(4, u"请先打开小说 Vault，再创建备份。"_s));

    // Held through the saves below, whose automatic backup checks then
    // return at once, until the completion.
    m_backupRunning = true;
    // From here on, each early return has to clear the running flag, or later backups would all be
    // refused with code 5.
    const auto stop = [this, &refuse](const BackupError &error) {
        m_backupRunning = false;
        refuse(error);
    };
    saveBackupSettings();
    const BackupResult folder = backupFolderURL();
    if (!folder)
        return stop(folder.error());
    if (vault.isInsideVault(*folder))
        return stop(BackupError::refusal(2, u"备份文件夹不能放在当前 vault 内。"_s));
    EditorTopic &editor = app.editor();
    // Success of the save is judged by asking again for unsaved work, not by a return value.
    if (editor.hasUnsavedWork()) {
        editor.saveCurrentFile();
        if (editor.hasUnsavedWork())
            return stop(BackupError::refusal(3, u"当前文件未能保存，已停止备份。"_s));
    }
    // The folder is made only after the refusals above, so a refused backup leaves no new folder
    // behind.
    if (Status made = TextFile::ensureFolder(*folder); !made)
        return stop(BackupError::fromAppError(made.error()));

    // The stores on disk as they are in memory; only the metadata stops the backup.
    if (Status saved = vault.saveProjectMetadata(true); !saved)
        return stop(BackupError::fromAppError(saved.error()));
    app.chapters().saveChapterIndex();
    (void)app.research().saveResearchLibrary();
    app.skillGrowth().saveSkillGrowthQueue();

    // A value snapshot for the pool: the include set is walked there.
    const bool originals = includeResearchOriginalsInBackups();
    // The worker gets this job instead of reading the topics from its own thread. Whatever it
    // needs from the model must be copied in here.
    BackupArchiveJob job;
    job.vaultFolderName = lastPathComponent(root);
    job.folder = *folder;
    job.kind = kind;
    const QDateTime now = Clock::now();
    job.stamp = packageTimestamp();
    job.createdAt = displayTimestamp(now);
    job.appVersion = u"Norvelle "_s + appShortVersionString() + u" · build "_s + appBuildString();
    job.projectID = vault.projectMetadata().projectID;
    job.scope = NORVELLEBackupScopeSnapshot{true, true, true, originals, true};
    job.include = backupIncludeSources(originals);
    unsavedItemEntries(editor.unsavedEditorContent(), root, job.unsavedEntries, job.unsavedPaths);
    job.corePrefixes =
        QStringList{u"00_大纲与设定/"_s, u"01_正文卷/"_s, u".norvelle/settings/"_s, u".norvelle/research/"_s} +
        coreFolderPrefixes();
    job.textExtensions = vault.textExtensions;
    job.gate = backupWorkerGate;
    job.readBackHook = backupReadBackHook;

    // The name is copied before the job is moved into the worker's lambda. The arguments below may
    // be evaluated in either order, so the second lambda must not read it from the job.
    const QString vaultName = job.vaultFolderName;
    // The ZIP is written in the first lambda, and the second hands the outcome to finishBackup.
    // The running flag stays set between the two.
    startDetachedTask<BackupArchiveOutcome>(
        this, [job = std::move(job)](const TaskHandle &) { return writeBackupArchive(job); },
        [this, kind, folder = *folder, vaultName, completion](BackupArchiveOutcome written) {
            finishBackup(kind, folder, vaultName, written, completion);
        },
        TaskPriority::userInitiated);
}

void BackupTopic::finishBackup(NORVELLEBackupKind kind, const QString &folder, const QString &vaultFolderName,
                               const BackupArchiveOutcome &written, const BackupCompletion &completion)
{
    // The flag is cleared before the completion runs, so a completion may start another backup.
    m_backupRunning = false;
    // On failure the record of the latest backup stays as it was, and nothing is pruned or
    // uploaded.
    if (!written) {
        if (completion)
            completion(BackupResult(unexpected(written.error())));
        return;
    }
    latestBackupURL = written->archive;
    latestBackupAt = Clock::now();
    // The count is 64 bits wide and the setting an int, so a larger count is held at the int
    // maximum instead of wrapping.
    lastBackupCoreCharacterCount = int(qMin<qint64>(written->coreCharacters, std::numeric_limits<int>::max()));
    saveBackupSettings();
    if (kind == NORVELLEBackupKind::automatic)
        pruneAutomaticBackups(folder, vaultFolderName, written->archive);
    // An automatic backup uploads without asking; the other kinds ask first. The completion below
    // reports the local ZIP and does not wait for the transfer to end.
    if (uploadBackupsToWebDAV())
        uploadBackupCopy(written->archive, kind != NORVELLEBackupKind::automatic);
    if (completion)
        completion(BackupResult(written->archive));
}

void BackupTopic::createManualBackup()
{
    // Refusals and write errors arrive through the same callback, so both are shown as a failed
    // backup with their description.
    createBackup(NORVELLEBackupKind::manual, [this](const BackupResult &archive) {
        ShellTopic &shell = model().shell();
        if (archive) {
            backupStatus = u"已创建手动备份："_s + lastPathComponent(*archive);
            shell.statusText = u"备份已完成"_s;
        } else {
            backupStatus = u"备份失败："_s + archive.error().description;
            shell.statusText = u"备份失败"_s;
        }
    });
}

void BackupTopic::pruneAutomaticBackups(const QString &folder, const QString &vaultFolderName,
                                        const QString &justWritten)
{
    // At least one place is kept, so the first index to remove, keep - 1, cannot be negative.
    const int keep = qMax(backupRetentionCount(), 1);
    const auto children = DirectoryListing::list(folder, -1, DirectoryListing::Hidden::skip);
    if (!children)
        return;
    const QString prefix = backupFileNamePrefix(vaultFolderName);
    const QString kept = standardizedPath(justWritten);
    QList<BackupFileFacts> candidates;
    for (const DirectoryListing::Entry &entry : *children) {
        // The new backup is left out of the candidates, so it cannot be removed even if another
        // file carries a later stamp.
        if (!entry.isRegularFile || standardizedPath(entry.path) == kept)
            continue;
        // Manual and before-restore backups, other files, and backups under another prefix give no
        // stamp and are not touched.
        const auto stamp = automaticBackupStamp(entry.name, prefix);
        if (!stamp)
            continue;
        const QFileInfo info(entry.path);
        const QDateTime modified = info.lastModified();
        candidates.append(BackupFileFacts{entry.path, *stamp,
                                          modified.isValid() ? std::optional<QDateTime>(modified) : std::nullopt});
    }
    // Newest first, so the surplus is at the end. With 3 to keep and 5 candidates, indexes 2, 3
    // and 4 are removed; two old backups and the new one remain.
    std::stable_sort(candidates.begin(), candidates.end(), isNewerBackupFile);
    // The backup just written holds one of the places.
    for (qsizetype i = keep - 1; i < candidates.size(); ++i)
        (void)QFile::remove(candidates.at(i).path);
}
