#include "app/KeptSortKeys.h"

#include <optional>

#include <QMutexLocker>

std::vector<NaturalOrder::SortKey> KeptSortKeys::keysOf(const QStringList &texts)
{
    std::vector<std::optional<NaturalOrder::SortKey>> keys(size_t(texts.size()));
    QHash<QString, QList<qsizetype>> missing; // text → its places, one key made per text
    quint64 use = 0;
    {
        QMutexLocker lock(&m_mutex);
        use = ++m_use;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const auto it = m_kept.find(texts[i]);
            if (it == m_kept.end()) {
                missing[texts[i]].append(i);
                continue;
            }
            it->lastUse = use;
            keys[size_t(i)] = it->key;
        }
    }
    const auto unwrapped = [&keys] {
        std::vector<NaturalOrder::SortKey> result;
        result.reserve(keys.size());
        for (std::optional<NaturalOrder::SortKey> &key : keys)
            result.push_back(std::move(*key));
        return result;
    };
    if (missing.isEmpty())
        return unwrapped();
    QList<Kept> made;
    made.reserve(missing.size());
    for (auto it = missing.cbegin(); it != missing.cend(); ++it) {
        made.append(Kept{NaturalOrder::sortKey(it.key()), use});
        for (const qsizetype place : *it)
            keys[size_t(place)] = made.last().key;
    }
    QMutexLocker lock(&m_mutex);
    for (const Kept &kept : std::as_const(made))
        m_kept.insert(kept.key.text, kept);
    if (m_kept.size() > m_capacity) {
        // Keeps this call's keys (and any a call since has taken).
        for (auto it = m_kept.begin(); it != m_kept.end();)
            it = it->lastUse < use ? m_kept.erase(it) : std::next(it);
    }
    return unwrapped();
}

void KeptSortKeys::clear()
{
    QMutexLocker lock(&m_mutex);
    m_kept.clear();
}
