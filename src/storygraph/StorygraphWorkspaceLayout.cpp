/*
 * Works out the board from the capped canvas lists: first its height, then a point for each card,
 * then the lines between cards. A card stands at its saved point or else in a grid cell given by
 * its place in the list, so the list's order shapes the default layout. Height and default points
 * use the same row formula and must change together, or late rows would run past the bottom
 * margin.
 */
#include "storygraph/StorygraphWorkspaceLayout.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// The bounds may cross: with a width of 200 and an inset of 120 they are 120 and 80, and x becomes
// 80. std::clamp requires ordered bounds, so it cannot stand in here.
QPointF clampedDragPoint(QPointF candidate, double canvasWidth, double canvasHeight, double horizontalInset,
                         double verticalInset)
{
    const double x = std::min(std::max(candidate.x(), horizontalInset), canvasWidth - horizontalInset);
    const double y = std::min(std::max(candidate.y(), verticalInset), canvasHeight - verticalInset);
    return {x, y};
}

std::optional<StorygraphCanvasPoint> savedCanvasPosition(const QMap<QString, StorygraphCanvasPoint> &positions,
                                                         const QString &nodeID)
{
    const auto found = positions.constFind(nodeID);
    // Absence is told apart from a stored point, so a card saved at 0, 0 keeps that place.
    if (found == positions.constEnd())
        return std::nullopt;
    return *found;
}

QPointF defaultCanvasPosition(const StorygraphNode &node, qsizetype index, double canvasWidth, double canvasHeight)
{
    using namespace StorygraphCanvas;
    if (node.kind == StorygraphNodeKind::project)
        return {canvasWidth * 0.5, kProjectY};
    // A negative index, as from a failed lookup, falls into the first cell. Index 7 gives column 2
    // and row 1, hence x = 180 + 2 * 330 = 840 and y = 260 + 170 = 430.
    const qsizetype i = std::max<qsizetype>(index, 0);
    const qsizetype column = i % kGridColumns;
    const qsizetype row = i / kGridColumns;
    const double x = std::min(kFirstColumnX + kColumnPitch * double(column), canvasWidth - kRightMargin);
    double y = kFirstRowY + kRowPitch * double(row);
    // The fixed rows keep the board's bottom margin; later rows lie on a board
    // grown to hold them (canvasBoardHeight), each on a row of its own.
    if (row < kFixedRows)
        y = std::min(y, canvasHeight - kBottomMargin);
    return {x, y};
}

QPointF canvasNodePosition(const StorygraphNode &node, qsizetype index,
                           const QMap<QString, StorygraphCanvasPoint> &positions, double canvasWidth,
                           double canvasHeight)
{
    // A saved point wins for the project node too, and is returned as stored, without clamping to
    // the board.
    if (const auto saved = savedCanvasPosition(positions, node.id))
        return {saved->x, saved->y};
    return defaultCanvasPosition(node, index, canvasWidth, canvasHeight);
}

double canvasBoardHeight(const QList<StorygraphNode> &nodes)
{
    using namespace StorygraphCanvas;
    double lowest = 0;
    // Rows grow with the index, so the last node that is not a project has the lowest cell. With
    // 26 such nodes, index 25 is in row 5 at y = 260 + 5 * 170 = 1110, and the height is 1210.
    // With no such node the height stays 1180. Saved points play no part.
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
        if (nodes[i].kind == StorygraphNodeKind::project)
            continue;
        lowest = kFirstRowY + kRowPitch * double(i / kGridColumns);
        break;
    }
    return std::max(kHeight, lowest + kBottomMargin);
}

// The tests run in order and the first match decides: a kind holding both 关系 and 事件 is green, not
// purple.
StorygraphLineTint canvasEdgeColor(const StorygraphEdge &edge)
{
    if (edge.kind.contains(u"关系"_s))
        return StorygraphTint::green;
    if (edge.kind.contains(u"伏笔"_s) || edge.kind.contains(u"埋点"_s))
        return StorygraphTint::red;
    if (edge.kind.contains(u"时间"_s) || edge.kind.contains(u"事件"_s))
        return StorygraphTint::purple;
    return std::nullopt;
}

double canvasCardWidth(const StorygraphNode &node)
{
    return node.kind == StorygraphNodeKind::project ? StorygraphCanvas::kProjectCardWidth
                                                    : StorygraphCanvas::kCardWidth;
}

StorygraphCanvasBoard buildStorygraphCanvasBoard(const QList<StorygraphNode> &nodes, const QList<StorygraphEdge> &edges,
                                                 const QMap<QString, StorygraphCanvasPoint> &positions,
                                                 const QSet<QString> &focusedIDs, const QString &selectedID,
                                                 const QString &notice)
{
    StorygraphCanvasBoard board;
    // Must come before the cards, whose default points are worked out against this height.
    board.height = canvasBoardHeight(nodes);
    board.notice = notice;
    board.cards.reserve(nodes.size());
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(nodes.size());
    // Keeps the first index of a repeated id; a plain insert would leave the last one.
    for (qsizetype i = 0; i < nodes.size(); ++i)
        if (!indexOf.contains(nodes[i].id))
            indexOf.insert(nodes[i].id, i);
    for (const StorygraphNode &node : nodes) {
        // The first node of an id decides its cell, as every lookup by id does.
        const qsizetype index = indexOf.value(node.id);
        // Nodes that share an id each get a card, at the same point. An empty selectedID means no
        // selection, so it must not match a node with an empty id.
        board.cards.append({.node = node,
                            .point = canvasNodePosition(node, index, positions, board.width, board.height),
                            .isSelected = !selectedID.isEmpty() && node.id == selectedID,
                            .isFocused = focusedIDs.contains(node.id)});
    }
    board.lines.reserve(edges.size());
    for (const StorygraphEdge &edge : edges) {
        if (!indexOf.contains(edge.fromNodeID) || !indexOf.contains(edge.toNodeID))
            continue;
        // One focused end is enough to highlight a line, so the lines leading out of the focus set
        // stand out as well.
        board.lines.append({.edgeID = edge.id,
                            .fromNodeID = edge.fromNodeID,
                            .toNodeID = edge.toNodeID,
                            .tint = canvasEdgeColor(edge),
                            .isHighlighted = !focusedIDs.isEmpty() && (focusedIDs.contains(edge.fromNodeID) ||
                                                                       focusedIDs.contains(edge.toNodeID))});
    }
    return board;
}

StorygraphCanvasBoard buildStorygraphCanvasBoard(const StorygraphWorkspaceFrame &frame,
                                                 const QMap<QString, StorygraphCanvasPoint> &positions)
{
    return buildStorygraphCanvasBoard(frame.visibleCanvasNodes, frame.visibleCanvasEdges, positions,
                                      frame.focusedStorygraphNodeIDs, frame.selectedID,
                                      frame.canvasCapNotice(kCanvasNoticePrefix.toString()));
}
