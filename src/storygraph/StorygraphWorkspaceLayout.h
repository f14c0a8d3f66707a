#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QSet>
#include <QString>

#include "storygraph/StorygraphRecords.h"
#include "storygraph/StorygraphWorkspaceData.h"

// Where the cards of the plot and hooks boards stand, and the colour of their
// lines. Pure: any thread; the board of a workspace frame is made here once,
// so a paint reads points and never works them out again.

// A line's colour: a named tint, or none for the secondary colour.
using StorygraphLineTint = std::optional<StorygraphTint>;

namespace StorygraphCanvas {
inline constexpr double kWidth = StorygraphWorkspaceLimits::canvasWidth;
inline constexpr double kHeight = StorygraphWorkspaceLimits::canvasHeight;
inline constexpr int kGridColumns = 5;
inline constexpr double kFirstColumnX = 180;
inline constexpr double kColumnPitch = 330;
inline constexpr double kFirstRowY = 260;
inline constexpr double kRowPitch = 170;
inline constexpr double kRightMargin = 160;
inline constexpr double kBottomMargin = 100;
inline constexpr double kProjectY = 120;
inline constexpr double kHorizontalInset = 120;
inline constexpr double kVerticalInset = 80;
inline constexpr double kProjectCardWidth = 250;
inline constexpr double kCardWidth = 220;
inline constexpr double kBoardPadding = 24;
// The rows the default grid fills before the board grows downwards.
inline constexpr int kFixedRows = 5;
} // namespace StorygraphCanvas

// The drag rule of a card or name: the lower bound first, the upper bound
// last, so a board narrower than twice the inset pins the point to its far side.
QPointF clampedDragPoint(QPointF candidate, double canvasWidth, double canvasHeight, double horizontalInset,
                         double verticalInset);

// The entry of `positions` for `nodeID`.
std::optional<StorygraphCanvasPoint> savedCanvasPosition(const QMap<QString, StorygraphCanvasPoint> &positions,
                                                         const QString &nodeID);
// The grid cell of the node at `index` of the visible list (0 when it is not
// there), on a board `canvasHeight` high; the project node at the top centre.
// The first five rows keep the fixed grid; later rows go on downwards (the
// board grows with them, see canvasBoardHeight) rather than piling up.
QPointF defaultCanvasPosition(const StorygraphNode &node, qsizetype index,
                              double canvasWidth = StorygraphCanvas::kWidth,
                              double canvasHeight = StorygraphCanvas::kHeight);
// The saved point when there is one, else the default.
QPointF canvasNodePosition(const StorygraphNode &node, qsizetype index,
                           const QMap<QString, StorygraphCanvasPoint> &positions,
                           double canvasWidth = StorygraphCanvas::kWidth,
                           double canvasHeight = StorygraphCanvas::kHeight);
// The plot and hooks board's height for `nodes`: 1180, or the lowest default
// row plus the bottom margin when the grid runs past it.
double canvasBoardHeight(const QList<StorygraphNode> &nodes);
// The line colour of an edge by its kind: 关系 green, 伏笔 and 埋点 red, 时间
// and 事件 purple, otherwise secondary (none).
StorygraphLineTint canvasEdgeColor(const StorygraphEdge &edge);
double canvasCardWidth(const StorygraphNode &node);

// What the plot and hooks board shows, worked out once per frame: the cards
// in list order with the points their lines end at, and the lines.
struct StorygraphCanvasBoard {
    struct Card {
        StorygraphNode node;
        QPointF point; // canvasNodePosition: where the lines end (the card is drawn clamped)
        bool isSelected = false;
        bool isFocused = false;
    };
    struct Line {
        QString edgeID;
        QString fromNodeID;
        QString toNodeID;
        StorygraphLineTint tint;
        bool isHighlighted = false;
    };
    double width = StorygraphCanvas::kWidth;
    double height = StorygraphCanvas::kHeight;
    QList<Card> cards;
    QList<Line> lines;
    QString notice; // the read-only notice with the hidden counts
};

// The read-only notice's prefix.
inline constexpr QStringView kCanvasNoticePrefix = u"只读投影：拖拽结束才保存展示位置；";

// The board of `nodes` and `edges` (the capped canvas lists; edges whose ends
// are not both on the board are left out). `notice` is the canvas cap notice.
StorygraphCanvasBoard buildStorygraphCanvasBoard(const QList<StorygraphNode> &nodes, const QList<StorygraphEdge> &edges,
                                                 const QMap<QString, StorygraphCanvasPoint> &positions,
                                                 const QSet<QString> &focusedIDs, const QString &selectedID,
                                                 const QString &notice);
// The board of the frame's canvas lists, with its notice.
StorygraphCanvasBoard buildStorygraphCanvasBoard(const StorygraphWorkspaceFrame &frame,
                                                 const QMap<QString, StorygraphCanvasPoint> &positions);
