#include "ui/WrappedLabel.h"

#include <QEvent>
#include <QHash>

namespace {

// The measures of every wrapped label, by what they depend on. Forgotten
// all at once when they grow past the limit (texts change while a view lives).
struct SharedMeasures {
    QHash<QString, int> heights;
    QHash<QString, std::pair<QSize, QSize>> hints;
};

SharedMeasures &sharedMeasures()
{
    static SharedMeasures measures;
    return measures;
}

constexpr qsizetype kSharedMeasureLimit = 4096;

} // namespace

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
    QHash<QString, int> &shared = sharedMeasures().heights;
    const QString key = measureKey() + u'#' + QString::number(width);
    int height = 0;
    if (const auto found = shared.constFind(key); found != shared.cend()) {
        height = *found;
    } else {
        height = QLabel::heightForWidth(width);
        if (shared.size() >= kSharedMeasureLimit)
            shared.clear();
        shared.insert(key, height);
    }
    m_measures[m_next] = Measure{width, height};
    m_next = (m_next + 1) % kept;
    return height;
}

QSize WrappedLabel::sizeHint() const
{
    if (m_hints == Hints::standard)
        return standardHints().first;
    const QMargins m = contentsMargins();
    const int frame = 2 * (margin() + frameWidth());
    return {20 * fontMetrics().averageCharWidth() + frame + m.left() + m.right(),
            fontMetrics().height() + frame + m.top() + m.bottom()};
}

QSize WrappedLabel::minimumSizeHint() const
{
    if (m_hints == Hints::standard)
        return standardHints().second;
    const QMargins m = contentsMargins();
    const int frame = 2 * (margin() + frameWidth());
    return {fontMetrics().maxWidth() + frame + m.left() + m.right(), fontMetrics().height() + frame + m.top() + m.bottom()};
}

QString WrappedLabel::measureKey() const
{
    const QMargins m = contentsMargins();
    const int numbers[] = {int(textFormat()), margin(),   indent(), int(alignment()), frameWidth(), m.left(), m.top(),
                           m.right(),         m.bottom(), int(wordWrap()), int(layoutDirection()), logicalDpiY()};
    QString key;
    key.reserve(text().size() + 96);
    for (int n : numbers) {
        key += QString::number(n);
        key += u',';
    }
    key += font().key();
    key += u'\n';
    key += text();
    return key;
}

std::pair<QSize, QSize> WrappedLabel::standardHints() const
{
    // Polishing may change the font: the key is taken after it.
    ensurePolished();
    QHash<QString, std::pair<QSize, QSize>> &shared = sharedMeasures().hints;
    const QString key = measureKey();
    if (const auto found = shared.constFind(key); found != shared.cend())
        return *found;
    const std::pair<QSize, QSize> hints{QLabel::sizeHint(), QLabel::minimumSizeHint()};
    if (shared.size() >= kSharedMeasureLimit)
        shared.clear();
    shared.insert(key, hints);
    return hints;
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
