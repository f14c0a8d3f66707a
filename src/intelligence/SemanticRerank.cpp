/*
 * Fuses the hits of two search routes and reorders them into at most `limit` results, weighing
 * relevance against variety. rerank drives it: fused merges the routes by item, hits without a
 * positive score are dropped, and candidateOf turns each remaining hit into a fixed base score
 * with a readable reason. A greedy loop then picks one hit at a time, lowering the candidates'
 * scores by what was picked before. Base scores are computed once; only the pick counts change
 * between rounds.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QHash>
#include <QSet>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "intelligence/ProjectSemanticIndexService.h"

namespace ProjectSemanticIndexService {

namespace {

constexpr double kPickTolerance = 0.001;
constexpr double kSameSourcePenalty = 3.5;
constexpr double kSameRegionPenalty = 2.5;
// Limits only the labels shown in the reason; signals past the fifth still count in the score.
constexpr int kShownLabels = 5;
const QString kNoPreviewText = QStringLiteral("无可预览文本");

struct Signal {
    QString label;
    double value = 0;
};

QString fusionKey(const ProjectContextSearchResult &hit)
{
    return rawValue(hit.source) + QStringLiteral("::") + hit.sourceID;
}

// Both reasons, the second on its own line unless the first holds it already.
QString mergedReason(const QString &first, const QString &second)
{
    const QString a = TextUnits::trimmed(first);
    const QString b = TextUnits::trimmed(second);
    if (a.isEmpty())
        return b;
    if (b.isEmpty() || a.contains(b))
        return a;
    return a + u'\n' + b;
}

bool isMissingSnippet(const QString &snippet)
{
    const QString trimmed = TextUnits::trimmed(snippet);
    return trimmed.isEmpty() || trimmed == kNoPreviewText;
}

// The hits of both routes, one per source + sourceID, in the order each item
// was first met: a later primary hit takes its earlier one's place, a
// semantic hit for an item already there is merged into it.
QList<ProjectContextSearchResult> fused(const QList<ProjectContextSearchResult> &primary,
                                        const QList<ProjectContextSearchResult> &semantic)
{
    QList<ProjectContextSearchResult> hits;
    QHash<QString, qsizetype> positions;
    for (const ProjectContextSearchResult &hit : primary) {
        const QString key = fusionKey(hit);
        if (const auto it = positions.constFind(key); it != positions.constEnd()) {
            hits[*it] = hit;
        } else {
            positions.insert(key, hits.size());
            hits.append(hit);
        }
    }
    for (const ProjectContextSearchResult &s : semantic) {
        const QString key = fusionKey(s);
        const auto it = positions.constFind(key);
        if (it == positions.constEnd()) {
            positions.insert(key, hits.size());
            hits.append(s);
            continue;
        }
        ProjectContextSearchResult &p = hits[*it];
        // The stronger score plus a quarter of the weaker: 40 and 20 give 45. The item may also
        // come from an earlier semantic hit, so repeats within that route are merged the same way.
        p.score = std::max(p.score, s.score) + 0.25 * std::min(p.score, s.score);
        if (p.snippet.isEmpty() || p.snippet == kNoPreviewText)
            p.snippet = s.snippet;
        p.matchReason = mergedReason(p.matchReason, s.matchReason);
        p.matchedTerms = uniqueTerms(p.matchedTerms + s.matchedTerms);
    }
    return hits;
}

// Points on the same scale as relevance, which tops out at 100: a memory hit starts 12 points
// ahead of a research one. A value outside the cases gives an empty label and 0, which changes
// nothing.
Signal sourcePrior(ProjectContextSearchSource source)
{
    switch (source) {
    case ProjectContextSearchSource::file:
        return {QStringLiteral("正文/工程文件"), 8};
    case ProjectContextSearchSource::storyBible:
        return {QStringLiteral("Story Bible 优先"), 14};
    case ProjectContextSearchSource::research:
        return {QStringLiteral("资料库参考"), 4};
    case ProjectContextSearchSource::memory:
        return {QStringLiteral("本书记忆优先"), 16};
    case ProjectContextSearchSource::hierarchicalMemory:
        return {QStringLiteral("层级结构补全"), 13};
    case ProjectContextSearchSource::storygraph:
        return {QStringLiteral("Storygraph 图谱投影"), 12};
    }
    return {};
}

bool containsAny(const QString &text, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}

// The first matching word group wins, so the order of the tests matters: a file titled 第3章交接记录
// also contains 第 but gets the handoff's 6, not 4. The text is lowercased, so Latin words in the
// lists have to be lowercase too.
std::optional<Signal> trustSignal(const ProjectContextSearchResult &hit)
{
    const QString text = (hit.title + u'\n' + hit.subtitle).toLower();
    switch (hit.source) {
    case ProjectContextSearchSource::file:
        if (containsAny(text, {u"交接记录", u"handoff"}))
            return Signal{QStringLiteral("交接记录"), 6};
        if (containsAny(text, {u"正文", u"chapter", u"第"}))
            return Signal{QStringLiteral("章节正文"), 4};
        if (containsAny(text, {u"细纲", u"outline", u"纲要"}))
            return Signal{QStringLiteral("纲要/细纲"), 3};
        return std::nullopt;
    case ProjectContextSearchSource::storyBible:
        return Signal{QStringLiteral("设定 canon 可信"), 6};
    case ProjectContextSearchSource::research:
        if (containsAny(text, {u"已吸收"}))
            return Signal{QStringLiteral("已吸收资料"), 5};
        if (containsAny(text, {u"可参考"}))
            return Signal{QStringLiteral("可参考资料"), 3};
        if (containsAny(text, {u"候选设定"}))
            return Signal{QStringLiteral("候选资料"), 1};
        if (containsAny(text, {u"待整理", u"暂存"}))
            return Signal{QStringLiteral("资料未整理降权"), -4};
        return std::nullopt;
    case ProjectContextSearchSource::memory:
        return Signal{QStringLiteral("记忆边界可信"), 7};
    case ProjectContextSearchSource::hierarchicalMemory:
        return Signal{QStringLiteral("全局结构召回"), 6};
    case ProjectContextSearchSource::storygraph:
        return Signal{QStringLiteral("图谱混合召回"), 5};
    }
    return std::nullopt;
}

// Names the region a hit shares with its neighbours. The file id 卷一/第3章.md falls under its top
// folder, file::卷一, while a file at the root is a region by itself. A research subtitle counts up
// to its first separator, so "A · B" gives research::A.
QString diversityKey(const ProjectContextSearchResult &hit)
{
    switch (hit.source) {
    case ProjectContextSearchSource::file: {
        const QStringList components = hit.sourceID.split(u'/', Qt::SkipEmptyParts);
        return QStringLiteral("file::") + (components.isEmpty() ? hit.sourceID : components.first());
    }
    case ProjectContextSearchSource::storyBible:
        return QStringLiteral("storyBible::") + (hit.settingKind ? rawValue(*hit.settingKind) : hit.subtitle);
    case ProjectContextSearchSource::research: {
        const qsizetype cut = hit.subtitle.indexOf(QStringLiteral(" · "));
        return QStringLiteral("research::") + (cut < 0 ? hit.subtitle : hit.subtitle.left(cut));
    }
    case ProjectContextSearchSource::memory:
        return QStringLiteral("memory::") + hit.subtitle;
    case ProjectContextSearchSource::hierarchicalMemory:
        return QStringLiteral("hierarchy::") + hit.subtitle;
    case ProjectContextSearchSource::storygraph:
        return QStringLiteral("storygraph::") + hit.subtitle;
    }
    return {};
}

// candidateOf fills everything but `region`, which rerank sets right after. The title key is built
// once here because the pick loop may compare it in every round; that loop dereferences it
// unchecked, so it must be set.
struct RerankCandidate {
    ProjectContextSearchResult result;
    double baseScore = 0;
    int region = 0; // the diversity key, numbered
    std::optional<NaturalOrder::SortKey> titleKey;
};

RerankCandidate candidateOf(ProjectContextSearchResult hit, double normaliser, const QString &query)
{
    const double relevance = std::clamp(hit.score / normaliser, 0.0, 1.0);
    std::vector<Signal> evidence;
    evidence.push_back(Signal{QString::asprintf("融合分 %.0f", 100 * relevance), 100 * relevance});
    evidence.push_back(sourcePrior(hit.source));
    if (std::optional<Signal> trust = trustSignal(hit))
        evidence.push_back(*trust);
    if (const qsizetype n = uniqueTerms(hit.matchedTerms).size(); n > 0) {
        const qsizetype shown = std::min<qsizetype>(n, 8);
        evidence.push_back(Signal{QStringLiteral("命中 ") + QString::number(shown) + QStringLiteral(" 个检索词"),
                                 2.5 * double(shown)});
    }
    const QString q = TextUnits::trimmed(query);
    // A single character would be found in almost any text, so phrase matching needs two
    // graphemes. A heading match earns 10 and skips the snippet test, so the two bonuses never add
    // up.
    if (TextUnits::graphemeCount(q) >= 2) {
        const QString lowered = q.toLower();
        const QString heading = (hit.title + u'\n' + hit.subtitle).toLower();
        if (heading.contains(lowered))
            evidence.push_back(Signal{QStringLiteral("标题/路径原句命中"), 10});
        else if (QString(heading + u'\n' + hit.snippet.toLower()).contains(lowered))
            evidence.push_back(Signal{QStringLiteral("摘要原句命中"), 6});
    }
    // Trimmed snippets of 1 to 79 graphemes get neither the penalty nor the bonus, unless they are
    // the placeholder text.
    if (isMissingSnippet(hit.snippet))
        evidence.push_back(Signal{QStringLiteral("缺少可预览片段"), -6});
    else if (TextUnits::graphemeCount(TextUnits::trimmed(hit.snippet)) >= 80)
        evidence.push_back(Signal{QStringLiteral("片段可读"), 2});

    double sum = 0;
    QStringList labels;
    for (const Signal &item : evidence) {
        sum += item.value;
        if (!item.label.isEmpty() && labels.size() < kShownLabels)
            labels.append(item.label);
    }
    RerankCandidate candidate;
    // Deductions can outweigh the rest: an unsorted research item with relevance 1 and no snippet,
    // term or phrase match sums to 1 + 4 - 4 - 6 = -5 and is floored to 0.
    candidate.baseScore = std::max(sum, 0.0);
    hit.matchReason = mergedReason(hit.matchReason, QStringLiteral("RAG 重排：") + labels.join(u'；') + u'。');
    candidate.titleKey = NaturalOrder::sortKey(hit.title);
    candidate.result = std::move(hit);
    return candidate;
}

} // namespace

// Compares terms trimmed and lowercased but keeps the first spelling and the order: " Rain",
// "rain", "雨" gives "Rain", "雨".
QStringList uniqueTerms(const QStringList &terms)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &term : terms) {
        const QString trimmed = TextUnits::trimmed(term);
        if (trimmed.isEmpty())
            continue;
        const QString lowered = trimmed.toLower();
        if (seen.contains(lowered))
            continue;
        seen.insert(lowered);
        unique.append(trimmed);
    }
    return unique;
}

QList<ProjectContextSearchResult> rerank(const QList<ProjectContextSearchResult> &primary,
                                         const QList<ProjectContextSearchResult> &semantic, const QString &query,
                                         int limit)
{
    if (limit <= 0)
        return {};
    QList<ProjectContextSearchResult> hits = fused(primary, semantic);
    // The negated test also drops a NaN score, which `score <= 0` would let through.
    hits.removeIf([](const ProjectContextSearchResult &hit) { return !(hit.score > 0); });
    if (hits.isEmpty())
        return {};
    // Starting at 1 keeps a weak result set weak: when the best score is 0.5, its relevance is 50,
    // not 100. It also rules out a division by zero.
    double normaliser = 1;
    for (const ProjectContextSearchResult &hit : std::as_const(hits))
        normaliser = std::max(normaliser, hit.score);

    std::vector<RerankCandidate> remaining;
    remaining.reserve(size_t(hits.size()));
    QHash<QString, int> regions;
    for (ProjectContextSearchResult &hit : hits) {
        // The key has to be taken before candidateOf moves the hit away. Regions are numbered from
        // 0 in order of appearance, so the numbers can index `regionPicks`.
        const QString key = diversityKey(hit);
        auto region = regions.constFind(key);
        if (region == regions.constEnd())
            region = regions.insert(key, int(regions.size()));
        remaining.push_back(candidateOf(std::move(hit), normaliser, query));
        remaining.back().region = *region;
    }

    std::vector<int> sourcePicks(allCases<ProjectContextSearchSource>().size(), 0);
    std::vector<int> regionPicks(static_cast<size_t>(regions.size()), 0);
    QList<ProjectContextSearchResult> picked;
    // With two Story Bible hits of one kind at 120 and 118 and a memory hit at 115, the first
    // round takes the 120. The 118 then stands at 112, so the memory hit goes next.
    while (picked.size() < limit && !remaining.empty()) {
        size_t best = 0;
        double bestScore = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < remaining.size(); ++i) {
            const RerankCandidate &c = remaining[i];
            const double adjusted = c.baseScore - kSameSourcePenalty * sourcePicks[size_t(c.result.source)] -
                                    kSameRegionPenalty * regionPicks[size_t(c.region)];
            if (adjusted > bestScore + kPickTolerance) {
                best = i;
                bestScore = adjusted;
            } else if (std::abs(adjusted - bestScore) <= kPickTolerance &&
                       NaturalOrder::keyLess(*c.titleKey, *remaining[best].titleKey)) {
                // A tie changes the choice but not `bestScore`, so a run of near-equal scores
                // cannot drift from the leading one by more than the tolerance.
                best = i;
            }
        }
        RerankCandidate chosen = std::move(remaining[best]);
        remaining.erase(remaining.begin() + qsizetype(best));
        ++sourcePicks[size_t(chosen.result.source)];
        ++regionPicks[size_t(chosen.region)];
        // The caller gets the penalised rerank score in place of the retrieval score; it can
        // exceed 100.
        chosen.result.score = std::max(bestScore, 0.0);
        picked.append(std::move(chosen.result));
    }
    return picked;
}

} // namespace ProjectSemanticIndexService
