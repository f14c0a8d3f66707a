/*
 * Wraps and paints its own text with QTextLayout instead of leaving that to QLabel. Height and
 * painting both take their lines from linesAt(), which keeps the last layout, so the space
 * reserved matches what is drawn. Changing the text or font needs no extra call: both are part of
 * the cache key, and the next request lays out again.
 */
#include "ai/chat/views/AssistantLineLimitedLabel.h"

#include <QPainter>
#include <QTextLayout>

#include "app/TextUnits.h"

namespace {
// The widest the label asks to be: the assistant's column.
constexpr int kWidestHint = 720;
} // namespace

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
    // A limit below one becomes one, so layOut() can always reach its last allowed line. The limit
    // is in the cache key, so the old lines need no clearing, but the height may change and the
    // parent layout has to be told.
    lines = qMax(1, lines);
    if (lines == m_maximumLines)
        return;
    m_maximumLines = lines;
    updateGeometry();
    update();
}

void AssistantLineLimitedLabel::setMinimumScale(qreal scale)
{
    // A repaint is enough here: scaling applies to one-line labels only, and their height comes
    // from the unscaled font.
    m_minimumScale = qBound(0.5, scale, 1.0);
    update();
}

QFont AssistantLineLimitedLabel::fittedFont(int width) const
{
    QFont fitted = font();
    // Scaling is skipped for a font sized in pixels, whose point size is -1, and for text too long
    // to be worth measuring.
    if (m_minimumScale >= 1 || m_maximumLines != 1 || text().size() > 240 || fitted.pointSizeF() <= 0)
        return fitted;
    const int needed = QFontMetrics(fitted).horizontalAdvance(text());
    if (needed <= width)
        return fitted;
    // With a scale of 0.86, text 200 wide in a width of 180 is drawn at 90 %. In a width of 100 it
    // would need 50 %, so it stops at 86 % and layOut() cuts the rest.
    fitted.setPointSizeF(fitted.pointSizeF() * qMax(m_minimumScale, qreal(width) / needed));
    return fitted;
}

QStringList AssistantLineLimitedLabel::linesAt(int width) const
{
    // One layout pass asks for the height several times, and the paint again.
    const QString key = QString::number(width) + u'/' + QString::number(m_maximumLines) + u'/' +
                        QString::number(m_minimumScale) + u'/' + font().key() +
                        u'/' + text();
    if (key != m_laidOutKey) {
        m_laidOutLines = layOut(width);
        m_laidOutKey = key;
    }
    return m_laidOutLines;
}

QStringList AssistantLineLimitedLabel::layOut(int width) const
{
    QStringList shown;
    const QString content = text();
    if (content.isEmpty())
        return shown;
    width = qMax(1, width);
    const QFont drawn = fittedFont(width);
    const QFontMetrics metrics(drawn);
    const QStringList paragraphs = TextUnits::splitAtLineBreaks(content);
    for (int p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, drawn);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // With a limit of 2, "a", "b" and "c" on separate lines give "a" and "b…": the second
            // line is the last allowed and a paragraph still follows.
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
    // Empty text lays out to no lines but still counts as one, so an empty label keeps its height.
    const int lines = qMax(1, int(linesAt(width - margins.left() - margins.right()).size()));
    return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

QSize AssistantLineLimitedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &paragraph : TextUnits::splitAtLineBreaks(text())) {
        // A paragraph this long is wider than any column: not worth shaping to measure.
        widest = qMax(widest, paragraph.size() > 240 ? kWidestHint : metrics.horizontalAdvance(paragraph));
    }
    const QMargins margins = contentsMargins();
    const int width = qMin(widest + 1, kWidestHint) + margins.left() + margins.right();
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
    const QRect area = contentsRect();
    painter.setFont(fittedFont(area.width()));
    painter.setPen(palette().color(foregroundRole()));
    // The line step uses the unscaled font, as heightForWidth() does, so a shrunken line sits
    // centred in a full-height row.
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    int y = area.top();
    for (const QString &line : linesAt(area.width())) {
        painter.drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}
