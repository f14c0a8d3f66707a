/*
 * Draws the items of the storygraph boards in a graphics scene: cards, character names, relation
 * labels, connecting lines and timeline rows. Setters take the data and work out layout and size
 * ahead of painting; those of cards, names, labels and rows return early when nothing changed.
 * Cards and names share a draggable base, which feeds press, move and release to a position object
 * that tells a click from a drag and commits the new point. Fonts, laid-out texts and symbol
 * pictures are cached, and the font and text caches start over when the application font changes.
 */
#include "storygraph/views/StorygraphComponentViews.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleOptionGraphicsItem>
#include <QTextLayout>

#include "storygraph/StorygraphWorkspaceCharacterLayout.h"
#include "storygraph/views/StorygraphWorkspaceContent.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"

using namespace Qt::StringLiterals;

namespace {

constexpr double kCardPadding = 10;
constexpr double kCardRadius = 8;
constexpr double kOpenButtonSize = 16;
// Room around the content for the soft shadow. It must cover half the largest blur plus the
// downward shift: a selected card needs 12 / 2 + 2 = 8. A shadow wider than the margin would paint
// outside boundingRect() and leave traces.
constexpr double kShadowMargin = 14;

// The board fonts are made once per application font and kept: a card's
// layout asks for its fonts a dozen times, and each new font is looked up in
// the font cache again. Their generation counts the application fonts seen.
QHash<int, QFont> &boardFonts(int *generation = nullptr)
{
    static QFont application;
    static QHash<int, QFont> made;
    static int seen = 0;
    const QFont current = QApplication::font();
    // The resolve mask is compared as well, because QFont equality does not look at it although
    // copies of the font carry it on. The count starts at 1, so 0 can stand for no font seen yet.
    if (seen == 0 || !(current == application) || current.resolveMask() != application.resolveMask()) {
        application = current;
        made.clear();
        ++seen;
    }
    if (generation)
        *generation = seen;
    return made;
}

QFont boardFont(double pixelSize, QFont::Weight weight)
{
    // Asking for the hash first drops the fonts made from an older application font, so the lookup
    // below cannot find a stale one.
    QHash<int, QFont> &made = boardFonts();
    const int pixels = int(std::lround(pixelSize));
    // Packs size and weight into one number. Font weights end at 1000, below 1024, so two
    // different pairs cannot share a key: 12 pixels at weight 400 give 12 * 1024 + 400 = 12688.
    const int key = pixels * 1024 + int(weight);
    if (const auto found = made.constFind(key); found != made.constEnd())
        return *found;
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    made.insert(key, font);
    return font;
}

QFont captionFont(QFont::Weight weight = QFont::Normal)
{
    return boardFont(12, weight);
}

QFont caption2Font(QFont::Weight weight = QFont::Normal)
{
    return boardFont(11, weight);
}

// The lines `text` takes wrapped at `width`, counted up to `maxLines`.
int wrappedLineCount(const QString &text, const QFont &font, double width, int maxLines)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the line is broken inside, so text without spaces still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // The limit ends the work early on long text, so a result equal to maxLines means that many
    // lines or more.
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// The height of `text` wrapped at `width` in at most `maxLines` lines.
double wrappedHeight(const QString &text, const QFont &font, double width, int maxLines)
{
    // Empty text has no lines and so no height, which the timeline row uses to leave out the part
    // and its gap.
    return wrappedLineCount(text, font, width, maxLines) * QFontMetricsF(font).lineSpacing();
}

// The glyphs of `text` on one line, moved so the baseline is at y = 0.
QList<QGlyphRun> baselineGlyphs(const QString &text, const QFont &font)
{
    if (text.isEmpty())
        return {};
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout(); // the one line takes the whole text
    QList<QGlyphRun> runs = line.glyphRuns();
    // Glyph positions are relative to the layout, where the baseline lies one ascent below the
    // line's top. With that origin taken off, draw() only has to pass the baseline point of each
    // line.
    const QPointF origin(line.x(), line.y() + line.ascent());
    for (QGlyphRun &run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF &position : positions)
            position -= origin;
        run.setPositions(positions);
    }
    return runs;
}

// `text` broken into at most `maxLines` lines of `width`, the last one elided
// when text is left over: worked out when a card is set, so a paint only draws.
StorygraphShapedLines wrappedLines(const QString &text, const QFont &font, double width, int maxLines)
{
    // The empty result still carries the font, so its line spacing can be used: the card layout
    // reserves one line for an empty title.
    if (text.isEmpty() || width <= 0)
        return StorygraphShapedLines({}, font);
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (int lineIndex = 0; lineIndex < maxLines; ++lineIndex) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // True only on the last allowed line with text left over. With 2 lines allowed and 50
        // characters, a second line that ends at 40 is elided, and one that ends at 50 is kept
        // whole.
        const bool last = lineIndex == maxLines - 1 && line.textStart() + line.textLength() < text.size();
        if (!last) {
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
            continue;
        }
        // The rest elided: the line and the next one are already wider than
        // the width, and cut where the whole rest would be.
        QString elided;
        QTextLine next = layout.createLine();
        if (next.isValid()) {
            next.setLineWidth(width);
            const QString both = text.mid(line.textStart(), line.textLength() + next.textLength());
            elided = metrics.elidedText(both, Qt::ElideRight, width);
            // If both lines together fit the width, nothing was cut and there is no ellipsis, so
            // the whole rest is elided below instead.
            if (elided == both)
                elided.clear();
        }
        if (elided.isEmpty())
            elided = metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        lines.append(elided);
    }
    layout.endLayout();
    return StorygraphShapedLines(lines, font);
}

void drawLines(QPainter *painter, const QRectF &rect, const StorygraphShapedLines &lines)
{
    lines.draw(painter, rect.topLeft());
}

void paintSoftShadow(QPainter *painter, const QRectF &rect, double radius, double opacity, double blur, double dy)
{
    // A few widening translucent outlines stand in for a blur: cheap, and
    // cached with the item's pixmap.
    painter->setPen(Qt::NoPen);
    const int steps = 4;
    for (int i = steps; i >= 1; --i) {
        // With a blur of 12 the outlines grow by 6, 4.5, 3 and 1.5, the widest first. Their
        // opacities build up where they overlap, so each gets a quarter: 0.14 gives an alpha of
        // int(255 * 0.14 / 4) = 8.
        const double grow = blur * i / steps * 0.5;
        painter->setBrush(QColor(0, 0, 0, int(255 * opacity / steps)));
        painter->drawRoundedRect(rect.translated(0, dy).adjusted(-grow, -grow, grow, grow), radius + grow,
                                 radius + grow);
    }
}

// A symbol drawn once per size and colour, then copied: the card's open
// button is painted whenever a zoom redraws a card's cached picture.
void paintSymbol(QPainter *painter, const QString &symbol, const QColor &color, const QRectF &rect)
{
    static QHash<QString, QPixmap> drawn;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    const QTransform &transform = painter->worldTransform();
    // The picture is made in device pixels: a rect 16 wide at zoom 1.5 on a screen with ratio 2
    // needs 48. Only the horizontal scale is read, which supposes an even zoom without rotation.
    // The lower bounds keep a tiny zoom from asking for an empty picture.
    const double scale = std::max(std::abs(transform.m11()), 0.01) * ratio;
    const QSize pixels = (rect.size() * scale).toSize().expandedTo({1, 1});
    // The key holds the width but not the height, which is enough for the square button rect;
    // rects of other shapes would need the height too.
    const QString key = symbol + u'|' + color.name(QColor::HexArgb) + u'|' + QString::number(pixels.width());
    auto found = drawn.constFind(key);
    if (found == drawn.constEnd()) {
        // Each zoom step can bring a new size, so the cache is emptied once it holds more than 64
        // pictures. Clearing makes the old iterator useless, and the insert sets it again.
        if (drawn.size() > 64)
            drawn.clear();
        found = drawn.insert(key, symbolIcon(symbol, color).pixmap(pixels));
    }
    painter->drawPixmap(rect, *found, QRectF(found->rect()));
}

} // namespace

StorygraphShapedLines wrappedStorygraphLines(const QString &text, const QFont &font, double width, int maxLines)
{
    return wrappedLines(text, font, width, maxLines);
}

StorygraphShapedLines::StorygraphShapedLines(QStringList texts, const QFont &font)
    : m_texts(std::move(texts))
    , m_font(font)
{
    const QFontMetricsF metrics(font);
    m_ascent = metrics.ascent();
    m_lineSpacing = metrics.lineSpacing();
}

void StorygraphShapedLines::draw(QPainter *painter, QPointF topLeft) const
{
    // The glyphs are shaped on the first draw and kept. Each text adds one entry, an empty text an
    // empty one, so the sizes agree from then on.
    if (m_glyphs.size() != m_texts.size()) {
        m_glyphs.clear();
        for (const QString &text : m_texts)
            m_glyphs.append(baselineGlyphs(text, m_font));
    }
    double baseline = topLeft.y() + m_ascent;
    for (const QList<QGlyphRun> &line : std::as_const(m_glyphs)) {
        for (const QGlyphRun &run : line)
            painter->drawGlyphRun(QPointF(topLeft.x(), baseline), run);
        baseline += m_lineSpacing;
    }
}

// An empty tint falls back to the secondary tone, so callers get a usable colour either way.
QColor storygraphBoardColor(StorygraphLineTint tint)
{
    return tint ? storygraphTintColor(*tint) : toneColor(ToneColor::secondary);
}

// ---------------------------------------------------------------- drag rule

QPointF StorygraphDraggablePosition::shownPoint() const
{
    // The limits are applied to the sum, so dragOffset itself keeps the raw pointer distance.
    // release() commits this same point, so the item is saved where it was last shown.
    return clampedDragPoint(basePoint + QPointF(dragOffset.width(), dragOffset.height()), canvasWidth, canvasHeight,
                            horizontalInset, verticalInset);
}

// Only remembers where the pointer went down. Whether this becomes a drag is decided by move() or
// release().
void StorygraphDraggablePosition::press(QPointF scenePoint)
{
    m_pressPoint = scenePoint;
    m_pressed = true;
    m_dragging = false;
    dragOffset = {0, 0};
}

bool StorygraphDraggablePosition::move(QPointF scenePoint)
{
    if (!m_pressed)
        return false;
    const QPointF delta = scenePoint - m_pressPoint;
    // The distance counts only until the drag begins; after that the item follows the pointer even
    // back to the press point. It is measured straight, so a delta of (3, 4) counts as 5.
    if (!m_dragging && std::hypot(delta.x(), delta.y()) < kMinimumDistance)
        return false;
    m_dragging = true;
    dragOffset = {delta.x(), delta.y()};
    return true;
}

bool StorygraphDraggablePosition::release(QPointF scenePoint)
{
    // move() is tried with the release point, so a release far enough from the press is a drag
    // even when no move event came in between.
    const bool wasDrag = m_pressed && (m_dragging || move(scenePoint));
    if (wasDrag) {
        const QPointF delta = scenePoint - m_pressPoint;
        dragOffset = {delta.x(), delta.y()};
    }
    // The point is read before the offset is cleared, and the state is cleared before onCommit
    // runs. The callback may replace basePoint, and a leftover offset would then be added to the
    // new base.
    const QPointF committed = shownPoint();
    m_pressed = false;
    m_dragging = false;
    dragOffset = {0, 0};
    if (wasDrag && onCommit)
        onCommit(nodeID, StorygraphCanvasPoint{committed.x(), committed.y()});
    return wasDrag;
}

// ---------------------------------------------------------------- draggable item

StorygraphDraggableItem::StorygraphDraggableItem(QGraphicsItem *parent)
    : QGraphicsObject(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    // The cached picture is reused while the item only moves, so dragging does not paint it anew.
    // A change of look therefore needs an update().
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

void StorygraphDraggableItem::placeAtShownPoint()
{
    setPos(m_position.shownPoint());
}

QRectF StorygraphDraggableItem::boundingRect() const
{
    // The item's origin is its centre, so a point on the board can be used as its position
    // directly. The margin is for the shadow; contentRect() leaves it out.
    return QRectF(-m_size.width() / 2, -m_size.height() / 2, m_size.width(), m_size.height())
        .adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin);
}

QRectF StorygraphDraggableItem::contentRect() const
{
    return {-m_size.width() / 2, -m_size.height() / 2, m_size.width(), m_size.height()};
}

// Presses are tested against the rounded content without the shadow margin, so a press on the
// shadow goes to whatever lies beneath.
QPainterPath StorygraphDraggableItem::shape() const
{
    QPainterPath path;
    path.addRoundedRect(contentRect(), 8, 8);
    return path;
}

void StorygraphDraggableItem::setContentSize(QSizeF size)
{
    if (size == m_size)
        return;
    // The scene must be told before boundingRect() changes, or it would go on using the old bounds
    // for finding and repainting the item.
    prepareGeometryChange();
    m_size = size;
}

void StorygraphDraggableItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_position.press(event->scenePos());
    setZValue(zValue() + 1); // the dragged item over its neighbours
    // Accepting the press makes this item the mouse grabber, so the moves and the release arrive
    // here. The release also takes back the raised z value.
    event->accept();
}

void StorygraphDraggableItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // move() stays false until the minimum distance is passed, so a plain click does not emit
    // dragMoved.
    if (m_position.move(event->scenePos())) {
        placeAtShownPoint();
        Q_EMIT dragMoved();
    }
}

void StorygraphDraggableItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    const QPointF local = event->pos();
    setZValue(zValue() - 1);
    // The commit may rebuild the board and replace the base point; the item
    // then shows at the new base, or back at the old one when it was dropped.
    const bool dragged = m_position.release(event->scenePos());
    placeAtShownPoint();
    // Only a release that was not a drag counts as a click, so dropping an item does not select or
    // open it.
    if (!dragged)
        clicked(local);
}

// ---------------------------------------------------------------- node card

std::shared_ptr<const StorygraphCardText> layOutStorygraphCard(const StorygraphNode &node, double width)
{
    auto text = std::make_shared<StorygraphCardText>();
    // At a width of 200 the inner width is 180, and the header text gets 180 - 10 - 8 - 8 - 16 =
    // 138: the dot, a gap on each side of the text, and the button are taken off.
    const double inner = width - 2 * kCardPadding;
    // Header: the dot (10 + 4 top padding), the text column, the button.
    const double textWidth = inner - 10 - 8 - 8 - kOpenButtonSize;
    text->title = wrappedLines(node.title, captionFont(QFont::DemiBold), textWidth, 2);
    text->subtitle = wrappedLines(node.subtitle, caption2Font(), textWidth, 2);
    text->summary = wrappedLines(node.summary, caption2Font(), inner, 3);
    // An empty title still takes one line. The subtitle adds its gap of 3 only when it has lines.
    const double titleHeight = double(std::max<qsizetype>(text->title.size(), 1)) * text->title.lineSpacing();
    const double subtitleHeight = double(text->subtitle.size()) * text->subtitle.lineSpacing();
    double headerHeight = titleHeight + (subtitleHeight > 0 ? 3 + subtitleHeight : 0);
    // The header is at least as high as the dot with its offset, 10 + 4 = 14, and the button, 16.
    headerHeight = std::max({headerHeight, 14.0, kOpenButtonSize});
    const double summaryHeight = double(text->summary.size()) * text->summary.lineSpacing();
    const QFont statusFont = caption2Font(QFont::Medium);
    const double statusHeight = node.status.isEmpty() ? 0 : QFontMetricsF(statusFont).lineSpacing();
    // Adds up the parts that have text, each with a gap of 8 before it. A header of 32 and a
    // summary of 28 without a status give 32 + 8 + 28, and with the padding 88.
    double height = headerHeight;
    if (summaryHeight > 0)
        height += 8 + summaryHeight;
    if (statusHeight > 0)
        height += 8 + statusHeight;
    height += 2 * kCardPadding;
    text->size = QSizeF(width, height);

    // The rects are in item coordinates around the centre: a width of 200 puts the left edge of
    // the content at -90 and the header text at -72. The steps must mirror the height sum above,
    // or parts would overlap or leave the card.
    const double left = -width / 2 + kCardPadding;
    double top = -height / 2 + kCardPadding;
    const double textLeft = left + 10 + 8;
    text->titleRect = QRectF(textLeft, top, textWidth, titleHeight);
    text->subtitleRect = QRectF(textLeft, top + titleHeight + 3, textWidth, subtitleHeight);
    top += headerHeight;
    text->summaryRect = summaryHeight > 0 ? QRectF(left, top + 8, inner, summaryHeight) : QRectF();
    if (summaryHeight > 0)
        top += 8 + summaryHeight;
    // A missing status gets an empty rect, which paint() tests before it draws.
    text->statusRect = statusHeight > 0 ? QRectF(left, top + 8, inner, statusHeight) : QRectF();
    text->status = StorygraphShapedLines(
        statusHeight > 0 ? QStringList{QFontMetricsF(statusFont).elidedText(node.status, Qt::ElideRight, inner)}
                         : QStringList(),
        statusFont);
    return text;
}

StorygraphNodeCard::StorygraphNodeCard(QGraphicsItem *parent)
    : StorygraphDraggableItem(parent)
{
    setAcceptHoverEvents(true);
    setToolTip(u"点击检查节点；右上角跳转来源"_s);
}

void StorygraphNodeCard::setCard(const StorygraphNode &node, const QColor &color, bool isSelected, bool isFocused,
                                 double width, StorygraphBoardTexts *texts)
{
    // Only the four texts and the width shape the layout, so a new colour or selection repaints
    // without laying out again. A card that has no layout yet counts as changed whatever the node
    // holds.
    const bool textChanged = !m_text || node.title != m_node.title || node.subtitle != m_node.subtitle ||
                             node.summary != m_node.summary || node.status != m_node.status ||
                             width != contentSize().width();
    if (!textChanged && node == m_node && color == m_color && isSelected == m_isSelected && isFocused == m_isFocused)
        return;
    m_node = node;
    m_color = color;
    m_isSelected = isSelected;
    m_isFocused = isFocused;
    if (textChanged) {
        // Cards with equal texts may share one layout from the cache, which is why it is const.
        // The height depends on how the texts wrap, so the size comes from the layout.
        m_text = texts ? texts->cardText(node, width) : layOutStorygraphCard(node, width);
        setContentSize(m_text->size);
    }
    update();
}

QRectF StorygraphNodeCard::openButtonRect() const
{
    // On a card of 200 by 100 the button starts at x = 100 - 10 - 16 = 74 and y = -50 + 10 = -40.
    // Painting, clicks and hover use this one rect, so the symbol and its target stay together.
    const QSizeF size = contentSize();
    return {size.width() / 2 - kCardPadding - kOpenButtonSize, -size.height() / 2 + kCardPadding, kOpenButtonSize,
            kOpenButtonSize};
}

void StorygraphNodeCard::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    ++m_paintCount;
    painter->setRenderHint(QPainter::Antialiasing);
    const QSizeF size = contentSize();
    const QRectF card(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    if (m_isSelected)
        paintSoftShadow(painter, card, kCardRadius, 0.14, 12, 2);
    else
        paintSoftShadow(painter, card, kCardRadius, 0.08, 8, 2);
    // Selection wins over focus: it switches to the accent colour, while focus only strengthens
    // the card's own colour from 0.24 to 0.42.
    const QColor border = m_isSelected ? withOpacity(toneColor(ToneColor::accent), 0.56)
                                       : withOpacity(m_color, m_isFocused ? 0.42 : 0.24);
    painter->setBrush(NORVELLEDesignTokens::floatingCardBackground());
    painter->setPen(QPen(border, 1));
    painter->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);

    const double left = card.left() + kCardPadding;
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    painter->drawEllipse(QRectF(left, card.top() + kCardPadding + 4, 10, 10));

    const QColor primary = toneColor(ToneColor::primary);
    const QColor secondary = toneColor(ToneColor::secondary);
    paintSymbol(painter, u"arrow.up.forward.square"_s, secondary, openButtonRect());
    // Before the first setCard() there is no layout to draw from, so only the frame, dot and
    // symbol appear.
    if (!m_text)
        return;
    painter->setPen(primary);
    drawLines(painter, m_text->titleRect, m_text->title);
    painter->setPen(secondary);
    drawLines(painter, m_text->subtitleRect, m_text->subtitle);
    drawLines(painter, m_text->summaryRect, m_text->summary);
    if (!m_text->statusRect.isEmpty()) {
        painter->setPen(m_color);
        drawLines(painter, m_text->statusRect, m_text->status);
    }
}

void StorygraphNodeCard::clicked(QPointF local)
{
    // The target reaches 3 past the drawn button on each side, 22 by 22 for a button of 16. The
    // return keeps a click on the button from selecting the node as well.
    if (openButtonRect().adjusted(-3, -3, 3, 3).contains(local)) {
        if (onOpen)
            onOpen(m_node);
        return;
    }
    if (onSelect)
        onSelect(m_node);
}

void StorygraphNodeCard::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    // The button is not an item of its own, so the card switches its tooltip by position, with the
    // same enlarged rect that clicked() tests.
    setToolTip(openButtonRect().adjusted(-3, -3, 3, 3).contains(event->pos()) ? u"跳转到来源"_s
                                                                              : u"点击检查节点；右上角跳转来源"_s);
    StorygraphDraggableItem::hoverMoveEvent(event);
}

// ---------------------------------------------------------------- name node

CharacterNameLayout characterNameLayout(const QString &title, bool isHub, int degree)
{
    const QSizeF smallest = isHub ? StorygraphCharacterGraph::kHubNameSize : StorygraphCharacterGraph::kNameSize;
    const double widest = isHub ? CharacterNameLayout::kWidestHub : CharacterNameLayout::kWidest;
    const double hPad = isHub ? 10 : 7;
    const double vPad = isHub ? 7 : 5;
    const double room = widest - 2 * hPad;
    const double fullSize = isHub ? 15 : 12;
    CharacterNameLayout layout;
    layout.nameFont = boardFont(fullSize, isHub ? QFont::DemiBold : QFont::Medium);
    // Two lines at the full size where they hold the name; else the size
    // shrinks, down to 72 %, and the second line is cut at the smallest.
    for (double pixel = fullSize; pixel - 1 >= fullSize * 0.72; pixel -= 1) {
        // Counting up to 3 is enough to see that two lines do not hold the name. A plain name can
        // go from 12 down to 9 and a hub from 15 down to 11, since 8 and 10 lie below 72 % of the
        // full size.
        if (wrappedLineCount(title, layout.nameFont, room, 3) <= 2)
            break;
        layout.nameFont.setPixelSize(int(pixel - 1));
    }
    layout.nameLines = wrappedLines(title, layout.nameFont, room, 2).texts();
    const QFontMetricsF metrics(layout.nameFont);
    double textWidth = 0;
    for (const QString &line : std::as_const(layout.nameLines))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    // A font with negative leading has a line spacing smaller than its height; taking the larger
    // keeps the lines from overlapping.
    layout.lineStep = std::max(metrics.lineSpacing(), metrics.height());
    const double nameHeight = double(layout.nameLines.size()) * layout.lineStep;
    layout.degreeFont = boardFont(9, QFont::Medium);
    // A degree of 0 is not shown, so it takes neither height nor gap.
    const double degreeHeight = degree >= 1 ? QFontMetricsF(layout.degreeFont).height() : 0;
    const double spacing = degree >= 1 && !layout.nameLines.isEmpty() ? 2 : 0;
    const double content = nameHeight + spacing + degreeHeight;
    // The box follows the widest line between the two limits: text 50.3 wide in a plain name asks
    // for 51 + 14 = 65. std::clamp needs the smallest width to be no larger than the widest.
    const double width = std::clamp(std::ceil(textWidth) + 2 * hPad, smallest.width(), widest);
    const double height = std::max(smallest.height(), std::ceil(content) + 2 * vPad);
    layout.size = QSizeF(width, height);
    // This comes to -content / 2, so name and degree stay centred as one block when the smallest
    // height leaves spare room.
    const double top = -height / 2 + (height - content) / 2;
    layout.nameRect = QRectF(-width / 2 + hPad, top, width - 2 * hPad, nameHeight);
    if (degree >= 1)
        layout.degreeRect = QRectF(-width / 2 + hPad, top + nameHeight + spacing, width - 2 * hPad, degreeHeight);
    return layout;
}

void StorygraphBoardTexts::startOverWhenStale()
{
    int generation = 0;
    // This call also looks at the current application font, so a font change is noticed at the
    // next request for a text.
    boardFonts(&generation);
    // A visit sees a few hundred cards and names; a long one with many
    // searches starts over.
    if (generation != m_fontGeneration || m_cards.size() + m_names.size() > 4096) {
        m_cards.clear();
        m_names.clear();
        m_fontGeneration = generation;
    }
}

std::shared_ptr<const StorygraphCardText> StorygraphBoardTexts::cardText(const StorygraphNode &node, double width)
{
    startOverWhenStale();
    // The separator keeps the fields apart: without it "ab" with "c" and "a" with "bc" would make
    // the same key. 17 digits are enough to keep any two different widths different.
    const QChar separator(0x1f);
    const QString key = node.title + separator + node.subtitle + separator + node.summary + separator + node.status +
                        separator + QString::number(width, 'g', 17);
    // A new key starts with an empty pointer, which is filled through the reference. The layout is
    // shared with its cards, so they keep their text when the cache is emptied.
    std::shared_ptr<const StorygraphCardText> &text = m_cards[key];
    if (!text)
        text = layOutStorygraphCard(node, width);
    return text;
}

const CharacterNameLayout &StorygraphBoardTexts::nameLayout(const QString &title, bool isHub, int degree)
{
    startOverWhenStale();
    // A hub and a plain name with the same title need different layouts, so hub degrees are mapped
    // below zero: degree 3 gives 3 for a plain name and -4 for a hub, and a hub of degree 0 gives
    // -1.
    const QString key = title + QChar(0x1f) + QString::number(isHub ? -degree - 1 : degree);
    auto found = m_names.find(key);
    if (found == m_names.end())
        found = m_names.insert(key, characterNameLayout(title, isHub, degree));
    // The reference points into the cache, which a later call may empty, so it must not be kept;
    // setName() copies the layout at once.
    return *found;
}

CharacterRelationNameNode::CharacterRelationNameNode(QGraphicsItem *parent)
    : StorygraphDraggableItem(parent)
{
    // Lays out an empty name, so the item has a real size before the first setName().
    m_layout = characterNameLayout(QString(), false, 0);
    setContentSize(m_layout.size);
}

void CharacterRelationNameNode::setName(const StorygraphNode &node, int degree, bool isHub, bool isSelected,
                                        bool isFocused, StorygraphBoardTexts *texts)
{
    if (node == m_node && degree == m_degree && isHub == m_isHub && isSelected == m_isSelected &&
        isFocused == m_isFocused)
        return;
    // Compares with the old values and so must run before they are replaced below. Selection and
    // focus change only colours and need no new layout.
    if (node.title != m_node.title || degree != m_degree || isHub != m_isHub)
        m_layout =
            texts ? texts->nameLayout(node.title, isHub, degree) : characterNameLayout(node.title, isHub, degree);
    m_node = node;
    m_degree = degree;
    m_isHub = isHub;
    m_isSelected = isSelected;
    m_isFocused = isFocused;
    setContentSize(m_layout.size);
    setToolTip(node.summary.isEmpty() ? u"检查人物节点"_s : storygraphPlainToolTip(node.summary));
    update();
}

void CharacterRelationNameNode::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = contentRect();
    paintSoftShadow(painter, box, 8, m_isHub ? 0.11 : 0.05, m_isHub ? 8 : 4, 2);
    const QColor accent = toneColor(ToneColor::accent);
    QColor border;
    // The order decides when several states hold: a focused hub gets the focus border at 0.30, not
    // its own at 0.36, and selection goes before both.
    if (m_isSelected)
        border = withOpacity(accent, 0.56);
    else if (m_isFocused)
        border = withOpacity(accent, 0.30);
    else if (m_isHub)
        border = withOpacity(accent, 0.36);
    else
        border = withOpacity(toneColor(ToneColor::secondary), 0.18);
    const QColor fill = m_isHub || m_isSelected ? NORVELLEDesignTokens::floatingCardBackground()
                                                : NORVELLEDesignTokens::sectionBackground();
    painter->setBrush(fill);
    painter->setPen(QPen(border, 1));
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    painter->setFont(m_layout.nameFont);
    painter->setPen(m_isHub ? accent : toneColor(ToneColor::primary));
    // The lines were broken with this same font, so each is drawn singly and not wrapped again.
    double y = m_layout.nameRect.top();
    for (const QString &line : std::as_const(m_layout.nameLines)) {
        painter->drawText(QRectF(m_layout.nameRect.left(), y, m_layout.nameRect.width(), m_layout.lineStep),
                          Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += m_layout.lineStep;
    }
    if (m_degree >= 1) {
        painter->setFont(m_layout.degreeFont);
        painter->setPen(toneColor(ToneColor::secondary));
        painter->drawText(m_layout.degreeRect, Qt::AlignCenter | Qt::TextSingleLine, QString::number(m_degree));
    }
}

void CharacterRelationNameNode::clicked(QPointF)
{
    if (onSelect)
        onSelect(m_node);
}

// ---------------------------------------------------------------- relation label

QFontMetricsF characterRelationLabelMetrics()
{
    // setLabel() measures with this font and paint() draws with the same one. If only one of them
    // changed, the text would no longer match its capsule.
    return QFontMetricsF(caption2Font(QFont::Medium));
}

QSizeF characterRelationLabelSize(const QFontMetricsF &metrics, const QString &text)
{
    // Leaves 5 on each side and 2 above and below: text of 40 by 14 gives a label of 50 by 18.
    return {metrics.horizontalAdvance(text) + 10, metrics.height() + 4};
}

CharacterRelationLabel::CharacterRelationLabel(QGraphicsItem *parent)
    : QGraphicsItem(parent)
{
    // Labels take neither buttons nor hover, so a press on one reaches the item beneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

void CharacterRelationLabel::setLabel(const QString &text, const QColor &color)
{
    if (text == m_text && color == m_color)
        return;
    m_text = text;
    m_color = color;
    // boundingRect() depends on m_size alone, so this call only has to come before the size
    // changes, not before the text does.
    prepareGeometryChange();
    m_size = characterRelationLabelSize(characterRelationLabelMetrics(), text);
    update();
}

QRectF CharacterRelationLabel::boundingRect() const
{
    // The extra 1 on each side holds the half of the outline that falls outside the capsule.
    return {-m_size.width() / 2 - 1, -m_size.height() / 2 - 1, m_size.width() + 2, m_size.height() + 2};
}

void CharacterRelationLabel::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(-m_size.width() / 2, -m_size.height() / 2, m_size.width(), m_size.height());
    painter->setBrush(NORVELLEDesignTokens::sectionBackground());
    painter->setPen(QPen(withOpacity(m_color, 0.20), 1));
    painter->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter->setPen(m_color);
    painter->setFont(caption2Font(QFont::Medium));
    painter->drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

// ---------------------------------------------------------------- lines

StorygraphBoardLines::StorygraphBoardLines(Style style, QGraphicsItem *parent)
    : QGraphicsItem(parent)
    , m_style(style)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(-1);
    // The lines are drawn into a picture of the part of the board on
    // screen, kept while the lines and the zoom stay: a scroll step draws
    // only the strip it brings in, a column sliding over the board or a
    // card's repaint copies the picture. The paint is told the part to
    // draw and strokes only the lines that cross it.
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    // Without this flag exposedRect would be the whole bounding rect, and paint() would stroke
    // lines that are out of view.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
}

void StorygraphBoardLines::setBoard(QSizeF size)
{
    if (size == m_size)
        return;
    prepareGeometryChange();
    m_size = size;
}

void StorygraphBoardLines::setLines(QList<Line> lines, bool dark)
{
    // The bounds are worked out from the end points of the lines, so the scene is told before the
    // list is replaced.
    prepareGeometryChange();
    m_lines = std::move(lines);
    m_dark = dark;
    update();
}

// Straight lines have fixed widths. Arrows take theirs from characterRelationStroke(), which also
// gets the dark flag kept by setLines().
double StorygraphBoardLines::lineWidth(const Line &line) const
{
    if (m_style == Style::straight)
        return line.isHighlighted ? 2.2 : 1.4;
    return characterRelationStroke(line.isHighlighted, m_dark).width;
}

double StorygraphBoardLines::lineOpacity(const Line &line) const
{
    if (m_style == Style::straight)
        return line.isHighlighted ? 0.82 : 0.46;
    return characterRelationStroke(line.isHighlighted, m_dark).opacity;
}

QRectF StorygraphBoardLines::boundingRect() const
{
    // A saved point off the board still has its line drawn to it.
    QRectF bounds(QPointF(0, 0), m_size);
    // A line may run up or to the left, which gives a rect with negative sides, so it is
    // normalized before it is united. The margin added afterwards has to cover strokes, arrow
    // heads and curves beyond the end points.
    for (const Line &line : m_lines)
        bounds = bounds.united(QRectF(line.from, line.to).normalized());
    return bounds.adjusted(-30, -30, 30, 30);
}

void StorygraphBoardLines::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    // Below a zoom of 0.6 the lines are drawn without smoothing.
    const double detail = option->levelOfDetailFromTransform(painter->worldTransform());
    painter->setRenderHint(QPainter::Antialiasing, detail >= 0.6);
    painter->setBrush(Qt::NoBrush);
    const QRectF exposed = option->exposedRect;
    // A line is drawn where its stroke (or its arrow's curve and head) may
    // reach the exposed part; a curve stays within its three points' box.
    const auto crosses = [&exposed](std::initializer_list<QPointF> points, double width) {
        double left = points.begin()->x();
        double right = left;
        double top = points.begin()->y();
        double bottom = top;
        for (const QPointF &point : points) {
            left = std::min(left, point.x());
            right = std::max(right, point.x());
            top = std::min(top, point.y());
            bottom = std::max(bottom, point.y());
        }
        const double margin = width + 2;
        return QRectF(QPointF(left - margin, top - margin), QPointF(right + margin, bottom + margin))
            .intersects(exposed);
    };
    for (const Line &line : m_lines) {
        if (m_style == Style::straight && !crosses({line.from, line.to}, lineWidth(line)))
            continue;
        std::optional<CharacterRelationArrow> arrow;
        if (m_style == Style::arrows) {
            arrow = characterRelationArrow(line.from, line.to);
            // Shaft and head have separate widths, so the larger one decides how far the arrow may
            // reach.
            const double width =
                std::max(lineWidth(line), characterRelationStroke(line.isHighlighted, m_dark).headWidth);
            // An arrow without a control point passes its start again, which leaves the tested box
            // unchanged.
            if (!crosses({arrow->start, arrow->end, arrow->control.value_or(arrow->start), arrow->headLeft,
                          arrow->headRight},
                         width))
                continue;
        }
        QPen pen(withOpacity(line.color, lineOpacity(line)), lineWidth(line));
        if (m_style == Style::straight) {
            // Both ends lie under the cards the line joins, so they are cut
            // flat: the engine then draws the line with its line rasterizer
            // (a round end makes the stroke a path, four times the cost).
            pen.setCapStyle(Qt::FlatCap);
            painter->setPen(pen);
            painter->drawLine(line.from, line.to);
            continue;
        }
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        if (arrow->control) {
            QPainterPath path(arrow->start);
            path.quadTo(*arrow->control, arrow->end);
            painter->drawPath(path);
        } else {
            painter->drawLine(arrow->start, arrow->end);
        }
        // The head gets its own pen, as its opacity and width are set apart from the shaft's. Both
        // strokes start at the tip, where the shaft ends.
        const CharacterRelationStroke stroke = characterRelationStroke(line.isHighlighted, m_dark);
        QPen head(withOpacity(line.color, stroke.headOpacity), stroke.headWidth);
        head.setCapStyle(Qt::RoundCap);
        painter->setPen(head);
        painter->drawLine(arrow->end, arrow->headLeft);
        painter->drawLine(arrow->end, arrow->headRight);
    }
}

// ---------------------------------------------------------------- timeline row

StorygraphTimelineRow::StorygraphTimelineRow(QGraphicsItem *parent)
    : QGraphicsObject(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

void StorygraphTimelineRow::setRow(const StorygraphNode &node, bool isLeft, const QString &dateLine,
                                   const QString &detailLine, const QColor &tint, bool isSelected)
{
    // The card is null until the first layout, so the first call goes through even if each value
    // equals its default.
    if (node == m_node && isLeft == m_isLeft && dateLine == m_dateLine && detailLine == m_detailLine &&
        tint == m_tint && isSelected == m_isSelected && !m_card.isNull())
        return;
    m_node = node;
    m_isLeft = isLeft;
    m_dateLine = dateLine;
    m_detailLine = detailLine;
    m_tint = tint;
    m_isSelected = isSelected;
    setToolTip(storygraphPlainToolTip(u"检查时间节点："_s + node.title));
    // layOut() reads the fields set above, so it has to come after them.
    layOut();
    update();
}

void StorygraphTimelineRow::layOut()
{
    m_dateHeight = wrappedHeight(m_dateLine, captionFont(QFont::DemiBold), kCardWidth, 2);
    m_titleHeight = wrappedHeight(m_node.title, boardFont(13, QFont::DemiBold), kCardWidth, 2);
    m_detailHeight = wrappedHeight(m_detailLine, caption2Font(), kCardWidth, 4);
    int parts = 0;
    // Counts the parts that have text, so gaps fall only between those: heights of 15, 17 and 0
    // give 15 + 17 + 6 = 38.
    for (const double height : {m_dateHeight, m_titleHeight, m_detailHeight})
        parts += height > 0 ? 1 : 0;
    const double content = m_dateHeight + m_titleHeight + m_detailHeight + 6.0 * std::max(parts - 1, 0);
    // Raised to 96 first and then cut to what the row holds, so the card with its padding is not
    // higher than the row. A content of 38 becomes 96 + 20 = 116 if the row has that much room.
    const double height = std::min(std::max(content, 96.0), kRowHeight - 2 * kCardPadding) + 2 * kCardPadding;
    const double width = kCardWidth + 2 * kCardPadding;
    // The marker sits on the axis at the board's centre; the card beyond the connector.
    const double axis = kBoardWidth / 2;
    // A left card ends where its connector begins, so its own width is taken off as well; a right
    // card starts where its connector ends.
    const double left =
        m_isLeft ? axis - kMarkerSize / 2 - kConnectorLength - width : axis + kMarkerSize / 2 + kConnectorLength;
    prepareGeometryChange();
    m_card = QRectF(left, (kRowHeight - height) / 2, width, height);
}

QRectF StorygraphTimelineRow::boundingRect() const
{
    return QRectF(0, 0, kBoardWidth, kRowHeight);
}

// The bounds span the full row, but only the card takes the mouse, so the marker, the connector
// and the free side let presses through.
QPainterPath StorygraphTimelineRow::shape() const
{
    QPainterPath path;
    path.addRoundedRect(m_card, 8, 8);
    return path;
}

void StorygraphTimelineRow::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const double axis = kBoardWidth / 2;
    const double middle = kRowHeight / 2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(m_tint, 0.72));
    const double connectorLeft = m_isLeft ? axis - kMarkerSize / 2 - kConnectorLength : axis + kMarkerSize / 2;
    painter->drawRect(QRectF(connectorLeft, middle - 0.7, kConnectorLength, 1.4));
    painter->setBrush(NORVELLEDesignTokens::canvas());
    painter->setPen(QPen(m_tint, 3));
    // Half of the 3 wide pen lies outside the circle, so the radius is 1.5 smaller. The outer edge
    // then meets the connector at kMarkerSize / 2 from the axis.
    painter->drawEllipse(QPointF(axis, middle), kMarkerSize / 2 - 1.5, kMarkerSize / 2 - 1.5);

    painter->setBrush(NORVELLEDesignTokens::floatingCardBackground());
    painter->setPen(
        QPen(m_isSelected ? withOpacity(toneColor(ToneColor::accent), 0.52) : withOpacity(m_tint, 0.22), 1));
    painter->drawRoundedRect(m_card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const QRectF inner = m_card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    // Text on either side is set towards the axis, so a left card is aligned right.
    const Qt::Alignment align = m_isLeft ? Qt::AlignRight : Qt::AlignLeft;
    double top = inner.top();
    // Draws one part and moves top on by its height and the same gap of 6 that layOut() counted. A
    // part without height leaves top where it was.
    const auto drawPart = [&](const QString &text, const QFont &font, const QColor &color, double height) {
        if (height <= 0)
            return;
        painter->setFont(font);
        painter->setPen(color);
        const QFontMetricsF metrics(font);
        // Gets the line count back from the height, which layOut() made as lines times line
        // spacing: 34 at a spacing of 17 gives 2. Rounding evens out small floating point errors.
        const int lines = int(std::lround(height / metrics.lineSpacing()));
        // Several lines are elided as one long line of their joint width, less an average
        // character for room lost at the breaks. A single line uses the exact inner width instead.
        const QString shown =
            metrics.elidedText(text, Qt::ElideRight, inner.width() * lines - metrics.averageCharWidth());
        painter->drawText(QRectF(inner.left(), top, inner.width(), height), int(align) | Qt::TextWrapAnywhere,
                          lines == 1 ? metrics.elidedText(text, Qt::ElideRight, inner.width()) : shown);
        top += height + 6;
    };
    drawPart(m_dateLine, captionFont(QFont::DemiBold), m_tint, m_dateHeight);
    drawPart(m_node.title, boardFont(13, QFont::DemiBold), toneColor(ToneColor::primary), m_titleHeight);
    drawPart(m_detailLine, caption2Font(), toneColor(ToneColor::secondary), m_detailHeight);
}

void StorygraphTimelineRow::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // An ignored press goes on to the item beneath. An accepted one makes the row the mouse
    // grabber, so the release arrives here.
    event->setAccepted(m_card.contains(event->pos()));
}

void StorygraphTimelineRow::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // A release outside the card does nothing, so a press can be called off by moving away.
    if (m_card.contains(event->pos()) && onSelect)
        onSelect(m_node);
}
