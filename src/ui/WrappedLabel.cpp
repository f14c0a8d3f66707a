#include "ui/WrappedLabel.h"

#include <climits>
#include <cmath>

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

namespace {

// The measures of every wrapped label, by what they depend on. Forgotten
// all at once when they grow past the limit (texts change while a view lives).
struct SharedMeasures {
    QHash<QString, int> heights;
    QHash<QString, std::pair<QSize, QSize>> hints;
    // The least width at which the text breaks only at its line breaks, and
    // its height from there on (a width of INT_MAX: not known).
    QHash<QString, std::pair<int, int>> unbroken;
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

// The text as last laid out for painting, and what it was laid out for.
struct WrappedLabel::Painted {
    QString text;
    QFont font;
    QSize size;
    int flags = 0;
    QTextLayout layout;
    qreal width = 0;
    qreal height = 0;
    // Every line of the text was laid out (none cut off below).
    bool complete = false;
    // The widths between which the lines break where they do (for a text
    // not wrapped, any).
    int narrowest = 0;
    int widest = INT_MAX;

    // Whether laying the same text out at `other` gives these lines.
    bool holdsFor(QSize other) const
    {
        const bool sameCut = other.height() == size.height() || (complete && height < other.height());
        return sameCut && other.width() >= narrowest && other.width() <= widest;
    }
};

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent, Hints hints)
    : QLabel(parent)
    , m_hints(hints)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

WrappedLabel::~WrappedLabel() = default;

QHash<QString, std::shared_ptr<const WrappedLabel::Painted>> &WrappedLabel::keptLines()
{
    static QHash<QString, std::shared_ptr<const Painted>> lines;
    return lines;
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
    } else if (const std::optional<int> unbroken = unbrokenHeight(width)) {
        height = *unbroken;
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

std::optional<int> WrappedLabel::unbrokenHeight(int width) const
{
    // Only a label measured at another width already: one that is resized.
    bool resized = false;
    for (const Measure &measure : m_measures)
        resized = resized || (measure.width >= 0 && measure.width != width);
    // What QLabel measures as a plain string in its contents, less its margins.
    if (!resized || !wordWrap() || textFormat() != Qt::PlainText || text().isEmpty() || indent() > 0 ||
        frameWidth() != 0 || buddy() != nullptr || minimumSize() != QSize(0, 0) ||
        (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) ||
        text().contains(u'\t'))
        return std::nullopt;
    QHash<QString, std::pair<int, int>> &known = sharedMeasures().unbroken;
    const QString key = measureKey();
    auto found = known.constFind(key);
    if (found == known.cend()) {
        // The widest of the text's own lines, laid out without wrapping.
        const auto lines = layOut(text(), font(), QSize(0, INT_MAX), 0);
        const QMargins m = contentsMargins();
        const int from = int(std::ceil(lines->width)) + 2 * margin() + m.left() + m.right();
        // From there on the lines are the text's own: QLabel's answer there
        // and far wider is the same (else the width is not taken as known).
        const int height = QLabel::heightForWidth(from);
        const bool same = QLabel::heightForWidth(from + 4096) == height;
        if (known.size() >= kSharedMeasureLimit)
            known.clear();
        found = known.insert(key, {same ? from : INT_MAX, height});
    }
    if (width < found->first)
        return std::nullopt;
    return found->second;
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
    if (m_fontKey.isEmpty())
        m_fontKey = font().key();
    key += m_fontKey;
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

bool WrappedLabel::drawsPlainText() const
{
    if (textFormat() != Qt::PlainText || text().isEmpty() || !isEnabled() || frameWidth() != 0 || indent() > 0 ||
        buddy() != nullptr || (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) ||
        (alignment() & Qt::AlignJustify) || text().isRightToLeft())
        return false;
    const QFont &f = font();
    if (f.underline() || f.overline() || f.strikeOut())
        return false;
    // Styles that draw an item's text as a plain string in the pen of its role.
    const QByteArray styleName = style()->metaObject()->className();
    if (styleName != "QFusionStyle" && styleName != "QWindowsStyle")
        return false;
    // Tabs are expanded to QLabel's stops; such texts are left to it.
    return !text().contains(u'\x9c') && !text().contains(u'\t');
}

// Lays `text` out as QPainter::drawText lays out a string in a rectangle
// of `size` with these flags.
std::shared_ptr<const WrappedLabel::Painted> WrappedLabel::layOut(const QString &text, const QFont &font, QSize size,
                                                                  int flags)
{
    auto painted = std::make_shared<Painted>();
    Painted &p = *painted;
    p.text = text;
    p.font = font;
    p.size = size;
    p.flags = flags;
    QString shown = text;
    for (QChar &c : shown) {
        if (c == u'\r')
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }
    p.layout.setText(shown);
    p.layout.setFont(font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    p.layout.setTextOption(option);
    p.layout.setCacheEnabled(true);
    const bool wrap = flags & Qt::TextWordWrap;
    const qreal lineWidth = wrap ? qMax<qreal>(0, size.width()) : 0x01000000;
    const qreal leading = QFontMetricsF(font).leading();
    qreal height = -leading;
    qreal width = 0;
    p.layout.beginLayout();
    for (;;) {
        QTextLine line = p.layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = qMax(width, line.naturalTextWidth());
        if (height >= size.height())
            break;
    }
    p.layout.endLayout();
    p.width = width;
    p.height = height;
    const int lines = p.layout.lineCount();
    if (lines == 0) {
        p.complete = true;
    } else {
        const QTextLine last = p.layout.lineAt(lines - 1);
        p.complete = last.textStart() + last.textLength() >= shown.size();
    }
    if (wrap) {
        // A narrower width down to the widest line keeps every break (what
        // QTextLine's natural width means); a wider one keeps them only if
        // no line was broken but at a line break or the text's end.
        p.narrowest = int(std::ceil(width));
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = p.layout.lineAt(i);
            const int end = line.textStart() + line.textLength();
            if (end >= shown.size())
                continue;
            if ((end == 0 || shown.at(end - 1) != QChar::LineSeparator) && shown.at(end) != QChar::LineSeparator) {
                p.widest = size.width();
                break;
            }
        }
    }
    return painted;
}

void WrappedLabel::paintEvent(QPaintEvent *event)
{
    if (!drawsPlainText()) {
        m_painted.reset();
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    const int flags = int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) | (wordWrap() ? Qt::TextWordWrap : 0);
    const QFont font = painter.font();
    const bool sameText =
        m_painted && m_painted->text == text() && m_painted->flags == flags && m_painted->font == font;
    // At a new size that breaks and cuts the lines where the last one did, the same lines are drawn.
    if (!sameText || (m_painted->size != area.size() && !m_painted->holdsFor(area.size()))) {
        QHash<QString, std::shared_ptr<const Painted>> &kept = keptLines();
        const QString key = font.key() + u',' + QString::number(flags) + u',' + QString::number(area.width()) + u',' +
            QString::number(area.height()) + u'\n' + text();
        if (const auto found = kept.constFind(key); found != kept.cend() && (*found)->font == font) {
            m_painted = *found;
        } else {
            m_painted = layOut(text(), font, area.size(), flags);
            if (kept.size() >= kSharedMeasureLimit)
                kept.clear();
            kept.insert(key, m_painted);
        }
    }
    const Painted &p = *m_painted;
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    const QRectF r(area);
    qreal yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = r.height() - p.height;
    else if (flags & Qt::AlignVCenter)
        yoff = (r.height() - p.height) / 2;
    qreal xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = r.width() - p.width;
    else if (flags & Qt::AlignHCenter)
        xoff = (r.width() - p.width) / 2;
    const bool clip = !r.contains(QRectF(r.x() + xoff, r.y() + yoff, p.width, p.height));
    if (clip)
        painter.setClipRect(r, Qt::IntersectClip);
    for (int i = 0; i < p.layout.lineCount(); ++i) {
        const QTextLine line = p.layout.lineAt(i);
        const qreal advance = line.horizontalAdvance();
        qreal x = 0;
        if (flags & Qt::AlignRight)
            x = r.width() - advance;
        else if (flags & Qt::AlignHCenter)
            x = (r.width() - advance) / 2;
        line.draw(&painter, QPointF(r.x() + x, r.y() + yoff));
    }
}

void WrappedLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        m_fontKey.clear();
        m_measured = false;
        break;
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
        m_measured = false;
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}
