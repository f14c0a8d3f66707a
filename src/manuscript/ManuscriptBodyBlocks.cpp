#include "manuscript/ManuscriptBodyBlocks.h"

#include <algorithm>

#include "app/TextUnits.h"
#include "chapters/ChapterNames.h"
#include "intelligence/ProjectIntelligenceService.h"

namespace {

// The level and text of a Markdown heading line ("## 第一章 雨夜" → 2,
// "第一章 雨夜"), read as the HTML writer reads headings; none for any other
// line (a Typst "=" line included: a chapter here is Markdown).
std::optional<std::pair<int, QString>> markdownHeading(QStringView trimmed)
{
    if (!trimmed.startsWith(u'#'))
        return std::nullopt;
    std::optional<QString> text = ProjectIntelligenceService::headingText(trimmed);
    if (!text)
        return std::nullopt;
    int marks = 0;
    while (marks < trimmed.size() && trimmed[marks] == u'#')
        ++marks;
    return std::pair{std::min(marks, 6), std::move(*text)};
}

bool namesTheSameChapter(QStringView heading, QStringView title, std::optional<qint64> titleNumber)
{
    if (TextUnits::trimmedView(heading) == TextUnits::trimmedView(title))
        return true;
    if (!titleNumber)
        return false;
    return ChapterNames::chapterNumberFromFileName(heading.toString()) == titleNumber;
}

// Where the mark `mark` closes after `from`, with something between; -1 when
// it never does. A "*" that is half of "**" does not close an emphasis, and
// a star after a space closes nothing (as in CommonMark: "3 * 4" is text).
qsizetype closingMark(QStringView text, qsizetype from, QStringView mark)
{
    qsizetype at = from;
    while (true) {
        at = text.indexOf(mark, at);
        if (at < 0)
            return -1;
        const bool doubled = mark == u"*" && at + 1 < text.size() && text[at + 1] == u'*';
        const bool afterSpace = mark.front() == u'*' && TextUnits::isWhitespace(text[at - 1].unicode());
        if (at > from && !doubled && !afterSpace)
            return at;
        at += doubled ? 2 : 1;
    }
}

void appendRun(QList<ManuscriptInlineRun> &runs, QString text, bool bold, bool italic)
{
    if (text.isEmpty())
        return;
    if (!runs.isEmpty() && runs.constLast().bold == bold && runs.constLast().italic == italic) {
        runs.last().text += text;
        return;
    }
    runs.append({std::move(text), bold, italic});
}

// Whether the character may open an inline mark.
bool isMarkCharacter(QChar c)
{
    return c == u'*' || c == u'~' || c == u'`';
}

void parseInline(QList<ManuscriptInlineRun> &runs, QStringView text, bool bold, bool italic)
{
    QString plain;
    qsizetype i = 0;
    while (i < text.size()) {
        // The text up to the next character that may open a mark goes as it is.
        qsizetype next = i;
        while (next < text.size() && !isMarkCharacter(text[next]))
            ++next;
        plain += text.sliced(i, next - i);
        i = next;
        if (i == text.size())
            break;
        // Each mark with the emphasis it gives; code and strike-through are plain.
        struct Mark {
            QStringView mark;
            bool bold;
            bool italic;
            bool literal;
        };
        static constexpr Mark marks[] = {{u"**", true, false, false},
                                         {u"~~", false, false, false},
                                         {u"`", false, false, true},
                                         {u"*", false, true, false}};
        bool matched = false;
        for (const Mark &m : marks) {
            if (!text.sliced(i).startsWith(m.mark))
                continue;
            const qsizetype open = i + m.mark.size();
            // A star before a space opens nothing.
            if (m.mark.front() == u'*' && (open >= text.size() || TextUnits::isWhitespace(text[open].unicode())))
                continue;
            const qsizetype close = closingMark(text, open, m.mark);
            if (close < 0)
                continue;
            appendRun(runs, std::exchange(plain, QString()), bold, italic);
            const QStringView inner = text.sliced(open, close - open);
            if (m.literal)
                appendRun(runs, inner.toString(), bold, italic);
            else
                parseInline(runs, inner, bold || m.bold, italic || m.italic);
            i = close + m.mark.size();
            matched = true;
            break;
        }
        if (!matched)
            plain += text[i++];
    }
    appendRun(runs, std::move(plain), bold, italic);
}

} // namespace

QStringView contentAfterRepeatedHeadings(QStringView title, QStringView content)
{
    const std::optional<qint64> titleNumber = ChapterNames::chapterNumberFromFileName(title.toString());
    bool dropped = false;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = start;
        while (end < content.size() && !TextUnits::isLineBreak(content[end].unicode()))
            ++end;
        const QStringView line = TextUnits::trimmedView(content.sliced(start, end - start));
        if (!line.isEmpty()) {
            const auto heading = markdownHeading(line);
            if (!heading || !namesTheSameChapter(heading->second, title, titleNumber))
                return dropped ? content.sliced(start) : content; // from the line's start: its indent stays
            dropped = true;
        }
        if (end == content.size())
            break;
        start = end + ((content[end] == u'\r' && end + 1 < content.size() && content[end + 1] == u'\n') ? 2 : 1);
    }
    return dropped ? QStringView() : content;
}

bool isSceneBreakLine(QStringView line)
{
    const QStringView trimmed = TextUnits::trimmedView(line);
    if (trimmed.isEmpty())
        return false;
    const QChar mark = trimmed.front();
    if (mark != u'*' && mark != u'-' && mark != u'_')
        return false;
    int marks = 0;
    for (const QChar c : trimmed) {
        if (c == mark)
            ++marks;
        else if (!TextUnits::isSpace(c.unicode()))
            return false;
    }
    return marks >= 3;
}

std::optional<ManuscriptBodyLine> manuscriptBodyLine(QStringView raw)
{
    const QStringView trimmed = TextUnits::trimmedView(raw);
    if (trimmed.isEmpty())
        return std::nullopt;
    ManuscriptBodyLine line;
    if (const auto heading = markdownHeading(trimmed)) {
        line.kind = ManuscriptBodyLine::Kind::heading;
        line.level = heading->first;
        line.text = heading->second;
    } else if (isSceneBreakLine(trimmed)) {
        line.kind = ManuscriptBodyLine::Kind::sceneBreak;
    } else if (trimmed.front() == u'>' && !TextUnits::isBlank(trimmed.sliced(1))) {
        line.kind = ManuscriptBodyLine::Kind::quote;
        line.text = TextUnits::trimmedView(trimmed.sliced(1)).toString();
    } else if (trimmed.size() > 2 &&
               (trimmed.startsWith(u"- ") || trimmed.startsWith(u"* ") || trimmed.startsWith(u"+ ")) &&
               !TextUnits::isBlank(trimmed.sliced(2))) {
        line.kind = ManuscriptBodyLine::Kind::bulletItem;
        line.text = TextUnits::trimmedView(trimmed.sliced(2)).toString();
    } else {
        line.text = trimmed.toString();
        line.indent = raw.first(trimmed.data() - raw.data()).toString();
    }
    return line;
}

QList<ManuscriptInlineRun> manuscriptInlineRuns(QStringView text)
{
    QList<ManuscriptInlineRun> runs;
    parseInline(runs, text, false, false);
    return runs;
}

bool holdsInlineMarks(QStringView text)
{
    // Three vectorised scans: most lines hold none of the three.
    return text.contains(u'*') || text.contains(u'~') || text.contains(u'`');
}

QString manuscriptPlainInlineText(QStringView text)
{
    if (!holdsInlineMarks(text))
        return text.toString();
    QString plain;
    for (const ManuscriptInlineRun &run : manuscriptInlineRuns(text))
        plain += run.text;
    return plain;
}
