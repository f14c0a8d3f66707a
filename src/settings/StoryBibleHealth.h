#pragma once

#include <QList>
#include <QString>

#include "app/Json.h"
#include "settings/NovelSettingRecords.h"
#include "settings/WorkspaceModes.h"

// The Story Bible checked locally for gaps that make later chapters drift:
// hooks without a payoff target, characters without the fields that carry an
// arc, plot lines without pressure or result, timeline events without a
// downstream constraint, and a book still on the neutral genre profile. Pure;
// nothing is stored, so signal ids are new on every computation (the
// `sourceID` and `kind` name the cause).

enum class NORVELLEProjectHealthSignalKind { conflictCurve, characterArc, hookLifecycle, eventDependency, ruleGate };

template <>
struct json::EnumTraits<NORVELLEProjectHealthSignalKind> {
    using K = NORVELLEProjectHealthSignalKind;
    static constexpr std::array cases{
        EnumCase{K::conflictCurve, u"冲突曲线"},   EnumCase{K::characterArc, u"角色弧光"},
        EnumCase{K::hookLifecycle, u"钩子生命周期"}, EnumCase{K::eventDependency, u"事件依赖"},
        EnumCase{K::ruleGate, u"规则门"},
    };
};

// The kind's label, which is also its raw value in JSON.
inline QString healthSignalKindLabel(NORVELLEProjectHealthSignalKind kind)
{
    return rawValue(kind);
}

struct NORVELLEProjectHealthSignal {
    QString id;
    NORVELLEProjectHealthSignalKind kind = NORVELLEProjectHealthSignalKind::ruleGate;
    QString level;
    QString title;
    QString detail;
    QString sourceID; // the item behind it; empty for the genre rule
    QString relativePath;
    friend bool operator==(const NORVELLEProjectHealthSignal &, const NORVELLEProjectHealthSignal &) = default;
    template <typename R = NORVELLEProjectHealthSignal>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),           json::field("kind", &R::kind),
                          json::field("level", &R::level),     json::field("title", &R::title),
                          json::field("detail", &R::detail),   json::field("sourceID", &R::sourceID),
                          json::field("relativePath", &R::relativePath)};
    }
};

enum class HookLifecycleStage { planted, mentioned, awaitingPayoff, resolved, abandoned };

// "已埋", "已提及", "待回收", "已回收", "已放弃"
QString hookLifecycleStageLabel(HookLifecycleStage stage);

// The stage of a foreshadowing hook, first match wins: given up, paid off by
// its words or by a resolution note with a done status, a payoff target, a
// later mention, else planted.
HookLifecycleStage hookLifecycleStage(const NovelSettingItem &item);

inline constexpr qsizetype kStoryBibleHealthSignalLimit = 24;

class NovelSettingItemsByKind;

// The signals of the five rules in their order, at most 24. `sorted` holds
// the same items by kind, when the caller has them sorted already.
QList<NORVELLEProjectHealthSignal> storyBibleHealthSignals(const QList<NovelSettingItem> &items,
                                                           NORVELLEGenreProfile profile);
QList<NORVELLEProjectHealthSignal> storyBibleHealthSignals(const QList<NovelSettingItem> &items,
                                                           const NovelSettingItemsByKind &sorted,
                                                           NORVELLEGenreProfile profile);
