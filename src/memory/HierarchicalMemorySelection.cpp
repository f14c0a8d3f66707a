/*
 * Ranks the nodes of the book's memory graph against a question and words the best ones as search
 * results or as a prompt block. A question is split into terms, each node's header, summary and
 * evidence are scored for them, children's scores flow up to the nodes that link to them, and
 * nodes above a small threshold are sorted and cut to the limit. Selections then gain a path,
 * matched terms, evidence and a reason. The prompt block can skip all of this: it is first looked
 * up in the vault's file cache under a hash of everything the graph is built from, and a
 * thread-local scope lets several calls share that hash.
 */
#include "memory/HierarchicalMemorySelection.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "app/FileContentCache.h"
#include "app/JsonWriter.h"
#include "app/NaturalOrder.h"
#include "app/Sha256Stream.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "app/VaultPathResolver.h"
#include "app/VaultRelativePath.h"
#include "memory/HierarchicalMemoryBuilder.h"
#include "memory/HierarchyIds.h"
#include "memory/HierarchyTermCounter.h"
#include "memory/ProjectMemoryRecords.h"

using namespace Qt::StringLiterals;

namespace {

// The first number is the hit limit handed to the counter, the second caps how many hits of one
// term add to a text's score. The smaller one decides the score: 12 and 40 hits weigh the same.
constexpr int kTermHitLimit = 64;
constexpr int kTermHitWeightLimit = 12;
// Serves twice: a node must score strictly above it to be selected, and a node without matched
// terms must exceed its direct score by more than it to be described as lifted by its children.
constexpr double kSelectionThreshold = 0.1;
constexpr double kTieTolerance = 0.001;
constexpr int kContributionLimit = 5;
constexpr qsizetype kSelectionEvidenceLimit = 4;
constexpr qsizetype kMatchedTermLimit = 8;
constexpr qsizetype kReasonTermLimit = 6;
constexpr qsizetype kResultSnippetLimit = 3;
constexpr qsizetype kSnippetCharacterLimit = 900;

// These labels are part of the text a model receives. The first two stand in the heading of the
// prompt block, which is kept between launches, so a change here needs a new kBlockRules too.
const QString kMethodLabel = u"hierarchical global selection"_s;
const QString kEmptyMethodLabel = u"hierarchical selection"_s;
const QString kFallbackSubtitle = u"Hierarchical global selection"_s;

// Spaces, line and paragraph separators and control characters (tab and line break among them) end
// a word, as does punctuation or a symbol. Takes a whole code point, so a character outside the
// basic plane is classified as one and not as two surrogates.
bool isTermSeparator(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
        return true;
    default:
        return TextUnits::isPunctuationOrSymbol(codePoint);
    }
}

// Looks at one UTF-16 unit, so ideographs written as surrogate pairs, and those of blocks outside
// this range, make no pairs or triples. They can still reach the terms as part of a word.
bool isIdeograph(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
}

// A query's terms with what scoring needs of them, made once per query.
class QueryScorer
{
public:
    explicit QueryScorer(const QString &query)
        : QueryScorer(query, hierarchyQueryTerms(query))
    {}

    QueryScorer(const QString &query, const QStringList &terms)
        : m_query(TextUnits::trimmed(query))
        , m_loweredQuery(m_query.toLower())
        , m_queryLength(TextUnits::graphemeCount(m_query))
        , m_terms(terms)
        , m_counter(foldedTerms(m_terms))
    {
        // Runs parallel to m_terms: the counter reports a hit by the term's index, and score()
        // uses that index here.
        m_weights.reserve(size_t(m_terms.size()));
        // 0.34 a grapheme with a floor of 1.2: terms of two or three graphemes (0.68, 1.02) both
        // weigh 1.2, one of four weighs 1.36, one of ten 3.4.
        for (const QString &term : std::as_const(m_terms))
            m_weights.push_back(std::max(double(TextUnits::graphemeCount(term)) * 0.34, 1.2));
    }

    const QString &query() const { return m_query; }
    const QStringList &terms() const { return m_terms; }
    const HierarchyTermCounter &counter() const { return m_counter; }

    double score(const HierarchicalMemoryGraph::NodeTexts &text, HierarchyTermCounter::Counts &counts) const
    {
        return score(text.lowered, text.folded, text.blank, counts);
    }

    // Needs `lowered` and `folded` made from the same text. The whole query is sought in the
    // lowered form and earns its bonus once, however often it occurs; the terms are counted in the
    // folded form. `counts` is scratch space of this scorer's counter, reused from text to text.
    double score(QStringView lowered, QStringView folded, bool blank, HierarchyTermCounter::Counts &counts) const
    {
        if (blank)
            return 0;
        double score = 0;
        // A query of four graphemes earns the floor of 7 (4 × 0.75 is 3), one of twelve earns 9.
        if (lowered.contains(m_loweredQuery))
            score = std::max(double(m_queryLength) * 0.75, 7.0);
        m_counter.count(folded, kTermHitLimit, counts);
        // A two-grapheme term found three times adds 1.2 × 3 = 3.6, and no more than 1.2 × 12 =
        // 14.4 at any count.
        for (const auto &[term, hits] : counts.found())
            score += m_weights[size_t(term)] * std::min(hits, kTermHitWeightLimit);
        return score;
    }

    // For texts the graph holds no prepared form of, such as a single evidence line: lowers and
    // folds on each call, in the same order as foldedTerms does, so that term and text can meet.
    double score(const QString &text, HierarchyTermCounter::Counts &counts) const
    {
        HierarchicalMemoryGraph::NodeTexts texts;
        texts.lowered = text.toLower();
        texts.blank = TextUnits::isBlank(texts.lowered);
        texts.folded = foldedForTermSearch(texts.lowered);
        return score(texts, counts);
    }

private:
    // Keeps the order and number of the terms, blanks and repeats included. Dropping one here
    // would shift the counter's indexes away from m_weights.
    static QStringList foldedTerms(const QStringList &terms)
    {
        QStringList folded;
        folded.reserve(terms.size());
        for (const QString &term : terms)
            folded.append(foldedForTermSearch(term.toLower()));
        return folded;
    }

    // Members are initialised in this order, and the later ones read the earlier: the lowered
    // query and its length need m_query, the counter needs m_terms. Moving a line here breaks the
    // constructor.
    QString m_query;
    QString m_loweredQuery;
    qsizetype m_queryLength = 0;
    QStringList m_terms;
    HierarchyTermCounter m_counter;
    std::vector<double> m_weights;
};

// Per kind, the boost this query gives it.
std::vector<double> kindBoosts(const QString &query)
{
    std::vector<double> boosts;
    // directScores indexes the result with the kind's enum number, so allCases has to list the
    // kinds in numeric order from zero, without gaps.
    for (const HierarchicalMemoryNodeKind kind : allCases<HierarchicalMemoryNodeKind>())
        boosts.push_back(hierarchyKindBoost(kind, query));
    return boosts;
}

std::vector<double> directScores(const HierarchicalMemoryGraph &graph, const QueryScorer &scorer)
{
    const std::vector<double> boosts = kindBoosts(scorer.query());
    HierarchyTermCounter::Counts counts(scorer.counter());
    std::vector<double> direct(graph.headers.size());
    QString joined; // one buffer for the evidence texts the graph does not keep
    for (size_t i = 0; i < direct.size(); ++i) {
        const HierarchicalMemoryNode &node = graph.store.nodes.at(qsizetype(i));
        const HierarchicalMemoryGraph::NodeTexts &evidence = graph.evidence[i];
        double evidenceScore = 0;
        if (evidence.joinedEvidence) {
            joined.resize(0); // keeps the buffer
            appendHierarchyEvidenceText(node.evidenceSnippets, joined);
            // Passed as both forms because these lines lower and fold to themselves; `blank` still
            // comes from the graph, which noted it when it was made.
            evidenceScore = scorer.score(joined, joined, evidence.blank, counts);
        } else {
            evidenceScore = scorer.score(evidence, counts);
        }
        direct[i] = 7.5 * scorer.score(graph.headers[i], counts) + 1.8 * scorer.score(graph.summaries[i], counts) +
                    2.2 * evidenceScore + boosts[size_t(node.kind)];
    }
    return direct;
}

// The scores with the children's flowing up: each node's direct score plus
// its five largest contributions max(edge weight, 0.2) × child score × 0.42.
// Nodes are visited in store order; a node met again while it is being
// scored (a cycle) counts 0, and the first score a node gets serves every
// later asker. Walked with an explicit stack, so a long chain of mentions
// cannot exhaust the thread's stack.
std::vector<double> propagatedScores(const HierarchicalMemoryGraph &graph, const std::vector<double> &direct)
{
    const size_t count = direct.size();
    // A node is in one of three states: untouched, on the path (its frame is on the stack) or
    // known (its score is final). It never goes back, so each node is scored once.
    std::vector<double> score(count, 0);
    std::vector<char> known(count, 0);
    std::vector<char> onPath(count, 0);
    // `edge` is the next outgoing edge to handle. While a child is being scored it still points at
    // the edge leading to that child, and moves on only when the child's score comes back.
    struct Frame {
        int node;
        size_t edge = 0;
        std::vector<double> contributions;
    };
    std::vector<Frame> stack;
    auto contribution = [](const HierarchicalMemoryGraph::Edge &edge, double child) {
        // A child scoring 10 adds 4.2 over an edge of weight 1. An edge of weight 0.05 counts as
        // 0.2 and adds 0.84.
        return std::max(edge.weight, 0.2) * child * 0.42;
    };
    // In a cycle the order of the store decides the result. With A and B linked both ways at
    // weight 1 and both at 10 directly, starting from A gives B 10 (A counts 0 there) and A 14.2;
    // starting from B would swap them.
    for (size_t start = 0; start < count; ++start) {
        if (known[start])
            continue;
        stack.push_back(Frame{int(start), 0, {}});
        onPath[start] = 1;
        while (!stack.empty()) {
            Frame &frame = stack.back();
            const auto &edges = graph.outgoing[size_t(frame.node)];
            if (frame.edge < edges.size()) {
                const HierarchicalMemoryGraph::Edge &edge = edges[frame.edge];
                const size_t target = size_t(edge.target);
                if (known[target] || onPath[target]) {
                    frame.contributions.push_back(contribution(edge, known[target] ? score[target] : 0.0));
                    ++frame.edge;
                } else {
                    onPath[target] = 1;
                    // May reallocate the stack and leave `frame` dangling, so nothing may read it
                    // after this line; the loop fetches the top frame anew.
                    stack.push_back(Frame{edge.target, 0, {}});
                }
                continue;
            }
            // Reached once every edge has given its contribution. All are collected before
            // sorting, since the five largest are not known until the last child is scored.
            std::vector<double> &contributions = frame.contributions;
            std::sort(contributions.begin(), contributions.end(), std::greater<>());
            double total = direct[size_t(frame.node)];
            for (size_t k = 0; k < contributions.size() && k < size_t(kContributionLimit); ++k)
                total += contributions[k];
            // Copied out because pop_back destroys the frame that `frame` and `contributions`
            // refer to.
            const size_t node = size_t(frame.node);
            score[node] = total;
            known[node] = 1;
            onPath[node] = 0;
            stack.pop_back();
            if (!stack.empty()) {
                Frame &parent = stack.back();
                // The parent's `edge` has not moved since it pushed this child, so it names the
                // edge whose weight applies. Advancing it only afterwards keeps the child from
                // being skipped or counted twice.
                parent.contributions.push_back(contribution(graph.outgoing[size_t(parent.node)][parent.edge], total));
                ++parent.edge;
            }
        }
    }
    return score;
}

QString evidenceLine(const HierarchicalMemoryEvidenceSnippet &snippet)
{
    return snippet.title + u' ' + snippet.relativePath + u' ' + snippet.excerpt;
}

// The text matched terms are looked up in. It takes in the kind's raw name, aliases and source
// ids, so a term can be listed for any of them. Line breaks between the fields keep a word of the
// query from matching across two.
QString nodeText(const HierarchicalMemoryNode &node)
{
    QStringList parts{rawValue(node.kind), node.title, node.summary, node.aliases.join(u' '),
                      node.sourceIDs.join(u' ')};
    for (const HierarchicalMemoryEvidenceSnippet &snippet : node.evidenceSnippets)
        parts.append(evidenceLine(snippet));
    return parts.join(u'\n');
}

// Gives at most eight terms in the query's own spelling or the terms' spelling, compared by lower
// case. This text is lowered but not folded, and an empty result makes makeSelection give the path
// as the reason instead.
QStringList matchedTerms(const HierarchicalMemoryNode &node, const QueryScorer &scorer)
{
    const QString text = nodeText(node).toLower();
    QStringList matched;
    QSet<QString> seen;
    // The whole query goes first. Its lowered form is marked as seen because hierarchyQueryTerms
    // offers it again among the terms.
    if (text.contains(scorer.query().toLower())) {
        matched.append(scorer.query());
        seen.insert(scorer.query().toLower());
    }
    for (const QString &term : scorer.terms()) {
        if (matched.size() >= kMatchedTermLimit)
            break;
        const QString trimmed = TextUnits::trimmed(term);
        const QString key = trimmed.toLower();
        // The empty check matters because every text contains the empty string.
        if (trimmed.isEmpty() || seen.contains(key) || !text.contains(key))
            continue;
        seen.insert(key);
        matched.append(trimmed);
    }
    return matched;
}

// Titles from the root down to the node, following the first parent only; further parents do not
// show. The walk ends at a node without parents, at a parent id the graph lacks, or at a parent
// already on the path, without which a cycle would loop forever.
QStringList nodePath(const HierarchicalMemoryGraph &graph, const QHash<QString, int> &indexByID, int node)
{
    QStringList path;
    QSet<QString> onPath;
    for (int at = node; at >= 0;) {
        const HierarchicalMemoryNode &current = graph.store.nodes.at(at);
        path.prepend(current.title);
        onPath.insert(current.id);
        if (current.parentIDs.isEmpty())
            break;
        const QString &parent = current.parentIDs.first();
        at = onPath.contains(parent) ? -1 : indexByID.value(parent, -1);
    }
    return path;
}

// The snippets by weight plus text score, best first; scores within 0.001 by
// title in the natural order; the first four.
QList<HierarchicalMemoryEvidenceSnippet>
rankedNodeEvidence(const HierarchicalMemoryNode &node, const QueryScorer &scorer, HierarchyTermCounter::Counts &counts)
{
    // Pairs of score and position in the node's list, so sorting moves no snippets and the
    // comparison can still reach their titles.
    std::vector<std::pair<double, qsizetype>> ranked;
    for (qsizetype i = 0; i < node.evidenceSnippets.size(); ++i) {
        const HierarchicalMemoryEvidenceSnippet &snippet = node.evidenceSnippets.at(i);
        ranked.emplace_back(snippet.weight + scorer.score(evidenceLine(snippet), counts), i);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [&node](const auto &a, const auto &b) {
        if (std::abs(a.first - b.first) < kTieTolerance)
            return NaturalOrder::less(node.evidenceSnippets.at(a.second).title,
                                      node.evidenceSnippets.at(b.second).title);
        return a.first > b.first;
    });
    QList<HierarchicalMemoryEvidenceSnippet> kept;
    for (size_t i = 0; i < ranked.size() && i < size_t(kSelectionEvidenceLimit); ++i)
        kept.append(node.evidenceSnippets.at(ranked[i].second));
    return kept;
}

// `score` includes what flowed up from children, `direct` does not; the two are compared only to
// word the reason.
HierarchicalMemorySelection makeSelection(const HierarchicalMemoryGraph &graph, const QHash<QString, int> &indexByID,
                                          int index, double score, double direct, const QueryScorer &scorer,
                                          HierarchyTermCounter::Counts &counts)
{
    const HierarchicalMemoryNode &node = graph.store.nodes.at(index);
    HierarchicalMemorySelection selection;
    selection.nodeID = node.id;
    selection.path = nodePath(graph, indexByID, index);
    selection.score = score;
    selection.matchedTerms = matchedTerms(node, scorer);
    selection.evidenceSnippets = rankedNodeEvidence(node, scorer, counts);
    // With no matched term, a node at 0 directly and 4.2 in all is described as lifted by its
    // children. One that has just its kind boost scores the same both ways and is described as a
    // direct hit, with its path as the basis.
    const bool fromChildren = selection.matchedTerms.isEmpty() && score > direct + kSelectionThreshold;
    const QString origin = fromChildren ? u"由子节点/证据向上补分"_s : u"节点直接命中"_s;
    const QString basis = selection.matchedTerms.isEmpty()
                              ? u"结构路径 "_s + selection.path.join(u" / "_s)
                              : u"命中 "_s + selection.matchedTerms.mid(0, kReasonTermLimit).join(u'、');
    selection.reason = QStringList{u"层级记忆召回："_s + rawValue(node.kind), origin, basis,
                                   u"System-2 分数 "_s + QString::number(score, 'f', 1)}
                           .join(u'；') +
                       u'。';
    return selection;
}

// The id is new on every call, so two runs of one question differ in it; sourceID, made from the
// node id, is what stays the same for a node. `indexByID` must be of the same graph.
ProjectContextSearchResult searchResult(const HierarchicalMemorySelection &selection,
                                        const HierarchicalMemoryGraph &graph, const QHash<QString, int> &indexByID)
{
    ProjectContextSearchResult result;
    result.id = newUpperUuidString();
    result.source = ProjectContextSearchSource::hierarchicalMemory;
    result.sourceID = u"hierarchy/"_s + selection.nodeID;
    result.score = selection.score;
    result.matchReason = selection.reason;
    result.matchedTerms = selection.matchedTerms;
    result.retrievalRoute = AIContextRetrievalRoute::hierarchicalGlobalSelection;
    const int index = indexByID.value(selection.nodeID, -1);
    // For a selection whose node the graph does not hold: the result is worded from the selection
    // alone, with its first excerpt or else its reason as the snippet.
    if (index < 0) {
        result.title = u"层级记忆"_s;
        result.subtitle = kFallbackSubtitle;
        result.snippet =
            selection.evidenceSnippets.isEmpty() ? selection.reason : selection.evidenceSnippets.first().excerpt;
        return result;
    }
    const HierarchicalMemoryNode &node = graph.store.nodes.at(index);
    QStringList lines;
    for (const HierarchicalMemoryEvidenceSnippet &snippet : selection.evidenceSnippets.mid(0, kResultSnippetLimit)) {
        const QString title = TextUnits::trimmed(snippet.title);
        lines.append((title.isEmpty() ? snippet.sourceID : title) + u'：' + TextUnits::trimmed(snippet.excerpt));
    }
    // A node without evidence shows its summary. The cut below counts graphemes over all lines
    // together, so it splits no visible character but may drop the later snippets.
    const QString snippet = lines.isEmpty() ? node.summary : lines.join(u'\n');
    result.title = node.title;
    result.subtitle = rawValue(node.kind) + u" · "_s + selection.path.join(u" / "_s);
    result.snippet = TextUnits::graphemePrefix(snippet, kSnippetCharacterLimit);
    return result;
}

// If two nodes share an id the later one wins, as QHash::insert replaces the value.
QHash<QString, int> nodeIndexByID(const HierarchicalMemoryGraph &graph)
{
    QHash<QString, int> index;
    index.reserve(graph.store.nodes.size());
    for (qsizetype i = 0; i < graph.store.nodes.size(); ++i)
        index.insert(graph.store.nodes.at(i).id, int(i));
    return index;
}

// `nodes` holds store indexes, best first and cut to the limit. The other two cover the whole
// graph and are read by store index, not by rank: the best node's score is scores[nodes[0]].
struct RankedNodes {
    std::vector<int> nodes;
    std::vector<double> scores;
    std::vector<double> direct;
};

RankedNodes rankedNodes(const HierarchicalMemoryGraph &graph, const QueryScorer &scorer, int limit)
{
    RankedNodes ranked;
    ranked.direct = directScores(graph, scorer);
    ranked.scores = propagatedScores(graph, ranked.direct);
    for (size_t i = 0; i < ranked.scores.size(); ++i) {
        if (ranked.scores[i] > kSelectionThreshold)
            ranked.nodes.push_back(int(i));
    }
    // Scores closer than the tolerance fall back to the natural order of the ids, so tiny
    // floating-point differences do not decide between them. The cut comes after the sort, and a
    // negative limit counts as zero.
    std::stable_sort(ranked.nodes.begin(), ranked.nodes.end(), [&](int a, int b) {
        const double left = ranked.scores[size_t(a)];
        const double right = ranked.scores[size_t(b)];
        if (std::abs(left - right) < kTieTolerance)
            return graph.idRank[size_t(a)] < graph.idRank[size_t(b)];
        return left > right;
    });
    if (ranked.nodes.size() > size_t(std::max(limit, 0)))
        ranked.nodes.resize(size_t(std::max(limit, 0)));
    return ranked;
}

} // namespace

// Words, ideograph pairs and triples, and the whole query. "林晚的伏笔 Act2" gives the words 林晚的伏笔 and
// act2, the pairs 林晚, 晚的, 的伏 and 伏笔, the triples 林晚的, 晚的伏 and 的伏笔, and the lowered query. The
// pairs and triples stand in for word breaks that Chinese text does not mark.
QStringList hierarchyQueryTerms(const QString &query)
{
    const QString trimmed = TextUnits::trimmed(query);
    const QString lowered = trimmed.toLower();
    QStringList terms;
    QString piece;
    auto endPiece = [&terms, &piece] {
        const QString word = TextUnits::trimmed(piece);
        // Single characters are dropped; they would hit nearly every text.
        if (TextUnits::graphemeCount(word) >= 2)
            terms.append(word);
        piece.clear();
    };
    for (const char32_t codePoint : lowered.toUcs4()) {
        if (isTermSeparator(codePoint))
            endPiece();
        else
            piece += QChar::fromUcs4(codePoint);
    }
    // The last word has no separator after it and would be lost without this call.
    endPiece();

    // Collected across the whole query, skipping everything else, so a pair can bridge a
    // separator: "林，晚" still yields 林晚.
    QString ideographs;
    for (const QChar c : trimmed) {
        if (isIdeograph(c))
            ideographs += c;
    }
    if (ideographs.size() >= 2) {
        for (qsizetype i = 0; i + 2 <= ideographs.size(); ++i)
            terms.append(ideographs.mid(i, 2));
        for (qsizetype i = 0; i + 3 <= ideographs.size(); ++i)
            terms.append(ideographs.mid(i, 3));
    }
    if (TextUnits::graphemeCount(trimmed) >= 2)
        terms.append(lowered);
    return normalizedUniqueStrings(terms);
}

// The bare score of one text, without field weights or kind boost, using the terms the caller
// passes and not ones derived from the query. It prepares a new scorer on each call, which is why
// the graph's scoring does not go through it.
double hierarchyTextScore(const QString &text, const QString &query, const QStringList &terms)
{
    const QueryScorer scorer(query, terms);
    HierarchyTermCounter::Counts counts(scorer.counter());
    return scorer.score(text, counts);
}

// All or nothing: one keyword anywhere in the query gives the full boost, and several give no
// more. "前文的伏笔" gives foreshadow 9, memory 5 and chapterArc 4. The lone 第 catches forms such as
// 第三章, but also any other word that contains it.
double hierarchyKindBoost(HierarchicalMemoryNodeKind kind, const QString &query)
{
    // Views of string literals, which live as long as the program; a view of a temporary QString
    // here would dangle.
    QList<QStringView> keywords;
    double boost = 0;
    switch (kind) {
    case HierarchicalMemoryNodeKind::chapterArc:
        keywords = {u"章节", u"第", u"前文", u"撞前文"};
        boost = 4;
        break;
    case HierarchicalMemoryNodeKind::character:
        keywords = {u"人物", u"角色", u"某人"};
        boost = 7;
        break;
    case HierarchicalMemoryNodeKind::relationship:
        keywords = {u"关系", u"矛盾", u"冲突"};
        boost = 8;
        break;
    case HierarchicalMemoryNodeKind::foreshadow:
        keywords = {u"伏笔", u"回收", u"埋点"};
        boost = 9;
        break;
    case HierarchicalMemoryNodeKind::event:
        keywords = {u"事件", u"时间线", u"连续性", u"一致"};
        boost = 7;
        break;
    case HierarchicalMemoryNodeKind::memory:
        keywords = {u"前文", u"撞前文", u"设定"};
        boost = 5;
        break;
    default:
        return 0;
    }
    const QString lowered = query.toLower();
    const bool named = std::any_of(keywords.cbegin(), keywords.cend(),
                                   [&lowered](QStringView keyword) { return lowered.contains(keyword); });
    return named ? boost : 0;
}

QList<HierarchicalMemorySelection> selectHierarchicalMemoryNodes(const HierarchicalMemoryGraph &graph,
                                                                 const QString &query, int limit)
{
    QList<HierarchicalMemorySelection> selections;
    // A blank question or a limit below one selects nothing, and no node is scored.
    if (TextUnits::isBlank(query) || limit < 1)
        return selections;
    const QueryScorer scorer(query);
    const RankedNodes ranked = rankedNodes(graph, scorer, limit);
    const QHash<QString, int> indexByID = nodeIndexByID(graph);
    HierarchyTermCounter::Counts counts(scorer.counter());
    for (const int node : ranked.nodes)
        selections.append(makeSelection(graph, indexByID, node, ranked.scores[size_t(node)],
                                        ranked.direct[size_t(node)], scorer, counts));
    return selections;
}

QList<ProjectContextSearchResult> selectHierarchicalMemory(const QString &projectRoot, const QString &query,
                                                           const QList<ChapterIndexEntry> &chapterIndex,
                                                           const NovelSettingsStore &settings, int limit)
{
    QList<ProjectContextSearchResult> results;
    // Checked before the graph is asked for, so a blank question does not set off a build that
    // reads chapter files.
    if (TextUnits::isBlank(query) || limit < 1)
        return results;
    // Holding the shared pointer keeps this graph alive until the results are made, even if
    // another thread has the cache replace it meanwhile. The index map and the selections both
    // refer to it.
    const std::shared_ptr<const HierarchicalMemoryGraph> graph =
        hierarchicalMemoryGraph(projectRoot, chapterIndex, settings);
    const QHash<QString, int> indexByID = nodeIndexByID(*graph);
    for (const HierarchicalMemorySelection &selection : selectHierarchicalMemoryNodes(*graph, query, limit))
        results.append(searchResult(selection, *graph, indexByID));
    return results;
}

// Leaves out the result's id, which is random, so the same selection always gives the same text
// and a kept block equals a newly made one.
QString hierarchyPromptLine(const ProjectContextSearchResult &result)
{
    return u"- "_s + result.title + u'：' + result.subtitle + u"\n  路径/理由："_s + result.matchReason +
           u"\n  证据："_s + TextUnits::trimmed(result.snippet);
}

QString hierarchicalMemoryEmptyBlock()
{
    return u"### 层级记忆召回（"_s + kEmptyMethodLabel + u"）\n"_s +
           u"暂无层级命中。继续以当前章、Story Bible、本书记忆和本地上下文索引为准。"_s;
}

// Keeps the order of the results, best first when they come from selectHierarchicalMemory. An
// empty list gives a block that says so, not an empty string.
QString hierarchicalMemoryPromptBlock(const QList<ProjectContextSearchResult> &results)
{
    if (results.isEmpty())
        return hierarchicalMemoryEmptyBlock();
    QStringList entries;
    for (const ProjectContextSearchResult &result : results)
        entries.append(hierarchyPromptLine(result));
    return u"### 层级记忆召回（"_s + kMethodLabel + u"）\n"_s +
           u"说明：这是本地轻量层级图，不依赖图数据库、图计算框架或外部 embedding；"
           u"它用于补足“相似度不高但结构相关”的人物线、伏笔线、章节弧和事件链。\n"_s +
           entries.join(u'\n');
}

namespace {

// The blocks of the latest questions, kept in the vault's file cache (one
// note) together with the inputs of the graph they were selected from: a
// launch that asks one of them of an unchanged book builds no graph and
// reads no chapter. A change of any input drops them all.
const QString kKeptBlocksNote = u"hierarchyPromptBlocks"_s;
// Counts questions, not characters. A ninth question of an unchanged book pushes out the block
// that was made first.
constexpr qsizetype kKeptBlockLimit = 8;
// Moves on whenever the build, the selection or the block's text changes.
constexpr char kBlockRules[] = "hierarchy-prompt-block 1";

// One hash of what a build reads: the chapter index and the settings, the
// stamps of the chapter files it names and of the memory files.
QString graphInputs(const QString &root, const QList<ChapterIndexEntry> &chapterIndex,
                    const NovelSettingsStore &settings, bool &settled)
{
    // The rules text goes in first, so moving it on makes every kept block miss. The line breaks
    // between the parts keep neighbouring texts from running together into the same hash.
    Hashing::Sha256Stream hash;
    hash.add(kBlockRules);
    hash.addAscii('\n');
    hash.addText(standardizedPath(root));
    hash.addAscii('\n');
    json::WriteContext context;
    context.layout = json::Layout::Unindented;
    hash.add(json::encodeLaidOut(chapterIndex, context));
    hash.add(json::encodeLaidOut(settings, context));
    settled = true;
    VaultPathResolver resolver(root);
    for (const ChapterIndexEntry &entry : chapterIndex) {
        // Only stamps are taken; no chapter is read. A path that yields no stamp adds "-", so a
        // file that appears later changes the hash, and it does not by itself make the inputs
        // unsettled.
        std::optional<FileStamp> stamp;
        resolver.resolve(entry.relativePath, stamp);
        settled = settled && (!stamp || stamp->isSettled());
        hash.addText(stamp ? stamp->text() : QStringLiteral("-"));
        hash.addAscii('\n');
    }
    bool memorySettled = true;
    hash.addText(projectMemoryFileStamps(root, memorySettled));
    // One unsettled stamp is enough to make the whole set unsettled, and so is an encoding that
    // met an error or a non-finite number. The hash is returned either way; the flag decides
    // whether a block is kept under it.
    settled = settled && memorySettled && !context.error && !context.nonFinite;
    return hash.finishHex();
}

} // namespace

// The inputs one scope took, for the vault, index and settings they were taken of.
struct HierarchicalMemoryInputsScope::Taken {
    // The fields mean something only once `taken` is true; a scope opens with it false.
    QString root;
    QList<ChapterIndexEntry> chapterIndex;
    NovelSettingsStore settings;
    QString inputs;
    bool settled = false;
    bool taken = false;
};

namespace {

// The innermost open scope of this thread, or null. Other threads do not see it and hash their own
// inputs.
thread_local HierarchicalMemoryInputsScope::Taken *heldInputs = nullptr;

// graphInputs, or what the open scope took of the same arguments.
QString graphInputsOnce(const QString &root, const QList<ChapterIndexEntry> &chapterIndex,
                        const NovelSettingsStore &settings, bool &settled)
{
    // While a scope is open the first hash serves every later call with equal arguments, so a file
    // changed in between is not noticed until the scope ends. Keep scopes as short as one piece of
    // work.
    HierarchicalMemoryInputsScope::Taken *held = heldInputs;
    if (!held)
        return graphInputs(root, chapterIndex, settings, settled);
    // The lists of one snapshot share their data: these compare at once.
    if (held->taken && held->root == root && held->chapterIndex == chapterIndex && held->settings == settings) {
        settled = held->settled;
        return held->inputs;
    }
    // A scope remembers one set of arguments. Different ones replace it, so calls alternating
    // between two vaults hash each time.
    held->inputs = graphInputs(root, chapterIndex, settings, held->settled);
    held->root = root;
    held->chapterIndex = chapterIndex;
    held->settings = settings;
    held->taken = true;
    settled = held->settled;
    return held->inputs;
}

// The limit is part of the key because it changes the block. The line break after it keeps limit 1
// with "2x" apart from limit 12 with "x". The query is hashed as given, so an extra space makes
// another question.
QString questionKey(const QString &query, int limit)
{
    Hashing::Sha256Stream hash;
    hash.addText(QString::number(limit));
    hash.addAscii('\n');
    hash.addText(query);
    return hash.finishHex();
}

// {"inputs": …, "blocks": [{"key": …, "block": …}, …]}, the newest first.
QJsonObject keptBlocks(const FileContentCache &cache)
{
    // A missing note or one that is not a JSON object gives an empty object. Its "inputs" then
    // reads as an empty string, which equals no hash, so the caller starts afresh.
    const std::optional<QString> note = cache.note(kKeptBlocksNote);
    return note ? QJsonDocument::fromJson(note->toUtf8()).object() : QJsonObject();
}

} // namespace

// Scopes nest: the outer one is remembered and comes back when this one ends. The inner scope
// starts empty and does not take over what the outer one holds.
HierarchicalMemoryInputsScope::HierarchicalMemoryInputsScope()
    : m_outer(heldInputs)
{
    heldInputs = new Taken;
}

// Deletes whatever this thread's pointer names, so scopes must end on the thread that opened them
// and in reverse order, as local variables do.
HierarchicalMemoryInputsScope::~HierarchicalMemoryInputsScope()
{
    delete heldInputs;
    heldInputs = m_outer;
}

QString hierarchicalMemoryPromptBlock(const QString &projectRoot, const QString &query,
                                      const QList<ChapterIndexEntry> &chapterIndex, const NovelSettingsStore &settings,
                                      int limit)
{
    if (TextUnits::isBlank(query) || limit < 1)
        return hierarchicalMemoryPromptBlock(QList<ProjectContextSearchResult>{});
    bool settled = false;
    const QString inputs = graphInputsOnce(projectRoot, chapterIndex, settings, settled);
    const QString key = questionKey(query, limit);
    const std::shared_ptr<FileContentCache> cache = FileContentCache::forVault(projectRoot);
    QJsonObject kept = keptBlocks(*cache);
    // Blocks made from other inputs are left behind here, and the note written below replaces
    // them.
    QJsonArray blocks = kept.value(u"inputs"_s).toString() == inputs ? kept.value(u"blocks"_s).toArray() : QJsonArray();
    // A hit is returned as it stands and not moved to the front, so the order is by when a block
    // was made, not by when it was last asked for.
    for (const QJsonValue &each : std::as_const(blocks)) {
        if (each.toObject().value(u"key"_s).toString() == key)
            return each.toObject().value(u"block"_s).toString();
    }
    const QString block =
        hierarchicalMemoryPromptBlock(selectHierarchicalMemory(projectRoot, query, chapterIndex, settings, limit));
    // The caller still gets its block, but the note is left untouched: with unsettled inputs the
    // hash is not taken as proof that a later launch sees the same book.
    if (!settled)
        return block;
    blocks.prepend(QJsonObject{{u"key"_s, key}, {u"block"_s, block}});
    while (blocks.size() > kKeptBlockLimit)
        blocks.removeLast();
    kept = QJsonObject{{u"inputs"_s, inputs}, {u"blocks"_s, blocks}};
    cache->setNote(kKeptBlocksNote, QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
    // For the next launch; a cache that cannot be written only costs it the build.
    (void)cache->saveIfChanged();
    return block;
}
