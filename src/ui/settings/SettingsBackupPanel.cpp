#include "ui/settings/SettingsBackupPanel.h"

#include <QVBoxLayout>

#include "ui/DesignComponents.h"

SettingsBackupPanel::SettingsBackupPanel(AppModel &, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings.backupStandIn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *empty = new NORVELLEEmptyState(
        QStringLiteral("备份与恢复尚未接入"),
        QStringLiteral("本机还不会生成 ZIP 快照，也不能从备份恢复；单个文件的快照照常保存。"),
        QStringLiteral("externaldrive.badge.timemachine"), toneColor(ToneColor::secondary), this);
    empty->setSurface(DesignTokens::panelSurfaceColor(), DesignTokens::cardRadius, DesignTokens::hairline(), 1,
                      DesignTokens::cardPadding);
    layout->addWidget(empty);
}
