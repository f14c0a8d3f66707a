#include "storygraph/StorygraphQuery.h"

#include <algorithm>
#include <deque>

#include <QSet>

#include "app/CaseInsensitiveNeedle.h"
#include "app/NaturalOrder.h"
#include "app/TextUnits.h"

namespace {

constexpr QStringView kExtraSeparators = u"，。！？；：、“”‘’（）【】《》";

bool isTermSeparator(char32_t ch)
{
    return TextUnits::isWhitespace(ch) || TextUnits::isLineBreak(ch) || QChar::isPunct(ch) ||
           (ch <= 0xFFFF && kExtraSeparators.contains(QChar(char16_t(ch))));
}

bool contains(QStringView haystack, QStringView needle)
{
    return TextUnits::containsCaseInsensitive(haystack, needle);
}

QString evidenceLine(const StorygraphEvidenceRef &ref)
{
    return ref.kind + u' ' + ref.label + u' ' + ref.relativePath + u' ' + ref.anchor;
}

// The reason texts without exact repeats, the first four, joined.
QString joinedReasons(const QStringList &reasons)
{
    QStringList kept;
    for (const QString &reason : reasons) {
        if (!kept.contains(reason))
            kept.append(reason);
        if (kept.size() == kStorygraphReasonLimit)
            break;
    }
    return kept.join(QStringLiteral(" / "));
}

// Stable: higher score first, equal scores by the natural order of `titleOf`
// (a sort key each, so a one-character question hitting every node stays fast).
template <typename Hit, typename TitleOf>
void sortHits(QList<Hit> &hits, TitleOf titleOf)
{
    struct Keyed {
        qint64 score;
        NaturalOrder::SortKey title;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(hits.size()));
    for (qsizetype i = 0; i < hits.size(); ++i)
        keyed.push_back(Keyed{hits[i].score, NaturalOrder::sortKey(titleOf(hits[i])), i});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return NaturalOrder::keyLess(a.title, b.title);
    });
    QList<Hit> sorted;
    sorted.reserve(hits.size());
    for (const Keyed &entry : keyed)
        sorted.append(std::move(hits[entry.index]));
    hits = std::move(sorted);
}

StorygraphQueryPathStep pathStep(const StorygraphNode &node, const StorygraphEdge *via)
{
    StorygraphQueryPathStep step;
    step.nodeID = node.id;
    step.title = node.title;
    step.kind = node.kind;
    if (via) {
        step.viaEdgeID = via->id;
        step.viaLabel = storygraphEdgeRelationText(*via);
    }
    return step;
}

} // namespace

StorygraphNodeTable storygraphNodeTable(const QList<StorygraphNode> &nodes)
{
    StorygraphNodeTable table;
    table.reserve(nodes.size());
    for (const StorygraphNode &node : nodes) {
        if (!table.contains(node.id))
            table.insert(node.id, &node);
    }
    return table;
}

QStringList storygraphQueryTermCandidates(const QString &question, const QList<StorygraphNode> &nodes)
{
    QStringList terms;
    const QString trimmedQuestion = TextUnits::trimmed(question);
    qsizetype pieceStart = 0;
    auto takePiece = [&](qsizetype end) {
        const QString piece = TextUnits::trimmed(QStringView(trimmedQuestion).sliced(pieceStart, end - pieceStart));
        if (TextUnits::graphemeCount(piece) >= 2)
            terms.append(piece);
    };
    for (qsizetype i = 0; i < trimmedQuestion.size();) {
        char32_t ch = trimmedQuestion[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(ch) && i + 1 < trimmedQuestion.size() && trimmedQuestion[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(trimmedQuestion[i], trimmedQuestion[i + 1]);
            width = 2;
        }
        if (isTermSeparator(ch)) {
            takePiece(i);
            pieceStart = i + width;
        }
        i += width;
    }
    takePiece(trimmedQuestion.size());
    if (TextUnits::graphemeCount(trimmedQuestion) >= 2)
        terms.append(trimmedQuestion);
    for (const StorygraphNode &node : nodes) {
        // A title longer than the question cannot be inside it.
        if (node.title.size() <= trimmedQuestion.size() && TextUnits::graphemeCount(node.title) >= 2 &&
            contains(trimmedQuestion, node.title))
            terms.append(node.title);
    }
    return terms;
}

QStringList storygraphQueryTerms(const QString &question, const QList<StorygraphNode> &nodes)
{
    QStringList terms;
    QSet<QString> seen;
    for (const QString &term : storygraphQueryTermCandidates(question, nodes)) {
        if (terms.size() == kStorygraphQueryTermLimit)
            break;
        const QString key = term.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        terms.append(term);
    }
    return terms;
}

namespace {

// The texts a query tests: the terms, then the whole question (edges and
// signals test it; nodes test it against the title only).
struct Needles {
    std::vector<CaseInsensitiveNeedle> needles;
    // Tested on the joined texts only: a needle holding a line feed may reach
    // across their lines (and one past the 31st has no bit of its own).
    std::vector<bool> spansLines;
    std::vector<bool> hasSpace; // may reach across the space-joined evidence of an edge
    qsizetype termCount = 0;
    qsizetype question = -1; // index of the whole question, -1 when it is empty

    Needles(const QString &trimmedQuestion, const QStringList &terms)
    {
        for (const QString &term : terms)
            add(term);
        termCount = size();
        if (!trimmedQuestion.isEmpty()) {
            question = size();
            add(trimmedQuestion);
        }
    }
    void add(const QString &text)
    {
        spansLines.push_back(text.contains(u'\n') || size() >= 31);
        hasSpace.push_back(text.contains(u' '));
        needles.emplace_back(text);
    }
    qsizetype size() const { return qsizetype(needles.size()); }
    const CaseInsensitiveNeedle &operator[](qsizetype i) const { return needles[size_t(i)]; }
    bool anySpansLines() const { return std::find(spansLines.cbegin(), spansLines.cend(), true) != spansLines.cend(); }
};

QString joinedEvidenceLines(const QList<StorygraphEvidenceRef> &refs, QChar separator)
{
    QStringList lines;
    lines.reserve(refs.size());
    for (const StorygraphEvidenceRef &ref : refs)
        lines.append(evidenceLine(ref));
    return lines.join(separator);
}

// The needles without a line feed that the reference's evidence line holds,
// one bit each; its units go into `units`. The line is written only when
// some needle may be in it.
quint32 evidenceMatches(const StorygraphEvidenceRef &ref, const Needles &needles, CaseFoldedUnits &units)
{
    CaseFoldedUnits own;
    own.add(ref.kind);
    own.add(ref.label);
    own.add(ref.relativePath);
    own.add(ref.anchor);
    own.add(u" ");
    units |= own;
    quint32 bits = 0;
    std::optional<QString> line;
    for (qsizetype i = 0; i < needles.size(); ++i) {
        if (needles.spansLines[size_t(i)] || !own.covers(needles[i].units()))
            continue;
        if (!line)
            line = evidenceLine(ref);
        if (needles[i].isIn(*line))
            bits |= quint32(1) << i;
    }
    return bits;
}

// Per edge: the needles its evidence lines hold and the units of those
// lines; each line tested once, for the edge and for the nodes at its ends.
struct EdgeEvidence {
    quint32 matches = 0;
    CaseFoldedUnits units;
};
std::vector<EdgeEvidence> edgeEvidenceOf(const QList<StorygraphEdge> &edges, const Needles &needles)
{
    std::vector<EdgeEvidence> evidence(size_t(edges.size()));
    if (needles.size() == 0)
        return evidence;
    for (qsizetype e = 0; e < edges.size(); ++e) {
        EdgeEvidence &entry = evidence[size_t(e)];
        for (const StorygraphEvidenceRef &ref : edges[e].evidenceRefs)
            entry.matches |= evidenceMatches(ref, needles, entry.units);
    }
    return evidence;
}

StorygraphEvidenceTable evidenceTableOf(const QList<StorygraphEdge> &edges, const Needles &needles,
                                        const std::vector<EdgeEvidence> &edgeEvidence)
{
    StorygraphEvidenceTable table;
    const quint32 termBits = needles.termCount >= 32 ? ~quint32(0) : (quint32(1) << needles.termCount) - 1;
    const bool keepLines = needles.anySpansLines();
    for (qsizetype e = 0; e < edges.size(); ++e) {
        const StorygraphEdge &edge = edges[e];
        if (edge.evidenceRefs.isEmpty())
            continue;
        const quint32 bits = edgeEvidence[size_t(e)].matches & termBits;
        if (bits) {
            table.termMatches[edge.fromNodeID] |= bits;
            table.termMatches[edge.toNodeID] |= bits;
        }
        if (keepLines) {
            const QString lines = joinedEvidenceLines(edge.evidenceRefs, u'\n');
            for (const QString &id : {edge.fromNodeID, edge.toNodeID}) {
                QString &entry = table.lines[id];
                if (!entry.isEmpty())
                    entry += u'\n';
                entry += lines;
            }
        }
    }
    return table;
}

// The node's evidence text (its own lines, then those of its edges) holds term `i`.
class NodeEvidence
{
public:
    NodeEvidence(const StorygraphNode &node, const Needles &needles, const StorygraphEvidenceTable &table)
        : m_node(node), m_needles(needles), m_table(table)
    {
        CaseFoldedUnits units;
        for (const StorygraphEvidenceRef &ref : node.evidenceRefs)
            m_matches |= evidenceMatches(ref, needles, units);
        if (const auto found = table.termMatches.constFind(node.id); found != table.termMatches.constEnd())
            m_matches |= *found;
    }
    bool holds(qsizetype i)
    {
        if (!m_needles.spansLines[size_t(i)])
            return m_matches & (quint32(1) << i);
        if (!m_joined) {
            QString text = joinedEvidenceLines(m_node.evidenceRefs, u'\n');
            if (const auto found = m_table.lines.constFind(m_node.id); found != m_table.lines.constEnd())
                text = text.isEmpty() ? *found : text + u'\n' + *found;
            m_joined = std::move(text);
        }
        return m_needles[i].isIn(*m_joined);
    }

private:
    const StorygraphNode &m_node;
    const Needles &m_needles;
    const StorygraphEvidenceTable &m_table;
    quint32 m_matches = 0;
    std::optional<QString> m_joined;
};

// The raw value of a kind, made once per kind.
QStringView kindText(StorygraphNodeKind kind)
{
    static const std::vector<QString> texts = [] {
        std::vector<QString> list;
        for (StorygraphNodeKind each : allCases<StorygraphNodeKind>())
            list.push_back(rawValue(each));
        return list;
    }();
    const auto cases = allCases<StorygraphNodeKind>();
    const auto at = std::find(cases.begin(), cases.end(), kind);
    return texts[size_t(at - cases.begin())];
}

// The title test goes both ways.
bool titleMatches(const CaseInsensitiveNeedle &title, const CaseInsensitiveNeedle &text)
{
    return text.isIn(title.text(), title.units()) || title.isIn(text.text(), text.units());
}

std::optional<StorygraphQueryNodeHit> scoreNode(const StorygraphNode &node, const QStringList &terms,
                                                const Needles &needles, const StorygraphEvidenceTable &table)
{
    const CaseInsensitiveNeedle title(node.title);
    qint64 score = 0;
    QStringList reasons;
    if (needles.question >= 0 && titleMatches(title, needles[needles.question])) {
        score += 30;
        reasons.append(QStringLiteral("标题命中"));
    }
    if (needles.termCount > 0) {
        struct Field {
            QStringView text;
            QStringView label;
            int weight;
        };
        const Field fields[] = {{node.subtitle, u"副标题", 10},  {node.status, u"状态", 10},
                                {node.summary, u"摘要", 8},      {node.chapterLabel, u"章节", 8},
                                {node.relativePath, u"来源", 6}, {kindText(node.kind), u"类型", 6}};
        CaseFoldedUnits fieldUnits;
        for (const Field &field : fields)
            fieldUnits.add(field.text);
        NodeEvidence evidence(node, needles, table);
        for (qsizetype i = 0; i < needles.termCount; ++i) {
            const CaseInsensitiveNeedle &term = needles[i];
            if (titleMatches(title, term)) {
                score += 18;
                reasons.append(QStringLiteral("标题：") + terms[i]);
            }
            if (fieldUnits.covers(term.units())) {
                for (const Field &field : fields) {
                    if (term.isIn(field.text)) {
                        score += field.weight;
                        reasons.append(field.label + QStringLiteral("：") + terms[i]);
                    }
                }
            }
            if (evidence.holds(i)) {
                score += 7;
                reasons.append(QStringLiteral("证据：") + terms[i]);
            }
        }
    }
    if (score < 1)
        return std::nullopt;
    return StorygraphQueryNodeHit{node, score, joinedReasons(reasons)};
}

QList<StorygraphQueryNodeHit> nodeHitsOf(const QList<StorygraphNode> &nodes, const QStringList &terms,
                                         const Needles &needles, const StorygraphEvidenceTable &table, int limit)
{
    QList<StorygraphQueryNodeHit> hits;
    for (const StorygraphNode &node : nodes) {
        if (auto hit = scoreNode(node, terms, needles, table))
            hits.append(std::move(*hit));
    }
    sortHits(hits, [](const StorygraphQueryNodeHit &hit) { return hit.node.title; });
    return hits.mid(0, std::max(limit, 1));
}

// What an edge reads of an end node: its title as a needle (the both-ends
// test) and the units of its title and summary; once per node.
struct EndNode {
    CaseInsensitiveNeedle title;
    CaseFoldedUnits units;
};
using EndNodes = QHash<const StorygraphNode *, EndNode>;

const EndNode &endNodeOf(EndNodes &ends, const StorygraphNode *node, const QString &rawID, std::optional<EndNode> &missing)
{
    if (!node)
        return missing.emplace(EndNode{CaseInsensitiveNeedle(rawID), CaseFoldedUnits(rawID)});
    auto found = ends.find(node);
    if (found == ends.end()) {
        EndNode end{CaseInsensitiveNeedle(node->title), CaseFoldedUnits(node->title)};
        end.units.add(node->summary);
        found = ends.insert(node, std::move(end));
    }
    return *found;
}

std::optional<StorygraphQueryEdgeHit> scoreEdge(const StorygraphEdge &edge, const StorygraphNodeTable &nodes,
                                                const QStringList &terms, const Needles &needles,
                                                const EdgeEvidence &evidence, EndNodes &ends)
{
    const StorygraphNode *from = nodes.value(edge.fromNodeID);
    const StorygraphNode *to = nodes.value(edge.toNodeID);
    static const QString none;
    const QString &fromTitle = from ? from->title : edge.fromNodeID;
    const QString &toTitle = to ? to->title : edge.toNodeID;
    const QString &fromSummary = from ? from->summary : none;
    const QString &toSummary = to ? to->summary : none;
    std::optional<EndNode> missingFrom, missingTo;
    const EndNode &fromEnd = endNodeOf(ends, from, edge.fromNodeID, missingFrom);
    const EndNode &toEnd = endNodeOf(ends, to, edge.toNodeID, missingTo);

    // Every unit of the full text: a needle they do not cover is nowhere in it.
    CaseFoldedUnits units(edge.kind);
    units.add(edge.label);
    units.add(edge.status);
    units |= fromEnd.units;
    units |= toEnd.units;
    units |= evidence.units;
    units.add(u"\n");

    // The full text: kind, label, status, the two titles and summaries and the
    // evidence lines joined with spaces, the eight joined with line feeds.
    std::optional<QString> fullText;
    std::optional<QString> spaceJoined;
    auto fullTextHolds = [&](qsizetype i) {
        const CaseInsensitiveNeedle &needle = needles[i];
        if (!units.covers(needle.units()))
            return false;
        if (needles.spansLines[size_t(i)]) { // the rare needle holding a line feed
            if (!fullText)
                fullText = QStringList{edge.kind,   edge.label,  edge.status,
                                       fromTitle,   toTitle,     fromSummary,
                                       toSummary,   joinedEvidenceLines(edge.evidenceRefs, u' ')}
                               .join(u'\n');
            return needle.isIn(*fullText);
        }
        if (evidence.matches & (quint32(1) << i))
            return true;
        for (const QString *piece : {&edge.kind, &edge.label, &edge.status, &fromTitle, &toTitle, &fromSummary,
                                     &toSummary}) {
            if (needle.isIn(*piece))
                return true;
        }
        if (needles.hasSpace[size_t(i)] && edge.evidenceRefs.size() > 1) {
            if (!spaceJoined)
                spaceJoined = joinedEvidenceLines(edge.evidenceRefs, u' ');
            return needle.isIn(*spaceJoined);
        }
        return false;
    };

    qint64 score = 0;
    QStringList reasons;
    if (needles.question >= 0 && fullTextHolds(needles.question)) {
        score = 18;
        reasons.append(QStringLiteral("关系全文命中"));
    }
    for (qsizetype i = 0; i < needles.termCount; ++i) {
        if (fullTextHolds(i)) {
            score += 10;
            reasons.append(QStringLiteral("关系：") + terms[i]);
        }
    }
    if (needles.termCount > 0) {
        auto someTermMatches = [&](const CaseInsensitiveNeedle &title) {
            for (qsizetype i = 0; i < needles.termCount; ++i) {
                if (titleMatches(title, needles[i]))
                    return true;
            }
            return false;
        };
        if (someTermMatches(fromEnd.title) && someTermMatches(toEnd.title)) {
            score += 24;
            reasons.append(QStringLiteral("两端节点同时命中"));
        }
    }
    if (score < 1)
        return std::nullopt;
    return StorygraphQueryEdgeHit{edge, fromTitle, toTitle, score, joinedReasons(reasons)};
}

QList<StorygraphQueryEdgeHit> edgeHitsOf(const QList<StorygraphEdge> &edges, const StorygraphNodeTable &nodes,
                                         const QStringList &terms, const Needles &needles,
                                         const std::vector<EdgeEvidence> &evidence, int limit)
{
    QList<StorygraphQueryEdgeHit> hits;
    EndNodes ends;
    ends.reserve(nodes.size());
    for (qsizetype e = 0; e < edges.size(); ++e) {
        if (auto hit = scoreEdge(edges[e], nodes, terms, needles, evidence[size_t(e)], ends))
            hits.append(std::move(*hit));
    }
    sortHits(hits, [](const StorygraphQueryEdgeHit &hit) { return hit.fromTitle; });
    return hits.mid(0, std::max(limit, 1));
}

} // namespace

StorygraphEvidenceTable storygraphEvidenceTable(const QList<StorygraphEdge> &edges, const QStringList &terms)
{
    const Needles needles(QString(), terms);
    return evidenceTableOf(edges, needles, edgeEvidenceOf(edges, needles));
}

std::optional<StorygraphQueryNodeHit> makeStorygraphQueryNodeHit(const StorygraphNode &node,
                                                                 const QString &trimmedQuestion,
                                                                 const QStringList &terms,
                                                                 const StorygraphEvidenceTable &evidence)
{
    return scoreNode(node, terms, Needles(trimmedQuestion, terms), evidence);
}

QList<StorygraphQueryNodeHit> storygraphQueryNodeHits(const QList<StorygraphNode> &nodes,
                                                      const QList<StorygraphEdge> &edges,
                                                      const QString &trimmedQuestion, const QStringList &terms,
                                                      int limit)
{
    const Needles needles(trimmedQuestion, terms);
    return nodeHitsOf(nodes, terms, needles, evidenceTableOf(edges, needles, edgeEvidenceOf(edges, needles)),
                      limit);
}

std::optional<StorygraphQueryEdgeHit> makeStorygraphQueryEdgeHit(const StorygraphEdge &edge,
                                                                 const StorygraphNodeTable &nodes,
                                                                 const QString &trimmedQuestion,
                                                                 const QStringList &terms)
{
    const Needles needles(trimmedQuestion, terms);
    EndNodes ends;
    return scoreEdge(edge, nodes, terms, needles, edgeEvidenceOf({edge}, needles).front(), ends);
}

QList<StorygraphQueryEdgeHit> storygraphQueryEdgeHits(const QList<StorygraphEdge> &edges,
                                                      const StorygraphNodeTable &nodes,
                                                      const QString &trimmedQuestion, const QStringList &terms,
                                                      int limit)
{
    const Needles needles(trimmedQuestion, terms);
    return edgeHitsOf(edges, nodes, terms, needles, edgeEvidenceOf(edges, needles), limit);
}

QString storygraphEdgeRelationText(const StorygraphEdge &edge)
{
    return TextUnits::isBlank(edge.label) ? edge.kind : edge.label;
}

std::optional<QList<StorygraphQueryPathStep>> shortestStorygraphPath(const QString &start, const QString &target,
                                                                    const QList<StorygraphEdge> &edges,
                                                                    const StorygraphNodeTable &nodes)
{
    // Every end id gets a number; the adjacency lists hold numbers and edges.
    QHash<QString, int> numbers;
    numbers.reserve(nodes.size() + 1);
    std::vector<QString> ids;
    auto numberOf = [&](const QString &id) {
        const auto at = numbers.constFind(id);
        if (at != numbers.constEnd())
            return *at;
        numbers.insert(id, int(ids.size()));
        ids.push_back(id);
        return int(ids.size()) - 1;
    };
    const int startNumber = numberOf(start);
    std::vector<std::vector<std::pair<int, const StorygraphEdge *>>> adjacency;
    for (const StorygraphEdge &edge : edges) {
        const int from = numberOf(edge.fromNodeID);
        const int to = numberOf(edge.toNodeID);
        if (adjacency.size() < ids.size())
            adjacency.resize(ids.size());
        adjacency[size_t(from)].emplace_back(to, &edge);
        adjacency[size_t(to)].emplace_back(from, &edge);
    }
    adjacency.resize(ids.size());
    const auto targetAt = numbers.constFind(target);
    const int targetNumber = targetAt == numbers.constEnd() ? -1 : *targetAt;

    // Breadth first with each station's way back: every node is reached once,
    // by the first path that gets there, as a queue of whole paths would.
    struct Station {
        int number;
        const StorygraphEdge *via;
        qsizetype previous; // index into `stations`, -1 for the start
        int stationCount;
    };
    std::vector<Station> stations{Station{startNumber, nullptr, -1, 1}};
    std::vector<bool> visited(ids.size(), false);
    visited[size_t(startNumber)] = true;
    std::optional<qsizetype> found;
    for (qsizetype next = 0; next < qsizetype(stations.size()); ++next) {
        const Station station = stations[size_t(next)];
        if (station.number == targetNumber) {
            found = next;
            break;
        }
        if (station.stationCount > kStorygraphPathEdgeLimit)
            continue;
        for (const auto &[neighbour, edge] : adjacency[size_t(station.number)]) {
            if (visited[size_t(neighbour)])
                continue;
            visited[size_t(neighbour)] = true;
            stations.push_back(Station{neighbour, edge, next, station.stationCount + 1});
        }
    }
    if (!found)
        return std::nullopt;

    QList<StorygraphQueryPathStep> steps;
    for (qsizetype at = *found; at >= 0; at = stations[size_t(at)].previous) {
        const Station &station = stations[size_t(at)];
        if (const StorygraphNode *node = nodes.value(ids[size_t(station.number)]))
            steps.prepend(pathStep(*node, station.via));
    }
    return steps;
}

QList<StorygraphQueryPathStep> storygraphNeighbourSteps(const QString &seed, const QList<StorygraphEdge> &edges,
                                                        const StorygraphNodeTable &nodes)
{
    QList<StorygraphQueryPathStep> steps;
    int taken = 0;
    for (const StorygraphEdge &edge : edges) {
        if (taken == kStorygraphNeighbourStepLimit)
            break;
        if (edge.fromNodeID != seed && edge.toNodeID != seed)
            continue;
        ++taken;
        const QString &farEnd = edge.fromNodeID == seed ? edge.toNodeID : edge.fromNodeID;
        if (const StorygraphNode *node = nodes.value(farEnd))
            steps.append(pathStep(*node, &edge));
    }
    return steps;
}

QList<StorygraphQueryPathStep> storygraphQueryPath(StorygraphQueryIntent intent,
                                                   const QList<StorygraphQueryNodeHit> &nodeHits,
                                                   const QList<StorygraphQueryEdgeHit> &edgeHits,
                                                   const QList<StorygraphEdge> &edges,
                                                   const StorygraphNodeTable &nodes)
{
    if (!storygraphIntentWantsPath(intent))
        return {};
    QStringList seeds;
    auto addSeed = [&seeds](const QString &id) {
        if (!seeds.contains(id))
            seeds.append(id);
    };
    for (const StorygraphQueryNodeHit &hit : nodeHits)
        addSeed(hit.node.id);
    for (const StorygraphQueryEdgeHit &hit : edgeHits) {
        addSeed(hit.edge.fromNodeID);
        addSeed(hit.edge.toNodeID);
    }
    if (seeds.isEmpty())
        return {};
    if (seeds.size() >= 2) {
        if (auto path = shortestStorygraphPath(seeds[0], seeds[1], edges, nodes))
            return *path;
    }
    return storygraphNeighbourSteps(seeds[0], edges, nodes);
}

std::optional<int> storygraphQuerySignalScore(const StorygraphSignal &signal, StorygraphQueryIntent intent,
                                              const QString &trimmedQuestion, const QStringList &terms)
{
    const QString text =
        QStringList{rawValue(signal.kind), rawValue(signal.level), signal.title, signal.detail}.join(u'\n');
    int score = intent == StorygraphQueryIntent::missing ? 12 : 0;
    if (!trimmedQuestion.isEmpty() && contains(text, trimmedQuestion))
        score += 12;
    for (const QString &term : terms) {
        if (contains(text, term))
            score += 8;
    }
    if (signal.level == StorygraphSignalLevel::urgent)
        score += 4;
    if (score < 1)
        return std::nullopt;
    return score;
}

QList<StorygraphSignal> storygraphQuerySignals(const QList<StorygraphSignal> &signalList,
                                               const QString &trimmedQuestion, const QStringList &terms,
                                               StorygraphQueryIntent intent)
{
    std::vector<std::pair<int, const StorygraphSignal *>> scored;
    for (const StorygraphSignal &signal : signalList) {
        if (const auto score = storygraphQuerySignalScore(signal, intent, trimmedQuestion, terms))
            scored.emplace_back(*score, &signal);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<StorygraphSignal> kept;
    for (const auto &entry : scored) {
        if (kept.size() == kStorygraphQuerySignalLimit)
            break;
        kept.append(*entry.second);
    }
    return kept;
}

StorygraphQueryResult storygraphQueryOf(const StorygraphStore &store, const QString &question, int limit)
{
    StorygraphQueryResult result;
    result.query = TextUnits::trimmed(question);
    result.intent = classifyStorygraphQueryIntent(result.query);
    const StorygraphNodeTable table = storygraphNodeTable(store.nodes);
    const QStringList terms = storygraphQueryTerms(result.query, store.nodes);
    // Every evidence line is folded and tested once, for the nodes and the edges.
    const Needles needles(result.query, terms);
    const std::vector<EdgeEvidence> evidence = edgeEvidenceOf(store.edges, needles);
    result.nodeHits =
        nodeHitsOf(store.nodes, terms, needles, evidenceTableOf(store.edges, needles, evidence), limit);
    result.edgeHits = edgeHitsOf(store.edges, table, terms, needles, evidence, limit);
    result.pathSteps = storygraphQueryPath(result.intent, result.nodeHits, result.edgeHits, store.edges, table);
    result.signalList = storygraphQuerySignals(store.signalList.value_or(QList<StorygraphSignal>{}), result.query,
                                               terms, result.intent);
    return result;
}
