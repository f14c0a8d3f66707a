#include "tasks/TaskCenterFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

// The indented form of one task as the second level of the store: Qt's
// writer puts an array element one level (four spaces) in, the store's
// "tasks" elements sit two levels in. String values carry their line breaks
// escaped, so every raw line break in the text is structure.
QByteArray taskText(const NORVELLETaskRecord &task)
{
    const QJsonValue value = *json::toJsonValue(task);
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Indented);
    // "[\n" + element at one level + "\n]\n"
    const QByteArray element = wrapped.mid(2, wrapped.size() - 2 - 3);
    QByteArray text;
    text.reserve(element.size() + element.count('\n') * 4 + 4);
    text += "    ";
    for (const char c : element) {
        text += c;
        if (c == '\n')
            text += "    ";
    }
    return text;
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
