#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "tasks/TaskRecords.h"

// The on-disk text of the task center store, built task by task.
//
// Every lifecycle call rewrites the whole store, and encoding two hundred
// tasks with long journals is most of a save; a call changes one task. So
// each task's formatted text is kept and reused while the task is unchanged
// (comparing an unchanged, shared copy costs next to nothing). The result is
// byte for byte what json::format gives for the store's JSON value.
class TaskCenterStoreFormatter
{
public:
    QByteArray format(const NORVELLETaskCenterStore &store);

private:
    struct Entry {
        NORVELLETaskRecord task;
        QByteArray text; // the task object, indented as an element of "tasks"
    };
    QHash<QString, Entry> m_entries;
    QByteArray m_buffer;
};
