/*
 * Checks the design components' colours, sizes, painting, layout and click behaviour with Qt Test.
 * A slot ending in _data fills a table, and the slot of the same name without the suffix runs once
 * per row and fetches the columns by name. The application palette is state shared between tests:
 * colour tokens are read again after usePalette switches it, and cleanup sets it back to light.
 * Painting is checked by drawing widgets into an image and reading single pixels. Layout is
 * checked by showing a host widget and waiting, through the QTRY macros, until the event loop has
 * settled the geometry.
 */
#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "ui/DesignComponents.h"
#include "ui/shell/ShellAppearance.h"

using namespace Qt::StringLiterals;

namespace {

using Token = QColor (*)();

// Components run from 0 to 1. They stay doubles so that the expected figures in the tables keep
// their three decimals and are not rounded to 8 bits first.
struct Rgba {
    double r, g, b, a;
};

// The palette belongs to the whole application, so the change outlives the calling test function.
// Call it before building or drawing whatever should take on the appearance.
void usePalette(bool dark)
{
    QApplication::setPalette(dark ? ShellAppearance::darkPalette() : ShellAppearance::lightPalette());
}

// QFAIL returns from this helper only: the failure is recorded, but the calling test runs on to
// its next comparison.
void compareColour(const QColor &actual, const Rgba &expected)
{
    const double got[] = {actual.redF(), actual.greenF(), actual.blueF(), actual.alphaF()};
    const double want[] = {expected.r, expected.g, expected.b, expected.a};
    for (int i = 0; i < 4; ++i) {
        // The tolerance is half a step in the third decimal, tighter than 8-bit rounding. An alpha
        // of 0.94 rounded to 240/255 would read 0.9412 and fail, so tokens have to carry their
        // fractions.
        if (qAbs(got[i] - want[i]) > 0.0005)
            QFAIL(qPrintable(u"component %1: %2, expected %3"_s.arg(i).arg(got[i]).arg(want[i])));
    }
}

// `widget`'s parent drawn with its children into a transparent picture.
QImage rendered(QWidget &parent)
{
    // A new QImage holds undefined pixels, so the transparent fill has to come before drawing.
    // DrawChildren without DrawWindowBackground leaves out the parent's own background, so the
    // alpha values read later come from the children alone.
    QImage image(parent.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    parent.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A PNG file whose header claims `width` × `height`.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // A real 4 × 4 picture is encoded first and only its header is rewritten, so the rest of the
    // file stays well-formed PNG.
    QImage small(4, 4, QImage::Format_ARGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // The IHDR chunk starts at 8: length (4), type (4), width, height, … and its CRC.
    const auto put = [&bytes](int at, quint32 value) {
        // PNG stores numbers with the high byte first: 30000 is 0x7530 and is written as 00 00 75
        // 30.
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    // The chunk's data begins at 8 + 4 + 4 = 16 with the width. The height follows four bytes
    // later.
    put(16, width);
    put(20, height);
    // The checksum has to match the new sizes. Otherwise a decoder could reject the file as
    // damaged, and the claimed size would never be put to the test.
    quint32 crc = 0xffffffffu;
    // The CRC covers the chunk's type and its 13 data bytes, 12 to 28, but not the length field
    // before them.
    for (int i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= quint8(bytes[i]);
        // One round per bit. The subtraction gives a mask of all ones when the low bit is set and
        // zero otherwise, so the polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // The stored CRC is the inverted register. It sits right after the data, at 12 + 4 + 13 = 29.
    put(29, crc ^ 0xffffffffu);
    return bytes;
}

// A failed open ends this helper, not the calling test. The QFile closes on return, which flushes
// the bytes, so the file is complete before the caller reads it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The picture is one solid colour because the logo tests tell files apart by their size. The
// result is never null on success, which matters to logoLookup: there a null array means that no
// file is written.
QByteArray pngOf(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Data columns keep their values through Qt's meta-type system. The macro has to stand outside the
// namespace, after both types are defined.
Q_DECLARE_METATYPE(Token)
Q_DECLARE_METATYPE(Rgba)

class TestDesignComponents : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row, also when the row failed and returned early, so a
    // row that stopped in the dark palette does not leak it into the next one.
    void cleanup() { usePalette(false); }

    // The rows hold the function, not its colour. A colour taken here would be fixed to the
    // palette in force while the table is built.
    void colourTokens_data()
    {
        QTest::addColumn<Token>("token");
        QTest::addColumn<Rgba>("light");
        QTest::addColumn<Rgba>("dark");
        using namespace NORVELLEDesignTokens;
        // The plain and the NSColor variants share one expectation, so the two cannot drift apart
        // unnoticed.
        const Rgba paperLight{0.969, 0.969, 0.957, 0.94}, paperDark{0.078, 0.078, 0.078, 0.96};
        const Rgba canvasLight{0.969, 0.969, 0.957, 0.86}, canvasDark{0.086, 0.084, 0.078, 0.94};
        // The conversion to Token gives the value the column's exact type, which the table insists
        // on.
        QTest::newRow("paper") << Token(paper) << paperLight << paperDark;
        QTest::newRow("paperNSColor") << Token(paperNSColor) << paperLight << paperDark;
        QTest::newRow("canvas") << Token(canvas) << canvasLight << canvasDark;
        QTest::newRow("canvasNSColor") << Token(canvasNSColor) << canvasLight << canvasDark;
        QTest::newRow("railBackground") << Token(railBackground) << Rgba{0.902, 0.898, 0.878, 0.66}
                                        << Rgba{0.102, 0.098, 0.086, 0.78};
        QTest::newRow("sidebarBackground")
            << Token(sidebarBackground) << Rgba{0.929, 0.925, 0.906, 0.72} << Rgba{0.112, 0.108, 0.094, 0.74};
        QTest::newRow("floatingCardBackground")
            << Token(floatingCardBackground) << Rgba{0.969, 0.969, 0.957, 0.70} << Rgba{0.118, 0.114, 0.100, 0.72};
        QTest::newRow("sectionBackground")
            << Token(sectionBackground) << Rgba{0.969, 0.969, 0.957, 0.78} << Rgba{0.149, 0.145, 0.118, 0.78};
        QTest::newRow("raisedControlBackground")
            << Token(raisedControlBackground) << Rgba{0.902, 0.898, 0.878, 0.46} << Rgba{0.176, 0.172, 0.149, 0.78};
        QTest::newRow("accentWash") << Token(accentWash) << Rgba{0.961, 0.306, 0.0, 0.10}
                                    << Rgba{0.961, 0.306, 0.0, 0.16};
        QTest::newRow("rowBackground") << Token(rowBackground) << Rgba{0.902, 0.898, 0.878, 0.56}
                                       << Rgba{0.149, 0.145, 0.118, 0.72};
        QTest::newRow("controlBackground")
            << Token(controlBackground) << Rgba{0.902, 0.898, 0.878, 0.54} << Rgba{0.176, 0.172, 0.149, 0.76};
        QTest::newRow("glassHighlight") << Token(glassHighlight) << Rgba{1, 1, 1, 0.38} << Rgba{1, 1, 1, 0.08};
        QTest::newRow("shadowColor") << Token(shadowColor) << Rgba{0.149, 0.145, 0.118, 0.07} << Rgba{0, 0, 0, 0.26};
        QTest::newRow("hairline") << Token(hairline) << Rgba{0.851, 0.835, 0.812, 0.72} << Rgba{1, 1, 1, 0.12};
        QTest::newRow("statusBarBackground")
            << Token(statusBarBackground) << Rgba{0.902, 0.898, 0.878, 0.88} << Rgba{0.078, 0.078, 0.078, 0.98};
        QTest::newRow("statusBarText") << Token(statusBarText) << Rgba{0.149, 0.145, 0.118, 0.94}
                                       << Rgba{0.92, 0.92, 0.92, 0.96};
        QTest::newRow("statusBarSecondaryText")
            << Token(statusBarSecondaryText) << Rgba{0.478, 0.475, 0.455, 0.82} << Rgba{0.86, 0.86, 0.86, 0.72};
        QTest::newRow("statusBarRule") << Token(statusBarRule) << Rgba{0.851, 0.835, 0.812, 0.86}
                                       << Rgba{1, 1, 1, 0.10};
    }

    // Calls the same function under light, dark and light again. A token that kept its first
    // colour would fail at the dark step, and one that never switched back at the last.
    void colourTokens()
    {
        QFETCH(Token, token);
        QFETCH(Rgba, light);
        QFETCH(Rgba, dark);
        usePalette(false);
        compareColour(token(), light);
        usePalette(true);
        compareColour(token(), dark);
        // The dark palette flips the token, and back.
        usePalette(false);
        compareColour(token(), light);
    }

    void accentWashKeepsItsHue()
    {
        usePalette(false);
        const QColor light = NORVELLEDesignTokens::accentWash();
        usePalette(true);
        const QColor dark = NORVELLEDesignTokens::accentWash();
        // rgb() drops the alpha, so this compares the hue alone. The opacities are expected to
        // differ: 0.10 in light, 0.16 in dark.
        QCOMPARE(light.rgb(), dark.rgb());
        QVERIFY(light.alphaF() < dark.alphaF());
    }

    void metrics_data()
    {
        // The table checks the type of each value put into it, so a metric listed here has to be
        // an int. One changed to a floating-point type needs its column changed too.
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        using namespace NORVELLEDesignTokens;
        QTest::newRow("railCompactWidth") << railCompactWidth << 46;
        QTest::newRow("railExpandedWidth") << railExpandedWidth << 96;
        QTest::newRow("sidebarPanelWidth") << sidebarPanelWidth << 252;
        QTest::newRow("statusBarHeight") << statusBarHeight << 22;
        QTest::newRow("rightPanelMinWidth") << rightPanelMinWidth << 292;
        QTest::newRow("rightPanelIdealWidth") << rightPanelIdealWidth << 344;
        QTest::newRow("rightPanelMaxWidth") << rightPanelMaxWidth << 460;
        QTest::newRow("primaryColumnMinWidth") << primaryColumnMinWidth << 320;
        QTest::newRow("primaryColumnMinWidthCap") << primaryColumnMinWidthCap << 560;
        QTest::newRow("splitHandleThickness") << splitHandleThickness << 12;
        QTest::newRow("toolbarMinHeight") << toolbarMinHeight << 34;
        QTest::newRow("floatingCardRadius") << floatingCardRadius << 9;
        // Four tokens of 8, each its own name.
        QTest::newRow("sectionRadius") << sectionRadius << 8;
        QTest::newRow("controlRadius") << controlRadius << 8;
        QTest::newRow("selectedNodeCardRadius") << selectedNodeCardRadius << 8;
        QTest::newRow("fieldRadius") << fieldRadius << 8;
        QTest::newRow("sidebarRowRadius") << sidebarRowRadius << 7;
        QTest::newRow("iconTileRadius") << iconTileRadius << 6;
        QTest::newRow("quoteBoxRadius") << quoteBoxRadius << 6;
        QTest::newRow("sectionPadding") << sectionPadding << 14;
        QTest::newRow("floatingCardPadding") << floatingCardPadding << 12;
    }

    void metrics()
    {
        QFETCH(int, value);
        QFETCH(int, expected);
        QCOMPARE(value, expected);
    }

    void backdropLayers()
    {
        usePalette(false);
        // The light gradient has four stops and ends on the colour it started with, while the dark
        // one has three. The count therefore also shows that the list is chosen anew on each call.
        const QList<QColor> light = NORVELLEGlassBackdrop::baseStops();
        QCOMPARE(light.size(), 4);
        QCOMPARE(light.first(), light.last());
        usePalette(true);
        QCOMPARE(NORVELLEGlassBackdrop::baseStops().size(), 3);
        // Painted, the dark backdrop is dark at its top-left and fully opaque.
        NORVELLEGlassBackdrop backdrop;
        // The widget is created under the dark palette and drawn without being shown, so it needs
        // an explicit size.
        backdrop.resize(200, 100);
        QImage image(backdrop.size(), QImage::Format_ARGB32);
        backdrop.render(&image);
        QCOMPARE(qAlpha(image.pixel(1, 1)), 255);
        QVERIFY(qRed(image.pixel(1, 1)) < 40);
    }

    void tileGeometry_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("symbol");
        // The expected radius is 0.26 of the size: 20 gives 5.2, while 40 would give 10.4 and
        // stops at 8. The symbol is 0.46 of the size: 40 gives 18.4, while 20 would give 9.2 and
        // is raised to 12.
        QTest::newRow("20: proportional radius, symbol at the floor") << 20 << 5.2 << 12.0;
        QTest::newRow("40: radius capped at 8") << 40 << 8.0 << 18.4;
    }

    void tileGeometry()
    {
        QFETCH(int, size);
        QFETCH(double, radius);
        QFETCH(double, symbol);
        // QCOMPARE allows doubles a tiny relative difference, so a product such as 20 × 0.26 need
        // not match the literal bit for bit.
        QCOMPARE(NORVELLEGlassIconTile::cornerRadiusFor(size), radius);
        QCOMPARE(NORVELLEGlassIconTile::symbolSizeFor(size, 0.46), symbol);
    }

    void tileLook_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("fill");
        QTest::addColumn<double>("sheenTop");
        QTest::addColumn<double>("sheenMiddle");
        QTest::addColumn<double>("sheenEnd");
        QTest::addColumn<double>("edge");
        QTest::addColumn<double>("border");
        QTest::addColumn<double>("shadow");
        // Opacities; the unselected fill, border and shadow come from the tokens.
        QTest::newRow("selected, dark") << true << true << 0.18 << 0.06 << 0.12 << 0.08 << 0.12 << 0.34 << 0.12;
        QTest::newRow("selected, light") << true << false << 0.12 << 0.34 << 0.08 << 0.0 << 0.62 << 0.28 << 0.08;
        // The dark alphas of controlBackground (0.76), hairline (0.12) and shadowColor (0.26)
        // return here. The border is thinned to 0.12 × 0.95 = 0.114 and the shadow to 0.26 × 0.35
        // = 0.091.
        QTest::newRow("unselected, dark")
            << false << true << 0.76 << 0.06 << 0.03 << 0.08 << 0.12 << 0.12 * 0.95 << 0.26 * 0.35;
        // The same factors on the light alphas: the fill stays 0.54, the border becomes 0.72 ×
        // 0.95 = 0.684 and the shadow 0.07 × 0.35 = 0.0245. Changing one of those tokens means
        // changing this row as well.
        QTest::newRow("unselected, light")
            << false << false << 0.54 << 0.34 << 0.03 << 0.0 << 0.62 << 0.72 * 0.95 << 0.07 * 0.35;
    }

    // Checks the look twice: first as the numbers lookFor returns, then as pixels of a painted
    // tile. Size, tint and selection have to be the same in both halves, or the painted alphas
    // would not match the table.
    void tileLook()
    {
        QFETCH(bool, selected);
        QFETCH(bool, dark);
        QFETCH(double, fill);
        QFETCH(double, sheenTop);
        QFETCH(double, sheenMiddle);
        QFETCH(double, sheenEnd);
        QFETCH(double, edge);
        QFETCH(double, border);
        QFETCH(double, shadow);
        usePalette(dark);
        const QColor tint(0, 0, 255);
        const auto look = NORVELLEGlassIconTile::lookFor(tint, selected, 40);
        // 0.002 is about half of one 8-bit step (1/255 is 0.0039), so an alpha rounded to 8 bits
        // still passes.
        const auto near = [](double a, double b) { return qAbs(a - b) < 0.002; };
        QVERIFY(near(look.fill.alphaF(), fill));
        QVERIFY(near(look.sheen[0].alphaF(), sheenTop));
        QVERIFY(near(look.sheen[1].alphaF(), sheenMiddle));
        QVERIFY(near(look.sheen[2].alphaF(), sheenEnd));
        QVERIFY(near(look.edgeHighlight.alphaF(), edge));
        QVERIFY(near(look.border.alphaF(), border));
        QVERIFY(near(look.shadow.color.alphaF(), shadow));
        QCOMPARE(look.shadow.blur, selected ? 3.0 : 1.5);
        QCOMPARE(look.shadow.dy, selected ? 1.5 : 1.0);
        if (selected)
            QCOMPARE(look.border.rgb(), tint.rgb());

        // The painted tile: at an inner point on the diagonal's middle only
        // the fill and the sheen's middle stop lie over each other; below
        // the tile only its shadow.
        QWidget parent;
        // The parent is 20 larger than the tile, and the tile sits at (10, 10). That leaves a
        // margin of 10 on each side in which the shadow can be seen.
        parent.resize(60, 60);
        NORVELLEGlassIconTile tile(u"folder"_s, 40, tint, selected, 0.46, &parent);
        tile.move(10, 10);
        const QImage image = rendered(parent);
        // The tile's own shadow lies under its inside too.
        const QColor inner = QColor::fromRgba(image.pixel(10 + 6, 10 + 34));
        // Translucent layers leave through the product of what each lets pass. Selected and dark:
        // 0.88 × 0.82 × 0.88 = 0.635, so an alpha of about 0.365 is expected. The sampled point, 6
        // across and 34 down, lies on the diagonal from bottom left to top right, since 6 + 34 =
        // 40. It also clears the centred symbol, which is 18.4 wide.
        const double expected = 1 - (1 - shadow) * (1 - fill) * (1 - sheenMiddle);
        QVERIFY2(qAbs(inner.alphaF() - expected) < 0.02,
                 qPrintable(u"fill %1, expected %2"_s.arg(inner.alphaF()).arg(expected)));
        // Row 50 is the first one below the tile. Blurring can only thin the shadow there, so its
        // alpha must be above zero but not above the shadow's own opacity, apart from 0.01 for
        // rounding.
        const QColor below = QColor::fromRgba(image.pixel(30, 10 + 40));
        QVERIFY(below.alpha() > 0);
        QVERIFY(below.alphaF() < shadow + 0.01);
        if (selected)
            QVERIFY(qBlue(image.pixel(30, 10 + 40)) > qRed(image.pixel(30, 10 + 40)));
        // Offset and blur add up to at most 1.5 + 3 = 4.5, so nothing may be left 6 below the
        // edge.
        QCOMPARE(qAlpha(image.pixel(30, 10 + 40 + 6)), 0);
    }

    void tileWithoutKnownSymbol()
    {
        // A name outside the table draws the bare tile, as no name does.
        QWidget a, b;
        // Both parents get the same size, since images of different sizes would never compare
        // equal.
        a.resize(40, 40);
        b.resize(40, 40);
        NORVELLEGlassIconTile unknown(u"no.such.symbol"_s, 30, Qt::blue, true, 0.46, &a);
        NORVELLEGlassIconTile none(QString(), 30, Qt::blue, true, 0.46, &b);
        QCOMPARE(rendered(a), rendered(b));
        NORVELLEGlassIconTile known(u"folder"_s, 30, Qt::blue, true, 0.46, &b);
        // Both tiles sit at the same spot in b. Left visible, the bare tile would show through the
        // translucent one above it, and the pictures would differ even if no symbol were drawn.
        none.hide();
        QVERIFY(rendered(a) != rendered(b));
    }

    void tileIsHiddenFromAccessibility()
    {
        QWidget parent;
        NORVELLEGlassIconTile tile(u"folder"_s, 30, Qt::blue, false, 0.46, &parent);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&tile);
        QVERIFY(accessible);
        QVERIFY(accessible->state().invisible);
    }

    void shapeMark_data()
    {
        // The style travels as an int, which needs no meta-type registration for the enum, and is
        // converted back in shapeMark.
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("systemImage");
        QTest::addColumn<QString>("shown");
        QTest::newRow("memory, no symbol") << int(NORVELLEShapeMarkStyle::memory) << QString() << u"brain"_s;
        QTest::newRow("memory, folder") << int(NORVELLEShapeMarkStyle::memory) << u"folder"_s << u"folder"_s;
        QTest::newRow("workflow, no symbol")
            << int(NORVELLEShapeMarkStyle::workflow) << QString() << u"point.3.connected.trianglepath.dotted"_s;
    }

    void shapeMark()
    {
        QFETCH(int, style);
        QFETCH(QString, systemImage);
        QFETCH(QString, shown);
        // A null string in the table stands for a symbol that was not given. It becomes nullopt,
        // and the mark then has to fall back on its style's default.
        const std::optional<QString> symbol = systemImage.isNull() ? std::nullopt : std::optional(systemImage);
        NORVELLEShapeMark mark(NORVELLEShapeMarkStyle(style), symbol, 34, Qt::blue);
        QCOMPARE(mark.systemImage(), shown);
        // Neither selection nor scale is passed to the constructor, so this pins their defaults.
        QVERIFY(mark.isSelected());
        QCOMPARE(mark.symbolScale(), 0.46);
        QCOMPARE(mark.size(), QSize(34, 34));
    }

    void everyShapeMarkSymbolIsDrawn()
    {
        // Counts through the enumerators' numbers, from writing to memory inclusive. A style
        // placed outside that span needs the bounds moved.
        for (int style = int(NORVELLEShapeMarkStyle::writing); style <= int(NORVELLEShapeMarkStyle::memory); ++style) {
            const QString symbol = defaultSystemImage(NORVELLEShapeMarkStyle(style));
            QVERIFY2(!symbolIcon(symbol).isNull(), qPrintable(symbol));
        }
        QVERIFY(!symbolIcon(u"chevron.right"_s).isNull());
    }

    void logoLookup_data()
    {
        QTest::addColumn<QByteArray>("large");
        QTest::addColumn<QByteArray>("small");
        QTest::addColumn<QSize>("loaded");
        QTest::addColumn<bool>("decodes");
        // A default QByteArray is null, which logoLookup takes to mean that the file is absent.
        // That differs from a file with unreadable content.
        const QByteArray none;
        // The two pictures have different sizes, so the size of the result tells which file was
        // loaded.
        QTest::newRow("both: the large one") << pngOf({8, 8}) << pngOf({4, 2}) << QSize(8, 8) << true;
        QTest::newRow("only the small one") << none << pngOf({4, 2}) << QSize(4, 2) << true;
        QTest::newRow("an unreadable large one: the small one")
            << QByteArray("not a picture") << pngOf({4, 2}) << QSize(4, 2) << true;
        // QSize() is invalid and stands for no picture.
        QTest::newRow("none: the placeholder") << none << none << QSize() << false;
        // At four bytes a pixel this would take 30,000 × 30,000 × 4 = 3.6 GB. The size has to be
        // judged from the header before any pixels are decoded.
        QTest::newRow("a header of 30,000 × 30,000: never decoded")
            << pngClaiming(30000, 30000) << none << QSize() << false;
    }

    void logoLookup()
    {
        QFETCH(QByteArray, large);
        QFETCH(QByteArray, small);
        QFETCH(QSize, loaded);
        QFETCH(bool, decodes);
        // This folder stays empty and is searched first, so a successful row also shows that the
        // lookup goes on to the next folder. Both directories are deleted when the function
        // returns.
        QTemporaryDir empty;
        QTemporaryDir resources;
        if (!large.isNull())
            writeFile(resources.filePath(u"NORVELLEMac-logo.png"_s), large);
        if (!small.isNull())
            writeFile(resources.filePath(u"NORVELLEMac-logo-small.png"_s), small);
        // The counter runs on across rows, so only its growth during this one call says whether
        // something was decoded.
        const int before = NORVELLELogoMark::decodedPictureCount();
        const QImage logo = NORVELLELogoMark::loadLogoImage({empty.path(), resources.path()});
        QCOMPARE(logo.isNull(), !loaded.isValid());
        if (loaded.isValid())
            QCOMPARE(logo.size(), loaded);
        QCOMPARE(NORVELLELogoMark::decodedPictureCount() > before, decodes);
    }

    void logoPlaceholder()
    {
        // The program's own resources hold no logo: the accent square stands in.
        QWidget parent;
        parent.resize(80, 80);
        NORVELLELogoMark mark(60, &parent);
        mark.move(10, 10);
        parent.show();
        QVERIFY(mark.showsPlaceholder());
        const QImage image = rendered(parent);
        const QColor accent = toneColor(ToneColor::accent);
        // The mark spans 10 to 70, so (40, 40) is its centre. 16 % of 60 is 9.6, so the second
        // point, 5 in from the left edge, still lies outside the accent square.
        QCOMPARE(QColor(image.pixel(40, 40)).rgb(), accent.rgb());
        // Inset by 16 %: the edge band shows the glass, not the accent.
        QVERIFY(QColor(image.pixel(10 + 5, 40)).rgb() != accent.rgb());
    }

    void surfacePadding_data()
    {
        QTest::addColumn<std::optional<int>>("padding");
        QTest::addColumn<int>("margin");
        QTest::newRow("absent") << std::optional<int>() << 0;
        QTest::newRow("zero") << std::optional<int>(0) << 0;
        // A negative padding counts as none. Absent, zero and negative therefore give the same
        // margins.
        QTest::newRow("negative") << std::optional<int>(-6) << 0;
        QTest::newRow("section") << std::optional<int>(14) << 14;
    }

    void surfacePadding()
    {
        QFETCH(std::optional<int>, padding);
        QFETCH(int, margin);
        SurfaceFrame frame;
        // Margins are a plain property of the widget, so they can be read without a layout and
        // without showing the frame.
        frame.setSurface(Qt::white, 8, Qt::black, 1, padding);
        QCOMPARE(frame.contentsMargins(), QMargins(margin, margin, margin, margin));
    }

    void surfaceFollowsTheAppearance()
    {
        // Built in the light palette, drawn in the dark one: the token
        // colours resolve again, an accent fill stays.
        usePalette(false);
        QWidget host;
        SurfaceFrame *section = makeSectionCard(&host);
        // Declared after its parent, so it is destroyed first and takes itself off the parent's
        // child list. In the opposite order the parent would delete an object on the stack.
        SurfaceFrame accent(&host);
        // A fixed fill next to a token border: after the switch the first has to stay while the
        // second changes.
        accent.setSurface(QColor(0, 122, 255, 20), 8, NORVELLEDesignTokens::hairline(), 1, std::nullopt);
        host.show();
        usePalette(true);
        // Widgets learn of a new palette through events, so the first check after each switch
        // waits for it.
        QTRY_COMPARE(section->background(), NORVELLEDesignTokens::sectionBackground());
        QCOMPARE(section->border(), NORVELLEDesignTokens::hairline());
        QCOMPARE(accent.background(), QColor(0, 122, 255, 20));
        QCOMPARE(accent.border(), NORVELLEDesignTokens::hairline());
        usePalette(false);
        QTRY_COMPARE(section->background(), NORVELLEDesignTokens::sectionBackground());
    }

    void surfaceShadow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("castsShadow");
        QTest::newRow("dark, no shadow") << true << false;
        QTest::newRow("light, no shadow") << false << false;
        QTest::newRow("dark, shadow") << true << true;
        QTest::newRow("light, shadow") << false << true;
    }

    void surfaceShadow()
    {
        QFETCH(bool, dark);
        QFETCH(bool, castsShadow);
        usePalette(dark);
        QWidget parent;
        parent.resize(140, 100);
        SurfaceFrame frame(&parent);
        // The card covers rows 20 to 69, and the parent leaves 30 below it. The sample at row 73
        // is outside the card, so only a shadow can colour it.
        frame.setGeometry(20, 20, 100, 50);
        frame.setSurface(NORVELLEDesignTokens::floatingCardBackground(), 9, NORVELLEDesignTokens::hairline(), 1, 12,
                         castsShadow);
        QCOMPARE(frame.castsShadow(), castsShadow);
        const QImage image = rendered(parent);
        // 3 pt below the card's bottom edge, within the blur.
        QCOMPARE(qAlpha(image.pixel(70, 20 + 50 + 3)) > 0, castsShadow);
        // Switched off again, nothing is cast.
        frame.setSurface(NORVELLEDesignTokens::floatingCardBackground(), 9, NORVELLEDesignTokens::hairline(), 1, 12,
                         false);
        // The same frame is used again: turning the flag off has to take away a shadow that was
        // already set up, not just leave it out of a new frame.
        QCOMPARE(qAlpha(rendered(parent).pixel(70, 20 + 50 + 3)), 0);
    }

    void surfaceStrokes_data()
    {
        QTest::addColumn<double>("lineWidth");
        QTest::addColumn<bool>("stroked");
        QTest::newRow("width 1") << 1.0 << true;
        QTest::newRow("width 0: neither stroke") << 0.0 << false;
    }

    void surfaceStrokes()
    {
        QFETCH(double, lineWidth);
        QFETCH(bool, stroked);
        SurfaceFrame frame;
        frame.resize(100, 60);
        // Pure blue and pure red share no channel, so the red value of an edge pixel tells whether
        // the border was painted.
        frame.setSurface(QColor(0, 0, 255), 8, QColor(255, 0, 0), lineWidth, std::nullopt);
        QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Empty flags leave out the window background as well as the children, so the image holds
        // only what the frame itself paints.
        frame.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // The middle of the top edge is far from the rounded corners, where the pixel could be
        // partly transparent.
        const QRgb top = image.pixel(50, 0);
        QCOMPARE(qRed(top) > 200, stroked);
        if (!stroked)
            QCOMPARE(QColor(top).rgb(), QColor(0, 0, 255).rgb());
    }

    void surfaceDoesNotClipItsContent()
    {
        // Content reaching into the rounded corners is drawn there.
        QWidget parent;
        parent.resize(120, 80);
        SurfaceFrame frame(&parent);
        frame.setGeometry(10, 10, 100, 60);
        frame.setSurface(Qt::white, 9, Qt::black, 1, std::nullopt);
        auto *content = new QWidget(&frame);
        // A child widget does not paint its Window colour unless this is set, and the corner would
        // then stay white or empty whatever the frame does.
        content->setAutoFillBackground(true);
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, Qt::green);
        content->setPalette(palette);
        auto *layout = new QVBoxLayout(&frame);
        // Without margins the content covers the frame right into its corners. At a radius of 9
        // the pixel at (10, 10), the frame's outermost corner, would be cut away if the frame
        // clipped its children.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        parent.show();
        QTRY_COMPARE(content->geometry(), frame.rect());
        QCOMPARE(QColor(rendered(parent).pixel(10, 10)).rgb(), QColor(Qt::green).rgb());
    }

    void pageHeaderRowOrColumn_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("row");
        QTest::newRow("wide: one row") << 900 << true;
        QTest::newRow("narrow: actions under the title row") << 260 << false;
    }

    void pageHeaderRowOrColumn()
    {
        QFETCH(int, width);
        QFETCH(bool, row);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *header = new NORVELLEPageHeader(u"任务中心"_s, u"记录 AI 生成、资料理解、OCR、手稿导出等长任务的状态。"_s,
                                              u"checklist"_s, Qt::blue);
        auto *actions = new QPushButton(u"刷新全部任务"_s);
        header->setTrailing(actions);
        layout->addWidget(header);
        // The stretch takes up the spare height, so the header keeps its own and is not pulled to
        // the full 300.
        layout->addStretch(1);
        host.resize(width, 300);
        host.show();
        QTRY_COMPARE(header->isRow(), row);
        // Found by object name, so the name is part of what the header has to keep.
        auto *titleRow = header->findChild<QWidget *>(u"pageHeader.titleRow"_s);
        if (row) {
            // isRow may change before the widgets have been moved, so the positions are waited for
            // separately.
            QTRY_VERIFY(actions->geometry().left() >= titleRow->geometry().right());
            // QRect::right() is the last column inside the rectangle, hence width - 1 for a button
            // flush with the right edge.
            QCOMPARE(actions->geometry().right(), header->width() - 1);
        } else {
            QTRY_VERIFY(actions->geometry().top() > titleRow->geometry().bottom());
            QCOMPARE(actions->x(), 0);
        }
        // Widened again, the row comes back.
        host.resize(1000, 300);
        // The switch has to work in both directions: a header that has once become a column must
        // not stay one.
        QTRY_VERIFY(header->isRow());
    }

    void pageHeaderTitleShrinksBeforeEliding()
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString title = u"一部很长很长的长篇小说的工作区标题"_s;
        auto *header = new NORVELLEPageHeader(title, QString(), u"folder"_s, Qt::blue);
        layout->addWidget(header);
        host.show();
        auto *label = header->findChild<NORVELLECommandTextLabel *>(u"pageHeader.title"_s);
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        const qreal full = label->font().pointSizeF();
        // Measured with the label's own font, so the widths below suit whatever font the platform
        // supplies.
        const int needed = label->fontMetrics().horizontalAdvance(title);
        // Just too narrow for the full size: a step down, the whole text.
        label->setFixedWidth(int(needed * 0.93));
        QCOMPARE(label->shownText(), title);
        QCOMPARE(label->shownPointSize(), full * 0.86);
        // Far too narrow: the smaller size, then elided.
        label->setFixedWidth(needed / 2);
        // Half the width is less than 0.86 of it, so shrinking alone cannot make the text fit.
        QVERIFY(label->shownText().endsWith(u"…"_s));
        QCOMPARE(label->shownPointSize(), full * 0.86);
    }

    void commandLabelWidth_data()
    {
        QTest::addColumn<std::optional<int>>("maxWidth");
        QTest::addColumn<bool>("capped");
        QTest::newRow("no cap: the text's width") << std::optional<int>() << false;
        QTest::newRow("capped below the text") << std::optional<int>(40) << true;
    }

    void commandLabelWidth()
    {
        QFETCH(std::optional<int>, maxWidth);
        QFETCH(bool, capped);
        const QString title = u"生成本章候选稿"_s;
        NORVELLECommandTextLabel label(title, maxWidth);
        const int needed = label.fontMetrics().horizontalAdvance(title);
        // With a cap, the hint is smaller than the text needs. Without one, it leaves room for the
        // whole text.
        QCOMPARE(label.sizeHint().width() < needed, capped);
        // The label gets exactly the size it asked for. An uncapped label must then show its text
        // whole and at full size, or its hint would be too small for itself.
        label.resize(label.sizeHint());
        QCOMPARE(label.shownText() != title, capped);
        QCOMPARE(label.shownPointSize() < label.font().pointSizeF(), capped);
    }

    void emptyTextsKeepTheLayout()
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *page = new NORVELLEPageHeader(QString(), QString(), u"folder"_s, Qt::blue);
        auto *section = new NORVELLESectionHeader(QString(), QString(), u"folder"_s);
        auto *card = new NORVELLEStatCard(QString(), QString(), QString(), u"folder"_s, Qt::blue);
        auto *empty = new NORVELLEEmptyState(QString(), QString(), u"folder"_s, Qt::blue);
        // The casts give the list a single element type, which the compiler cannot deduce from
        // four different pointer types.
        for (QWidget *w : {static_cast<QWidget *>(page), static_cast<QWidget *>(section), static_cast<QWidget *>(card),
                           static_cast<QWidget *>(empty)})
            layout->addWidget(w);
        host.resize(400, 600);
        host.show();
        // Heights mean nothing until the layout has run, so the first check waits and the others
        // follow from the same pass.
        QTRY_VERIFY(card->height() > 0);
        QVERIFY(page->height() >= 34);
        QVERIFY(section->height() >= 26);
        QCOMPARE(card->height(), 116);
        // The 32 is the mark's tile size, checked in emptyStateOnTheSectionSurface, with 14 above
        // and below: at least 60 even without text.
        QVERIFY(empty->height() >= 32 + 2 * 14);
    }

    void vaultTextsArePlain()
    {
        // A QLabel left on automatic format would take this for rich text and swallow the tags. As
        // plain text the user sees exactly what was written.
        const QString markup = u"<b>第一卷</b>"_s;
        NORVELLESectionHeader section(markup, markup, u"folder"_s);
        // Goes through the labels found below the header, not a fixed list, so a label added later
        // is checked too.
        for (QLabel *label : section.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        NORVELLEPageHeader page(markup, markup, u"folder"_s, Qt::blue);
        for (QLabel *label : page.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        NORVELLEEmptyState empty(markup, markup, u"folder"_s, Qt::blue);
        for (QLabel *label : empty.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(empty.title(), markup);
    }

    void statusBadgeFullOrCompact_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        // 30 leaves room for the 28 × 28 square but not for the icon with its text.
        QTest::newRow("room: the capsule") << 400 << false;
        QTest::newRow("no room: the icon square") << 30 << true;
    }

    void statusBadgeFullOrCompact()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        QWidget host;
        auto *row = new QHBoxLayout(&host);
        row->setContentsMargins(0, 0, 0, 0);
        // Created without a parent: adding it to the layout hands it to the host, which deletes it
        // at the end of the function.
        auto *badge = new NORVELLEStatusBadge;
        badge->setBadge(u"Markdown 写作"_s, u"checkmark.circle"_s, ToneColor::secondary);
        row->addWidget(badge);
        // The stretch absorbs the rest of the 400, so the full badge can stay at the width of its
        // own hint.
        row->addStretch(1);
        host.resize(width, 40);
        host.show();
        QTRY_COMPARE(badge->isCompact(), compact);
        // Going compact changes only what is drawn. The text stays available from the badge.
        QCOMPARE(badge->text(), u"Markdown 写作"_s);
        if (compact)
            QCOMPARE(badge->minimumSizeHint(), QSize(28, 28));
        else
            QCOMPARE(badge->width(), badge->sizeHint().width());
    }

    void buttonGroupIsNeverAPartialRow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("row");
        QTest::newRow("fits: a row") << 600 << true;
        QTest::newRow("does not fit: a column") << 150 << false;
    }

    void buttonGroupIsNeverAPartialRow()
    {
        QFETCH(int, width);
        QFETCH(bool, row);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *group = new NORVELLEAdaptiveButtonGroup(8);
        QList<QPushButton *> buttons;
        for (const QString &title : {u"选择文件"_s, u"重新拆分"_s, u"导入草稿"_s}) {
            buttons.append(new QPushButton(title));
            group->addButton(buttons.last());
        }
        layout->addWidget(group);
        layout->addStretch(1);
        host.resize(width, 300);
        host.show();
        QTRY_COMPARE(group->isRow(), row);
        // Compares just the first two buttons, to wait until they have been placed. The loop below
        // brings in the third.
        QTRY_COMPARE(buttons[1]->y() == buttons[0]->y(), row);
        // Two buttons side by side with the third beneath would pass the check above. Comparing
        // every button with the first rules out such a broken row.
        for (QPushButton *button : buttons) {
            if (row)
                QCOMPARE(button->y(), buttons.first()->y());
            else
                QCOMPARE(button->x(), buttons.first()->x());
        }
        // Sharing one left edge is not enough for a column: the tops must also go strictly
        // downwards in the order the buttons were added.
        if (!row)
            QVERIFY(buttons[1]->y() > buttons[0]->y() && buttons[2]->y() > buttons[1]->y());
    }

    void statCardHeightAndValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("pointSize");
        QTest::addColumn<bool>("elided");
        QTest::addColumn<int>("subtitleLines");
        QTest::newRow("short value, one-line subtitle") << u"12"_s << u"运行中"_s << 300 << 25.0 << false << 1;
        // Width 0 asks statCardHeightAndValue to work out a suitable width. The expected size is
        // 25 × 0.78 = 19.5.
        QTest::newRow("value shrinks to 78 % first") << u"1,234,567"_s << u"字"_s << 0 << 25 * 0.78 << false << 1;
        QTest::newRow("then elides") << u"1,234,567,890,123,456"_s << u"字"_s << 150 << 25 * 0.78 << true << 1;
        QTest::newRow("subtitle at most two lines")
            << u"3"_s
            << u"最近一次失败的任务会显示在这里，点开可以看到失败原因、重试次数、最后一次输出和相关的章节文件。"_s
            << 200 << 25.0 << false << 2;
    }

    void statCardHeightAndValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, subtitle);
        QFETCH(int, width);
        QFETCH(double, pointSize);
        QFETCH(bool, elided);
        QFETCH(int, subtitleLines);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *card = new NORVELLEStatCard(u"运行中"_s, value, subtitle, u"bolt"_s, Qt::blue);
        layout->addWidget(card);
        layout->addStretch(1);
        // The width depends on the platform's font, so it is measured. 0.9 of the text lies
        // between 0.78 and 1: the value is too wide at full size but fits once shrunk, without
        // being cut. The measuring font has to match the one the card uses for its value.
        if (width == 0) {
            // Just too narrow for the value at 25 pt.
            QFont font = QApplication::font();
            font.setPixelSize(25);
            font.setWeight(QFont::DemiBold);
            width = int(QFontMetrics(font).horizontalAdvance(value) * 0.9) + 24;
        }
        host.resize(width, 400);
        host.show();
        // The layout has no margins, so the card ends up exactly as wide as the host. What it
        // shows depends on that width and is read only afterwards.
        QTRY_COMPARE(card->width(), width);
        QCOMPARE(card->shownValuePointSize(), pointSize);
        QCOMPARE(card->shownValue() != value, elided);
        QCOMPARE(card->shownSubtitleLines(), subtitleLines);
        // One line keeps the card at 116. A second line may make it taller but never lower.
        if (subtitleLines == 1)
            QCOMPARE(card->height(), 116);
        else
            QVERIFY(card->height() >= 116);
    }

    void statCardAction_data()
    {
        QTest::addColumn<bool>("withAction");
        QTest::newRow("with an action: a button") << true;
        QTest::newRow("without: inert") << false;
    }

    void statCardAction()
    {
        QFETCH(bool, withAction);
        int clicks = 0;
        // An empty function stands for no action. The counter is declared before the host, so the
        // reference in the lambda stays valid for as long as the card lives.
        std::function<void()> action;
        if (withAction)
            action = [&clicks] { ++clicks; };
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *card = new NORVELLEStatCard(u"失败"_s, u"2"_s, u"需要重试"_s, u"xmark.octagon"_s, Qt::red, action);
        layout->addWidget(card);
        host.resize(320, 200);
        host.show();
        // The points clicked below are computed from the card's rectangle, so it must have been
        // laid out first.
        QTRY_VERIFY(card->isVisible() && card->width() > 100);
        // Two opposite corners and the centre: the whole face has to react, which makes three
        // clicks in total or none.
        for (const QPoint &at : {QPoint(4, 4), card->rect().center(), QPoint(card->width() - 4, card->height() - 4)})
            QTest::mouseClick(card, Qt::LeftButton, {}, at);
        QCOMPARE(clicks, withAction ? 3 : 0);
        QCOMPARE(card->toolTip(), withAction ? u"失败"_s : QString());
        QCOMPARE(card->hasAction(), withAction);
        // One accessible element carrying all three texts.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(card);
        // No children means that the labels inside are not offered separately, so a screen reader
        // meets the card once and its name has to carry everything.
        QCOMPARE(accessible->childCount(), 0);
        const QString name = accessible->text(QAccessible::Name);
        QVERIFY(name.contains(u"失败"_s) && name.contains(u"2"_s) && name.contains(u"需要重试"_s));
    }

    void statCardFillsTheWidth()
    {
        QWidget host;
        auto *layout = new QHBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *card = new NORVELLEStatCard(u"字"_s, u"1"_s, QString(), u"bolt"_s, Qt::blue);
        layout->addWidget(card);
        host.resize(700, 200);
        host.show();
        // The card must set no maximum width of its own that would stop it short of the host.
        QTRY_COMPARE(card->width(), 700);
    }

    void emptyStateOnTheSectionSurface()
    {
        // Set before the card is built, so its colours resolve to the dark tokens without waiting
        // for a palette event.
        usePalette(true);
        NORVELLEEmptyState empty(u"暂无任务"_s, u"运行 AI 生成后会显示在这里。"_s, u"tray"_s, Qt::blue);
        QCOMPARE(empty.background(), NORVELLEDesignTokens::sectionBackground());
        QCOMPARE(empty.border(), NORVELLEDesignTokens::hairline());
        // QMargins() is zero on every side: the space around the content that
        // emptyTextsKeepTheLayout counts does not come from the frame's own margins.
        QCOMPARE(empty.contentsMargins(), QMargins());
        auto *mark = empty.findChild<NORVELLEShapeMark *>();
        QVERIFY(mark);
        QCOMPARE(mark->tileSize(), 32);
    }
};

// Supplies main(), which creates the application object and runs the slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDesignComponents)
#include "tst_design_components.moc"
