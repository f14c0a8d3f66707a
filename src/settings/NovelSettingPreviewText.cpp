/*
 * Turns one setting item into titled text blocks for a preview. The item's kind selects the
 * blocks, and small helpers build the labelled lines, putting a placeholder where a value is
 * empty. The item is only read.
 */
#include "settings/NovelSettingPreviewText.h"

#include "settings/SettingItemText.h"
#include "settings/StoryBibleHealth.h"

using namespace Qt::StringLiterals;

namespace {

// Tests for emptiness without trimming: a value of one space is shown as that space, not as 未填写.
QString valueOrUnfilled(const QString &value)
{
    return value.isEmpty() ? u"未填写"_s : value;
}

QString listOrUnfilled(const QStringList &values)
{
    // The placeholder depends on the number of entries, not on their text: a list holding one
    // empty string joins to an empty text, and {"", "甲"} gives "、甲".
    return values.isEmpty() ? u"未填写"_s : values.join(u"、"_s);
}

QString lines(std::initializer_list<std::pair<QString, QString>> rows)
{
    QStringList result;
    for (const auto &[label, value] : rows)
        result.append(label + value);
    // The break goes between rows, so the text has no trailing newline.
    return result.join(u'\n');
}

} // namespace

QList<NovelSettingPreviewBlock> novelSettingPreviewBlocks(const NovelSettingItem &item)
{
    const auto v = valueOrUnfilled;
    switch (item.kind) {
    case NovelSettingKind::characters:
        return {{u"人物卡"_s, lines({{u"别名："_s, listOrUnfilled(item.aliases)},
                                     {u"身份："_s, v(item.identity)},
                                     {u"世界观："_s, v(item.worldview)},
                                     {u"价值观："_s, v(item.values)},
                                     {u"目标："_s, v(item.desire)},
                                     {u"恐惧："_s, v(item.fear)},
                                     {u"缺点："_s, v(item.weakness)},
                                     {u"习惯："_s, v(item.habit)},
                                     {u"应激反应："_s, v(item.stressResponse)},
                                     {u"当前状态："_s, v(item.currentState)}})},
                {u"状态历史"_s, stateHistoryText(item.stateHistory)}};
    case NovelSettingKind::relationships:
        return {{u"关系边"_s, lines({{u"发起人物："_s, v(item.fromCharacter)},
                                     {u"指向人物："_s, v(item.toCharacter)},
                                     {u"关系类型："_s, v(item.relationType)},
                                     {u"表面状态："_s, v(item.publicState)},
                                     {u"私下张力："_s, v(item.privateTension)},
                                     {u"最近变化："_s, v(item.updatedInChapter)}})},
                {u"关系历史"_s, item.relationHistory}};
    // seedText and resolutionNote pass through unchanged, so an empty one gives a block with an
    // empty text. The lifecycle label is worked out from the whole item, not read from a field of
    // its own.
    case NovelSettingKind::foreshadows:
        return {{u"钩子生命周期"_s, lines({{u"钩子类型："_s, v(hookTypeText(item.hookType))},
                                           {u"生命周期："_s, hookLifecycleStageLabel(hookLifecycleStage(item))},
                                           {u"最近提及："_s, v(item.lastMentionedIn)},
                                           {u"回收目标："_s, v(item.payoffTarget)}})},
                {u"种子文本"_s, item.seedText},
                {u"回收说明"_s, item.resolutionNote}};
    // Both arc kinds share one layout. desire and fear, which are 目标 and 恐惧 on the character card,
    // are shown here as 目标 and 风险, so a change to those fields touches both uses.
    case NovelSettingKind::mainArcs:
    case NovelSettingKind::subArcs:
        return {{u"剧情线状态"_s, lines({{u"目标："_s, v(item.desire)},
                                         {u"风险："_s, v(item.fear)},
                                         {u"当前状态："_s, v(item.currentState)},
                                         {u"参与人物："_s, listOrUnfilled(item.participants)},
                                         {u"起因："_s, v(item.cause)},
                                         {u"当前结果："_s, v(item.outcome)},
                                         {u"后续约束："_s, v(item.downstreamConstraint)}})}};
    case NovelSettingKind::timeline:
        return {{u"事件链"_s, lines({{u"参与人物："_s, listOrUnfilled(item.participants)},
                                     {u"起因："_s, v(item.cause)},
                                     {u"结果："_s, v(item.outcome)},
                                     {u"后续约束："_s, v(item.downstreamConstraint)}})}};
    case NovelSettingKind::world:
        return {{u"世界设定"_s, lines({{u"类型："_s, v(item.entityKind)},
                                       {u"边界："_s, v(item.boundary)},
                                       {u"代价："_s, v(item.cost)},
                                       {u"禁忌："_s, v(item.taboo)},
                                       {u"影响人物："_s, listOrUnfilled(item.affectedCharacters)},
                                       {u"来源："_s, v(item.sourceOfTruth)}})}};
    }
    // Reached only with a kind outside the seven enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point here when a kind is added.
    return {};
}
