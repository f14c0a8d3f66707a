#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class PublishedBase;
class QProgressDialog;

// The window-modal "正在导入迁移包..." while a project migration package is
// unpacked on the pool (BackupTopic::isImportingProjectMigration), whichever
// page or command started the import. Nothing else starts meanwhile.
class MigrationImportProgress final : public QObject
{
    Q_OBJECT

public:
    MigrationImportProgress(AppModel &model, QWidget *window);
    Q_DISABLE_COPY_MOVE(MigrationImportProgress)

private:
    void refresh(const PublishedBase *changed);

    AppModel &m_model;
    QPointer<QWidget> m_window;
    QPointer<QProgressDialog> m_progress;
};
