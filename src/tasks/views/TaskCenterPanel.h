#pragma once

#include <QSet>
#include <QWidget>

#include "tasks/TaskCenterFilters.h"

class AppModel;
class PublishedBase;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SurfaceFrame;
class TaskDetailView;

// The right panel's task center page: counts and maintenance commands, three
// filters, the twelve most recent visible tasks and the detail of the
// selected one. It keeps only view state (filters, expanded stages and
// replays); everything else it reads from the task center topic.
class TaskCenterPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit TaskCenterPanel(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(TaskCenterPanel)

    const TaskCenterFilters &filters() const { return m_filters; }
    void setFilters(const TaskCenterFilters &filters);
    // Redraws from the current state at once (changes are otherwise coalesced).
    void refreshNow();

    QMenu *maintenanceMenu() const { return m_maintenanceMenu; }
    QAction *retryAction() const { return m_retryEntry; }
    TaskDetailView *detailView() const { return m_detail; }
    QList<QPushButton *> rows() const { return m_rows; }
    const QSet<QString> &expandedStages() const { return m_expandedStages; }
    const QSet<QString> &expandedWorkflowDetails() const { return m_expandedWorkflowDetails; }

    // The store's commands behind the maintenance menu.
    void refreshCommand();
    void clearAllCommand();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildSummaryCard(QVBoxLayout *layout);
    void buildListCard(QVBoxLayout *layout);
    QToolButton *filterMenu(const QString &icon);
    void updateFilterLabels();
    void scheduleRefresh();
    void onTaskCenterChanged(const PublishedBase *property);
    void syncExpandedStages();
    QPushButton *taskRow(const NORVELLETaskRecord &task, bool selected);

    AppModel &m_model;
    TaskCenterFilters m_filters;
    QSet<QString> m_expandedStages;
    QSet<QString> m_expandedWorkflowDetails;
    std::optional<QString> m_shownSelectedID;
    // What the rows and the detail show now: unchanged records are not drawn again.
    QList<NORVELLETaskRecord> m_shownRows;
    std::optional<QString> m_rowsSelection;
    std::optional<NORVELLETaskRecord> m_shownDetailTask;
    bool m_expansionChanged = false;
    bool m_refreshPending = false;

    QLabel *m_status = nullptr;
    QMenu *m_maintenanceMenu = nullptr;
    QAction *m_retryEntry = nullptr;
    QList<QLabel *> m_tileCounts;
    QToolButton *m_statusFilter = nullptr;
    QToolButton *m_kindFilter = nullptr;
    QToolButton *m_failureFilter = nullptr;
    QPushButton *m_clearFilters = nullptr;
    QLabel *m_smokeStatus = nullptr;
    QLabel *m_filteredCount = nullptr;
    QLabel *m_listText = nullptr;
    QWidget *m_rowsBox = nullptr;
    QList<QPushButton *> m_rows;
    SurfaceFrame *m_detailCard = nullptr;
    TaskDetailView *m_detail = nullptr;
};
