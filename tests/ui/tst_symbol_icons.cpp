/*
 * Renders symbol icons into images and counts pixels to check that they draw at all, in the tint
 * asked for and in the right place. drawnPixels is the common measure: it tells drawn pixels from
 * those that also match a colour. The table of the first test comes from the icon set's own name
 * list, so a new symbol is covered without a change here. Other tests check the list for doubles,
 * the file behind a name, painting under a moved painter, unknown names and the disabled look.
 */
#include <cmath>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include "ui/SymbolIcons.h"

using namespace Qt::StringLiterals;

namespace {

// How many pixels of the picture are drawn at all, and how many of them in `color`.
std::pair<int, int> drawnPixels(const QImage &image, const QColor &color)
{
    int drawn = 0;
    int inColor = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A fully transparent pixel has no colour worth comparing, so it counts neither as
            // drawn nor as tinted.
            if (pixel.alpha() == 0)
                continue;
            ++drawn;
            // Only nearly solid pixels are matched, as the colour of a faint one is rounded
            // coarsely in premultiplied storage. Each channel may be off by up to 7: for a red of
            // 232, the values 225 to 239 pass.
            if (pixel.alpha() > 200 && qAbs(pixel.red() - color.red()) < 8 && qAbs(pixel.green() - color.green()) < 8 &&
                qAbs(pixel.blue() - color.blue()) < 8)
                ++inColor;
        }
    }
    return {drawn, inColor};
}

} // namespace

// The views' symbols are drawn from the bundled SVG set, in the colour asked for.
class TestSymbolIcons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySymbolDrawsInItsTint_data()
    {
        QTest::addColumn<QString>("symbol");
        // One row per name, so a failure report names the symbol that did not draw.
        for (const QString &symbol : symbolIconNames())
            QTest::newRow(symbol.toUtf8().constData()) << symbol;
    }

    void everySymbolDrawsInItsTint()
    {
        QFETCH(QString, symbol);
        const QColor tint(232, 117, 10);
        const QIcon icon = symbolIcon(symbol, tint);
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(32, 32).toImage();
        const auto [drawn, inColor] = drawnPixels(image, tint);
        QVERIFY2(drawn > 20, qPrintable(u"%1 draws %2 pixels"_s.arg(symbol).arg(drawn)));
        // One solid pixel in the tint is enough; the pixels of soft edges need not match.
        QVERIFY(inColor > 0);
        // Nothing in the palette's own text colour leaks through.
        const QColor text = QApplication::palette().color(QPalette::ButtonText);
        // This relies on the tint and the palette's text colour lying at least 8 apart in some
        // channel; otherwise properly tinted pixels would be counted as text colour.
        QCOMPARE(drawnPixels(image, text).second, 0);
    }

    // Two entries for one name would leave one of them never drawn.
    void everySymbolIsWrittenOnce()
    {
        QStringList names = symbolIconNames();
        const QStringList written = names;
        names.removeDuplicates();
        // Starts from the full list and takes out one entry per distinct name, so what stays is
        // the surplus. From a, b, a the distinct names are a and b, and one a is left for the
        // message.
        QStringList twice = written;
        for (const QString &name : names)
            twice.removeOne(name);
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join(u", ")));
    }

    void symbolsOfTheEditorBarsAreKnown_data()
    {
        QTest::addColumn<QString>("symbol");
        // The expected file name carries no folder and no extension.
        QTest::addColumn<QString>("file");
        QTest::newRow("chapter draft") << u"text.book.closed"_s << u"book-text"_s;
        QTest::newRow("menu") << u"ellipsis.circle"_s << u"circle-ellipsis"_s;
        QTest::newRow("checked entry") << u"checkmark.circle.fill"_s << u"circle-check"_s;
        QTest::newRow("finalize") << u"checkmark.seal"_s << u"badge-check"_s;
        QTest::newRow("indent") << u"increase.indent"_s << u"list-indent-increase"_s;
        QTest::newRow("save") << u"square.and.arrow.down"_s << u"save"_s;
    }

    void symbolsOfTheEditorBarsAreKnown()
    {
        QFETCH(QString, symbol);
        QFETCH(QString, file);
        QCOMPARE(symbolIconFile(symbol), file);
    }

    // Painting lays the kept picture on under a whole-pixel move and draws
    // from the source otherwise: both put the same symbol in the same place.
    void paintingDrawsTheSymbolInItsRect_data()
    {
        QTest::addColumn<qreal>("deviceScale");
        QTest::addColumn<qreal>("offset");
        QTest::newRow("moved painter") << 1.0 << 3.0;
        QTest::newRow("moved painter, two device pixels a pixel") << 2.0 << 3.0;
        // The rect's corner falls on 8 + 2.5 = 10.5, between two pixels, so this row skips the
        // exact comparison at the end.
        QTest::newRow("half-pixel move") << 1.0 << 2.5;
    }

    void paintingDrawsTheSymbolInItsRect()
    {
        QFETCH(qreal, deviceScale);
        QFETCH(qreal, offset);
        const QColor tint(232, 117, 10);
        const QIcon icon = symbolIcon(u"sparkles"_s, tint);
        // Draws the icon on a clear ground of 48 by 48 logical pixels, so each pixel that is not
        // transparent comes from the icon.
        const auto painted = [&](const QRect &rect, qreal move) {
            QImage image(QSize(48, 48) * deviceScale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(deviceScale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.translate(move, move);
            icon.paint(&painter, rect);
            return image;
        };
        const QImage image = painted(QRect(8, 8, 24, 24), offset);
        // The same picture as the icon's own at that size, placed at the rect.
        const QImage alone = icon.pixmap(QSize(24, 24) * deviceScale).toImage();
        int drawnInside = 0;
        int drawnOutside = 0;
        // The target in logical units, with one pixel of slack for soft edges: at an offset of 3
        // it spans 10 to 36. The loop walks device pixels and divides by the scale, so pixel 22 at
        // scale 2 is tested as 11.
        const QRectF area = QRectF(8 + offset, 8 + offset, 24, 24).adjusted(-1, -1, 1, 1);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() == 0)
                    continue;
                (area.contains(QPointF(x, y) / deviceScale) ? drawnInside : drawnOutside)++;
            }
        }
        QCOMPARE(drawnOutside, 0);
        const auto [drawnAlone, inColorAlone] = drawnPixels(alone, tint);
        QVERIFY(drawnAlone > 20);
        // A half-pixel move spreads edges over neighbouring pixels, so the counts may differ by a
        // fifth: with 100 pixels in the picture, 80 to 120 pass.
        QVERIFY2(qAbs(drawnInside - drawnAlone) <= drawnAlone / 5,
                 qPrintable(u"%1 drawn, %2 in the picture"_s.arg(drawnInside).arg(drawnAlone)));
        QVERIFY(drawnPixels(image, tint).second > 0);
        if (offset == std::round(offset)) {
            // Whole pixels: exactly the picture, pixel for pixel.
            const int at = int((8 + offset) * deviceScale);
            QImage placed = image.copy(at, at, alone.width(), alone.height());
            // The copy keeps the image's ratio while the lone picture is measured in plain pixels.
            // QCOMPARE also looks at ratio and format, so both are brought into line first.
            placed.setDevicePixelRatio(1);
            QCOMPARE(placed, alone.convertToFormat(image.format()));
        }
    }

    void unknownSymbolGivesNoIcon()
    {
        QVERIFY(symbolIcon(u"no.such.symbol"_s).isNull());
        QVERIFY(symbolIconFile(u"no.such.symbol"_s).isEmpty());
    }

    void disabledIconIsFainter()
    {
        const QColor tint(0, 122, 255);
        const QIcon icon = symbolIcon(u"sparkles"_s, tint);
        const QImage normal = icon.pixmap(QSize(24, 24), QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
        int normalAlpha = 0;
        int disabledAlpha = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                // The strongest alpha of each picture is compared, which does not depend on how
                // many pixels the symbol covers.
                normalAlpha = qMax(normalAlpha, normal.pixelColor(x, y).alpha());
                disabledAlpha = qMax(disabledAlpha, disabled.pixelColor(x, y).alpha());
            }
        }
        // An icon that vanished when disabled would pass the next check, so something must still
        // be drawn. With a solid normal icon the peak has to lie between 1 and 126.
        QVERIFY(disabledAlpha > 0);
        QVERIFY(disabledAlpha < normalAlpha / 2);
    }
};

QTEST_MAIN(TestSymbolIcons)
#include "tst_symbol_icons.moc"
