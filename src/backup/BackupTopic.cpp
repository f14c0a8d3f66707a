#include "backup/BackupTopic.h"

#include "app/AppModel.h"

BackupTopic::BackupTopic(AppModel &model)
    : Topic(model)
{}

// The backup policy keys come with the backup subsystem; until then the
// initial policy stays in force.
void BackupTopic::loadBackupSettings() {}

void BackupTopic::saveBackupSettings() {}

// ---------------------------------------------------------------- not built yet
// The ZIP backup comes with the backup subsystem; until then no save starts one.
void BackupTopic::runAutomaticBackupIfNeeded(const QString &reason)
{
    Q_UNUSED(reason);
}
