#pragma once

#include <QWidget>

class AppModel;
class PublishedBase;
class QLabel;
class SidebarMoreMenu;

// The 同步 panel: "备份与恢复", "项目迁移", "软件迁移" and "任务 / 检查点",
// each with its topic's status line and its operations; the full settings
// open in the "同步与迁移" sheet. Once "上传最近备份" started an upload here,
// the migration card shows the WebDAV line too (the upload reports there).
class CloudSidebarPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit CloudSidebarPanel(AppModel &model, QWidget *parent = nullptr);
    QLabel *statusLine(const QString &name) const;
    SidebarMoreMenu *menu(const QString &title) const;
    // webDAVStatus in the migration card, hidden until an upload started here.
    QLabel *uploadStatusLine() const { return m_upload; }

private:
    void refresh(const PublishedBase *property);

    AppModel &m_model;
    QLabel *m_backup = nullptr;
    QLabel *m_migration = nullptr;
    QLabel *m_software = nullptr;
    QLabel *m_tasks = nullptr;
    QLabel *m_upload = nullptr;
    bool m_uploadArmed = false;
};
