#pragma once

#include <QWidget>

class AppModel;
class QLabel;

// The "项目与迁移" page until migration is here: what is missing and the vault path.
class SettingsProjectPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsProjectPanel(AppModel &model, QWidget *parent = nullptr);
    QLabel *vaultPath() const { return m_path; }

private:
    QLabel *m_path = nullptr;
};
