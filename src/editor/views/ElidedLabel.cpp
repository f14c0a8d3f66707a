/*
 * Keeps the full text apart from what the label shows and works out the shown text anew whenever
 * the text, the line limit or the width changes. The size hints work with this: the preferred
 * width comes from the full text while the minimum width is zero, so a layout can narrow the label
 * and the resize then shortens the text.
 */
#include "editor/views/ElidedLabel.h"

#include <QResizeEvent>
#include <QTextLayout>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    if (m_mirrorsToolTip)
        setToolTip(text);
    elide();
    updateGeometry();
}

void ElidedLabel::setLineLimit(int lines)
{
    lines = qMax(1, lines);
    if (lines == m_lines)
        return;
    m_lines = lines;
    setWordWrap(lines > 1);
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The height follows the lines on show, not the limit: with a limit of 3 and a text that wraps
    // into 2, one separator gives 2 line heights.
    if (m_lines > 1)
        return {0, fontMetrics().lineSpacing() * qMin(m_lines, int(text().count(QChar::LineSeparator)) + 1) +
                       contentsMargins().top() + contentsMargins().bottom()};
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    if (m_lines > 1)
        return {fontMetrics().horizontalAdvance(m_full) + 2, minimumSizeHint().height()};
    return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    const int available = qMax(width() - contentsMargins().left() - contentsMargins().right(), 1);
    if (m_lines == 1) {
        setText(fontMetrics().elidedText(m_full, m_mode, available));
        return;
    }
    // Whole lines as the text wraps, the last one shortened at its end.
    QTextLayout layout(m_full, font());
    layout.beginLayout();
    QStringList lines;
    qsizetype consumed = 0;
    while (lines.size() < m_lines - 1) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(available);
        lines.append(m_full.mid(line.textStart(), line.textLength()));
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // With a limit of 3, at most 2 lines are laid out whole and what is left becomes the third; a
    // text that ends earlier adds nothing here.
    if (consumed < m_full.size())
        lines.append(fontMetrics().elidedText(m_full.mid(consumed), Qt::ElideRight, available));
    const QString shown = lines.join(QChar::LineSeparator);
    // The comparison ends the chain of new geometry, resize and elision once the lines have
    // settled.
    if (shown != text()) {
        setText(shown);
        updateGeometry();
    }
}
