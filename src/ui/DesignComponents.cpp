/*
 * Supplies the interface's shared colours and widgets: cards and tiles with cast shadows, labels
 * that shrink or elide, rows that turn into columns, badges, stat cards and an empty state.
 * Colours are chosen for light or dark at the moment of asking, so a stored colour changes only
 * when its owner asks again. A shadow is drawn by an event filter on the widget's parent, which
 * calls a stored function for the current look. Adaptive rows compare the width they need with the
 * width they have and switch their box layout's direction in one shared step. Where text may
 * shrink or wrap, one helper decides the result for both measuring and painting, so reserved space
 * and drawn lines agree.
 */
#include "ui/DesignComponents.h"

#include <cmath>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmapCache>
#include <QResizeEvent>
#include <QStyle>
#include <QTextLayout>

#include "app/AppPaths.h"
#include "ui/PaintBands.h"
#include "ui/WrappedLabel.h"

namespace {

// The appearance is judged by the application's window colour, whose lightness runs from 0 to 255:
// 127 counts as dark, 128 as light. It is read on each call and nothing is kept, so a palette
// change is seen by the next caller.
bool isDark()
{
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

namespace {

// Channels and alpha are fractions from 0 to 1, alpha last. The casts spell out the narrowing from
// double to the float that QColor takes.
QColor rgba(double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// One level for all three channels, so the result is a grey and white only at level 1: white(0.0,
// 0.26) is a translucent black.
QColor white(double level, double a)
{
    return rgba(level, level, level, a);
}

// A token's two colours, made once on first use.
struct TokenPair {
    QColor light;
    QColor dark;
    // The pair itself never changes after it is made; only the choice between its two members is
    // repeated on each call.
    QColor resolve() const { return NORVELLEDesignTokens::dynamicColor(light, dark); }
};

} // namespace

// The result is a plain colour value with no link back to the pair. Code that stores it must ask
// again after a change of appearance, as SurfaceFrame::event does.
QColor NORVELLEDesignTokens::dynamicColor(const QColor &light, const QColor &dark)
{
    return isDark() ? dark : light;
}

// Defines one token function. The two colour expressions are evaluated on the first call only,
// because they initialise a static local. Their inner commas do not split the macro's arguments,
// since they stand inside the parentheses of rgba() or white().
#define NORVELLE_TOKEN(name, light, dark)                                                                              \
    QColor NORVELLEDesignTokens::name()                                                                                \
    {                                                                                                                  \
        static const TokenPair pair{light, dark};                                                                      \
        return pair.resolve();                                                                                         \
    }

namespace {
// Kept apart from the macro because two functions, paper() and paperNSColor(), draw on the same
// pair and must give the same colour.
const TokenPair &paperPair()
{
    static const TokenPair pair{rgba(0.969, 0.969, 0.957, 0.94), rgba(0.078, 0.078, 0.078, 0.96)};
    return pair;
}
// Shared by canvas() and canvasNSColor() in the same way.
const TokenPair &canvasPair()
{
    static const TokenPair pair{rgba(0.969, 0.969, 0.957, 0.86), rgba(0.086, 0.084, 0.078, 0.94)};
    return pair;
}
} // namespace

QColor NORVELLEDesignTokens::paper()
{
    return paperPair().resolve();
}

QColor NORVELLEDesignTokens::paperNSColor()
{
    return paperPair().resolve();
}

QColor NORVELLEDesignTokens::canvas()
{
    return canvasPair().resolve();
}

QColor NORVELLEDesignTokens::canvasNSColor()
{
    return canvasPair().resolve();
}

// Light value first, dark value second. A token added here also needs an entry in the list inside
// tokenOf(), or a SurfaceFrame given its colour will keep the old value when the palette changes.
NORVELLE_TOKEN(railBackground, rgba(0.902, 0.898, 0.878, 0.66), rgba(0.102, 0.098, 0.086, 0.78))
NORVELLE_TOKEN(sidebarBackground, rgba(0.929, 0.925, 0.906, 0.72), rgba(0.112, 0.108, 0.094, 0.74))
NORVELLE_TOKEN(floatingCardBackground, rgba(0.969, 0.969, 0.957, 0.70), rgba(0.118, 0.114, 0.100, 0.72))
NORVELLE_TOKEN(sectionBackground, rgba(0.969, 0.969, 0.957, 0.78), rgba(0.149, 0.145, 0.118, 0.78))
NORVELLE_TOKEN(raisedControlBackground, rgba(0.902, 0.898, 0.878, 0.46), rgba(0.176, 0.172, 0.149, 0.78))
NORVELLE_TOKEN(accentWash, rgba(0.961, 0.306, 0.000, 0.10), rgba(0.961, 0.306, 0.000, 0.16))
NORVELLE_TOKEN(rowBackground, rgba(0.902, 0.898, 0.878, 0.56), rgba(0.149, 0.145, 0.118, 0.72))
NORVELLE_TOKEN(controlBackground, rgba(0.902, 0.898, 0.878, 0.54), rgba(0.176, 0.172, 0.149, 0.76))
NORVELLE_TOKEN(glassHighlight, white(1.0, 0.38), white(1.0, 0.08))
NORVELLE_TOKEN(shadowColor, rgba(0.149, 0.145, 0.118, 0.07), white(0.0, 0.26))
NORVELLE_TOKEN(hairline, rgba(0.851, 0.835, 0.812, 0.72), white(1.0, 0.12))
NORVELLE_TOKEN(statusBarBackground, rgba(0.902, 0.898, 0.878, 0.88), rgba(0.078, 0.078, 0.078, 0.98))
NORVELLE_TOKEN(statusBarText, rgba(0.149, 0.145, 0.118, 0.94), white(0.92, 0.96))
NORVELLE_TOKEN(statusBarSecondaryText, rgba(0.478, 0.475, 0.455, 0.82), white(0.86, 0.72))
NORVELLE_TOKEN(statusBarRule, rgba(0.851, 0.835, 0.812, 0.86), white(1.0, 0.10))
#undef NORVELLE_TOKEN

QColor toneColor(ToneColor tone)
{
    // Primary, secondary and accent follow the application palette; the other tones are fixed and
    // look the same in light and dark. With no default label, a compiler can warn when a new enum
    // value has no case.
    switch (tone) {
    case ToneColor::primary:
        return QApplication::palette().color(QPalette::WindowText);
    case ToneColor::secondary:
        return QApplication::palette().color(QPalette::PlaceholderText);
    case ToneColor::orange:
        return QColor(255, 149, 0);
    case ToneColor::green:
        return QColor(52, 199, 89);
    case ToneColor::red:
        return QColor(255, 59, 48);
    case ToneColor::blue:
        return QColor(0, 122, 255);
    case ToneColor::purple:
        return QColor(175, 82, 222);
    case ToneColor::yellow:
        return QColor(255, 204, 0);
    case ToneColor::accent:
        return QApplication::palette().color(QPalette::Highlight);
    }
    // Reached only by a value outside the cases above; the caller then gets an invalid QColor.
    return {};
}

// The colour comes in by value, so the caller's own is untouched. The opacity replaces the old
// alpha instead of scaling it: a colour at 0.5 asked for 0.18 comes back at 0.18, where
// scaledAlpha() would give 0.09.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

QFrame *hairlineDivider(QWidget *parent)
{
    auto *divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // HexArgb writes the colour as #AARRGGBB, alpha first, so the hairline's translucency survives
    // the trip through the style sheet. The plain name() would drop the alpha.
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(NORVELLEDesignTokens::hairline().name(QColor::HexArgb)));
    return divider;
}

// The fixed width gives symbols in stacked rows a common column, so the texts beside them line up
// whatever the width of the glyph.
QLabel *symbolLabel(const QString &symbol, ToneColor tone, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedWidth(size);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setLabelSymbol(label, symbol, tone, size);
    return label;
}

void setLabelSymbol(QLabel *label, const QString &symbol, ToneColor tone, int size)
{
    // The symbol and tone on show are kept as dynamic properties of the label. A repeated call
    // with the same two returns before any icon is looked up or rendered, which matters when rows
    // are refreshed often. A new label has no such property, so its first call goes through.
    const QVariant shownTone = label->property("symbolTone");
    if (shownTone.isValid() && shownTone.toInt() == int(tone) && label->property("symbol").toString() == symbol)
        return;
    label->setProperty("symbol", symbol);
    label->setProperty("symbolTone", int(tone));
    const QIcon icon = symbolIcon(symbol, toneColor(tone));
    if (!icon.isNull()) {
        // The pixmap is 4 smaller than the label is wide: a label of 16 shows a symbol of 12 with
        // 2 free on either side.
        label->setPixmap(icon.pixmap(size - 4, size - 4));
    } else {
        // No themed icon: a coloured dot keeps the row's colour cue.
        label->setText(QStringLiteral("●"));
        // Also sets the dot's font, one step below the standard size, and its colour. A pixmap
        // needs neither, as its colour is already in the icon.
        styleText(label, tone, -1);
    }
    label->setToolTip(symbol);
}

QLabel *toneLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent,
                  const QString &name)
{
    // A kept-measure label: the views build these by the dozen each time
    // they are shown, and each plain QLabel would shape its text again to
    // measure and to paint it.
    auto *label = new WrappedLabel(text, parent);
    label->setWordWrap(false);
    label->setObjectName(name);
    styleText(label, tone, sizeStep, semibold);
    return label;
}

WrappedLabel *wrappingToneLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent,
                                const QString &name)
{
    auto *label = new WrappedLabel(text, parent, WrappedLabel::Hints::fromWidth);
    // QLabel otherwise guesses the format, and a text that looks like markup would be rendered as
    // such. Plain text shows angle brackets as they were typed.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    styleText(label, tone, sizeStep, semibold);
    return label;
}

// Sizes hang on the application font and not on the label's present one, so calling this twice
// does not add the step twice. With an application font of 13 points, step 0 gives 12, step 2
// gives 14 and step -1 gives 11.
void styleText(QLabel *label, ToneColor tone, int sizeStep, bool semibold)
{
    QFont font = label->font();
    // A font sized in pixels reports a point size of -1; 10 then stands in as the base.
    const qreal base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
    font.setPointSizeF(base + sizeStep * 1.0 - 1.0);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    // An invalid QVariant removes the property. Without this, setTextTone() would find the same
    // tone recorded and return, and a label restyled after a change of appearance would keep its
    // old colour.
    label->setProperty("tone", QVariant());
    setTextTone(label, tone);
}

// Puts the tone's colour in the label's own palette and records the tone beside it. Only the tone
// is compared, not the resolved colour; to force the colour to be looked up again, go through
// styleText(), which clears the record first.
void setTextTone(QLabel *label, ToneColor tone)
{
    const QVariant shown = label->property("tone");
    if (shown.isValid() && shown.toInt() == int(tone))
        return;
    QPalette palette = label->palette();
    // WindowText is the role a QLabel draws its text in by default.
    palette.setColor(QPalette::WindowText, toneColor(tone));
    label->setPalette(palette);
    label->setProperty("tone", int(tone));
}

CapsuleLabel::CapsuleLabel(const QString &text, const QColor &fill, QWidget *parent)
    : QLabel(text, parent)
    , m_fill(fill)
{
    setTextFormat(Qt::PlainText);
    // The side margins keep the text out of the capsule's rounded ends. They also count in
    // QLabel's size hint, so the capsule grows with them.
    setContentsMargins(6, 2, 6, 2);
}

void CapsuleLabel::setFill(const QColor &fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void CapsuleLabel::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before QLabel::paintEvent() opens its own: two
        // painters may not be active on one widget at a time. The fill has to come first, or it
        // would cover the text.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the height turns the short sides into half circles: a label 20 high gets corners of
        // radius 10.
        const qreal radius = height() / 2.0;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(path, m_fill);
    }
    QLabel::paintEvent(event);
}

namespace {

// A box blur of an alpha mask, three passes each way: close to a Gaussian of
// the same reach at a fraction of its cost.
void blurAlpha(QImage &mask, int radius)
{
    if (radius <= 0)
        return;
    const int w = mask.width();
    const int h = mask.height();
    // Holds an untouched copy of the row or column being blurred. The results are written back
    // into the mask itself, and the sliding sum still needs the old values behind the current
    // pixel.
    std::vector<int> line(size_t(qMax(w, h)));
    // Half the radius, but at least 1. A radius of 7 gives a box of 3, so a window of 2 * 3 + 1 =
    // 7 pixels is averaged in each pass.
    const int box = qMax(1, radius / 2);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar *row = mask.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = row[x];
            // The sum for the window centred on the first pixel. Positions outside the row take
            // the value of the nearest edge pixel, so the divisor stays the same everywhere.
            int sum = 0;
            for (int x = -box; x <= box; ++x)
                sum += line[size_t(qBound(0, x, w - 1))];
            for (int x = 0; x < w; ++x) {
                row[x] = uchar(sum / (2 * box + 1));
                // Moves the window one pixel on: the pixel entering at the right is added and the
                // one leaving at the left is taken off. The cost per pixel is therefore the same
                // for any radius. With a box of 1, the row 0 0 255 0 becomes 0 85 85 85, the last
                // pixel counting the edge twice.
                sum += line[size_t(qMin(x + box + 1, w - 1))] - line[size_t(qMax(x - box, 0))];
            }
        }
        // The same sliding sum down each column, working on the rows blurred just before. Doing
        // the two directions one after the other gives the effect of a square window without
        // visiting its whole area for each pixel.
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[size_t(y)] = mask.scanLine(y)[x];
            int sum = 0;
            for (int y = -box; y <= box; ++y)
                sum += line[size_t(qBound(0, y, h - 1))];
            for (int y = 0; y < h; ++y) {
                mask.scanLine(y)[x] = uchar(sum / (2 * box + 1));
                sum += line[size_t(qMin(y + box + 1, h - 1))] - line[size_t(qMax(y - box, 0))];
            }
        }
    }
}

// The shadows cast on one parent by its children, painted after the parent's
// own paint and before the children draw over it.
class ShadowLayer final : public QObject
{
public:
    // The layer is a child object of the widget it serves and is deleted with it. The filter on
    // the parent is what lets it add to the parent's painting without the parent's class knowing
    // of shadows.
    explicit ShadowLayer(QWidget *parent)
        : QObject(parent)
        , m_parent(parent)
    {
        setObjectName(QStringLiteral("norvelle.shadowLayer"));
        parent->installEventFilter(this);
    }

    // Returns the parent's layer, making it on first need, so the casters of one parent share one
    // filter. The class has no meta-object of its own to test, so the object name identifies it:
    // no other object may use that name, or the cast would be wrong.
    static ShadowLayer *of(QWidget *parent)
    {
        for (QObject *child : parent->children()) {
            if (child->objectName() == QLatin1String("norvelle.shadowLayer"))
                return static_cast<ShadowLayer *>(child);
        }
        return new ShadowLayer(parent);
    }

    // Registers a caster, replaces the function of one already known, or, given an empty function,
    // forgets it. The caster must be a child of this layer's parent, since its geometry is read in
    // the parent's coordinates.
    void set(QWidget *caster, std::function<DropShadow()> shadow)
    {
        if (!shadow) {
            // The filter is taken off only when the caster was in fact registered here, so a
            // needless call to clear a shadow does nothing.
            if (m_casters.remove(caster) > 0)
                caster->removeEventFilter(this);
            return;
        }
        // Filter and connection are made once per registration. A later call for the same caster
        // only swaps the stored function below.
        if (!m_casters.contains(caster)) {
            caster->installEventFilter(this);
            // The signal comes from the QObject part of a widget already being torn down. The
            // pointer serves as a hash key here and no method of the widget may be called through
            // it.
            connect(caster, &QObject::destroyed, this, [this](QObject *gone) {
                m_casters.remove(static_cast<QWidget *>(gone));
                m_parent->update();
            });
        }
        m_casters.insert(caster, std::move(shadow));
        caster->update();
        // The shadow lies outside the caster, so updating the caster alone would not draw it: the
        // parent's area around it has to be repainted too.
        invalidate(caster, caster->geometry());
    }

protected:
    // Sees two kinds of object: the parent, whose painting is extended, and the casters, whose
    // changes of place decide which part of the parent is stale.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_parent) {
            // Sending the event again below passes through this very filter. The flag lets that
            // second pass fall through to the parent's own paintEvent(); without it the calls
            // would never end.
            if (event->type() == QEvent::Paint && !m_painting) {
                // The parent's own paint first, then the shadows over it.
                m_painting = true;
                QCoreApplication::sendEvent(m_parent, event);
                m_painting = false;
                // Still inside the parent's paint event, the time when a painter may be opened on
                // it. Qt paints the children after this returns, so they come to lie over the
                // shadows.
                paintShadows(static_cast<QPaintEvent *>(event)->region());
                // The parent has already had the event, so it is stopped here; returning false
                // would paint the parent again, over the shadows.
                return true;
            }
            return false;
        }
        auto *caster = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Move:
            // Both places are stale: the old one still shows the shadow and the new one lacks it.
            // By the time the event arrives the caster has its new position, so the old one comes
            // from the event.
            invalidate(caster, QRect(static_cast<QMoveEvent *>(event)->oldPos(), caster->size()));
            invalidate(caster, caster->geometry());
            break;
        case QEvent::Resize:
            // The position is unchanged as far as this event goes; the old size comes from the
            // event and the new one from the caster.
            invalidate(caster, QRect(caster->pos(), static_cast<QResizeEvent *>(event)->oldSize()));
            invalidate(caster, caster->geometry());
            break;
        case QEvent::Show:
        case QEvent::Hide:
            invalidate(caster, caster->geometry());
            break;
        case QEvent::ParentChange: {
            // Cast on the new parent from now on.
            std::function<DropShadow()> shadow = m_casters.take(caster);
            // take() has removed the entry from this layer, and the filter goes with it, or the
            // old parent's layer would keep reacting to a widget it no longer holds. The event
            // arrives after the move, so parentWidget() already names the new parent.
            caster->removeEventFilter(this);
            // The caster's geometry now belongs to the new parent, so the old spot is no longer
            // known and the whole old parent is repainted.
            m_parent->update();
            // A caster taken out of its parent and given no new one is not registered anywhere.
            // take() yields an empty function for an unknown caster, which the second test keeps
            // out.
            if (caster->parentWidget() && shadow)
                ShadowLayer::of(caster->parentWidget())->set(caster, std::move(shadow));
            break;
        }
        default:
            break;
        }
        // The casters' events are only watched; each still reaches its widget.
        return false;
    }

private:
    // Marks the caster's rectangle plus the shadow's reach as stale on the parent. A blur of 7
    // with a dy of 3 gives a reach of 8 and 3 more up and down: 8 at the sides, 11 above and
    // below. The offset is added both ways, so its sign does not matter, and the extra 1 covers
    // rounding.
    void invalidate(QWidget *caster, const QRect &geometry)
    {
        // Events can arrive for a caster that is no longer registered; there is then no function
        // to ask.
        const auto found = m_casters.constFind(caster);
        if (found == m_casters.cend())
            return;
        const DropShadow shadow = (*found)();
        const int reach = int(std::ceil(shadow.blur)) + 1;
        const int down = int(std::ceil(qAbs(shadow.dy)));
        m_parent->update(geometry.adjusted(-reach, -reach - down, reach, reach + down));
    }

    void paintShadows(const QRegion &region)
    {
        QPainter painter(m_parent);
        // A hash has no fixed order, so nothing may depend on which of two overlapping shadows is
        // drawn first.
        for (auto it = m_casters.cbegin(); it != m_casters.cend(); ++it) {
            QWidget *caster = it.key();
            if (caster->isHidden() || caster->width() <= 0 || caster->height() <= 0)
                continue;
            // Asked for at paint time, so the shadow takes the colours, tint and radius its widget
            // has now and not those at registration.
            const DropShadow shadow = it.value()();
            if (shadow.isClear())
                continue;
            QPoint offset;
            const QPixmap pixmap = dropShadowPixmap(caster->size(), shadow, &offset);
            const QPoint at = caster->pos() + offset;
            // Shadows that do not touch the area being repainted are skipped; a change in one
            // corner of a full page then costs little.
            if (region.intersects(QRect(at, pixmap.deviceIndependentSize().toSize())))
                painter.drawPixmap(at, pixmap);
        }
    }

    QWidget *m_parent;
    // A function is stored for each caster in place of a finished shadow, so a change of
    // appearance needs no new registration.
    QHash<QWidget *, std::function<DropShadow()>> m_casters;
    // True only while the parent's own paint event is being sent a second time from eventFilter().
    bool m_painting = false;
};

} // namespace

namespace {

// Holds the shadow of a widget without a parent until it gets one.
class PendingShadow final : public QObject
{
public:
    // Needed because a shadow is drawn on the parent, and a widget is often built before it has
    // one. The object is a child of the widget, so it goes with the widget if no parent ever
    // comes.
    PendingShadow(QWidget *widget, std::function<DropShadow()> shadow)
        : QObject(widget)
        , m_shadow(std::move(shadow))
    {
        setObjectName(QStringLiteral("norvelle.pendingShadow"));
        widget->installEventFilter(this);
    }

    static void drop(QWidget *widget)
    {
        for (QObject *child : widget->children()) {
            if (child->objectName() == QLatin1String("norvelle.pendingShadow"))
                delete child;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        // Waits for the first change that leaves the widget with a parent, then hands the function
        // to that parent's layer. From there on the layer itself follows later moves to other
        // parents.
        if (event->type() == QEvent::ParentChange && widget->parentWidget()) {
            widget->removeEventFilter(this);
            ShadowLayer::of(widget->parentWidget())->set(widget, std::move(m_shadow));
            // This object's own filter method is still running, so deletion is put off to the
            // event loop.
            deleteLater();
        }
        return false;
    }

private:
    std::function<DropShadow()> m_shadow;
};

} // namespace

// Entry point for giving a widget a shadow, changing it or, with an empty function, removing it.
// With a parent the function goes to the parent's layer at once; without one it waits in a
// PendingShadow.
void castDropShadow(QWidget *widget, std::function<DropShadow()> shadow)
{
    // An earlier call may have left a shadow waiting. It has to go first, or it would be installed
    // on the next change of parent and displace the one given now.
    PendingShadow::drop(widget);
    QWidget *parent = widget->parentWidget();
    if (!shadow) {
        if (parent) {
            // Looks for an existing layer instead of calling ShadowLayer::of(), which would create
            // one just to remove nothing from it.
            for (QObject *child : parent->children()) {
                if (child->objectName() == QLatin1String("norvelle.shadowLayer"))
                    static_cast<ShadowLayer *>(child)->set(widget, {});
            }
        }
        return;
    }
    if (!parent) {
        new PendingShadow(widget, std::move(shadow));
        return;
    }
    ShadowLayer::of(parent)->set(widget, std::move(shadow));
}

// Builds the blurred image of a rounded rectangle and tells the caller where to draw it relative
// to the widget's top left. For a widget of 100 by 40 with a blur of 7 and a dy of 3, the pixmap
// is 114 by 54 and the offset is (-7, -4).
QPixmap dropShadowPixmap(const QSize &size, const DropShadow &shadow, QPoint *offset)
{
    const int reach = int(std::ceil(shadow.blur));
    *offset = QPoint(-reach, -reach + qRound(shadow.dy));
    // The key holds what shapes the pixels: size, radius, blur and colour with alpha. The vertical
    // shift is left out because it only moves the finished picture. Any new field that alters the
    // pixels must be added here, or widgets would share a wrong image.
    const QString key = QStringLiteral("norvelle.shadow:%1x%2:%3:%4:%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(shadow.radius)
                            .arg(shadow.blur)
                            .arg(shadow.color.rgba(), 0, 16);
    QPixmap cached;
    // The offset has been set before this point, as the caller needs it on a cache hit as well.
    if (QPixmapCache::find(key, &cached))
        return cached;
    // The margin of one reach on each side is the room into which the blur spreads; without it the
    // shadow would be cut off at the widget's edge.
    QImage mask(size.width() + 2 * reach, size.height() + 2 * reach, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The block closes the painter before the mask's bytes are changed directly by
        // blurAlpha().
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(reach, reach, size.width(), size.height()), shadow.radius, shadow.radius);
    }
    blurAlpha(mask, reach);
    QImage image(mask.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The image is filled with the shadow's colour and then, by DestinationIn, kept only as
        // far as the mask is opaque. The alphas multiply: a colour at 0.26 under a mask value of
        // one half ends at 0.13.
        painter.fillRect(image.rect(), shadow.color);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    cached = QPixmap::fromImage(image);
    // The cache may drop the pixmap at any time when it needs room; the next call then builds the
    // same one again.
    QPixmapCache::insert(key, cached);
    return cached;
}

namespace {

// The outline of a surface stroked once in `color`, `lineWidth` wide and
// centred on `outline`.
void strokeOutline(QPainter &painter, const QPainterPath &path, const QRectF &outline, int w, int h, int r,
                   qreal lineWidth, const QColor &color)
{
    // The quicker way below needs a line of exactly 1, rounded corners and a straight run of at
    // least 2 pixels on each side: with a radius of 10 that is a frame of 24 by 24 or more.
    // Anything else is stroked as one path.
    if (lineWidth != 1 || r <= 0 || w < 2 * r + 4 || h < 2 * r + 4) {
        painter.setPen(QPen(color, lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        return;
    }
    // A one-point outline: its straight runs lie on whole pixels, so they
    // are filled as such; only the four corners are stroked smoothly (an
    // antialiased stroke of the whole outline blends it pixel by pixel,
    // which on a large card costs more than the rest of its paint).
    painter.fillRect(r + 1, 0, w - 2 * r - 2, 1, color);
    // For w = 100 and r = 10 the horizontal runs cover pixels 11 to 88. They must stop short of
    // the corner arcs: the colours are often translucent, and a pixel painted twice would show
    // darker or lighter than the rest.
    painter.fillRect(r + 1, h - 1, w - 2 * r - 2, 1, color);
    // The side runs of a tall card in bands, blended on this thread.
    fillRectInBands(painter, QRectF(0, r + 1, 1, h - 2 * r - 2), color);
    fillRectInBands(painter, QRectF(w - 1, r + 1, 1, h - 2 * r - 2), color);
    const qreal d = 2.0 * r;
    // The corners in the outline's own order and direction.
    const QRectF cornerRects[] = {{outline.right() - d, outline.top(), d, d},
                                  {outline.left(), outline.top(), d, d},
                                  {outline.left(), outline.bottom() - d, d, d},
                                  {outline.right() - d, outline.bottom() - d, d, d}};
    QPainterPath corners;
    for (int i = 0; i < 4; ++i) {
        // arcMoveTo() starts a new piece of the path, so no line joins one corner to the next.
        // Angles start at three o'clock and run counter-clockwise: 0 is the top right corner, 90
        // the top left, 180 the bottom left and 270 the bottom right.
        corners.arcMoveTo(cornerRects[i], 90 * i);
        corners.arcTo(cornerRects[i], 90 * i, 90);
    }
    // A QPen ends in a square cap by default, half its width beyond the arc. On an outline inset
    // by 0.5 with a radius of 10, the upper left arc ends at x = 10.5 and the cap reaches 11, just
    // where the straight run begins. A flat cap would leave a faint gap there.
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(corners);
}

} // namespace

// Starts with the section look, so a new frame is already a section card; other looks are set by
// calling setSurface() again.
SurfaceFrame::SurfaceFrame(QWidget *parent)
    : QFrame(parent)
{
    setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
               NORVELLEDesignTokens::hairline(), 1, NORVELLEDesignTokens::sectionPadding);
}

namespace {

// The colour token whose value in the current appearance is `colour`, if any.
QColor (*tokenOf(const QColor &colour))()
{
    using namespace NORVELLEDesignTokens;
    // The search goes by value, in this order, so of two tokens with equal colours the first would
    // be taken. A caller passes a plain colour, and this is how the frame finds out where it came
    // from.
    static constexpr QColor (*tokens[])() = {paper,
                                             canvas,
                                             railBackground,
                                             sidebarBackground,
                                             floatingCardBackground,
                                             sectionBackground,
                                             raisedControlBackground,
                                             accentWash,
                                             rowBackground,
                                             controlBackground,
                                             glassHighlight,
                                             shadowColor,
                                             hairline,
                                             statusBarBackground,
                                             statusBarText,
                                             statusBarSecondaryText,
                                             statusBarRule};
    for (QColor (*token)() : tokens) {
        if (token() == colour)
            return token;
    }
    // A colour of the caller's own, or a token altered by withOpacity(), matches nothing. The
    // frame then keeps it unchanged through a change of appearance.
    return nullptr;
}

} // namespace

void SurfaceFrame::setSurface(const QColor &background, int radius, const QColor &border, qreal lineWidth,
                              std::optional<int> padding, bool castsShadow)
{
    // Looked up while the colours passed in still belong to the current appearance; after a
    // palette change the same values would no longer match their tokens.
    m_backgroundToken = tokenOf(background);
    m_borderToken = tokenOf(border);
    m_background = background;
    m_radius = radius;
    m_border = border;
    m_lineWidth = qMax<qreal>(0, lineWidth);
    // No padding and a negative padding both count as 0. The contents margins then shift whatever
    // layout the frame holds.
    const int p = qMax(0, padding.value_or(0));
    setContentsMargins(p, p, p, p);
    // The shadow is registered or removed only when the wish changes, so restyling a card often
    // does not touch the parent's layer each time.
    if (castsShadow != m_castsShadow) {
        m_castsShadow = castsShadow;
        if (castsShadow) {
            // The function reads m_radius when it is called, so a new radius reaches the shadow
            // with no new registration.
            castDropShadow(this, [this] {
                return DropShadow{NORVELLEDesignTokens::shadowColor(), 7, 3, qreal(m_radius)};
            });
        } else {
            castDropShadow(this, {});
        }
    }
    update();
}

// The same surface with the shadow off; a shadow set earlier is removed by it.
void SurfaceFrame::setStaticSurface(const QColor &background, int radius, const QColor &border, qreal lineWidth,
                                    std::optional<int> padding)
{
    setSurface(background, radius, border, lineWidth, padding, false);
}

bool SurfaceFrame::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        // The stored colours were values of the old appearance. Those with a known token are asked
        // for again; the others stay as given.
        if (m_backgroundToken)
            m_background = m_backgroundToken();
        if (m_borderToken)
            m_border = m_borderToken();
        update();
    }
    return QFrame::event(event);
}

void SurfaceFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The strokes are centred on an outline inset by half their width, so
    // the whole line stays inside the frame.
    const qreal inset = m_lineWidth / 2;
    // A line of 1 gives an inset of 0.5, so its centre runs through the middle of the edge pixels
    // and it stays sharp. A width of 0 leaves the outline at the full rectangle.
    const QRectF outline = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    fillRoundedRectInBands(painter, outline, m_radius, m_background);
    if (m_lineWidth <= 0)
        return;
    // The fill is already down by here. The highlight is stroked next and the border last, so a
    // translucent border lets the highlight shine through.
    QPainterPath path;
    path.addRoundedRect(outline, m_radius, m_radius);
    const QColor highlight = NORVELLEDesignTokens::glassHighlight();
    // An opaque border covers the sheen line entirely.
    if (m_border.alpha() < 255)
        strokeOutline(painter, path, outline, width(), height(), m_radius, m_lineWidth, highlight);
    strokeOutline(painter, path, outline, width(), height(), m_radius, m_lineWidth, m_border);
}

SurfaceFrame *makeSectionCard(QWidget *parent)
{
    return new SurfaceFrame(parent);
}

SurfaceFrame *makeFloatingCard(QWidget *parent)
{
    auto *card = new SurfaceFrame(parent);
    card->setSurface(NORVELLEDesignTokens::floatingCardBackground(), NORVELLEDesignTokens::floatingCardRadius,
                     NORVELLEDesignTokens::hairline(), 1, NORVELLEDesignTokens::floatingCardPadding, true);
    return card;
}

// Uses the palette and Qt's own background fill in place of a paint event, so it works on any
// widget class. Only the Window role changes, and children that inherit the palette see the tint
// there as well.
void glassBackground(QWidget *pane, const QColor &tint)
{
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, tint);
    pane->setPalette(palette);
    pane->setAutoFillBackground(true);
}

NORVELLEGlassBackdrop::NORVELLEGlassBackdrop(QWidget *parent)
    : QWidget(parent)
{
    // Tells Qt that this widget covers all its pixels itself, so nothing is cleared beneath it.
    // The base colours must therefore stay at alpha 1; a translucent one would let stale pixels
    // through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QList<QColor> NORVELLEGlassBackdrop::baseStops()
{
    if (isDark())
        return {rgba(0.078, 0.078, 0.078, 1), rgba(0.102, 0.098, 0.086, 1), rgba(0.149, 0.145, 0.118, 1)};
    return {rgba(0.969, 0.969, 0.957, 1), rgba(0.949, 0.945, 0.925, 1), rgba(0.902, 0.898, 0.878, 1),
            rgba(0.969, 0.969, 0.957, 1)};
}

// Laid over the base in the other diagonal. These stops are translucent, so the base stays visible
// beneath them.
QList<QColor> NORVELLEGlassBackdrop::sheenStops()
{
    if (isDark())
        return {white(1, 0.02), rgba(0.961, 0.306, 0.0, 0.03), white(0, 0.16)};
    return {white(1, 0.24), rgba(0.851, 0.835, 0.812, 0.10), white(1, 0.12)};
}

void NORVELLEGlassBackdrop::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRectF area = rect();
    // Spreads the colours evenly: three stops fall at 0, 0.5 and 1, four at 0, 1/3, 2/3 and 1. A
    // single stop goes to 0, which avoids dividing by zero.
    const auto spread = [](QLinearGradient &gradient, const QList<QColor> &stops) {
        for (qsizetype i = 0; i < stops.size(); ++i)
            gradient.setColorAt(stops.size() > 1 ? qreal(i) / qreal(stops.size() - 1) : 0, stops[i]);
    };
    // The gradients span the whole widget even when a small part is repainted; measured on the
    // part alone, its colours would not meet those around it.
    QLinearGradient base(area.topLeft(), area.bottomRight());
    spread(base, baseStops());
    QLinearGradient sheen(area.topRight(), area.bottomLeft());
    spread(sheen, sheenStops());
    for (const QRect &band : event->region()) {
        painter.fillRect(band, base);
        painter.fillRect(band, sheen);
    }
}

namespace {

// Takes the font by value and returns the changed copy. It expects a font sized in points, as
// pointSizeF() is -1 for one sized in pixels.
QFont scaledFont(QFont font, qreal scale)
{
    font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

} // namespace

// The optional maximum limits only the width the label asks for. A layout may still give it more
// or less, and the text is fitted to what it gets.
NORVELLECommandTextLabel::NORVELLECommandTextLabel(const QString &title, std::optional<int> maxWidth,
                                                   Qt::Alignment alignment, QWidget *parent)
    : QLabel(parent)
    , m_maxWidth(maxWidth)
{
    setTextFormat(Qt::PlainText);
    setText(title);
    setAlignment(alignment);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Clamped to 0.1 to 1. At 1 the text is never shrunk and goes straight to being elided.
void NORVELLECommandTextLabel::setMinimumScale(qreal scale)
{
    m_minimumScale = qBound<qreal>(0.1, scale, 1);
    update();
}

void NORVELLECommandTextLabel::setMaxWidth(std::optional<int> maxWidth)
{
    m_maxWidth = maxWidth;
    updateGeometry();
    update();
}

// Asks for the full text at full size, with one spare pixel against rounding. A text of 80 without
// margins asks for 81, or for 60 under a maximum of 60. The height does not depend on the scale,
// so shrinking the text does not move its neighbours.
QSize NORVELLECommandTextLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    int w = fontMetrics().horizontalAdvance(text()) + 1 + m.left() + m.right();
    if (m_maxWidth)
        w = qMin(w, *m_maxWidth);
    return {w, fontMetrics().height() + m.top() + m.bottom()};
}

// Enough for an ellipsis at the smallest font, but never more than the preferred width: a single
// narrow letter may need less room than the ellipsis.
QSize NORVELLECommandTextLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const int ellipsis = QFontMetrics(scaledFont(font(), m_minimumScale)).horizontalAdvance(QStringLiteral("…"));
    return {qMin(ellipsis + m.left() + m.right(), sizeHint().width()), sizeHint().height()};
}

// Decides both the font and the string to draw for the present width, and keeps the last answer so
// that repeated paints do not measure again.
QFont NORVELLECommandTextLabel::fittedFont(QString *shown) const
{
    const int room = contentsRect().width();
    const QString full = text();
    const QFont &font = this->font();
    Fitted &kept = m_fitted;
    // The kept answer holds only for the same width, scale, text and font. Anything else that
    // comes to influence the fit must join this test, or old text would be drawn.
    if (kept.room != room || kept.scale != m_minimumScale || kept.text != full || kept.font != font) {
        kept.room = room;
        kept.scale = m_minimumScale;
        kept.text = full;
        kept.font = font;
        if (QFontMetrics(font).horizontalAdvance(full) <= room) {
            kept.shown = full;
            kept.fitted = font;
        } else {
            // A step down first, to the smallest size allowed; only then elided.
            kept.fitted = scaledFont(font, m_minimumScale);
            const QFontMetrics metrics(kept.fitted);
            kept.shown =
                metrics.horizontalAdvance(full) <= room ? full : metrics.elidedText(full, Qt::ElideRight, room);
        }
    }
    *shown = kept.shown;
    return kept.fitted;
}

QString NORVELLECommandTextLabel::shownText() const
{
    QString shown;
    fittedFont(&shown);
    return shown;
}

qreal NORVELLECommandTextLabel::shownPointSize() const
{
    QString shown;
    return fittedFont(&shown).pointSizeF();
}

void NORVELLECommandTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QString shown;
    painter.setFont(fittedFont(&shown));
    // Goes through the foreground role, so a colour that styleText() has put in the palette is
    // used here too.
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
}

TwoLineLabel::TwoLineLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Without this flag a layout does not ask heightForWidth(), and the second line would get no
    // room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

namespace {

// `text` wrapped over at most two lines of `width` in `font`, the second
// taking the rest elided; one empty line for no text.
QStringList atMostTwoLines(const QString &text, const QFont &font, int width)
{
    // With nothing to wrap, or no width to wrap in, the text comes back as a single entry. Callers
    // can thus count on at least one line.
    if (text.isEmpty() || width <= 0)
        return {text};
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where it can and inside one where it must, so a long word without
    // spaces still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes everything from its start to the end of the text, not just
            // what fits, so that the ellipsis appears when something is left over. simplified()
            // turns line breaks and runs of spaces into single spaces, since the result must be
            // one line.
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        // The first line often ends in the space at which it was broken; trimming takes it off.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

QStringList TwoLineLabel::linesFor(int width) const
{
    return atMostTwoLines(text(), font(), width);
}

// Takes the margins off before wrapping, which gives the same width that shownLines() reads from
// contentsRect(). With a line spacing of 16 and no margins, a wrapped text yields 32.
int TwoLineLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int lines = int(linesFor(width - m.left() - m.right()).size());
    return qMax(1, lines) * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

// The preferred size is the text on one line. A surrounding row that adds up size hints therefore
// counts the full text before it gives way.
QSize TwoLineLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(text()) + 1 + m.left() + m.right(),
            fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

// A width of 0 lets a layout squeeze the label freely; the text then wraps and elides.
QSize TwoLineLabel::minimumSizeHint() const
{
    return {0, fontMetrics().lineSpacing()};
}

QStringList TwoLineLabel::shownLines() const
{
    return linesFor(contentsRect().width());
}

void TwoLineLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QRect line = contentsRect();
    line.setHeight(fontMetrics().lineSpacing());
    for (const QString &text : shownLines()) {
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        // Steps by the same line spacing that heightForWidth() multiplied, so the second line
        // lands in the room reserved for it.
        line.translate(0, fontMetrics().lineSpacing());
    }
}

NORVELLESectionHeader::NORVELLESectionHeader(const QString &title, const QString &subtitle, const QString &icon,
                                             QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // No stretch and aligned to the top: when the title or subtitle wraps, the tile stays beside
    // the first line while the texts take the spare width.
    layout->addWidget(new NORVELLEGlassIconTile(icon, 26, toneColor(ToneColor::accent), true, 0.46, this), 0,
                      Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    styleText(titleLabel, ToneColor::primary, 2, true);
    auto *subtitleLabel = new QLabel(subtitle, this);
    subtitleLabel->setObjectName(QStringLiteral("sectionSubtitle"));
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setWordWrap(true);
    styleText(subtitleLabel, ToneColor::secondary, 0);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    layout->addLayout(texts, 1);
}

// A single box layout serves as row and as column; only its direction changes, so the children are
// never moved between layouts. A subclass says through rowWidth() how much a row needs and adjusts
// details in directionChanged().
RowOrColumnWidget::RowOrColumnWidget(int spacing, QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
}

bool RowOrColumnWidget::isRow() const
{
    return m_layout->direction() == QBoxLayout::LeftToRight;
}

bool RowOrColumnWidget::event(QEvent *event)
{
    // A child whose size hint changed (a button's new label) may no longer fit the row.
    if (event->type() == QEvent::LayoutRequest)
        relayout(width());
    return QWidget::event(event);
}

void RowOrColumnWidget::resizeEvent(QResizeEvent *event)
{
    // The base class goes first; the new width is then taken from the event.
    QWidget::resizeEvent(event);
    relayout(event->size().width());
}

// A row needing 300 stays a row at a width of 300 and becomes a column at 299. rowWidth() must not
// depend on the current direction, or the widget could flip back and forth at the same width.
void RowOrColumnWidget::relayout(int width)
{
    const bool row = rowWidth() <= width;
    const auto direction = row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Changing the direction makes the layout ask for another pass, which arrives at event() and
    // comes back here. This return ends that chain.
    if (m_layout->direction() == direction)
        return;
    m_layout->setDirection(direction);
    // Called after the change, so isRow() already gives the new answer inside it.
    directionChanged(row);
}

NORVELLEAdaptiveButtonGroup::NORVELLEAdaptiveButtonGroup(int spacing, QWidget *parent)
    : RowOrColumnWidget(spacing, parent)
    , m_spacing(spacing)
{
    // The closing stretch takes the spare room and holds the buttons at the leading edge.
    boxLayout()->addStretch(1);
}

void NORVELLEAdaptiveButtonGroup::addButton(QAbstractButton *button)
{
    addControl(button);
}

void NORVELLEAdaptiveButtonGroup::addControl(QWidget *control)
{
    m_buttons.append(control);
    // Inserted just before the stretch, which must stay last. With two buttons present the layout
    // counts 3 items, so the new one goes to index 2.
    boxLayout()->insertWidget(boxLayout()->count() - 1, control, 0, Qt::AlignLeft);
    relayout(width());
}

// The width of the widest visible button, which is all that a column needs. The layout's own
// minimum for a row would be about the sum of the buttons, and a parent honouring it would never
// make the group narrow enough to turn into a column.
QSize NORVELLEAdaptiveButtonGroup::minimumSizeHint() const
{
    int width = 0;
    for (const QWidget *button : m_buttons) {
        if (!button->isHidden())
            width = qMax(width, button->sizeHint().width());
    }
    return QSize(width, QWidget::minimumSizeHint().height());
}

// Adds up the visible buttons and the gaps between them: widths of 80, 60 and 70 with a spacing of
// 8 need 210 + 16 = 226. qMax keeps the gap count from going to -1 when none is visible.
int NORVELLEAdaptiveButtonGroup::rowWidth() const
{
    int needed = 0;
    int shown = 0;
    for (const QWidget *button : m_buttons) {
        if (button->isHidden())
            continue;
        needed += button->sizeHint().width();
        ++shown;
    }
    return needed + m_spacing * qMax(0, shown - 1);
}

AdaptiveBand::AdaptiveBand(QWidget *leading, QWidget *trailing, std::function<int()> rowWidth,
                           std::function<void(bool)> arranged, QWidget *parent, Spacing spacing)
    : RowOrColumnWidget(spacing.row, parent)
    , m_leading(leading)
    , m_trailing(trailing)
    , m_rowWidth(std::move(rowWidth))
    , m_arranged(std::move(arranged))
    , m_spacing(spacing)
{
    boxLayout()->addWidget(leading, 1);
    boxLayout()->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The band starts as a row, and directionChanged() reports only later switches, so the first
    // arrangement is announced here. The function is called without a test and must not be empty.
    m_arranged(true);
}

// In a row the leading part takes the spare width and the trailing part stays at its size on the
// right. In a column the stretch is dropped, since it would pull the leading part taller. The
// callback comes last, when the layout is already set.
void AdaptiveBand::directionChanged(bool row)
{
    boxLayout()->setSpacing(row ? m_spacing.row : m_spacing.column);
    boxLayout()->setStretchFactor(m_leading, row ? 1 : 0);
    boxLayout()->setAlignment(m_trailing, row ? Qt::AlignRight | Qt::AlignVCenter : m_spacing.columnAlignment);
    m_arranged(row);
}

AdaptiveHeader::AdaptiveHeader(const QString &title, const QString &symbol, QWidget *parent)
    : RowOrColumnWidget(4, parent)
{
    m_title = new QWidget(this);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    auto *titleRow = new QHBoxLayout(m_title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(symbolLabel(symbol, ToneColor::accent, 16, m_title));
    titleRow->addWidget(toneLabel(title, ToneColor::primary, 2, true, m_title, QStringLiteral("headerTitleText")));
    boxLayout()->addWidget(m_title, 0, Qt::AlignLeft | Qt::AlignVCenter);
    boxLayout()->addStretch(1);
}

// Takes the widget over as a child. The new content may be too wide for the row, so the direction
// is checked at once instead of at the next resize.
void AdaptiveHeader::setTrailing(QWidget *widget)
{
    m_trailing = widget;
    widget->setParent(this);
    boxLayout()->addWidget(widget, 0, Qt::AlignRight | Qt::AlignVCenter);
    relayout(width());
}

// The wider of the two parts, as for a column. Reporting the row's minimum would keep the header
// from ever getting narrow enough to stack.
QSize AdaptiveHeader::minimumSizeHint() const
{
    const int trailing = m_trailing ? m_trailing->minimumSizeHint().width() : 0;
    return {qMax(m_title->minimumSizeHint().width(), trailing), QWidget::minimumSizeHint().height()};
}

int AdaptiveHeader::rowWidth() const
{
    // A title of 100 and trailing content of 150 need 262, with 12 counted for the gap. Without
    // trailing content the title alone decides.
    return m_title->sizeHint().width() + (m_trailing ? 12 + m_trailing->sizeHint().width() : 0);
}

void AdaptiveHeader::directionChanged(bool row)
{
    boxLayout()->setAlignment(m_title, row ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignLeft);
    // In the column the trailing part takes the whole width, so a long status elides to it.
    if (m_trailing)
        boxLayout()->setAlignment(m_trailing, row ? Qt::AlignRight | Qt::AlignVCenter : Qt::Alignment());
}

namespace {

// Tiles, and the labels inside a stat card, stay out of the accessibility
// tree: the text beside them, or the card itself, carries their meaning.
class HiddenAccessible final : public QAccessibleWidget
{
public:
    explicit HiddenAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Screen readers pass over elements in this state. Reporting no children below also closes
        // off whatever the widget may contain.
        state.invisible = true;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

// A stat card read as one element: title, value and subtitle in one name.
class StatCardAccessible final : public QAccessibleWidget
{
public:
    explicit StatCardAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Button)
    {}
    // The name is put together when it is asked for, so a value changed by setValue() is read out
    // correctly. Title "A", value "3" and subtitle "B" give "A，3，B".
    QString text(QAccessible::Text t) const override
    {
        const auto *card = static_cast<const NORVELLEStatCard *>(widget());
        if (t == QAccessible::Name)
            return QStringList{card->title(), card->value(), card->subtitle()}.join(QStringLiteral("，"));
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

// Asked about every object the accessibility layer meets, the web engine's
// own among them, whose classes carry no type information a sanitizer's
// type check can read: the class name is compared first, so only our own
// widgets are ever touched.
QAccessibleInterface *componentAccessible(const QString &className, QObject *object)
{
    // Qt calls a factory with the object's class name and then with those of its base classes. A
    // subclass of the tile, such as NORVELLEShapeMark, is thus recognised by its base's name.
    const bool hidden =
        className == QLatin1String("NORVELLEGlassIconTile") || className == QLatin1String("NORVELLELogoMark");
    const bool statCard = className == QLatin1String("NORVELLEStatCard");
    // A null result means only that this factory has nothing to offer; Qt then goes on to its
    // other ways of finding an interface.
    if ((!hidden && !statCard) || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (hidden)
        return new HiddenAccessible(widget);
    return new StatCardAccessible(widget);
}

// Called from the constructors of the widgets concerned, so the factory is in place before one of
// them can be asked about. The static local makes the first call install it and the later ones do
// nothing.
void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(componentAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

// Multiplies the colour's own alpha instead of replacing it, so a translucent token stays in
// proportion: 0.72 scaled by 0.95 gives 0.684.
QColor scaledAlpha(const QColor &color, qreal opacity)
{
    QColor scaled = color;
    scaled.setAlphaF(float(color.alphaF() * opacity));
    return scaled;
}

} // namespace

NORVELLEGlassIconTile::NORVELLEGlassIconTile(const QString &systemImage, int size, const QColor &tint, bool isSelected,
                                             qreal symbolScale, QWidget *parent)
    : QWidget(parent)
    , m_systemImage(systemImage)
    , m_size(size)
    , m_tint(tint)
    , m_isSelected(isSelected)
    , m_symbolScale(symbolScale)
{
    installAccessibleFactory();
    setProperty("symbol", systemImage);
    setFixedSize(size, size);
    // Works the shadow out from the current tint, selection and size each time it is asked. It
    // shares lookFor() with the painting, so tile and shadow cannot drift apart.
    castDropShadow(this, [this] { return lookFor(m_tint, m_isSelected, qMin(width(), height())).shadow; });
}

void NORVELLEGlassIconTile::setTile(int size, qreal symbolScale)
{
    // The scale is a floating-point number, so it is compared with a tolerance; the size has to
    // match exactly.
    if (size == m_size && qFuzzyCompare(symbolScale, m_symbolScale))
        return;
    m_size = size;
    m_symbolScale = symbolScale;
    setFixedSize(size, size);
    update();
}

void NORVELLEGlassIconTile::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

void NORVELLEGlassIconTile::setSystemImage(const QString &systemImage)
{
    m_systemImage = systemImage;
    setProperty("symbol", systemImage);
    update();
}

void NORVELLEGlassIconTile::setSelected(bool isSelected)
{
    m_isSelected = isSelected;
    update();
}

// Grows with the tile up to the common control radius, so a large tile does not get rounder than
// the controls beside it. A side of 20 gives 5.2 before that limit.
qreal NORVELLEGlassIconTile::cornerRadiusFor(qreal side)
{
    return qMin(side * 0.26, qreal(NORVELLEDesignTokens::controlRadius));
}

// Keeps the symbol legible on small tiles. At a scale of 0.46, a side of 34 gives 15.64, while a
// side of 26 would give 11.96 and is raised to 12.
qreal NORVELLEGlassIconTile::symbolSizeFor(qreal side, qreal symbolScale)
{
    return qMax(side * symbolScale, qreal(12));
}

// Gathers the colours and the shadow of a tile in one state. It is static and takes what it needs
// as arguments, so a stat card can use it for the tile it paints without having a tile widget. A
// selected tile is coloured from the tint; an unselected one uses the neutral tokens with only a
// trace of the tint in its sheen.
NORVELLEGlassIconTile::Look NORVELLEGlassIconTile::lookFor(const QColor &tint, bool isSelected, qreal side)
{
    const bool dark = isDark();
    Look look;
    look.fill = isSelected ? scaledAlpha(tint, dark ? 0.18 : 0.12) : NORVELLEDesignTokens::controlBackground();
    look.symbol = isSelected ? tint : scaledAlpha(tint, 0.84);
    look.sheen[0] = white(1, dark ? 0.06 : 0.34);
    look.sheen[1] = scaledAlpha(tint, isSelected ? (dark ? 0.12 : 0.08) : 0.03);
    look.sheen[2] = white(0, dark ? 0.08 : 0);
    look.edgeHighlight = white(1, dark ? 0.12 : 0.62);
    look.border =
        isSelected ? scaledAlpha(tint, dark ? 0.34 : 0.28) : scaledAlpha(NORVELLEDesignTokens::hairline(), 0.95);
    const qreal radius = cornerRadiusFor(side);
    look.shadow = isSelected ? DropShadow{scaledAlpha(tint, dark ? 0.12 : 0.08), 3, 1.5, radius}
                             : DropShadow{scaledAlpha(NORVELLEDesignTokens::shadowColor(), 0.35), 1.5, 1, radius};
    return look;
}

// Draws a whole tile into any painter, which is how stat cards get theirs. The order matters:
// fill, symbol, the sheen over the symbol, then the edge highlight and the border on the same
// outline. The painter's state is saved and restored, so the caller's pen and brush survive.
void NORVELLEGlassIconTile::paintTile(QPainter &painter, const QRectF &rect, const QString &systemImage,
                                      const QColor &tint, bool isSelected, qreal symbolScale)
{
    const qreal side = qMin(rect.width(), rect.height());
    const Look look = lookFor(tint, isSelected, side);
    const qreal radius = cornerRadiusFor(side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Strokes centred on an outline half a point inside, so they stay in the tile.
    const QRectF outline = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, radius, radius);
    painter.fillPath(shape, look.fill);
    const QIcon icon = symbolIcon(systemImage, look.symbol);
    if (!icon.isNull()) {
        const qreal symbol = symbolSizeFor(side, symbolScale);
        const QRectF target(rect.center().x() - symbol / 2, rect.center().y() - symbol / 2, symbol, symbol);
        // An icon is painted into whole pixels only; the aligned rectangle is the smallest such
        // one that contains the target.
        icon.paint(&painter, target.toAlignedRect());
    }
    QLinearGradient sheen(rect.topLeft(), rect.bottomRight());
    sheen.setColorAt(0, look.sheen[0]);
    sheen.setColorAt(0.5, look.sheen[1]);
    sheen.setColorAt(1, look.sheen[2]);
    painter.fillPath(shape, sheen);
    // The edge highlight fades out towards the lower right.
    QLinearGradient fade(rect.topLeft(), rect.bottomRight());
    fade.setColorAt(0, look.edgeHighlight);
    fade.setColorAt(1, scaledAlpha(look.edgeHighlight, 0));
    painter.setBrush(Qt::NoBrush);
    // A pen made from the gradient brush, so the highlight weakens along the outline itself.
    painter.setPen(QPen(QBrush(fade), 1));
    painter.drawPath(shape);
    painter.setPen(QPen(look.border, 1));
    painter.drawPath(shape);
    painter.restore();
}

void NORVELLEGlassIconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal side = qMin(width(), height());
    // Uses the largest centred square, so the tile keeps its shape should the widget ever not be
    // square.
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    paintTile(painter, square, m_systemImage, m_tint, m_isSelected, m_symbolScale);
}

QString defaultSystemImage(NORVELLEShapeMarkStyle style)
{
    switch (style) {
    case NORVELLEShapeMarkStyle::writing:
        return QStringLiteral("square.and.pencil");
    case NORVELLEShapeMarkStyle::importDraft:
        return QStringLiteral("tray.and.arrow.down");
    case NORVELLEShapeMarkStyle::chapter:
        return QStringLiteral("doc.text");
    case NORVELLEShapeMarkStyle::research:
        return QStringLiteral("books.vertical");
    case NORVELLEShapeMarkStyle::vault:
        return QStringLiteral("folder");
    case NORVELLEShapeMarkStyle::outline:
        return QStringLiteral("list.bullet.rectangle");
    case NORVELLEShapeMarkStyle::skill:
        return QStringLiteral("puzzlepiece.extension");
    case NORVELLEShapeMarkStyle::style:
        return QStringLiteral("person.crop.rectangle");
    case NORVELLEShapeMarkStyle::workflow:
        return QStringLiteral("point.3.connected.trianglepath.dotted");
    case NORVELLEShapeMarkStyle::draft:
        return QStringLiteral("text.book.closed");
    case NORVELLEShapeMarkStyle::review:
        return QStringLiteral("text.magnifyingglass");
    case NORVELLEShapeMarkStyle::finalize:
        return QStringLiteral("checkmark.seal");
    case NORVELLEShapeMarkStyle::ai:
        return QStringLiteral("sparkles");
    case NORVELLEShapeMarkStyle::memory:
        return QStringLiteral("brain");
    }
    // Reached only by a value outside the cases above; the name is then null.
    return {};
}

// A mark is a tile that starts out selected. The style supplies the symbol only when no name was
// passed: a name that is present but empty is used as it is.
NORVELLEShapeMark::NORVELLEShapeMark(NORVELLEShapeMarkStyle style, const std::optional<QString> &systemImage, int size,
                                     const QColor &tint, QWidget *parent)
    : NORVELLEGlassIconTile(systemImage.value_or(defaultSystemImage(style)), size, tint, true, 0.46, parent)
{}

namespace {

// Counts the pictures that passed the size check and were handed to the decoder, whether or not
// the decoding then succeeded.
int logoDecodes = 0;

// The picture at `path`, unless it does not decode or would take more than
// 64 MB (the header's size is checked before any pixel is read).
QImage readLogoPicture(const QString &path)
{
    constexpr int limitMegabytes = 64;
    QImageReader reader(path);
    // A static function of QImageReader: the limit, given in megabytes, holds for the image
    // readers of the whole process from here on.
    reader.setAllocationLimit(limitMegabytes);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    // Four bytes are counted per pixel, so 4096 by 4096 comes to exactly 64 MB and still passes.
    // The product is formed in 64 bits because 50000 by 50000 already exceeds an int. A header
    // that states no size is refused.
    if (!size.isValid() || qint64(size.width()) * size.height() * 4 > qint64(limitMegabytes) * 1024 * 1024)
        return {};
    ++logoDecodes;
    return reader.read();
}

} // namespace

NORVELLELogoMark::NORVELLELogoMark(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    installAccessibleFactory();
    setFixedSize(size, size);
    // The radius is the same 0.24 of the size that paintEvent() uses for the outline; the two have
    // to be changed together.
    castDropShadow(this, [this] {
        return DropShadow{scaledAlpha(NORVELLEDesignTokens::shadowColor(), 0.35), 2, 1, m_size * 0.24};
    });
}

QImage NORVELLELogoMark::loadLogoImage()
{
    return loadLogoImage(resourceSearchRoots());
}

QImage NORVELLELogoMark::loadLogoImage(const QStringList &roots)
{
    // The large logo is preferred, and the small one serves when the large is absent or cannot be
    // read.
    for (const QString &base : {QStringLiteral("NORVELLEMac-logo"), QStringLiteral("NORVELLEMac-logo-small")}) {
        const QString fileName = base + QStringLiteral(".png");
        for (const QString &candidate : candidateFileURLs(roots, {QString()}, fileName)) {
            if (!QFileInfo::exists(candidate))
                continue;
            const QImage picture = readLogoPicture(candidate);
            if (!picture.isNull())
                return picture;
            // Only the first existing file of each name is tried. If it cannot be read, the search
            // goes on to the next name and not to further places for this one.
            break;
        }
    }
    return {};
}

int NORVELLELogoMark::decodedPictureCount()
{
    return logoDecodes;
}

void NORVELLELogoMark::showEvent(QShowEvent *event)
{
    // Read again each time it is shown: a logo put in place meanwhile shows.
    m_logo = loadLogoImage();
    QWidget::showEvent(event);
}

void NORVELLELogoMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal s = m_size;
    const QRectF square((width() - s) / 2, (height() - s) / 2, s, s);
    QPainterPath shape;
    shape.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), s * 0.24, s * 0.24);
    painter.fillPath(shape, NORVELLEDesignTokens::controlBackground());
    if (!m_logo.isNull()) {
        const QRectF room = square.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
        // Scales to the largest size that fits without distortion: for a mark of 100 the room is
        // 76 by 76, and a picture of 200 by 100 is drawn at 76 by 38, centred.
        QSizeF fitted = QSizeF(m_logo.size()).scaled(room.size(), Qt::KeepAspectRatio);
        const QRectF target(room.center().x() - fitted.width() / 2, room.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.drawImage(target, m_logo);
    } else {
        // Without a readable picture a block in the accent colour takes the logo's place, so the
        // mark is never an empty tile.
        const QRectF placeholder = square.adjusted(s * 0.16, s * 0.16, -s * 0.16, -s * 0.16);
        QPainterPath path;
        path.addRoundedRect(placeholder, s * 0.22, s * 0.22);
        painter.fillPath(path, toneColor(ToneColor::accent));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(NORVELLEDesignTokens::glassHighlight(), 1));
    painter.drawPath(shape);
    painter.setPen(QPen(NORVELLEDesignTokens::hairline(), 1));
    painter.drawPath(shape);
}

NORVELLEPageHeader::NORVELLEPageHeader(const QString &title, const QString &subtitle, const QString &icon,
                                       const QColor &tint, QWidget *parent)
    : RowOrColumnWidget(10, parent)
{
    m_titleRow = new QWidget(this);
    m_titleRow->setObjectName(QStringLiteral("pageHeader.titleRow"));
    auto *row = new QHBoxLayout(m_titleRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new NORVELLEShapeMark(NORVELLEShapeMarkStyle::workflow, icon, 34, tint, m_titleRow), 0,
                   Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *titleLabel = new NORVELLECommandTextLabel(title, std::nullopt, Qt::AlignLeft | Qt::AlignVCenter, m_titleRow);
    titleLabel->setObjectName(QStringLiteral("pageHeader.title"));
    styleText(titleLabel, ToneColor::primary, 2, true);
    auto *subtitleLabel = new TwoLineLabel(subtitle, m_titleRow);
    subtitleLabel->setObjectName(QStringLiteral("pageHeader.subtitle"));
    styleText(subtitleLabel, ToneColor::secondary, 0);
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel);
    row->addLayout(column, 1);
    boxLayout()->addWidget(m_titleRow, 1);
    // The layout owns the spacer once it is added; the pointer is kept so that directionChanged()
    // can resize it.
    m_gap = new QSpacerItem(8, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    boxLayout()->addItem(m_gap);
}

// Takes the widget over as a child and checks the direction at once, as the row now needs more
// width.
void NORVELLEPageHeader::setTrailing(QWidget *widget)
{
    m_trailing = widget;
    widget->setParent(this);
    boxLayout()->addWidget(widget, 0, Qt::AlignRight | Qt::AlignVCenter);
    relayout(width());
}

// The wider of the two parts, so that a parent can make the header narrow enough for it to stack.
QSize NORVELLEPageHeader::minimumSizeHint() const
{
    const int trailing = m_trailing ? m_trailing->minimumSizeHint().width() : 0;
    return {qMax(m_titleRow->minimumSizeHint().width(), trailing), QWidget::minimumSizeHint().height()};
}

// A title row of 200 with trailing content of 100 needs 200 + 28 + 100 = 328; below that the
// header stacks.
int NORVELLEPageHeader::rowWidth() const
{
    // Mark, titles, a gap of at least 8, the trailing content, 10 apart.
    return m_titleRow->sizeHint().width() + (m_trailing ? 10 + 8 + 10 + m_trailing->sizeHint().width() : 0);
}

void NORVELLEPageHeader::directionChanged(bool row)
{
    // In the column the title row has no minimum gap before its end and the
    // actions sit under it at the leading edge.
    m_gap->changeSize(row ? 8 : 0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (m_trailing)
        boxLayout()->setAlignment(m_trailing, row ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft);
    // changeSize() alters the spacer alone. The layout has to be told to drop its cached
    // measurements, or the old gap would remain.
    boxLayout()->invalidate();
}

NORVELLEStatusBadge::NORVELLEStatusBadge(QWidget *parent)
    : QWidget(parent)
{
    // With the Maximum policy the badge never grows beyond its hint but may be squeezed below it,
    // and that is what brings about the compact form.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// The text also goes into the tooltip and the accessible name, so it stays available when the
// compact form shows only the symbol.
void NORVELLEStatusBadge::setBadge(const QString &text, const QString &systemImage, ToneColor tint)
{
    m_text = text;
    m_systemImage = systemImage;
    m_tint = tint;
    setProperty("symbol", systemImage);
    setAccessibleName(text);
    setToolTip(text);
    updateGeometry();
    update();
}

// Both the size hint and the painting take their font from here; if they differed, the text could
// be cut or the switch to the compact form come at the wrong width.
QFont NORVELLEStatusBadge::textFont() const
{
    QFont font = this->font();
    const qreal base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
    font.setPointSizeF(base - 2);
    font.setWeight(QFont::Medium);
    return font;
}

// Padding of 8 at each end and, when the symbol exists, a square of the text's height plus a gap
// of 4. With a text height of 14 and a text width of 40 that makes 8 + 18 + 40 + 8 = 74, or 56
// without a symbol.
QSize NORVELLEStatusBadge::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    const int icon = symbolIcon(m_systemImage).isNull() ? 0 : metrics.height() + 4;
    return {8 + icon + metrics.horizontalAdvance(m_text) + 8, qMax(28, metrics.height() + 8)};
}

QSize NORVELLEStatusBadge::minimumSizeHint() const
{
    return {28, 28};
}

// One pixel less than the full form needs is enough to switch. The text is dropped as a whole,
// never shortened.
bool NORVELLEStatusBadge::isCompact() const
{
    return width() < sizeHint().width();
}

void NORVELLEStatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = toneColor(m_tint);
    const QColor outline = withOpacity(tint, 0.18);
    if (isCompact()) {
        // The symbol alone on its square: the text is never cut.
        const QRectF square(0.5, (height() - 28) / 2.0 + 0.5, 27, 27);
        QPainterPath path;
        path.addRoundedRect(square, NORVELLEDesignTokens::controlRadius, NORVELLEDesignTokens::controlRadius);
        painter.fillPath(path, NORVELLEDesignTokens::controlBackground());
        painter.setPen(QPen(outline, 1));
        painter.drawPath(path);
        const QIcon icon = symbolIcon(m_systemImage, tint);
        if (!icon.isNull())
            icon.paint(&painter, QRect(7, (height() - 14) / 2, 14, 14));
        return;
    }
    const QFontMetrics metrics(textFont());
    const int capsuleHeight = metrics.height() + 8;
    const QRectF capsule(0.5, (height() - capsuleHeight) / 2.0 + 0.5, width() - 1, capsuleHeight - 1);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, NORVELLEDesignTokens::controlBackground());
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
    // From here the steps repeat the sum in sizeHint(): 8, the symbol and its gap of 4, the text,
    // 8. A change to one needs the same change in the other.
    int x = 8;
    const QIcon icon = symbolIcon(m_systemImage, tint);
    if (!icon.isNull()) {
        const int side = metrics.height();
        icon.paint(&painter, QRect(x, int(capsule.center().y()) - side / 2, side, side));
        x += side + 4;
    }
    painter.setFont(textFont());
    painter.setPen(tint);
    painter.drawText(QRectF(x, capsule.top(), width() - x - 8, capsule.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

// The result of laying a card out for one width: the fonts, the strings as they will be drawn and
// the height they need. Painting, measuring and the accessors all work from it.
struct NORVELLEStatCard::Face {
    QFont titleFont;
    QFont valueFont;
    QFont subtitleFont;
    // Counted in layout pixels and not in the font's own points; statValueFont() does the
    // conversion.
    qreal valuePoints = 25;
    QString value;
    QStringList subtitle;
    int height = 116;
};

namespace {

// Shared by faceFor(), the size hints and the painting, so that the height reserved and the
// positions drawn come from the same numbers.
constexpr int statPadding = 12;
constexpr int statSpacing = 9;
constexpr int statMark = 28;
constexpr int statMinimumHeight = 116;

QFont statFont(qreal pointSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

// The value's font: `points` of the layout (one to a pixel, as every metric).
QFont statValueFont(qreal points, const QWidget *widget)
{
    // A point is 1/72 inch, so the pixels are converted by the screen's resolution: 25 becomes
    // 18.75 points at 96 dpi and stays 25 at 72. qMax guards against dividing by zero.
    return statFont(points * 72.0 / qMax(1, widget->logicalDpiY()), QFont::DemiBold);
}

constexpr qreal statValuePoints = 25;
constexpr qreal statValueMinimumScale = 0.78;

qreal interfacePointSize()
{
    return QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
}

} // namespace

// The action is optional. With one, the card is a button with tooltip, hand cursor and click;
// without one it takes no focus, ignores the mouse and only displays.
NORVELLEStatCard::NORVELLEStatCard(const QString &title, const QString &value, const QString &subtitle,
                                   const QString &icon, const QColor &tint, std::function<void()> action,
                                   QWidget *parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_value(value)
    , m_subtitle(subtitle)
    , m_icon(icon)
    , m_tint(tint)
    , m_action(std::move(action))
{
    installAccessibleFactory();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setProperty("symbol", icon);
    if (m_action) {
        setToolTip(title);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (m_action)
                m_action();
        });
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
}

void NORVELLEStatCard::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    // The preferred width depends on the value, so the layout has to ask again.
    updateGeometry();
    update();
}

// Nothing is kept between calls; the face follows from the texts, the fonts and the width alone.
// Height and painting thus agree whenever they are given the same width.
NORVELLEStatCard::Face NORVELLEStatCard::faceFor(int width) const
{
    Face face;
    face.titleFont = statFont(interfacePointSize() - 1, QFont::DemiBold);
    face.subtitleFont = statFont(interfacePointSize() - 2, QFont::Normal);
    // A card 160 wide leaves 136 for text. At least 1 is kept, so very narrow cards do not pass a
    // zero or negative width on.
    const int room = qMax(1, width - 2 * statPadding);
    // The value first steps down to 78 % of its size, only then elided.
    face.valuePoints = statValuePoints;
    face.valueFont = statValueFont(face.valuePoints, this);
    // There are only two sizes, 25 and 25 * 0.78 = 19.5. Eliding is measured with the smaller
    // font, after the step down.
    if (QFontMetrics(face.valueFont).horizontalAdvance(m_value) > room) {
        face.valuePoints = statValuePoints * statValueMinimumScale;
        face.valueFont = statValueFont(face.valuePoints, this);
    }
    const QFontMetrics valueMetrics(face.valueFont);
    face.value = valueMetrics.horizontalAdvance(m_value) <= room
                     ? m_value
                     : valueMetrics.elidedText(m_value, Qt::ElideRight, room);
    // The subtitle over at most two lines, the second elided.
    const QFontMetrics subtitleMetrics(face.subtitleFont);
    face.subtitle = atMostTwoLines(m_subtitle, face.subtitleFont, room);
    // The mark's row, the value and the subtitle lines with a gap between the parts. With a value
    // height of 30 and a line spacing of 14, two subtitle lines make 104, so the card is 128 high;
    // one line makes 90, and 114 is raised to the minimum of 116.
    const int content = statMark + statSpacing + valueMetrics.height() + statSpacing +
                        int(face.subtitle.size()) * subtitleMetrics.lineSpacing();
    face.height = qMax(statMinimumHeight, content + 2 * statPadding);
    return face;
}

QString NORVELLEStatCard::shownValue() const
{
    return faceFor(width()).value;
}

qreal NORVELLEStatCard::shownValuePointSize() const
{
    return faceFor(width()).valuePoints;
}

int NORVELLEStatCard::shownSubtitleLines() const
{
    return int(faceFor(width()).subtitle.size());
}

// Wide enough for the value at its full size, with the subtitle left to wrap. The height is worked
// out for that very width.
QSize NORVELLEStatCard::sizeHint() const
{
    const int w =
        qMax(160, QFontMetrics(statValueFont(statValuePoints, this)).horizontalAdvance(m_value) + 2 * statPadding);
    return {w, heightForWidth(w)};
}

QSize NORVELLEStatCard::minimumSizeHint() const
{
    return {statMark + 2 * statPadding, statMinimumHeight};
}

int NORVELLEStatCard::heightForWidth(int width) const
{
    return faceFor(width).height;
}

void NORVELLEStatCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Face face = faceFor(width());
    // The section surface with the card's tint as border.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, NORVELLEDesignTokens::sectionRadius, NORVELLEDesignTokens::sectionRadius);
    painter.fillPath(shape, NORVELLEDesignTokens::sectionBackground());
    if (isDown())
        painter.fillPath(shape, withOpacity(m_tint, 0.06));
    const QFontMetrics valueMetrics(face.valueFont);
    const QFontMetrics subtitleMetrics(face.subtitleFont);
    // The same sum as in faceFor(), without the padding. If a layout gives the card more height
    // than it needs, the block is centred in it.
    const int content = statMark + statSpacing + valueMetrics.height() + statSpacing +
                        int(face.subtitle.size()) * subtitleMetrics.lineSpacing();
    int y = (height() - content) / 2;
    const int right = width() - statPadding;
    // The header row: mark, title and, on a button, the chevron.
    const QRectF mark(statPadding, y, statMark, statMark);
    // The mark is painted here and is not a child widget, so no shadow layer serves it. Its shadow
    // is drawn by hand, before the tile that covers its middle.
    QPoint offset;
    const DropShadow shadow = NORVELLEGlassIconTile::lookFor(m_tint, true, statMark).shadow;
    const QPixmap shadowPixmap = dropShadowPixmap(QSize(statMark, statMark), shadow, &offset);
    painter.drawPixmap(mark.topLeft().toPoint() + offset, shadowPixmap);
    NORVELLEGlassIconTile::paintTile(painter, mark, m_icon, m_tint, true, 0.46);
    int titleRight = right;
    if (m_action) {
        const QIcon chevron = symbolIcon(QStringLiteral("chevron.right"), palette().color(QPalette::PlaceholderText));
        const int side = QFontMetrics(face.titleFont).height();
        chevron.paint(&painter, QRect(right - side, y + (statMark - side) / 2, side, side));
        // The title gives up the chevron's width and one gap, so a long title is elided before it
        // runs under the arrow.
        titleRight -= side + statSpacing;
    }
    const int titleLeft = statPadding + statMark + statSpacing;
    painter.setFont(face.titleFont);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics titleMetrics(face.titleFont);
    painter.drawText(QRect(titleLeft, y, qMax(0, titleRight - titleLeft), statMark),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(m_title, Qt::ElideRight, qMax(0, titleRight - titleLeft)));
    y += statMark + statSpacing;
    painter.setFont(face.valueFont);
    // The pen is still the one set for the title; title and value share a colour, and the subtitle
    // changes it.
    painter.drawText(QRect(statPadding, y, right - statPadding, valueMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, face.value);
    y += valueMetrics.height() + statSpacing;
    painter.setFont(face.subtitleFont);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    for (const QString &line : face.subtitle) {
        painter.drawText(QRect(statPadding, y, right - statPadding, subtitleMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += subtitleMetrics.lineSpacing();
    }
    // The border is drawn last, over the fill and the pressed wash, in a faint shade of the tint.
    painter.setPen(QPen(withOpacity(m_tint, 0.18), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void NORVELLEStatCard::mousePressEvent(QMouseEvent *event)
{
    if (!m_action) {
        // An ignored mouse event goes on to the parent, so clicks on a card without an action
        // behave as if made on the surface beneath.
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void NORVELLEStatCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_action) {
        event->ignore();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

// Decides what counts as a click: the whole rectangle with an action, nothing without one.
bool NORVELLEStatCard::hitButton(const QPoint &pos) const
{
    return m_action && rect().contains(pos);
}

NORVELLEEmptyState::NORVELLEEmptyState(const QString &title, const QString &message, const QString &icon,
                                       const QColor &tint, QWidget *parent)
    : SurfaceFrame(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    // Passes no padding on purpose of the layout below: the base constructor has set the section
    // padding as contents margins, which would otherwise be added to the layout's own 14.
    setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
               NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(14, 14, 14, 14);
    row->addWidget(new NORVELLEShapeMark(NORVELLEShapeMarkStyle::workflow, icon, 32, tint, this), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = toneLabel(title, ToneColor::primary, 1, true, this, QStringLiteral("emptyState.title"));
    // toneLabel() turns wrapping off, so it is switched on again for both texts.
    m_title->setWordWrap(true);
    m_message = toneLabel(message, ToneColor::secondary, 0, false, this, QStringLiteral("emptyState.message"));
    m_message->setWordWrap(true);
    column->addWidget(m_title);
    column->addWidget(m_message);
    // Keeps title and message together at the top when the card is taller than they are.
    column->addStretch(1);
    row->addLayout(column, 1);
}

// The whole text is kept in m_full, while text() holds the possibly shortened form on show.
// Comparing the two tells whether something was cut. A line budget below 1 counts as 1.
MiddleElidedLabel::MiddleElidedLabel(QWidget *parent, int lineBudget)
    : QLabel(parent)
    , m_lineBudget(qMax(1, lineBudget))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(m_lineBudget > 1);
}

void MiddleElidedLabel::setFullText(const QString &text)
{
    // Setting the same text again costs nothing. An empty text always goes through, even when it
    // repeats.
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    setToolTip(text);
    updateGeometry();
    elide();
}

// A width of 0 lets the layout make the label narrower than its text; eliding takes care of the
// rest.
QSize MiddleElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

QSize MiddleElidedLabel::sizeHint() const
{
    if (m_lineBudget > 1)
        return QLabel::sizeHint();
    // Measured on the whole text. Measured on the shortened one, a label once made narrow would
    // never ask for its width back.
    return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Starts from m_full each time, so characters lost at a narrow width return when the label
    // widens.
    elide();
}

void MiddleElidedLabel::copyFullText() const
{
    QGuiApplication::clipboard()->setText(m_full);
}

void MiddleElidedLabel::keyPressEvent(QKeyEvent *event)
{
    // While the text is shortened, the copy keys put the whole of it on the clipboard, whatever
    // part is selected. When it is shown in full, QLabel copies the selection as usual.
    if (event->matches(QKeySequence::Copy) && text() != m_full && !m_full.isEmpty()) {
        copyFullText();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void MiddleElidedLabel::contextMenuEvent(QContextMenuEvent *event)
{
    // The label's usual menu serves when nothing was cut, when there is no text, or when the text
    // is not selectable by mouse.
    if (text() == m_full || m_full.isEmpty() || !(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::contextMenuEvent(event);
        return;
    }
    // The label's own menu would copy the shortened text.
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制"), this, &MiddleElidedLabel::copyFullText);
    // exec() returns only once the menu has closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
    event->accept();
}

void MiddleElidedLabel::elide()
{
    // A few characters of slack per extra line for where the wrap falls.
    const int room = qMax(width(), 1) * m_lineBudget - fontMetrics().averageCharWidth() * 2 * (m_lineBudget - 1);
    // Room is the width times the number of lines, less two average characters for each line after
    // the first. A width of 100 with two lines and characters of 7 gives 200 - 14 = 186. At least
    // 1 is passed on, even before the label has a size.
    setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(room, 1)));
}

QString NORVELLEEmptyState::title() const
{
    return m_title->text();
}

QString NORVELLEEmptyState::message() const
{
    return m_message->text();
}

void NORVELLEEmptyState::setMessage(const QString &message)
{
    m_message->setText(message);
}
