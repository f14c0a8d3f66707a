/*
 * Renders Story Bible items as prompt text. One function for each kind picks the fields worth
 * showing and passes them to a shared line builder that leaves out empty ones.
 * storyBibleSummaryText cuts each sorted list to the limit, turns the items into lines and joins
 * the sections under the genre guardrail text. The functions hold no state, and the caller decides
 * which items and signals go in.
 */
#include "settings/StoryBibleSummary.h"

#include "memory/GenreGuardrails.h"
#include "settings/StoryBibleOrder.h"

using namespace Qt::StringLiterals;

namespace {

// "- " + first, then each labelled part whose value is not empty.
QString itemLine(const QString &first, std::initializer_list<std::pair<QStringView, QString>> parts)
{
    QStringList pieces{first};
    for (const auto &[label, value] : parts) {
        if (!value.isEmpty())
            pieces.append(label + value);
    }
    return u"- "_s + pieces.join(u"；"_s);
}

// An empty section keeps its heading and gets a placeholder line, so the summary has the same
// layout whatever the book contains.
QString section(const QString &heading, const QStringList &lines)
{
    return heading + u'\n' + (lines.isEmpty() ? u"- 暂无"_s : lines.join(u'\n'));
}

} // namespace

QString storyBibleCharacterLine(const NovelSettingItem &item)
{
    return itemLine(item.title, {{u"身份：", item.identity},
                                 {u"目标：", item.desire},
                                 {u"恐惧：", item.fear},
                                 {u"当前状态：", item.currentState}});
}

// The names replace the title as the start of the line. With both set it reads "- A -> B", with
// one only that name and no arrow, and with neither the title is used.
QString storyBibleRelationshipLine(const NovelSettingItem &item)
{
    QStringList pair;
    for (const QString &name : {item.fromCharacter, item.toCharacter}) {
        if (!name.isEmpty())
            pair.append(name);
    }
    return itemLine(pair.isEmpty() ? item.title : pair.join(u" -> "_s), {{u"关系：", item.relationType},
                                                                         {u"表面：", item.publicState},
                                                                         {u"暗流：", item.privateTension}});
}

QString storyBibleTimelineLine(const NovelSettingItem &item)
{
    return itemLine(item.title, {{u"章节/时间：", item.startChapter},
                                 {u"结果：", item.outcome},
                                 {u"后续约束：", item.downstreamConstraint}});
}

// The status is shown as written, next to the lifecycle stage derived from the whole item, so the
// two may differ in wording. The stage always has a value to pass on, unlike the fields that may
// be empty.
QString storyBibleHookLine(const NovelSettingItem &item)
{
    return itemLine(item.title, {{u"类型：", item.hookType},
                                 {u"状态：", item.status},
                                 {u"生命周期：", hookLifecycleStageLabel(hookLifecycleStage(item))},
                                 {u"回收目标：", item.payoffTarget},
                                 {u"最近提及：", item.lastMentionedIn}});
}

QString storyBibleWorldLine(const NovelSettingItem &item)
{
    return itemLine(item.title, {{u"类型：", item.entityKind},
                                 {u"边界：", item.boundary},
                                 {u"代价：", item.cost},
                                 {u"禁忌：", item.taboo}});
}

QString storyBibleHealthSignalLine(const NORVELLEProjectHealthSignal &signal)
{
    return u"- ["_s + healthSignalKindLabel(signal.kind) + u"] "_s + signal.title + u"："_s + signal.detail;
}

QString storyBibleSummaryText(const NovelSettingItemsByKind &sorted, NORVELLEGenreProfile profile,
                              const QList<NORVELLEProjectHealthSignal> &healthSignals, int limit)
{
    // The clamp matters because mid(0, -1) returns the whole list, so a negative limit would
    // remove the cap instead of giving no lines. With a limit of 0 every section shows the
    // placeholder, even when items exist.
    const qsizetype n = std::max(limit, 0);
    // Taking the line function as a parameter keeps the cut and the loop in one place for all five
    // kinds. The items arrive already sorted, so the cut keeps the first `n` in that order.
    auto lines = [&](NovelSettingKind kind, QString (*line)(const NovelSettingItem &)) {
        QStringList result;
        for (const NovelSettingItem &item : sorted.of(kind).mid(0, n))
            result.append(line(item));
        return result;
    };
    QStringList signalLines;
    // The signals have the same cap as the items but keep the order they came in. With a limit of
    // 8 and 12 signals, the last 4 are left out.
    for (const NORVELLEProjectHealthSignal &signal : healthSignals.mid(0, n))
        signalLines.append(storyBibleHealthSignalLine(signal));
    const QStringList sections{
        section(u"人物："_s, lines(NovelSettingKind::characters, storyBibleCharacterLine)),
        section(u"关系："_s, lines(NovelSettingKind::relationships, storyBibleRelationshipLine)),
        section(u"时间事件："_s, lines(NovelSettingKind::timeline, storyBibleTimelineLine)),
        section(u"伏笔钩子："_s, lines(NovelSettingKind::foreshadows, storyBibleHookLine)),
        section(u"世界规则 / 地点组织："_s, lines(NovelSettingKind::world, storyBibleWorldLine)),
        section(u"工程健康信号："_s, signalLines),
    };
    return u"### 结构化 Story Bible 摘要\n"_s + genreGuardrailSummary(profile) + u"\n\n"_s + sections.join(u"\n\n"_s);
}
