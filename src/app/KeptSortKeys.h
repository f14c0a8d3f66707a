#pragma once

// Natural-order keys kept from one call to the next: a builder that sorts
// mostly the same texts on every run (a graph's titles, a vault's paths)
// asks for the keys of all its texts, and only the texts not seen in the
// call before cost an ICU collation key. A key depends on its text alone, so
// a kept key is the key made now. Thread-safe (the keys are made outside the
// lock); at most `capacity` texts stay, or those of the last call when it
// held more.

#include <algorithm>
#include <vector>

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include "app/NaturalOrder.h"

class KeptSortKeys
{
public:
    explicit KeptSortKeys(qsizetype capacity)
        : m_capacity(capacity)
    {}

    // NaturalOrder::sortKey of each text, in order.
    std::vector<NaturalOrder::SortKey> keysOf(const QStringList &texts);
    // Forgets every kept key.
    void clear();

private:
    struct Kept {
        NaturalOrder::SortKey key;
        quint64 lastUse = 0;
    };
    QMutex m_mutex;
    QHash<QString, Kept> m_kept;
    quint64 m_use = 0;
    qsizetype m_capacity;
};

// Sorts `items` by `keyOf(item)` in the natural order, stably, taking the
// keys from `kept` (NaturalOrder::sortListBy's order).
template <typename List, typename KeyOf>
void sortListByKeptKeys(List &items, KeptSortKeys &kept, KeyOf keyOf)
{
    QStringList texts;
    texts.reserve(items.size());
    for (const auto &item : std::as_const(items))
        texts.append(keyOf(item));
    const std::vector<NaturalOrder::SortKey> keys = kept.keysOf(texts);
    std::vector<qsizetype> order(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return NaturalOrder::keyLess(keys[size_t(a)], keys[size_t(b)]); });
    List sorted;
    sorted.reserve(items.size());
    for (const qsizetype i : order)
        sorted.append(std::move(items[i]));
    items = std::move(sorted);
}
