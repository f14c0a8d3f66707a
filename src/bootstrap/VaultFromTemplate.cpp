/*
 * Builds a whole novel vault out of a template manifest and then opens it. The interactive entry
 * settles every question first: template, target folder, replacing an existing vault, unsaved
 * edits. The creation then points the application at the new root before writing, because the
 * writing steps find their target through the model, and puts the old root back if a step fails.
 * The real switch of vaults happens after the last file is written.
 */
#include "bootstrap/VaultFromTemplate.h"

#include <QFileInfo>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "bootstrap/OutlineSettingCandidates.h"
#include "bootstrap/ProjectSkillPack.h"
#include "bootstrap/TemplateStarterChapter.h"
#include "bootstrap/TemplateStarterDocuments.h"
#include "chapters/ChapterNames.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "platform/UserPrompt.h"
#include "settings/NovelSettingsTopic.h"
#include "app/ShellTopic.h"
#include "skills/SkillSlug.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectRecords.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kProjectRootKey = u"tovi.projectRoot"_s;
// Relative to the vault root. It names the file written, the outline recorded in the metadata and
// the one opened at the end, so these agree.
const QString kMasterOutlinePath = u"00_大纲与设定/Synopsis.md"_s;
const QString kBackupLabel = u"模板新建前"_s;

// The root the application pointed at before the creation, to go back to.
struct PreviousRoot {
    QString root;
    // Empty when the key was not set at all; restore then removes the key instead of storing an
    // empty value.
    std::optional<QString> preference;
    QString rootText;
};

// Undoes the move of the root, not the files written. The root goes back first, because the
// settings reread at the end are those of the vault pointed at.
void restore(AppModel &model, const PreviousRoot &previous)
{
    VaultTopic &vault = model.vault();
    vault.pointAtVaultFolder(previous.root, false);
    vault.selectedRootText = previous.rootText;
    if (previous.preference)
        model.preferenceStore().setValue(kProjectRootKey, *previous.preference);
    else
        model.preferenceStore().remove(kProjectRootKey);
    // The candidates were merged into the settings held in memory; the open
    // vault's own settings come back from its file.
    model.novelSettings().loadNovelSettings(false);
}

// A file about to be replaced is kept first.
Status backUpIfPresent(AppModel &model, const QString &file)
{
    // Nothing to keep is a success. When a copy cannot be made, the error reaches the caller
    // before it overwrites the file.
    if (!QFileInfo::exists(file))
        return {};
    if (auto kept = model.history().backupBeforeOverwrite(file, kBackupLabel); !kept)
        return failure(kept.error());
    return {};
}

// Expects the model's vault to point at root already. Each step returns its first error, and the
// project metadata is written last, after everything it refers to.
Status writeTemplateVault(AppModel &model, const NovelTemplateManifest &manifest, const QString &root)
{
    VaultTopic &vault = model.vault();
    if (Status made = model.backup().ensureProjectFolders(); !made)
        return made;
    // The folder's name doubles as the book's name in the outline, the rule pack and the metadata.
    const QString name = QFileInfo(root).fileName();
    const QString outline = novelTemplateMasterOutline(name, manifest);
    // Passed through every writeEngineeringFile call and then to the rule pack, so the pack has to
    // be written after the documents.
    QStringList written;
    if (Status wrote = writeEngineeringFile(model, {kMasterOutlinePath, outline}, written); !wrote)
        return wrote;
    const QString manuscriptFolder = vaultRelativePath(root, ProjectVaultPaths(root).manuscriptFolder());
    QStringList starterChapter;
    for (const EngineeringDocument &document : novelTemplateStarterDocuments(manifest)) {
        if (Status wrote = writeEngineeringFile(model, document, written); !wrote)
            return wrote;
        // Picks out the starter documents placed in the manuscript folder itself; the others are
        // not recorded as the starter chapter.
        if (relativeFolderPath(document.relativePath) == manuscriptFolder)
            starterChapter.append(document.relativePath);
    }
    // The import of an old manuscript replaces this chapter only while its
    // files hold what was written here.
    if (Status recorded = recordTemplateStarterChapter(root, starterChapter); !recorded)
        return recorded;
    // This changes the settings held in memory, which is why a later failure has to reread them in
    // restore.
    if (auto merged = mergeOutlineSettingCandidates(model.novelSettings(), outline); !merged)
        return failure(merged.error());
    const QString folderName = skillSlug(name) + u"-project-skill"_s;
    // Set before the pack is written, since the pack receives this value as the outline's path.
    vault.mainOutlineRelativePath = vault.vaultRelativePath(root + u'/' + kMasterOutlinePath);
    if (Status pack = writeProjectSkillPack(model, folderName, name, outline, vault.mainOutlineRelativePath(), written,
                                            &manifest);
        !pack)
        return pack;

    const ProjectVaultPaths paths(root);
    if (Status kept = backUpIfPresent(model, paths.templateManifestFile()); !kept)
        return kept;
    if (auto wrote = writeJSONFile(manifest, paths.templateManifestFile()); !wrote)
        return failure(wrote.error());

    NORVELLEProjectMetadata metadata = NORVELLEProjectMetadata::create(name);
    metadata.projectName = name;
    metadata.bookSynopsis = manifest.summary;
    // An absolute path to the pack's SKILL.md, unlike the outline two lines on, which is stored
    // relative to the vault.
    metadata.selectedSkillID = root + u"/skills/"_s + folderName + u"/SKILL.md"_s;
    metadata.selectedSkillName = manifest.displayName + u" 本书规则"_s;
    metadata.mainOutlineRelativePath = kMasterOutlinePath;
    metadata.sourceTemplateID = manifest.id;
    metadata.sourceTemplateName = manifest.displayName;
    metadata.sourceTemplateVersion = manifest.version;
    if (Status kept = backUpIfPresent(model, paths.projectMetadataFile()); !kept)
        return kept;
    if (auto wrote = writeJSONFile(metadata, paths.projectMetadataFile()); !wrote)
        return failure(wrote.error());
    return {};
}

} // namespace

Status createVaultFromNovelTemplate(AppModel &model, const NovelTemplateManifest &manifest, const QString &folder)
{
    VaultTopic &vault = model.vault();
    const QString root = standardizedPath(folder);
    // Still ahead of any change to the application: if the folder cannot be made, there is nothing
    // to restore.
    if (Status made = TextFile::ensureFolder(root); !made)
        return made;

    // Must be read before pointAtVaultFolder, which moves the root these values describe.
    const PreviousRoot previous{vault.projectRoot(), model.preferenceStore().string(kProjectRootKey),
                                vault.selectedRootText()};
    // The open vault's run and extraction end before the root moves on.
    model.aiRuns().stopForegroundAIRunBeforeVaultSwitch();
    model.novelSettings().dropSettingExtractionBeforeVaultSwitch();
    vault.pointAtVaultFolder(root, true);
    if (Status wrote = writeTemplateVault(model, manifest, root); !wrote) {
        restore(model, previous);
        return wrote;
    }

    // Reached with a complete vault on disk; the metadata just written tells the open which
    // outline to take.
    vault.switchToConfirmedVault(root, u"已用 "_s + manifest.displayName + u" 新建完整小说 Vault"_s);
    // The open takes the outline the metadata names and opens it when no
    // other document was open there; setting it again would save the
    // metadata, list the vault and load the outline a second time.
    const QString outline = standardizedPath(root + u'/' + kMasterOutlinePath);
    if (standardizedPath(vault.mainOutlineURL()) != outline || model.editor().selectedURL() != outline)
        vault.setMainOutline(outline);
    vault.completeOnboardingIfVaultReady();
    model.shell().statusText = u"已打开 "_s + manifest.displayName + u" 模板 Vault"_s;
    return {};
}

// Each refusal or cancel returns before anything is written. An unusable template leaves a message
// in novelTemplateStatus; closing the panel or declining a question changes no status.
void createVaultFromSelectedNovelTemplate(AppModel &model)
{
    SkillsTopic &skills = model.skills();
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
    // A genre "悬疑" proposes "悬疑新书". If sanitizing leaves nothing, the plain "新书" is proposed.
    panel.proposedName = proposed.isEmpty() ? u"新书"_s : proposed;
    panel.canCreateFolders = true;
    panel.hidesExtension = true;
    panel.startFolder = VaultTopic::documentsFolder();
    const std::optional<QString> chosen = model.userPrompt().chooseToSave(panel);
    if (!chosen || chosen->isEmpty())
        return;
    const QString folder = standardizedPath(*chosen);

    // The metadata file is the mark of an existing vault. A folder holding other files but no such
    // file raises no question here.
    if (QFileInfo::exists(ProjectVaultPaths(folder).projectMetadataFile())) {
        UserPrompt::Alert alert;
        alert.title = u"所选文件夹已是小说 Vault"_s;
        alert.message = u"用模板新建会先备份，再替换它的主纲要、模板文件和项目元数据。"_s;
        alert.buttons = {u"取消"_s, u"备份后继续"_s};
        alert.style = UserPrompt::AlertStyle::Warning;
        // Button 0 cancels, and Escape counts as that button. Anything but 1 leaves the folder
        // untouched.
        alert.escapeButton = 0;
        if (model.userPrompt().alert(alert) != 1)
            return;
    }
    // The writer answers about unsaved edits before anything is written.
    if (!model.vault().confirmVaultSwitch())
        return;

    // The previous root is back by the time an error is returned, so just the two messages remain
    // to be set.
    if (Status created = createVaultFromNovelTemplate(model, *selected, folder); !created) {
        skills.novelTemplateStatus = u"模板新建失败："_s + created.error().message;
        model.shell().statusText = u"模板新建失败"_s;
        return;
    }
    skills.novelTemplateStatus = u"已用 "_s + selected->displayName + u" 新建完整 vault"_s;
}
