/*
 * Makes the labels and buttons shared by the review views and implements SymbolTextLine, a symbol
 * with a text beside it. The factories set an object name and return a widget owned by the given
 * parent. SymbolTextLine picks its kind of label once in the constructor, and setContent() and
 * text() then tell the two kinds apart by a cast.
 */
#include "ai/review/views/ReviewViewParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include "editor/views/ElidedLabel.h"

namespace {

// Formats a colour for a style sheet with three decimals of alpha: white at 0.4 becomes
// rgba(255,255,255,0.400).
QString css(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

QLabel *ReviewParts::plainLabel(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent,
                                const QString &name, bool wrap)
{
    QLabel *label = toneLabel(text, tone, sizeStep, semibold, parent, name);
    // Without this, Qt guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

ElidedLabel *ReviewParts::limitedLabel(int lines, ToneColor tone, int sizeStep, QWidget *parent, const QString &name)
{
    auto *label = new ElidedLabel(Qt::ElideRight, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setLineLimit(lines);
    // Leaves the tooltip to the owner; the write state strip, for one, sets a combined tooltip on
    // the whole card.
    label->setMirrorsToolTip(false);
    styleText(label, tone, sizeStep);
    return label;
}

QPushButton *ReviewParts::commandButton(const QString &title, const QString &symbol, bool prominent, QWidget *parent,
                                        const QString &name)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    // Push buttons in a dialog are auto-default, so without this pressing Enter there could
    // trigger one of them.
    button->setAutoDefault(false);
    button->setProperty("symbol", symbol);
    button->setProperty("prominent", prominent);
    button->setIcon(symbolIcon(symbol, prominent ? QColor(Qt::white) : QColor()));
    if (prominent) {
        const QColor accent = toneColor(ToneColor::accent);
        // The disabled rule repeats the accent at 0.4 opacity, since a fixed background would
        // otherwise look the same in both states.
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: %1; border-radius: 7px; padding: 4px 12px; }"
                           "QPushButton:disabled { background: %2; }")
                .arg(css(accent), css(withOpacity(accent, 0.4))));
    }
    return button;
}

QToolButton *ReviewParts::menuButton(const QString &title, const QString &symbol, QWidget *parent,
                                     const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(title);
    button->setProperty("symbol", symbol);
    button->setIcon(symbolIcon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The menu opens as soon as the button is pressed; the caller still has to attach one with
    // setMenu().
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

// The sign of lines picks the label: 3 gives an elided label of at most three lines, 0 one that
// wraps freely, and -1 a single line without wrapping.
SymbolTextLine::SymbolTextLine(int sizeStep, bool semibold, int lines, QWidget *parent)
    : QWidget(parent)
    , m_sizeStep(sizeStep)
    , m_semibold(semibold)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    m_symbol = new QLabel(this);
    m_symbol->setFixedWidth(16);
    m_symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_symbol, 0, Qt::AlignTop);
    if (lines > 0) {
        m_text = ReviewParts::limitedLabel(lines, m_tone, sizeStep, this, QStringLiteral("lineText"));
    } else {
        m_text = ReviewParts::plainLabel(QString(), m_tone, sizeStep, semibold, this, QStringLiteral("lineText"),
                                         lines == 0);
    }
    layout->addWidget(m_text, 1);
}

// Symbol and style are redone only when they changed, so repeated refreshes with the same content
// stay cheap. m_tone is updated last because both comparisons need the previous tone.
void SymbolTextLine::setContent(const QString &symbol, const QString &text, ToneColor tone)
{
    // An elided label must receive its text through setFullText(), which keeps the whole string
    // for text() to return.
    if (auto *elided = qobject_cast<ElidedLabel *>(m_text))
        elided->setFullText(text);
    else
        m_text->setText(text);
    // The tone is part of the test because the symbol is drawn in that colour.
    if (symbol != m_symbolName || tone != m_tone) {
        m_symbolName = symbol;
        m_symbol->setProperty("symbol", symbol);
        m_symbol->setPixmap(symbolIcon(symbol, toneColor(tone)).pixmap(12, 12));
    }
    // The styled property forces styling on the first call even if the tone equals the initial
    // one; for an elided label this is where the semibold is first applied.
    if (tone != m_tone || !m_text->property("styled").toBool()) {
        styleText(m_text, tone, m_sizeStep, m_semibold);
        m_text->setProperty("styled", true);
    }
    m_tone = tone;
}

// Returns the text that was set, not the shortened form an elided label may display.
QString SymbolTextLine::text() const
{
    if (const auto *elided = qobject_cast<const ElidedLabel *>(m_text))
        return elided->fullText();
    return m_text->text();
}
