/*
 * Turns the index's nodes and edges into a capped grid of story elements against chapters. The
 * chapter order comes from matrixChapterNodes and is handed to buildStorygraphMatrixData, which
 * cuts the columns, links elements to them through the edges, then sorts and cuts the rows.
 * Because the links are gathered after the columns are cut, a row knows only of displayed
 * chapters.
 */
#include "storygraph/StorygraphWorkspaceMatrixData.h"

#include <algorithm>

#include <QHash>

#include "app/KeptSortKeys.h"
#include "app/NaturalOrder.h"

using namespace Qt::StringLiterals;

bool isMatrixElementKind(StorygraphNodeKind kind)
{
    switch (kind) {
    case StorygraphNodeKind::character:
    case StorygraphNodeKind::plot:
    case StorygraphNodeKind::hook:
    case StorygraphNodeKind::event:
    case StorygraphNodeKind::world:
        return true;
    case StorygraphNodeKind::project:
    case StorygraphNodeKind::chapter:
    case StorygraphNodeKind::relationship:
        return false;
    }
    return false;
}

QList<StorygraphNode> matrixChapterNodes(const StorygraphWorkspaceIndex &index)
{
    QList<StorygraphNode> chapters;
    for (const StorygraphNode &node : index.nodes) {
        if (node.kind == StorygraphNodeKind::chapter)
            chapters.append(node);
    }
    // Every frame of one book sorts the same subtitles: their keys are kept.
    static KeptSortKeys subtitleKeys(20000);
    sortListByKeptKeys(chapters, subtitleKeys, [](const StorygraphNode &node) { return node.subtitle; });
    return chapters;
}

QString StorygraphMatrixData::notice() const
{
    if (hiddenCount < 1)
        return {};
    return u"章节矩阵已启用轻量展示：前 %1 章 × 前 %2 个元素，隐藏 %3 项。让右侧 AI 指定人物线、伏笔线或卷范围后再聚焦查看。"_s
        .arg(columns.size())
        .arg(rows.size())
        .arg(hiddenCount);
}

StorygraphMatrixData buildStorygraphMatrixData(const StorygraphWorkspaceIndex &index,
                                               const QList<StorygraphNode> &chapters, const QSet<QString> &focus,
                                               int chapterLimit, int rowLimit)
{
    StorygraphMatrixData data;
    // mid() reads a length of -1 as "to the end", so a negative limit is raised to 0 and gives no
    // columns.
    data.columns = chapters.mid(0, std::max(chapterLimit, 0));
    QSet<QString> shown;
    for (const StorygraphNode &chapter : data.columns)
        shown.insert(chapter.id);

    // One pass over the edges: either end a displayed chapter links the other end.
    QHash<QString, QSet<QString>> links;
    // Edge direction does not matter, and the sets fold repeated edges into one link. An edge
    // between two chapters leaves entries under chapter ids, which no row looks up.
    for (const StorygraphEdge &edge : index.edges) {
        if (shown.contains(edge.fromNodeID))
            links[edge.toNodeID].insert(edge.fromNodeID);
        if (shown.contains(edge.toNodeID))
            links[edge.fromNodeID].insert(edge.toNodeID);
    }

    // The elements in the titles' natural order: the index ranks every
    // title once (equal titles rank equal, so the sort keeps their order).
    std::vector<qsizetype> elementPositions;
    for (qsizetype i = 0; i < index.nodes.size(); ++i) {
        if (isMatrixElementKind(index.nodes[i].kind))
            elementPositions.push_back(i);
    }
    const int elements = int(elementPositions.size());
    // Ranks are looked up by node position, so they serve only when there is exactly one per node;
    // otherwise the titles themselves are compared.
    if (index.titleRank.size() == size_t(index.nodes.size()))
        std::stable_sort(elementPositions.begin(), elementPositions.end(), [&index](qsizetype a, qsizetype b) {
            return index.titleRank[size_t(a)] < index.titleRank[size_t(b)];
        });
    else
        NaturalOrder::sortBy(elementPositions, [&index](qsizetype i) { return index.nodes[i].title; });
    QList<MatrixRow> rows;
    rows.reserve(qsizetype(elementPositions.size()));
    for (const qsizetype position : elementPositions) {
        const StorygraphNode &node = index.nodes[position];
        // An element without a displayed chapter still gets a row, with an empty set.
        rows.append({node, links.value(node.id)});
    }

    if (focus.isEmpty()) {
        data.rows = rows.mid(0, std::max(rowLimit, 0));
    } else {
        QList<MatrixRow> related;
        QList<MatrixRow> others;
        QSet<QString> relatedIDs;
        // A row is related when it is focused itself or linked to a focused chapter. A focused
        // chapter beyond the column limit pulls no rows forward, as its links were not gathered.
        for (const MatrixRow &row : rows) {
            if (focus.contains(row.node.id) || row.chapterNodeIDs.intersects(focus)) {
                related.append(row);
                relatedIDs.insert(row.node.id);
            }
        }
        for (const MatrixRow &row : rows) {
            if (!relatedIDs.contains(row.node.id))
                others.append(row);
        }
        data.rows = (related + others).mid(0, std::max(rowLimit, 0));
    }
    // Chapters and elements over their limits are added up: 60 chapters at a limit of 48 and 50
    // elements at a limit of 40 give 12 + 10 = 22.
    data.hiddenCount = std::max<int>(0, int(chapters.size()) - chapterLimit) + std::max(0, elements - rowLimit);
    return data;
}
