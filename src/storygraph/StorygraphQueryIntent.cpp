/*
 * Sorts a question into an intent by looking for fixed Chinese and English words in its
 * lower-cased text. Classifying and the check for whether a text concerns the topic share one
 * helper, so they cannot disagree about the intent. The tables are constant and no state is kept
 * between calls.
 */
#include "storygraph/StorygraphQueryIntent.h"

#include <algorithm>
#include <initializer_list>

#include "app/TextUnits.h"

namespace {

// The list only points at its words; the arrays live as long as the table below, so a group built
// in a local must not outlive its scope.
struct IntentGroup {
    StorygraphQueryIntent intent;
    std::initializer_list<QStringView> words;
};

// Tested in this order; the first group with a word in the text decides.
const IntentGroup kIntentGroups[] = {
    {StorygraphQueryIntent::path, {u"路径", u"关系链", u"怎么关联", u"如何关联", u"path", u"link"}},
    {StorygraphQueryIntent::whereIs, {u"在哪里", u"在哪", u"位置", u"出现在哪", u"where"}},
    {StorygraphQueryIntent::impact, {u"影响", u"牵连", u"会导致", u"impact", u"affect"}},
    {StorygraphQueryIntent::missing, {u"缺", u"遗漏", u"断档", u"缺口", u"missing", u"gap"}},
    {StorygraphQueryIntent::why, {u"为什么", u"原因", u"依据", u"why"}},
    {StorygraphQueryIntent::status, {u"状态", u"进展", u"现在怎样", u"status"}},
};

constexpr QStringView kTopicWords[] = {u"storygraph", u"故事图谱", u"人物关系", u"伏笔",
                                       u"埋点",       u"时间线",   u"世界观",   u"章节矩阵"};

// Words match inside longer ones: "somewhere" holds "where" and gives whereIs. When several groups
// match, table order decides: "为什么会影响" holds words of both impact and why, and impact is tested
// first.
StorygraphQueryIntent classifyLowered(const QString &lowered)
{
    for (const IntentGroup &group : kIntentGroups) {
        if (std::any_of(group.words.begin(), group.words.end(),
                        [&lowered](QStringView word) { return TextUnits::containsCaseInsensitive(lowered, word); }))
            return group.intent;
    }
    return StorygraphQueryIntent::search;
}

} // namespace

QString storygraphQueryIntentLabel(StorygraphQueryIntent intent)
{
    switch (intent) {
    case StorygraphQueryIntent::status:
        return QStringLiteral("状态");
    case StorygraphQueryIntent::path:
        return QStringLiteral("路径");
    case StorygraphQueryIntent::why:
        return QStringLiteral("原因");
    case StorygraphQueryIntent::whereIs:
        return QStringLiteral("位置");
    case StorygraphQueryIntent::impact:
        return QStringLiteral("影响");
    case StorygraphQueryIntent::missing:
        return QStringLiteral("缺口");
    case StorygraphQueryIntent::search:
        return QStringLiteral("检索");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

StorygraphQueryIntent classifyStorygraphQueryIntent(const QString &text)
{
    return classifyLowered(text.toLower());
}

bool matchesStorygraphQueryIntent(const QString &text)
{
    const QString lowered = text.toLower();
    if (classifyLowered(lowered) != StorygraphQueryIntent::search)
        return true;
    // This contains() is case-sensitive, so the topic words must be written in lower case. "时间线"
    // alone classifies as search, yet still matches here.
    return std::any_of(std::begin(kTopicWords), std::end(kTopicWords),
                       [&lowered](QStringView word) { return lowered.contains(word); });
}

bool storygraphIntentWantsPath(StorygraphQueryIntent intent)
{
    return intent == StorygraphQueryIntent::path || intent == StorygraphQueryIntent::why ||
           intent == StorygraphQueryIntent::impact;
}
