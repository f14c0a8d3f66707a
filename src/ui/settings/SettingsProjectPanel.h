#pragma once

#include <QWidget>

class AppModel;
class QLabel;

// The "项目与迁移" page until migration is here: what is missing, the vault
// path, and the two preparations ("准备项目骨架", "当前规则包写入项目").
class SettingsProjectPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsProjectPanel(AppModel &model, QWidget *parent = nullptr);
    QLabel *vaultPath() const { return m_path; }

private:
    QLabel *m_path = nullptr;
};
