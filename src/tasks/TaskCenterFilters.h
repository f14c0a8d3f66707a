#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "tasks/TaskRecords.h"

// The three filters of the task center panel; none set admits every task.
struct TaskCenterFilters {
    std::optional<NORVELLETaskStatus> status;
    std::optional<NORVELLETaskKind> kind;
    std::optional<NORVELLETaskFailureCategory> failure;

    bool isActive() const { return status || kind || failure; }
    // A task without a failure category never passes a set failure filter.
    bool admits(const NORVELLETaskRecord &task) const;
};

// A failed AI task: kept out of the unfiltered list so failures do not pile up.
bool isHiddenAIFailure(const NORVELLETaskRecord &task);

// What the panel shows for one state of the store, in store order.
struct TaskCenterListing {
    QList<NORVELLETaskRecord> visibleTasks;
    int hiddenAIFailureCount = 0;
    // The visible task named by the selection, else the first visible task.
    std::optional<NORVELLETaskRecord> selectedTask;
};

TaskCenterListing taskCenterListing(const QList<NORVELLETaskRecord> &tasks, const TaskCenterFilters &filters,
                                    const std::optional<QString> &selectedTaskID);
int taskCount(const QList<NORVELLETaskRecord> &tasks, NORVELLETaskStatus status);
// Whether "重试最近失败" has something to retry: a failed task with a retry action, hidden or not.
bool hasRetryableFailedTask(const QList<NORVELLETaskRecord> &tasks);
// The row's meta line: kind, failure category, update time and related path, the non-empty ones joined by " · ".
QString taskRowMetaLine(const NORVELLETaskRecord &task);
