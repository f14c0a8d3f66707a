#pragma once

#include <QRectF>

class QBrush;
class QPainter;
class QPixmap;
class QPointF;

// Qt's raster engine hands a blended fill of more than about a hundred rows
// to its thread pool in pieces, and waits for them. For the tall, thin fills
// of our dividers and the tinted backgrounds of the panels the hand-over
// costs far more than the pixels (a translucent 1 × 838 line took 0.23 ms on
// one core and 1.6 ms on a busy machine, the same fill in bands 0.01 ms).
// This fills `rect` in bands of a few rows, which the engine blends on the
// painting thread; the pixels are those of `QPainter::fillRect`. A painter
// that scales or moves by a part of a pixel fills in one piece.
void fillRectInBands(QPainter &painter, const QRectF &rect, const QBrush &brush);

// The same for an antialiased rounded rectangle: the two ends with their
// corners as paths, the rows between them in bands; the pixels are those of
// filling the whole rounded path once.
void fillRoundedRectInBands(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &brush);

// The same for a picture copied unscaled (its own pixel ratio) with its top
// left at `topLeft`: the rows in bands; the pixels are those of one
// `QPainter::drawPixmap`. A picture of a fractional pixel ratio, or a painter
// that scales otherwise or moves by a part of a pixel, copies it in one piece.
void drawPixmapInBands(QPainter &painter, const QPointF &topLeft, const QPixmap &pixmap);
