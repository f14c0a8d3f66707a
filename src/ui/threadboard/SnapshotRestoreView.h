#pragma once

#include <QDialog>

class AppModel;
class QLabel;

// The current file's snapshots, as a sheet. Until the restore list is here
// it reads the snapshots again once it is open (after the caller's
// "正在加载…" line) and shows one line: their status and that nothing was
// changed.
class SnapshotRestoreView final : public QDialog
{
    Q_OBJECT

public:
    explicit SnapshotRestoreView(AppModel &model, QWidget *parent = nullptr);
    QLabel *statusLine() const { return m_status; }

private:
    void showStatus();

    AppModel &m_model;
    QLabel *m_status = nullptr;
    bool m_loaded = false;
};
