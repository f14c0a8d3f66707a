#include "app/TextUnits.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QChar>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include "app/TextExcerpt.h"

namespace TextUnits {

namespace {

// Units that stand alone: printable ASCII, tab and line feed, Latin-1, the
// general punctuation, CJK punctuation (without its combining tone marks),
// the ideographs and the full-width forms. None of them joins the unit
// before or after it (no CR, mark, joiner, prepend, Hangul, regional
// indicator or surrogate), so two of them in a row always have a cluster
// boundary between them.
bool standsAloneByRange(char16_t unit)
{
    return (unit >= 0x20 && unit <= 0x7E) || unit == u'\n' || unit == u'\t' || (unit >= 0xA0 && unit <= 0xFF) ||
           (unit >= 0x2010 && unit <= 0x2027) || (unit >= 0x2030 && unit <= 0x205E) ||
           (unit >= 0x3000 && unit <= 0x3029) || (unit >= 0x3030 && unit <= 0x303F) ||
           (unit >= 0x3400 && unit <= 0x4DBF) || (unit >= 0x4E00 && unit <= 0x9FFF) ||
           (unit >= 0xFF01 && unit <= 0xFF5E);
}

// One bit per UTF-16 unit (8 KB), made once on first use by any thread.
const std::array<quint64, 1024> &standsAloneBits()
{
    static const std::array<quint64, 1024> bits = [] {
        std::array<quint64, 1024> table{};
        for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
            if (standsAloneByRange(char16_t(unit)))
                table[unit >> 6] |= quint64(1) << (unit & 63);
        }
        return table;
    }();
    return bits;
}

inline bool standsAlone(const std::array<quint64, 1024> &bits, char16_t unit)
{
    return (bits[unit >> 6] >> (unit & 63)) & 1;
}

qsizetype clusterCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

qsizetype graphemeCount(QStringView text)
{
    // Units that stand alone count one each; every other stretch, from a
    // boundary to the next pair of such units (a boundary too), goes to the
    // boundary finder, which sees in it what it would see in the whole text.
    // A book's text or a multi-MB store is nearly all of the first kind.
    const qsizetype size = text.size();
    const char16_t *units = text.utf16();
    const std::array<quint64, 1024> &bits = standsAloneBits();
    qsizetype count = 0;
    for (qsizetype i = 0; i < size;) {
        qsizetype run = i;
        while (run < size && standsAlone(bits, units[run]))
            ++run;
        if (run == size)
            return count + (size - i);
        // Each unit of the run but its last is followed by one that stands alone.
        qsizetype start = i;
        if (run > i) {
            count += run - 1 - i;
            start = run - 1;
        }
        // From `start` (a boundary) to the next pair of units that stand alone.
        qsizetype end = run + 1;
        while (end < size && !(standsAlone(bits, units[end - 1]) && standsAlone(bits, units[end])))
            ++end;
        count += clusterCount(text.sliced(start, end - start));
        i = end;
    }
    return count;
}

namespace {

// Offset of the boundary after `count` grapheme clusters, or text.size().
qsizetype boundaryAfter(QStringView text, qsizetype count)
{
    if (count <= 0)
        return 0;
    if (count >= text.size()) // a character takes at least one unit
        return text.size();
    // The rules place a boundary by what comes before it and the one
    // character after it, so the boundaries inside a head of the text, short
    // of its cut end, are those of the whole text: a growing head spares
    // analysing all of a long text for a short prefix.
    for (qsizetype window = count * 4 + 16;; window *= 2) {
        qsizetype length = std::min(window, text.size());
        if (length < text.size() && text[length - 1].isHighSurrogate())
            ++length;
        const bool whole = length == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), length);
        qsizetype seen = 0;
        qsizetype position = 0;
        while ((position = finder.toNextBoundary()) != -1) {
            if (++seen == count && (whole || position < length))
                return position;
        }
        if (whole)
            return text.size();
    }
}

// Offset where the last `count` grapheme clusters of `text` (which starts at
// a boundary) begin; none when it has fewer. The end of the text is analysed
// from a unit pair that stands alone (a boundary whatever comes before it),
// so a long text is never analysed whole.
std::optional<qsizetype> lastClustersStart(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.size();
    const qsizetype size = text.size();
    const char16_t *units = text.utf16();
    const std::array<quint64, 1024> &bits = standsAloneBits();
    std::vector<qsizetype> starts;
    for (qsizetype window = count * 2 + 16;; window *= 2) {
        qsizetype from = std::max<qsizetype>(size - window, 0);
        while (from > 0 && !(standsAlone(bits, units[from - 1]) && standsAlone(bits, units[from])))
            --from;
        const QStringView rest = text.sliced(from);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest.data(), rest.size());
        starts.clear();
        qsizetype position = 0;
        while (position < rest.size()) {
            starts.push_back(position);
            position = finder.toNextBoundary();
            if (position == -1)
                break;
        }
        const qsizetype clusters = qsizetype(starts.size());
        if (clusters >= count)
            return from + starts[size_t(clusters - count)];
        if (from == 0)
            return std::nullopt;
    }
}

qsizetype boundaryBefore(QStringView text, qsizetype count)
{
    return lastClustersStart(text, count).value_or(0);
}

// The boundary `count` clusters from `position` towards `step` (−1 before,
// +1 after), `position` first moved to a boundary that way; the finder runs
// over `size` units.
qsizetype clustersAway(QTextBoundaryFinder &finder, qsizetype position, qsizetype count, int step, qsizetype size)
{
    finder.setPosition(position);
    qsizetype at = position;
    if (!finder.isAtBoundary())
        at = step < 0 ? finder.toPreviousBoundary() : finder.toNextBoundary();
    for (qsizetype i = 0; i < count; ++i) {
        if ((step < 0 && at <= 0) || (step > 0 && at >= size))
            break;
        at = step < 0 ? finder.toPreviousBoundary() : finder.toNextBoundary();
    }
    return std::clamp<qsizetype>(at, 0, size);
}

QStringView trimmedView(QStringView text, bool front, bool back)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (front && begin < end && isWhitespace(text[begin].unicode()))
        ++begin;
    while (back && end > begin && isWhitespace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

QString joinedExcerpt(QStringView first, QStringView last)
{
    const QStringView marker = u"\n\n[...中段省略，保留前部调用闸门与末尾终检...]\n\n";
    QString excerpt;
    excerpt.reserve(first.size() + marker.size() + last.size());
    excerpt.append(first).append(marker).append(last);
    return excerpt;
}

} // namespace

QString graphemePrefix(QStringView text, qsizetype count)
{
    return text.left(boundaryAfter(text, count)).toString();
}

QString graphemeSuffix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return {};
    const qsizetype total = graphemeCount(text);
    if (count >= total)
        return text.toString();
    return text.mid(boundaryAfter(text, total - count)).toString();
}

std::optional<GraphemeHeadAndTail> graphemeHeadAndTail(QStringView text, qsizetype head, qsizetype tail,
                                                       qsizetype longerThan)
{
    // A cluster holds at least one code unit, so a text this short has no more clusters.
    if (text.size() <= longerThan)
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    GraphemeHeadAndTail cut;
    cut.headEnd = head > 0 ? text.size() : 0;
    // Forward only as far as the head and the length check need.
    const qsizetype walk = std::max(longerThan + 1, head);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < walk && (position = finder.toNextBoundary()) != -1) {
        if (++seen == head)
            cut.headEnd = position;
    }
    if (seen <= longerThan)
        return std::nullopt;
    cut.tailStart = text.size();
    if (tail > 0) {
        finder.toEnd();
        for (qsizetype back = 0; back < tail && cut.tailStart > 0; ++back)
            cut.tailStart = std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    }
    return cut;
}

QString headTailExcerpt(QStringView text, qsizetype headLength, qsizetype tailLength)
{
    const QStringView trimmed = trimmedView(text, true, true);
    const qsizetype head = std::max<qsizetype>(headLength, 0);
    const qsizetype tail = std::max<qsizetype>(tailLength, 0);
    // More than head + tail + 200 characters when a boundary stands after that many.
    if (boundaryAfter(trimmed, head + tail + 200) >= trimmed.size())
        return trimmed.toString();
    return joinedExcerpt(trimmed.left(boundaryAfter(trimmed, head)), trimmed.sliced(boundaryBefore(trimmed, tail)));
}

std::optional<QString> headTailExcerptOfEnds(QStringView first, QStringView last, qsizetype headLength,
                                             qsizetype tailLength)
{
    const QStringView front = trimmedView(first, true, false);
    const QStringView back = trimmedView(last, false, true);
    const qsizetype head = std::max<qsizetype>(headLength, 0);
    const qsizetype tail = std::max<qsizetype>(tailLength, 0);
    // The front alone must show more than head + tail + 200 characters; its
    // boundaries short of its cut end are those of the whole text.
    if (boundaryAfter(front, head + tail + 200) >= front.size())
        return std::nullopt;
    // The back is read from its first certain boundary on.
    const char16_t *units = back.utf16();
    const std::array<quint64, 1024> &bits = standsAloneBits();
    qsizetype anchor = 1;
    while (anchor < back.size() && !(standsAlone(bits, units[anchor - 1]) && standsAlone(bits, units[anchor])))
        ++anchor;
    if (anchor >= back.size())
        return std::nullopt;
    const std::optional<qsizetype> start = lastClustersStart(back.sliced(anchor), tail);
    if (!start)
        return std::nullopt;
    return joinedExcerpt(front.left(boundaryAfter(front, head)), back.sliced(anchor + *start));
}

GraphemeWindow graphemesAround(QStringView text, qsizetype start, qsizetype end, qsizetype count)
{
    const qsizetype size = text.size();
    start = std::clamp<qsizetype>(start, 0, size);
    end = std::clamp<qsizetype>(end, start, size);
    count = std::max<qsizetype>(count, 0);
    const char16_t *units = text.utf16();
    const std::array<quint64, 1024> &bits = standsAloneBits();
    const auto certain = [&](qsizetype at) {
        return standsAlone(bits, units[at - 1]) && standsAlone(bits, units[at]);
    };
    // A stretch from a certain boundary before the window to one after it
    // has the boundaries the whole text has inside it; it grows while the
    // walk reaches one of its ends short of the text's.
    for (qsizetype margin = count * 4 + 16;; margin *= 2) {
        qsizetype from = std::max<qsizetype>(start - margin, 0);
        while (from > 0 && !certain(from))
            --from;
        qsizetype to = std::min(end + margin, size);
        while (to < size && !certain(to))
            ++to;
        const qsizetype length = to - from;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data() + from, length);
        const qsizetype before = clustersAway(finder, start - from, count, -1, length);
        const qsizetype after = clustersAway(finder, end - from, count, +1, length);
        if ((before > 0 || from == 0) && (after < length || to == size))
            return {from + before, from + after};
    }
}

QString lowerCased(const QString &text)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && ((units[i] < 0x80 && !(units[i] >= u'A' && units[i] <= u'Z')) ||
                        (units[i] >= 0x3000 && units[i] <= 0x9FFF)))
        ++i;
    return i == size ? text : text.toLower();
}

QString textOfUtf8(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

QString headTailExcerptOfUtf8(QByteArrayView utf8, qsizetype headLength, qsizetype tailLength)
{
    // Ends of this many bytes hold the characters an excerpt keeps, unless
    // long clusters or blank runs need more: then the whole text is decoded.
    const qsizetype window =
        (std::max<qsizetype>(headLength, 0) + std::max<qsizetype>(tailLength, 0) + 201) * 8 + 256;
    if (utf8.size() > 2 * window) {
        // Whole characters only: the first window without its last one, the
        // last without the bytes of a character cut at its start.
        QByteArrayView first = utf8.first(window);
        qsizetype end = first.size();
        while (end > 0 && (static_cast<unsigned char>(first[end - 1]) & 0xC0) == 0x80)
            --end;
        first = first.first(std::max<qsizetype>(end - 1, 0));
        QByteArrayView last = utf8.last(window);
        qsizetype start = 0;
        while (start < last.size() && (static_cast<unsigned char>(last[start]) & 0xC0) == 0x80)
            ++start;
        if (auto excerpt = headTailExcerptOfEnds(textOfUtf8(first), textOfUtf8(last.sliced(start)),
                                                 headLength, tailLength))
            return std::move(*excerpt);
    }
    return headTailExcerpt(textOfUtf8(utf8), headLength, tailLength);
}

qsizetype nonWhitespaceCharacterCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    // A text whose every unit stands alone (most of a book) needs no boundary analysis.
    const std::array<quint64, 1024> &bits = standsAloneBits();
    qsizetype alone = 0;
    qsizetype checked = 0;
    for (; checked < text.size() && standsAlone(bits, text[checked].unicode()); ++checked)
        alone += isWhitespace(text[checked].unicode()) ? 0 : 1;
    if (checked == text.size())
        return alone;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    qsizetype start = 0;
    qsizetype end = 0;
    while ((end = finder.toNextBoundary()) != -1) {
        if (end > start) {
            char32_t first = text[start].unicode();
            if (text[start].isHighSurrogate() && start + 1 < end && text[start + 1].isLowSurrogate())
                first = QChar::surrogateToUcs4(text[start], text[start + 1]);
            if (!isWhitespace(first))
                ++count;
        }
        start = end;
    }
    return count;
}

qsizetype unicodeScalarCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

qsizetype nonBlankCharacterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!isWhitespace(ch) && !isLineBreak(ch))
            ++count;
    }
    return count;
}

bool isLineBreak(char32_t ch)
{
    return ch == U'\n' || ch == U'\r' || ch == 0x0B || ch == 0x0C || ch == 0x85 || ch == 0x2028 || ch == 0x2029;
}

bool isPunctuationOrSymbol(char32_t ch)
{
    switch (QChar::category(ch)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

bool isLetterMarkOrNumber(char32_t ch)
{
    switch (QChar::category(ch)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QStringList splitAtCodePoints(QStringView text, bool (*isBreak)(char32_t))
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        char32_t code = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (isBreak(code)) {
            if (i > start)
                pieces.append(text.sliced(start, i - start).toString());
            start = i + width;
        }
        i += width;
    }
    if (text.size() > start)
        pieces.append(text.sliced(start).toString());
    return pieces;
}

bool isWhitespace(char32_t ch)
{
    if (ch == U'\t' || ch == U' ' || isLineBreak(ch))
        return true;
    // No space separator lies below U+00A0 or past U+3000: the letters and
    // ideographs of a book, asked about once each, skip the table.
    if (ch < 0xA0 || ch > 0x3000)
        return false;
    return QChar::category(ch) == QChar::Separator_Space;
}

namespace {

template <typename Predicate>
QStringView trimmedViewWhere(QStringView text, Predicate trims)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trims(text[begin]))
        ++begin;
    while (end > begin && trims(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

template <typename Predicate>
QString trimmedWhere(QStringView text, Predicate trims)
{
    return trimmedViewWhere(text, trims).toString();
}

// Lines end at every character `isBreak` accepts; "\r\n" stays one break.
template <typename Predicate>
QStringList splitWhere(QStringView text, Predicate isBreak)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (isBreak(ch)) {
            lines.append(text.mid(start, i - start).toString());
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    lines.append(text.mid(start).toString());
    return lines;
}

} // namespace

QString trimmed(QStringView text)
{
    return trimmedView(text).toString();
}

QStringView trimmedView(QStringView text)
{
    return trimmedViewWhere(text, [](QChar c) { return isWhitespace(c.unicode()); });
}

QString trimmedKeepingIndent(QStringView text)
{
    qsizetype first = 0;
    while (first < text.size() && isWhitespace(text[first].unicode()))
        ++first;
    if (first == text.size())
        return QString();
    qsizetype begin = first;
    while (begin > 0 && !isLineBreak(text[begin - 1].unicode()))
        --begin;
    qsizetype end = text.size();
    while (end > first && isWhitespace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin).toString();
}

bool isSpace(char32_t ch)
{
    return ch == U'\t' || QChar::category(ch) == QChar::Separator_Space;
}

QString trimmedOfSpaces(QStringView text)
{
    return trimmedWhere(text, [](QChar c) { return isSpace(c.unicode()); });
}

QString trimmedOf(QStringView text, QStringView characters)
{
    return trimmedWhere(text, [characters](QChar c) { return characters.contains(c); });
}

bool isBlank(QStringView text)
{
    for (QChar ch : text) {
        if (!isWhitespace(ch.unicode()))
            return false;
    }
    return true;
}

bool containsCaseInsensitive(QStringView haystack, QStringView needle)
{
    return !needle.isEmpty() && haystack.contains(needle, Qt::CaseInsensitive);
}

bool codePointLess(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates (U+D800–U+DFFF) stand for code points above U+FFFF, so
        // in code-point order they come after U+E000–U+FFFF: move them above.
        const auto rank = [](char16_t unit) {
            return unit >= 0xE000 ? unit - 0x800 : unit >= 0xD800 ? unit + 0x2000 : int(unit);
        };
        return rank(x) < rank(y);
    }
    return a.size() < b.size();
}

QStringList splitLines(QStringView text)
{
    return splitWhere(text, [](QChar c) { return c == u'\n' || c == u'\r'; });
}

QStringList splitAtLineBreaks(QStringView text)
{
    return splitWhere(text, [](QChar c) { return isLineBreak(c.unicode()); });
}

} // namespace TextUnits
