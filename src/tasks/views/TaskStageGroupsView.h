#pragma once

#include <functional>

#include <QList>
#include <QSet>
#include <QWidget>

#include "ai/runs/AIWorkflowReplay.h"
#include "tasks/TaskStageGroups.h"

class AppModel;
class QToolButton;

// A header that folds its content in and out, by its arrow or by a click on
// the header itself (its own buttons keep their clicks); the content is made
// the first time it is shown, so a collapsed group costs only its header.
class DisclosureGroup final : public QWidget
{
    Q_OBJECT

public:
    DisclosureGroup(QWidget *header, std::function<QWidget *()> makeContent, bool expanded, QWidget *parent = nullptr);
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton *toggle() const { return m_toggle; }
    // None while the group has never been expanded.
    QWidget *content() const { return m_content; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showContent(bool shown);

    QWidget *m_header = nullptr;
    QToolButton *m_toggle = nullptr;
    QWidget *m_content = nullptr;
    std::function<QWidget *()> m_makeContent;
};

// A task's journal, one disclosure group per stage (the last 10 entries of
// each); expansion is kept by stage text in the panel's set.
class TaskStageGroupsView final : public QWidget
{
    Q_OBJECT

public:
    TaskStageGroupsView(AppModel &model, const QList<TaskStageGroup> &groups, QSet<QString> &expandedStages,
                        QWidget *parent = nullptr);
    QList<DisclosureGroup *> groups() const { return m_groups; }

private:
    QWidget *entryRow(const NORVELLETaskLogEntry &entry, QWidget *parent);
    QWidget *groupContent(const TaskStageGroup &group);

    AppModel &m_model;
    QList<DisclosureGroup *> m_groups;
};

// The replay of the workflow run behind a task: its summary line and its 10 newest items.
class WorkflowReplayDisclosure final : public QWidget
{
    Q_OBJECT

public:
    WorkflowReplayDisclosure(const AIWorkflowRun &run, const QList<AIWorkflowTimelineItem> &items,
                             const QString &summary, QSet<QString> &expandedWorkflowDetails, QWidget *parent = nullptr);
    DisclosureGroup *group() const { return m_group; }

private:
    DisclosureGroup *m_group = nullptr;
};
