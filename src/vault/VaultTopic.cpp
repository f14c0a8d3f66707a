/*
 * Keeps a vault's identity across sessions: its remembered root, its metadata record and the
 * marker written while it is open; it also ends onboarding and maps file names to editor kinds.
 * The flow starts with the root preference, since metadata, marker and folder names are all
 * derived from projectRoot. hasProjectRootConfigured tells a chosen vault from the placeholder
 * folder, and the metadata saves refuse to run without it. Loading normalises the record and
 * applies the main outline before it saves, because a save takes the outline, model profile, rule
 * pack and open file from the live state, not from the loaded record.
 */
#include "vault/VaultTopic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/HardCanon.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectMetadataWrite.h"
#include "vault/ProjectStore.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/RecordFolderLink.h"
#include "vault/WebDAVTopic.h"

namespace {

const QString kDefaultModelProfile = QStringLiteral("默认 OpenAI");
const QString kRecoveryNote =
    QStringLiteral("Norvelle 打开标记用于异常退出后的恢复线索；恢复优先使用编辑会话、单文件快照和 ZIP 备份。");

QString rootFolderName(const QString &root)
{
    return QFileInfo(standardizedPath(root)).fileName();
}

} // namespace

VaultTopic::VaultTopic(AppModel &model)
    : Topic(model)
{}

// A missing or empty preference falls back to the default projects folder with
// hasProjectRootConfigured false. A stored root is accepted here without checking that its folder
// exists; setAsideMissingRememberedVault makes that check, so it has to run after this.
void VaultTopic::loadProjectRootPreference()
{
    const QString key = QStringLiteral("tovi.projectRoot");
    const std::optional<QString> stored = model().preferenceStore().string(key);
    if (stored && !stored->isEmpty()) {
        projectRoot = standardizedPath(*stored);
        hasProjectRootConfigured = true;
        // A root written relative (by hand, or by a script that passed a path
        // on) is taken against this start's working folder and kept absolute
        // once it names a folder there: a later start from another folder
        // opens the same book. One that names nothing here is kept as written.
        if (QFileInfo(*stored).isRelative() && QFileInfo(projectRoot()).isDir())
            model().preferenceStore().setValue(key, projectRoot());
    } else {
        projectRoot = defaultProjectsFolder();
        hasProjectRootConfigured = false;
    }
    selectedRootText = projectRoot();
}

// Returns true only when a configured root is not a folder at the moment. The stored preference is
// not touched, so loading it again finds the same root once the drive is back. It has to run
// before anything that writes below projectRoot.
bool VaultTopic::setAsideMissingRememberedVault()
{
    if (!hasProjectRootConfigured() || QFileInfo(projectRoot()).isDir())
        return false;
    // Opening it would write the open marker, the book's style files and the
    // stores there: a new empty vault where the writer's drive should mount.
    missingVaultRoot = projectRoot();
    // The old root is already copied to missingVaultRoot, so it can be replaced. Clearing the flag
    // further down makes saveProjectMetadata fail with NotFound instead of writing into the
    // placeholder folder.
    projectRoot = defaultProjectsFolder();
    selectedRootText = projectRoot();
    hasProjectRootConfigured = false;
    return true;
}

QString VaultTopic::missingVaultLine(const QString &path)
{
    return QStringLiteral("找不到上次打开的小说 Vault：") + path +
           QStringLiteral("（磁盘未接上，或文件夹已改名、移走）；请重新选择或新建 Vault");
}

QString VaultTopic::vaultRelativePath(const QString &path) const
{
    // The leading :: is needed: without it the name would find this one-argument member instead of
    // the free function that takes the root.
    return ::vaultRelativePath(projectRoot(), path);
}

// ---------------------------------------------------------------- project metadata

void VaultTopic::loadProjectMetadata()
{
    ProjectStore::MetadataRead read = ProjectStore::readProjectMetadata(projectRoot());
    // Normalising comes before the outcome is looked at, so even the record of a missing folder
    // has a project name, an ID and a model profile.
    const NORVELLEProjectMetadata metadata = normalizeLoadedProjectMetadata(std::move(read.metadata));

    // Returns before the save at the end, so loading never writes a metadata file for a folder
    // that is not there. The outline fields are reset by hand because applyMainOutlineFromMetadata
    // is not reached.
    if (read.outcome == ProjectMetadataReadOutcome::vaultFolderMissing) {
        projectMetadata = metadata;
        projectPreferredModelProfile = kDefaultModelProfile;
        mainOutlineRelativePath = QString();
        mainOutlineStatus = QStringLiteral("未选择主纲要");
        projectMetadataStatus = QStringLiteral("未选择 vault");
        return;
    }

    // The order matters: applyMainOutlineFromMetadata reads the outline path from projectMetadata,
    // and the later save takes the outline, profile and WebDAV folder from the live values. Saving
    // before these are set would write the previous values over the loaded ones.
    projectMetadata = metadata;
    projectPreferredModelProfile = metadata.preferredModelProfile;
    model().webDAV().applyProjectWebDAVFolder();
    applyMainOutlineFromMetadata();

    // A normally loaded file is not written back, so values filled in by normalising reach the
    // disk only with a later save. The other outcomes go on to the save, whose success replaces
    // the status set here.
    switch (read.outcome) {
    case ProjectMetadataReadOutcome::loaded:
        projectMetadataStatus = QStringLiteral("已加载项目元数据");
        return;
    case ProjectMetadataReadOutcome::migratedLegacyFile:
        projectMetadataStatus = QStringLiteral("已迁移旧项目元数据");
        break;
    default:
        projectMetadataStatus = QStringLiteral("已创建项目元数据");
        break;
    }
    // A file readable in neither form still holds the book's identity; the
    // save below sets it aside instead of writing over it.
    if (read.unreadableFileExists)
        noteUnreadableStore(ProjectVaultPaths(projectRoot()).projectMetadataFile());
    // A failed save leaves the outcome's status; the record stays in memory.
    (void)saveProjectMetadata(false);
}

// Fills only what is blank or absent and keeps the rest. A blank projectID gets a fresh UUID on
// every call, so the result has to be stored, not computed again, for the ID to stay the same.
NORVELLEProjectMetadata VaultTopic::normalizeLoadedProjectMetadata(NORVELLEProjectMetadata metadata) const
{
    if (TextUnits::isBlank(metadata.projectName))
        metadata.projectName = rootFolderName(projectRoot());
    if (TextUnits::isBlank(metadata.projectID))
        metadata.projectID = newUpperUuidString();
    if (TextUnits::isBlank(metadata.preferredModelProfile))
        metadata.preferredModelProfile = kDefaultModelProfile;
    if (!metadata.storySystemSourceMode)
        metadata.storySystemSourceMode = StorySystemSourceMode::mainOutlineAnchored;
    QSet<QString> seen;
    metadata.hardCanonRelativePaths =
        normalizeVaultRelativePaths(metadata.hardCanonRelativePaths.value_or(QStringList{}), seen);
    return metadata;
}

namespace {

// The record saveProjectMetadata writes: the loaded one with the live
// choices of this session and every field normalised.
NORVELLEProjectMetadata projectMetadataRecord(const VaultTopic &vault)
{
    const NORVELLEProjectMetadata &current = vault.projectMetadata();
    // Starting from a full copy carries over fields not set below, such as projectID.
    NORVELLEProjectMetadata record = current;

    const QString name = TextUnits::trimmed(current.projectName);
    record.projectName = name.isEmpty() ? rootFolderName(vault.projectRoot()) : name;
    record.authorName = trimmedNonEmpty(current.authorName);
    record.bookSynopsis = trimmedNonEmpty(current.bookSynopsis);
    record.coverImageRelativePath = trimmedNonEmpty(current.coverImageRelativePath);

    // An empty live selection with no rule pack loaded is no choice: the
    // vault's load has not reached the rule packs yet (a save by an earlier
    // loader), and writing it would erase the stored selection.
    const SkillsTopic &skills = vault.model().skills();
    // Either condition is enough: with rule packs loaded, an empty selection is a real choice and
    // is recorded as such.
    if (!skills.selectedSkillID().isEmpty() || !skills.skills().isEmpty()) {
        record.selectedSkillID = skills.selectedSkillID();
        for (const SkillProfile &skill : skills.skills()) {
            if (skill.id == record.selectedSkillID) {
                record.selectedSkillName = skillDisplayTitle(skill);
                break;
            }
        }
    }
    // With no file open, the last opened path already in the record is kept.
    const QString &openFile = vault.model().editor().selectedURL();
    if (!openFile.isEmpty())
        record.lastOpenedRelativePath = vault.vaultRelativePath(openFile);
    // Taken from the live property, not from the loaded record; setMainOutline relies on this when
    // it sets the property and then saves.
    record.mainOutlineRelativePath = trimmedNonEmpty(vault.mainOutlineRelativePath());
    const QString profile = TextUnits::trimmed(vault.projectPreferredModelProfile());
    record.preferredModelProfile = profile.isEmpty() ? kDefaultModelProfile : profile;
    record.preferredWebDAVRemoteFolder = normalizedWebDAVRemoteFolder(vault.model().webDAV().webDAVRemoteFolder());
    if (!record.storySystemSourceMode)
        record.storySystemSourceMode = StorySystemSourceMode::mainOutlineAnchored;
    QSet<QString> seen;
    record.hardCanonRelativePaths =
        vault.normalizeVaultRelativePaths(current.hardCanonRelativePaths.value_or(QStringList{}), seen);
    record.updatedAt = displayTimestampNow();
    return record;
}

} // namespace

// The in-memory record is replaced only after the write succeeds, so on failure projectMetadata
// and its status stay as they were. Novel settings are likewise saved only after a successful
// metadata write.
Status VaultTopic::saveProjectMetadata(bool alsoSaveNovelSettings)
{
    // The default projects folder is only a placeholder until a vault is
    // chosen; it must not start to look like a vault.
    if (!hasProjectRootConfigured())
        return failure(AppError::Code::NotFound, QStringLiteral("尚未选择小说 Vault"));

    const NORVELLEProjectMetadata record = projectMetadataRecord(*this);
    const QString path = ProjectVaultPaths(projectRoot()).projectMetadataFile();
    // A save handed to the background writer lands first, not over this one.
    BackgroundWriter::flush(path);
    auto written = writeJSONFile(record, path, ProjectStore::kProjectMetadataReadLimit);
    if (!written)
        return failure(written.error());
    projectMetadata = record;
    projectMetadataStatus = QStringLiteral("项目元数据已保存") + keptCopyNote(*written);
    if (alsoSaveNovelSettings)
        model().novelSettings().saveNovelSettings();
    return {};
}

void handProjectMetadataToWriter(VaultTopic &vault)
{
    if (!vault.hasProjectRootConfigured())
        return;
    const NORVELLEProjectMetadata record = projectMetadataRecord(vault);
    const QString root = vault.projectRoot();
    // Unlike saveProjectMetadata, memory is updated before the file is written, so readers see the
    // new record at once. The root is captured by value so that the callback can tell whether the
    // vault has changed since.
    vault.projectMetadata = record;
    BackgroundWriter::replaceJSONFile(ProjectVaultPaths(root).projectMetadataFile(), record, &vault,
                                      [&vault, root](const BackgroundWriter::Outcome &written) {
                                          // A failure reports nothing, as the synchronous save's
                                          // caller here would; another vault's outcome is not this one's.
                                          if (written && vault.projectRoot() == root)
                                              vault.projectMetadataStatus =
                                                  QStringLiteral("项目元数据已保存") + keptCopyNote(*written);
                                      });
}

QStringList VaultTopic::normalizeVaultRelativePaths(const QStringList &paths, QSet<QString> &seen) const
{
    return normalizedVaultRelativePaths(projectRoot(), paths, seen);
}

std::optional<QString> VaultTopic::normalizeVaultRelativePath(const QString &path, QSet<QString> &seen) const
{
    return normalizedVaultRelativePath(projectRoot(), path, seen);
}

// ---------------------------------------------------------------- open marker

QString VaultTopic::vaultOpenMarkerURL() const
{
    return ProjectVaultPaths(projectRoot()).vaultOpenMarkerFile();
}

// Reads the previous marker before replacing it, because both openedAt and the status line depend
// on who wrote it.
void VaultTopic::writeVaultOpenMarker()
{
    const QString now = displayTimestampNow();
    const QString path = vaultOpenMarkerURL();
    // A withheld path is neither read nor written; only the status line says so.
    if (RecordFolderLink::isWithheld(path)) {
        projectVaultSafetyStatus = RecordFolderLink::outsideVaultLine();
        return;
    }
    const StoreRead<ProjectVaultLockInfo> previous = readJsonStore<ProjectVaultLockInfo>(path, 1024 * 1024);
    const QString &instance = model().shell().appInstanceID;
    const bool sameInstance = previous.loaded() && previous.value.appInstanceID == instance;

    ProjectVaultLockInfo marker;
    marker.schemaVersion = 1;
    marker.projectName = rootFolderName(projectRoot());
    marker.projectPath = standardizedPath(projectRoot());
    marker.appInstanceID = instance;
    marker.processID = QCoreApplication::applicationPid();
    // Repeated writes by one app instance keep the first opening time: opened at 10:00 and
    // rewritten at 10:30, the marker says openedAt 10:00 and updatedAt 10:30. Another instance's
    // marker, or one that did not load, gives now for both.
    marker.openedAt = sameInstance ? previous.value.openedAt : now;
    marker.updatedAt = now;
    marker.recoveryNote = kRecoveryNote;

    auto written = writeJSONFile(marker, path);
    if (!written) {
        projectVaultSafetyStatus = QStringLiteral("vault 打开标记写入失败：") + written.error().message;
        return;
    }
    // The earlier opening time is shown only for a marker that loaded and came from another
    // instance. A first marker, an unreadable one and this instance's own all take the other
    // branch.
    if (previous.loaded() && !sameInstance)
        projectVaultSafetyStatus = QStringLiteral("已刷新打开标记；上次记录来自 ") + previous.value.openedAt;
    else
        projectVaultSafetyStatus = QStringLiteral("已写入 vault 打开标记") + keptCopyNote(*written);
}

QString VaultTopic::vaultOpenMarkerSummary() const
{
    const QString &latestBackup = model().backup().latestBackupURL();
    const QString backupName =
        latestBackup.isEmpty() ? QStringLiteral("暂无最近备份") : QFileInfo(latestBackup).fileName();
    return QStringLiteral("打开标记：") + QFileInfo(vaultOpenMarkerURL()).fileName() +
           QStringLiteral("；恢复优先级：编辑会话 -> 单文件快照 -> ZIP 备份；最近备份：") + backupName;
}

// ---------------------------------------------------------------- onboarding

bool VaultTopic::isProjectRootAvailable() const
{
    // The folder test alone is not enough, since the placeholder projects folder may exist without
    // being a chosen vault.
    return hasProjectRootConfigured() && QFileInfo(projectRoot()).isDir();
}

bool VaultTopic::completeOnboardingIfVaultReady()
{
    // mainOutlineURL comes last because it may have to walk the vault to detect an outline. A
    // detected outline is enough here; it need not be recorded in the metadata.
    if (!model().shell().shouldShowBetaOnboarding() || !isProjectRootAvailable() || mainOutlineURL().isEmpty())
        return false;
    finishOnboarding();
    return true;
}

void VaultTopic::finishOnboarding()
{
    // The flag is set before savePreferences so that the saved preferences include it.
    model().preferences().betaOnboardingCompleted = true;
    model().shell().shouldShowBetaOnboarding = false;
    model().preferences().savePreferences();
    model().shell().statusText = QStringLiteral("已进入写作台");
}

// ---------------------------------------------------------------- document formats

EditorDocumentKind VaultTopic::documentFormat(const QString &url) const
{
    return documentFormatOf(url);
}

// The extension is compared in lower case, so Chapter.TYP is typst. The plain group is tested
// before sourceTextExtensions, so txt stays plain whatever that set holds. An empty path or an
// unknown extension is plain too.
EditorDocumentKind VaultTopic::documentFormatOf(const QString &url)
{
    if (url.isEmpty())
        return EditorDocumentKind::plain;
    const QString extension = lowerPathExtension(url);
    if (extension == u"typ" || extension == u"typst")
        return EditorDocumentKind::typst;
    if (extension == u"txt" || extension == u"rtf" || extension == u"rtfd")
        return EditorDocumentKind::plain;
    if (extension == u"md" || sourceTextExtensions.contains(extension))
        return EditorDocumentKind::markdown;
    return EditorDocumentKind::plain;
}
