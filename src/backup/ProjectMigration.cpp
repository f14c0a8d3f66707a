// The project migration package: its file steps (any thread) and the
// BackupTopic members that ask, hand values to the pool and report.

#include "backup/ProjectMigration.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/DirectoryListing.h"
#include "app/FileItems.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupArchive.h"
#include "backup/BackupIncludeSources.h"
#include "backup/BackupRestore.h"
#include "backup/BackupTopic.h"
#include "backup/PackageFiles.h"
#include "backup/PackageManifest.h"
#include "backup/PackageNames.h"
#include "backup/StagingLeftovers.h"
#include "backup/UpdateContinuity.h"
#include "backup/WebDAVClient.h"
#include "backup/WebDAVConfirmation.h"
#include "chapters/ChapterNames.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "platform/ZipArchive.h"
#include "skills/SkillsTopic.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- the file steps (any thread)

QSet<QString> projectMigrationExcludedNames(const QSet<QString> &hiddenNames)
{
    QSet<QString> excluded = hiddenNames;
    excluded.remove(u".norvelle"_s);
    excluded.remove(u".skills"_s);
    for (const QString &name :
         {u"NORVELLEMac"_s, u"dist"_s, u".build"_s, u".git"_s, u"Backups"_s, u"导出"_s, u"output"_s, u"tmp"_s,
          u"prompt_history.jsonl"_s, u"task_center.json"_s, u"smoke_test_report.json"_s, u"semantic_index.json"_s})
        excluded.insert(name);
    return excluded;
}

bool migrationPackageKeepsName(const QString &name, const QSet<QString> &excluded)
{
    if (excluded.contains(name))
        return false;
    return !name.startsWith(u'.') || name == u".norvelle" || name == u".skills";
}

namespace {

Status listEntriesBelow(const QString &folder, const QString &relative, const QSet<QString> &excluded,
                        QList<ZipEntrySource> &entries)
{
    errno = 0;
    const auto listed = DirectoryListing::list(folder, -1, DirectoryListing::Hidden::include);
    if (!listed)
        return failure(AppError::fromErrno(errno != 0 ? errno : EIO, u"读取"_s, folder));
    for (const DirectoryListing::Entry &entry : *listed) {
        if (!migrationPackageKeepsName(entry.name, excluded))
            continue;
        // An overwrite restore's staging and journal are no part of the project.
        if (relative == u".norvelle" && (isRestoreIncomingName(entry.name) || entry.name == u"restore_journal.json"))
            continue;
        if (!entry.typeKnown)
            return failure(AppError::fromErrno(EIO, u"读取"_s, entry.path));
        const QString path = relative.isEmpty() ? entry.name : relative + u'/' + entry.name;
        // Only real folders and regular files travel: a link (to a key file,
        // to ~/.ssh) or a device is never followed.
        if (entry.isDirectory) {
            entries.append(ZipEntrySource::folderEntry(path));
            if (Status listedBelow = listEntriesBelow(entry.path, path, excluded, entries); !listedBelow)
                return listedBelow;
        } else if (entry.isRegularFile) {
            entries.append(ZipEntrySource::fileEntry(path, entry.path));
        }
    }
    return {};
}

} // namespace

Result<QList<ZipEntrySource>> projectMigrationEntries(const QString &root, const QSet<QString> &excluded)
{
    QList<ZipEntrySource> entries;
    if (Status listed = listEntriesBelow(root, QString(), excluded, entries); !listed)
        return failure(listed.error());
    return entries;
}

Status copyVaultForPackageOf(const QString &source, const QString &destination, const QSet<QString> &excluded)
{
    const auto entries = projectMigrationEntries(source, excluded);
    if (!entries)
        return failure(entries.error());
    if (Status made = TextFile::ensureFolder(destination); !made)
        return made;
    for (const ZipEntrySource &entry : *entries) {
        const QString target = destination + u'/' + entry.path;
        Status copied = entry.kind == ZipEntrySource::Kind::folder ? TextFile::ensureFolder(target)
                                                                   : copyFileIntoScratch(entry.file, target);
        if (!copied)
            return copied;
    }
    return {};
}

Expected<void, QString> buildProjectMigrationArchive(const ProjectMigrationBuildJob &job)
{
    // Stores handed to the background writer before the export stand on disk first.
    BackgroundWriter::flushAll();
    auto entries = projectMigrationEntries(job.vaultRoot, job.excluded);
    if (!entries)
        return unexpected(entries.error().message);
    // The cover the book's records point at travels with it, also from a
    // folder that stays behind (导出, tmp, …), with the folders on its way.
    if (const QString cover = bookCoverSource(job.vaultRoot, job.coverImage); !cover.isEmpty()) {
        const QString path = QDir::cleanPath(TextUnits::trimmed(job.coverImage));
        QSet<QString> listed;
        for (const ZipEntrySource &entry : std::as_const(*entries))
            listed.insert(entry.path);
        const QStringList parts = path.split(u'/');
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (const QString folder = parts.mid(0, i).join(u'/'); !listed.contains(folder))
                entries->append(ZipEntrySource::folderEntry(folder));
        }
        if (!listed.contains(path))
            entries->append(ZipEntrySource::fileEntry(path, cover));
    }
    // The package says what it left behind; a record an earlier import
    // brought along is replaced by this one. Its manifest is its own.
    const QString origin = QString::fromUtf16(kProjectMigrationOriginFile);
    const QString manifestPath = QString::fromUtf16(kProjectMigrationManifestFile);
    entries->removeIf(
        [&](const ZipEntrySource &entry) { return entry.path == origin || entry.path == manifestPath; });
    json::WriteContext context;
    QByteArray originBytes = json::encodeBytes(job.origin, context);
    if (context.error)
        return unexpected(context.error->message);
    entries->append(ZipEntrySource::bytesEntry(origin, std::move(originBytes)));
    // The editor's text instead of the file on disk; the vault stays as it is.
    QList<ZipEntrySource> unsaved;
    QStringList unsavedPaths;
    unsavedItemEntries(job.unsavedWork, job.vaultRoot, unsaved, unsavedPaths);
    const QList<ZipEntrySource> packed = withUnsavedEntries(std::move(*entries), unsaved, unsavedPaths);
    ProjectMigrationManifest manifest;
    bool trailing = false;
    const ZipEntryObserver observer = [&](const ZipEntrySeen &seen) {
        if (!trailing)
            manifest.files.append(NORVELLEBackupManifestFile{seen.path, seen.size, seen.sha256});
    };
    const ZipTrailingEntries manifestEntry = [&]() -> ZipResult<QList<ZipEntrySource>> {
        trailing = true;
        json::WriteContext written;
        QByteArray bytes = json::encodeBytes(manifest, written);
        if (written.error)
            return unexpected(ZipArchiveError{1, written.error->message, {}});
        return QList<ZipEntrySource>{ZipEntrySource::bytesEntry(manifestPath, std::move(bytes))};
    };
    if (ZipStatus zipped = makeZipArchive(job.vaultFolderName, packed, job.archive, observer, manifestEntry); !zipped)
        return unexpected(zipped.error().fileMessage.isEmpty() ? zipped.error().description
                                                               : zipped.error().fileMessage);
    return {};
}

bool stayedBehindByMigration(const QString &root, const QString &recordedPath)
{
    struct stat status {
    };
    const QString origin = standardizedPath(root) + u'/' + QString::fromUtf16(kProjectMigrationOriginFile);
    if (root.isEmpty() || ::lstat(QFile::encodeName(origin).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const QString path = QDir::cleanPath(TextUnits::trimmed(recordedPath));
    if (path.isEmpty())
        return false;
    if (QDir::isAbsolutePath(path) && !isSameOrBelowPath(path, standardizedPath(root)))
        return true;
    const QStringList parts = (QDir::isAbsolutePath(path) ? vaultRelativePath(root, path) : path).split(u'/');
    const QSet<QString> excluded = projectMigrationExcludedNames(VaultTopic::hiddenNames);
    return parts.first() == u".." || std::any_of(parts.cbegin(), parts.cend() - 1, [&excluded](const QString &name) {
               return !migrationPackageKeepsName(name, excluded);
           });
}

namespace {

// Within what the package's manifest names; a package without one (made
// before packages had it) or whose files it does not match keeps the
// packages' budget, a multiple of its size, and its refusal says why.
ZipUnpackBudget projectMigrationUnpackBudget(const ListedPackage &listed)
{
    const QString package = u"项目迁移包"_s;
    const QString unmatched = u"（迁移包里的文件清单与包内文件对不上，只能按压缩包大小的倍数解压）"_s;
    if (!listed.recordBytes)
        return ZipUnpackBudget::replacing(package, 0).withRefusalNote(
            u"（这个迁移包由较早的版本导出，不带文件清单，只能按压缩包大小的倍数解压；请在原电脑上用新版本重新导出）"_s);
    const auto manifest = json::fromJsonBytes<ProjectMigrationManifest>(*listed.recordBytes);
    if (!manifest)
        return ZipUnpackBudget::replacing(package, 0).withRefusalNote(unmatched);
    const QHash<QString, qint64> own{{QString::fromUtf16(kProjectMigrationManifestFile), listed.recordBytes->size()}};
    return packageUnpackBudget(package, listed, manifest->files, own, 0, unmatched);
}

} // namespace

Expected<QString, QString> importProjectMigrationArchive(const QString &archive, const QString &parent)
{
    if (Status made = TextFile::ensureFolder(parent); !made)
        return unexpected(made.error().message);
    // What an import a kill cut off left in this folder goes first.
    (void)sweepUnpackLeftovers(parent, processStartTime());
    // Unpacked on the destination's own file system under a hidden name, so
    // the vault takes its real name in one rename once it is complete.
    const QString unpacked = TextFile::temporarySiblingName(parent, u"import"_s);
    const auto fail = [&unpacked](const QString &reason) -> Expected<QString, QString> {
        (void)FileItems::removeItem(unpacked);
        return unexpected(reason);
    };
    const auto listed = listPackage(archive, QString::fromUtf16(kProjectMigrationManifestFile), QString());
    if (!listed)
        return fail(listed.error());
    // A new vault: the package replaces nothing.
    if (ZipStatus extracted = extractZipArchive(archive, unpacked, projectMigrationUnpackBudget(*listed),
                                                ZipSync::none, {}, {listed->recordPath});
        !extracted)
        return fail(extracted.error().description);
    const QString vaultRoot = locateVaultRoot(unpacked);
    const int fd = ::open(QFile::encodeName(unpacked).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        return fail(AppError::fromErrno(error, u"写入"_s, unpacked).message);
    // A package whose vault is the archive's top has no folder name of its
    // own: the package's file name stands in for it.
    const QString name = standardizedPath(vaultRoot) == standardizedPath(unpacked)
                             ? QFileInfo(archive).completeBaseName()
                             : lastPathComponent(vaultRoot);
    const QString target = uniqueImportDestination(parent, name);
    if (Status moved = TextFile::moveWithoutReplacing(vaultRoot, target); !moved)
        return fail(moved.error().message);
    (void)FileItems::removeItem(unpacked);
    (void)TextFile::syncFolderEntries(parent);
    return target;
}

// ---------------------------------------------------------------- the model side (main thread)

QString BackupTopic::projectMigrationPackageFileName(bool unique) const
{
    QString name = backupFileNamePrefix(lastPathComponent(model().vault().projectRoot())) + u"-Norvelle-v"_s +
                   ChapterNames::sanitizedFileName(appShortVersionString()) + u"-迁移包-"_s + packageTimestamp();
    if (unique)
        name += u'-' + newUpperUuidString().left(8);
    return name + u".zip"_s;
}

Status BackupTopic::copyVaultForPackage(const QString &source, const QString &destination) const
{
    return copyVaultForPackageOf(source, destination, projectMigrationExcludedNames(model().vault().hiddenNames));
}

void BackupTopic::buildProjectMigrationPackage(const QString &archive, std::function<void(Status)> done)
{
    AppModel &app = model();
    VaultTopic &vault = app.vault();
    if (Status saved = vault.saveProjectMetadata(true); !saved)
        return done(saved);
    // The package carries the rule pack the book uses: one from elsewhere is
    // copied into the vault first (it reports on its own; the build goes on).
    SkillsTopic &skills = app.skills();
    for (const SkillProfile &pack : skills.skills()) {
        if (pack.id != skills.selectedSkillID())
            continue;
        if (!vault.isInsideVault(QFileInfo(pack.url).absolutePath()))
            skills.installSelectedRulePackIntoProject();
        break;
    }
    ProjectMigrationBuildJob job;
    job.vaultRoot = standardizedPath(vault.projectRoot());
    job.vaultFolderName = lastPathComponent(job.vaultRoot);
    job.excluded = projectMigrationExcludedNames(vault.hiddenNames);
    job.unsavedWork = app.editor().unsavedEditorContent();
    job.archive = archive;
    job.coverImage = vault.projectMetadata().coverImageRelativePath.value_or(QString());
    job.origin.packagedAt = displayTimestampNow();
    job.origin.appVersion = u"Norvelle "_s + appShortVersionString() + u" · build "_s + appBuildString();
    job.origin.leftBehind = QStringList(job.excluded.cbegin(), job.excluded.cend());
    job.origin.leftBehind.sort();
    startDetachedTask<Expected<void, QString>>(
        this, [job = std::move(job)](const TaskHandle &) { return buildProjectMigrationArchive(job); },
        [done = std::move(done)](Expected<void, QString> built) {
            done(built ? Status{} : Status(failure(AppError::Code::Io, built.error())));
        },
        TaskPriority::userInitiated);
}

void BackupTopic::exportProjectMigrationPackage()
{
    const std::optional<QString> chosen =
        model().userPrompt().chooseZipToSave(u"导出 Norvelle 迁移包"_s, projectMigrationPackageFileName(false));
    if (!chosen)
        return;
    const QString destination = standardizedPath(*chosen);
    migrationStatus = u"正在打包迁移包..."_s;
    // No deletion first: the finished ZIP is renamed over an earlier file,
    // so a failed export leaves that file as it was.
    buildProjectMigrationPackage(destination, [this, destination](Status built) {
        if (!built) {
            migrationStatus = u"导出失败："_s + built.error().message;
            model().shell().statusText = u"迁移包导出失败"_s;
            return;
        }
        migrationStatus = u"已导出："_s + lastPathComponent(destination);
        model().shell().statusText = u"迁移包已导出"_s;
    });
}

void BackupTopic::importProjectMigrationPackage()
{
    if (isImportingProjectMigration())
        return;
    UserPrompt &prompt = model().userPrompt();
    const std::optional<QString> package =
        prompt.chooseZipToOpen(u"导入 Norvelle 迁移包"_s, u"选择从另一台电脑导出的 Norvelle 迁移包"_s);
    if (!package)
        return;
    const std::optional<QString> place =
        prompt.chooseFolderToOpen(u"选择导入位置"_s, u"选择新小说项目要放入的文件夹"_s, folderBesideVault());
    if (!place)
        return;

    isImportingProjectMigration = true;
    migrationStatus = u"正在导入迁移包..."_s;
    // The imported folder with its open's listing and scans, done on the pool.
    using Imported = std::pair<Expected<QString, QString>, PreparedVaultOpen>;
    startDetachedTask<Imported>(
        this,
        [archive = standardizedPath(*package), parent = standardizedPath(*place)](const TaskHandle &) {
            Expected<QString, QString> imported = importProjectMigrationArchive(archive, parent);
            PreparedVaultOpen prepared = imported ? VaultTopic::prepareVaultOpen(*imported) : PreparedVaultOpen();
            return Imported(std::move(imported), std::move(prepared));
        },
        [this](Imported outcome) {
            isImportingProjectMigration = false;
            const Expected<QString, QString> &imported = outcome.first;
            if (!imported) {
                migrationStatus = u"导入失败："_s + imported.error();
                model().shell().statusText = u"迁移包导入失败"_s;
                return;
            }
            const QString name = lastPathComponent(*imported);
            // The switch asks about unsaved edits; a cancel keeps the current
            // vault open and the imported folder on disk.
            model().vault().usePreparedVaultOpen(std::move(outcome.second));
            if (!model().vault().switchVault(*imported, u"迁移包已导入"_s)) {
                migrationStatus = u"已导入到："_s + name + u"；已取消切换 Vault"_s;
                return;
            }
            migrationStatus = u"已导入："_s + name + u"。API Key 需要在本机设置里填写。"_s;
        },
        TaskPriority::userInitiated);
}

// ---------------------------------------------------------------- the migration copy on WebDAV

void BackupTopic::uploadProjectMigrationCopyToWebDAV()
{
    // One copy at a time: a second press while the package builds or its
    // confirmation is open would build and ask a second time.
    if (isUploadingMigrationCopy())
        return;
    WebDAVTopic &webDAV = model().webDAV();
    if (!webDAV.saveWebDAVConfiguration())
        return;
    const QString baseURL = TextUnits::trimmed(webDAV.webDAVBaseURL());
    const QString username = TextUnits::trimmed(webDAV.webDAVUsername());
    const QString password = webDAV.currentWebDAVPassword();
    if (baseURL.isEmpty() || username.isEmpty() || password.isEmpty()) {
        migrationStatus = u"请先完整配置 WebDAV"_s;
        return;
    }
    Redactor::rememberSecret(password);
    isUploadingMigrationCopy = true;
    migrationStatus = u"正在打包并上传迁移包副本到 WebDAV..."_s;
    webDAV.webDAVStatus = u"准备上传..."_s;
    const QString archive = QDir::tempPath() + u'/' + projectMigrationPackageFileName(true);
    const auto fail = [this, archive](const QString &message) {
        isUploadingMigrationCopy = false;
        (void)removeItemIfPresent(archive);
        model().webDAV().webDAVStatus = u"上传失败："_s + Redactor::redact(message);
        migrationStatus = u"WebDAV 上传失败"_s;
        model().shell().statusText = u"WebDAV 上传失败"_s;
    };
    // Built on the pool; the dry run shows once the ZIP is there, with the
    // remote folder as it stands then, and the PUT sends that same file.
    buildProjectMigrationPackage(archive, [this, archive, baseURL, username, password, fail](Status built) {
        if (!built)
            return fail(built.error().message);
        WebDAVTopic &settings = model().webDAV();
        const QString remoteFolder = normalizedWebDAVRemoteFolder(settings.webDAVRemoteFolder());
        const QString fileName = lastPathComponent(archive);
        if (!confirmWebDAVUpload(model().userPrompt(), fileName, fileByteSize(archive), remoteFolder,
                                 u"迁移包副本"_s)) {
            isUploadingMigrationCopy = false;
            (void)removeItemIfPresent(archive);
            settings.webDAVStatus = u"已取消上传迁移包副本"_s;
            migrationStatus = u"迁移包已生成预览后取消上传"_s;
            model().shell().statusText = u"WebDAV 上传已取消"_s;
            return;
        }
        WebDAVClient(baseURL, username, password)
            .upload(archive, remoteFolder, fileName, this, [this, archive, fileName, fail](WebDAVResult result) {
                if (!result)
                    return fail(result.error().message());
                isUploadingMigrationCopy = false;
                (void)removeItemIfPresent(archive);
                model().webDAV().webDAVStatus = u"已上传迁移包副本："_s + fileName;
                migrationStatus = u"迁移包副本已上传到 WebDAV"_s;
                model().shell().statusText = u"WebDAV 上传完成"_s;
            });
    });
}
