#include "storygraph/StorygraphQuery.h"

#include <algorithm>
#include <deque>

#include <QSet>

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

// The title test goes both ways.
bool titleMatches(const QString &title, const QString &term)
{
    return contains(title, term) || contains(term, title);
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

StorygraphEvidenceTable storygraphEvidenceTable(const QList<StorygraphEdge> &edges)
{
    StorygraphEvidenceTable table;
    auto append = [&table](const QString &nodeID, const QString &lines) {
        QString &entry = table[nodeID];
        if (!entry.isEmpty())
            entry += u'\n';
        entry += lines;
    };
    for (const StorygraphEdge &edge : edges) {
        if (edge.evidenceRefs.isEmpty())
            continue;
        QStringList lines;
        lines.reserve(edge.evidenceRefs.size());
        for (const StorygraphEvidenceRef &ref : edge.evidenceRefs)
            lines.append(evidenceLine(ref));
        const QString joined = lines.join(u'\n');
        append(edge.fromNodeID, joined);
        append(edge.toNodeID, joined);
    }
    return table;
}

std::optional<StorygraphQueryNodeHit> makeStorygraphQueryNodeHit(const StorygraphNode &node,
                                                                 const QString &trimmedQuestion,
                                                                 const QStringList &terms,
                                                                 const StorygraphEvidenceTable &evidence)
{
    qint64 score = 0;
    QStringList reasons;
    if (!trimmedQuestion.isEmpty() && titleMatches(node.title, trimmedQuestion)) {
        score += 30;
        reasons.append(QStringLiteral("标题命中"));
    }
    if (!terms.isEmpty()) {
        struct Field {
            const QString &text;
            QStringView label;
            int weight;
        };
        const QString kindText = rawValue(node.kind);
        const Field fields[] = {{node.subtitle, u"副标题", 10},    {node.status, u"状态", 10},
                                {node.summary, u"摘要", 8},        {node.chapterLabel, u"章节", 8},
                                {node.relativePath, u"来源", 6},   {kindText, u"类型", 6}};
        QStringList lines;
        lines.reserve(node.evidenceRefs.size() + 1);
        for (const StorygraphEvidenceRef &ref : node.evidenceRefs)
            lines.append(evidenceLine(ref));
        if (const auto found = evidence.constFind(node.id); found != evidence.constEnd())
            lines.append(*found);
        const QString evidenceText = lines.join(u'\n');

        for (const QString &term : terms) {
            if (titleMatches(node.title, term)) {
                score += 18;
                reasons.append(QStringLiteral("标题：") + term);
            }
            for (const Field &field : fields) {
                if (contains(field.text, term)) {
                    score += field.weight;
                    reasons.append(field.label + QStringLiteral("：") + term);
                }
            }
            if (contains(evidenceText, term)) {
                score += 7;
                reasons.append(QStringLiteral("证据：") + term);
            }
        }
    }
    if (score < 1)
        return std::nullopt;
    return StorygraphQueryNodeHit{node, score, joinedReasons(reasons)};
}

QList<StorygraphQueryNodeHit> storygraphQueryNodeHits(const QList<StorygraphNode> &nodes,
                                                      const QList<StorygraphEdge> &edges,
                                                      const QString &trimmedQuestion, const QStringList &terms,
                                                      int limit)
{
    // Without terms only the whole-question title test can score: no evidence needed.
    const StorygraphEvidenceTable evidence = terms.isEmpty() ? StorygraphEvidenceTable() : storygraphEvidenceTable(edges);
    QList<StorygraphQueryNodeHit> hits;
    for (const StorygraphNode &node : nodes) {
        if (auto hit = makeStorygraphQueryNodeHit(node, trimmedQuestion, terms, evidence))
            hits.append(std::move(*hit));
    }
    sortHits(hits, [](const StorygraphQueryNodeHit &hit) { return hit.node.title; });
    return hits.mid(0, std::max(limit, 1));
}

QString storygraphEdgeRelationText(const StorygraphEdge &edge)
{
    return TextUnits::isBlank(edge.label) ? edge.kind : edge.label;
}

std::optional<StorygraphQueryEdgeHit> makeStorygraphQueryEdgeHit(const StorygraphEdge &edge,
                                                                 const StorygraphNodeTable &nodes,
                                                                 const QString &trimmedQuestion,
                                                                 const QStringList &terms)
{
    const StorygraphNode *from = nodes.value(edge.fromNodeID);
    const StorygraphNode *to = nodes.value(edge.toNodeID);
    const QString fromTitle = from ? from->title : edge.fromNodeID;
    const QString toTitle = to ? to->title : edge.toNodeID;

    QStringList evidence;
    evidence.reserve(edge.evidenceRefs.size());
    for (const StorygraphEvidenceRef &ref : edge.evidenceRefs)
        evidence.append(evidenceLine(ref));
    const QString fullText = QStringList{edge.kind,
                                         edge.label,
                                         edge.status,
                                         fromTitle,
                                         toTitle,
                                         from ? from->summary : QString(),
                                         to ? to->summary : QString(),
                                         evidence.join(u' ')}
                                 .join(u'\n');

    qint64 score = 0;
    QStringList reasons;
    if (!trimmedQuestion.isEmpty() && contains(fullText, trimmedQuestion)) {
        score = 18;
        reasons.append(QStringLiteral("关系全文命中"));
    }
    for (const QString &term : terms) {
        if (contains(fullText, term)) {
            score += 10;
            reasons.append(QStringLiteral("关系：") + term);
        }
    }
    if (!terms.isEmpty()) {
        const bool fromMatched = std::any_of(terms.cbegin(), terms.cend(),
                                             [&fromTitle](const QString &term) { return titleMatches(fromTitle, term); });
        const bool toMatched = fromMatched && std::any_of(terms.cbegin(), terms.cend(), [&toTitle](const QString &term) {
                                   return titleMatches(toTitle, term);
                               });
        if (toMatched) {
            score += 24;
            reasons.append(QStringLiteral("两端节点同时命中"));
        }
    }
    if (score < 1)
        return std::nullopt;
    return StorygraphQueryEdgeHit{edge, fromTitle, toTitle, score, joinedReasons(reasons)};
}

QList<StorygraphQueryEdgeHit> storygraphQueryEdgeHits(const QList<StorygraphEdge> &edges,
                                                      const StorygraphNodeTable &nodes,
                                                      const QString &trimmedQuestion, const QStringList &terms,
                                                      int limit)
{
    QList<StorygraphQueryEdgeHit> hits;
    for (const StorygraphEdge &edge : edges) {
        if (auto hit = makeStorygraphQueryEdgeHit(edge, nodes, trimmedQuestion, terms))
            hits.append(std::move(*hit));
    }
    sortHits(hits, [](const StorygraphQueryEdgeHit &hit) { return hit.fromTitle; });
    return hits.mid(0, std::max(limit, 1));
}

std::optional<QList<StorygraphQueryPathStep>> shortestStorygraphPath(const QString &start, const QString &target,
                                                                    const QList<StorygraphEdge> &edges,
                                                                    const StorygraphNodeTable &nodes)
{
    struct Neighbour {
        QString id;
        const StorygraphEdge *edge;
    };
    QHash<QString, QList<Neighbour>> adjacency;
    for (const StorygraphEdge &edge : edges) {
        adjacency[edge.fromNodeID].append(Neighbour{edge.toNodeID, &edge});
        adjacency[edge.toNodeID].append(Neighbour{edge.fromNodeID, &edge});
    }

    // Breadth first with each station's way back: every node is reached once,
    // by the first path that gets there, as a queue of whole paths would.
    struct Station {
        QString id;
        const StorygraphEdge *via;
        qsizetype previous; // index into `stations`, -1 for the start
        int stationCount;
    };
    std::vector<Station> stations{Station{start, nullptr, -1, 1}};
    QSet<QString> visited{start};
    std::optional<qsizetype> found;
    for (qsizetype next = 0; next < qsizetype(stations.size()); ++next) {
        if (stations[size_t(next)].id == target) {
            found = next;
            break;
        }
        if (stations[size_t(next)].stationCount > kStorygraphPathEdgeLimit)
            continue;
        const auto neighbours = adjacency.constFind(stations[size_t(next)].id);
        if (neighbours == adjacency.constEnd())
            continue;
        for (const Neighbour &neighbour : *neighbours) {
            if (visited.contains(neighbour.id))
                continue;
            visited.insert(neighbour.id);
            stations.push_back(Station{neighbour.id, neighbour.edge, next, stations[size_t(next)].stationCount + 1});
        }
    }
    if (!found)
        return std::nullopt;

    QList<StorygraphQueryPathStep> steps;
    for (qsizetype at = *found; at >= 0; at = stations[size_t(at)].previous) {
        const Station &station = stations[size_t(at)];
        if (const StorygraphNode *node = nodes.value(station.id))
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
    result.nodeHits = storygraphQueryNodeHits(store.nodes, store.edges, result.query, terms, limit);
    result.edgeHits = storygraphQueryEdgeHits(store.edges, table, result.query, terms, limit);
    result.pathSteps = storygraphQueryPath(result.intent, result.nodeHits, result.edgeHits, store.edges, table);
    result.signalList = storygraphQuerySignals(store.signalList.value_or(QList<StorygraphSignal>{}), result.query,
                                               terms, result.intent);
    return result;
}
