#include "ui/PaintBands.h"

#include <cmath>

#include <QBrush>
#include <QPainter>

namespace {

// The engine keeps a fill of fewer than 96 spans on its own thread; an
// antialiased band with a cut pixel on either side makes three spans a row.
constexpr int kRowsPerBand = 30;

bool isWholePixel(qreal value)
{
    return std::abs(value - std::round(value)) < 1e-9;
}

} // namespace

void fillRectInBands(QPainter &painter, const QRectF &rect, const QBrush &brush)
{
    const QTransform device = painter.deviceTransform();
    const bool wholePixelMove =
        device.type() <= QTransform::TxTranslate && isWholePixel(device.dx()) && isWholePixel(device.dy());
    const QRectF area = rect.normalized();
    if (!wholePixelMove || area.height() <= kRowsPerBand || brush.style() != Qt::SolidPattern) {
        painter.fillRect(rect, brush);
        return;
    }
    // Band edges on whole rows, so no row is covered twice by parts.
    const qreal bottom = area.bottom();
    qreal top = area.top();
    qreal edge = std::floor(top) + kRowsPerBand;
    while (top < bottom) {
        const qreal next = std::min(edge, bottom);
        painter.fillRect(QRectF(area.left(), top, area.width(), next - top), brush);
        top = next;
        edge += kRowsPerBand;
    }
}
