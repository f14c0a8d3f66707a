/*
 * Renders the same shape twice on identical grounds, once with a single QPainter call and once
 * through the banded function, and requires both images to match pixel for pixel. The three
 * helpers take the choice as their first argument, so size, ground, render hints and transform are
 * shared by both renderings. Each test reads a row of its table, draws the single call as the
 * reference, makes sure that reference is not blank, and then compares the banded result with it.
 */
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTest>

#include "ui/PaintBands.h"

namespace {

// The transform set on the painter before drawing. The tables carry it as an int and the tests
// cast it back. paintedRounded handles only the two translations, so its table has no scaled row.
enum class Move { none, wholePixels, partPixel, scaled };

QImage painted(bool banded, const QRectF &rect, const QColor &color, bool antialiased, Move move)
{
    QImage image(60, 900, QImage::Format_ARGB32_Premultiplied);
    // The ground is opaque, so a translucent row painted twice shows. The tint's red of 247 at
    // alpha 178 over 210 gives about 236 when laid on once and about 244 when laid on twice.
    image.fill(QColor(210, 214, 220));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    switch (move) {
    case Move::none:
        break;
    case Move::wholePixels:
        painter.translate(7, 13);
        break;
    case Move::partPixel:
        // Puts edges that lay on whole rows inside a pixel: a top at 0 moves to 0.25, and with
        // antialiasing its first row is covered by three quarters.
        painter.translate(0.5, 0.25);
        break;
    case Move::scaled:
        // Shrinks heights and stretches widths, so one logical row is no longer one device row:
        // 838 rows become 628.5 and a width of 30 becomes 45.
        painter.scale(1.5, 0.75);
        break;
    }
    if (banded)
        fillRectInBands(painter, rect, color);
    else
        painter.fillRect(rect, color);
    return image;
}

// Always antialiased, as the corners are curves. The image is wide enough for the widest row of
// the table under the larger move: 0.5 + 315 + 7 = 322.5 of 340 pixels.
QImage paintedRounded(bool banded, const QRectF &rect, qreal radius, const QColor &color, Move move)
{
    QImage image(340, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(210, 214, 220));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (move == Move::wholePixels)
        painter.translate(7, 13);
    else if (move == Move::partPixel)
        painter.translate(0.5, 0.25);
    if (banded) {
        fillRoundedRectInBands(painter, rect, radius, color);
    } else {
        // The reference: one path filled in one call, so no row is blended more than once. With a
        // radius of 0 the path is a plain rectangle.
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        painter.fillPath(path, color);
    }
    return image;
}

// A translucent picture with a gradient in every row, so a band copied from
// the wrong rows shows.
QPixmap picture(const QSize &size, qreal ratio)
{
    // The size is logical and the image holds size times ratio pixels: 200 by 232 at 1.5 gives 300
    // by 348.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        // Green repeats after 256 rows and alpha, which stays within 40 to 239, after 200. The
        // pair repeats only after 6400 rows, so no two rows of the tallest picture here, 464
        // pixels, are asked for with the same values.
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x % 256, y % 256, (x + y) % 256, 40 + (y * 7) % 200));
    }
    QPixmap made = QPixmap::fromImage(image);
    // Without the ratio the picture would be drawn at its pixel size: 600 by 464 instead of 300 by
    // 232 in the row with twice the pixels.
    made.setDevicePixelRatio(ratio);
    return made;
}

QImage paintedPicture(bool banded, const QPixmap &pixmap, const QPointF &at, qreal painterScale, Move move)
{
    // The target has the same ratio as the picture, so without a scale one picture pixel falls on
    // one device pixel. At 1.5 the place (12, 40) becomes device pixel (18, 60), still whole.
    QImage image(QSize(400, 700) * painterScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(painterScale);
    image.fill(QColor(210, 214, 220));
    QPainter painter(&image);
    if (move == Move::wholePixels)
        painter.translate(7, 13);
    else if (move == Move::partPixel)
        painter.translate(0.5, 0.25);
    else if (move == Move::scaled)
        painter.scale(1.5, 0.75);
    if (banded)
        drawPixmapInBands(painter, at, pixmap);
    else
        painter.drawPixmap(at, pixmap);
    return image;
}

} // namespace

class TestPaintBands : public QObject
{
    Q_OBJECT

private slots:
    void sameAsOneFill_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("antialiased");
        QTest::addColumn<int>("move");
        const QColor tint(247, 247, 244, 178);
        const QColor line(120, 120, 120, 200);
        QTest::newRow("panel tint") << QRectF(0, 0, 44, 838) << tint << false << int(Move::none);
        // From 5.5 to 6.5 the line covers half of column 5 and half of column 6, so both must come
        // out at half strength in each band.
        QTest::newRow("divider line, cut pixels") << QRectF(5.5, 0, 1, 838) << line << true << int(Move::none);
        // Runs from 10.25 to 710.75: the first and the last row are each covered by three
        // quarters, while the rows between are full.
        QTest::newRow("part rows at both ends") << QRectF(3, 10.25, 20, 700.5) << line << true << int(Move::none);
        // Without antialiasing the edges at 10.4 and 710.7 snap to whole rows. The bands must end
        // on the same rows as the single fill, with no gap or doubled row where they meet.
        QTest::newRow("part rows, not antialiased") << QRectF(3, 10.4, 20, 700.3) << line << false
                                                   << int(Move::none);
        QTest::newRow("card side run, antialiased") << QRectF(0, 9, 1, 800) << QColor(0, 0, 0, 30) << true
                                                   << int(Move::wholePixels);
        QTest::newRow("opaque") << QRectF(0, 0, 60, 900) << QColor(10, 20, 30) << false << int(Move::none);
        QTest::newRow("shorter than a band") << QRectF(0, 4, 60, 22) << tint << false << int(Move::none);
        QTest::newRow("exactly two bands") << QRectF(0, 0, 12, 60) << line << true << int(Move::none);
        QTest::newRow("moved by whole pixels") << QRectF(5.5, 0.5, 1, 838) << line << true
                                               << int(Move::wholePixels);
        // The half pixel turns 5.5 into 6, so the line fills exactly one column, while its ends
        // move to 0.25 and 838.25 and become part rows.
        QTest::newRow("moved by part of a pixel") << QRectF(5.5, 0, 1, 838) << line << true
                                                  << int(Move::partPixel);
        QTest::newRow("scaled") << QRectF(0, 0, 30, 838) << tint << true << int(Move::scaled);
        // A negative height: the rectangle starts at 800 and reaches up to 100, and must cover the
        // same rows as the single fill.
        QTest::newRow("drawn upwards") << QRectF(4, 800, 10, -700) << line << false << int(Move::none);
    }

    void sameAsOneFill()
    {
        QFETCH(QRectF, rect);
        QFETCH(QColor, color);
        QFETCH(bool, antialiased);
        QFETCH(int, move);
        const QImage one = painted(false, rect, color, antialiased, Move(move));
        const QImage bands = painted(true, rect, color, antialiased, Move(move));
        // An empty rectangle paints nothing, which leaves the bare ground. If the reference
        // equalled it, the comparison below would pass on two blank images.
        QVERIFY(one != painted(false, QRectF(), color, antialiased, Move(move)));
        QCOMPARE(bands, one);
    }

    // A surface's rounded fill: the ends and the rows between them give the
    // pixels of the one path.
    void roundedSameAsOnePath_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("move");
        const QColor tint(247, 247, 244, 178);
        QTest::newRow("a tall card inset half a pixel") << QRectF(0.5, 0.5, 315, 839) << 8.0 << tint << int(Move::none);
        QTest::newRow("whole pixels, opaque") << QRectF(0, 0, 300, 880) << 9.0 << QColor(10, 20, 30) << int(Move::none);
        QTest::newRow("part rows at both ends") << QRectF(3.5, 10.25, 200, 700.5) << 8.0 << tint << int(Move::none);
        QTest::newRow("moved by whole pixels") << QRectF(0.5, 0.5, 315, 839) << 8.0 << tint << int(Move::wholePixels);
        QTest::newRow("moved by part of a pixel") << QRectF(0.5, 0.5, 315, 839) << 8.0 << tint << int(Move::partPixel);
        // The corners take 8 rows at each end, which leaves 24 of the 40 rows between them.
        QTest::newRow("shorter than its corners and a band")
            << QRectF(0.5, 0.5, 120, 40) << 8.0 << tint << int(Move::none);
        // No corner rows at all, yet the edges at 0.5 and 600.5 are still half covered.
        QTest::newRow("no radius") << QRectF(0.5, 0.5, 120, 600) << 0.0 << tint << int(Move::none);
    }

    void roundedSameAsOnePath()
    {
        QFETCH(QRectF, rect);
        QFETCH(qreal, radius);
        QFETCH(QColor, color);
        QFETCH(int, move);
        const QImage one = paintedRounded(false, rect, radius, color, Move(move));
        QVERIFY(one != paintedRounded(false, QRectF(), radius, color, Move(move)));
        QCOMPARE(paintedRounded(true, rect, radius, color, Move(move)), one);
    }

    // A card's picture copied in bands gives the pixels of one copy.
    void pictureSameAsOneCopy_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("ratio"); // the picture's and the painter's
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("move");
        QTest::newRow("a card, whole pixels") << QSize(300, 232) << 1.0 << QPointF(12, 40) << int(Move::none);
        QTest::newRow("rows not a whole number of bands")
            << QSize(300, 237) << 1.0 << QPointF(0, 3) << int(Move::wholePixels);
        QTest::newRow("twice the pixels") << QSize(300, 232) << 2.0 << QPointF(12, 40) << int(Move::none);
        QTest::newRow("a ratio of one and a half") << QSize(200, 232) << 1.5 << QPointF(12, 40) << int(Move::none);
        QTest::newRow("moved by part of a pixel") << QSize(300, 232) << 1.0 << QPointF(12, 40) << int(Move::partPixel);
        QTest::newRow("scaled") << QSize(200, 232) << 1.0 << QPointF(12, 40) << int(Move::scaled);
        QTest::newRow("shorter than two bands") << QSize(300, 50) << 1.0 << QPointF(12, 40) << int(Move::none);
    }

    void pictureSameAsOneCopy()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, ratio);
        QFETCH(QPointF, at);
        QFETCH(int, move);
        const QPixmap pixmap = picture(size, ratio);
        const QImage one = paintedPicture(false, pixmap, at, ratio, Move(move));
        // A null pixmap draws nothing, so this proves that the reference shows the picture before
        // the bands are held against it.
        QVERIFY(one != paintedPicture(false, QPixmap(), at, ratio, Move(move)));
        QCOMPARE(paintedPicture(true, pixmap, at, ratio, Move(move)), one);
    }
};

QTEST_MAIN(TestPaintBands)
#include "tst_paint_bands.moc"
