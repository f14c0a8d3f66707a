#include <QApplication>
#include <QImage>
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
            if (pixel.alpha() == 0)
                continue;
            ++drawn;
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
        QVERIFY(inColor > 0);
        // Nothing in the palette's own text colour leaks through.
        const QColor text = QApplication::palette().color(QPalette::ButtonText);
        QCOMPARE(drawnPixels(image, text).second, 0);
    }

    void symbolsOfTheEditorBarsAreKnown_data()
    {
        QTest::addColumn<QString>("symbol");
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
                normalAlpha = qMax(normalAlpha, normal.pixelColor(x, y).alpha());
                disabledAlpha = qMax(disabledAlpha, disabled.pixelColor(x, y).alpha());
            }
        }
        QVERIFY(disabledAlpha > 0);
        QVERIFY(disabledAlpha < normalAlpha / 2);
    }
};

QTEST_MAIN(TestSymbolIcons)
#include "tst_symbol_icons.moc"
