/*
 * Shared helpers for the editor's bars: they label buttons, step control fonts, draw a symbol with
 * a shortened text and add up the width of a row. Buttons and controls keep their symbol and size
 * names in dynamic properties, which later calls read back to tell what is already applied.
 * SymbolTextLabel keeps symbol and colour itself and redraws its icon when either changes.
 */
#include "editor/views/EditorToolbarLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>

#include "editor/views/ElidedLabel.h"
#include "ui/DesignComponents.h"

void setToolbarLabel(QAbstractButton *button, const QString &title, const QString &symbol, bool showTitle)
{
    button->setIcon(symbolIcon(symbol));
    button->setIconSize(QSize(kToolbarSymbolSize, kToolbarSymbolSize));
    button->setText(showTitle ? title : QString());
    button->setProperty("symbol", symbol);
    button->setAccessibleName(title);
}

void applyControlSize(QWidget *control, ControlSize size)
{
    // A control not sized before has an empty property that matches neither name, so its first
    // call goes through.
    if (control->property("controlSize").toString() == (size == ControlSize::mini ? u"mini" : u"small"))
        return;
    QFont font = control->font();
    // pointSizeF() is negative for a font set in pixels; 10 then stands in. Stepping from the
    // application font, not the control's own, keeps repeated switches from adding up: base 10
    // gives 8 for mini and 9 for small.
    const qreal base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
    font.setPointSizeF(size == ControlSize::mini ? base - 2 : base - 1);
    control->setFont(font);
    control->setProperty("controlSize", size == ControlSize::mini ? QStringLiteral("mini") : QStringLiteral("small"));
}

ControlSize controlSizeOf(const QWidget *control)
{
    // A control that was never sized reads as small.
    return control->property("controlSize").toString() == u"mini" ? ControlSize::mini : ControlSize::small;
}

SymbolTextLabel::SymbolTextLabel(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(14, 14);
    m_text = new ElidedLabel(Qt::ElideRight, this);
    // The owner's help text is the tool tip.
    m_text->setMirrorsToolTip(false);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    setColor(toneColor(ToneColor::secondary));
}

void SymbolTextLabel::setContent(const QString &symbol, const QString &text)
{
    if (symbol != m_symbol) {
        m_symbol = symbol;
        setProperty("symbol", symbol);
        applyIcon();
    }
    if (text != m_text->fullText()) {
        m_text->setFullText(text);
        updateGeometry();
    }
}

void SymbolTextLabel::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, color);
    m_text->setPalette(palette);
    applyIcon();
}

void SymbolTextLabel::setTextStyle(int sizeStep, bool semibold)
{
    styleText(m_text, ToneColor::secondary, sizeStep, semibold);
    // Puts the label's own colour back over the secondary tone passed to styleText().
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, m_color);
    m_text->setPalette(palette);
    // Shortened again in the new font.
    const QString text = m_text->fullText();
    // Emptying the text first makes the second call a real change although the text is the same.
    m_text->setFullText(QString());
    m_text->setFullText(text);
    updateGeometry();
}

QString SymbolTextLabel::text() const
{
    return m_text->fullText();
}

QLabel *SymbolTextLabel::textLabel() const
{
    return m_text;
}

void SymbolTextLabel::applyIcon()
{
    const QIcon icon = symbolIcon(m_symbol, m_color);
    // A null icon clears the pixmap, so the previous symbol does not linger.
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(m_icon->size()));
}

int RowFit::idealWidth(std::initializer_list<int> itemWidths, int spacing, int padding)
{
    // Widths 40, 0 and 60 with spacing 8 and padding 6 give 12 + 100 + 16 = 128: the spacer of
    // width 0 still costs a gap on either side.
    int total = 2 * padding;
    for (int width : itemWidths)
        total += width;
    if (itemWidths.size() > 1)
        total += spacing * int(itemWidths.size() - 1);
    return total;
}
