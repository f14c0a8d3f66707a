#pragma once

// What a file held, kept in memory by the file's path and its `FileStamp`:
// a value is handed back only while the file still has that stamp, so a
// change by anyone else (another size, time or inode) is never missed. A
// few files at most (the least recently kept goes first). Thread-safe.

#include <optional>

#include <QList>
#include <QMutex>
#include <QString>

#include "app/FileContentCache.h"

template <typename T>
class KeptByStamp final
{
public:
    explicit KeptByStamp(qsizetype capacity)
        : m_capacity(capacity)
    {}
    Q_DISABLE_COPY_MOVE(KeptByStamp)

    // A copy of the value kept for `path` while its stamp is `stamp`.
    std::optional<T> find(const QString &path, const std::optional<FileStamp> &stamp) const
    {
        QMutexLocker lock(&m_mutex);
        for (const Entry &entry : m_entries) {
            if (entry.path == path)
                return stamp && *stamp == entry.stamp ? std::optional<T>(entry.value) : std::nullopt;
        }
        return std::nullopt;
    }

    // The same, taken out: the caller keeps it again after its write.
    std::optional<T> take(const QString &path, const std::optional<FileStamp> &stamp)
    {
        QMutexLocker lock(&m_mutex);
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).path != path)
                continue;
            Entry entry = m_entries.takeAt(i);
            if (stamp && *stamp == entry.stamp)
                return std::move(entry.value);
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Keeps `value` for `path` under `stamp`; without a stamp, forgets it.
    void keep(const QString &path, const std::optional<FileStamp> &stamp, T value)
    {
        QMutexLocker lock(&m_mutex);
        m_entries.removeIf([&](const Entry &entry) { return entry.path == path; });
        if (!stamp)
            return;
        if (m_entries.size() >= m_capacity)
            m_entries.removeFirst();
        m_entries.append(Entry{path, *stamp, std::move(value)});
    }

private:
    struct Entry {
        QString path;
        FileStamp stamp;
        T value;
    };

    const qsizetype m_capacity;
    mutable QMutex m_mutex;
    QList<Entry> m_entries; // most recently kept last
};
