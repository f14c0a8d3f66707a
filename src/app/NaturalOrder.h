#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include <QCollatorSortKey>
#include <QString>
#include <QStringList>
#include <QStringView>

// The one natural order of names, titles and paths, as a file manager shows
// them: Chinese (China) collation whatever the process locale, digit runs
// compared by value, letter case ignored, and a final code-point tie-break so
// equal-looking keys sort the same on every run. 第2章 sorts before 第10章.
namespace NaturalOrder {

// <0, 0, >0. Thread-safe.
int compare(QStringView a, QStringView b);
inline bool less(QStringView a, QStringView b)
{
    return compare(a, b) < 0;
}

// A precomputed key for large sorts; equal keys fall back to a code-point compare.
struct SortKey {
    QCollatorSortKey key;
    QString text;
};
SortKey sortKey(const QString &text);
bool keyLess(const SortKey &a, const SortKey &b);

// Sorts `items` by `keyOf(item)` in natural order, stably.
template <typename T, typename KeyOf>
void sortBy(std::vector<T> &items, KeyOf keyOf)
{
    std::vector<std::pair<SortKey, qsizetype>> keys;
    keys.reserve(items.size());
    for (qsizetype i = 0; i < qsizetype(items.size()); ++i)
        keys.emplace_back(sortKey(keyOf(items[size_t(i)])), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return keyLess(a.first, b.first); });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : keys)
        sorted.push_back(std::move(items[size_t(entry.second)]));
    items = std::move(sorted);
}

template <typename List, typename KeyOf>
void sortListBy(List &items, KeyOf keyOf)
{
    std::vector<typename List::value_type> copy(items.begin(), items.end());
    sortBy(copy, keyOf);
    items = List(copy.begin(), copy.end());
}

// Sorts `items` by `keyOf(item)` in natural order, greatest first, stably:
// items of equal keys keep their order (the newest-first lists of stamps).
template <typename List, typename KeyOf>
void sortListByDescending(List &items, KeyOf keyOf)
{
    std::vector<std::pair<SortKey, qsizetype>> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.emplace_back(sortKey(keyOf(items[i])), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return keyLess(b.first, a.first); });
    List sorted;
    sorted.reserve(items.size());
    for (const auto &entry : keys)
        sorted.append(std::move(items[entry.second]));
    items = std::move(sorted);
}

inline void sort(QStringList &names)
{
    sortListBy(names, [](const QString &s) { return s; });
}

} // namespace NaturalOrder
