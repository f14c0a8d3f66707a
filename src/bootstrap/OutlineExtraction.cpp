/*
 * Cuts a markdown outline into heading sections and plain lines, then picks from them by
 * case-insensitive containment of titles or keywords. PreparedOutline does the cutting once in its
 * constructor, and its const methods read that result without changing it. The free functions for
 * sections and keyword lines cut the outline anew per call and follow the same paths. Both kinds
 * of test turn their words into needles through needlesOf and compare them with folded units
 * computed once per title or line. outlineDocumentTitle stands apart: it scans the raw string and
 * stops early.
 */
#include "bootstrap/OutlineExtraction.h"

#include <vector>

#include <QRegularExpression>

#include "app/Regex.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

// Unicode-aware \s: "##\u3000人物" is a heading as "## 人物" is.
const QRegularExpression &headingPattern()
{
    // Built on the first call and shared afterwards; initialization of a local static is
    // thread-safe. The lazy second group leaves trailing white space to the final \s*, so "## A  "
    // captures "A".
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled = Regex::compile(u"^(#{1,6})\\s+(.+?)\\s*$"_s);
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

// Drops empty words, so no needle is built from empty text. With `trim` false a word of spaces
// alone is not empty and stays a needle.
QList<CaseInsensitiveNeedle> needlesOf(const QStringList &words, bool trim)
{
    QList<CaseInsensitiveNeedle> needles;
    needles.reserve(words.size());
    for (const QString &word : words) {
        const QString text = trim ? TextUnits::trimmed(word) : word;
        if (!text.isEmpty())
            needles.append(CaseInsensitiveNeedle(text));
    }
    return needles;
}

QList<OutlineSection> matchingSections(const QList<OutlineSection> &sections,
                                       const QList<CaseInsensitiveNeedle> &titles)
{
    QList<OutlineSection> taken;
    if (titles.isEmpty())
        return taken;
    for (const OutlineSection &section : sections) {
        // Folded once per section and reused for all needles, so more titles do not mean more
        // folding.
        const CaseFoldedUnits units(section.title);
        for (const CaseInsensitiveNeedle &title : titles) {
            if (title.isIn(section.title, units)) {
                taken.append(section);
                // Stops at the first hit; without it a section whose title holds two of the
                // needles would be listed twice.
                break;
            }
        }
    }
    return taken;
}

} // namespace

QString OutlineSection::text() const
{
    // Counts one separator per line, one more than the join needs, so the reserved size covers the
    // joined text.
    qsizetype size = 0;
    for (qsizetype i = firstLine; i < endLine; ++i)
        size += lines.at(i).size() + 1;
    QString joined;
    joined.reserve(size);
    for (qsizetype i = firstLine; i < endLine; ++i) {
        if (i > firstLine)
            joined.append(u'\n');
        joined.append(lines.at(i));
    }
    return TextUnits::trimmed(joined);
}

QList<OutlineSection> outlineHeadingSections(const QString &outline)
{
    QList<OutlineSection> sections;
    const QRegularExpression &pattern = headingPattern();
    if (!pattern.isValid())
        return sections;
    const QStringList lines = TextUnits::splitLines(outline);
    // Indices of the sections whose end has not been seen yet; their levels
    // rise from bottom to top, so a new heading closes a run at the top.
    std::vector<qsizetype> open;
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QStringView line = TextUnits::trimmedView(lines.at(number));
        // A cheap test that spares the regular expression for lines that cannot be headings. Lines
        // such as "#tag" or seven hash marks pass here and fail the pattern, which wants white
        // space after at most six.
        if (!line.startsWith(u'#'))
            continue;
        const QRegularExpressionMatch match = pattern.match(line.toString());
        if (!match.hasMatch())
            continue;
        const int level = int(match.capturedLength(1));
        while (!open.empty() && sections[open.back()].level >= level) {
            sections[open.back()].endLine = number;
            open.pop_back();
        }
        OutlineSection section;
        section.title = TextUnits::trimmed(match.capturedView(2));
        section.level = level;
        section.firstLine = number;
        section.lines = lines;
        // Taken before the append, so the size is the index the new section is about to get.
        // Indices stay valid when the list grows; pointers into it would not.
        open.push_back(sections.size());
        sections.append(std::move(section));
    }
    // Headings still open here met no closing heading, so they run to the end of the outline.
    for (const qsizetype index : open)
        sections[index].endLine = lines.size();
    // A heading line is never blank, so no section has an empty text to drop.
    return sections;
}

QList<OutlineSection> sectionsMatchingTitles(const QList<OutlineSection> &sections, const QStringList &titles)
{
    return matchingSections(sections, needlesOf(titles, true));
}

PreparedOutline::PreparedOutline(const QString &outline)
    : m_sections(outlineHeadingSections(outline))
    , m_lines(TextUnits::splitAtLineBreaks(outline))
{
    // Blank lines get a key too, so m_keys.at(i) belongs to m_lines.at(i). These indices are not
    // those of the sections, whose lines come from a different split.
    m_keys.reserve(m_lines.size());
    for (const QString &line : std::as_const(m_lines)) {
        // The view points into `line`, so the pointer difference is an offset: "  abc" gives start
        // 2 and length 3. linesForKeywords rebuilds the trimmed view from these two numbers.
        const QStringView trimmed = TextUnits::trimmedView(line);
        if (trimmed.isEmpty())
            m_keys.append(LineKey{});
        else
            m_keys.append(LineKey{trimmed.data() - line.data(), trimmed.size(), CaseFoldedUnits(trimmed)});
    }
}

QStringList PreparedOutline::sectionTextsForTitles(const QStringList &titles) const
{
    QStringList texts;
    for (const OutlineSection &section : matchingSections(m_sections, needlesOf(titles, true)))
        texts.append(section.text());
    return texts;
}

QString PreparedOutline::linesForKeywords(const QStringList &keywords, qsizetype limit) const
{
    // The keywords are used as given, untrimmed.
    const QList<CaseInsensitiveNeedle> needles = needlesOf(keywords, false);
    QString taken;
    bool anyTaken = false;
    const auto take = [&](const QString &line) {
        if (anyTaken)
            taken.append(u'\n');
        taken.append(line);
        anyTaken = true;
    };
    int remaining = 0;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines.at(i);
        const LineKey &key = m_keys.at(i);
        const QStringView trimmed = QStringView(line).sliced(key.start, key.length);
        const bool heading = trimmed.startsWith(u'#');
        const auto matched = [&] {
            for (const CaseInsensitiveNeedle &needle : needles) {
                if (needle.isIn(trimmed, key.units))
                    return true;
            }
            return false;
        };
        // Inside an open window a plain line is taken without a test.
        if (!heading && remaining > 0) {
            take(line);
            --remaining;
            continue;
        }
        // A plain line gets here only with no window open, a heading at any time. So a matching
        // heading inside a window starts a new count of 17, while a heading without a match ends
        // the window.
        const bool isMatch = matched();
        if (isMatch && heading) {
            take(line);
            remaining = 17;
        } else if (heading && remaining >= 1) {
            remaining = 0;
        } else if (isMatch && remaining == 0) {
            take(line);
            remaining = 3;
        }
    }
    // Trimmed before the cut, so leading blank space does not use up the limit.
    const QStringView result = TextUnits::trimmedView(taken);
    if (result.isEmpty())
        return kOutlineNothingFoundText.toString();
    return TextUnits::graphemePrefix(result, limit);
}

QString PreparedOutline::sectionsOrKeywordLines(const EngineeringBlockSpec &spec, qsizetype limit) const
{
    const QStringList sections = sectionTextsForTitles(spec.sectionTitles);
    if (!sections.isEmpty())
        return sections.join(u"\n\n---\n\n"_s);
    return u"## "_s + spec.title + u"\n\n"_s + linesForKeywords(spec.lineKeywords, limit);
}

QString PreparedOutline::excerptOrEmpty(const QStringList &keywords) const
{
    // The cut can end on white space, hence the second trim. linesForKeywords answers a miss with
    // a placeholder sentence, not with empty text, so a miss has to be told by how the text
    // starts.
    QString excerpt = TextUnits::trimmed(linesForKeywords(keywords, kOutlineExcerptLimit));
    if (excerpt.startsWith(kOutlineNothingFoundOlderPrefix) || excerpt.startsWith(kOutlineNothingFoundPrefix))
        return {};
    return excerpt;
}

QStringList sectionTextsForTitles(const QString &outline, const QStringList &titles)
{
    QStringList texts;
    for (const OutlineSection &section : sectionsMatchingTitles(outlineHeadingSections(outline), titles))
        texts.append(section.text());
    return texts;
}

QString outlineLinesForKeywords(const QString &outline, const QStringList &keywords, qsizetype limit)
{
    return PreparedOutline(outline).linesForKeywords(keywords, limit);
}

QString sectionsOrKeywordLines(const QString &outline, const EngineeringBlockSpec &spec, qsizetype limit)
{
    return PreparedOutline(outline).sectionsOrKeywordLines(spec, limit);
}

QString outlineExcerptOrEmpty(const QString &outline, const QStringList &keywords)
{
    return PreparedOutline(outline).excerptOrEmpty(keywords);
}

QString outlineDocumentTitle(const QString &outline, const QString &fallback)
{
    // Line by line until the first qualifying one: the title is near the top.
    qsizetype start = 0;
    // The `<=` lets the empty piece after a final line break, or an empty outline, be looked at
    // once; then `start` passes the size and the loop ends. CR LF gives an extra empty piece,
    // which cannot match.
    while (start <= outline.size()) {
        qsizetype end = start;
        while (end < outline.size() && !TextUnits::isLineBreak(outline.at(end).unicode()))
            ++end;
        const QStringView line = TextUnits::trimmedView(QStringView(outline).sliced(start, end - start));
        // Wants one hash mark and an ordinary space, so "## A" does not count. As the line is
        // already trimmed, a lone "#" fails too and the returned title is not empty.
        if (line.startsWith(u"# "))
            return TextUnits::trimmed(line.sliced(2));
        start = end + 1;
    }
    return fallback;
}
