/*
 * Builds the timeline's rows from the event nodes, or from the given chapters when there are no
 * events. buildStorygraphTimelineData sorts the events by timelineSortKey, narrows them to the
 * focus or cuts them to the limit, then has the line and tint functions fill in each entry. The
 * same fallback flag goes to the date and detail functions, since chapters and events keep these
 * texts in different fields.
 */
#include "storygraph/StorygraphWorkspaceTimelineData.h"

#include <algorithm>
#include <array>
#include <span>

#include "app/KeptSortKeys.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

constexpr double kTimelineRowHeight = 148;
constexpr double kTimelineBoardBase = 72;

// The keyword lists live in arrays of their own: a table of
// std::initializer_list members would point at arrays that end with the
// table's initialisation.
constexpr QStringView kConflictKeywords[] = {u"战争", u"冲突", u"泄露", u"危机", u"失败", u"敌"};
constexpr QStringView kAgreementKeywords[] = {u"会议", u"公开", u"确认", u"协议", u"计划"};
constexpr QStringView kCoreKeywords[] = {u"核心", u"主轴", u"降临", u"显形", u"近空结构"};

// The span only points at its keywords, so the array behind it must outlive the group.
struct TimelineTintGroup {
    std::span<const QStringView> keywords;
    StorygraphTint tint;
};
// The order is the priority: a text holding both "危机" and "计划" is red, wherever the words stand.
constexpr std::array<TimelineTintGroup, 3> kTimelineTintGroups = {{{kConflictKeywords, StorygraphTint::red},
                                                                   {kAgreementKeywords, StorygraphTint::blue},
                                                                   {kCoreKeywords, StorygraphTint::purple}}};

} // namespace

QString timelineDateLine(const StorygraphNode &node, bool isFallback)
{
    if (isFallback)
        return node.subtitle.isEmpty() ? node.chapterLabel : node.subtitle;
    // With a blank chapter label and the status "自动投影", the subtitle is used. Fallback chapters
    // returned above skip both this filter and the trimming.
    for (const QString *candidate : {&node.chapterLabel, &node.status, &node.subtitle}) {
        const QString text = TextUnits::trimmed(*candidate);
        if (!text.isEmpty() && !text.contains(u"自动投影"_s))
            return text;
    }
    return u"未标注时间"_s;
}

QString timelineDetailLine(const StorygraphNode &node, bool isFallback)
{
    const QString summary = TextUnits::trimmed(node.summary);
    if (!summary.isEmpty())
        return summary;
    return isFallback ? node.relativePath : TextUnits::trimmed(node.subtitle);
}

StorygraphTint timelineTint(const StorygraphNode &node)
{
    // The spaces keep a keyword from matching across two fields, such as a title ending in "战"
    // before a subtitle starting with "争".
    const QString text = node.title + u' ' + node.subtitle + u' ' + node.status + u' ' + node.summary;
    for (const TimelineTintGroup &group : kTimelineTintGroups) {
        for (const QStringView keyword : group.keywords) {
            if (TextUnits::containsCaseInsensitive(text, keyword))
                return group.tint;
        }
    }
    return StorygraphTint::cyan;
}

QString timelineSortKey(const StorygraphNode &node)
{
    // The separator keeps field borders apart, so "ab" + "c" and "a" + "bc" give different keys.
    // Undated events share the "未标注时间" prefix, which leaves their order to chapter label and
    // title.
    return timelineDateLine(node, false) + QChar(0x1F) + node.chapterLabel + QChar(0x1F) + node.title;
}

double StorygraphTimelineData::boardHeight() const
{
    // An empty board keeps the height of one row, 72 + 148 = 220; five entries give 812.
    return kTimelineBoardBase + kTimelineRowHeight * double(std::max<qsizetype>(entries.size(), 1));
}

QString StorygraphTimelineData::capLine() const
{
    if (hiddenCount < 1)
        return {};
    return u"为保持流畅，本次展示前 %1 个时间节点，隐藏 %2 个。可让右侧 AI 缩小到某卷、某人物线或某伏笔线。"_s
        .arg(StorygraphWorkspaceLimits::timelineEntryLimit)
        .arg(hiddenCount);
}

StorygraphTimelineData buildStorygraphTimelineData(const StorygraphWorkspaceIndex &index,
                                                   const QList<StorygraphNode> &chapters, const QSet<QString> &focus,
                                                   int limit)
{
    QList<StorygraphNode> events;
    for (const StorygraphNode &node : index.nodes) {
        if (node.kind == StorygraphNodeKind::event)
            events.append(node);
    }
    // Every frame of one book sorts the same events: their keys are kept.
    static KeptSortKeys eventKeys(20000);
    sortListByKeptKeys(events, eventKeys, [](const StorygraphNode &node) { return timelineSortKey(node); });
    const bool isFallback = events.isEmpty();
    // A reference to one of the two lists, not a copy; it stays whole for the hidden count below.
    const QList<StorygraphNode> &list = isFallback ? chapters : events;

    QList<StorygraphNode> source;
    if (!focus.isEmpty())
        source = focusNarrowedNodes(list, limit, focus);
    // A focus that matches nothing shows the same leading entries as no focus, rather than an
    // empty timeline.
    if (focus.isEmpty() || source.isEmpty())
        source = list.mid(0, std::max(limit, 0));

    StorygraphTimelineData data;
    data.entries.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const StorygraphNode &node = source[i];
        data.entries.append({.node = node,
                             .index = int(i),
                             .isFallback = isFallback,
                             .dateLine = timelineDateLine(node, isFallback),
                             .detailLine = timelineDetailLine(node, isFallback),
                             .tint = timelineTint(node)});
    }
    // Counted from the whole list, not from the narrowed source: 100 events at a limit of 60 give
    // 40, with or without a focus.
    data.hiddenCount = std::max(int(list.size()) - limit, 0);
    return data;
}
