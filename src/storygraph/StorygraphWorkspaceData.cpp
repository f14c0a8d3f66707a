/*
 * Turns a store of story nodes and edges into a read-only index, then turns that index plus a view
 * state, a query and a selection into a frame holding the lists to show.
 * buildStorygraphWorkspaceIndex does the work that depends on the store alone: search texts, title
 * ranks, edges by node and degrees. buildStorygraphWorkspaceFrame reads the shared index and must
 * go in order: hits seed the focus set, and the focus set decides which nodes survive the canvas
 * and character caps. Until records are copied into the frame, nodes and edges travel as positions
 * in index.nodes and index.edges, so a position means something only with the index it came from.
 */
#include "storygraph/StorygraphWorkspaceData.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/Json.h"
#include "app/KeptSortKeys.h"
#include "app/NaturalOrder.h"

using namespace Qt::StringLiterals;

namespace {

// The lower number sorts first and is compared before evidence and title, so under a cap the early
// kinds use up the room. With a limit of 3, one project, five characters and a chapter leave the
// project and two characters.
int storygraphKindPriority(StorygraphNodeKind kind)
{
    switch (kind) {
    case StorygraphNodeKind::project:
        return 0;
    case StorygraphNodeKind::character:
        return 1;
    case StorygraphNodeKind::hook:
        return 2;
    case StorygraphNodeKind::plot:
        return 3;
    case StorygraphNodeKind::event:
        return 4;
    case StorygraphNodeKind::world:
        return 5;
    case StorygraphNodeKind::chapter:
        return 6;
    case StorygraphNodeKind::relationship:
        return 7;
    }
    // Reached only by a value outside the enumerators, which then sorts with the last kind.
    return 7;
}

// The rank of a hit that neither its title, subtitle, chapter label nor summary holds.
int storygraphKindHitRank(StorygraphNodeKind kind)
{
    // The ranks start at 4 because storygraphSearchHits gives 0 to 3 to hits in a named field.
    // Each is the kind's display priority plus 4 (hook 2 + 4 = 6), so the two switches have to
    // change together.
    switch (kind) {
    case StorygraphNodeKind::project:
        return 4;
    case StorygraphNodeKind::character:
        return 5;
    case StorygraphNodeKind::hook:
        return 6;
    case StorygraphNodeKind::plot:
        return 7;
    case StorygraphNodeKind::event:
        return 8;
    case StorygraphNodeKind::world:
        return 9;
    case StorygraphNodeKind::chapter:
        return 10;
    case StorygraphNodeKind::relationship:
        return 11;
    }
    return 11;
}

// The kinds a view's canvas draws (none for the chapter matrix).
bool isWorkspaceCanvasKind(StorygraphViewKind view, StorygraphNodeKind kind)
{
    using K = StorygraphNodeKind;
    // A relationship node is drawn in the overview only. The chapter matrix accepts no kind, which
    // leaves its canvas without candidates, so the frame skips the edge scan too.
    switch (view) {
    case StorygraphViewKind::overview:
        return true;
    case StorygraphViewKind::characters:
        return kind == K::project || kind == K::character;
    case StorygraphViewKind::plot:
        return kind == K::project || kind == K::chapter || kind == K::plot;
    case StorygraphViewKind::hooks:
        return kind == K::project || kind == K::chapter || kind == K::hook;
    case StorygraphViewKind::timeline:
        return kind == K::project || kind == K::chapter || kind == K::event;
    case StorygraphViewKind::world:
        return kind == K::project || kind == K::world || kind == K::character;
    case StorygraphViewKind::chapterMatrix:
        return false;
    }
    return false;
}

// Two references count as the same when kind, label, path and anchor are all equal, case included.
QString workspaceEvidenceKey(const StorygraphEvidenceRef &ref)
{
    // The separator keeps neighbouring fields apart: without it kind "ab" with label "c" and kind
    // "a" with label "bc" would give one key.
    const QChar separator(u'\x1f');
    return ref.kind + separator + ref.label + separator + ref.relativePath + separator + ref.anchor;
}

// The display order over positions of `index`, stably.
void sortByDisplayPriority(QList<qsizetype> &positions, const StorygraphWorkspaceIndex &index)
{
    // Kind goes first, then more evidence, then the title. Comparing the ranks made at index time
    // keeps text comparison out of the sort, and full ties stay in the order the caller passed in.
    std::stable_sort(positions.begin(), positions.end(), [&index](qsizetype a, qsizetype b) {
        const StorygraphNode &x = index.nodes[a];
        const StorygraphNode &y = index.nodes[b];
        const int px = storygraphKindPriority(x.kind);
        const int py = storygraphKindPriority(y.kind);
        if (px != py)
            return px < py;
        if (x.evidenceRefs.size() != y.evidenceRefs.size())
            return x.evidenceRefs.size() > y.evidenceRefs.size();
        return index.titleRank[size_t(a)] < index.titleRank[size_t(b)];
    });
}

// The list is taken by value, so sorting and cutting it leaves the caller's list as it was.
QList<qsizetype> limitedPositions(QList<qsizetype> positions, int limit, const StorygraphWorkspaceIndex &index)
{
    sortByDisplayPriority(positions, index);
    // qMax turns a negative limit into an empty result instead of a negative size.
    if (positions.size() > limit)
        positions.resize(qMax(0, limit));
    return positions;
}

// Puts the focused nodes first and fills the remaining room with the nodes that would be shown
// without a focus. With limit 5, capped A B C D E and focused C and X, the result is C X in
// display order, then A B D. The two groups are each sorted, but the result as a whole is not.
QList<qsizetype> focusNarrowedPositions(const QList<qsizetype> &base, int limit, const QSet<QString> &focus,
                                        const StorygraphWorkspaceIndex &index)
{
    QList<qsizetype> capped = limitedPositions(base, limit, index);
    if (focus.isEmpty())
        return capped;
    QList<qsizetype> matched;
    QSet<QString> matchedIDs;
    for (const qsizetype i : base) {
        if (focus.contains(index.nodes[i].id)) {
            matched.append(i);
            matchedIDs.insert(index.nodes[i].id);
        }
    }
    // A focus that touches nothing in this base, such as a hit of a kind the view does not draw,
    // falls back to the plain capped list rather than emptying the view.
    if (matched.isEmpty())
        return capped;
    QList<qsizetype> result = limitedPositions(matched, limit, index);
    for (const qsizetype i : std::as_const(capped)) {
        if (result.size() >= limit)
            break;
        // A focused node may also be in the capped list; checking the matched ids keeps it from
        // being added a second time.
        if (!matchedIDs.contains(index.nodes[i].id))
            result.append(i);
    }
    if (result.size() > limit)
        result.resize(qMax(0, limit));
    return result;
}

} // namespace

StorygraphTint storygraphKindTint(StorygraphNodeKind kind)
{
    switch (kind) {
    case StorygraphNodeKind::project:
        return StorygraphTint::accent;
    case StorygraphNodeKind::chapter:
        return StorygraphTint::blue;
    case StorygraphNodeKind::character:
        return StorygraphTint::green;
    case StorygraphNodeKind::relationship:
        return StorygraphTint::pink;
    case StorygraphNodeKind::plot:
        return StorygraphTint::orange;
    case StorygraphNodeKind::hook:
        return StorygraphTint::red;
    case StorygraphNodeKind::event:
        return StorygraphTint::purple;
    case StorygraphNodeKind::world:
        return StorygraphTint::cyan;
    }
    return StorygraphTint::accent;
}

// Characters and relationships share one view, so this mapping cannot be turned back into a kind.
StorygraphViewKind viewKindForNodeKind(StorygraphNodeKind kind)
{
    switch (kind) {
    case StorygraphNodeKind::project:
        return StorygraphViewKind::overview;
    case StorygraphNodeKind::chapter:
        return StorygraphViewKind::chapterMatrix;
    case StorygraphNodeKind::character:
    case StorygraphNodeKind::relationship:
        return StorygraphViewKind::characters;
    case StorygraphNodeKind::plot:
        return StorygraphViewKind::plot;
    case StorygraphNodeKind::hook:
        return StorygraphViewKind::hooks;
    case StorygraphNodeKind::event:
        return StorygraphViewKind::timeline;
    case StorygraphNodeKind::world:
        return StorygraphViewKind::world;
    }
    return StorygraphViewKind::overview;
}

double storygraphDisplayZoom(double zoom)
{
    // NaN compares false with everything and would pass through the min and max below unchanged,
    // so it is caught first. Infinities take the initial zoom as well, not the nearest bound.
    if (!std::isfinite(zoom))
        return StorygraphViewState::kInitialZoom;
    return std::min(std::max(zoom, StorygraphViewState::kMinimumZoom), StorygraphViewState::kMaximumZoom);
}

// The result is never empty: a blank label gives way to the kind, and a blank kind to the fixed
// word. The relation order and the incident edge order sort by this same text.
QString edgeDisplayLabel(const StorygraphEdge &edge)
{
    QString text = edge.label.trimmed();
    if (text.isEmpty())
        text = edge.kind.trimmed();
    return text.isEmpty() ? u"关系"_s : text;
}

QString nodeSearchText(const StorygraphNode &node)
{
    QStringList evidence;
    evidence.reserve(node.evidenceRefs.size());
    for (const StorygraphEvidenceRef &ref : node.evidenceRefs)
        evidence.append(QStringList{ref.kind, ref.label, ref.relativePath, ref.anchor}.join(u' '));
    // The fields are joined with spaces into one text, so a query may match across a border: title
    // "Lin" and subtitle "Captain" are found by "Lin Captain". No single field holds that query,
    // so such a hit is ranked by its kind.
    return QStringList{node.title,        node.subtitle,     node.status,         node.summary,
                       node.chapterLabel, node.relativePath, rawValue(node.kind), evidence.join(u' ')}
        .join(u' ');
}

// Gives the order of sortByDisplayPriority to nodes that come without an index. There are no title
// ranks to read here, so a sort key is made per title first, once rather than in each comparison.
// The two comparators must stay alike for both paths to agree.
QList<StorygraphNode> limitedNodes(const QList<StorygraphNode> &nodes, int limit)
{
    std::vector<qsizetype> order(size_t(nodes.size()));
    std::iota(order.begin(), order.end(), 0);
    std::vector<NaturalOrder::SortKey> keys;
    keys.reserve(order.size());
    for (const StorygraphNode &node : nodes)
        keys.push_back(NaturalOrder::sortKey(node.title));
    // Positions are sorted, not nodes, which keeps keys[i] matched to nodes[i] and copies only the
    // nodes that make the cut.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const StorygraphNode &x = nodes[a];
        const StorygraphNode &y = nodes[b];
        const int px = storygraphKindPriority(x.kind);
        const int py = storygraphKindPriority(y.kind);
        if (px != py)
            return px < py;
        if (x.evidenceRefs.size() != y.evidenceRefs.size())
            return x.evidenceRefs.size() > y.evidenceRefs.size();
        return NaturalOrder::keyLess(keys[size_t(a)], keys[size_t(b)]);
    });
    QList<StorygraphNode> result;
    const qsizetype count = std::min<qsizetype>(qMax(0, limit), nodes.size());
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(nodes[order[size_t(i)]]);
    return result;
}

// The counterpart of focusNarrowedPositions for plain node lists, with the same fallback to the
// capped list and the same order: focused first, then fillers.
QList<StorygraphNode> focusNarrowedNodes(const QList<StorygraphNode> &base, int limit, const QSet<QString> &focus)
{
    QList<StorygraphNode> capped = limitedNodes(base, limit);
    if (focus.isEmpty())
        return capped;
    QList<StorygraphNode> matched;
    QSet<QString> matchedIDs;
    for (const StorygraphNode &node : base) {
        if (focus.contains(node.id)) {
            matched.append(node);
            matchedIDs.insert(node.id);
        }
    }
    if (matched.isEmpty())
        return capped;
    QList<StorygraphNode> result = limitedNodes(matched, limit);
    for (const StorygraphNode &node : std::as_const(capped)) {
        if (result.size() >= limit)
            break;
        if (!matchedIDs.contains(node.id))
            result.append(node);
    }
    return result;
}

// An edge needs both ends in `ids`; a self-loop passes when its one node is there. The input order
// is kept.
QList<StorygraphEdge> edgesBetween(const QList<StorygraphEdge> &edges, const QSet<QString> &ids)
{
    QList<StorygraphEdge> result;
    for (const StorygraphEdge &edge : edges) {
        if (ids.contains(edge.fromNodeID) && ids.contains(edge.toNodeID))
            result.append(edge);
    }
    return result;
}

// The first of several equal references stays and the order is kept, so callers put the references
// that should lead at the front.
QList<StorygraphEvidenceRef> uniqueEvidenceRefs(const QList<StorygraphEvidenceRef> &refs)
{
    QList<StorygraphEvidenceRef> result;
    QSet<QString> seen;
    for (const StorygraphEvidenceRef &ref : refs) {
        const QString key = workspaceEvidenceKey(ref);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(ref);
    }
    return result;
}

// One non-blank value is enough: the node's own path, a path in its evidence, or a setting id.
// Whether the path leads to an existing file is not checked here.
bool canOpenNodeSource(const StorygraphNode &node)
{
    if (!node.relativePath.trimmed().isEmpty())
        return true;
    for (const StorygraphEvidenceRef &ref : node.evidenceRefs) {
        if (!ref.relativePath.trimmed().isEmpty())
            return true;
    }
    return !node.sourceSettingID.trimmed().isEmpty();
}

QString deltaReviewStatusText(const StorygraphDeltaProposalStore &proposal)
{
    // A pending proposal with no operations reads the same as one that is not pending.
    if (proposal.status == StorygraphDeltaProposalStatus::pendingReview && !proposal.operations.isEmpty())
        return QString::number(proposal.operations.size()) + u" 项变更"_s;
    return u"无待审变更"_s;
}

// ---------------------------------------------------------------- the index

const StorygraphNode *StorygraphWorkspaceIndex::node(const QString &id) const
{
    // The pointer refers into this index's own list, so it must not outlive the index. An unknown
    // id gives null.
    const auto found = nodeIndexByID.constFind(id);
    return found == nodeIndexByID.cend() ? nullptr : &nodes[*found];
}

// Positions are not range-checked here and must come from this index. Order and repeats carry over
// to the result.
QList<StorygraphNode> StorygraphWorkspaceIndex::nodesAt(const QList<qsizetype> &positions) const
{
    QList<StorygraphNode> result;
    result.reserve(positions.size());
    for (const qsizetype i : positions)
        result.append(nodes[i]);
    return result;
}

QList<StorygraphEdge> StorygraphWorkspaceIndex::edgesAt(const QList<qsizetype> &positions) const
{
    QList<StorygraphEdge> result;
    result.reserve(positions.size());
    for (const qsizetype i : positions)
        result.append(edges[i]);
    return result;
}

QList<StorygraphEdge> StorygraphWorkspaceIndex::edgesOf(const QString &id) const
{
    // An unknown id yields an empty list. A self-loop is listed twice, because the index files
    // each edge once under each of its ends.
    return edgesAt(storygraphEdgesByNode.value(id));
}

// The steps depend on each other: the character order needs the degrees and title ranks, and the
// relation order needs the character ids and degrees. `titleKeys` may be null, in which case the
// sort keys are made on the spot.
std::shared_ptr<const StorygraphWorkspaceIndex> buildStorygraphWorkspaceIndex(const StorygraphStore &store,
                                                                              KeptSortKeys *titleKeys)
{
    auto index = std::make_shared<StorygraphWorkspaceIndex>();
    index->nodes = store.nodes;
    index->edges = store.edges;
    // An absent list in the store becomes an empty one, so readers of the index have no optional
    // to test.
    index->worldMaps = store.worldMaps.value_or(QList<StorygraphWorldMap>());
    index->signalList = store.signalList.value_or(QList<StorygraphSignal>());
    const QList<StorygraphNode> &nodes = index->nodes;
    const QList<StorygraphEdge> &edges = index->edges;
    const qsizetype nodeCount = nodes.size();

    index->nodeIndexByID.reserve(nodeCount);
    index->searchTexts.reserve(nodeCount);
    index->searchUnits.reserve(size_t(nodeCount));
    QStringList titles;
    titles.reserve(nodeCount);
    for (qsizetype i = 0; i < nodeCount; ++i) {
        const StorygraphNode &node = nodes[i];
        // With a repeated id the first node wins the lookup, where a bare insert would let the
        // last one replace it. The later nodes still keep their positions in the lists.
        if (!index->nodeIndexByID.contains(node.id))
            index->nodeIndexByID.insert(node.id, i);
        QString text = nodeSearchText(node);
        // The units are built before the text is moved into searchTexts; the other way round they
        // would be built from a moved-from string. Both lists get one entry per node, so position
        // i means the same node in each.
        index->searchUnits.emplace_back(text);
        index->searchTexts.append(std::move(text));
        titles.append(node.title);
        switch (node.kind) {
        case StorygraphNodeKind::chapter:
            ++index->chapterNodeCount;
            break;
        case StorygraphNodeKind::plot:
            ++index->plotNodeCount;
            break;
        case StorygraphNodeKind::hook:
            ++index->hookNodeCount;
            break;
        case StorygraphNodeKind::event:
            ++index->eventNodeCount;
            break;
        default:
            break;
        }
        // A status that contains both phrases is still counted once.
        if (node.status.contains(u"自动投影"_s) || node.status.contains(u"文本引用"_s))
            ++index->autoSeedCount;
    }
    for (const StorygraphSignal &signal : std::as_const(index->signalList)) {
        if (signal.kind == StorygraphSignalKind::hookUrgency)
            ++index->hookUrgencySignalCount;
    }

    // The titles' natural order as one integer per node.
    {
        const std::vector<NaturalOrder::SortKey> keys = [&] {
            if (titleKeys)
                return titleKeys->keysOf(titles);
            std::vector<NaturalOrder::SortKey> made;
            made.reserve(size_t(nodeCount));
            for (const QString &title : std::as_const(titles))
                made.push_back(NaturalOrder::sortKey(title));
            return made;
        }();
        std::vector<qsizetype> order(static_cast<size_t>(nodeCount));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
            return NaturalOrder::keyLess(keys[size_t(a)], keys[size_t(b)]);
        });
        index->titleRank.assign(size_t(nodeCount), 0);
        int rank = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            // In sorted order, a neighbour that is not less is equal, so equal titles share a
            // rank: A, B, B, C get 0, 1, 1, 2. Distinct ranks would break the ties that the later
            // sorts settle by other means or by position.
            if (i > 0 && NaturalOrder::keyLess(keys[size_t(order[i - 1])], keys[size_t(order[i])]))
                ++rank;
            index->titleRank[size_t(order[i])] = rank;
        }
    }

    // Edges are walked in store order, so each node's list holds ascending positions. A self-loop
    // adds 2 to its node's degree, since the degree counts edge ends and not neighbours.
    for (qsizetype e = 0; e < edges.size(); ++e) {
        const StorygraphEdge &edge = edges[e];
        index->storygraphEdgesByNode[edge.fromNodeID].append(e);
        index->storygraphEdgesByNode[edge.toNodeID].append(e);
        index->characterDegrees[edge.fromNodeID] += 1;
        index->characterDegrees[edge.toNodeID] += 1;
    }

    QSet<QString> characterIDs;
    for (qsizetype i = 0; i < nodeCount; ++i) {
        if (nodes[i].kind == StorygraphNodeKind::character) {
            index->characterNodes.append(i);
            characterIDs.insert(nodes[i].id);
        } else if (nodes[i].kind == StorygraphNodeKind::world) {
            index->worldNodes.append(i);
        }
    }
    // Indexing a QList through a const reference avoids the detach check that a non-const access
    // makes on each call inside the sort.
    const StorygraphWorkspaceIndex &built = *index;
    // The best-connected characters come first, and the degree counts edges to nodes of other
    // kinds too. The frame sorts this list again by evidence and title, so there the order made
    // here decides only between characters equal in both.
    std::stable_sort(index->characterNodes.begin(), index->characterNodes.end(), [&built](qsizetype a, qsizetype b) {
        const int da = built.degree(built.nodes[a].id);
        const int db = built.degree(built.nodes[b].id);
        if (da != db)
            return da > db;
        return built.titleRank[size_t(a)] < built.titleRank[size_t(b)];
    });
    std::stable_sort(index->worldNodes.begin(), index->worldNodes.end(), [&built](qsizetype a, qsizetype b) {
        return built.titleRank[size_t(a)] < built.titleRank[size_t(b)];
    });

    QList<qsizetype> relations;
    QStringList relationTexts;
    for (qsizetype e = 0; e < edges.size(); ++e) {
        const StorygraphEdge &edge = edges[e];
        // Self-loops and edges with an end that is not a character are left out. Both lists grow
        // together, so relationTexts[r] belongs to the edge at relations[r].
        if (edge.fromNodeID != edge.toNodeID && characterIDs.contains(edge.fromNodeID) &&
            characterIDs.contains(edge.toNodeID)) {
            relations.append(e);
            relationTexts.append(edgeDisplayLabel(edge));
        }
    }
    {
        std::vector<NaturalOrder::SortKey> keys;
        keys.reserve(size_t(relations.size()));
        for (const QString &text : std::as_const(relationTexts))
            keys.push_back(NaturalOrder::sortKey(text));
        std::vector<qsizetype> order(size_t(relations.size()));
        std::iota(order.begin(), order.end(), 0);
        // The weight is the sum of both ends' degrees: ends of 5 and 2 give 7 and go ahead of ends
        // of 4 and 2. `r` is a position in `relations`, which in turn holds the position in
        // `edges`.
        const auto weight = [&](qsizetype r) {
            const StorygraphEdge &edge = edges[relations[r]];
            return built.degree(edge.fromNodeID) + built.degree(edge.toNodeID);
        };
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const int wa = weight(a);
            const int wb = weight(b);
            if (wa != wb)
                return wa > wb;
            return NaturalOrder::keyLess(keys[size_t(a)], keys[size_t(b)]);
        });
        index->characterRelationEdges.reserve(relations.size());
        // Translates the sorted places back into edge positions, the form the frame reads.
        for (const qsizetype r : order)
            index->characterRelationEdges.append(relations[r]);
    }
    return index;
}

// ---------------------------------------------------------------- the frame

int StorygraphWorkspaceFrame::hiddenCanvasNodeCount() const
{
    // Candidates are counted before the cap, so the difference is what the cap left out; it does
    // not go below zero.
    return qMax(0, canvasCandidateNodeCount - int(visibleCanvasNodes.size()));
}

int StorygraphWorkspaceFrame::hiddenCanvasEdgeCount() const
{
    return qMax(0, canvasCandidateEdgeCount - int(visibleCanvasEdges.size()));
}

QString StorygraphWorkspaceFrame::canvasCapNotice(const QString &prefix) const
{
    const int hiddenNodes = hiddenCanvasNodeCount();
    const int hiddenEdges = hiddenCanvasEdgeCount();
    // With nothing hidden the notice says where facts are edited; otherwise it gives both counts,
    // even when one of them is 0.
    if (hiddenNodes + hiddenEdges == 0)
        return prefix + u" 事实修改请回到正文、交接记录、Memory Delta 或 Story Bible 提案。"_s;
    return prefix + u" 当前为流畅展示隐藏 "_s + QString::number(hiddenNodes) + u" 个节点、"_s +
           QString::number(hiddenEdges) + u" 条关系；让右侧 AI 按卷、人物线或伏笔线聚焦可查看更多。"_s;
}

const StorygraphNode *StorygraphWorkspaceFrame::otherEndpointNode(const StorygraphEdge &edge,
                                                                  const QString &nodeID) const
{
    if (!index)
        return nullptr;
    // The edge is expected to touch `nodeID`; for one that does not, the from end is returned. A
    // self-loop gives the node itself, and an end the index does not know gives null.
    return index->node(edge.fromNodeID == nodeID ? edge.toNodeID : edge.fromNodeID);
}

QList<qsizetype> storygraphSearchHits(const StorygraphWorkspaceIndex &index, const QString &query)
{
    QList<qsizetype> result;
    if (query.isEmpty())
        return result;
    const CaseInsensitiveNeedle needle(query);
    QList<qsizetype> hits;
    std::vector<int> ranks;
    for (qsizetype i = 0; i < index.nodes.size(); ++i) {
        // The joined text of the node decides whether it is a hit at all; the fields are searched
        // one by one only for hits, to rank them.
        if (!needle.isIn(index.searchTexts[i], index.searchUnits[size_t(i)]))
            continue;
        const StorygraphNode &node = index.nodes[i];
        int rank = storygraphKindHitRank(node.kind);
        // The first matching field settles the rank, so a query found in both title and summary
        // ranks 0. A match only in status, path, kind or evidence keeps the kind's rank of 4 or
        // more.
        if (needle.isIn(node.title))
            rank = 0;
        else if (needle.isIn(node.subtitle))
            rank = 1;
        else if (needle.isIn(node.chapterLabel))
            rank = 2;
        else if (needle.isIn(node.summary))
            rank = 3;
        hits.append(i);
        ranks.push_back(rank);
    }
    std::vector<qsizetype> order(static_cast<size_t>(hits.size()));
    std::iota(order.begin(), order.end(), 0);
    // `order` holds places in `hits` and `ranks`, which run in parallel, while titleRank takes
    // node positions, hence the step through hits[a]. Hits equal in rank and title stay in store
    // order.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (ranks[size_t(a)] != ranks[size_t(b)])
            return ranks[size_t(a)] < ranks[size_t(b)];
        return index.titleRank[size_t(hits[a])] < index.titleRank[size_t(hits[b])];
    });
    result.reserve(hits.size());
    for (const qsizetype h : order)
        result.append(hits[h]);
    return result;
}

StorygraphWorkspaceFrame buildStorygraphWorkspaceFrame(const std::shared_ptr<const StorygraphWorkspaceIndex> &shared,
                                                       const StorygraphViewState &viewState, const QString &query,
                                                       const QString &selectedID)
{
    namespace L = StorygraphWorkspaceLimits;
    StorygraphWorkspaceFrame frame;
    // Without an index the frame gets an empty one, so the rest can dereference it and simply
    // finds nothing. Sharing ownership keeps the index alive as long as the frame.
    frame.index = shared ? shared : std::make_shared<const StorygraphWorkspaceIndex>();
    const StorygraphWorkspaceIndex &index = *frame.index;
    frame.selectedView = viewState.selectedView;
    // A query of blanks becomes empty and counts as no search.
    frame.query = query.trimmed();
    frame.selectedID = selectedID;

    // Search hits.
    if (!frame.query.isEmpty()) {
        // The whole list of hits is kept; the chips and the focus seeds are each taken from its
        // front, with their own limits.
        frame.searchHitPositions = storygraphSearchHits(index, frame.query);
        for (qsizetype i = 0; i < std::min<qsizetype>(L::hitChipLimit, frame.searchHitPositions.size()); ++i)
            frame.hitChipNodes.append(index.nodes[frame.searchHitPositions[i]]);
    }

    // The focus set: the first hits and the selection, and their one-hop neighbours.
    QStringList seeds;
    for (qsizetype i = 0; i < std::min<qsizetype>(L::focusSeedLimit, frame.searchHitPositions.size()); ++i)
        seeds.append(index.nodes[frame.searchHitPositions[i]].id);
    if (!selectedID.isEmpty())
        seeds.append(selectedID);
    for (const QString &id : std::as_const(seeds))
        frame.focusedStorygraphNodeIDs.insert(id);
    // The loop runs over the seeds and not the growing set: this keeps the focus at one hop, and
    // inserting into a QSet while iterating it could invalidate the iterator.
    for (const QString &id : std::as_const(seeds)) {
        for (const qsizetype e : index.storygraphEdgesByNode.value(id)) {
            const StorygraphEdge &edge = index.edges[e];
            if (edge.fromNodeID == id)
                frame.focusedStorygraphNodeIDs.insert(edge.toNodeID);
            if (edge.toNodeID == id)
                frame.focusedStorygraphNodeIDs.insert(edge.fromNodeID);
        }
    }
    const QSet<QString> &focus = frame.focusedStorygraphNodeIDs;

    // Canvas.
    QList<qsizetype> canvasBase;
    for (qsizetype i = 0; i < index.nodes.size(); ++i) {
        if (isWorkspaceCanvasKind(frame.selectedView, index.nodes[i].kind))
            canvasBase.append(i);
    }
    // Counted before narrowing, so that hiddenCanvasNodeCount can tell how many nodes the cap
    // removed.
    frame.canvasCandidateNodeCount = int(canvasBase.size());
    const QList<qsizetype> canvasNodes = focusNarrowedPositions(canvasBase, L::canvasNodeLimit, focus, index);
    frame.visibleCanvasNodes = index.nodesAt(canvasNodes);
    QSet<QString> canvasIDs;
    for (const StorygraphNode &node : std::as_const(frame.visibleCanvasNodes))
        canvasIDs.insert(node.id);
    if (!canvasIDs.isEmpty()) {
        for (const StorygraphEdge &edge : index.edges) {
            if (canvasIDs.contains(edge.fromNodeID) && canvasIDs.contains(edge.toNodeID)) {
                // Counting goes on after the list is full, and hiddenCanvasEdgeCount relies on
                // that. Only edges between two shown nodes count, so an edge to a hidden node is
                // not reported as hidden.
                ++frame.canvasCandidateEdgeCount;
                if (frame.visibleCanvasEdges.size() < L::canvasEdgeLimit)
                    frame.visibleCanvasEdges.append(edge);
            }
        }
    }

    // Character relation graph.
    const QList<qsizetype> characters =
        focusNarrowedPositions(index.characterNodes, L::characterNodeLimit, focus, index);
    frame.visibleCharacterNodes = index.nodesAt(characters);
    QSet<QString> characterIDs;
    for (const StorygraphNode &node : std::as_const(frame.visibleCharacterNodes)) {
        characterIDs.insert(node.id);
        // With a repeated id the first shown node is kept, while the list beside it still holds
        // both.
        if (!frame.visibleCharacterNodesByID.contains(node.id))
            frame.visibleCharacterNodesByID.insert(node.id, node);
    }
    // These edges are already sorted by weight, so stopping at the limit keeps the heaviest ones.
    // No total is needed here, which is why this loop may break early and the canvas loop may not.
    for (const qsizetype e : index.characterRelationEdges) {
        if (frame.visibleCharacterEdges.size() >= L::characterEdgeLimit)
            break;
        const StorygraphEdge &edge = index.edges[e];
        if (characterIDs.contains(edge.fromNodeID) && characterIDs.contains(edge.toNodeID))
            frame.visibleCharacterEdges.append(edge);
    }

    // The inspected node.
    if (const StorygraphNode *selected = selectedID.isEmpty() ? nullptr : index.node(selectedID)) {
        // An empty or unknown selection skips this block and leaves the inspector's fields at
        // their defaults.
        frame.inspectedStorygraphNode = *selected;
        QList<StorygraphEdge> incident = index.edgesOf(selectedID);
        // Sorted before the neighbours are gathered, because neighbours, chapters and edge
        // evidence all follow this order.
        NaturalOrder::sortListBy(incident, [](const StorygraphEdge &edge) { return edgeDisplayLabel(edge); });
        frame.selectedNodeIncidentEdges = incident;
        QSet<QString> taken;
        for (const StorygraphEdge &edge : std::as_const(incident)) {
            // Several edges to one node give one neighbour, placed by the first of them. An end
            // without a node is skipped, and a self-loop makes the node its own neighbour.
            const QString other = edge.fromNodeID == selectedID ? edge.toNodeID : edge.fromNodeID;
            if (taken.contains(other))
                continue;
            taken.insert(other);
            if (const StorygraphNode *neighbour = index.node(other))
                frame.selectedNodeNeighbours.append(*neighbour);
        }
        {
            const StorygraphNode &node = *frame.inspectedStorygraphNode;
            QSet<QString> chapters;
            // A selected chapter leads its own references; recording its id keeps a self-loop from
            // listing it again.
            if (node.kind == StorygraphNodeKind::chapter) {
                frame.chapterReferences.append(node);
                chapters.insert(node.id);
            }
            for (const StorygraphNode &neighbour : std::as_const(frame.selectedNodeNeighbours)) {
                if (neighbour.kind == StorygraphNodeKind::chapter && !chapters.contains(neighbour.id)) {
                    chapters.insert(neighbour.id);
                    frame.chapterReferences.append(neighbour);
                }
            }
            // The node's own references go in first, so when an edge repeats one, the node's copy
            // and its place are kept.
            QList<StorygraphEvidenceRef> evidence = node.evidenceRefs;
            for (const StorygraphEdge &edge : std::as_const(incident))
                evidence.append(edge.evidenceRefs);
            frame.inspectedEvidence = uniqueEvidenceRefs(evidence);
        }
    }
    return frame;
}
