#pragma once

#include <functional>
#include <memory>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGraphicsObject>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "storygraph/StorygraphRecords.h"
#include "storygraph/StorygraphWorkspaceLayout.h"

// The pieces the Storygraph boards are made of, as graphics items: node
// cards, name nodes, relation labels and the one item that paints every line
// of a board. They show what the board hands them and call its actions; the
// only state they keep is a drag under way.

// The palette colour of a board tint (none: the secondary colour).
QColor storygraphBoardColor(StorygraphLineTint tint);

// The drag rule of a card or a name on a board of `canvasWidth` ×
// `canvasHeight`: a press that moves less than 10 scene units is a click; a
// longer move follows the pointer within the inset rectangle; the release of
// a drag calls `onCommit` once with the clamped point. Scene units are the
// board's unscaled points, so the content stays under the pointer at any zoom.
class StorygraphDraggablePosition
{
public:
    static constexpr double kMinimumDistance = 10;

    QString nodeID;
    QPointF basePoint;
    double canvasWidth = StorygraphCanvas::kWidth;
    double canvasHeight = StorygraphCanvas::kHeight;
    double horizontalInset = 0;
    double verticalInset = 0;
    std::function<void(const QString &, StorygraphCanvasPoint)> onCommit;
    QSizeF dragOffset{0, 0};

    // The content's centre: the base moved by the drag, clamped.
    QPointF shownPoint() const;
    void press(QPointF scenePoint);
    // True while the press has become a drag.
    bool move(QPointF scenePoint);
    // True when a drag ended (and was committed); false for a click.
    bool release(QPointF scenePoint);
    bool isDragging() const { return m_dragging; }

private:
    QPointF m_pressPoint;
    bool m_pressed = false;
    bool m_dragging = false;
};

// Lines of text laid out once, when they are set, and shaped when first
// drawn: later paints (a zoom draws every card on screen again) draw the
// kept glyphs and never shape the text again.
class StorygraphShapedLines
{
public:
    StorygraphShapedLines() = default;
    StorygraphShapedLines(QStringList texts, const QFont &font);

    const QStringList &texts() const { return m_texts; }
    qsizetype size() const { return m_texts.size(); }
    bool isEmpty() const { return m_texts.isEmpty(); }
    // The distance from one baseline to the next.
    double lineSpacing() const { return m_lineSpacing; }
    // The lines from `topLeft` down, each on the font's baseline.
    void draw(QPainter *painter, QPointF topLeft) const;

private:
    QStringList m_texts;
    QFont m_font;
    double m_ascent = 0;
    double m_lineSpacing = 0;
    // Each line's glyphs with the baseline at y = 0, from the first draw on.
    mutable QList<QList<QGlyphRun>> m_glyphs;
};

// `text` broken into at most `maxLines` lines of `width` (at word boundaries,
// else anywhere), the last one elided when text is left over.
StorygraphShapedLines wrappedStorygraphLines(const QString &text, const QFont &font, double width, int maxLines);

class StorygraphBoardTexts;

// What a node card shows of its node's texts at a width, laid out once:
// its size and, in item coordinates (the centre at 0, 0), its text lines.
struct StorygraphCardText {
    QSizeF size;
    QRectF titleRect;
    QRectF subtitleRect;
    QRectF summaryRect;
    QRectF statusRect;
    StorygraphShapedLines title;
    StorygraphShapedLines subtitle;
    StorygraphShapedLines summary;
    StorygraphShapedLines status;
};
std::shared_ptr<const StorygraphCardText> layOutStorygraphCard(const StorygraphNode &node, double width);

// A card or a name that the writer can drag and click.
class StorygraphDraggableItem : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit StorygraphDraggableItem(QGraphicsItem *parent = nullptr);

    StorygraphDraggablePosition &position() { return m_position; }
    const StorygraphDraggablePosition &position() const { return m_position; }
    // Moves the item to its shown point (after a change of base or board).
    void placeAtShownPoint();
    QRectF boundingRect() const override;
    // The rounded content rectangle: a press in the shadow around it is
    // not the item's.
    QPainterPath shape() const override;
    QSizeF contentSize() const { return m_size; }
    // The content rectangle in item coordinates (the centre at 0, 0).
    QRectF contentRect() const;

Q_SIGNALS:
    void dragMoved();

protected:
    void setContentSize(QSizeF size);
    // A click at `local` (item coordinates, the centre at 0, 0).
    virtual void clicked(QPointF local) = 0;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    StorygraphDraggablePosition m_position;
    QSizeF m_size{1, 1};
};

// A node on the plot and hooks boards: the kind's dot, the title, subtitle,
// summary and status, and the open button in the corner.
class StorygraphNodeCard final : public StorygraphDraggableItem
{
    Q_OBJECT

public:
    explicit StorygraphNodeCard(QGraphicsItem *parent = nullptr);

    // `texts`, when given, lends the laid-out text of a card seen before.
    void setCard(const StorygraphNode &node, const QColor &color, bool isSelected, bool isFocused, double width,
                 StorygraphBoardTexts *texts = nullptr);
    const StorygraphNode &node() const { return m_node; }
    bool isSelected() const { return m_isSelected; }
    bool isFocused() const { return m_isFocused; }
    // The open button's rectangle in item coordinates.
    QRectF openButtonRect() const;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    // Times the card was drawn (into its cached picture), for the tests.
    int paintCount() const { return m_paintCount; }

    std::function<void(const StorygraphNode &)> onSelect;
    std::function<void(const StorygraphNode &)> onOpen;

protected:
    void clicked(QPointF local) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    StorygraphNode m_node;
    QColor m_color;
    bool m_isSelected = false;
    bool m_isFocused = false;
    // Worked out when the card's text or width changes.
    std::shared_ptr<const StorygraphCardText> m_text;
    int m_paintCount = 0;
};

// How a name node lays out its text: a node at least the smallest size of
// its kind that grows with the name up to the widest, the name on one or two
// lines (shrinking to 72 % before the second line is cut), the degree under
// it. Rectangles in item coordinates, the centre at (0, 0).
struct CharacterNameLayout {
    static constexpr double kWidestHub = 196;
    static constexpr double kWidest = 160;

    QSizeF size;
    QFont nameFont;
    QStringList nameLines;
    double lineStep = 0;
    QRectF nameRect;
    QFont degreeFont;
    QRectF degreeRect; // empty without a degree
};
CharacterNameLayout characterNameLayout(const QString &title, bool isHub, int degree);

// The texts of the boards of one visit of the workspace, laid out once and
// kept by what they depend on: a card or a name shown again (in another view,
// after a new frame) takes its lines, and the glyphs shaped for them, from
// here.
class StorygraphBoardTexts
{
public:
    std::shared_ptr<const StorygraphCardText> cardText(const StorygraphNode &node, double width);
    const CharacterNameLayout &nameLayout(const QString &title, bool isHub, int degree);

private:
    void startOverWhenStale();

    QHash<QString, std::shared_ptr<const StorygraphCardText>> m_cards;
    QHash<QString, CharacterNameLayout> m_names;
    int m_fontGeneration = -1;
};

// A character on the relation graph: the name, and the degree under it.
class CharacterRelationNameNode final : public StorygraphDraggableItem
{
    Q_OBJECT

public:
    explicit CharacterRelationNameNode(QGraphicsItem *parent = nullptr);

    // `texts`, when given, lends the layout of a name seen before.
    void setName(const StorygraphNode &node, int degree, bool isHub, bool isSelected, bool isFocused,
                 StorygraphBoardTexts *texts = nullptr);
    const StorygraphNode &node() const { return m_node; }
    int degree() const { return m_degree; }
    bool isHub() const { return m_isHub; }
    bool isSelected() const { return m_isSelected; }
    bool isFocused() const { return m_isFocused; }
    const CharacterNameLayout &nameLayout() const { return m_layout; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    std::function<void(const StorygraphNode &)> onSelect;

protected:
    void clicked(QPointF local) override;

private:
    StorygraphNode m_node;
    CharacterNameLayout m_layout;
    int m_degree = 0;
    bool m_isHub = false;
    bool m_isSelected = false;
    bool m_isFocused = false;
};

// The capsule a relation's name is drawn in, for its text, measured with
// `metrics` (characterRelationLabelMetrics).
QFontMetricsF characterRelationLabelMetrics();
QSizeF characterRelationLabelSize(const QFontMetricsF &metrics, const QString &text);

// A relation's name on its line; clicks pass through it.
class CharacterRelationLabel final : public QGraphicsItem
{
public:
    explicit CharacterRelationLabel(QGraphicsItem *parent = nullptr);

    void setLabel(const QString &text, const QColor &color);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QString m_text;
    QColor m_color;
    QSizeF m_size;
};

// Every line of a board, painted in one pass under the cards: straight lines
// (the canvas) or relation arrows (the character graph). Antialiasing is
// dropped below a level of detail of 0.6; nothing is left out at any zoom.
class StorygraphBoardLines final : public QGraphicsItem
{
public:
    struct Line {
        QPointF from;
        QPointF to;
        QColor color;
        bool isHighlighted = false;
    };
    enum class Style { straight, arrows };

    explicit StorygraphBoardLines(Style style, QGraphicsItem *parent = nullptr);

    void setBoard(QSizeF size);
    void setLines(QList<Line> lines, bool dark);
    const QList<Line> &lines() const { return m_lines; }
    // The pen width and opacity a line is stroked with.
    double lineWidth(const Line &line) const;
    double lineOpacity(const Line &line) const;
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    Style m_style;
    QSizeF m_size;
    QList<Line> m_lines;
    bool m_dark = false;
};

// One row of the timeline, 148 high across the 900-point board: the card on
// its side, the connector, the marker on the axis and the opposite placeholder.
class StorygraphTimelineRow final : public QGraphicsObject
{
    Q_OBJECT

public:
    static constexpr double kBoardWidth = 900;
    static constexpr double kRowHeight = 148;
    static constexpr double kCardWidth = 310;
    static constexpr double kCardPadding = 10;
    static constexpr double kConnectorLength = 76;
    static constexpr double kMarkerSize = 14;

    explicit StorygraphTimelineRow(QGraphicsItem *parent = nullptr);

    void setRow(const StorygraphNode &node, bool isLeft, const QString &dateLine, const QString &detailLine,
                const QColor &tint, bool isSelected);
    const StorygraphNode &node() const { return m_node; }
    bool isLeft() const { return m_isLeft; }
    bool isSelected() const { return m_isSelected; }
    QString dateLine() const { return m_dateLine; }
    QString detailLine() const { return m_detailLine; }
    QColor tint() const { return m_tint; }
    // The card's rectangle in item coordinates (the row's top-left at 0, 0).
    QRectF cardRect() const { return m_card; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    std::function<void(const StorygraphNode &)> onSelect;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void layOut();

    StorygraphNode m_node;
    bool m_isLeft = true;
    QString m_dateLine;
    QString m_detailLine;
    QColor m_tint;
    bool m_isSelected = false;
    QRectF m_card;
    double m_dateHeight = 0;
    double m_titleHeight = 0;
    double m_detailHeight = 0;
};
