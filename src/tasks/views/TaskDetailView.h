#pragma once

#include <functional>

#include <QSet>
#include <QWidget>

#include "tasks/TaskRecords.h"

class AppModel;
class QMenu;
class QToolButton;

// The lower card of the task center: one task in full (facts, failure
// classification, checkpoints, delivery state, the AI action boundary with
// its replay, where it failed), its actions, and its journal in stage groups.
// Built anew for each state; the two expansion sets belong to the panel.
class TaskDetailView final : public QWidget
{
    Q_OBJECT

public:
    TaskDetailView(AppModel &model, const NORVELLETaskRecord &task, QSet<QString> &expandedStages,
                   QSet<QString> &expandedWorkflowDetails, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(TaskDetailView)

    const NORVELLETaskRecord &task() const { return m_task; }
    QMenu *actionsMenu() const { return m_actionsMenu; }

    // Puts the whole journal on the clipboard as plain text.
    static void copyTaskLogs(const NORVELLETaskRecord &task);

private:
    void addHeader();
    void addFacts();
    void addFailureClassification();
    void addCheckpoints();
    void addDeliveryFreshness();
    void addActionBoundary();
    void addFailureLocation();
    void addActions();
    void addStageGroups();

    AppModel &m_model;
    NORVELLETaskRecord m_task;
    QSet<QString> &m_expandedStages;
    QSet<QString> &m_expandedWorkflowDetails;
    QMenu *m_actionsMenu = nullptr;
};
