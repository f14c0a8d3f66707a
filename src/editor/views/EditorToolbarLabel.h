#pragma once

#include <initializer_list>

#include <QColor>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

// The label of the editor's toolbar buttons: with its title shown, the symbol
// and the title; otherwise the symbol alone in a 16 × 16 frame. The symbol's
// name stays in the button's "symbol" property and the title in its
// accessible name, so a symbol-only button is still named.
void setToolbarLabel(QAbstractButton *button, const QString &title, const QString &symbol, bool showTitle);
inline constexpr int kToolbarSymbolSize = 16;

// Control sizes of the editor's bars: mini in a compact column, small otherwise.
enum class ControlSize { mini, small };
// Sets the font step of the size (the name is kept in the "controlSize" property).
void applyControlSize(QWidget *control, ControlSize size);
ControlSize controlSizeOf(const QWidget *control);

// A symbol before a one-line text, in one colour (mode labels, chips). When
// space runs out the text is shortened at its end, never cut through a glyph.
class ElidedLabel;

class SymbolTextLabel : public QWidget
{
    Q_OBJECT

public:
    explicit SymbolTextLabel(QWidget *parent = nullptr);

    void setContent(const QString &symbol, const QString &text);
    void setColor(const QColor &color);
    // Font size step (0 caption, -1 caption2) and weight of the text.
    void setTextStyle(int sizeStep, bool semibold);
    QString symbol() const { return m_symbol; }
    QString text() const;
    QColor color() const { return m_color; }
    QLabel *textLabel() const;

private:
    void applyIcon();

    QLabel *m_icon = nullptr;
    ElidedLabel *m_text = nullptr;
    QString m_symbol;
    QColor m_color;
};

// The first of two arrangements that fits: a row is used when its ideal width
// (the items' natural widths, a flexible spacer counting 0, the spacing
// between neighbours and the padding on both sides) fits the width offered.
struct RowFit {
    static int idealWidth(std::initializer_list<int> itemWidths, int spacing, int padding);
    static bool fits(int idealWidth, double availableWidth) { return idealWidth <= availableWidth; }
};
