#pragma once

#include <QList>
#include <QString>

#include "tasks/TaskRecords.h"

// One stage of a task's journal as the task center shows it: every entry
// that shares the stage text, in journal order. Built on demand, never stored.
struct TaskStageGroup {
    QString stage;
    NORVELLETaskEventPhase phase = NORVELLETaskEventPhase::execute;
    QList<NORVELLETaskLogEntry> entries;
    NORVELLETaskLogLevel highestLevel = NORVELLETaskLogLevel::info;

    friend bool operator==(const TaskStageGroup &, const TaskStageGroup &) = default;
};

// The groups of a journal in the order their stage first occurs; a group's
// phase is its dominant phase, not that of its first entry.
QList<TaskStageGroup> taskStageGroups(const NORVELLETaskRecord &task);
// error, else artifact, else checkpoint, else plan, else execute.
NORVELLETaskEventPhase dominantStagePhase(const QList<NORVELLETaskLogEntry> &entries);
// error, else warning, else success, else info.
NORVELLETaskLogLevel highestLogLevel(const QList<NORVELLETaskLogEntry> &entries);

// The last entry whose level or phase is an error: where the task failed.
std::optional<NORVELLETaskLogEntry> taskFailureLocation(const NORVELLETaskRecord &task);
// The whole journal as plain text, one line per entry, for the clipboard:
// "[date] [phase] [level] [stage] message", plus " · 产物: path" when the entry has one.
QString taskLogText(const NORVELLETaskRecord &task);
