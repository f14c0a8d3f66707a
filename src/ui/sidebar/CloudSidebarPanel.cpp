/*
 * Builds a sidebar column of four cards, for backup, project migration, software migration and
 * tasks, and keeps their status lines in step with the model. Buttons and menu entries call into
 * the model's topics or set the shell's sheet fields, and leave the labels alone. The results come
 * back through Topic::changed, which hands refresh() the property that changed. The upload line
 * follows a stricter path: it stays hidden until an upload has been asked for here and is then
 * seen running.
 */
#include "ui/sidebar/CloudSidebarPanel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "ui/sidebar/SidebarPanelParts.h"
#include "ui/sidebar/SidebarRows.h"
#include "vault/WebDAVTopic.h"

CloudSidebarPanel::CloudSidebarPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("cloudSidebarPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The lambdas copy this pointer, so they do not lean on the constructor's parameter after it
    // has returned. The model itself has to outlive the panel.
    AppModel *m = &model;
    BackupTopic &backup = model.backup();
    const auto openSheet = [m] { m->shell().showingCloudWorkbench = true; };
    // "完整恢复与自动备份" opens the sheet at its backup page.
    const auto openBackupPage = [m] {
        // The page is set before the flag, so that whatever reacts to the flag finds the backup
        // page already chosen. openSheet leaves the page as it was.
        m->shell().cloudWorkbenchPage = SettingsPage::backup;
        m->shell().showingCloudWorkbench = true;
    };

    QVBoxLayout *backupColumn = nullptr;
    SurfaceFrame *backupCard = sidebarPanelCard(QStringLiteral("externaldrive.badge.timemachine"),
                                                QStringLiteral("备份与恢复"), this, &backupColumn);
    // Filled from the current value here, because the changed signal tells only of later changes;
    // refresh() takes over from then on.
    m_backup = sidebarStatusLine(backup.backupStatus(), backupCard, QStringLiteral("backupStatus"));
    backupColumn->addWidget(m_backup);
    backupColumn->addWidget(new SidebarActionButton(
        QStringLiteral("立即备份"), [m] { m->backup().createManualBackup(); }, backupCard));
    backupColumn->addWidget(new SidebarMoreMenu(
        QStringLiteral("恢复与备份设置"), QString(),
        {
            {QStringLiteral("选择备份文件夹"), [m] { m->backup().chooseBackupFolder(); }},
            {QStringLiteral("预览备份"), [m] { m->backup().previewBackupArchive(); }},
            {QStringLiteral("恢复为新项目"), [m] { m->backup().restoreBackupAsNewProject(); }},
            {QStringLiteral("恢复单章/文件到审阅"), [m] { m->backup().restoreBackupFileToReview(); }},
            {QStringLiteral("完整恢复与自动备份"), openBackupPage},
        },
        backupCard));
    layout->addWidget(backupCard);

    QVBoxLayout *migrationColumn = nullptr;
    SurfaceFrame *migrationCard =
        sidebarPanelCard(QStringLiteral("shippingbox"), QStringLiteral("项目迁移"), this, &migrationColumn);
    m_migration = sidebarStatusLine(backup.migrationStatus(), migrationCard, QStringLiteral("migrationStatus"));
    migrationColumn->addWidget(m_migration);
    // The upload of the latest backup reports in the WebDAV line.
    m_upload = sidebarStatusLine(QString(), migrationCard, QStringLiteral("webDAVStatus"));
    // An explicit hide keeps the line down when the panel and its other children are shown, and
    // refresh() reads the same state back with isHidden().
    m_upload->hide();
    migrationColumn->addWidget(m_upload);
    migrationColumn->addWidget(new SidebarActionButton(
        QStringLiteral("导出迁移包"), [m] { m->backup().exportProjectMigrationPackage(); }, migrationCard));
    migrationColumn->addWidget(new SidebarActionButton(
        QStringLiteral("导入迁移包"), [m] { m->backup().importProjectMigrationPackage(); }, migrationCard));
    migrationColumn->addWidget(new SidebarActionButton(QStringLiteral("迁移设置"), openSheet, migrationCard));
    migrationColumn->addWidget(
        new SidebarMoreMenu(QStringLiteral("更多迁移动作"), QString(),
                            {
                                {QStringLiteral("准备自包含结构"), [m] { m->backup().prepareProjectSkeleton(); }},
                                {QStringLiteral("上传最近备份"),
                                 [this, m] {
                                     // Armed before the call: the topic may report the start while
                                     // the call is still running, and refresh() shows the line
                                     // only if the flag is already set.
                                     m_uploadArmed = true;
                                     m->backup().uploadLatestBackupCopy();
                                 }},
                            },
                            migrationCard));
    layout->addWidget(migrationCard);

    QVBoxLayout *softwareColumn = nullptr;
    SurfaceFrame *softwareCard =
        sidebarPanelCard(QStringLiteral("macwindow.badge.plus"), QStringLiteral("软件迁移"), this, &softwareColumn);
    m_software =
        sidebarStatusLine(backup.softwareMigrationStatus(), softwareCard, QStringLiteral("softwareMigrationStatus"));
    softwareColumn->addWidget(m_software);
    auto *note = new WrappedLabel(
        QStringLiteral("同一台电脑正常软件更新会自动读取旧 vault、记录和规则；这里主要用于换电脑。"), softwareCard);
    note->setWordWrap(true);
    styleText(note, ToneColor::secondary, -2);
    softwareColumn->addWidget(note);
    softwareColumn->addWidget(new SidebarActionButton(
        QStringLiteral("导出软件迁移包"), [m] { m->backup().exportSoftwareMigrationPackage(); }, softwareCard));
    softwareColumn->addWidget(new SidebarActionButton(
        QStringLiteral("导入软件迁移包"), [m] { m->backup().importSoftwareMigrationPackage(); }, softwareCard));
    layout->addWidget(softwareCard);

    QVBoxLayout *tasksColumn = nullptr;
    SurfaceFrame *tasksCard =
        sidebarPanelCard(QStringLiteral("checklist"), QStringLiteral("任务 / 检查点"), this, &tasksColumn);
    m_tasks = sidebarStatusLine(model.taskCenter().taskCenterStatus(), tasksCard, QStringLiteral("taskCenterStatus"));
    tasksColumn->addWidget(m_tasks);
    tasksColumn->addWidget(new SidebarActionButton(
        QStringLiteral("打开任务中心"), [m] { m->taskCenter().openTaskCenter(true); }, tasksCard));
    tasksColumn->addWidget(new SidebarActionButton(
        QStringLiteral("运行烟测"), [m] { m->taskCenter().runLocalSmokeTest(); }, tasksCard));
    layout->addWidget(tasksCard);

    // One slot serves three topics, because it tells properties apart by address and does not need
    // the sender.
    for (Topic *topic : QList<Topic *>{&model.backup(), &model.taskCenter(), &model.webDAV()})
        connect(topic, &Topic::changed, this, &CloudSidebarPanel::refresh);
}

// Searches the whole widget tree below the panel by object name, so names have to stay unique in
// it. An unknown name gives null.
QLabel *CloudSidebarPanel::statusLine(const QString &name) const
{
    return findChild<QLabel *>(name);
}

// The key is the menu's shown title behind a fixed prefix: "更多迁移动作" looks for
// "sidebar.menu.更多迁移动作". Changing a menu's title therefore changes what callers must pass, and a
// title without a match gives null.
SidebarMoreMenu *CloudSidebarPanel::menu(const QString &title) const
{
    return findChild<SidebarMoreMenu *>(QStringLiteral("sidebar.menu.") + title);
}

// Compares addresses, not values; a property that has no label here falls through without effect.
void CloudSidebarPanel::refresh(const PublishedBase *property)
{
    BackupTopic &backup = m_model.backup();
    WebDAVTopic &webDAV = m_model.webDAV();
    if (property == &backup.backupStatus)
        m_backup->setText(backup.backupStatus());
    else if (property == &backup.migrationStatus)
        m_migration->setText(backup.migrationStatus());
    else if (property == &backup.softwareMigrationStatus)
        m_software->setText(backup.softwareMigrationStatus());
    else if (property == &m_model.taskCenter().taskCenterStatus)
        m_tasks->setText(m_model.taskCenter().taskCenterStatus());
    // Kept apart from the chain above, as one change can both show the line and fill it. When an
    // armed upload starts, isUploadingBackupCopy turns true, the line is shown and the next test
    // sets its text in the same call. When it ends, the value is false, so only the text is read
    // again and the line stays.
    if (m_uploadArmed && property == &backup.isUploadingBackupCopy && backup.isUploadingBackupCopy())
        m_upload->show();
    // isHidden() and not isVisible(): the line still counts as shown while the panel itself is off
    // screen, so its text keeps up.
    if (!m_upload->isHidden() && (property == &webDAV.webDAVStatus || property == &backup.isUploadingBackupCopy))
        m_upload->setText(webDAV.webDAVStatus());
}
