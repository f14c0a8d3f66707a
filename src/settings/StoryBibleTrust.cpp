/*
 * Judges how far a setting entry can be relied on from its own texts: whether it is still a
 * candidate, lacks a source, hints at a conflict or rests on research material. The candidate
 * tests drive the filters that keep unconfirmed entries out of prompts. The badge and the two
 * checks for missing sources and conflicts share the same word lists, though they read different
 * fields. Everything is computed afresh from the item, so editing a status, note or source changes
 * the verdict at once.
 */
#include "settings/StoryBibleTrust.h"

#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

// The text must already be lower-cased, since the match is case-sensitive and "conflict" is listed
// in lower case.
bool namesConflict(const QString &lowered)
{
    return mentionsAnyOf(lowered, {u"冲突", u"conflict", u"矛盾", u"覆盖", u"不一致"});
}

// Expects trimmed text; a source of spaces alone would otherwise not count as empty.
bool isUncertainSource(const QString &trimmedSource)
{
    return trimmedSource.isEmpty() || mentionsAnyOf(trimmedSource, {u"待确认", u"不确定"});
}

} // namespace

bool mentionsAnyOf(QStringView text, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(), [text](QStringView word) { return text.contains(word); });
}

// The whole trimmed status has to equal the marker, so any other status text ends the candidate
// state.
bool isUnconfirmedResearchCandidate(const NovelSettingItem &item)
{
    return TextUnits::trimmed(item.status) == QStringView(kResearchCandidateStatus);
}

namespace {

// When nothing is to be dropped, the list is returned as it is, which for a QList shares the data
// instead of copying every item. The test may run twice on an item, so it must give the same
// answer both times.
template <typename Test>
QList<NovelSettingItem> withoutItems(const QList<NovelSettingItem> &items, Test dropped)
{
    if (std::none_of(items.cbegin(), items.cend(), dropped))
        return items;
    QList<NovelSettingItem> kept;
    kept.reserve(items.size());
    for (const NovelSettingItem &item : items) {
        if (!dropped(item))
            kept.append(item);
    }
    return kept;
}

} // namespace

QList<NovelSettingItem> withoutUnconfirmedResearchCandidates(const QList<NovelSettingItem> &items)
{
    return withoutItems(items, isUnconfirmedResearchCandidate);
}

// All three marks are needed: the exact subtitle, the opening of the notes and the waiting status.
// The status "待确认" alone isn't enough, because entries made from extracted payloads get it by
// default. Changing any one of the marks makes the entry pass the prompt filter.
bool isUnconfirmedOutlineCandidate(const NovelSettingItem &item)
{
    return item.subtitle == QStringView(kOutlineCandidateSubtitle) &&
           item.notes.startsWith(QStringView(kOutlineCandidateNotesStart)) &&
           TextUnits::trimmed(item.status) == u"待确认";
}

bool isUnconfirmedSettingCandidate(const NovelSettingItem &item)
{
    return isUnconfirmedResearchCandidate(item) || isUnconfirmedOutlineCandidate(item);
}

QList<NovelSettingItem> withoutUnconfirmedSettingCandidates(const QList<NovelSettingItem> &items)
{
    return withoutItems(items, isUnconfirmedSettingCandidate);
}

// Id, status and timestamp don't count as content, nor does an enum, because an otherwise blank
// entry can carry them. A title alone is enough. Texts must hold more than whitespace, while lists
// count as soon as they have an element.
bool novelSettingItemHasContent(const NovelSettingItem &item)
{
    bool content = false;
    std::apply(
        [&](const auto &...fields) {
            auto look = [&](const auto &field) {
                const auto &value = item.*(field.member);
                using F = std::remove_cvref_t<decltype(value)>;
                const QLatin1StringView key(field.key);
                if constexpr (std::is_same_v<F, QString>) {
                    if (key != QLatin1StringView("id") && key != QLatin1StringView("status") &&
                        key != QLatin1StringView("updatedAt") && !TextUnits::isBlank(value))
                        content = true;
                } else if constexpr (!std::is_enum_v<F>) {
                    if (!value.isEmpty())
                        content = true;
                }
            };
            (look(fields), ...);
        },
        NovelSettingItem::jsonFields());
    return content;
}

// The content test keeps blank entries from being reported. An entry with only a title and no
// source is reported, as is one whose source contains "待确认".
bool isNovelSettingSourceMissing(const NovelSettingItem &item)
{
    return novelSettingItemHasContent(item) && isUncertainSource(TextUnits::trimmed(item.sourceOfTruth));
}

// Unlike the badge below, this reads the summary too, so an entry can count as a conflict risk
// without carrying the conflict badge. The spaces keep the end of one field and the start of the
// next from forming a listed word.
bool hasNovelSettingConflictRisk(const NovelSettingItem &item)
{
    return namesConflict((item.status + u' ' + item.notes + u' ' + item.sourceOfTruth + u' ' + item.summary).toLower());
}

// The order of the tests sets the priority: conflict, then missing source, then research material,
// else confirmable. Source "网页" with the note "与第三章矛盾" gets the conflict badge; without that note
// it gets "资料证据".
NovelSettingTrustBadge novelSettingTrustBadge(const NovelSettingItem &item)
{
    const QString source = TextUnits::trimmed(item.sourceOfTruth);
    const QString joined =
        (source + u' ' + TextUnits::trimmed(item.notes) + u' ' + TextUnits::trimmed(item.status)).toLower();
    if (namesConflict(joined))
        return {u"冲突待审"_s, u"可能与正文、主纲、Story Bible 或已确认记忆冲突；合并前必须人工核对。"_s,
                u"exclamationmark.triangle.fill"_s, u"red"_s};
    // Only the source is tested here, not the joined text: that includes the status, and the usual
    // "待确认" there would mark even a well-sourced candidate as lacking a source.
    if (isUncertainSource(source))
        return {u"来源待补"_s, u"缺少可追溯真源；先补正文、主纲、交接、Story Bible 或已确认记忆来源。"_s,
                u"questionmark.circle"_s, u"orange"_s};
    if (mentionsAnyOf(joined, {u"资料", u"网页", u"ocr", u"markitdown", u"research", u"摘要"}))
        return {u"资料证据"_s, u"资料可作为证据或排雷；确认后才可升格为 Story Bible canon。"_s, u"quote.bubble"_s,
                u"orange"_s};
    return {u"可确认"_s, u"已有可追溯来源；仍需作者确认后才合并进 Story Bible canon。"_s, u"checkmark.seal"_s,
            u"green"_s};
}

// One label per item, in order and with repeats, so that storyBibleGateLine can count them.
QStringList novelSettingTrustBadgeLabels(const QList<NovelSettingItem> &items)
{
    QStringList labels;
    labels.reserve(items.size());
    for (const NovelSettingItem &item : items)
        labels.append(novelSettingTrustBadge(item).label);
    return labels;
}

// The notes are only tested for being blank and never shown; any text in them reads as a recorded
// risk.
QString novelSettingCandidateLine(const NovelSettingItem &item)
{
    const QString status = TextUnits::trimmed(item.status);
    const QString source = TextUnits::trimmed(item.sourceOfTruth);
    return u"候选："_s + (status.isEmpty() ? u"待确认"_s : status) + u" · "_s +
           (source.isEmpty() ? u"来源待补"_s : u"来源："_s + source) + u" · "_s +
           (TextUnits::isBlank(item.notes) ? u"风险待审"_s : u"风险已记录"_s) + u" · 确认前不是 canon"_s;
}
