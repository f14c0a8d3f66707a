// The setting editor: one kind listed, one item selected, and the draft the
// form is bound to. Typing changes the draft only; the Story Bible changes
// when the draft is saved, by the button or on the way to another kind or
// item (and before a new item is added) while it holds unsaved edits.

#include "app/Clock.h"
#include "app/TextUnits.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleTrust.h"

namespace {

std::optional<NovelSettingItem> storedItem(const NovelSettingsStore &store, const QString &id)
{
    for (const NovelSettingItem &item : store.items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

} // namespace

bool NovelSettingsTopic::hasUnsavedNovelSettingDraft() const
{
    const NovelSettingItem &draft = novelSettingDraft();
    const std::optional<QString> &selected = selectedNovelSettingID();
    if (selected && *selected == draft.id) {
        if (std::optional<NovelSettingItem> stored = storedItem(novelSettings(), draft.id)) {
            NovelSettingItem compared = draft;
            compared.updatedAt = stored->updatedAt;
            return !(compared == *stored);
        }
    }
    return novelSettingItemHasContent(draft);
}

void NovelSettingsTopic::selectNovelSettingKind(NovelSettingKind kind)
{
    // Unsaved edits are kept also when the kind is the one already listed.
    if (hasUnsavedNovelSettingDraft())
        saveNovelSettingDraft();
    selectedNovelSettingKind = kind;
    const QList<NovelSettingItem> ofKind = novelSettingItemsOfKind(kind);
    if (ofKind.isEmpty()) {
        selectedNovelSettingID = std::nullopt;
        novelSettingDraft = blankNovelSettingItem(kind);
        return;
    }
    selectedNovelSettingID = ofKind.constFirst().id;
    novelSettingDraft = ofKind.constFirst();
}

void NovelSettingsTopic::selectNovelSetting(const NovelSettingItem &item)
{
    const std::optional<QString> &selected = selectedNovelSettingID();
    if ((!selected || *selected != item.id) && hasUnsavedNovelSettingDraft())
        saveNovelSettingDraft();
    selectedNovelSettingID = item.id;
    novelSettingDraft = item;
}

void NovelSettingsTopic::addNovelSetting()
{
    // The draft's save and the new item's reach the file in one write.
    const SaveBatch batch(*this);
    if (hasUnsavedNovelSettingDraft())
        saveNovelSettingDraft();
    NovelSettingItem item = blankNovelSettingItem(selectedNovelSettingKind());
    item.title = novelSettingDefaultTitle(item.kind);
    novelSettings.modify([&item](NovelSettingsStore &store) { store.items.append(item); });
    selectedNovelSettingID = item.id;
    novelSettingDraft = item;
    saveNovelSettings();
}

void NovelSettingsTopic::saveNovelSettingDraft()
{
    NovelSettingItem saved = novelSettingDraft();
    saved.kind = selectedNovelSettingKind();
    saved.title = TextUnits::trimmed(saved.title);
    if (saved.title.isEmpty())
        saved.title = novelSettingDefaultTitle(saved.kind);
    saved.updatedAt = displayTimestampNow();
    novelSettings.modify([&saved](NovelSettingsStore &store) {
        for (NovelSettingItem &item : store.items) {
            if (item.id == saved.id) {
                item = saved;
                return;
            }
        }
        store.items.append(saved);
    });
    selectedNovelSettingID = saved.id;
    novelSettingDraft = saved;
    saveNovelSettings();
}

void NovelSettingsTopic::deleteSelectedNovelSetting()
{
    const std::optional<QString> selected = selectedNovelSettingID();
    if (!selected)
        return;
    novelSettings.modify(
        [&selected](NovelSettingsStore &store) {
            store.items.removeIf([&selected](const NovelSettingItem &item) { return item.id == *selected; });
        });
    const QList<NovelSettingItem> ofKind = novelSettingItemsOfKind(selectedNovelSettingKind());
    if (ofKind.isEmpty()) {
        selectedNovelSettingID = std::nullopt;
        novelSettingDraft = blankNovelSettingItem(selectedNovelSettingKind());
    } else {
        selectedNovelSettingID = ofKind.constFirst().id;
        novelSettingDraft = ofKind.constFirst();
    }
    saveNovelSettings();
}
