// The update continuity check of the start-up: an update on the same machine
// needs no migration package, and leaves a trace in the application's folder.

#include "backup/UpdateContinuity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QVersionNumber>

#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "platform/PreferenceStore.h"
#include "skills/BundledSkillPacks.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kVersionKey = u"tovi.update.lastLaunchedVersion"_s;
const QString kBuildKey = u"tovi.update.lastLaunchedBuild"_s;
const QString kCheckedAtKey = u"tovi.update.lastContinuityCheckAt"_s;
const QString kNotRecorded = u"首次启动或旧版未记录"_s;

QString continuityFolder()
{
    return appSupportDirectory() + u"/update_continuity"_s;
}

bool configuredProjectRootIsDirectory(const VaultTopic &vault)
{
    return vault.hasProjectRootConfigured() && QFileInfo(vault.projectRoot()).isDir();
}

QList<NORVELLEUpdateContinuityFileSnapshot> updateContinuityCapturedFiles(AppModel &app)
{
    const QString support = appSupportDirectory();
    QList<std::pair<QString, QString>> list{
        {u"App 托管 Skills"_s, SkillsTopic::appManagedSkillsFolder()},
        {u"App 通用成长队列"_s, app.skillGrowth().appManagedSkillGrowthQueueFile()},
        {u"个人小说星球模板库"_s, support + u"/NovelTemplates"_s},
    };
    if (app.vault().hasProjectRootConfigured()) {
        const QString root = app.vault().projectRoot();
        const ProjectVaultPaths paths(root);
        list += QList<std::pair<QString, QString>>{
            {u"当前小说 Vault"_s, root},
            {u"Vault 数据目录"_s, paths.norvelleFolder()},
            {u"项目元数据"_s, paths.projectMetadataFile()},
            {u"章节索引"_s, paths.chapterIndexFile()},
            {u"Binder Order"_s, paths.binderOrderFile()},
            {u"章节身份"_s, paths.chapterIdentityFile()},
            {u"Outliner 批处理"_s, paths.outlinerBatchActionsFile()},
            {u"AI 运行记录"_s, paths.promptHistoryFile()},
            {u"AI Workflow"_s, paths.aiWorkflowsFile()},
            {u"AI 交互内核"_s, paths.aiInteractionsFile()},
            {u"AI Workflow 子任务"_s, paths.aiWorkflowsFolder()},
            {u"AI Runtime"_s, paths.aiRuntimeFile()},
            {u"Story Runtime"_s, paths.storyRuntimeFolder()},
            {u"Director Runtime"_s, paths.directorRuntimeFile()},
            {u"任务中心"_s, paths.taskCenterFile()},
            {u"写作会话"_s, paths.editorSessionFile()},
            {u"Story Bible"_s, paths.novelSettingsFile()},
            {u"资料库索引"_s, paths.researchIndexFile()},
            {u"Memory episodes"_s, paths.memoryEpisodesFile()},
            {u"Memory engrams"_s, paths.memoryEngramsFile()},
            {u"层级记忆图"_s, paths.memoryHierarchyFile()},
            {u"本书成长队列"_s, paths.skillGrowthQueueFile()},
            {u"Skill Optimizer"_s, paths.skillOptimizerFile()},
            {u"本书 Skills"_s, paths.skillsFolder()},
        };
    }
    QList<NORVELLEUpdateContinuityFileSnapshot> snapshots;
    for (const auto &[label, path] : list)
        snapshots.append(continuityFileSnapshot(label, path));
    return snapshots;
}

NORVELLEUpdateContinuityRecord makeUpdateContinuityRecord(AppModel &app, const std::optional<QString> &previousVersion,
                                                          const std::optional<QString> &previousBuild,
                                                          const QString &version, const QString &build)
{
    const VaultTopic &vault = app.vault();
    NORVELLEUpdateContinuityRecord record;
    record.previousAppVersion = previousVersion.value_or(kNotRecorded);
    record.previousBuild = previousBuild.value_or(kNotRecorded);
    record.currentAppVersion = version;
    record.currentBuild = build;
    record.checkedAt = displayTimestampNow();
    record.projectRootPath = vault.hasProjectRootConfigured() ? vault.projectRoot() : u"未选择小说 Vault"_s;
    record.projectRootExists = configuredProjectRootIsDirectory(vault);
    record.capturedFiles = updateContinuityCapturedFiles(app);
    record.preservedStores = {
        u"UserDefaults：界面、编辑、备份、AI 配置元数据和最近 Vault 路径"_s,
        u"Keychain：API Key、Brave Search API Key 和 WebDAV 密码只留在本机"_s,
        u"Application Support：App 托管 Skills 和通用成长队列"_s,
        u"Application Support：个人小说星球模板库"_s,
        u"当前 vault：正文、Story Bible、Memory Delta、AI 运行记录、任务中心、资料库、设定库和本书 Skills"_s,
    };
    record.notes = {
        u"正常软件更新不会导入迁移包，也不会清空当前 vault。"_s,
        u"启动后继续调用 loadConfiguredProject()，自动加载章节索引、Skills、AI 运行记录、Story Bible、资料库、任务中心、写作会话和项目索引。"_s,
        u"软件迁移包只用于换电脑或重装环境；同机更新只做连续性检查。"_s,
    };
    return record;
}

// Appends one line to the log; a new log is written whole.
Status appendLogLine(const QString &path, const QByteArray &line)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        auto written = TextFile::writeAtomically(path, line, TextFile::WriteOptions{true, false});
        if (!written)
            return failure(written.error());
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return failure(AppError::fromFile(file, u"打开"_s, errno));
    if (file.write(line) != line.size() || !file.flush())
        return failure(AppError::fromFile(file, u"写入"_s, errno));
    return {};
}

Result<NORVELLEUpdateContinuityRecord> recordUpdateContinuity(AppModel &app,
                                                              const std::optional<QString> &previousVersion,
                                                              const std::optional<QString> &previousBuild,
                                                              const QString &version, const QString &build)
{
    const NORVELLEUpdateContinuityRecord record =
        makeUpdateContinuityRecord(app, previousVersion, previousBuild, version, build);
    if (Status made = TextFile::ensureFolder(continuityFolder()); !made)
        return failure(made.error());
    auto object = json::toJsonObject(record);
    if (!object)
        return failure(object.error());
    const QByteArray line = QJsonDocument(*object).toJson(QJsonDocument::Compact) + '\n';
    if (Status appended = appendLogLine(continuityFolder() + u"/continuity_log.jsonl"_s, line); !appended)
        return failure(appended.error());
    if (auto written = writeJSONFile(record, continuityFolder() + u"/latest.json"_s); !written)
        return failure(written.error());
    return record;
}

// The vault's store folders, only for a configured vault folder that exists.
Status ensureVaultStoreFolders(const VaultTopic &vault)
{
    if (!configuredProjectRootIsDirectory(vault))
        return {};
    const ProjectVaultPaths paths(vault.projectRoot());
    for (const QString &folder :
         {paths.norvelleFolder(), paths.memoryFolder(), paths.settingsFolder(), paths.storygraphFolder(),
          paths.researchFolder(), paths.researchItemsFolder(), paths.skillsFolder()}) {
        if (Status made = TextFile::ensureFolder(folder); !made)
            return made;
    }
    return {};
}

} // namespace

QString appShortVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(NORVELLE_VERSION) : version;
}

QString appBuildString()
{
    const QVersionNumber number = QVersionNumber::fromString(QStringLiteral(NORVELLE_VERSION));
    return QString::number(number.majorVersion() * 10000 + number.minorVersion() * 100 + number.microVersion());
}

NORVELLEUpdateContinuityFileSnapshot continuityFileSnapshot(const QString &label, const QString &path)
{
    NORVELLEUpdateContinuityFileSnapshot snapshot;
    snapshot.label = label;
    snapshot.path = path;
    const QFileInfo info(path);
    snapshot.exists = info.exists();
    snapshot.isDirectory = snapshot.exists && info.isDir();
    if (snapshot.exists) {
        snapshot.byteSize = info.size();
        if (const QDateTime modified = info.lastModified(); modified.isValid())
            snapshot.modifiedAt = displayTimestamp(modified);
    }
    return snapshot;
}

namespace {

constexpr QStringView kContinuityNoVault = u"已记录软件更新连续性；尚未选择小说 Vault";
constexpr QStringView kContinuityVaultMissing = u"已记录软件更新连续性；旧 Vault 路径不存在，请重新打开项目";
constexpr QStringView kContinuityToConfirm = u"软件更新连续性待确认";
constexpr QStringView kContinuityRecorded = u"软件更新连续性已记录";

} // namespace

void BackupTopic::runUpdateContinuityCheck()
{
    AppModel &app = model();
    PreferenceStore &preferences = app.preferenceStore();
    const QString version = appShortVersionString();
    const QString build = appBuildString();
    const std::optional<QString> previousVersion = preferences.string(kVersionKey);
    const std::optional<QString> previousBuild = preferences.string(kBuildKey);
    if (previousVersion == version && previousBuild == build)
        return;

    auto fail = [this, &app](const AppError &error) {
        softwareMigrationStatus = u"软件更新连续性检查失败："_s + error.message;
        migrationStatus = u"软件更新连续性检查失败"_s;
        app.shell().statusText = u"软件更新连续性检查失败"_s;
    };
    const auto record = recordUpdateContinuity(app, previousVersion, previousBuild, version, build);
    if (!record)
        return fail(record.error());
    if (Status installed = installAppManagedDeAICoreSkill(); !installed)
        return fail(installed.error());
    if (Status installed = installAppManagedCommonGrowthSkill(); !installed)
        return fail(installed.error());
    if (Status made = ensureVaultStoreFolders(app.vault()); !made)
        return fail(made.error());

    preferences.setValue(kVersionKey, version);
    preferences.setValue(kBuildKey, build);
    preferences.setValue(kCheckedAtKey, record->checkedAt);

    const VaultTopic &vault = app.vault();
    if (vault.hasProjectRootConfigured() && record->projectRootExists) {
        softwareMigrationStatus = u"正常软件更新无需迁移包；已继承旧记录："_s + lastPathComponent(vault.projectRoot());
        migrationStatus = u"软件更新连续性已确认"_s;
        app.shell().statusText = u"已自动继承上次软件数据"_s;
    } else if (vault.hasProjectRootConfigured()) {
        softwareMigrationStatus = kContinuityVaultMissing.toString();
        migrationStatus = kContinuityToConfirm.toString();
    } else {
        softwareMigrationStatus = kContinuityNoVault.toString();
        migrationStatus = kContinuityRecorded.toString();
    }
}

void BackupTopic::restateUpdateContinuityForOpenVault()
{
    const VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured() || !QFileInfo(vault.projectRoot()).isDir())
        return;
    // Only the check's own lines: a later action's line stays.
    if (softwareMigrationStatus() != kContinuityNoVault && softwareMigrationStatus() != kContinuityVaultMissing)
        return;
    softwareMigrationStatus = u"已记录软件更新连续性；当前小说 Vault："_s + lastPathComponent(vault.projectRoot());
    if (migrationStatus() == kContinuityToConfirm)
        migrationStatus = kContinuityRecorded.toString();
}
