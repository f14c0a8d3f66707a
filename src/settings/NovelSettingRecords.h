#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

enum class NovelSettingKind { characters, relationships, foreshadows, mainArcs, subArcs, timeline, world };

template <>
struct json::EnumTraits<NovelSettingKind> {
    static constexpr std::array cases{
        EnumCase{NovelSettingKind::characters, u"人物"},  EnumCase{NovelSettingKind::relationships, u"关系"},
        EnumCase{NovelSettingKind::foreshadows, u"埋点"}, EnumCase{NovelSettingKind::mainArcs, u"主线"},
        EnumCase{NovelSettingKind::subArcs, u"支线"},     EnumCase{NovelSettingKind::timeline, u"时间线"},
        EnumCase{NovelSettingKind::world, u"地点/组织"},
    };
};

// One step of a setting's state over the chapters.
struct NovelSettingStateEntry {
    QString chapter;
    QString summary;
    friend bool operator==(const NovelSettingStateEntry &, const NovelSettingStateEntry &) = default;
};

// One setting entry of the book. The fields from `subtitle` on are read by
// the AI context and empty until the settings store reads and writes them.
struct NovelSettingItem {
    QString id = newUuidString();
    NovelSettingKind kind = NovelSettingKind::characters;
    QString title;
    QString status = QStringLiteral("草稿");
    QString summary;
    QStringList aliases;
    QString identity;
    QString desire;
    QString currentState;
    QString startChapter;
    QString payoffTarget;
    QString createdAt = displayTimestampNow();
    QString updatedAt = displayTimestampNow();
    QString subtitle;
    QStringList links;
    QString endChapter;
    QList<NovelSettingStateEntry> stateHistory;
    QString publicState;
    QString privateTension;
    QString updatedInChapter;
    QString lastMentionedIn;
    QString downstreamConstraint;
    friend bool operator==(const NovelSettingItem &, const NovelSettingItem &) = default;
    static constexpr auto jsonFields()
    {
        using R = NovelSettingItem;
        return std::tuple{json::field("id", &R::id),
                          json::field("kind", &R::kind),
                          json::field("title", &R::title),
                          json::field("status", &R::status),
                          json::field("summary", &R::summary),
                          json::field("aliases", &R::aliases),
                          json::field("identity", &R::identity),
                          json::field("desire", &R::desire),
                          json::field("currentState", &R::currentState),
                          json::field("startChapter", &R::startChapter),
                          json::field("payoffTarget", &R::payoffTarget),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

struct NovelSettingsStore {
    int schemaVersion = 2;
    QList<NovelSettingItem> items;
    friend bool operator==(const NovelSettingsStore &, const NovelSettingsStore &) = default;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &NovelSettingsStore::schemaVersion),
                          json::field("items", &NovelSettingsStore::items)};
    }
};
