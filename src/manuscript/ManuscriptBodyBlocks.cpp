#include "manuscript/ManuscriptBodyBlocks.h"

#include <algorithm>

#include "app/TextUnits.h"
#include "chapters/ChapterNames.h"
#include "intelligence/ProjectIntelligenceService.h"

namespace {

constexpr QChar kIdeographicSpace(0x3000);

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

// What each character of a line is once its marks are read: a mark taken
// out, or text with the emphasis that covers it (depths, as emphasis nests).
struct InlineReading {
    std::vector<char> dropped;
    std::vector<int> bold;   // changes of depth, summed along the line
    std::vector<int> italic; // the same
    std::vector<char> code;
    std::vector<char> struck;

    explicit InlineReading(qsizetype size)
        : dropped(size_t(size), 0)
        , bold(size_t(size) + 1, 0)
        , italic(size_t(size) + 1, 0)
        , code(size_t(size), 0)
        , struck(size_t(size), 0)
    {
    }
    void cover(std::vector<int> &depth, qsizetype from, qsizetype to)
    {
        ++depth[size_t(from)];
        --depth[size_t(to)];
    }
};

// "`code`": a backtick opens, the next one after something closes; what lies
// between is the writer's text, marks and all.
void readCodeSpans(QStringView text, InlineReading &reading)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'`')
            continue;
        const qsizetype close = text.indexOf(u'`', i + 2);
        if (close < 0)
            continue;
        reading.dropped[size_t(i)] = reading.dropped[size_t(close)] = 1;
        for (qsizetype k = i + 1; k < close; ++k)
            reading.code[size_t(k)] = 1;
        i = close;
    }
}

// "~~struck~~", outside code: the marks go, the text between stays (its
// emphasis read as any other).
void readStrikeThrough(QStringView text, InlineReading &reading)
{
    const auto isMark = [&](qsizetype at) {
        return at + 1 < text.size() && text[at] == u'~' && text[at + 1] == u'~' && !reading.code[size_t(at)] &&
               !reading.code[size_t(at + 1)] && !reading.dropped[size_t(at)];
    };
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (!isMark(i))
            continue;
        qsizetype close = i + 3;
        while (close + 1 < text.size() && !isMark(close))
            ++close;
        if (close + 1 >= text.size())
            return;
        for (const qsizetype at : {i, i + 1, close, close + 1})
            reading.dropped[size_t(at)] = 1;
        for (qsizetype k = i + 2; k < close; ++k)
            reading.struck[size_t(k)] = 1;
        i = close + 1;
    }
}

// A run of stars. It may open an emphasis when a character follows that is
// no space, and close one when a character before it is no space: the
// writer's "3 * 4" is text. (CommonMark asks more of a run beside
// punctuation, which a Chinese line's “”《》 would never meet.)
struct StarRun {
    qsizetype at = 0;
    int length = 0; // as written
    int left = 0;   // not yet used by an emphasis
    bool canOpen = false;
    bool canClose = false;
};

// "*italic*", "**bold**", "***both***" and their nestings, as CommonMark
// pairs delimiter runs: each closing run takes the nearest run before it
// that may open, two stars for bold when both have two left, else one for
// italic, the used stars those nearest the text between; runs between the
// two are left as text. So "***灯***" is bold italic and "*a**b*" italic
// around a literal "**".
void readEmphasis(QStringView text, InlineReading &reading)
{
    std::vector<StarRun> runs;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'*' || reading.code[size_t(i)])
            continue;
        qsizetype end = i;
        while (end < text.size() && text[end] == u'*' && !reading.code[size_t(end)])
            ++end;
        StarRun run;
        run.at = i;
        run.length = run.left = int(end - i);
        run.canOpen = end < text.size() && !TextUnits::isWhitespace(text[end].unicode());
        run.canClose = i > 0 && !TextUnits::isWhitespace(text[i - 1].unicode());
        runs.push_back(run);
        i = end - 1;
    }
    std::vector<size_t> openers;
    for (size_t c = 0; c < runs.size(); ++c) {
        StarRun &closer = runs[c];
        while (closer.canClose && closer.left > 0) {
            // The nearest opener; a run that could also close pairs with one
            // whose lengths sum to a multiple of three only when both are.
            auto found = std::find_if(openers.rbegin(), openers.rend(), [&](size_t o) {
                const StarRun &opener = runs[o];
                const bool either = opener.canClose || closer.canOpen;
                return !(either && (opener.length + closer.length) % 3 == 0 &&
                         (opener.length % 3 != 0 || closer.length % 3 != 0));
            });
            if (found == openers.rend())
                break;
            StarRun &opener = runs[*found];
            const int use = opener.left >= 2 && closer.left >= 2 ? 2 : 1;
            const qsizetype from = opener.at + opener.left;
            const qsizetype to = closer.at + (closer.length - closer.left);
            for (qsizetype k = from - use; k < from; ++k)
                reading.dropped[size_t(k)] = 1;
            for (qsizetype k = to; k < to + use; ++k)
                reading.dropped[size_t(k)] = 1;
            reading.cover(use == 2 ? reading.bold : reading.italic, from, to);
            opener.left -= use;
            closer.left -= use;
            // The runs between the two stay text.
            openers.erase(found.base(), openers.end());
            if (opener.left == 0)
                openers.pop_back();
        }
        if (closer.left > 0 && closer.canOpen)
            openers.push_back(c);
    }
}

void appendRun(QList<ManuscriptInlineRun> &runs, QChar c, const ManuscriptInlineRun &style)
{
    if (!runs.isEmpty()) {
        ManuscriptInlineRun &last = runs.last();
        if (last.bold == style.bold && last.italic == style.italic && last.code == style.code &&
            last.struck == style.struck) {
            last.text += c;
            return;
        }
    }
    runs.append(style);
    runs.last().text = QString(c);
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
        line.indent = manuscriptParagraphIndent(raw.first(trimmed.data() - raw.data()));
    }
    return line;
}

QString manuscriptParagraphIndent(QStringView line)
{
    QString indent;
    for (const QChar c : line) {
        if (c == kIdeographicSpace)
            indent += c;
        else if (!TextUnits::isWhitespace(c.unicode()))
            break;
    }
    return indent;
}

QList<ManuscriptInlineRun> manuscriptInlineRuns(QStringView text)
{
    QList<ManuscriptInlineRun> runs;
    if (!holdsInlineMarks(text)) {
        if (!text.isEmpty())
            runs.append({text.toString()});
        return runs;
    }
    InlineReading reading(text.size());
    readCodeSpans(text, reading);
    readStrikeThrough(text, reading);
    readEmphasis(text, reading);
    int bold = 0;
    int italic = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bold += reading.bold[size_t(i)];
        italic += reading.italic[size_t(i)];
        if (reading.dropped[size_t(i)])
            continue;
        ManuscriptInlineRun style;
        style.bold = bold > 0;
        style.italic = italic > 0;
        style.code = reading.code[size_t(i)] != 0;
        style.struck = reading.struck[size_t(i)] != 0;
        appendRun(runs, text[i], style);
    }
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
