/*
 * Works out what the task panel shows from a task list, the filters and the selected id, without
 * changing any of them. taskCenterListing walks the tasks once, using isHiddenAIFailure and admits
 * to sort them into visible and hidden, then picks the selection from the visible ones. The
 * remaining functions read the list or record they are given and ignore the filters.
 */
#include "tasks/TaskCenterFilters.h"

#include <QStringList>

bool TaskCenterFilters::admits(const NORVELLETaskRecord &task) const
{
    if (status && task.status != *status)
        return false;
    if (kind && task.kind != *kind)
        return false;
    // Compares two optionals, so an unset category differs from any set filter.
    if (failure && task.failureCategory != failure)
        return false;
    return true;
}

bool isHiddenAIFailure(const NORVELLETaskRecord &task)
{
    return task.status == NORVELLETaskStatus::failed &&
           (task.kind == NORVELLETaskKind::aiGeneration || task.kind == NORVELLETaskKind::aiDirector ||
            task.kind == NORVELLETaskKind::researchAI);
}

TaskCenterListing taskCenterListing(const QList<NORVELLETaskRecord> &tasks, const TaskCenterFilters &filters,
                                    const std::optional<QString> &selectedTaskID)
{
    TaskCenterListing listing;
    const bool active = filters.isActive();
    for (const NORVELLETaskRecord &task : tasks) {
        // Any set filter lifts the hiding. Of five tasks with two failed aiDirector ones, no
        // filter lists three and counts two hidden; a failed status filter lists both and counts
        // none.
        const bool hidden = !active && isHiddenAIFailure(task);
        if (hidden)
            ++listing.hiddenAIFailureCount;
        if (!hidden && filters.admits(task))
            listing.visibleTasks.append(task);
    }
    if (selectedTaskID) {
        for (const NORVELLETaskRecord &task : listing.visibleTasks) {
            if (task.id == *selectedTaskID) {
                listing.selectedTask = task;
                break;
            }
        }
    }
    // Covers a selection that is unset, gone, hidden or filtered out.
    if (!listing.selectedTask && !listing.visibleTasks.isEmpty())
        listing.selectedTask = listing.visibleTasks.constFirst();
    return listing;
}

int taskCount(const QList<NORVELLETaskRecord> &tasks, NORVELLETaskStatus status)
{
    int count = 0;
    for (const NORVELLETaskRecord &task : tasks)
        count += task.status == status ? 1 : 0;
    return count;
}

bool hasRetryableFailedTask(const QList<NORVELLETaskRecord> &tasks)
{
    for (const NORVELLETaskRecord &task : tasks) {
        if (task.status == NORVELLETaskStatus::failed && !task.retryAction.isEmpty())
            return true;
    }
    return false;
}

QString taskRowMetaLine(const NORVELLETaskRecord &task)
{
    // The kind always leads; a task with only an update time besides gives "kind · time".
    QStringList parts{rawValue(task.kind)};
    if (task.failureCategory)
        parts.append(rawValue(*task.failureCategory));
    for (const QString &text : {task.updatedAt, task.relatedPath}) {
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QStringLiteral(" · "));
}
