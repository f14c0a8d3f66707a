#include "memory/StoryBibleWrites.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/TextUnits.h"
#include "settings/NovelSettingsTopic.h"

using namespace Qt::StringLiterals;

namespace {

StoryBibleWrites *g_override = nullptr;

// Stands in for the Story Bible's own merge and store (which come with the
// Story Bible's operations): an entry folds into the first entry of the kind
// whose title equals its own without regard to case, keeping that entry's
// id, kind and title; a non-blank text replaces, lists and the state history
// are united without repeats. The store changes in memory and is saved
// through `saveNovelSettings`, which writes nothing before it was loaded.
NovelSettingItem mergedItem(const NovelSettingItem &existing, const NovelSettingItem &incoming)
{
    QJsonObject result = json::toJsonValue(existing)->toObject();
    const QJsonObject theirs = json::toJsonValue(incoming)->toObject();
    const auto identity = [](const QJsonValue &value) { return QString::fromUtf8(json::format(value)).toLower(); };
    for (auto it = theirs.begin(); it != theirs.end(); ++it) {
        const QString key = it.key();
        if (key == u"id" || key == u"kind" || key == u"title")
            continue;
        if (it->isString()) {
            result[key] = preferNonEmptyText(it->toString(), result.value(key).toString());
        } else if (it->isArray()) {
            QJsonArray united = result.value(key).toArray();
            QSet<QString> seen;
            for (const QJsonValue &value : united)
                seen.insert(identity(value));
            for (const QJsonValue &value : it->toArray()) {
                if (!seen.contains(identity(value))) {
                    seen.insert(identity(value));
                    united.append(value);
                }
            }
            result[key] = united;
        }
    }
    result[u"updatedAt"_s] = displayTimestampNow();
    Result<NovelSettingItem> decoded = json::fromJsonValue<NovelSettingItem>(result);
    return decoded ? *decoded : existing;
}

} // namespace

bool upsertStoryBibleItems(AppModel &model, const QList<NovelSettingItem> &items, NovelSettingKind kind)
{
    if (g_override)
        return g_override->upsertItems(model, items, kind);
    model.novelSettings().novelSettings.modify([&](NovelSettingsStore &store) {
        for (NovelSettingItem incoming : items) {
            incoming.kind = kind;
            qsizetype found = -1;
            for (qsizetype i = 0; i < store.items.size() && found < 0; ++i) {
                const NovelSettingItem &item = store.items.at(i);
                if (item.kind == kind && item.title.compare(incoming.title, Qt::CaseInsensitive) == 0)
                    found = i;
            }
            if (found < 0)
                store.items.append(incoming);
            else
                store.items[found] = mergedItem(store.items.at(found), incoming);
        }
    });
    return saveStoryBible(model);
}

QString preferNonEmptyText(const QString &incoming, const QString &existing)
{
    const QString trimmed = TextUnits::trimmed(incoming);
    return trimmed.isEmpty() ? existing : trimmed;
}

bool saveStoryBible(AppModel &model)
{
    if (g_override)
        return g_override->save(model);
    model.novelSettings().saveNovelSettings();
    return true;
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
