/*
 * Hands out sort keys from a shared hash and builds only the ones it lacks. A call looks its texts
 * up under the lock, makes the missing keys unlocked, then locks again to store them and evict.
 * The use number drawn under the first lock stamps what the call touches, and eviction goes by
 * that stamp.
 */
#include "app/KeptSortKeys.h"

#include <optional>

#include <QMutexLocker>

std::vector<NaturalOrder::SortKey> KeptSortKeys::keysOf(const QStringList &texts)
{
    std::vector<std::optional<NaturalOrder::SortKey>> keys(size_t(texts.size()));
    std::vector<qsizetype> missing; // the places whose text is not kept
    quint64 use = 0;
    {
        QMutexLocker lock(&m_mutex);
        use = ++m_use;
        if (m_kept.isEmpty()) {
            missing.resize(size_t(texts.size()));
            for (qsizetype i = 0; i < texts.size(); ++i)
                missing[size_t(i)] = i;
        } else {
            for (qsizetype i = 0; i < texts.size(); ++i) {
                const auto it = m_kept.find(texts[i]);
                if (it == m_kept.end()) {
                    missing.push_back(i);
                    continue;
                }
                it->lastUse = use;
                keys[size_t(i)] = it->key;
            }
        }
    }
    // Moves the keys out, so it must run last, once every slot is filled and the hash has its
    // copies.
    const auto unwrapped = [&keys] {
        std::vector<NaturalOrder::SortKey> result;
        result.reserve(keys.size());
        for (std::optional<NaturalOrder::SortKey> &key : keys)
            result.push_back(std::move(*key));
        return result;
    };
    if (missing.empty())
        return unwrapped();
    // One key per text: a text met again takes the key made at its first place.
    QHash<QString, qsizetype> firstPlace; // text → its first place + 1
    firstPlace.reserve(qsizetype(missing.size()));
    std::vector<qsizetype> made;
    made.reserve(missing.size());
    for (const qsizetype place : missing) {
        // A new entry starts at 0, which means not met yet, so places are stored one higher: place
        // 0 is kept as 1.
        qsizetype &first = firstPlace[texts[place]];
        if (first == 0) {
            first = place + 1;
            keys[size_t(place)] = NaturalOrder::sortKey(texts[place]);
            made.push_back(place);
        } else {
            keys[size_t(place)] = keys[size_t(first - 1)];
        }
    }
    QMutexLocker lock(&m_mutex);
    m_kept.reserve(m_kept.size() + qsizetype(made.size()));
    for (const qsizetype place : made)
        m_kept.insert(texts[place], Kept{*keys[size_t(place)], use});
    // With capacity 3 and A, B, C kept, a call for C and D brings the size to 4; A and B carry
    // older stamps and go.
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
