#pragma once

#include <QWidget>

class AppModel;

// The "备份与恢复" page until the ZIP backups exist: it says what is not
// there and that single-file snapshots are still kept.
class SettingsBackupPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsBackupPanel(AppModel &model, QWidget *parent = nullptr);
};
