/*
 * Routes the memory pipeline's two Story Bible writes to the installed override, or to the model's
 * own settings store when none is installed. Overrides nest: each keeps the one it replaced, so
 * they must be destroyed in reverse order of creation.
 */
#include "memory/StoryBibleWrites.h"

#include "app/AppModel.h"
#include "settings/NovelSettingsTopic.h"

namespace {

StoryBibleWrites *g_override = nullptr;

} // namespace

bool upsertStoryBibleItems(AppModel &model, const QList<NovelSettingItem> &items, NovelSettingKind kind)
{
    if (g_override)
        return g_override->upsertItems(model, items, kind);
    return model.novelSettings().upsertNovelSettingItems(items, kind);
}

bool saveStoryBible(AppModel &model)
{
    if (g_override)
        return g_override->save(model);
    return model.novelSettings().saveNovelSettings();
}

StoryBibleWrites::Override::Override(StoryBibleWrites &writes)
    : m_previous(g_override)
{
    g_override = &writes;
}

StoryBibleWrites::Override::~Override()
{
    g_override = m_previous;
}
