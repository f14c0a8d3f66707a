#include "ui/WrappedLabel.h"

#include <QEvent>

WrappedLabel::WrappedLabel(QWidget *parent, Hints hints)
    : WrappedLabel(QString(), parent, hints)
{
}

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent, Hints hints)
    : QLabel(parent)
    , m_hints(hints)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

int WrappedLabel::heightForWidth(int width) const
{
    if (!m_measured || m_measuredText != text() || m_measuredFormat != textFormat() || m_measuredMargin != margin() ||
        m_measuredIndent != indent()) {
        m_measured = true;
        m_measuredText = text();
        m_measuredFormat = textFormat();
        m_measuredMargin = margin();
        m_measuredIndent = indent();
        for (Measure &measure : m_measures)
            measure = Measure();
    }
    for (const Measure &measure : m_measures) {
        if (measure.width == width)
            return measure.height;
    }
    const int height = QLabel::heightForWidth(width);
    m_measures[m_next] = Measure{width, height};
    m_next = (m_next + 1) % kept;
    return height;
}

QSize WrappedLabel::sizeHint() const
{
    if (m_hints == Hints::standard)
        return QLabel::sizeHint();
    const QMargins m = contentsMargins();
    const int frame = 2 * (margin() + frameWidth());
    return {20 * fontMetrics().averageCharWidth() + frame + m.left() + m.right(),
            fontMetrics().height() + frame + m.top() + m.bottom()};
}

QSize WrappedLabel::minimumSizeHint() const
{
    if (m_hints == Hints::standard)
        return QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    const int frame = 2 * (margin() + frameWidth());
    return {fontMetrics().maxWidth() + frame + m.left() + m.right(), fontMetrics().height() + frame + m.top() + m.bottom()};
}

void WrappedLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
        m_measured = false;
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}
