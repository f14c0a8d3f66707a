#include "backup/BackupTopic.h"

#include <algorithm>

#include <QFileInfo>
#include <QVariant>

#include "app/AppModel.h"
#include "backup/BackupPolicy.h"
#include "backup/CoreCharacterCount.h"
#include "platform/PreferenceStore.h"

BackupTopic::BackupTopic(AppModel &model)
    : Topic(model)
    , m_coreCharacters(std::make_shared<CoreCharacterCounter>())
{}

namespace {

namespace Keys {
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

// ---------------------------------------------------------------- not built yet
// The automatic trigger comes next; until then no save starts a backup. A
// save made by a backup itself never starts another one.
void BackupTopic::runAutomaticBackupIfNeeded(const QString &reason)
{
    Q_UNUSED(reason);
    if (m_backupRunning)
        return;
}
