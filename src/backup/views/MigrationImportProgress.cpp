/*
 * Follows the backup topic's import flag: one busy dialog goes up when it turns true and is taken
 * down when it turns false.
 */
#include "backup/views/MigrationImportProgress.h"

#include <QProgressDialog>

#include "app/AppModel.h"
#include "backup/BackupTopic.h"

MigrationImportProgress::MigrationImportProgress(AppModel &model, QWidget *window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    connect(&model.backup(), &Topic::changed, this, &MigrationImportProgress::refresh);
}

void MigrationImportProgress::refresh(const PublishedBase *changed)
{
    BackupTopic &backup = m_model.backup();
    // Compares addresses, not values, so changes to the topic's other published values stop here.
    if (changed != &backup.isImportingProjectMigration)
        return;
    if (!backup.isImportingProjectMigration()) {
        // Hidden at once: the vault switch may ask a question right after.
        if (m_progress) {
            m_progress->hide();
            m_progress->deleteLater();
        }
        // Cleared now because deleteLater() only acts later; an import starting before then still
        // gets its own dialog.
        m_progress = nullptr;
        return;
    }
    if (m_progress || !m_window)
        return;
    // Minimum and maximum both 0 give a busy bar without a percentage.
    m_progress = new QProgressDialog(QStringLiteral("正在导入迁移包..."), QString(), 0, 0, m_window);
    m_progress->setObjectName(QStringLiteral("migrationImportProgress"));
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setCancelButton(nullptr);
    m_progress->setMinimumDuration(0);
    m_progress->show();
}
