#pragma once

#include <QWidget>

class AppModel;
class QLabel;

// The right panel's "总览" page as far as the snapshot goes: the overview's
// status line, the snapshot's counts, its first eight health warnings (the
// count says when there are more) and "重建项目总览与健康检查".
class ProjectOverviewPage final : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectOverviewPage(AppModel &model, QWidget *parent = nullptr);

private:
    void showState();

    AppModel &m_model;
    QLabel *m_status = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_warnings = nullptr;
};
