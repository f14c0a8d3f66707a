#include "tasks/TaskCenterFormat.h"

#include <QSet>

#include "app/JsonNestedFormat.h"

namespace {

// The indented form of one task as an element of the store's "tasks".
QByteArray taskText(const NORVELLETaskRecord &task)
{
    return json::formatNestedListElement(*json::toJsonValue(task));
}

} // namespace

QByteArray TaskCenterStoreFormatter::format(const NORVELLETaskCenterStore &store)
{
    QList<QByteArray> texts;
    texts.reserve(store.tasks.size());
    qsizetype total = 64;
    QSet<QString> seen;
    for (const NORVELLETaskRecord &task : store.tasks) {
        auto found = m_entries.find(task.id);
        if (found == m_entries.end() || !(found->task == task))
            found = m_entries.insert(task.id, Entry{task, taskText(task)});
        texts.append(found->text);
        total += found->text.size() + 2;
        seen.insert(task.id);
    }
    // Tasks that left the store leave the cache.
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_entries.erase(it);

    // The buffer keeps its capacity from save to save: a store of many
    // megabytes would otherwise fault in fresh pages every time.
    QByteArray &bytes = m_buffer;
    bytes.resize(0);
    bytes.reserve(total);
    bytes += "{\n    \"schemaVersion\": ";
    bytes += QByteArray::number(store.schemaVersion);
    bytes += ",\n    \"tasks\": [\n";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            bytes += ",\n";
        bytes += texts[i];
    }
    bytes += texts.isEmpty() ? "    ]\n}\n" : "\n    ]\n}\n";
    return bytes;
}
