// The texts that describe the Story Bible: the structured summary for
// prompts, the health signals and the guard text of the settings panel, and
// the status lines and trust lines of the panel and the assistant.

#include <bit>

#include "ai/chat/ChatTopic.h"
#include "ai/context/ContextPack.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "memory/GenreGuardrails.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleOrder.h"
#include "settings/StoryBibleSummary.h"
#include "settings/StoryBibleTrust.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

namespace {

QString count(qsizetype n)
{
    return QString::number(n);
}

// The related-settings source is a callable that may be unset, so it is tested before the call. An
// unset source gives 0, which callers can't tell apart from a chapter with no related settings.
qsizetype relatedToCurrentChapter(AppModel &model)
{
    const auto &related = model.chat().contextPackSources().currentChapterRelatedNovelSettings;
    return related ? related().size() : 0;
}

} // namespace

QString NovelSettingsTopic::genreGuardrailText() const
{
    return genreGuardrailSummary(model().preferences().selectedGenreProfile());
}

// The leading `::` is needed: without it the name would resolve to this member, which takes no
// arguments. The stored items go in unfiltered, so a candidate still awaiting confirmation can
// raise a signal here, while storyBibleSummaryForPrompt filters such items out first.
QList<NORVELLEProjectHealthSignal> NovelSettingsTopic::storyBibleHealthSignals() const
{
    return ::storyBibleHealthSignals(novelSettings().items, model().preferences().selectedGenreProfile());
}

QString NovelSettingsTopic::storyBibleSummaryForPrompt(int limit) const
{
    // Candidates made from research material or excerpted from the outline
    // are not canon until the writer confirms them.
    const QList<NovelSettingItem> items = withoutUnconfirmedSettingCandidates(novelSettings().items);
    const NORVELLEGenreProfile profile = model().preferences().selectedGenreProfile();
    // The filtered list feeds both the sorted view and the signal computation. Passing the
    // unfiltered items to either would let a candidate reach the prompt as a line or as the cause
    // of a signal. A negative `limit` needs no check here, because storyBibleSummaryText treats it
    // as 0.
    const NovelSettingItemsByKind sorted(items);
    return storyBibleSummaryText(sorted, profile, ::storyBibleHealthSignals(items, sorted, profile), limit);
}

// Works on a copy, so the stored items stay as they are. Only `items` is filtered; whatever else
// the store holds is passed on unchanged.
NovelSettingsStore NovelSettingsTopic::novelSettingsForPrompts() const
{
    NovelSettingsStore store = novelSettings();
    store.items = withoutUnconfirmedSettingCandidates(store.items);
    return store;
}

// Builds four lines in a fixed order: the selected kind with its item count, the pending
// candidates, the health signals, and a constant statement of what counts as canon. The pending
// candidates may belong to another kind than the selected one, so their own kind is shown, and the
// selected kind stands in only when none is recorded.
QString NovelSettingsTopic::storyBibleGuardText() const
{
    const NovelSettingKind kind = selectedNovelSettingKind();
    const QList<NovelSettingItem> &pending = pendingNovelSettingExtractions();
    QStringList lines{u"当前分类："_s + rawValue(kind) + u' ' + count(novelSettingItemsOfKind(kind).size()) + u" 条"_s};
    if (pending.isEmpty())
        lines.append(u"候选：暂无待确认 AI 提取"_s);
    else
        lines.append(u"候选："_s + rawValue(pendingNovelSettingExtractionKind().value_or(kind)) + u' ' +
                     count(pending.size()) + u" 条等待人工确认，确认前不是 canon"_s);
    const QList<NORVELLEProjectHealthSignal> signalList = storyBibleHealthSignals();
    if (signalList.isEmpty()) {
        lines.append(u"工程信号：暂无明显缺口"_s);
    } else {
        QStringList titles;
        // At most three titles are shown, the first ones in rule order. mid() clamps, so a list of
        // two signals gives two titles, and with five the last two are left out.
        for (const NORVELLEProjectHealthSignal &signal : signalList.mid(0, 3))
            titles.append(signal.title);
        lines.append(u"工程信号："_s + titles.join(u" / "_s));
    }
    lines.append(u"Story Bible 是已确认设定真源；AI 提取、资料摘要和 Storygraph 只能生成候选或投影，确认前不改 canon。"_s);
    return lines.join(u'\n');
}

// Counts all stored items in one pass and keeps the result until the data revision changes, so the
// status lines can ask repeatedly at little cost. The returned reference points at the cached
// member, whose numbers are replaced in place by a later call under a new revision; read it at
// once or copy it. Code that changes the items without moving the revision on would leave these
// numbers stale.
const NovelSettingsTopic::Counts &NovelSettingsTopic::storedCounts() const
{
    // Every change of the stored items moves the revision on.
    const int revision = model().intelligence().referenceCompletionDataRevision;
    if (m_counts.revision == revision)
        return m_counts;
    // Filled as a local and assigned whole at the end, so the counters start from their defaults
    // and never add to those of the previous revision.
    Counts counts;
    counts.revision = revision;
    const QList<NovelSettingItem> &items = novelSettings().items;
    unsigned kinds = 0;
    for (const NovelSettingItem &item : items) {
        if (!isUnconfirmedResearchCandidate(item))
            ++counts.items; // only confirmed material counts as 已确认
        // One bit for each kind, so repeats cost nothing: items of kinds 0, 2 and 2 give binary
        // 101, and the popcount below yields 2. The enumerator values have to stay below the bit
        // width of `unsigned`. Unconfirmed candidates are left out of `items` only; they still
        // count for coverage, missing sources and conflict risk.
        kinds |= 1u << unsigned(item.kind);
        if (isNovelSettingSourceMissing(item))
            ++counts.sourceMissing;
        if (hasNovelSettingConflictRisk(item))
            ++counts.conflictRisk;
    }
    counts.coveredKinds = std::popcount(kinds);
    m_counts = counts;
    return m_counts;
}

// The first non-zero count wins: pending candidates, then settings related to the current chapter,
// then the confirmed total. With 2 pending and 5 related, only the 2 pending are reported. The
// stored counts are computed only when the first two are zero.
QString NovelSettingsTopic::storyBibleStatusLine() const
{
    if (const qsizetype pending = pendingNovelSettingExtractions().size(); pending > 0)
        return u"Story Bible / Codex："_s + count(pending) + u" 条候选待确认"_s;
    if (const qsizetype related = relatedToCurrentChapter(model()); related > 0)
        return u"Story Bible / Codex：当前章关联 "_s + count(related) + u" 条"_s;
    return u"Story Bible / Codex：已确认 "_s + count(storedCounts().items) + u" 条"_s;
}

// The outer loop runs over the kinds rather than the items, so the result follows the order of
// allCases and holds no duplicates. Any stored item covers its kind, unconfirmed candidates
// included, in line with `coveredKinds` in storedCounts.
QList<NovelSettingKind> NovelSettingsTopic::coveredNovelSettingKinds() const
{
    QList<NovelSettingKind> covered;
    for (NovelSettingKind kind : allCases<NovelSettingKind>()) {
        const QList<NovelSettingItem> &items = novelSettings().items;
        if (std::any_of(items.cbegin(), items.cend(), [kind](const NovelSettingItem &item) { return item.kind == kind; }))
            covered.append(kind);
    }
    return covered;
}

QString NovelSettingsTopic::storyBibleCodexSummaryLine() const
{
    const Counts &counts = storedCounts();
    return u"Codex：已确认 "_s + count(counts.items) + u" 条 · 分类覆盖 "_s + count(counts.coveredKinds) + u"/"_s +
           count(allCases<NovelSettingKind>().size()) + u" · 待确认候选 "_s +
           count(pendingNovelSettingExtractions().size()) + u" · 来源待补 "_s + count(counts.sourceMissing) +
           u" · 冲突风险 "_s + count(counts.conflictRisk);
}

QString NovelSettingsTopic::storyBibleBoundaryLines() const
{
    QStringList lines{storyBibleCodexSummaryLine()};
    // The related line depends on there being a current chapter, not on the count, so "0 条设定" can
    // appear here, whereas storyBibleStatusLine passes over a zero.
    if (model().chapters().currentChapterContext())
        lines.append(u"当前章关联："_s + count(relatedToCurrentChapter(model())) + u" 条设定"_s);
    lines.append(u"写入边界：AI 可读取 Story Bible 作为 canon 依据；新增或修改设定必须先成为候选，"
                 u"作者确认前不改 Story Bible、正文、Memory 或 Storygraph。"_s);
    lines.removeIf([](const QString &line) { return TextUnits::isBlank(line); });
    return lines.join(u'\n');
}

// Conflicts take precedence over missing sources when the wording is chosen. One item can count in
// both numbers, so they need not add up to the total: 5 items with 1 conflict and 2 missing
// sources read "5 条 · 冲突 1 · 来源待补 2".
QString NovelSettingsTopic::novelSettingKindCoverageLine(NovelSettingKind kind) const
{
    const QString label = rawValue(kind);
    qsizetype n = 0;
    qsizetype missing = 0;
    qsizetype conflicts = 0;
    for (const NovelSettingItem &item : novelSettings().items) {
        if (item.kind != kind)
            continue;
        ++n;
        missing += isNovelSettingSourceMissing(item) ? 1 : 0;
        conflicts += hasNovelSettingConflictRisk(item) ? 1 : 0;
    }
    if (n == 0)
        return label + u"：暂无已确认条目"_s;
    if (conflicts > 0)
        return label + u"："_s + count(n) + u" 条 · 冲突 "_s + count(conflicts) + u" · 来源待补 "_s + count(missing);
    if (missing == 0)
        return label + u"："_s + count(n) + u" 条 · 已确认"_s;
    return label + u"："_s + count(n) + u" 条 · 来源待补 "_s + count(missing);
}

// Each of the three parts has its own fallback, so the line keeps its shape for an empty draft.
// Trimming first makes a field of spaces count as empty.
QString NovelSettingsTopic::novelSettingDraftTrustLine() const
{
    const NovelSettingItem &draft = novelSettingDraft();
    const QString title = TextUnits::trimmed(draft.title);
    const QString status = TextUnits::trimmed(draft.status);
    const QString source = TextUnits::trimmed(draft.sourceOfTruth);
    return (title.isEmpty() ? novelSettingDefaultTitle(selectedNovelSettingKind()) : title) + u" · "_s +
           (status.isEmpty() ? u"状态未标注"_s : u"状态 "_s + status) + u" · "_s +
           (source.isEmpty() ? u"可信来源待补"_s : u"可信来源 "_s + source);
}

QString NovelSettingsTopic::storyBibleGateLine() const
{
    const QList<NovelSettingItem> &pending = pendingNovelSettingExtractions();
    if (pending.isEmpty())
        return u"Story Bible 门禁：暂无待审候选。"_s;
    // Each candidate gets exactly one badge label, so the four counts below add up to the number
    // pending. They compare whole strings, so a label reworded in novelSettingTrustBadge has to be
    // reworded here too, or its count drops to 0.
    const QStringList labels = novelSettingTrustBadgeLabels(pending);
    return u"Story Bible 门禁：可确认 "_s + count(labels.count(u"可确认"_s)) + u" · 资料证据 "_s +
           count(labels.count(u"资料证据"_s)) + u" · 来源待补 "_s + count(labels.count(u"来源待补"_s)) +
           u" · 冲突 "_s + count(labels.count(u"冲突待审"_s)) + u"；确认前不写 canon。"_s;
}
