#include "backup/BackupTopic.h"

#include <QDir>
#include <QFileInfo>

#include "app/AppModel.h"
#include "vault/VaultTopic.h"

BackupTopic::BackupTopic(AppModel &model)
    : Topic(model)
{}

// The backup policy keys come with the backup subsystem; until then the
// initial policy stays in force.
void BackupTopic::loadBackupSettings() {}

void BackupTopic::saveBackupSettings() {}

// Update continuity records come with the backup subsystem.
void BackupTopic::checkUpdateContinuity() {}

VaultHealthReport BackupTopic::runVaultHealthCheck(const QString &origin)
{
    // The light check of an opened vault: which standard folders are missing.
    const QString root = model().vault().projectRoot();
    VaultHealthReport report;
    report.checkedAt = displayTimestampNow();
    report.vaultPath = root;
    const QStringList standardFolders{QStringLiteral("00_大纲与设定"), QStringLiteral("01_正文卷"),
                                      QStringLiteral("AI_指令集"), QStringLiteral("skills")};
    for (const QString &folder : standardFolders) {
        if (!QFileInfo(QDir(root).filePath(folder)).isDir())
            report.issues.append(VaultHealthIssue{QStringLiteral("缺少标准文件夹：") + folder, {}, true});
    }
    lastVaultHealthReport = report;
    const QString summary = report.issues.isEmpty() ? QStringLiteral("Vault 健康检查通过")
                                                    : QStringLiteral("%1 项可补齐").arg(report.issues.size());
    vaultHealthStatus = origin + QStringLiteral("：") + summary;
    return report;
}

// ---------------------------------------------------------------- not built yet
// The ZIP backup comes with the backup subsystem; until then no save starts one.
void BackupTopic::runAutomaticBackupIfNeeded(const QString &reason)
{
    Q_UNUSED(reason);
}
