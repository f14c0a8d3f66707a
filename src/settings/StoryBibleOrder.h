#pragma once

#include <array>

#include <QList>

#include "settings/NovelSettingRecords.h"

// The one Story Bible order of every list, summary and check: by status, then
// by title, both in the natural order (src/app/NaturalOrder.h), stably.
// Statuses that the collator holds equal (草稿 and 草稿, Draft and draft) tie
// on status and are ordered by title; what is still tied then goes by the
// code points of status and title, so the order is the same on every run.
// The stored list itself is never reordered: these work on copies.

// Sorts `items` into the Story Bible order.
void sortNovelSettingItems(QList<NovelSettingItem> &items);

// The items of `kind`, in the Story Bible order.
QList<NovelSettingItem> novelSettingItems(const QList<NovelSettingItem> &items, NovelSettingKind kind);

// Every kind's items in the Story Bible order, sorted once for the readers
// of one computation (the summary and its health signals).
class NovelSettingItemsByKind
{
public:
    explicit NovelSettingItemsByKind(const QList<NovelSettingItem> &items);
    const QList<NovelSettingItem> &of(NovelSettingKind kind) const { return m_lists[size_t(kind)]; }

private:
    std::array<QList<NovelSettingItem>, 7> m_lists;
};
