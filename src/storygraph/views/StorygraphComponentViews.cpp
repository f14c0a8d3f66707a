#include "storygraph/views/StorygraphComponentViews.h"

#include <algorithm>
#include <cmath>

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
constexpr double kShadowMargin = 14;

QFont boardFont(double pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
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
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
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
    return wrappedLineCount(text, font, width, maxLines) * QFontMetricsF(font).lineSpacing();
}

// `text` broken into at most `maxLines` lines of `width`, the last one elided
// when text is left over: worked out when a card is set, so a paint only draws.
QStringList wrappedLines(const QString &text, const QFont &font, double width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int lineIndex = 0; lineIndex < maxLines; ++lineIndex) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = lineIndex == maxLines - 1 && line.textStart() + line.textLength() < text.size();
        lines.append(last ? metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width)
                          : text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void drawLines(QPainter *painter, const QRectF &rect, const QStringList &lines, const QFont &font)
{
    if (lines.isEmpty())
        return;
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    double y = rect.top() + metrics.ascent();
    for (const QString &line : lines) {
        painter->drawText(QPointF(rect.left(), y), line);
        y += metrics.lineSpacing();
    }
}

void paintSoftShadow(QPainter *painter, const QRectF &rect, double radius, double opacity, double blur, double dy)
{
    // A few widening translucent outlines stand in for a blur: cheap, and
    // cached with the item's pixmap.
    painter->setPen(Qt::NoPen);
    const int steps = 4;
    for (int i = steps; i >= 1; --i) {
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
    const double scale = std::max(std::abs(transform.m11()), 0.01) * ratio;
    const QSize pixels = (rect.size() * scale).toSize().expandedTo({1, 1});
    const QString key = symbol + u'|' + color.name(QColor::HexArgb) + u'|' + QString::number(pixels.width());
    auto found = drawn.constFind(key);
    if (found == drawn.constEnd()) {
        if (drawn.size() > 64)
            drawn.clear();
        found = drawn.insert(key, symbolIcon(symbol, color).pixmap(pixels));
    }
    painter->drawPixmap(rect, *found, QRectF(found->rect()));
}

} // namespace

QColor storygraphBoardColor(StorygraphLineTint tint)
{
    return tint ? storygraphTintColor(*tint) : toneColor(ToneColor::secondary);
}

// ---------------------------------------------------------------- drag rule

QPointF StorygraphDraggablePosition::shownPoint() const
{
    return clampedDragPoint(basePoint + QPointF(dragOffset.width(), dragOffset.height()), canvasWidth, canvasHeight,
                            horizontalInset, verticalInset);
}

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
    if (!m_dragging && std::hypot(delta.x(), delta.y()) < kMinimumDistance)
        return false;
    m_dragging = true;
    dragOffset = {delta.x(), delta.y()};
    return true;
}

bool StorygraphDraggablePosition::release(QPointF scenePoint)
{
    const bool wasDrag = m_pressed && (m_dragging || move(scenePoint));
    if (wasDrag) {
        const QPointF delta = scenePoint - m_pressPoint;
        dragOffset = {delta.x(), delta.y()};
    }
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
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

void StorygraphDraggableItem::placeAtShownPoint()
{
    setPos(m_position.shownPoint());
}

QRectF StorygraphDraggableItem::boundingRect() const
{
    return QRectF(-m_size.width() / 2, -m_size.height() / 2, m_size.width(), m_size.height())
        .adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin);
}

QRectF StorygraphDraggableItem::contentRect() const
{
    return {-m_size.width() / 2, -m_size.height() / 2, m_size.width(), m_size.height()};
}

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
    event->accept();
}

void StorygraphDraggableItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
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
    if (!dragged)
        clicked(local);
}

// ---------------------------------------------------------------- node card

StorygraphNodeCard::StorygraphNodeCard(QGraphicsItem *parent)
    : StorygraphDraggableItem(parent)
{
    setAcceptHoverEvents(true);
    setToolTip(u"点击检查节点；右上角跳转来源"_s);
}

void StorygraphNodeCard::setCard(const StorygraphNode &node, const QColor &color, bool isSelected, bool isFocused,
                                 double width)
{
    const bool textChanged = node.title != m_node.title || node.subtitle != m_node.subtitle ||
                             node.summary != m_node.summary || node.status != m_node.status ||
                             width != contentSize().width();
    if (!textChanged && node == m_node && color == m_color && isSelected == m_isSelected && isFocused == m_isFocused)
        return;
    m_node = node;
    m_color = color;
    m_isSelected = isSelected;
    m_isFocused = isFocused;
    if (textChanged)
        layOut(width);
    update();
}

void StorygraphNodeCard::layOut(double width)
{
    const double inner = width - 2 * kCardPadding;
    // Header: the dot (10 + 4 top padding), the text column, the button.
    const double textWidth = inner - 10 - 8 - 8 - kOpenButtonSize;
    m_titleLines = wrappedLines(m_node.title, captionFont(QFont::DemiBold), textWidth, 2);
    m_subtitleLines = wrappedLines(m_node.subtitle, caption2Font(), textWidth, 2);
    m_summaryLines = wrappedLines(m_node.summary, caption2Font(), inner, 3);
    const double titleHeight =
        double(std::max<qsizetype>(m_titleLines.size(), 1)) * QFontMetricsF(captionFont(QFont::DemiBold)).lineSpacing();
    const double subtitleHeight = double(m_subtitleLines.size()) * QFontMetricsF(caption2Font()).lineSpacing();
    double headerHeight = titleHeight + (subtitleHeight > 0 ? 3 + subtitleHeight : 0);
    headerHeight = std::max({headerHeight, 14.0, kOpenButtonSize});
    const double summaryHeight = double(m_summaryLines.size()) * QFontMetricsF(caption2Font()).lineSpacing();
    const double statusHeight = m_node.status.isEmpty() ? 0 : QFontMetricsF(caption2Font(QFont::Medium)).lineSpacing();
    double height = headerHeight;
    if (summaryHeight > 0)
        height += 8 + summaryHeight;
    if (statusHeight > 0)
        height += 8 + statusHeight;
    height += 2 * kCardPadding;
    setContentSize({width, height});

    const double left = -width / 2 + kCardPadding;
    double top = -height / 2 + kCardPadding;
    const double textLeft = left + 10 + 8;
    m_titleRect = QRectF(textLeft, top, textWidth, titleHeight);
    m_subtitleRect = QRectF(textLeft, top + titleHeight + 3, textWidth, subtitleHeight);
    top += headerHeight;
    m_summaryRect = summaryHeight > 0 ? QRectF(left, top + 8, inner, summaryHeight) : QRectF();
    if (summaryHeight > 0)
        top += 8 + summaryHeight;
    m_statusRect = statusHeight > 0 ? QRectF(left, top + 8, inner, statusHeight) : QRectF();
    m_statusLine = QFontMetricsF(caption2Font(QFont::Medium)).elidedText(m_node.status, Qt::ElideRight, inner);
}

QRectF StorygraphNodeCard::openButtonRect() const
{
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
    painter->setPen(primary);
    drawLines(painter, m_titleRect, m_titleLines, captionFont(QFont::DemiBold));
    painter->setPen(secondary);
    drawLines(painter, m_subtitleRect, m_subtitleLines, caption2Font());
    drawLines(painter, m_summaryRect, m_summaryLines, caption2Font());
    if (!m_statusRect.isEmpty()) {
        painter->setPen(m_color);
        drawLines(painter, m_statusRect, {m_statusLine}, caption2Font(QFont::Medium));
    }
    paintSymbol(painter, u"arrow.up.forward.square"_s, secondary, openButtonRect());
}

void StorygraphNodeCard::clicked(QPointF local)
{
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
        if (wrappedLineCount(title, layout.nameFont, room, 3) <= 2)
            break;
        layout.nameFont.setPixelSize(int(pixel - 1));
    }
    layout.nameLines = wrappedLines(title, layout.nameFont, room, 2);
    const QFontMetricsF metrics(layout.nameFont);
    double textWidth = 0;
    for (const QString &line : std::as_const(layout.nameLines))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    layout.lineStep = std::max(metrics.lineSpacing(), metrics.height());
    const double nameHeight = double(layout.nameLines.size()) * layout.lineStep;
    layout.degreeFont = boardFont(9, QFont::Medium);
    const double degreeHeight = degree >= 1 ? QFontMetricsF(layout.degreeFont).height() : 0;
    const double spacing = degree >= 1 && !layout.nameLines.isEmpty() ? 2 : 0;
    const double content = nameHeight + spacing + degreeHeight;
    const double width = std::clamp(std::ceil(textWidth) + 2 * hPad, smallest.width(), widest);
    const double height = std::max(smallest.height(), std::ceil(content) + 2 * vPad);
    layout.size = QSizeF(width, height);
    const double top = -height / 2 + (height - content) / 2;
    layout.nameRect = QRectF(-width / 2 + hPad, top, width - 2 * hPad, nameHeight);
    if (degree >= 1)
        layout.degreeRect = QRectF(-width / 2 + hPad, top + nameHeight + spacing, width - 2 * hPad, degreeHeight);
    return layout;
}

CharacterRelationNameNode::CharacterRelationNameNode(QGraphicsItem *parent)
    : StorygraphDraggableItem(parent)
{
    m_layout = characterNameLayout(QString(), false, 0);
    setContentSize(m_layout.size);
}

void CharacterRelationNameNode::setName(const StorygraphNode &node, int degree, bool isHub, bool isSelected,
                                        bool isFocused)
{
    if (node == m_node && degree == m_degree && isHub == m_isHub && isSelected == m_isSelected &&
        isFocused == m_isFocused)
        return;
    if (node.title != m_node.title || degree != m_degree || isHub != m_isHub)
        m_layout = characterNameLayout(node.title, isHub, degree);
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

CharacterRelationLabel::CharacterRelationLabel(QGraphicsItem *parent)
    : QGraphicsItem(parent)
{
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
    const QFontMetricsF metrics(caption2Font(QFont::Medium));
    prepareGeometryChange();
    m_size = QSizeF(metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
    update();
}

QRectF CharacterRelationLabel::boundingRect() const
{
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
    prepareGeometryChange();
    m_lines = std::move(lines);
    m_dark = dark;
    update();
}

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
    for (const Line &line : m_lines)
        bounds = bounds.united(QRectF(line.from, line.to).normalized());
    return bounds.adjusted(-30, -30, 30, 30);
}

void StorygraphBoardLines::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const double detail = option->levelOfDetailFromTransform(painter->worldTransform());
    painter->setRenderHint(QPainter::Antialiasing, detail >= 0.6);
    painter->setBrush(Qt::NoBrush);
    for (const Line &line : m_lines) {
        QPen pen(withOpacity(line.color, lineOpacity(line)), lineWidth(line));
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        if (m_style == Style::straight) {
            painter->drawLine(line.from, line.to);
            continue;
        }
        const CharacterRelationArrow arrow = characterRelationArrow(line.from, line.to);
        if (arrow.control) {
            QPainterPath path(arrow.start);
            path.quadTo(*arrow.control, arrow.end);
            painter->drawPath(path);
        } else {
            painter->drawLine(arrow.start, arrow.end);
        }
        const CharacterRelationStroke stroke = characterRelationStroke(line.isHighlighted, m_dark);
        QPen head(withOpacity(line.color, stroke.headOpacity), stroke.headWidth);
        head.setCapStyle(Qt::RoundCap);
        painter->setPen(head);
        painter->drawLine(arrow.end, arrow.headLeft);
        painter->drawLine(arrow.end, arrow.headRight);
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
    layOut();
    update();
}

void StorygraphTimelineRow::layOut()
{
    m_dateHeight = wrappedHeight(m_dateLine, captionFont(QFont::DemiBold), kCardWidth, 2);
    m_titleHeight = wrappedHeight(m_node.title, boardFont(13, QFont::DemiBold), kCardWidth, 2);
    m_detailHeight = wrappedHeight(m_detailLine, caption2Font(), kCardWidth, 4);
    int parts = 0;
    for (const double height : {m_dateHeight, m_titleHeight, m_detailHeight})
        parts += height > 0 ? 1 : 0;
    const double content = m_dateHeight + m_titleHeight + m_detailHeight + 6.0 * std::max(parts - 1, 0);
    const double height = std::min(std::max(content, 96.0), kRowHeight - 2 * kCardPadding) + 2 * kCardPadding;
    const double width = kCardWidth + 2 * kCardPadding;
    // The marker sits on the axis at the board's centre; the card beyond the connector.
    const double axis = kBoardWidth / 2;
    const double left =
        m_isLeft ? axis - kMarkerSize / 2 - kConnectorLength - width : axis + kMarkerSize / 2 + kConnectorLength;
    prepareGeometryChange();
    m_card = QRectF(left, (kRowHeight - height) / 2, width, height);
}

QRectF StorygraphTimelineRow::boundingRect() const
{
    return QRectF(0, 0, kBoardWidth, kRowHeight);
}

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
    painter->drawEllipse(QPointF(axis, middle), kMarkerSize / 2 - 1.5, kMarkerSize / 2 - 1.5);

    painter->setBrush(NORVELLEDesignTokens::floatingCardBackground());
    painter->setPen(
        QPen(m_isSelected ? withOpacity(toneColor(ToneColor::accent), 0.52) : withOpacity(m_tint, 0.22), 1));
    painter->drawRoundedRect(m_card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const QRectF inner = m_card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    const Qt::Alignment align = m_isLeft ? Qt::AlignRight : Qt::AlignLeft;
    double top = inner.top();
    const auto drawPart = [&](const QString &text, const QFont &font, const QColor &color, double height) {
        if (height <= 0)
            return;
        painter->setFont(font);
        painter->setPen(color);
        const QFontMetricsF metrics(font);
        const int lines = int(std::lround(height / metrics.lineSpacing()));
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
    event->setAccepted(m_card.contains(event->pos()));
}

void StorygraphTimelineRow::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (m_card.contains(event->pos()) && onSelect)
        onSelect(m_node);
}
