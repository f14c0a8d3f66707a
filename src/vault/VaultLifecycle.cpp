// How the writer gets a vault and moves between vaults: a new vault, an
// existing folder, the quick try-out vault and the switch they all end in;
// the first document of a loaded vault; the current book's information and
// cover. Members of VaultTopic; everything runs on the main thread.

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "platform/PreferenceStore.h"
#include "platform/UserPrompt.h"
#include "settings/NovelSettingsTopic.h"
#include "research/ResearchTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

namespace {

const QString kProjectRootKey = QStringLiteral("tovi.projectRoot");

// The content, not the name, decides: a text renamed to .png is no image.
bool isImageFile(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    return type.name().startsWith(u"image/");
}

} // namespace

// ---------------------------------------------------------------- pointing at a folder

QString VaultTopic::documentsFolder()
{
    // A folder that is not there would open the panel where the last one was left.
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation)) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

QString VaultTopic::panelStartFolder(const QString &vaultRoot)
{
    if (!vaultRoot.isEmpty()) {
        const Result<QString> exports = VaultFiles::resolve(vaultRoot, ProjectVaultPaths(vaultRoot).exportFolder());
        if (exports && QFileInfo(*exports).isDir())
            return *exports;
    }
    return documentsFolder();
}

void VaultTopic::pointAtVaultFolder(const QString &folder, bool remember)
{
    // The saves of the vault looked at until now land, and report, before
    // the root moves on.
    BackgroundWriter::flushAll();
    projectRoot = standardizedPath(folder);
    if (remember)
        model().preferenceStore().setValue(kProjectRootKey, projectRoot());
    selectedRootText = projectRoot();
    // Cached answers about the folder looked at before.
    model().chapters().manuscriptRootDirectoriesCache.clear();
}

Result<QString> VaultTopic::prepareVaultFolder()
{
    BackupTopic &bootstrap = model().backup();
    if (Status made = bootstrap.ensureProjectFolders(); !made)
        return failure(made.error());
    if (Status pack = bootstrap.writeBlankBookRulePack(QFileInfo(projectRoot()).fileName()); !pack)
        return failure(pack.error());
    return ensureDefaultMainOutline();
}

// ---------------------------------------------------------------- the flows

void VaultTopic::createNewVault()
{
    UserPrompt::SavePanel panel;
    panel.title = QStringLiteral("新建小说 Vault");
    panel.message = QStringLiteral("选择新小说 vault 的保存位置和文件夹名称。一部小说建议一个独立文件夹。");
    panel.proposedName = QStringLiteral("新小说");
    panel.canCreateFolders = true;
    panel.hidesExtension = true;
    panel.startFolder = documentsFolder();
    const std::optional<QString> chosen = model().userPrompt().chooseToSave(panel);
    if (!chosen || chosen->isEmpty())
        return;
    prepareAndOpenVault(standardizedPath(*chosen), true, QStringLiteral("已新建小说 Vault，并生成主纲要模板"),
                        QStringLiteral("新建 Vault 失败"), QStringLiteral("已新建小说 Vault，并打开主纲要模板"));
}

void VaultTopic::prepareAndOpenVault(const QString &folder, bool remember, const QString &switchMessage,
                                     const QString &failureLabel, const QString &doneMessage)
{
    auto fail = [&](const AppError &error) {
        model().shell().statusText = failureLabel;
        projectMetadataStatus = failureLabel + QStringLiteral("：") + error.message;
    };
    if (Status made = TextFile::ensureFolder(folder); !made)
        return fail(made.error());
    // The writer answers about unsaved edits first: a switch cancelled there
    // leaves the old vault as it was, its AI run included.
    if (!confirmVaultSwitch())
        return;
    // The running AI run's records belong to the vault still open; they are
    // closed before the folder changes.
    model().aiRuns().stopForegroundAIRunBeforeVaultSwitch();
    model().novelSettings().dropSettingExtractionBeforeVaultSwitch();
    model().skillGrowth().cancelSkillGrowthRefinementsBeforeVaultSwitch();
    model().research().cancelResearchDigestRefinementBeforeVaultSwitch();
    pointAtVaultFolder(folder, remember);
    const Result<QString> outline = prepareVaultFolder();
    if (!outline)
        return fail(outline.error());
    switchToConfirmedVault(folder, switchMessage);
    setMainOutline(*outline);
    completeOnboardingIfVaultReady();
    model().shell().statusText = doneMessage;
}

void VaultTopic::openVault()
{
    UserPrompt::OpenPanel panel;
    panel.message = QStringLiteral("选择当前小说项目文件夹");
    panel.startFolder = projectRoot();
    panel.chooseFiles = false;
    panel.chooseFolders = true;
    panel.allowsMultiple = false;
    const std::optional<QStringList> chosen = model().userPrompt().chooseToOpen(panel);
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
        return;
    if (!switchVault(chosen->first(), QStringLiteral("已打开小说 Vault（已做轻量健康检查）")))
        return;
    model().backup().presentVaultHealthAlertIfNeeded();
    completeOnboardingIfVaultReady();
}

bool VaultTopic::confirmVaultSwitch()
{
    if (model().editor().confirmSaveBeforeSwitching(QString()))
        return true;
    // A preparation for the switch refused goes with it.
    m_preparedOpen.reset();
    model().shell().statusText = QStringLiteral("已取消切换 Vault");
    return false;
}

bool VaultTopic::switchVault(const QString &folder, const QString &message)
{
    if (!confirmVaultSwitch())
        return false;
    switchToConfirmedVault(folder, message);
    // A vault without a saved main outline asks for one.
    promptVaultOutlineIfNeeded(message);
    return true;
}

void VaultTopic::switchToConfirmedVault(const QString &folder, const QString &message)
{
    model().aiRuns().stopForegroundAIRunBeforeVaultSwitch();
    model().novelSettings().dropSettingExtractionBeforeVaultSwitch();
    model().skillGrowth().cancelSkillGrowthRefinementsBeforeVaultSwitch();
    model().research().cancelResearchDigestRefinementBeforeVaultSwitch();
    // The conversation was about the book that is closing.
    model().chat().forgetVaultConversation();
    model().aiReview().clearComparisonTarget();
    // An old manuscript read for the closing book is not the next book's.
    model().backup().clearLegacyImportForVaultSwitch();
    // Nor is its compile preview: the open builds the next book's (it skips
    // the build while a preview is shown, so the sidebar and the 成书台
    // would go on counting the closing book).
    model().manuscript().manuscriptBuildPreview = ManuscriptBuildPreview();
    // The closing vault's saves land before another vault's stores take their place.
    BackgroundWriter::flushAll();
    pointAtVaultFolder(folder, true);
    hasProjectRootConfigured = true;
    missingVaultRoot = QString();
    model().editor().resetEditorWorkspace();
    model().openVaultAtLaunch();
    model().aiProvider().refreshAIConfigStatus();
    model().backup().restateUpdateContinuityForOpenVault();
    model().shell().statusText = message;
}

void VaultTopic::createQuickTryOutVault()
{
    prepareAndOpenVault(standardizedPath(defaultProjectsFolder()), false,
                        QStringLiteral("已使用快速试用 Vault，并准备主纲要"), QStringLiteral("快速试用 Vault 准备失败"),
                        QStringLiteral("快速试用 Vault 已就绪，已打开主纲要"));
}

// ---------------------------------------------------------------- the first document

QString VaultTopic::lastOpenedFileURL() const
{
    const QString recorded = TextUnits::trimmed(projectMetadata().lastOpenedRelativePath);
    if (recorded.isEmpty())
        return {};
    const QString path = resolveStoredVaultPath(projectRoot(), recorded);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

bool VaultTopic::openInitialDocument()
{
    QString file = lastOpenedFileURL();
    if (file.isEmpty())
        file = mainOutlineURL();
    if (file.isEmpty()) {
        if (const std::optional<FileNode> first = firstMarkdownNode(tree()))
            file = first->url;
    }
    if (file.isEmpty())
        return false;
    return model().editor().openFile(file);
}

// ---------------------------------------------------------------- the current book

void VaultTopic::saveCurrentBookInfo()
{
    if (Status saved = saveProjectMetadata(false); !saved) {
        // Also in the main status line: a save nobody asked for (leaving the
        // panel, a vault switch) must not fail unseen.
        projectMetadataStatus = QStringLiteral("当前书信息保存失败：") + saved.error().message;
        model().shell().statusText = projectMetadataStatus();
        return;
    }
    projectMetadataStatus = QStringLiteral("当前书信息已保存");
}

void VaultTopic::clearBookCover()
{
    // The copied picture stays in the vault; only the reference goes.
    projectMetadata.modify([](NORVELLEProjectMetadata &metadata) { metadata.coverImageRelativePath.reset(); });
    saveCurrentBookInfo();
}

void VaultTopic::chooseBookCover()
{
    UserPrompt::OpenPanel panel;
    panel.title = QStringLiteral("选择当前书封面");
    panel.message = QStringLiteral("选择一张封面图片。Norvelle 会复制到当前 vault 的 .norvelle/assets。");
    panel.startFolder = projectRoot();
    panel.chooseFiles = true;
    panel.chooseFolders = false;
    panel.allowsMultiple = false;
    panel.allowedKind = UserPrompt::FileKind::Images;
    const std::optional<QStringList> chosen = model().userPrompt().chooseToOpen(panel);
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
        return;

    const Result<QString> cover = importBookCover(chosen->first());
    if (!cover) {
        projectMetadataStatus = QStringLiteral("封面保存失败：") + cover.error().message;
        return;
    }
    projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) { metadata.coverImageRelativePath = *cover; });
    if (Status saved = saveProjectMetadata(false); !saved) {
        projectMetadataStatus = QStringLiteral("封面保存失败：") + saved.error().message;
        return;
    }
    projectMetadataStatus = QStringLiteral("已更新当前书封面");
}

Result<QString> VaultTopic::importBookCover(const QString &source)
{
    // The default projects folder must not start to look like a vault.
    if (!hasProjectRootConfigured())
        return failure(AppError::Code::NotFound, QStringLiteral("尚未选择小说 Vault"));
    const QFileInfo info(source);
    if (!info.isFile())
        return failure(AppError::Code::NotFound, QStringLiteral("找不到封面图片：") + info.fileName());
    if (!isImageFile(source))
        return failure(AppError::Code::Decode, QStringLiteral("所选文件不是图片：") + info.fileName());

    const QString assets = ProjectVaultPaths(projectRoot()).assetsFolder();
    if (Status made = VaultFiles::ensureFolder(projectRoot(), assets); !made)
        return failure(made.error());
    const QString extension = TextUnits::trimmed(info.suffix()).toLower();
    const QString target =
        QDir(assets).filePath(QStringLiteral("cover.") + (extension.isEmpty() ? QStringLiteral("png") : extension));
    // The copy replaces an older cover of the same name in one step, so a
    // failed copy keeps it (and choosing the current cover again works).
    if (Status copied = VaultFiles::copyInto(projectRoot(), target, source); !copied)
        return failure(copied.error());
    return vaultRelativePath(target);
}
