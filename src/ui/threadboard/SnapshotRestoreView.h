#pragma once

#include <QDialog>

class AppModel;
class QLabel;

// The current file's snapshots, as a sheet. Until the restore list is here
// it reads the snapshots again, shows their status line and says that
// nothing was changed.
class SnapshotRestoreView final : public QDialog
{
    Q_OBJECT

public:
    explicit SnapshotRestoreView(AppModel &model, QWidget *parent = nullptr);
    QLabel *statusLine() const { return m_status; }

private:
    QLabel *m_status = nullptr;
};
