/*
 * Keeps the backup policy across runs and decides, after a save, whether an automatic backup is
 * due. Loading fills the published settings from the preference store and saving writes them back
 * in range. The automatic check counts the vault's core characters on the pool; its result returns
 * to decideAutomaticBackup, which looks at the settings again and lets BackupPolicy choose the
 * step. A backup's outcome sets or clears the failure time that the next decision reads. The count
 * works on copied values and the shared counter, so the pool does not touch the topic's settings.
 */
#include "backup/BackupTopic.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QVariant>

#include "app/AppModel.h"
#include "backup/BackupPolicy.h"
#include "backup/CoreCharacterCount.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "platform/PreferenceStore.h"
#include "platform/UserPrompt.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// The counter is held by shared pointer so that a count still running on the pool keeps it alive
// by its own copy.
BackupTopic::BackupTopic(AppModel &model)
    : Topic(model)
    , m_coreCharacters(std::make_shared<CoreCharacterCounter>())
    , m_backupHashes(std::make_shared<BackupFileHashes>())
{}

namespace {

namespace Keys {
// These strings are the names under which values already lie in users' preferences; a renamed key
// reads as absent and its setting falls back to the default.
const QString folderPath = QStringLiteral("tovi.backup.folderPath");
const QString automaticEnabled = QStringLiteral("tovi.backup.automaticEnabled");
const QString intervalMinutes = QStringLiteral("tovi.backup.intervalMinutes");
const QString changedCharacterThreshold = QStringLiteral("tovi.backup.changedCharacterThreshold");
const QString retentionCount = QStringLiteral("tovi.backup.retentionCount");
const QString includeResearchOriginals = QStringLiteral("tovi.backup.includeResearchOriginals");
const QString uploadToWebDAV = QStringLiteral("tovi.backup.uploadToWebDAV");
const QString latestBackupAt = QStringLiteral("tovi.backup.latestBackupAt");
const QString lastCoreCharacterCount = QStringLiteral("tovi.backup.lastCoreCharacterCount");
const QString latestBackupPath = QStringLiteral("tovi.backup.latestBackupPath");
} // namespace Keys

} // namespace

using namespace BackupPolicy;

// The backup policy: application-wide, read at start-up, each key only when
// it is stored (the numbers clamped to their ranges).
void BackupTopic::loadBackupSettings()
{
    const PreferenceStore &store = model().preferenceStore();
    backupFolderPath = store.string(Keys::folderPath).value_or(QString());
    // An absent key leaves the property at its declared default, so an unset interval stays at 60
    // minutes and unset automatic backups stay on.
    if (auto enabled = store.boolean(Keys::automaticEnabled))
        automaticBackupsEnabled = *enabled;
    if (auto minutes = store.integer(Keys::intervalMinutes))
        backupIntervalMinutes = clampedInterval(*minutes);
    if (auto threshold = store.integer(Keys::changedCharacterThreshold))
        backupChangedCharacterThreshold = clampedThreshold(*threshold);
    if (auto retention = store.integer(Keys::retentionCount))
        backupRetentionCount = clampedRetention(*retention);
    if (auto research = store.boolean(Keys::includeResearchOriginals))
        includeResearchOriginalsInBackups = *research;
    if (auto upload = store.boolean(Keys::uploadToWebDAV))
        uploadBackupsToWebDAV = *upload;
    // A stored value of another type leaves the date unset; converting it could give an invalid
    // date that still counts as present.
    if (const QVariant at = store.value(Keys::latestBackupAt); at.typeId() == QMetaType::QDateTime)
        latestBackupAt = at.toDateTime();
    lastBackupCoreCharacterCount = int(store.integer(Keys::lastCoreCharacterCount).value_or(0));
    if (const QString path = store.string(Keys::latestBackupPath).value_or(QString()); !path.isEmpty()) {
        latestBackupURL = path;
        backupStatus = QStringLiteral("最近备份：") + QFileInfo(path).fileName();
    }
}

// Written at the end of every preferences save. A stored latest-backup date
// is never removed.
void BackupTopic::saveBackupSettings()
{
    // The clamped number goes back into the property first, so what is shown and what is stored
    // agree.
    backupIntervalMinutes = clampedInterval(backupIntervalMinutes());
    backupChangedCharacterThreshold = clampedThreshold(backupChangedCharacterThreshold());
    backupRetentionCount = clampedRetention(backupRetentionCount());
    PreferenceStore &store = model().preferenceStore();
    store.setValue(Keys::folderPath, backupFolderPath());
    store.setValue(Keys::automaticEnabled, automaticBackupsEnabled());
    store.setValue(Keys::intervalMinutes, backupIntervalMinutes());
    store.setValue(Keys::changedCharacterThreshold, backupChangedCharacterThreshold());
    store.setValue(Keys::retentionCount, backupRetentionCount());
    store.setValue(Keys::includeResearchOriginals, includeResearchOriginalsInBackups());
    store.setValue(Keys::uploadToWebDAV, uploadBackupsToWebDAV());
    store.setValue(Keys::lastCoreCharacterCount, lastBackupCoreCharacterCount());
    if (latestBackupAt())
        store.setValue(Keys::latestBackupAt, *latestBackupAt());
    store.setValue(Keys::latestBackupPath, latestBackupURL());
}

// Each refusal returns before backupFolderPath is assigned, so the earlier folder stays in use;
// cancelling leaves the status line as it was too.
void BackupTopic::chooseBackupFolder()
{
    const std::optional<QString> chosen = model().userPrompt().chooseFolderToOpen(
        QStringLiteral("选择 Norvelle 本地备份文件夹"),
        QStringLiteral(
            "备份文件夹建议放在当前小说 vault 之外，例如外置盘、iCloud Drive、坚果云或专门的本机备份目录。"),
        backupFolderPath());
    if (!chosen)
        return;
    const QString folder = QDir::cleanPath(*chosen);
    // Comes before ensureFolder, so a refused choice creates nothing inside the vault.
    if (model().vault().isInsideVault(folder)) {
        backupStatus = QStringLiteral("不能把备份文件夹放在当前 vault 内，避免递归打包和误删。");
        return;
    }
    if (Status made = TextFile::ensureFolder(folder); !made) {
        backupStatus = QStringLiteral("备份文件夹不可用：") + made.error().message;
        return;
    }
    // Assigned before the save because saveBackupSettings writes the properties as they stand.
    backupFolderPath = folder;
    saveBackupSettings();
    backupStatus = QStringLiteral("备份文件夹已设置");
}

void BackupTopic::runAutomaticBackupCheck()
{
    if (m_backupRunning || !automaticBackupsEnabled())
        return;
    VaultTopic &vault = model().vault();
    if (!vault.hasProjectRootConfigured() || backupFolderPath().trimmed().isEmpty())
        return;
    const QString root = vault.projectRoot();
    QStringList prefixes{u"00_大纲与设定/"_s, u"01_正文卷/"_s, u".norvelle/settings/"_s, u".norvelle/research/"_s};
    prefixes += coreFolderPrefixes();
    // Numbers the checks so that the newest decides. If two saves start counts 7 and 8 and 7 ends
    // last, it finds the member at 8 and is dropped.
    const quint64 generation = ++m_automaticCheckGeneration;
    startDetachedTask<qint64>(
        this,
        [counter = m_coreCharacters, root, prefixes, extensions = vault.textExtensions](const TaskHandle &) {
            // A store the save handed to the background writer is counted as written.
            BackgroundWriter::flushAll();
            return counter->count(root, prefixes, extensions);
        },
        [this, generation, root](qint64 current) {
            if (generation == m_automaticCheckGeneration)
                decideAutomaticBackup(root, current);
        },
        TaskPriority::utility);
}

void BackupTopic::decideAutomaticBackup(const QString &root, qint64 currentCount)
{
    // What may have changed while the count ran: a backup started, the
    // rules, the vault.
    VaultTopic &vault = model().vault();
    if (m_backupRunning || !automaticBackupsEnabled() || !vault.hasProjectRootConfigured() ||
        vault.projectRoot() != root || backupFolderPath().trimmed().isEmpty())
        return;
    // The policy gets plain values, the current time among them, so its decision depends on
    // nothing but these facts.
    AutomaticBackupFacts facts;
    facts.intervalMinutes = backupIntervalMinutes();
    facts.changedCharacterThreshold = backupChangedCharacterThreshold();
    facts.recordedCount = lastBackupCoreCharacterCount();
    facts.currentCount = currentCount;
    facts.latestBackupAt = latestBackupAt();
    facts.lastFailureAt = m_lastAutomaticFailureAt;
    facts.now = Clock::now();
    const AutomaticBackupDecision decision = BackupPolicy::decideAutomaticBackup(facts);
    // Waiting is the one step reported here; other steps that make no backup leave the status line
    // alone.
    if (decision.step == AutomaticBackupStep::waitForInterval)
        backupStatus = u"已累计约 "_s + QString::number(decision.change) + u" 字变化，等待最小备份间隔。"_s;
    // Called ahead of the return below, so a decision against a backup reaches the observer too.
    if (automaticCheckObserver)
        automaticCheckObserver(decision.step);
    if (decision.step != AutomaticBackupStep::backUp)
        return;
    // A refusal calls back before createBackup returns, so nothing that relies on the outcome may
    // follow this call.
    createBackup(NORVELLEBackupKind::automatic, [this](const BackupResult &archive) {
        if (archive) {
            m_lastAutomaticFailureAt.reset();
            backupStatus = u"已自动备份："_s + lastPathComponent(*archive);
            model().shell().statusText = u"自动备份完成"_s;
        } else {
            // Kept for the next decision's facts, which see when the last attempt failed; the
            // success branch clears it.
            m_lastAutomaticFailureAt = Clock::now();
            backupStatus = u"自动备份失败："_s + archive.error().description;
        }
    });
}
