/*
 * Draws the divider and turns left-button drags on it into widths for its owner. Hover and drag
 * state meet in isHighlighted(), which picks the wash, line and dot colours and the line width, so
 * a change of either schedules a repaint. The drag object is an event filter on the handle: it
 * sees the mouse events first, switches the active state and hands widths to the owner's callback.
 * The handle itself never resizes a column.
 */
#include "editor/views/SplitResizeHandle.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "ui/PaintBands.h"
#include "ui/Theme.h"

namespace {

// The factor multiplies the alpha the colour already has, so nested calls compound: an opaque
// accent taken at 0.58 and then 0.95 ends at about 0.55.
QColor withAlpha(QColor color, qreal factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

} // namespace

NORVELLESplitResizeHandle::NORVELLESplitResizeHandle(bool horizontal, const QString &label, bool isResizable,
                                                     std::function<void()> resetAction, QWidget *parent)
    : QWidget(parent)
    , m_horizontal(horizontal)
    , m_label(label)
    , m_isResizable(isResizable)
    , m_resetAction(std::move(resetAction))
    , m_accent(Theme::accent(NORVELLEAccentTheme::orange))
{
    setAccessibleName(label);
    setToolTip(helpText());
    if (horizontal)
        setFixedWidth(kThickness);
    else
        setFixedHeight(kThickness);
    // Tests the member, because the parameter of the same purpose was moved from in the
    // initializer list. With no reset action Qt leaves the context menu to the parent widget.
    setContextMenuPolicy(m_resetAction ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

NORVELLESplitResizeHandle::~NORVELLESplitResizeHandle()
{
    // A handle destroyed while hovered still owes its pop.
    if (m_isHovering)
        QGuiApplication::restoreOverrideCursor();
}

void NORVELLESplitResizeHandle::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    update();
}

QString NORVELLESplitResizeHandle::helpText() const
{
    if (m_isResizable && m_resetAction)
        return m_label + QStringLiteral("。双击或右键菜单可恢复默认宽度。");
    return m_label;
}

void NORVELLESplitResizeHandle::setAccentColor(const QColor &color)
{
    m_accent = color;
    update();
}

QColor NORVELLESplitResizeHandle::hairlineColor() const
{
    return palette().color(QPalette::Mid);
}

QColor NORVELLESplitResizeHandle::washColor() const
{
    return isHighlighted() ? withAlpha(m_accent, 0.10) : QColor(Qt::transparent);
}

QColor NORVELLESplitResizeHandle::lineColor() const
{
    return isHighlighted() ? withAlpha(m_accent, 0.58) : withAlpha(hairlineColor(), 0.82);
}

QColor NORVELLESplitResizeHandle::dotColor() const
{
    if (!m_isResizable)
        return withAlpha(hairlineColor(), 0.40);
    return isHighlighted() ? withAlpha(withAlpha(m_accent, 0.58), 0.95)
                           : withAlpha(withAlpha(hairlineColor(), 0.82), 0.68);
}

void NORVELLESplitResizeHandle::setHovering(bool hovering)
{
    // The override cursor is an application-wide stack, so pushes and pops must pair up. Ignoring
    // a repeated state does that: a leave followed by a hide pops once.
    if (!m_isResizable || hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    if (hovering)
        QGuiApplication::setOverrideCursor(m_horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    update();
}

QSize NORVELLESplitResizeHandle::sizeHint() const
{
    return m_horizontal ? QSize(kThickness, 120) : QSize(120, kThickness);
}

void NORVELLESplitResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    fillRectInBands(painter, area, washColor());

    const QPointF centre = area.center();
    const qreal width = lineWidth();
    // Centred across the thickness: in a handle 12 wide the highlighted line covers 5 to 7, the
    // plain one 5.5 to 6.5.
    const QRectF line = m_horizontal ? QRectF(centre.x() - width / 2, 0, width, area.height())
                                     : QRectF(0, centre.y() - width / 2, area.width(), width);
    fillRectInBands(painter, line, lineColor());

    // Five dots 2.5 across, 3 apart, stacked along the border.
    constexpr qreal kDot = 2.5;
    constexpr qreal kGap = 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    for (int i = -2; i <= 2; ++i) {
        // Offsets run -11, -5.5, 0, 5.5, 11 from the centre, so the dots span 24.5 in all.
        const qreal offset = i * (kDot + kGap);
        const QPointF dot =
            m_horizontal ? QPointF(centre.x(), centre.y() + offset) : QPointF(centre.x() + offset, centre.y());
        painter.drawEllipse(dot, kDot / 2, kDot / 2);
    }
}

void NORVELLESplitResizeHandle::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void NORVELLESplitResizeHandle::leaveEvent(QEvent *event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void NORVELLESplitResizeHandle::hideEvent(QHideEvent *event)
{
    // Hiding ends the hover as well, or the resize cursor would stay pushed with no handle under
    // it.
    setHovering(false);
    QWidget::hideEvent(event);
}

void NORVELLESplitResizeHandle::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_resetAction)
        m_resetAction();
    QWidget::mouseDoubleClickEvent(event);
}

void NORVELLESplitResizeHandle::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_resetAction)
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("恢复默认宽度"), this, [this] { m_resetAction(); });
    menu.exec(event->globalPos());
}

NORVELLESplitHandleDrag::NORVELLESplitHandleDrag(NORVELLESplitResizeHandle *handle, Column column,
                                                 std::function<int()> startWidth, std::function<void(int)> apply)
    : QObject(handle)
    , m_handle(handle)
    , m_sign(column == Column::left ? 1 : -1)
    , m_startWidth(std::move(startWidth))
    , m_apply(std::move(apply))
{
    // The filter runs before the handle's own handlers. As the handle is also the parent, m_handle
    // stays valid for as long as events arrive.
    handle->installEventFilter(this);
}

bool NORVELLESplitHandleDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_handle)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Read once per drag: later widths come from this value and the whole travel, so bounds
        // applied by the owner add up no error from move to move.
        m_dragStartWidth = m_startWidth();
        // Global, because the handle moves along with the border while it is dragged and local
        // positions would shift with it.
        m_dragStartX = int(mouse->globalPosition().x());
        m_handle->setActive(true);
        return true;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        // The stored start width doubles as the sign that a drag runs. A double click's second
        // press has its own event type and starts none, so the release after it applies nothing
        // over the reset.
        if (!m_dragStartWidth)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() != Qt::LeftButton)
            return false;
        // With a start width of 300 and a pointer going from 500 to 540, a left column gets 340
        // and a right one 260. Computed before the release clears the start width.
        const int width = *m_dragStartWidth + m_sign * (int(mouse->globalPosition().x()) - m_dragStartX);
        if (event->type() == QEvent::MouseButtonRelease) {
            m_dragStartWidth.reset();
            m_handle->setActive(false);
        }
        m_apply(width);
        return true;
    }
    default:
        return false;
    }
}
