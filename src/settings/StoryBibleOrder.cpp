/*
 * Sorts Story Bible items by computing one collation key set per item, ordering the keys and then
 * moving the items into place. The single-kind filter and the by-kind table both go through the
 * same sort, so their orders agree.
 */
#include "settings/StoryBibleOrder.h"

#include <algorithm>
#include <vector>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"

namespace {

// `position` is the item's index before sorting, by which the item is found again afterwards.
struct OrderKey {
    NaturalOrder::SortKey status;
    NaturalOrder::SortKey title;
    qsizetype position = 0;
};

bool keyLess(const OrderKey &a, const OrderKey &b)
{
    if (const int byStatus = a.status.key.compare(b.status.key); byStatus != 0)
        return byStatus < 0;
    if (const int byTitle = a.title.key.compare(b.title.key); byTitle != 0)
        return byTitle < 0;
    // Reached only when both collation keys tie, as "Draft" and "draft" may; the raw texts then
    // decide.
    if (a.status.text != b.status.text)
        return TextUnits::codePointLess(a.status.text, b.status.text);
    return TextUnits::codePointLess(a.title.text, b.title.text);
}

} // namespace

void sortNovelSettingItems(QList<NovelSettingItem> &items)
{
    std::vector<OrderKey> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.push_back(OrderKey{NaturalOrder::sortKey(items[i].status), NaturalOrder::sortKey(items[i].title), i});
    std::stable_sort(keys.begin(), keys.end(), keyLess);
    QList<NovelSettingItem> sorted;
    sorted.reserve(items.size());
    // Each position occurs once, so no item is moved from twice.
    for (const OrderKey &key : keys)
        sorted.append(std::move(items[key.position]));
    items = std::move(sorted);
}

QList<NovelSettingItem> novelSettingItems(const QList<NovelSettingItem> &items, NovelSettingKind kind)
{
    QList<NovelSettingItem> ofKind;
    for (const NovelSettingItem &item : items) {
        if (item.kind == kind)
            ofKind.append(item);
    }
    sortNovelSettingItems(ofKind);
    return ofKind;
}

NovelSettingItemsByKind::NovelSettingItemsByKind(const QList<NovelSettingItem> &items)
{
    // The enum value is the array index, so every kind's value must lie between 0 and 6.
    for (const NovelSettingItem &item : items)
        m_lists[size_t(item.kind)].append(item);
    for (QList<NovelSettingItem> &list : m_lists)
        sortNovelSettingItems(list);
}
