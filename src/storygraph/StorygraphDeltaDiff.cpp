#include "storygraph/StorygraphDeltaDiff.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QChar kRecordSeparator = QChar(0x1E);
constexpr QChar kUnitSeparator = QChar(0x1F);

// The position of each element's id, the later one of a repeated id.
template <typename T>
QHash<QString, qsizetype> lastIndexByID(const QList<T> &items)
{
    QHash<QString, qsizetype> index;
    index.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        index.insert(items[i].id, i);
    return index;
}

QStringList idsInCodePointOrder(const QHash<QString, qsizetype> &index)
{
    QStringList ids = index.keys();
    std::sort(ids.begin(), ids.end(),
              [](const QString &a, const QString &b) { return TextUnits::codePointLess(a, b); });
    return ids;
}

// The six kinds' places in the natural order of their raw values, worked out once.
int kindRank(StorygraphDeltaOperationKind kind)
{
    static const std::array<int, 6> ranks = [] {
        const QList<StorygraphDeltaOperationKind> kinds = allCases<StorygraphDeltaOperationKind>();
        std::array<int, 6> result{};
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            int rank = 0;
            for (const StorygraphDeltaOperationKind other : kinds) {
                if (NaturalOrder::less(rawValue(other), rawValue(kinds[i])))
                    ++rank;
            }
            result[size_t(kinds[i])] = rank;
        }
        return result;
    }();
    return ranks[size_t(kind)];
}

// New operations take their ids from one batch drawn up front.
class OperationIDs
{
public:
    QString next()
    {
        if (m_next == m_ids.size()) {
            m_ids = newUpperUuidStrings(qMax<qsizetype>(64, m_ids.size() * 2));
            m_next = 0;
        }
        return m_ids[m_next++];
    }

private:
    QStringList m_ids;
    qsizetype m_next = 0;
};

StorygraphDeltaOperation makeOperation(OperationIDs &ids, StorygraphDeltaOperationKind kind, const QString &targetID,
                                       const QString &targetTitle, QString summary)
{
    StorygraphDeltaOperation operation{.id = ids.next()};
    operation.kind = kind;
    operation.targetID = targetID;
    operation.targetTitle = targetTitle;
    operation.summary = std::move(summary);
    return operation;
}

} // namespace

QHash<QString, StorygraphNode> storygraphNodesByID(const QList<StorygraphNode> &nodes)
{
    QHash<QString, StorygraphNode> byID;
    byID.reserve(nodes.size());
    for (const StorygraphNode &node : nodes)
        byID.insert(node.id, node);
    return byID;
}

QHash<QString, StorygraphEdge> storygraphEdgesByID(const QList<StorygraphEdge> &edges)
{
    QHash<QString, StorygraphEdge> byID;
    byID.reserve(edges.size());
    for (const StorygraphEdge &edge : edges)
        byID.insert(edge.id, edge);
    return byID;
}

QString storygraphEvidenceKey(const QList<StorygraphEvidenceRef> &evidence)
{
    QStringList lines;
    lines.reserve(evidence.size());
    for (const StorygraphEvidenceRef &ref : evidence)
        lines.append(ref.kind + u'|' + ref.relativePath + u'|' + ref.label + u'|' + ref.anchor);
    std::sort(lines.begin(), lines.end(),
              [](const QString &a, const QString &b) { return TextUnits::codePointLess(a, b); });
    return lines.join(kRecordSeparator);
}

QString storygraphNodeContentKey(const StorygraphNode &node)
{
    return QStringList{rawValue(node.kind), node.title,        node.subtitle,
                       node.status,         node.summary,      node.sourceSettingID,
                       node.relativePath,   node.chapterLabel, storygraphEvidenceKey(node.evidenceRefs)}
        .join(kUnitSeparator);
}

QString storygraphEdgeContentKey(const StorygraphEdge &edge)
{
    return QStringList{edge.kind,  edge.fromNodeID, edge.toNodeID,
                       edge.label, edge.status,     storygraphEvidenceKey(edge.evidenceRefs)}
        .join(kUnitSeparator);
}

QStringList storygraphNodeSignatureLines(const QList<StorygraphNode> &nodes)
{
    QStringList lines;
    lines.reserve(nodes.size());
    for (const StorygraphNode &node : nodes)
        lines.append(node.id + u'|' + storygraphNodeContentKey(node));
    return lines;
}

QStringList storygraphEdgeSignatureLines(const QList<StorygraphEdge> &edges)
{
    QStringList lines;
    lines.reserve(edges.size());
    for (const StorygraphEdge &edge : edges)
        lines.append(edge.id + u'|' + storygraphEdgeContentKey(edge));
    return lines;
}

QString storygraphEdgeDisplayTitle(const StorygraphEdge &edge, const QHash<QString, StorygraphNode> &nodes)
{
    const auto nameOf = [&](const QString &id) {
        const auto found = nodes.constFind(id);
        return found == nodes.cend() ? id : found->title;
    };
    const QString relation = TextUnits::isBlank(edge.label) ? edge.kind : edge.label;
    return nameOf(edge.fromNodeID) + u" → "_s + nameOf(edge.toNodeID) + u" · "_s + relation;
}

bool storygraphDeltaOperationPrecedes(const StorygraphDeltaOperation &a, const StorygraphDeltaOperation &b)
{
    if (a.kind != b.kind)
        return kindRank(a.kind) < kindRank(b.kind);
    return NaturalOrder::less(a.targetTitle, b.targetTitle);
}

QList<StorygraphDeltaOperation> diffStorygraphProjections(const StorygraphStore &base, const StorygraphStore &candidate)
{
    using Kind = StorygraphDeltaOperationKind;
    const QHash<QString, qsizetype> baseNodes = lastIndexByID(base.nodes);
    const QHash<QString, qsizetype> candidateNodes = lastIndexByID(candidate.nodes);
    const QHash<QString, qsizetype> baseEdges = lastIndexByID(base.edges);
    const QHash<QString, qsizetype> candidateEdges = lastIndexByID(candidate.edges);
    const QStringList baseNodeIDs = idsInCodePointOrder(baseNodes);
    const QStringList candidateNodeIDs = idsInCodePointOrder(candidateNodes);
    const QStringList baseEdgeIDs = idsInCodePointOrder(baseEdges);
    const QStringList candidateEdgeIDs = idsInCodePointOrder(candidateEdges);

    std::vector<StorygraphDeltaOperation> operations;
    OperationIDs ids;
    for (const QString &id : candidateNodeIDs) {
        if (baseNodes.contains(id))
            continue;
        const StorygraphNode &node = candidate.nodes[candidateNodes.value(id)];
        StorygraphDeltaOperation operation =
            makeOperation(ids, Kind::addNode, id, node.title, u"新增"_s + rawValue(node.kind) + u"："_s + node.title);
        operation.afterNode = node;
        operations.push_back(std::move(operation));
    }
    for (const QString &id : baseNodeIDs) {
        if (candidateNodes.contains(id))
            continue;
        const StorygraphNode &node = base.nodes[baseNodes.value(id)];
        StorygraphDeltaOperation operation =
            makeOperation(ids, Kind::removeNode, id, node.title, u"候选投影中不再出现："_s + node.title);
        operation.beforeNode = node;
        operations.push_back(std::move(operation));
    }
    for (const QString &id : baseNodeIDs) {
        const auto other = candidateNodes.constFind(id);
        if (other == candidateNodes.cend())
            continue;
        const StorygraphNode &before = base.nodes[baseNodes.value(id)];
        const StorygraphNode &after = candidate.nodes[*other];
        if (storygraphNodeContentKey(before) == storygraphNodeContentKey(after))
            continue;
        StorygraphDeltaOperation operation =
            makeOperation(ids, Kind::updateNode, id, after.title, u"更新节点证据或状态："_s + after.title);
        operation.beforeNode = before;
        operation.afterNode = after;
        operations.push_back(std::move(operation));
    }

    const QHash<QString, StorygraphNode> baseNodesByID = storygraphNodesByID(base.nodes);
    const QHash<QString, StorygraphNode> candidateNodesByID = storygraphNodesByID(candidate.nodes);
    for (const QString &id : candidateEdgeIDs) {
        if (baseEdges.contains(id))
            continue;
        const StorygraphEdge &edge = candidate.edges[candidateEdges.value(id)];
        const QString title = storygraphEdgeDisplayTitle(edge, candidateNodesByID);
        StorygraphDeltaOperation operation = makeOperation(ids, Kind::addEdge, id, title, u"新增关系："_s + title);
        operation.afterEdge = edge;
        operations.push_back(std::move(operation));
    }
    for (const QString &id : baseEdgeIDs) {
        if (candidateEdges.contains(id))
            continue;
        const StorygraphEdge &edge = base.edges[baseEdges.value(id)];
        const QString title = storygraphEdgeDisplayTitle(edge, baseNodesByID);
        StorygraphDeltaOperation operation =
            makeOperation(ids, Kind::removeEdge, id, title, u"候选投影中不再出现关系："_s + title);
        operation.beforeEdge = edge;
        operations.push_back(std::move(operation));
    }
    for (const QString &id : baseEdgeIDs) {
        const auto other = candidateEdges.constFind(id);
        if (other == candidateEdges.cend())
            continue;
        const StorygraphEdge &before = base.edges[baseEdges.value(id)];
        const StorygraphEdge &after = candidate.edges[*other];
        if (storygraphEdgeContentKey(before) == storygraphEdgeContentKey(after))
            continue;
        const QString title = storygraphEdgeDisplayTitle(after, candidateNodesByID);
        StorygraphDeltaOperation operation =
            makeOperation(ids, Kind::updateEdge, id, title, u"更新关系证据或状态："_s + title);
        operation.beforeEdge = before;
        operation.afterEdge = after;
        operations.push_back(std::move(operation));
    }

    // One sort key per title; the kinds' ranks first, stably.
    std::vector<std::pair<NaturalOrder::SortKey, size_t>> keys;
    keys.reserve(operations.size());
    for (size_t i = 0; i < operations.size(); ++i)
        keys.emplace_back(NaturalOrder::sortKey(operations[i].targetTitle), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        const int rankA = kindRank(operations[a.second].kind);
        const int rankB = kindRank(operations[b.second].kind);
        if (rankA != rankB)
            return rankA < rankB;
        return NaturalOrder::keyLess(a.first, b.first);
    });
    QList<StorygraphDeltaOperation> sorted;
    sorted.reserve(qsizetype(operations.size()));
    for (const auto &entry : keys)
        sorted.append(std::move(operations[entry.second]));
    return sorted;
}
