#pragma once

#include <QList>

#include "settings/NovelSettingRecords.h"

class AppModel;

// The two Story Bible operations the memory pipeline writes through (the
// Story Bible's `upsertNovelSettingItems` and `saveNovelSettings`), so that a
// test can make them fail. Both return false when the store could not be
// saved (the Story Bible has then said why). Main thread.
bool upsertStoryBibleItems(AppModel &model, const QList<NovelSettingItem> &items, NovelSettingKind kind);
bool saveStoryBible(AppModel &model);

// What a test puts in their place for the lifetime of an `Override`.
class StoryBibleWrites
{
public:
    virtual ~StoryBibleWrites() = default;
    virtual bool upsertItems(AppModel &model, const QList<NovelSettingItem> &items, NovelSettingKind kind) = 0;
    virtual bool save(AppModel &model) = 0;

    class Override
    {
    public:
        explicit Override(StoryBibleWrites &writes);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        StoryBibleWrites *m_previous;
    };
};
