#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QSet>
#include <QString>
#include <QStringList>

#include "storygraph/StorygraphRecords.h"
#include "storygraph/StorygraphWorkspaceLayout.h"

// Where the character relation graph puts its names, which relations it
// labels and how an arrow runs. Pure: any thread. The whole layout of a frame
// is worked out once (buildStorygraphCharacterBoard), so a paint reads points
// and never walks the characters or their edges again.

namespace StorygraphCharacterGraph {
inline constexpr double kWidth = StorygraphCanvas::kWidth;
inline constexpr double kHeight = StorygraphCanvas::kHeight;
inline constexpr double kHorizontalInset = 90;
inline constexpr double kVerticalInset = 60;
inline constexpr int kLabelLimit = StorygraphWorkspaceLimits::characterRelationLabelLimit;
inline const QPointF kDefaultPoint{540, 360};
// The smallest name nodes; a name node grows with its text from these.
inline constexpr QSizeF kHubNameSize{104, 44};
inline constexpr QSizeF kNameSize{82, 32};
// The room kept between two name nodes the layout places.
inline constexpr double kNameGap = 10;
} // namespace StorygraphCharacterGraph

// 1 below 8 characters, then one per 8, at most 4.
int characterHubCount(qsizetype visibleCount);
QPointF characterHubCenter(int hubIndex, int hubCount);
// The centre (its index for characterHubCenter) of the hub of `rank`: the
// best-related hub nearest the middle of the row, the next ones outwards
// (with four hubs the centres 1, 2, 0, 3).
int characterHubSlot(int rank, int hubCount);
// The characterHubCount hubs of `visible`, best first: the characters with
// the most relations between two shown characters (`relations`, self-loops
// left out), then the most evidence, then the list's order (the title's, the
// focused first).
QStringList characterHubIDs(const QList<StorygraphNode> &visible, const QList<StorygraphEdge> &relations);
// The hub the first of `edgesOfNode` (the node's edges in index order) ties
// `nodeID` to directly; none when no edge joins it to a hub.
std::optional<QString> characterHubID(const QString &nodeID, const QSet<QString> &hubIDs,
                                      const QList<StorygraphEdge> &edgesOfNode);

// What the layout reads besides the visible characters.
struct StorygraphCharacterLayoutInput {
    QList<StorygraphNode> visibleNodes;
    QList<StorygraphEdge> visibleEdges;
    // The node's edges in index order (empty for an unknown id).
    std::function<QList<StorygraphEdge>(const QString &nodeID)> edgesOfNode;
    // Relation ends of the node over the whole store.
    std::function<int(const QString &nodeID)> degreeOf;
    QMap<QString, StorygraphCanvasPoint> positions;
    // The size of a character's name node on the board (the view measures
    // its text); the smallest sizes when not given.
    std::function<QSizeF(const StorygraphNode &node, bool isHub, int degree)> nameSize;
    // The size a relation's label is drawn at (the view measures its text);
    // the label's box width by 22 when not given.
    std::function<QSizeF(const QString &text)> labelSize;
    double canvasWidth = StorygraphCharacterGraph::kWidth;
    double canvasHeight = StorygraphCharacterGraph::kHeight;
    int labelLimit = StorygraphCharacterGraph::kLabelLimit;
};

// The computed point of every visible character by id (a hub's centre, a
// member's point on its hub's rings), each non-hub's hub worked out once.
// No two computed name nodes cover each other: a member whose ring point
// meets a name placed before it (hubs first, then the list order) takes the
// nearest free point around it inside the margins.
struct StorygraphCharacterLayout {
    QStringList hubIDs; // characterHubIDs, best first
    QHash<QString, QString> hubOf; // non-hub id → the hub it circles
    QHash<QString, QPointF> layoutPoints;
    QHash<QString, QSizeF> nameSizes; // the size each name was kept apart at
};
StorygraphCharacterLayout characterLayout(const StorygraphCharacterLayoutInput &input);
// The computed point of a character; (540, 360) when it is not visible.
QPointF characterLayoutPoint(const StorygraphCharacterLayout &layout, const QString &nodeID);
// The saved point, unclamped, when there is one, else the computed point.
QPointF characterNodePosition(const StorygraphCharacterLayout &layout,
                              const QMap<QString, StorygraphCanvasPoint> &positions, const QString &nodeID);

int characterRelationScore(const StorygraphEdge &edge, const std::function<int(const QString &)> &degreeOf);
// |h| mod 5 of the id's 31-hash over its scalars, wrapping in 64 bits; the
// most negative value, which has no magnitude, gives lane 0.
int relationLabelLane(const QString &edgeID);
// The midpoint of p → q moved along the normal by the lane's offset; with
// `along` the point that far from p towards q instead of the midpoint.
QPointF characterRelationLabelPoint(const StorygraphEdge &edge, QPointF from, QPointF to, double along = 0.5);
// The label's width for `text`: 8 per character plus 26, within 50 and 150.
double characterRelationLabelWidth(const QString &text);
// The box a label keeps clear around `point`; boxes that only share a border
// do not intersect.
QRectF characterRelationLabelBox(QPointF point, const QString &text);
bool characterRelationLabelBoxesIntersect(const QRectF &a, const QRectF &b);
StorygraphLineTint characterRelationColor(const StorygraphEdge &edge);

// One relation arrow: the shaft from `start` to `end`, curved through
// `control` when the names lie more than 360 apart, and the head's two strokes
// from `end`.
struct CharacterRelationArrow {
    QPointF start;
    QPointF end;
    std::optional<QPointF> control;
    QPointF headLeft;
    QPointF headRight;
};
CharacterRelationArrow characterRelationArrow(QPointF from, QPointF to);

// The stroke of an arrow by highlight and appearance.
struct CharacterRelationStroke {
    double opacity = 0;
    double width = 0;
    double headOpacity = 0;
    double headWidth = 1.2;
};
CharacterRelationStroke characterRelationStroke(bool highlighted, bool dark);

// What the character board shows, worked out once per frame.
struct StorygraphCharacterBoard {
    struct Name {
        StorygraphNode node;
        QPointF point; // characterNodePosition
        int degree = 0;
        bool isHub = false;
        bool isSelected = false;
        bool isFocused = false;
    };
    struct Relation {
        QString edgeID;
        QString fromNodeID;
        QString toNodeID;
        StorygraphLineTint tint;
        bool isHighlighted = false;
    };
    struct Label {
        QString edgeID;
        QString text;
        StorygraphLineTint tint;
        QPointF point;
    };
    double width = StorygraphCharacterGraph::kWidth;
    double height = StorygraphCharacterGraph::kHeight;
    QStringList hubIDs;
    QHash<QString, QString> hubOf;
    QList<Name> names;
    QList<Relation> relations; // the drawn edges: both ends shown
    QList<Label> labels;       // characterRelationLabelEdges in the order chosen
    int drawnRelationCount = 0;
    QString notice; // characterCapNotice
};
StorygraphCharacterBoard buildStorygraphCharacterBoard(const StorygraphCharacterLayoutInput &input,
                                                       const QSet<QString> &focusedIDs, const QString &selectedID);
// The layout input of the frame's character lists and `positions`.
StorygraphCharacterLayoutInput characterLayoutInput(const StorygraphWorkspaceFrame &frame,
                                                    const QMap<QString, StorygraphCanvasPoint> &positions);
// The board of the frame's character lists, with its footnote.
StorygraphCharacterBoard buildStorygraphCharacterBoard(const StorygraphWorkspaceFrame &frame,
                                                       const QMap<QString, StorygraphCanvasPoint> &positions);
// A labelled relation and the point its label is centred on.
struct CharacterRelationLabelPlace {
    StorygraphEdge edge;
    QPointF point;
};
// The labelled relations: the visible edges by score (then label text in the
// natural order), each kept when its box meets no kept box, until `limit`. A
// label lies on its line and on no name: the midpoint's place
// (characterRelationLabelPoint) first, else the nearest place along the line
// (two fifths, three fifths, …) clear of every name; a relation with none
// is not labelled.
QList<CharacterRelationLabelPlace> characterRelationLabelPlaces(const StorygraphCharacterLayoutInput &input,
                                                                const StorygraphCharacterLayout &layout);
// The edges of characterRelationLabelPlaces, in the order chosen.
QList<StorygraphEdge> characterRelationLabelEdges(const StorygraphCharacterLayoutInput &input,
                                                  const StorygraphCharacterLayout &layout);

// characterCapNotice: the footnote of the character graph.
QString characterCapNotice(qsizetype people, qsizetype shown, qsizetype relations, qsizetype drawn, qsizetype labelled);
