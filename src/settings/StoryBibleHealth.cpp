/*
 * Derives advisory signals from the setting items: hooks, characters, plot lines and timeline
 * events are checked in that order, then the genre profile. The checks share one capped list, and
 * a loop that fills it returns at once, so earlier checks take precedence. A hook's stage is
 * worked out from its texts and decides whether it is still worth a signal. The items themselves
 * are not changed.
 */
#include "settings/StoryBibleHealth.h"

#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "settings/StoryBibleOrder.h"
#include "settings/StoryBibleTrust.h"

using namespace Qt::StringLiterals;

namespace {

using Kind = NORVELLEProjectHealthSignalKind;

bool filled(const QString &text)
{
    return !TextUnits::isBlank(text);
}

struct SignalList {
    QList<NORVELLEProjectHealthSignal> list;
    bool full() const { return list.size() >= kStoryBibleHealthSignalLimit; }
    // The cap is kept here, so a signal added to a full list is dropped; the callers' own full()
    // tests only end the work early. Each signal gets a new ID, so IDs differ from one run to the
    // next.
    void add(Kind kind, const QString &title, const QString &detail, const QString &sourceID)
    {
        if (!full())
            list.append({newUpperUuidString(), kind, u"提示"_s, title, detail, sourceID, QString()});
    }
};

} // namespace

QString hookLifecycleStageLabel(HookLifecycleStage stage)
{
    switch (stage) {
    case HookLifecycleStage::planted:
        return u"已埋"_s;
    case HookLifecycleStage::mentioned:
        return u"已提及"_s;
    case HookLifecycleStage::awaitingPayoff:
        return u"待回收"_s;
    case HookLifecycleStage::resolved:
        return u"已回收"_s;
    case HookLifecycleStage::abandoned:
        return u"已放弃"_s;
    }
    return {};
}

// The order of the tests decides: abandonment, then resolution, then the filled fields. A hook
// with status "已回收" and a note saying "放弃" therefore counts as abandoned.
HookLifecycleStage hookLifecycleStage(const NovelSettingItem &item)
{
    // Lower case lets "Resolved" match "resolved". The spaces keep a word from forming across two
    // fields, such as "已" ending one and "回收" starting the next.
    const QString search = (item.status + u' ' + item.resolutionNote + u' ' + item.notes).toLower();
    if (mentionsAnyOf(search, {u"放弃", u"弃用", u"abandon"}))
        return HookLifecycleStage::abandoned;
    if (mentionsAnyOf(search, {u"已回收", u"回收完成", u"resolved", u"closed"}))
        return HookLifecycleStage::resolved;
    // Weaker wording counts only in the status and only beside a resolution note: "已完成" without a
    // note falls through to the field tests below.
    if (filled(item.resolutionNote) && mentionsAnyOf(item.status, {u"已", u"完成"}))
        return HookLifecycleStage::resolved;
    if (filled(item.payoffTarget))
        return HookLifecycleStage::awaitingPayoff;
    if (filled(item.lastMentionedIn))
        return HookLifecycleStage::mentioned;
    return HookLifecycleStage::planted;
}

QList<NORVELLEProjectHealthSignal> storyBibleHealthSignals(const QList<NovelSettingItem> &items,
                                                           NORVELLEGenreProfile profile)
{
    return storyBibleHealthSignals(items, NovelSettingItemsByKind(items), profile);
}

// `sorted` must be built from the same `items`: plot lines are read from `items`, the other kinds
// from `sorted`.
QList<NORVELLEProjectHealthSignal> storyBibleHealthSignals(const QList<NovelSettingItem> &items,
                                                           const NovelSettingItemsByKind &sorted,
                                                           NORVELLEGenreProfile profile)
{
    SignalList found;
    for (const NovelSettingItem &hook : sorted.of(NovelSettingKind::foreshadows)) {
        const HookLifecycleStage stage = hookLifecycleStage(hook);
        // What gets past this test has no payoff target, so the stage named in the signal is
        // planted or mentioned.
        if (stage == HookLifecycleStage::resolved || stage == HookLifecycleStage::abandoned || filled(hook.payoffTarget))
            continue;
        found.add(Kind::hookLifecycle, hook.title + u" 缺少回收目标"_s,
                  u"这个钩子当前为"_s + hookLifecycleStageLabel(stage) +
                      u"，但没有明确 payoffTarget；后续章节容易只埋不收。"_s,
                  hook.id);
        if (found.full())
            return found.list;
    }
    for (const NovelSettingItem &character : sorted.of(NovelSettingKind::characters)) {
        // One signal covers all gaps of a character: with only fear and current state blank it
        // lists "恐惧、当前状态".
        QStringList missing;
        if (!filled(character.desire))
            missing.append(u"目标"_s);
        if (!filled(character.fear))
            missing.append(u"恐惧"_s);
        if (!filled(character.weakness))
            missing.append(u"缺点"_s);
        if (!filled(character.currentState))
            missing.append(u"当前状态"_s);
        if (missing.isEmpty())
            continue;
        found.add(Kind::characterArc, character.title + u" 人物弧光缺口"_s,
                  u"建议补齐："_s + missing.join(u"、"_s) + u"。AI 写章节时会更容易继承人物压力和变化。"_s,
                  character.id);
        if (found.full())
            return found.list;
    }
    // Plot lines in stored order.
    for (const NovelSettingItem &line : items) {
        if (line.kind != NovelSettingKind::mainArcs && line.kind != NovelSettingKind::subArcs)
            continue;
        // Either field is enough as pressure, but an outcome is needed as well: a line with both
        // pressure fields and no outcome is still reported.
        const bool pressure = filled(line.fear) || filled(line.downstreamConstraint);
        if (pressure && filled(line.outcome))
            continue;
        found.add(Kind::conflictCurve, line.title + u" 缺少阶段压力或结果"_s,
                  u"剧情线最好记录失败代价、当前结果和后续约束，避免冲突曲线变成平铺推进。"_s, line.id);
        if (found.full())
            return found.list;
    }
    for (const NovelSettingItem &event : sorted.of(NovelSettingKind::timeline)) {
        if (filled(event.downstreamConstraint))
            continue;
        found.add(Kind::eventDependency, event.title + u" 缺少后续约束"_s,
                  u"时间线事件需要说明它限制了谁、改变了什么资源或阻断了哪条选择。"_s, event.id);
        if (found.full())
            return found.list;
    }
    // This hint concerns the whole project, so its source ID is empty.
    if (profile == NORVELLEGenreProfile::neutral)
        found.add(Kind::ruleGate, u"尚未选择专项题材护栏"_s,
                  u"题材中立适合通用写作；若项目已确定类型，可在设置中选择题材护栏，让规则门更贴近本书。"_s,
                  QString());
    return found.list;
}
