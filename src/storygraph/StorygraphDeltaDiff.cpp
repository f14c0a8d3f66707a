#include "storygraph/StorygraphDeltaDiff.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QVarLengthArray>

#include "app/JsonWriter.h"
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

// A reference's line "kind|relativePath|label|anchor" as its parts, so two
// lines compare without being built.
std::array<QStringView, 7> evidenceLineParts(const StorygraphEvidenceRef &ref)
{
    return {ref.kind, u"|", ref.relativePath, u"|", ref.label, u"|", ref.anchor};
}

// The code-point order of the two references' lines.
bool evidenceLineLess(const StorygraphEvidenceRef &a, const StorygraphEvidenceRef &b)
{
    const std::array<QStringView, 7> x = evidenceLineParts(a);
    const std::array<QStringView, 7> y = evidenceLineParts(b);
    size_t i = 0, j = 0;
    qsizetype p = 0, q = 0;
    for (;;) {
        while (i < x.size() && p == x[i].size()) {
            ++i;
            p = 0;
        }
        while (j < y.size() && q == y[j].size()) {
            ++j;
            q = 0;
        }
        if (i == x.size() || j == y.size())
            return i == x.size() && j != y.size();
        const qsizetype common = std::min(x[i].size() - p, y[j].size() - q);
        const QStringView left = x[i].sliced(p, common);
        const QStringView right = y[j].sliced(q, common);
        if (left != right)
            return TextUnits::codePointLess(left, right);
        p += common;
        q += common;
    }
}

void appendEvidenceKey(QString &out, const QList<StorygraphEvidenceRef> &evidence)
{
    QVarLengthArray<const StorygraphEvidenceRef *, 8> sorted;
    for (const StorygraphEvidenceRef &ref : evidence)
        sorted.append(&ref);
    std::sort(sorted.begin(), sorted.end(),
              [](const StorygraphEvidenceRef *a, const StorygraphEvidenceRef *b) { return evidenceLineLess(*a, *b); });
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            out += kRecordSeparator;
        for (const QStringView part : evidenceLineParts(*sorted[i]))
            out += part;
    }
}

void appendNodeContentKey(QString &out, const StorygraphNode &node)
{
    for (const QStringView part : {json::rawValueView(node.kind), QStringView(node.title), QStringView(node.subtitle),
                                   QStringView(node.status), QStringView(node.summary),
                                   QStringView(node.sourceSettingID), QStringView(node.relativePath),
                                   QStringView(node.chapterLabel)}) {
        out += part;
        out += kUnitSeparator;
    }
    appendEvidenceKey(out, node.evidenceRefs);
}

void appendEdgeContentKey(QString &out, const StorygraphEdge &edge)
{
    for (const QStringView part : {QStringView(edge.kind), QStringView(edge.fromNodeID), QStringView(edge.toNodeID),
                                   QStringView(edge.label), QStringView(edge.status)}) {
        out += part;
        out += kUnitSeparator;
    }
    appendEvidenceKey(out, edge.evidenceRefs);
}

// The same references in the same order, their ids aside: then the keys agree.
bool sameEvidenceInOrder(const QList<StorygraphEvidenceRef> &a, const QList<StorygraphEvidenceRef> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto &x, const auto &y) {
        return x.kind == y.kind && x.relativePath == y.relativePath && x.label == y.label && x.anchor == y.anchor;
    });
}

// Whether the content keys agree; the keys are built only when a field differs
// (fields holding the separators can still join to one key).
bool sameNodeContent(const StorygraphNode &a, const StorygraphNode &b)
{
    if (a.kind == b.kind && a.title == b.title && a.subtitle == b.subtitle && a.status == b.status &&
        a.summary == b.summary && a.sourceSettingID == b.sourceSettingID && a.relativePath == b.relativePath &&
        a.chapterLabel == b.chapterLabel && sameEvidenceInOrder(a.evidenceRefs, b.evidenceRefs))
        return true;
    return storygraphNodeContentKey(a) == storygraphNodeContentKey(b);
}

bool sameEdgeContent(const StorygraphEdge &a, const StorygraphEdge &b)
{
    if (a.kind == b.kind && a.fromNodeID == b.fromNodeID && a.toNodeID == b.toNodeID && a.label == b.label &&
        a.status == b.status && sameEvidenceInOrder(a.evidenceRefs, b.evidenceRefs))
        return true;
    return storygraphEdgeContentKey(a) == storygraphEdgeContentKey(b);
}

template <typename NameOf>
QString edgeDisplayTitle(const StorygraphEdge &edge, const NameOf &nameOf)
{
    const QString &from = nameOf(edge.fromNodeID);
    const QString &to = nameOf(edge.toNodeID);
    const QString &relation = TextUnits::isBlank(edge.label) ? edge.kind : edge.label;
    QString title;
    title.reserve(from.size() + to.size() + relation.size() + 6);
    title += from;
    title += u" → ";
    title += to;
    title += u" · ";
    title += relation;
    return title;
}

StorygraphDeltaOperation makeOperation(StorygraphDeltaOperationKind kind, const QString &targetID,
                                       QString targetTitle, QString summary)
{
    // The id comes once the operations are sorted, from one batch.
    StorygraphDeltaOperation operation{.id = QString()};
    operation.kind = kind;
    operation.targetID = targetID;
    operation.targetTitle = std::move(targetTitle);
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
    QString key;
    appendEvidenceKey(key, evidence);
    return key;
}

QString storygraphNodeContentKey(const StorygraphNode &node)
{
    QString key;
    appendNodeContentKey(key, node);
    return key;
}

QString storygraphEdgeContentKey(const StorygraphEdge &edge)
{
    QString key;
    appendEdgeContentKey(key, edge);
    return key;
}

QString storygraphNodeSignatureLine(const StorygraphNode &node)
{
    QString line;
    line.reserve(node.id.size() + node.title.size() + node.summary.size() + 64 * (node.evidenceRefs.size() + 1));
    line += node.id;
    line += u'|';
    appendNodeContentKey(line, node);
    return line;
}

QString storygraphEdgeSignatureLine(const StorygraphEdge &edge)
{
    QString line;
    line.reserve(edge.id.size() + edge.fromNodeID.size() + edge.toNodeID.size() + 64 * (edge.evidenceRefs.size() + 1));
    line += edge.id;
    line += u'|';
    appendEdgeContentKey(line, edge);
    return line;
}

QStringList storygraphNodeSignatureLines(const QList<StorygraphNode> &nodes)
{
    QStringList lines;
    lines.reserve(nodes.size());
    for (const StorygraphNode &node : nodes)
        lines.append(storygraphNodeSignatureLine(node));
    return lines;
}

QStringList storygraphEdgeSignatureLines(const QList<StorygraphEdge> &edges)
{
    QStringList lines;
    lines.reserve(edges.size());
    for (const StorygraphEdge &edge : edges)
        lines.append(storygraphEdgeSignatureLine(edge));
    return lines;
}

QString storygraphEdgeDisplayTitle(const StorygraphEdge &edge, const QHash<QString, StorygraphNode> &nodes)
{
    return edgeDisplayTitle(edge, [&](const QString &id) -> const QString & {
        const auto found = nodes.constFind(id);
        return found == nodes.cend() ? id : found->title;
    });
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

    // Each id once, by the position of its element that counts: the items
    // only in `items`, and the pairs of items whose id both have.
    const auto only = [](const auto &items, const QHash<QString, qsizetype> &own,
                         const QHash<QString, qsizetype> &other) {
        std::vector<qsizetype> positions;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (own.value(items[i].id) == i && !other.contains(items[i].id))
                positions.push_back(i);
        }
        return positions;
    };
    const auto common = [](const auto &items, const QHash<QString, qsizetype> &own,
                           const QHash<QString, qsizetype> &other) {
        std::vector<std::pair<qsizetype, qsizetype>> pairs;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (own.value(items[i].id) != i)
                continue;
            const auto found = other.constFind(items[i].id);
            if (found != other.cend())
                pairs.emplace_back(i, *found);
        }
        return pairs;
    };
    const std::vector<qsizetype> addedNodes = only(candidate.nodes, candidateNodes, baseNodes);
    const std::vector<qsizetype> removedNodes = only(base.nodes, baseNodes, candidateNodes);
    const std::vector<std::pair<qsizetype, qsizetype>> keptNodes = common(base.nodes, baseNodes, candidateNodes);
    const std::vector<qsizetype> addedEdges = only(candidate.edges, candidateEdges, baseEdges);
    const std::vector<qsizetype> removedEdges = only(base.edges, baseEdges, candidateEdges);
    const std::vector<std::pair<qsizetype, qsizetype>> keptEdges = common(base.edges, baseEdges, candidateEdges);

    std::vector<StorygraphDeltaOperation> operations;
    operations.reserve(addedNodes.size() + removedNodes.size() + keptNodes.size() + addedEdges.size() +
                       removedEdges.size() + keptEdges.size());
    for (const qsizetype i : addedNodes) {
        const StorygraphNode &node = candidate.nodes[i];
        StorygraphDeltaOperation operation = makeOperation(
            Kind::addNode, node.id, node.title, u"新增"_s + json::rawValueView(node.kind) + u"："_s + node.title);
        operation.afterNode = node;
        operations.push_back(std::move(operation));
    }
    for (const qsizetype i : removedNodes) {
        const StorygraphNode &node = base.nodes[i];
        StorygraphDeltaOperation operation =
            makeOperation(Kind::removeNode, node.id, node.title, u"候选投影中不再出现："_s + node.title);
        operation.beforeNode = node;
        operations.push_back(std::move(operation));
    }
    for (const auto &[b, c] : keptNodes) {
        const StorygraphNode &before = base.nodes[b];
        const StorygraphNode &after = candidate.nodes[c];
        if (sameNodeContent(before, after))
            continue;
        StorygraphDeltaOperation operation =
            makeOperation(Kind::updateNode, before.id, after.title, u"更新节点证据或状态："_s + after.title);
        operation.beforeNode = before;
        operation.afterNode = after;
        operations.push_back(std::move(operation));
    }

    // An end is named by its node's title in the store the edge belongs to.
    const auto namesIn = [](const StorygraphStore &store, const QHash<QString, qsizetype> &index) {
        return [&store, &index](const QString &id) -> const QString & {
            const auto found = index.constFind(id);
            return found == index.cend() ? id : store.nodes[*found].title;
        };
    };
    const auto baseName = namesIn(base, baseNodes);
    const auto candidateName = namesIn(candidate, candidateNodes);
    for (const qsizetype i : addedEdges) {
        const StorygraphEdge &edge = candidate.edges[i];
        QString title = edgeDisplayTitle(edge, candidateName);
        QString summary = u"新增关系："_s + title;
        StorygraphDeltaOperation operation = makeOperation(Kind::addEdge, edge.id, std::move(title), std::move(summary));
        operation.afterEdge = edge;
        operations.push_back(std::move(operation));
    }
    for (const qsizetype i : removedEdges) {
        const StorygraphEdge &edge = base.edges[i];
        QString title = edgeDisplayTitle(edge, baseName);
        QString summary = u"候选投影中不再出现关系："_s + title;
        StorygraphDeltaOperation operation =
            makeOperation(Kind::removeEdge, edge.id, std::move(title), std::move(summary));
        operation.beforeEdge = edge;
        operations.push_back(std::move(operation));
    }
    for (const auto &[b, c] : keptEdges) {
        const StorygraphEdge &before = base.edges[b];
        const StorygraphEdge &after = candidate.edges[c];
        if (sameEdgeContent(before, after))
            continue;
        QString title = edgeDisplayTitle(after, candidateName);
        QString summary = u"更新关系证据或状态："_s + title;
        StorygraphDeltaOperation operation =
            makeOperation(Kind::updateEdge, before.id, std::move(title), std::move(summary));
        operation.beforeEdge = before;
        operation.afterEdge = after;
        operations.push_back(std::move(operation));
    }

    // The review order, then the id in code-point order: (kind, id) is
    // unique, so the order is total and a plain sort gives the one result.
    struct Entry {
        int rank;
        NaturalOrder::SortKey title;
        size_t operation;
    };
    std::vector<Entry> entries;
    entries.reserve(operations.size());
    for (size_t i = 0; i < operations.size(); ++i)
        entries.push_back(
            Entry{kindRank(operations[i].kind), NaturalOrder::sortKey(operations[i].targetTitle), i});
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (NaturalOrder::keyLess(a.title, b.title))
            return true;
        if (NaturalOrder::keyLess(b.title, a.title))
            return false;
        return TextUnits::codePointLess(operations[a.operation].targetID, operations[b.operation].targetID);
    });
    const QStringList ids = newUpperUuidStrings(qsizetype(operations.size()));
    QList<StorygraphDeltaOperation> sorted;
    sorted.reserve(qsizetype(operations.size()));
    for (const Entry &entry : entries) {
        StorygraphDeltaOperation &operation = operations[entry.operation];
        operation.id = ids[sorted.size()];
        sorted.append(std::move(operation));
    }
    return sorted;
}
