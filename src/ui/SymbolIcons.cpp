/*
 * Turns symbol names into icons by way of one table, a hash built from it and the bundled SVG
 * sources, which are loaded on first use and kept. symbolIcon resolves the name, checks that its
 * source can be read and hands file name and tint to an engine; nothing is drawn until a paint or
 * a pixmap is asked for. Then the colour is chosen from mode, tint and palette, written into the
 * SVG text and rendered, and finished pictures go to QPixmapCache. The source cache has no lock,
 * so calls belong on the GUI thread, as QPixmap does.
 */
#include "ui/SymbolIcons.h"

#include <cmath>

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

// The views name their symbols as the platform's symbol catalogue does; each
// is drawn from one SVG of the bundled Lucide set (src/ui/icons, ISC licence)
// or, for the files named nv-*, from our own drawings in the same style.
// One entry a symbol: a name written twice would silently draw only one of
// its two files.
const QList<std::pair<QString, QString>> &symbolTable()
{
    // Built on the first call and then kept, so references to it stay valid. The order of the
    // entries carries no meaning, since lookups go through a hash and the name list is sorted.
    // Several symbols may share one file: "checklist" and "checklist.checked" both give
    // "nv-checklist", and a ".fill" name draws a filled shape only if its file does.
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("archivebox"), QStringLiteral("nv-archive")},
        // The Story Bible's seven kinds.
        {QStringLiteral("person.2"), QStringLiteral("nv-people")},
        {QStringLiteral("link"), QStringLiteral("nv-link")},
        {QStringLiteral("pin"), QStringLiteral("nv-pin")},
        {QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"), QStringLiteral("nv-curve")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("nv-branch")},
        {QStringLiteral("calendar"), QStringLiteral("nv-calendar")},
        {QStringLiteral("building.columns"), QStringLiteral("nv-columns")},
        // The structure drafts and the project engineering preview.
        {QStringLiteral("arrow.down.doc"), QStringLiteral("nv-doc-down")},
        {QStringLiteral("calendar.badge.clock"), QStringLiteral("nv-calendar-clock")},
        {QStringLiteral("textformat"), QStringLiteral("nv-textformat")},
        {QStringLiteral("info.circle"), QStringLiteral("nv-info")},
        {QStringLiteral("plus.circle"), QStringLiteral("nv-plus-circle")},
        // The review views.
        {QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("nv-stack")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("nv-warning")},
        {QStringLiteral("checkmark.circle.badge.questionmark"), QStringLiteral("nv-question")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("nv-uturn-left")},
        {QStringLiteral("square.split.diagonal.2x2"), QStringLiteral("layout-grid")},
        {QStringLiteral("xmark"), QStringLiteral("nv-xmark")},
        {QStringLiteral("quote.bubble"), QStringLiteral("nv-bubbles")},
        {QStringLiteral("list.bullet.clipboard"), QStringLiteral("clipboard-list")},
        // The backup page.
        {QStringLiteral("icloud.and.arrow.up"), QStringLiteral("nv-cloud-upload")},
        {QStringLiteral("timer"), QStringLiteral("clock")},
        {QStringLiteral("text.word.spacing"), QStringLiteral("nv-word-spacing")},
        {QStringLiteral("tray.full"), QStringLiteral("inbox")},
        {QStringLiteral("arrow.counterclockwise.circle"), QStringLiteral("rotate-ccw")},
        // The project and migration page.
        {QStringLiteral("bolt.horizontal.circle"), QStringLiteral("nv-bolt-circle")},
        {QStringLiteral("lock.rotation"), QStringLiteral("rotate-cw")},
        {QStringLiteral("number"), QStringLiteral("hash")},
        {QStringLiteral("arrow.up.doc"), QStringLiteral("nv-doc-up")},
        // The templates panel's manifest.
        {QStringLiteral("questionmark.bubble"), QStringLiteral("nv-bubbles")},
        {QStringLiteral("list.clipboard"), QStringLiteral("clipboard-list")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("pencil")},
        {QStringLiteral("minus.circle"), QStringLiteral("nv-minus-circle")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("rotate-cw")},
        {QStringLiteral("sun.max"), QStringLiteral("sun")},
        {QStringLiteral("externaldrive.badge.timemachine"), QStringLiteral("hard-drive-download")},
        {QStringLiteral("paintpalette"), QStringLiteral("palette")},
        {QStringLiteral("moon"), QStringLiteral("moon")},
        {QStringLiteral("macwindow"), QStringLiteral("app-window-mac")},
        {QStringLiteral("eyedropper"), QStringLiteral("pipette")},
        {QStringLiteral("rectangle.3.group"), QStringLiteral("layout-grid")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral("rotate-ccw")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("sliders-horizontal")},
        {QStringLiteral("speedometer"), QStringLiteral("gauge")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("history")},
        {QStringLiteral("lock.shield"), QStringLiteral("lock")},
        {QStringLiteral("key"), QStringLiteral("key-round")},
        {QStringLiteral("key.slash"), QStringLiteral("lock-keyhole-open")},
        {QStringLiteral("macwindow.badge.plus"), QStringLiteral("app-window")},
        {QStringLiteral("plus"), QStringLiteral("plus")},
        {QStringLiteral("minus"), QStringLiteral("minus")},
        {QStringLiteral("arrow.clockwise.circle"), QStringLiteral("refresh-cw")},
        // The manuscript card's gate, receipt row and Binder operation.
        {QStringLiteral("arrow.clockwise.circle.fill"), QStringLiteral("refresh-cw")},
        {QStringLiteral("doc.badge.clock"), QStringLiteral("clock")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("nv-arrows-vertical")},
        {QStringLiteral("doc.viewfinder"), QStringLiteral("nv-doc-search")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("nv-braces")},
        {QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right"),
         QStringLiteral("nv-arrows-horizontal")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("nv-cycle")},
        {QStringLiteral("arrow.up.forward.square"), QStringLiteral("square-arrow-out-up-right")},
        {QStringLiteral("arrow.up.right.square"), QStringLiteral("square-arrow-up-right")},
        {QStringLiteral("bold"), QStringLiteral("bold")},
        {QStringLiteral("book"), QStringLiteral("book")},
        {QStringLiteral("book.closed"), QStringLiteral("nv-book-closed")},
        {QStringLiteral("books.vertical"), QStringLiteral("nv-books")},
        {QStringLiteral("brain"), QStringLiteral("brain")},
        {QStringLiteral("brain.head.profile"), QStringLiteral("brain")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("nv-bubbles")},
        {QStringLiteral("chart.bar.doc.horizontal"), QStringLiteral("nv-chart-doc")},
        {QStringLiteral("checklist"), QStringLiteral("nv-checklist")},
        {QStringLiteral("checklist.checked"), QStringLiteral("nv-checklist")},
        {QStringLiteral("checkmark"), QStringLiteral("nv-check")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("circle-check")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("badge-check")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("nv-shield-check")},
        {QStringLiteral("circle"), QStringLiteral("nv-circle")},
        {QStringLiteral("clock"), QStringLiteral("clock")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("badge-check")},
        {QStringLiteral("chevron.left"), QStringLiteral("nv-chevron-left")},
        {QStringLiteral("chevron.right"), QStringLiteral("nv-chevron-right")},
        {QStringLiteral("chevron.up"), QStringLiteral("nv-chevron-up")},
        {QStringLiteral("chevron.down"), QStringLiteral("nv-chevron-down")},
        {QStringLiteral("rectangle.stack"), QStringLiteral("nv-stack")},
        {QStringLiteral("rectangle.stack.badge.plus"), QStringLiteral("nv-stack")},
        {QStringLiteral("tablecells"), QStringLiteral("nv-columns")},
        {QStringLiteral("arrow.uturn.backward.circle"), QStringLiteral("rotate-ccw")},
        {QStringLiteral("clock.badge.exclamationmark"), QStringLiteral("nv-calendar-clock")},
        {QStringLiteral("folder.fill"), QStringLiteral("nv-folder")},
        // The comparison sheet and the continuous reading board.
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("nv-filter-circle")},
        {QStringLiteral("paintbrush.pointed"), QStringLiteral("nv-brush")},
        // The chapter filter bar.
        {QStringLiteral("arrow.up.arrow.down.square"), QStringLiteral("nv-arrows-vertical-square")},
        {QStringLiteral("command"), QStringLiteral("nv-command")},
        {QStringLiteral("curlybraces"), QStringLiteral("nv-braces")},
        {QStringLiteral("curlybraces.square"), QStringLiteral("nv-braces-square")},
        {QStringLiteral("doc"), QStringLiteral("nv-doc")},
        {QStringLiteral("doc.badge.gearshape"), QStringLiteral("file-cog")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("file-plus")},
        {QStringLiteral("doc.badge.questionmark"), QStringLiteral("file-question-mark")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("copy")},
        {QStringLiteral("doc.plaintext"), QStringLiteral("nv-doc-lines")},
        {QStringLiteral("doc.richtext"), QStringLiteral("file-image")},
        {QStringLiteral("doc.text"), QStringLiteral("file-text")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("nv-doc-search")},
        {QStringLiteral("ellipsis"), QStringLiteral("nv-ellipsis")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("circle-ellipsis")},
        {QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"), QStringLiteral("refresh-ccw-dot")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("circle-alert")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("nv-warning")},
        {QStringLiteral("eye"), QStringLiteral("eye")},
        {QStringLiteral("flag"), QStringLiteral("nv-flag")},
        {QStringLiteral("folder"), QStringLiteral("nv-folder")},
        {QStringLiteral("folder.badge.gearshape"), QStringLiteral("nv-folder-gear")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("nv-folder-plus")},
        {QStringLiteral("gearshape"), QStringLiteral("nv-gear")},
        {QStringLiteral("hammer"), QStringLiteral("nv-hammer")},
        {QStringLiteral("increase.indent"), QStringLiteral("list-indent-increase")},
        {QStringLiteral("italic"), QStringLiteral("italic")},
        {QStringLiteral("leaf.arrow.triangle.circlepath"), QStringLiteral("nv-leaf-cycle")},
        {QStringLiteral("line.3.horizontal"), QStringLiteral("menu")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("clipboard-list")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("map"), QStringLiteral("map")},
        {QStringLiteral("network"), QStringLiteral("network")},
        {QStringLiteral("number.square"), QStringLiteral("hash")},
        {QStringLiteral("paperclip"), QStringLiteral("paperclip")},
        {QStringLiteral("pencil"), QStringLiteral("pencil")},
        {QStringLiteral("person.crop.rectangle"), QStringLiteral("nv-person-rect")},
        {QStringLiteral("person.crop.square"), QStringLiteral("nv-person-square")},
        {QStringLiteral("person.text.rectangle"), QStringLiteral("nv-person-text")},
        {QStringLiteral("photo"), QStringLiteral("image")},
        {QStringLiteral("play.rectangle"), QStringLiteral("square-play")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("waypoints")},
        {QStringLiteral("puzzlepiece.extension"), QStringLiteral("nv-puzzle")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("nv-question")},
        {QStringLiteral("rectangle.grid.2x2"), QStringLiteral("layout-grid")},
        {QStringLiteral("rectangle.split.2x1"), QStringLiteral("columns-2")},
        {QStringLiteral("scope"), QStringLiteral("crosshair")},
        {QStringLiteral("shield.fill"), QStringLiteral("nv-shield")},
        {QStringLiteral("shippingbox"), QStringLiteral("package")},
        {QStringLiteral("sidebar.right"), QStringLiteral("nv-sidebar-right")},
        {QStringLiteral("sparkles"), QStringLiteral("sparkles")},
        {QStringLiteral("square"), QStringLiteral("nv-square")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("save")},
        {QStringLiteral("square.and.arrow.down.on.square"), QStringLiteral("save-all")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("share")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("layout-grid")},
        {QStringLiteral("square.split.2x1"), QStringLiteral("square-split-horizontal")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("nv-stack")},
        {QStringLiteral("stop.circle"), QStringLiteral("circle-stop")},
        {QStringLiteral("tag"), QStringLiteral("tag")},
        {QStringLiteral("testtube.2"), QStringLiteral("test-tube-diagonal")},
        {QStringLiteral("text.aligncenter"), QStringLiteral("text-align-center")},
        {QStringLiteral("text.alignleft"), QStringLiteral("text-align-start")},
        {QStringLiteral("text.alignright"), QStringLiteral("text-align-end")},
        {QStringLiteral("text.badge.plus"), QStringLiteral("nv-text-plus")},
        {QStringLiteral("text.book.closed"), QStringLiteral("book-text")},
        {QStringLiteral("text.cursor"), QStringLiteral("nv-text-cursor")},
        {QStringLiteral("text.justify"), QStringLiteral("text-align-justify")},
        {QStringLiteral("text.magnifyingglass"), QStringLiteral("nv-text-search")},
        {QStringLiteral("textformat.size"), QStringLiteral("a-large-small")},
        {QStringLiteral("trash"), QStringLiteral("trash-2")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral("inbox")},
        {QStringLiteral("underline"), QStringLiteral("underline")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("wand-sparkles")},
        {QStringLiteral("wand.and.stars.inverse"), QStringLiteral("wand-sparkles")},
        {QStringLiteral("xmark.circle"), QStringLiteral("circle-x")},
        {QStringLiteral("paperplane.fill"), QStringLiteral("nv-paperplane")},
        {QStringLiteral("stop.fill"), QStringLiteral("nv-stop")},
        {QStringLiteral("arrow.forward.circle"), QStringLiteral("nv-arrow-forward-circle")},
        // The first-run page.
        {QStringLiteral("arrow.forward.circle.fill"), QStringLiteral("nv-arrow-forward-circle")},
        {QStringLiteral("arrow.right.circle.fill"), QStringLiteral("nv-arrow-forward-circle")},
        {QStringLiteral("square.and.arrow.up.on.square"), QStringLiteral("share")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("nv-hammer")},
        {QStringLiteral("text.badge.checkmark"), QStringLiteral("nv-text-check")},
        {QStringLiteral("stethoscope"), QStringLiteral("nv-stethoscope")},
        // The Storygraph workspace: zoom, the chapter matrix, signals, the inspector.
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("nv-zoom-out")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("nv-zoom-in")},
        {QStringLiteral("square.grid.3x3"), QStringLiteral("nv-grid-3x3")},
        {QStringLiteral("waveform.path.ecg.rectangle"), QStringLiteral("nv-pulse-rect")},
        {QStringLiteral("timeline.selection"), QStringLiteral("nv-timeline-selection")},
        {QStringLiteral("pin.fill"), QStringLiteral("nv-pin-fill")},
        {QStringLiteral("person"), QStringLiteral("nv-person")},
        {QStringLiteral("line.3.crossed.swirl.circle"), QStringLiteral("nv-lines-swirl-circle")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("nv-person-circle")},
        {QStringLiteral("terminal"), QStringLiteral("nv-terminal")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("circle-alert")},
        {QStringLiteral("xmark.octagon"), QStringLiteral("nv-xmark-octagon")},
        // The research panel's cards and boundary lines, the outline prompt.
        {QStringLiteral("tray"), QStringLiteral("inbox")},
        {QStringLiteral("bookmark"), QStringLiteral("nv-bookmark")},
        {QStringLiteral("globe"), QStringLiteral("nv-globe")},
        {QStringLiteral("globe.asia.australia"), QStringLiteral("nv-globe")},
        // The Storygraph panel's counts and its boundary card.
        {QStringLiteral("circle.grid.cross"), QStringLiteral("network")},
        {QStringLiteral("line.diagonal"), QStringLiteral("nv-line-diagonal")},
        {QStringLiteral("lock.doc"), QStringLiteral("nv-lock-doc")},
        // The book home's cover placeholder and the file filter's clear button.
        {QStringLiteral("book.closed.fill"), QStringLiteral("nv-book-closed")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("circle-x")},
        {QStringLiteral("externaldrive"), QStringLiteral("nv-drive")},
        {QStringLiteral("list.number"), QStringLiteral("nv-list-number")},
        // The research workbench's import, web page and OCR actions.
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("clipboard-list")},
        {QStringLiteral("globe.badge.chevron.backward"), QStringLiteral("nv-globe")},
        {QStringLiteral("hourglass"), QStringLiteral("clock")},
        {QStringLiteral("text.viewfinder"), QStringLiteral("nv-text-search")},
        {QStringLiteral("lightbulb"), QStringLiteral("nv-lightbulb")},
    };
    return table;
}

// The table as a hash, so that finding a symbol's file does not walk the whole list each time. It
// is derived from the table once, which leaves a single place to edit when a symbol is added.
const QHash<QString, QString> &symbolFiles()
{
    // The lambda runs once, on the first call, and its result stays for the rest of the run.
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> byName;
        byName.reserve(symbolTable().size());
        // An insert under an existing key replaces the value, so of two entries with one symbol
        // name the later one in the table decides the file.
        for (const auto &[symbol, file] : symbolTable())
            byName.insert(symbol, file);
        return byName;
    }();
    return files;
}

// Gives the SVG text of a bundled file, read from the resources at the first request and from
// memory afterwards. An empty result means that the file could not be read or holds nothing;
// symbolIcon takes that as "no such icon".
QByteArray svgSource(const QString &file)
{
    static QHash<QString, QByteArray> sources;
    // An iterator is used rather than value() because an empty array is a valid entry: it tells a
    // file that already failed to load from one not tried yet.
    const auto found = sources.constFind(file);
    if (found != sources.cend())
        return *found;
    // The table holds bare names, so "nv-pin" becomes ":/icons/nv-pin.svg" here.
    QFile resource(QStringLiteral(":/icons/") + file + QStringLiteral(".svg"));
    const QByteArray bytes = resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
    // A failed read is stored too, so a missing file costs one attempt and not one for each icon
    // that asks for it.
    sources.insert(file, bytes);
    return bytes;
}

// Draws the outline symbol in one colour: the set strokes with currentColor,
// which is replaced by the tint (the palette's text colour when none is given).
class SymbolIconEngine final : public QIconEngine
{
public:
    // Keeps the file name and tint, no colour worked out from the palette and no picture. An
    // engine without a tint therefore takes up a changed palette at its next paint.
    SymbolIconEngine(QString file, QColor tint)
        : m_file(std::move(file))
        , m_tint(tint)
    {}

    // Chooses between two ways of drawing: a cached picture laid on pixel for pixel, or a fresh
    // rendering of the SVG through the painter's own transform, which stays sharp when the painter
    // scales or rotates.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (rect.isEmpty())
            return;
        // Under a whole-pixel move (every widget's paint) the kept picture of
        // this size is laid on, one device pixel per pixel; the source is
        // parsed and rendered again only for a scaled or rotated painter.
        const QTransform &world = painter->worldTransform();
        // Types up to TxTranslate are no transform or a pure move. A move by 12.0 passes, while
        // 12.5 does not, because the picture's pixels would then fall between those of the device.
        if (world.type() <= QTransform::TxTranslate && world.dx() == std::round(world.dx()) &&
            world.dy() == std::round(world.dy())) {
            // The rectangle is in logical units but the cached picture is counted in device
            // pixels. On a screen with ratio 1.5 a 16 × 16 rectangle asks for a 24 × 24 picture;
            // where the product is not whole, toSize rounds it.
            const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            QPixmap picture = pixmap((QSizeF(rect.size()) * scale).toSize(), mode, state);
            // Without the ratio a 24-pixel picture would cover 24 logical units in place of 16.
            // Setting it detaches this copy, so the picture in the cache keeps a ratio of 1 and
            // can serve any caller that needs 24 × 24 pixels.
            picture.setDevicePixelRatio(scale);
            painter->drawPixmap(rect.topLeft(), picture);
            return;
        }
        render(painter, rect, mode);
    }

    // Gives the symbol as a picture of exactly `size` pixels with a pixel ratio of 1; a caller
    // such as paint() sets the ratio for its device. The icon state has no name here because On
    // and Off look the same.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // Every label, button and row asks again on each build and paint;
        // the picture depends only on the symbol, its colour and the size.
        const QString cacheKey = QStringLiteral("norvelle.symbol/%1/%2/%3x%4")
                                     .arg(m_file, QString::number(colorFor(mode).rgba(), 16))
                                     .arg(size.width())
                                     .arg(size.height());
        // The key holds the final colour, alpha included, in place of the mode: "nv-pin" in opaque
        // red at 16 × 16 gives "norvelle.symbol/nv-pin/ffff0000/16x16". A changed palette thus
        // leads to a new key and never to a stale picture, and two modes that come out in one
        // colour share an entry. Anything new that affects the drawing has to go into the key as
        // well.
        QPixmap cached;
        if (QPixmapCache::find(cacheKey, &cached))
            return cached;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the symbol covers only part of them, so the
        // rest must be cleared before drawing.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is converted below; the image must
            // not be read or copied while a painter is still active on it.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            render(&painter, QRect(QPoint(0, 0), size), mode);
        }
        cached = QPixmap::fromImage(image);
        // The cache may refuse the picture or drop it later when its limit is reached. The local
        // copy is returned either way, and a dropped picture is simply drawn again at the next
        // request.
        QPixmapCache::insert(cacheKey, cached);
        return cached;
    }

    // QIcon calls this when a shared icon has to become separate; the new engine belongs to the
    // caller. A field added to the class must be passed on here, or copies would lose it.
    QIconEngine *clone() const override { return new SymbolIconEngine(m_file, m_tint); }
    QString key() const override { return QStringLiteral("NorvelleSymbol"); }

private:
    // The symbol drawn from its source in the mode's colour.
    void render(QPainter *painter, const QRect &rect, QIcon::Mode mode) const
    {
        // Taken once, since both the text replacement and the choice of the drawing path below
        // depend on the same colour.
        const QColor color = colorFor(mode);
        // The replacement works on a copy. QByteArray detaches on the first write, so the cached
        // source keeps its currentColor for the next tint.
        QByteArray source = svgSource(m_file);
        // HexRgb writes "#rrggbb" and leaves the alpha out, so the symbol is rendered opaque here
        // and its transparency is applied at the end.
        source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(source);
        // An empty or malformed source draws nothing and leaves the painter untouched.
        if (!renderer.isValid())
            return;
        // An opaque colour needs no picture in between: the renderer draws straight into the
        // target rectangle, under whatever transform the painter has.
        if (color.alpha() == 255) {
            renderer.render(painter, QRectF(rect));
            return;
        }
        // The renderer sets its own opacity, so a translucent tint is drawn
        // into a picture first and that is laid on with the tint's alpha.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The picture has device pixels but is drawn in logical units: at ratio 2 a 16 × 16
        // rectangle gets a 32 × 32 image. The ratio is set before the painter below opens, so that
        // its 16 × 16 target fills the whole image.
        QImage image(rect.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        {
            // As in pixmap(), this painter must be finished before the image is drawn.
            QPainter picture(&image);
            picture.setRenderHint(QPainter::Antialiasing);
            renderer.render(&picture, QRectF(QPointF(0, 0), QSizeF(rect.size())));
        }
        // Saved and restored because the opacity would otherwise stay changed for whatever the
        // caller paints next.
        painter->save();
        // The tint's alpha multiplies the opacity already set and does not replace it: a painter
        // at 0.5 with a tint at 0.5 lays the symbol on at 0.25. Applying it to the finished
        // picture also keeps crossing strokes from showing darker where they overlap.
        painter->setOpacity(painter->opacity() * color.alphaF());
        painter->drawImage(rect.topLeft(), image);
        painter->restore();
    }

    // Gives the colour for a mode, from the tint if there is a valid one and from the palette
    // otherwise. The application's palette is read at each call, which is how untinted icons
    // follow a theme change without being rebuilt.
    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QApplication::palette();
        if (mode == QIcon::Disabled) {
            // The palette has its own disabled colour, so that one is used as it is, without
            // further fading.
            if (!m_tint.isValid())
                return palette.color(QPalette::Disabled, QPalette::ButtonText);
            QColor faded = m_tint;
            // The factor applies to the tint's own alpha: an opaque tint drops to 0.35 and one at
            // 0.5 to 0.175. An alpha below 1 also sends render() through its intermediate picture.
            faded.setAlphaF(m_tint.alphaF() * 0.35f);
            return faded;
        }
        // A selected row changes the colour of untinted symbols only, so that they stay readable
        // on the highlight. A tinted symbol keeps its tint, as it does in the Normal and Active
        // modes.
        if (mode == QIcon::Selected && !m_tint.isValid())
            return palette.color(QPalette::HighlightedText);
        return m_tint.isValid() ? m_tint : palette.color(QPalette::Active, QPalette::ButtonText);
    }

    // The bare file name, without folder or extension, as svgSource expects it; it is also part of
    // the cache key.
    QString m_file;
    // An invalid colour is a meaningful value here: it stands for "follow the palette", and
    // colorFor tests for it in each branch.
    QColor m_tint;
};

} // namespace

// A name not in the table gives value()'s default, an empty string, which symbolIcon below relies
// on.
QString symbolIconFile(const QString &symbol)
{
    return symbolFiles().value(symbol);
}

// Reads the table and not the hash, because the hash has already merged repeated names and would
// hide them from a caller that looks for duplicates.
QStringList symbolIconNames()
{
    QStringList names;
    names.reserve(symbolTable().size());
    for (const auto &entry : symbolTable())
        names.append(entry.first);
    // The table is grouped by where symbols are used, so the names are put in a stable order here;
    // "book" comes before "book.closed".
    names.sort();
    return names;
}

// Looks up the file and makes sure it can be loaded before an icon is built, so a caller can test
// isNull() and does not get an icon that silently paints blank for want of a file.
QIcon symbolIcon(const QString &symbol, const QColor &tint)
{
    const QString file = symbolIconFile(symbol);
    // The order matters: an unknown symbol stops at the first test, so svgSource is not asked for
    // a file without a name. The second test reads the source into the cache, where the first
    // paint finds it. Whether the SVG text is well formed is decided only in render().
    if (file.isEmpty() || svgSource(file).isEmpty())
        return QIcon();
    // QIcon takes ownership of the engine and deletes it with the last icon that shares it.
    return QIcon(new SymbolIconEngine(file, tint));
}

// A default-constructed QColor is invalid, which is what makes the engine follow the palette.
QIcon symbolIcon(const QString &symbol)
{
    return symbolIcon(symbol, QColor());
}
