/*
 * Condenses a task's journal into what the task center shows and copies: stage groups, the entry
 * where the task failed, and plain text. taskStageGroups first gathers the entries by stage text,
 * then has dominantStagePhase and highestLogLevel sum up each complete group. taskFailureLocation
 * and taskLogText read the journal directly. All five work only on what they are passed and keep
 * no state between calls.
 */
#include "tasks/TaskStageGroups.h"

#include <QHash>

QList<TaskStageGroup> taskStageGroups(const NORVELLETaskRecord &task)
{
    QList<TaskStageGroup> groups;
    // Maps a stage text to its index in groups. An index stays valid when an append moves the
    // list's storage, which a pointer or reference would not. Stages A, B, A give A=0 and B=1, so
    // the third entry joins group 0.
    QHash<QString, qsizetype> positions;
    for (const NORVELLETaskLogEntry &entry : task.logs) {
        const auto found = positions.constFind(entry.stage);
        if (found != positions.cend()) {
            groups[*found].entries.append(entry);
            continue;
        }
        // Must come before the append: the size is then still the index the new group will get.
        positions.insert(entry.stage, groups.size());
        groups.append(TaskStageGroup{entry.stage, entry.phase, {entry}, NORVELLETaskLogLevel::info});
    }
    for (TaskStageGroup &group : groups) {
        // Worked out only now that each group is complete, since a later entry can outrank an
        // earlier one.
        group.phase = dominantStagePhase(group.entries);
        group.highestLevel = highestLogLevel(group.entries);
    }
    return groups;
}

NORVELLETaskEventPhase dominantStagePhase(const QList<NORVELLETaskLogEntry> &entries)
{
    bool artifact = false, checkpoint = false, plan = false;
    for (const NORVELLETaskLogEntry &entry : entries) {
        switch (entry.phase) {
        // Nothing outranks an error, so the scan can stop here; the other phases must wait for the
        // end of the list.
        case NORVELLETaskEventPhase::error:
            return NORVELLETaskEventPhase::error;
        case NORVELLETaskEventPhase::artifact:
            artifact = true;
            break;
        case NORVELLETaskEventPhase::checkpoint:
            checkpoint = true;
            break;
        case NORVELLETaskEventPhase::plan:
            plan = true;
            break;
        case NORVELLETaskEventPhase::execute:
            break;
        }
    }
    if (artifact)
        return NORVELLETaskEventPhase::artifact;
    if (checkpoint)
        return NORVELLETaskEventPhase::checkpoint;
    if (plan)
        return NORVELLETaskEventPhase::plan;
    // Also the result for an empty list.
    return NORVELLETaskEventPhase::execute;
}

NORVELLETaskLogLevel highestLogLevel(const QList<NORVELLETaskLogEntry> &entries)
{
    bool warning = false, success = false;
    for (const NORVELLETaskLogEntry &entry : entries) {
        if (entry.level == NORVELLETaskLogLevel::error)
            return NORVELLETaskLogLevel::error;
        warning = warning || entry.level == NORVELLETaskLogLevel::warning;
        success = success || entry.level == NORVELLETaskLogLevel::success;
    }
    if (warning)
        return NORVELLETaskLogLevel::warning;
    return success ? NORVELLETaskLogLevel::success : NORVELLETaskLogLevel::info;
}

std::optional<NORVELLETaskLogEntry> taskFailureLocation(const NORVELLETaskRecord &task)
{
    // Read from the end, so the latest error wins: with errors at index 1 and 4, entry 4 is
    // returned, as a copy.
    for (auto it = task.logs.crbegin(); it != task.logs.crend(); ++it) {
        if (it->level == NORVELLETaskLogLevel::error || it->phase == NORVELLETaskEventPhase::error)
            return *it;
    }
    return std::nullopt;
}

QString taskLogText(const NORVELLETaskRecord &task)
{
    QStringList lines;
    lines.reserve(task.logs.size());
    for (const NORVELLETaskLogEntry &entry : task.logs) {
        QString line = u'[' + entry.date + QStringLiteral("] [") + rawValue(entry.phase) + QStringLiteral("] [") +
                       rawValue(entry.level) + QStringLiteral("] [") + entry.stage + QStringLiteral("] ") +
                       entry.message;
        if (!entry.artifactPath.isEmpty())
            line += QStringLiteral(" · 产物: ") + entry.artifactPath;
        lines.append(line);
    }
    // Joined rather than terminated: no line break follows the last entry, and an empty journal
    // gives an empty string.
    return lines.join(u'\n');
}
