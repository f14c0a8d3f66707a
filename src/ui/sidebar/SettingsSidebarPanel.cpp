/*
 * Fills the settings panel once, in its constructor, with two cards stacked in one column. The
 * first holds a note and a button for each settings page, the second the help actions. The panel
 * keeps no state of its own: a click goes straight to the model.
 */
#include "ui/sidebar/SettingsSidebarPanel.h"

#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "settings/SettingsNavigation.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"
#include "ui/sidebar/SidebarRows.h"

SettingsSidebarPanel::SettingsSidebarPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsSidebarPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The click handlers copy this pointer and use it long after the constructor has returned, so
    // the model must outlive the panel's buttons.
    AppModel *m = &model;

    // Set by sidebarPanelCard through its last argument; the card's rows are added to this layout,
    // while the card itself goes into the outer one.
    QVBoxLayout *settings = nullptr;
    SurfaceFrame *settingsCard = sidebarPanelCard(QStringLiteral("gearshape"), QStringLiteral("设置"), this, &settings);
    auto *note =
        new WrappedLabel(QStringLiteral("设置保留通用、外观、正文与预览、AI 服务、记录与安全。备份恢复、项目迁移"
                                        "已经移到“同步与迁移”；规则包和成长候选已经移到“规则库”。"),
                         settingsCard);
    note->setWordWrap(true);
    styleText(note, ToneColor::secondary, 0);
    settings->addWidget(note);
    const struct {
        const char16_t *label;
        SettingsPage page;
    } pages[] = {
        {u"通用", SettingsPage::general}, {u"外观", SettingsPage::appearance}, {u"正文与预览", SettingsPage::editor},
        {u"AI 服务", SettingsPage::ai},   {u"记录与安全", SettingsPage::logs},
    };
    for (const auto &entry : pages) {
        // Copied for the lambda, since the table is a local that is gone by the time of a click.
        const SettingsPage page = entry.page;
        settings->addWidget(new SidebarActionButton(
            QString::fromUtf16(entry.label), [m, page] { openSettingsPage(*m, page); }, settingsCard));
    }
    layout->addWidget(settingsCard);

    QVBoxLayout *help = nullptr;
    SurfaceFrame *helpCard =
        sidebarPanelCard(QStringLiteral("questionmark.circle"), QStringLiteral("帮助与支持"), this, &help);
    help->addWidget(new SidebarActionButton(
        QStringLiteral("用户手册"), [m] { m->skills().openUserManual(); }, helpCard));
    // Only raises a flag on the shell topic; nothing is opened from here.
    help->addWidget(new SidebarActionButton(
        QStringLiteral("功能与快捷键索引"), [m] { m->shell().showingHelpCenter = true; }, helpCard));
    help->addWidget(new SidebarActionButton(
        QStringLiteral("导出诊断包"), [m] { m->backup().exportBetaDiagnosticsPackage(); }, helpCard));
    layout->addWidget(helpCard);
}
