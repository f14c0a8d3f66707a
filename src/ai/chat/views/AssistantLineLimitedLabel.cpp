#include "ai/chat/views/AssistantLineLimitedLabel.h"

#include <QPainter>
#include <QTextLayout>

#include "app/TextUnits.h"

AssistantLineLimitedLabel::AssistantLineLimitedLabel(int maximumLines, QWidget *parent)
    : QLabel(parent)
    , m_maximumLines(qMax(1, maximumLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void AssistantLineLimitedLabel::setMaximumLines(int lines)
{
    lines = qMax(1, lines);
    if (lines == m_maximumLines)
        return;
    m_maximumLines = lines;
    updateGeometry();
    update();
}

QStringList AssistantLineLimitedLabel::linesAt(int width) const
{
    QStringList shown;
    const QString content = text();
    if (content.isEmpty())
        return shown;
    width = qMax(1, width);
    const QFontMetrics metrics(font());
    const QStringList paragraphs = TextUnits::splitAtLineBreaks(content);
    for (int p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            const bool lastAllowed = shown.size() + 1 == m_maximumLines;
            const int end = line.textStart() + line.textLength();
            const bool more = end < paragraph.size() || p + 1 < paragraphs.size();
            if (lastAllowed && more) {
                // The rest of the paragraph on one line, cut at its tail; a
                // paragraph that fits still ends in "…" when more follow.
                QString rest = paragraph.mid(line.textStart());
                if (end >= paragraph.size())
                    rest += u'…';
                shown.append(metrics.elidedText(rest, Qt::ElideRight, width));
                layout.endLayout();
                return shown;
            }
            shown.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return shown;
}

int AssistantLineLimitedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lines = qMax(1, int(linesAt(width - margins.left() - margins.right()).size()));
    return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

QSize AssistantLineLimitedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &paragraph : TextUnits::splitAtLineBreaks(text()))
        widest = qMax(widest, metrics.horizontalAdvance(paragraph));
    const QMargins margins = contentsMargins();
    const int width = qMin(widest + 1, 720) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize AssistantLineLimitedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right() + 1,
            QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom()};
}

void AssistantLineLimitedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    int y = area.top();
    for (const QString &line : linesAt(area.width())) {
        painter.drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}
