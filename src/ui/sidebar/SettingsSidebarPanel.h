#pragma once

#include <QWidget>

class AppModel;

// The 设置 panel: five buttons that open the settings workspace at a page,
// and the manual, the command center and the diagnostics package.
class SettingsSidebarPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsSidebarPanel(AppModel &model, QWidget *parent = nullptr);
};
