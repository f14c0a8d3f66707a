// The software migration package's export and import: the model side
// (BackupTopic members); the records and file steps are in SoftwareMigration.cpp.

#include <cerrno>

#include <QDir>
#include <QFileInfo>

#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "backup/PackageFiles.h"
#include "backup/PackageNames.h"
#include "backup/SoftwareMigration.h"
#include "platform/UserPrompt.h"
#include "platform/ZipArchive.h"
#include "skills/BundledSkillPacks.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// What the pool part of an import hands back.
struct SoftwareImportUnpacked {
    // Set before anything can fail, so the finishing code on the model's side has a folder to
    // remove whether the unpacking succeeded or not.
    QString scratch;
    // Holds a value only when the package was decoded and its folders were put in place. The paths
    // inside it point below the scratch folder, so they are usable only while that folder exists.
    std::optional<SoftwareMigrationPackageContents> contents;
    // Empty on success. A filled text makes continueSoftwareImport skip the steps and go straight
    // to the failure report.
    QString error;
};

} // namespace

// ---------------------------------------------------------------- the export

NORVELLEAIConfigMetadataPayload BackupTopic::aiConfigMetadataPayload() const
{
    // Builds the AI part of the package from copies. Normalizing and cleaning the URLs happens on
    // those copies, so exporting never alters the profiles in use.
    const AIProviderTopic &ai = model().aiProvider();
    const WebDAVTopic &webDAV = model().webDAV();
    NORVELLEAIConfigMetadataPayload payload;
    for (const AIProviderProfile &profile : ai.aiProfiles()) {
        AIProviderProfile normalized = normalizedAIProfile(profile);
        // Runs after the normalizing, so the URL that is cleaned is the one written to the
        // package. An address typed with a user name and password in it would otherwise carry them
        // along.
        normalized.baseURL = migrationSafeURL(normalized.baseURL);
        payload.aiProfiles.append(std::move(normalized));
    }
    payload.selectedAIProfileID = ai.selectedAIProfileID();
    payload.selectedAIProviderPreset = ai.selectedAIProviderPreset();
    payload.webSearchProvider = ai.webSearchProvider();
    // The WebDAV address gets the same cleaning as the profile addresses, while the user name
    // travels openly in its own field below.
    payload.webDAVBaseURL = migrationSafeURL(webDAV.webDAVBaseURL());
    payload.webDAVUsername = TextUnits::trimmed(webDAV.webDAVUsername());
    payload.webDAVRemoteFolder = normalizedWebDAVRemoteFolder(webDAV.webDAVRemoteFolder());
    return payload;
}

// Takes a snapshot for the background writer. Preferences and AI settings are copied from the
// model here, while skills, templates and the growth queue go only as paths and are read later by
// the writer.
NORVELLESoftwareMigrationArchivePayload BackupTopic::makeSoftwareMigrationPayload(const QString &timestamp) const
{
    const QString support = appSupportDirectory();
    NORVELLESoftwareMigrationArchivePayload payload;
    payload.packageTimestamp = timestamp;
    payload.skillsDirectory = support + u"/skills"_s;
    payload.skillGrowthQueueURL = support + u"/skill_growth_queue.json"_s;
    payload.novelTemplatesDirectory = support + u"/NovelTemplates"_s;
    payload.manifest = NORVELLESoftwareMigrationManifest::current();
    payload.preferences = softwarePreferencesPayload();
    payload.aiConfig = aiConfigMetadataPayload();
    payload.readme = softwareMigrationReadme();
    return payload;
}

// Brings the disk up to date before the snapshot is taken. The order matters: the payload names
// files by path, so whatever is still only in memory when the writer starts would be absent from
// the package. A failed pack install or queue write ends the export before any archive is begun.
Result<NORVELLESoftwareMigrationArchivePayload> BackupTopic::prepareSoftwareMigrationExport()
{
    // The package carries the built-in packs as this version ships them and
    // what memory holds now.
    if (Status installed = installAppManagedDeAICoreSkill(); !installed)
        return failure(installed.error());
    if (Status installed = installAppManagedCommonGrowthSkill(); !installed)
        return failure(installed.error());
    model().preferences().savePreferences();
    model().aiProvider().persistAIProfiles();
    // The package takes the growth queue from its file and not from memory, so this write must
    // succeed before the payload is made.
    if (Result<QString> written = model().skillGrowth().writeSkillGrowthQueueFiles(); !written)
        return failure(written.error());
    // The time for the folder inside the package is taken here, after the save dialog has closed,
    // so it can be later than the time in the proposed file name.
    return makeSoftwareMigrationPayload(packageTimestamp());
}

// Runs in three stages: the dialog and the preparation here, the archive writing in a detached
// task, and the outcome back on this object. The detached part uses only its captured payload and
// destination, never the model.
void BackupTopic::exportSoftwareMigrationPackage()
{
    const std::optional<QString> chosen =
        model().userPrompt().chooseZipToSave(u"导出 Norvelle 软件迁移包"_s, softwareMigrationPackageFileName());
    // Without a chosen path the export ends before any status text changes.
    if (!chosen)
        return;
    const QString destination = standardizedPath(*chosen);

    // Shared by the two places an export can fail, the preparation and the background writing, so
    // both report alike. It is copied into the completion handler because this function has
    // returned by then.
    const auto fail = [this](const QString &reason) {
        softwareMigrationStatus = u"软件迁移包导出失败："_s + reason;
        migrationStatus = u"软件迁移包导出失败"_s;
        model().shell().statusText = u"软件迁移包导出失败"_s;
        model().shell().promptText = reason;
    };
    Result<NORVELLESoftwareMigrationArchivePayload> prepared = prepareSoftwareMigrationExport();
    if (!prepared)
        return fail(prepared.error().message);
    NORVELLESoftwareMigrationArchivePayload payload = std::move(*prepared);
    softwareMigrationStatus = u"正在后台导出软件迁移包..."_s;
    migrationStatus = u"软件迁移包后台导出中"_s;
    model().shell().statusText = u"软件迁移包已进入后台任务"_s;

    startDetachedTask<Status>(
        this,
        [payload = std::move(payload), destination](const TaskHandle &) -> Status {
            Result<QString> written = writeSoftwareMigrationArchive(payload, destination);
            if (!written)
                return failure(written.error());
            // A successful write returns its scratch folder, which is no longer needed once the
            // archive stands at the destination. On failure there is no path to remove, as the
            // writer has already cleaned up.
            removeScratchFolder(*written);
            return {};
        },
        [this, destination, fail](Status outcome) {
            if (!outcome)
                return fail(outcome.error().message);
            softwareMigrationStatus = u"已导出："_s + lastPathComponent(destination);
            migrationStatus = u"软件迁移包已导出"_s;
            model().shell().statusText = u"软件迁移包已导出"_s;
            model().userPrompt().revealInFileManager(destination);
        },
        TaskPriority::utility);
}

// ---------------------------------------------------------------- the import

Result<QString> BackupTopic::replaceAppManagedSkills(const QString &packageSkills)
{
    // The backup stays beside the new folder after the import. Its name carries the timestamp, and
    // a name already taken makes the replacement fail, so two imports with the same timestamp
    // can't overwrite each other's backup.
    return replaceFolderKeepingBackup(packageSkills, appSupportDirectory() + u"/skills"_s,
                                      u"skills_backup_"_s + packageTimestamp());
}

Result<QString> BackupTopic::replacePersonalNovelTemplates(const QString &packageTemplates)
{
    return replaceFolderKeepingBackup(packageTemplates, appSupportDirectory() + u"/NovelTemplates"_s,
                                      u"NovelTemplates_backup_"_s + packageTimestamp());
}

// The file half of an import. The import runs it inside a detached task, so it must keep to files
// and folders and leave the model alone; whatever needs the model belongs in softwareImportSteps.
Result<SoftwareMigrationPackageContents> BackupTopic::prepareSoftwareMigrationImport(const QString &packageRoot)
{
    // Every file of the package decoded first: a damaged one changes nothing here.
    Result<SoftwareMigrationPackageContents> contents = readSoftwareMigrationPackage(packageRoot);
    if (!contents)
        return contents;
    // An empty path means the package has no such folder. The one on this machine then stays as it
    // is, and is not replaced by an empty one.
    if (!contents->skillsFolder.isEmpty()) {
        if (Result<QString> replaced = replaceAppManagedSkills(contents->skillsFolder); !replaced)
            return failure(replaced.error());
    }
    if (!contents->novelTemplatesFolder.isEmpty()) {
        if (Result<QString> replaced = replacePersonalNovelTemplates(contents->novelTemplatesFolder); !replaced)
            return failure(replaced.error());
    }
    // The growth queue file has not been copied yet and is still named by its path in the package,
    // so the package folder must outlive the steps that follow.
    return contents;
}

// Hands over both groups of settings before any status is refreshed, so the status texts are made
// from the imported values. The AI status comes last and carries the import message.
void BackupTopic::applyAIConfigMetadata(const NORVELLEAIConfigMetadataPayload &payload)
{
    AIProviderTopic &ai = model().aiProvider();
    ai.takeImportedAIConfiguration(payload.aiProfiles, payload.selectedAIProfileID, payload.selectedAIProviderPreset,
                                   payload.webSearchProvider);
    WebDAVTopic &webDAV = model().webDAV();
    webDAV.takeImportedWebDAVSettings(payload.webDAVBaseURL, payload.webDAVUsername, payload.webDAVRemoteFolder);
    ai.webSearchConfigStatus = ai.webSearchStatusLine();
    webDAV.refreshWebDAVStatus();
    ai.refreshAIConfigStatus(u"已导入 AI 配置元数据"_s);
}

// Builds the model half of an import as a list without running any of it. Each step captures
// copies of what it needs, because the contents passed in may be gone when a later step runs. The
// order is binding: files and settings are put in place first, then the reloads read them.
QList<std::function<Status()>> BackupTopic::softwareImportSteps(const SoftwareMigrationPackageContents &contents)
{
    QList<std::function<Status()>> steps;
    if (!contents.skillGrowthQueueFile.isEmpty()) {
        steps.append([this, file = contents.skillGrowthQueueFile]() -> Status {
            const QString queue = appSupportDirectory() + u"/skill_growth_queue.json"_s;
            // A machine without a queue file has nothing to keep. Where one exists, a failed
            // backup ends the step before the file is overwritten.
            if (QFileInfo::exists(queue)) {
                if (Result<QString> kept = model().history().backupBeforeOverwrite(queue, u"导入软件迁移包前"_s); !kept)
                    return failure(kept.error());
            }
            return copyItemReplacing(file, queue);
        });
    }
    // A part missing from the package leaves the matching settings untouched. The built-in packs
    // are installed again here because the skills folder may just have been replaced by the
    // package's copy, and this has to happen before loadSkills reads it.
    steps.append([this, preferences = contents.preferences, aiConfig = contents.aiConfig]() -> Status {
        if (preferences)
            applySoftwarePreferences(*preferences);
        if (aiConfig)
            applyAIConfigMetadata(*aiConfig);
        // An older package never leaves old copies of the built-in packs behind.
        if (Status installed = installAppManagedDeAICoreSkill(); !installed)
            return installed;
        return installAppManagedCommonGrowthSkill();
    });
    steps.append([this]() -> Status {
        model().preferences().loadPreferences();
        loadBackupSettings();
        model().aiProvider().loadAIConfigurationDefaults();
        model().webDAV().loadWebDAVConfiguration();
        return {};
    });
    steps.append([this]() -> Status {
        model().skills().loadSkills();
        return {};
    });
    steps.append([this]() -> Status {
        model().skills().loadNovelTemplates(true);
        return {};
    });
    steps.append([this]() -> Status {
        model().skillGrowth().loadSkillGrowthQueue(true);
        return {};
    });
    return steps;
}

// Runs the same steps in one go on the calling thread and stops at the first failure, so later
// steps, the reloads included, are not run.
Status BackupTopic::finishSoftwareMigrationImport(const SoftwareMigrationPackageContents &contents)
{
    for (const std::function<Status()> &step : softwareImportSteps(contents)) {
        if (Status done = step(); !done)
            return done;
    }
    return {};
}

// Runs the step at `next` and then schedules itself for the following one. With a queue file there
// are six steps: calls with next 0 to 5 each run one, and the call with next 6 finds none left and
// reports success. The list is shared between turns, so it lives until the last one.
void BackupTopic::continueSoftwareImport(std::shared_ptr<const QList<std::function<Status()>>> steps, qsizetype next,
                                         const QString &scratch, const QString &error)
{
    QString failed = error;
    if (failed.isEmpty() && next < steps->size()) {
        if (Status done = steps->at(next)(); !done) {
            failed = done.error().message;
        } else {
            // One step per turn of the event loop: the window keeps painting
            // between the queue, the settings and each reload.
            startTask(this, [this, steps, next, scratch] { continueSoftwareImport(steps, next + 1, scratch, {}); });
            return;
        }
    }
    // Reached once per import, after the last step or the first failure. Removing the folder
    // earlier would take away the queue file that the first step copies.
    startBackgroundTask([scratch](const TaskHandle &) { removeScratchFolder(scratch); }, TaskPriority::utility);
    isImportingSoftwareMigration = false;
    if (!failed.isEmpty()) {
        softwareMigrationStatus = u"软件迁移包导入失败："_s + failed;
        migrationStatus = u"软件迁移包导入失败"_s;
        model().shell().statusText = u"软件迁移包导入失败"_s;
        model().shell().promptText = failed;
        return;
    }
    softwareMigrationStatus = u"已导入软件迁移包；API Key 和密码需在本机重新填写"_s;
    migrationStatus = u"软件迁移包已导入"_s;
    model().shell().statusText = u"软件迁移包已导入"_s;
}

// Imports an already unpacked package without a dialog, background task or status texts. The
// package folder remains the caller's to remove.
Status BackupTopic::applySoftwareMigrationPackage(const QString &packageRoot)
{
    Result<SoftwareMigrationPackageContents> contents = prepareSoftwareMigrationImport(packageRoot);
    if (!contents)
        return failure(contents.error());
    return finishSoftwareMigrationImport(*contents);
}

void BackupTopic::importSoftwareMigrationPackage()
{
    // Two imports at once would replace the same folders and settings, so a second request is
    // dropped while one is running.
    if (isImportingSoftwareMigration())
        return;
    const std::optional<QString> chosen = model().userPrompt().chooseZipToOpen(
        u"导入 Norvelle 软件迁移包"_s, u"导入另一台电脑导出的 Norvelle 软件迁移包；不会导入 API Key 或密码。"_s);
    if (!chosen)
        return;
    const QString archive = standardizedPath(*chosen);

    // Set only after a file has been chosen, so a cancelled dialog can't leave it on.
    // continueSoftwareImport clears it on success and on failure.
    isImportingSoftwareMigration = true;
    startDetachedTask<SoftwareImportUnpacked>(
        this,
        [archive](const TaskHandle &) {
            SoftwareImportUnpacked unpacked;
            unpacked.scratch = scratchFolderURL(u"NorvelleSoftwareImport"_s);
            if (!QDir().mkpath(unpacked.scratch)) {
                unpacked.error = AppError::fromErrno(errno, u"创建"_s, unpacked.scratch).message;
                return unpacked;
            }
            // It replaces application settings and packs, no vault.
            if (const ZipStatus extracted =
                    extractZipArchive(archive, unpacked.scratch, ZipUnpackBudget::replacing(u"软件迁移包"_s, 0));
                !extracted) {
                unpacked.error = extracted.error().description;
                return unpacked;
            }
            Result<QString> root = locateSoftwareMigrationPackageRoot(unpacked.scratch);
            if (!root) {
                unpacked.error = root.error().message;
                return unpacked;
            }
            Result<SoftwareMigrationPackageContents> prepared = prepareSoftwareMigrationImport(*root);
            if (!prepared)
                unpacked.error = prepared.error().message;
            else
                unpacked.contents = std::move(*prepared);
            return unpacked;
        },
        [this](SoftwareImportUnpacked unpacked) {
            // When unpacking failed there are no contents, so the list is empty and the error text
            // alone decides the outcome.
            auto steps = std::make_shared<const QList<std::function<Status()>>>(
                unpacked.contents ? softwareImportSteps(*unpacked.contents) : QList<std::function<Status()>>());
            continueSoftwareImport(std::move(steps), 0, unpacked.scratch, unpacked.error);
        },
        TaskPriority::userInitiated);
}
