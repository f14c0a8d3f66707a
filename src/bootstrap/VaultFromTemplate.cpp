#include "bootstrap/VaultFromTemplate.h"

#include <algorithm>
#include <functional>

#include <QFileInfo>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "bootstrap/OutlineSettingCandidates.h"
#include "bootstrap/ProjectSkillPack.h"
#include "bootstrap/TemplateStarterChapter.h"
#include "bootstrap/TemplateStarterDocuments.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterNames.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "platform/UserPrompt.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillSlug.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/ProjectRecords.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kProjectRootKey = u"tovi.projectRoot"_s;
const QString kMasterOutlinePath = u"00_大纲与设定/Synopsis.md"_s;
const QString kBackupLabel = u"模板新建前"_s;

// The root the application pointed at before the creation, to go back to.
struct PreviousRoot {
    QString root;
    std::optional<QString> preference;
    QString rootText;
};

void restore(AppModel &model, const PreviousRoot &previous)
{
    VaultTopic &vault = model.vault();
    vault.pointAtVaultFolder(previous.root, false);
    vault.selectedRootText = previous.rootText;
    if (previous.preference)
        model.preferenceStore().setValue(kProjectRootKey, *previous.preference);
    else
        model.preferenceStore().remove(kProjectRootKey);
    // The open vault's own settings come back from its file.
    model.novelSettings().loadNovelSettings(false);
}

// The vault a template makes at `root`: its name, master outline and rule pack folder.
struct TemplateVault {
    QString root;
    NovelTemplateManifest manifest;
    QString name;
    QString outline;
    QString packFolder;
};

TemplateVault templateVaultAt(const QString &root, const NovelTemplateManifest &manifest)
{
    const QString name = QFileInfo(root).fileName();
    return {root, manifest, name, novelTemplateMasterOutline(name, manifest), skillSlug(name) + u"-project-skill"_s};
}

// Keeps the file at `path` under `label` before it is replaced.
using KeepAs = std::function<Status(const QString &path, const QString &label)>;

Status keepIfPresent(const KeepAs &keep, const QString &file)
{
    if (!QFileInfo::exists(file))
        return {};
    return keep(file, kBackupLabel);
}

// Every file of the vault the template writes, into the folder as it is:
// what is there already and differs is kept by `keep` first.
Status writeTemplateVault(const TemplateVault &vault, const KeepAs &keep)
{
    const QString &root = vault.root;
    const bool withManuscriptFolder = ChapterIndexBuild::manuscriptRootsOf(root, root).isEmpty();
    if (Status made = BackupTopic::ensureProjectFolders(root, withManuscriptFolder); !made)
        return made;
    const KeepBeforeReplacing keepBuilt = [&keep](const QString &path) { return keep(path, engineeringBackupLabel()); };
    QStringList written;
    if (Status wrote = writeEngineeringFileIn(root, {kMasterOutlinePath, vault.outline}, written, keepBuilt); !wrote)
        return wrote;
    const QString manuscriptFolder = vaultRelativePath(root, ProjectVaultPaths(root).manuscriptFolder());
    QStringList starterChapter;
    for (const EngineeringDocument &document : novelTemplateStarterDocuments(vault.manifest)) {
        if (Status wrote = writeEngineeringFileIn(root, document, written, keepBuilt); !wrote)
            return wrote;
        if (relativeFolderPath(document.relativePath) == manuscriptFolder)
            starterChapter.append(document.relativePath);
    }
    // The import of an old manuscript replaces this chapter only while its
    // files hold what was written here.
    if (Status recorded = recordTemplateStarterChapter(root, starterChapter); !recorded)
        return recorded;
    if (auto merged = mergeOutlineSettingCandidatesIn(root, kMasterOutlinePath, vault.outline); !merged)
        return failure(merged.error());
    if (Status pack = writeProjectSkillPackIn(root, vault.packFolder, vault.name, vault.outline, kMasterOutlinePath,
                                              written, &vault.manifest, keepBuilt);
        !pack)
        return pack;

    const ProjectVaultPaths paths(root);
    if (Status kept = keepIfPresent(keep, paths.templateManifestFile()); !kept)
        return kept;
    if (auto wrote = writeJSONFile(vault.manifest, paths.templateManifestFile()); !wrote)
        return failure(wrote.error());

    NORVELLEProjectMetadata metadata = NORVELLEProjectMetadata::create(vault.name);
    metadata.projectName = vault.name;
    metadata.bookSynopsis = vault.manifest.summary;
    metadata.selectedSkillID = root + u"/skills/"_s + vault.packFolder + u"/SKILL.md"_s;
    metadata.selectedSkillName = vault.manifest.displayName + u" 本书规则"_s;
    metadata.mainOutlineRelativePath = kMasterOutlinePath;
    metadata.sourceTemplateID = vault.manifest.id;
    metadata.sourceTemplateName = vault.manifest.displayName;
    metadata.sourceTemplateVersion = vault.manifest.version;
    if (Status kept = keepIfPresent(keep, paths.projectMetadataFile()); !kept)
        return kept;
    if (auto wrote = writeJSONFile(metadata, paths.projectMetadataFile()); !wrote)
        return failure(wrote.error());
    return {};
}

// Whether the folder holds anything the template would write over (a
// replaced file is backed up first, through the open vault's history).
bool holdsTemplateFiles(const TemplateVault &vault)
{
    const ProjectVaultPaths paths(vault.root);
    QStringList files{paths.projectMetadataFile(), paths.templateManifestFile(),
                      vault.root + u"/skills/"_s + vault.packFolder, vault.root + u'/' + kMasterOutlinePath};
    for (const EngineeringDocument &document : novelTemplateStarterDocuments(vault.manifest))
        files.append(vault.root + u'/' + document.relativePath);
    return std::any_of(files.cbegin(), files.cend(),
                       [](const QString &file) { return QFileInfo::exists(file) || QFileInfo(file).isSymLink(); });
}

// The switch to the written vault, its outline open.
void openTemplateVault(AppModel &model, const TemplateVault &made)
{
    VaultTopic &vault = model.vault();
    const QString &root = made.root;
    vault.switchToConfirmedVault(root, u"已用 "_s + made.manifest.displayName + u" 新建完整小说 Vault"_s);
    // The open takes the outline the metadata names and opens it when no
    // other document was open there; setting it again would save the
    // metadata, list the vault and load the outline a second time.
    const QString outline = standardizedPath(root + u'/' + kMasterOutlinePath);
    if (standardizedPath(vault.mainOutlineURL()) != outline || model.editor().selectedURL() != outline)
        vault.setMainOutline(outline);
    vault.completeOnboardingIfVaultReady();
    model.shell().statusText = u"已打开 "_s + made.manifest.displayName + u" 模板 Vault"_s;
}

void reportCreated(AppModel &model, const NovelTemplateManifest &manifest)
{
    model.skills().novelTemplateStatus = u"已用 "_s + manifest.displayName + u" 新建完整 vault"_s;
}

void reportFailure(AppModel &model, const AppError &error)
{
    model.skills().novelTemplateStatus = u"模板新建失败："_s + error.message;
    model.shell().statusText = u"模板新建失败"_s;
}

using TemplateVaultOutcome = Result<PreparedVaultOpen>;

// On the pool, into a folder that holds none of its files: the vault
// written and synced (replacing nothing), the book's style files the open
// would write, and the open prepared; the open vault stays open meanwhile.
TemplateVaultOutcome writeTemplateVaultOnPool(const TemplateVault &vault)
{
    if (Status made = TextFile::ensureFolder(vault.root); !made)
        return unexpected(made.error());
    const KeepAs refuse = [&vault](const QString &path, const QString &) {
        return failure(AppError::Code::AlreadyExists, vaultRelativePath(vault.root, path) + u" 已存在，未覆盖"_s);
    };
    if (Status wrote = writeTemplateVault(vault, refuse); !wrote)
        return unexpected(wrote.error());
    (void)SkillGrowthTopic::writeBookStyleFilesForOpen(vault.root);
    PreparedVaultOpen prepared = VaultTopic::prepareVaultOpen(vault.root);
    // The open asks for the vault's file cache; read here, it does not wait for the pool.
    (void)FileContentCache::forVault(vault.root);
    return prepared;
}

} // namespace

Status createVaultFromNovelTemplate(AppModel &model, const NovelTemplateManifest &manifest, const QString &folder)
{
    VaultTopic &vault = model.vault();
    const QString root = standardizedPath(folder);
    if (Status made = TextFile::ensureFolder(root); !made)
        return made;

    const PreviousRoot previous{vault.projectRoot(), model.preferenceStore().string(kProjectRootKey),
                                vault.selectedRootText()};
    // The open vault's run and extraction end before the root moves on.
    model.aiRuns().stopForegroundAIRunBeforeVaultSwitch();
    model.novelSettings().dropSettingExtractionBeforeVaultSwitch();
    vault.pointAtVaultFolder(root, true);
    const TemplateVault made = templateVaultAt(root, manifest);
    HistoryTopic &history = model.history();
    const KeepAs keep = [&history](const QString &path, const QString &label) -> Status {
        if (auto kept = history.backupBeforeOverwrite(path, label); !kept)
            return failure(kept.error());
        return {};
    };
    QStringList renamed;
    Status wrote = renameLegacyProjectSkillFolder(model, made.packFolder, renamed);
    if (wrote)
        wrote = writeTemplateVault(made, keep);
    if (!wrote) {
        restore(model, previous);
        return wrote;
    }
    openTemplateVault(model, made);
    return {};
}

void createVaultFromSelectedNovelTemplate(AppModel &model)
{
    SkillsTopic &skills = model.skills();
    if (skills.creatingVaultFromTemplate)
        return;
    const std::optional<NovelTemplateManifest> selected = skills.selectedNovelTemplate();
    if (!selected) {
        skills.novelTemplateStatus = u"请先选择一个小说星球模板"_s;
        return;
    }
    if (!selected->isAvailable()) {
        skills.novelTemplateStatus = selected->displayName + u" 还在模板库排期中"_s;
        return;
    }

    UserPrompt::SavePanel panel;
    panel.title = u"用小说星球新建 Vault"_s;
    panel.message = u"选择新小说 vault 的保存位置和文件夹名称。模板会生成主纲、设定、规则包和项目骨架。"_s;
    // A genre of a personal template may hold "/" or other characters no
    // folder name can take.
    const QString proposed = ChapterNames::sanitizedFileName(selected->genre + u"新书"_s);
    panel.proposedName = proposed.isEmpty() ? u"新书"_s : proposed;
    panel.canCreateFolders = true;
    panel.hidesExtension = true;
    panel.startFolder = VaultTopic::documentsFolder();
    const std::optional<QString> chosen = model.userPrompt().chooseToSave(panel);
    if (!chosen || chosen->isEmpty())
        return;
    const QString folder = standardizedPath(*chosen);

    if (QFileInfo::exists(ProjectVaultPaths(folder).projectMetadataFile())) {
        UserPrompt::Alert alert;
        alert.title = u"所选文件夹已是小说 Vault"_s;
        alert.message = u"用模板新建会先备份，再替换它的主纲要、模板文件和项目元数据。"_s;
        alert.buttons = {u"取消"_s, u"备份后继续"_s};
        alert.style = UserPrompt::AlertStyle::Warning;
        alert.escapeButton = 0;
        if (model.userPrompt().alert(alert) != 1)
            return;
    }
    // The writer answers about unsaved edits before anything is written.
    if (!model.vault().confirmVaultSwitch())
        return;

    const TemplateVault made = templateVaultAt(folder, *selected);
    // Files to replace are backed up through the open vault's history, on
    // the main thread: the creation runs there, as one step.
    if (holdsTemplateFiles(made)) {
        if (Status created = createVaultFromNovelTemplate(model, *selected, folder); !created)
            return reportFailure(model, created.error());
        return reportCreated(model, *selected);
    }
    // A new folder is written and its open prepared on the pool (their
    // syncs held the window for 130-600 ms), then switched to in one step.
    skills.creatingVaultFromTemplate = true;
    startDetachedTask<TemplateVaultOutcome>(
        &skills, [made](const TaskHandle &) { return writeTemplateVaultOnPool(made); },
        [&model, made](TemplateVaultOutcome outcome) {
            model.skills().creatingVaultFromTemplate = false;
            if (!outcome)
                return reportFailure(model, outcome.error());
            // Edits made meanwhile are asked about; a cancelled switch keeps the
            // open vault, the new one stays on disk.
            if (!model.vault().confirmVaultSwitch())
                return;
            model.vault().usePreparedVaultOpen(std::move(*outcome));
            openTemplateVault(model, made);
            reportCreated(model, made.manifest);
        },
        TaskPriority::userInitiated);
}
