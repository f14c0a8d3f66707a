#include "ui/PaintBands.h"

#include <cmath>

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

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

void fillRoundedRectInBands(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &brush)
{
    const QRectF area = rect.normalized();
    // The straight rows between the corners, on whole rows.
    const qreal top = std::ceil(area.top() + radius);
    const qreal bottom = std::floor(area.bottom() - radius);
    const QTransform device = painter.deviceTransform();
    const bool wholePixelMove =
        device.type() <= QTransform::TxTranslate && isWholePixel(device.dx()) && isWholePixel(device.dy());
    if (!wholePixelMove || radius <= 0 || bottom - top <= kRowsPerBand || brush.style() != Qt::SolidPattern) {
        QPainterPath path;
        path.addRoundedRect(area, radius, radius);
        painter.fillPath(path, brush);
        return;
    }
    // Each end is a rounded rectangle of the same corners reaching past the
    // cut, drawn only above (below) it: its rows are those of the whole path.
    const auto end = [&](const QRectF &shape, const QRectF &rows) {
        QPainterPath path;
        path.addRoundedRect(shape, radius, radius);
        painter.save();
        painter.setClipRect(rows, Qt::IntersectClip);
        painter.fillPath(path, brush);
        painter.restore();
    };
    const qreal left = std::floor(area.left()) - 1;
    const qreal width = std::ceil(area.right()) + 1 - left;
    end(QRectF(area.left(), area.top(), area.width(), top - area.top() + radius),
        QRectF(left, std::floor(area.top()) - 1, width, top - std::floor(area.top()) + 1));
    end(QRectF(area.left(), bottom - radius, area.width(), area.bottom() - bottom + radius),
        QRectF(left, bottom, width, std::ceil(area.bottom()) + 1 - bottom));
    fillRectInBands(painter, QRectF(area.left(), top, area.width(), bottom - top), brush);
}

void drawPixmapInBands(QPainter &painter, const QPointF &topLeft, const QPixmap &pixmap)
{
    const qreal ratio = pixmap.devicePixelRatio();
    const int wholeRatio = int(std::lround(ratio));
    const QTransform device = painter.deviceTransform();
    const QPointF at = device.map(topLeft);
    // The painter's own scale must be the picture's: its pixels then land on whole device pixels.
    const bool oneToOne = device.type() <= QTransform::TxScale && std::abs(device.m11() - ratio) < 1e-9 &&
                          std::abs(device.m22() - ratio) < 1e-9;
    const int rows = pixmap.height();
    if (wholeRatio < 1 || std::abs(ratio - wholeRatio) > 1e-9 || !oneToOne || !isWholePixel(at.x()) ||
        !isWholePixel(at.y()) || rows <= 2 * kRowsPerBand) {
        painter.drawPixmap(topLeft, pixmap);
        return;
    }
    // Bands of whole logical rows, each under the engine's limit of device rows.
    const int band = std::max(1, 2 * kRowsPerBand / wholeRatio) * wholeRatio;
    const qreal width = pixmap.width() / ratio;
    for (int row = 0; row < rows; row += band) {
        const int height = std::min(band, rows - row);
        painter.drawPixmap(QRectF(topLeft.x(), topLeft.y() + row / ratio, width, height / ratio), pixmap,
                           QRectF(0, row, pixmap.width(), height));
    }
}
