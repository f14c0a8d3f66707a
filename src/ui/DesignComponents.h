#pragma once

// The shared look of the panels: the design tokens, the glass surfaces and
// backdrop, the icon tile and the shape and logo marks, the headers, the
// command label, the status badge, the adaptive button group, the stat card
// and the empty state.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QPixmap>

#include "app/ToneColor.h"
#include "ui/SymbolIcons.h"

class QBoxLayout;
class QLabel;
class QPainter;
class QSpacerItem;
class WrappedLabel;

// The one palette and the metrics of every panel. Each colour token is a
// light/dark pair; the dark one is taken while the application palette (set
// by ShellAppearance) is dark.
namespace NORVELLEDesignTokens {
// The light colour, or the dark one while the application palette is dark.
QColor dynamicColor(const QColor &light, const QColor &dark);

// Colours.
QColor paper();
QColor paperNSColor();
QColor canvas();
QColor canvasNSColor();
QColor railBackground();
QColor sidebarBackground();
QColor floatingCardBackground();
QColor sectionBackground();
QColor raisedControlBackground();
QColor accentWash();
QColor rowBackground();
QColor controlBackground();
QColor glassHighlight();
QColor shadowColor();
QColor hairline();
QColor statusBarBackground();
QColor statusBarText();
QColor statusBarSecondaryText();
QColor statusBarRule();

// Metrics, in points.
constexpr int railCompactWidth = 46;
constexpr int railExpandedWidth = 96;
constexpr int sidebarPanelWidth = 252;
constexpr int statusBarHeight = 22;
constexpr int rightPanelMinWidth = 292;
constexpr int rightPanelIdealWidth = 344;
constexpr int rightPanelMaxWidth = 460;
constexpr int primaryColumnMinWidth = 320;
constexpr int primaryColumnMinWidthCap = 560;
constexpr int splitHandleThickness = 12;
constexpr int toolbarMinHeight = 34;
constexpr int floatingCardRadius = 9;
constexpr int sectionRadius = 8;
constexpr int controlRadius = 8;
constexpr int selectedNodeCardRadius = 8;
constexpr int fieldRadius = 8;
constexpr int sidebarRowRadius = 7;
constexpr int iconTileRadius = 6;
constexpr int quoteBoxRadius = 6;
constexpr int sectionPadding = 14;
constexpr int floatingCardPadding = 12;
} // namespace NORVELLEDesignTokens

// The named colours of the views (app/ToneColor.h).
QColor toneColor(ToneColor tone);
QColor withOpacity(QColor color, double opacity);

// Widgets that show a symbol (symbolIcon, SymbolIcons.h) keep its name in the "symbol" property.
// A small label showing a symbol in a colour; its "symbol" property holds the name.
QLabel *symbolLabel(const QString &symbol, ToneColor tone, int size, QWidget *parent);
// Shows another symbol or colour on a label symbolLabel made (nothing when
// both are those it shows).
void setLabelSymbol(QLabel *label, const QString &symbol, ToneColor tone, int size);
// A horizontal line in the hairline colour.
QFrame *hairlineDivider(QWidget *parent);
// A plain-text label in a colour and size step, with an object name for tests.
QLabel *toneLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent,
                  const QString &name = QString());
// The same, wrapping to the width it is given (its height follows the width).
WrappedLabel *wrappingToneLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent,
                                const QString &name = QString());
// Sets a label's text colour and font size step (0 caption, -1 caption2, 1 subheadline, 2 headline).
void styleText(QLabel *label, ToneColor tone, int sizeStep, bool semibold = false);
// Sets only a label's text colour (nothing when it has that colour).
void setTextTone(QLabel *label, ToneColor tone);

// A label on a capsule of its own colour (a phase, a source): painted, not styled.
class CapsuleLabel final : public QLabel
{
    Q_OBJECT

public:
    CapsuleLabel(const QString &text, const QColor &fill, QWidget *parent = nullptr);
    void setFill(const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
};

// A drop shadow: `color` blurred by `blur` and moved `dy` down, in the shape
// of a rounded rectangle of `radius`. A clear colour draws nothing.
struct DropShadow {
    QColor color;
    qreal blur = 0;
    qreal dy = 0;
    qreal radius = 0;
    bool isClear() const { return !color.isValid() || color.alpha() == 0; }
};

// Paints `shadow()` of `widget` on its parent, under the widget, from a
// blurred picture kept per size, radius, blur and colour (never an effect
// that renders the widget again off screen). The function is asked at every
// paint, so a shadow made of tokens follows the appearance; an empty
// function stops the shadow.
void castDropShadow(QWidget *widget, std::function<DropShadow()> shadow);
// The blurred picture of `shadow` for a `size` surface, and the offset of its
// top-left corner from the surface's.
QPixmap dropShadowPixmap(const QSize &size, const DropShadow &shadow, QPoint *offset);

// The glass surface: a rounded rectangle filled with `background`, then
// stroked with `glassHighlight` and over it with `border` (both `lineWidth`
// wide; 0 draws neither), the content padded by `padding` (absent or
// negative: 0) and never clipped. With `castsShadow` it casts `shadowColor`,
// blurred 7, 3 down. Colours that are design tokens follow a change of
// appearance by themselves. The translucent material of the platform has no
// counterpart here: the translucent fill stands for it.
class SurfaceFrame : public QFrame
{
    Q_OBJECT

public:
    explicit SurfaceFrame(QWidget *parent = nullptr);
    void setSurface(const QColor &background, int radius, const QColor &border, qreal lineWidth,
                    std::optional<int> padding, bool castsShadow = false);
    // The same surface without a shadow.
    void setStaticSurface(const QColor &background, int radius, const QColor &border, qreal lineWidth,
                          std::optional<int> padding);
    QColor background() const { return m_background; }
    QColor border() const { return m_border; }
    int radius() const { return m_radius; }
    qreal lineWidth() const { return m_lineWidth; }
    bool castsShadow() const { return m_castsShadow; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background;
    QColor m_border;
    // The tokens the two colours were, so they follow a change of appearance.
    QColor (*m_backgroundToken)() = nullptr;
    QColor (*m_borderToken)() = nullptr;
    int m_radius = NORVELLEDesignTokens::sectionRadius;
    qreal m_lineWidth = 1;
    bool m_castsShadow = false;
};

// The section surface: section background, hairline, section radius and padding.
SurfaceFrame *makeSectionCard(QWidget *parent);
// The floating card: floating card background, hairline, its radius and
// padding, and the shadow.
SurfaceFrame *makeFloatingCard(QWidget *parent);
// A pane's glass background: `tint` behind the whole pane.
void glassBackground(QWidget *pane, const QColor &tint);

// The window's backdrop: a diagonal gradient of the palette's warm tones with
// a sheen laid over it, light or dark by the application palette.
class NORVELLEGlassBackdrop final : public QWidget
{
    Q_OBJECT

public:
    explicit NORVELLEGlassBackdrop(QWidget *parent = nullptr);
    // The two layers' stops for the current appearance.
    static QList<QColor> baseStops();
    static QList<QColor> sheenStops();

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A one-line plain text that first steps its font down to `minimumScale` of
// its size and only then elides at the end; its ideal width is the whole text
// at full size, capped by `maxWidth` when one is given.
class NORVELLECommandTextLabel : public QLabel
{
    Q_OBJECT

public:
    explicit NORVELLECommandTextLabel(const QString &title, std::optional<int> maxWidth = std::nullopt,
                                      Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                                      QWidget *parent = nullptr);
    void setMinimumScale(qreal scale);
    void setMaxWidth(std::optional<int> maxWidth);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // What the last paint shows: the text (elided or whole) and its point size.
    QString shownText() const;
    qreal shownPointSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Worked out for the text, font, scale and room it was last asked for,
    // kept until one of them changes (a repaint measures nothing).
    QFont fittedFont(QString *text) const;
    struct Fitted {
        QString text;
        QFont font;
        int room = -1;
        qreal scale = 0;
        QString shown;
        QFont fitted;
    };
    mutable Fitted m_fitted;
    qreal m_minimumScale = 0.86;
    std::optional<int> m_maxWidth;
};

// A plain text wrapped over at most two lines, the second elided; its height
// is always that of the lines it shows.
class TwoLineLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit TwoLineLabel(const QString &text, QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The lines shown at the current width.
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList linesFor(int width) const;
};

// The icon of a section header: a selected 26 pt accent tile, beside the
// title (headline, wrapping without a line limit) over the subtitle
// (caption, secondary), at the top of the row.
class NORVELLESectionHeader final : public QWidget
{
    Q_OBJECT

public:
    NORVELLESectionHeader(const QString &title, const QString &subtitle, const QString &icon,
                          QWidget *parent = nullptr);
};

// A box layout that is a row while `rowWidth()` fits the widget's width and
// a column otherwise; it decides again on every resize and layout request.
class RowOrColumnWidget : public QWidget
{
    Q_OBJECT

public:
    bool isRow() const;

protected:
    RowOrColumnWidget(int spacing, QWidget *parent);
    QBoxLayout *boxLayout() const { return m_layout; }
    // What the content needs in one row.
    virtual int rowWidth() const = 0;
    // After the layout turned into a row or a column.
    virtual void directionChanged(bool row) { Q_UNUSED(row); }
    void relayout(int width);
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_layout = nullptr;
};

// One row of buttons (or other controls: steppers, a label) at their natural
// size when it fits the width, else a column.
class NORVELLEAdaptiveButtonGroup final : public RowOrColumnWidget
{
    Q_OBJECT

public:
    explicit NORVELLEAdaptiveButtonGroup(int spacing, QWidget *parent = nullptr);
    void addButton(QAbstractButton *button);
    void addControl(QWidget *control);
    QSize minimumSizeHint() const override;

protected:
    int rowWidth() const override;

private:
    QList<QWidget *> m_buttons;
    int m_spacing = 8;
};

// A leading and a trailing part in one row while `rowWidth()` fits the
// width, else one above the other; `arranged` restyles them for the form
// taken. In the row the leading part takes the room left; in the column the
// trailing part is placed by `columnAlignment` (none: the full width).
class AdaptiveBand final : public RowOrColumnWidget
{
    Q_OBJECT

public:
    struct Spacing {
        int row = 12;
        int column = 12;
        Qt::Alignment columnAlignment = Qt::AlignLeft;
    };
    AdaptiveBand(QWidget *leading, QWidget *trailing, std::function<int()> rowWidth,
                 std::function<void(bool)> arranged, QWidget *parent, Spacing spacing);
    AdaptiveBand(QWidget *leading, QWidget *trailing, std::function<int()> rowWidth,
                 std::function<void(bool)> arranged, QWidget *parent)
        : AdaptiveBand(leading, trailing, std::move(rowWidth), std::move(arranged), parent, Spacing{})
    {}

protected:
    int rowWidth() const override { return m_rowWidth(); }
    void directionChanged(bool row) override;

private:
    QWidget *m_leading;
    QWidget *m_trailing;
    std::function<int()> m_rowWidth;
    std::function<void(bool)> m_arranged;
    Spacing m_spacing;
};

// A card's header: the title (symbol and text, headline) and a trailing
// widget (a status line, a note) at the far end of one row when both fit at
// their ideal widths; else the two in a column, 4 apart.
class AdaptiveHeader final : public RowOrColumnWidget
{
    Q_OBJECT

public:
    AdaptiveHeader(const QString &title, const QString &symbol, QWidget *parent = nullptr);
    // Takes `widget` as the trailing part (call once).
    void setTrailing(QWidget *widget);
    QSize minimumSizeHint() const override;

protected:
    int rowWidth() const override;
    void directionChanged(bool row) override;

private:
    QWidget *m_title = nullptr;
    QWidget *m_trailing = nullptr;
};

// A symbol on a translucent rounded square with a sheen, a fading edge
// highlight, a border and a soft shadow: quiet when unselected, tinted when
// selected. The text beside a tile carries its meaning, so assistive
// technologies skip it. A symbol outside the table draws the tile alone.
class NORVELLEGlassIconTile : public QWidget
{
    Q_OBJECT

public:
    NORVELLEGlassIconTile(const QString &systemImage, int size, const QColor &tint, bool isSelected, qreal symbolScale,
                          QWidget *parent = nullptr);
    void setTile(int size, qreal symbolScale);
    void setTint(const QColor &tint);
    void setSystemImage(const QString &systemImage);
    void setSelected(bool isSelected);
    QString systemImage() const { return m_systemImage; }
    int tileSize() const { return m_size; }
    qreal symbolScale() const { return m_symbolScale; }
    QColor tint() const { return m_tint; }
    bool isSelected() const { return m_isSelected; }
    QSize sizeHint() const override { return {m_size, m_size}; }

    // The colours of one tile in the current appearance.
    struct Look {
        QColor fill;
        QColor symbol;
        QColor sheen[3];
        QColor edgeHighlight;
        QColor border;
        DropShadow shadow;
    };
    static Look lookFor(const QColor &tint, bool isSelected, qreal side);
    static qreal cornerRadiusFor(qreal side);
    static qreal symbolSizeFor(qreal side, qreal symbolScale);
    // The whole tile in `rect` (its shadow apart).
    static void paintTile(QPainter &painter, const QRectF &rect, const QString &systemImage, const QColor &tint,
                          bool isSelected, qreal symbolScale);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_systemImage;
    int m_size;
    QColor m_tint;
    bool m_isSelected;
    qreal m_symbolScale;
};

// The fourteen kinds of shape mark and the symbol each stands for.
enum class NORVELLEShapeMarkStyle {
    writing,
    importDraft,
    chapter,
    research,
    vault,
    outline,
    skill,
    style,
    workflow,
    draft,
    review,
    finalize,
    ai,
    memory,
};
QString defaultSystemImage(NORVELLEShapeMarkStyle style);

// A selected glass tile at symbol scale 0.46 showing `systemImage`, or the
// style's symbol when none is given.
class NORVELLEShapeMark final : public NORVELLEGlassIconTile
{
    Q_OBJECT

public:
    NORVELLEShapeMark(NORVELLEShapeMarkStyle style, const std::optional<QString> &systemImage, int size,
                      const QColor &tint, QWidget *parent = nullptr);
};

// The application's logo on a glass square; an accent-coloured rounded
// square stands in while no logo picture can be read.
class NORVELLELogoMark final : public QWidget
{
    Q_OBJECT

public:
    explicit NORVELLELogoMark(int size, QWidget *parent = nullptr);
    // The logo picture: "NORVELLEMac-logo.png", else "NORVELLEMac-logo-small.png",
    // from the first of `roots` (the program's resource folders when not
    // given) that holds it. A picture that does not decode, or whose header
    // asks for more than 64 MB, counts as none.
    static QImage loadLogoImage();
    static QImage loadLogoImage(const QStringList &roots);
    // How many pictures the lookup has decoded so far.
    static int decodedPictureCount();
    bool showsPlaceholder() const { return m_logo.isNull(); }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    QImage m_logo;
};

// The top of a whole panel: a 34 pt shape mark, the title (headline,
// semibold, shrinking to 86 % before eliding) over a subtitle of at most two
// lines, and the trailing content (the panel's actions) at the far end of
// one row; when the row does not fit, the actions go under the title row.
class NORVELLEPageHeader final : public RowOrColumnWidget
{
    Q_OBJECT

public:
    NORVELLEPageHeader(const QString &title, const QString &subtitle, const QString &icon, const QColor &tint,
                       QWidget *parent = nullptr);
    // Takes `widget` as the trailing content (call once).
    void setTrailing(QWidget *widget);
    QSize minimumSizeHint() const override;

protected:
    int rowWidth() const override;
    void directionChanged(bool row) override;

private:
    QWidget *m_titleRow = nullptr;
    QWidget *m_trailing = nullptr;
    QSpacerItem *m_gap = nullptr;
};

// A small capsule of a symbol and a word in a tint; when the capsule does not
// fit, the symbol alone on a 28 × 28 square (the text is never cut).
class NORVELLEStatusBadge final : public QWidget
{
    Q_OBJECT

public:
    explicit NORVELLEStatusBadge(QWidget *parent = nullptr);
    void setBadge(const QString &text, const QString &systemImage, ToneColor tint);
    QString text() const { return m_text; }
    QString systemImage() const { return m_systemImage; }
    ToneColor tint() const { return m_tint; }
    bool isCompact() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont textFont() const;
    QString m_text;
    QString m_systemImage;
    ToneColor m_tint = ToneColor::secondary;
};

// One figure with its title, a shape mark and a short explanation, on the
// section surface with a border in its tint. With an action it is a button
// (chevron, tool tip = title) that reacts to a click anywhere on it; without
// one it is inert. Assistive technologies read it as one element.
class NORVELLEStatCard final : public QAbstractButton
{
    Q_OBJECT

public:
    NORVELLEStatCard(const QString &title, const QString &value, const QString &subtitle, const QString &icon,
                     const QColor &tint, std::function<void()> action = {}, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString title() const { return m_title; }
    QString value() const { return m_value; }
    QString subtitle() const { return m_subtitle; }
    bool hasAction() const { return bool(m_action); }
    // What the value shows at the current width: its text and size (in the
    // points of the layout, one to a pixel).
    QString shownValue() const;
    qreal shownValuePointSize() const;
    int shownSubtitleLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    struct Face;
    Face faceFor(int width) const;
    QString m_title;
    QString m_value;
    QString m_subtitle;
    QString m_icon;
    QColor m_tint;
    std::function<void()> m_action;
};

// Stands in for a list or panel with nothing to show: a 32 pt shape mark
// beside a title and a wrapped message, on the section surface.
class NORVELLEEmptyState final : public SurfaceFrame
{
    Q_OBJECT

public:
    NORVELLEEmptyState(const QString &title, const QString &message, const QString &icon, const QColor &tint,
                       QWidget *parent = nullptr);
    QString title() const;
    QString message() const;
    void setMessage(const QString &message);

private:
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
};

// A label whose text shortens in the middle when space runs out, within
// `lineBudget` lines' worth of width (the full text is its tooltip). Its
// ideal width is that of the whole text; it may shrink to nothing. While the
// shown text is shortened, a copy (Ctrl+C, the context menu's "复制")
// gives the full text, never the "…".
class MiddleElidedLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit MiddleElidedLabel(QWidget *parent = nullptr, int lineBudget = 1);
    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // Puts the full text on the clipboard.
    void copyFullText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void elide();
    QString m_full;
    int m_lineBudget = 1;
};
