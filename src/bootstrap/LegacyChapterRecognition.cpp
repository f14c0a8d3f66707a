/*
 * Splits a manuscript's text into chapter candidates by finding heading lines, and gives each
 * candidate a title, a number where one can be read, and a body. legacyChapterCandidates drives
 * the work: it normalises line ends, scans the lines against an ordered pattern list, keeps the
 * headings of the winning pattern, then cuts the text between them. The title, number and body
 * helpers work on one heading at a time and share the expressions compiled below. Text without a
 * heading comes back as one single chapter. Problems are reported as warnings in the result, not
 * as failures.
 */
#include "bootstrap/LegacyChapterRecognition.h"

#include <limits>
#include <vector>

#include <QFileInfo>
#include <QRegularExpression>

#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "chapters/ChapterNames.h"

namespace {

// Used for the split patterns as well as most fixed expressions. Case is ignored, so "CHAPTER IV"
// matches, and with Unicode properties \s also covers the ideographic space U+3000.
constexpr auto kPatternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
constexpr qint64 kLargeManuscriptBytes = 2097152;
constexpr qsizetype kLargeManuscriptCharacters = 300000;

// The fixed expressions, compiled once for the program (matching a compiled
// expression is safe from any thread).
QRegularExpression compiled(const QString &pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression expression(pattern, options);
    expression.optimize();
    return expression;
}

const QRegularExpression &markdownHeadingPrefix()
{
    // Whitespace after the marks is required, so "#12" keeps its mark while "## 12" loses it.
    static const QRegularExpression expression = compiled(QStringLiteral("^\\s*#{1,6}\\s+"), kPatternOptions);
    return expression;
}

const QRegularExpression &typstHeadingPrefix()
{
    static const QRegularExpression expression = compiled(QStringLiteral("^\\s*=+\\s+"), kPatternOptions);
    return expression;
}

const QRegularExpression &bareNumber()
{
    static const QRegularExpression expression = compiled(QStringLiteral("^[0-9]{1,4}$"), kPatternOptions);
    return expression;
}

const QRegularExpression &chapterTitlePrefix()
{
    static const QRegularExpression expression = compiled(
        QStringLiteral("^第\\s*[0-9一二三四五六七八九十百零〇两]+\\s*章\\s*[:：、\\.\\-—]?\\s*"), kPatternOptions);
    return expression;
}

const QRegularExpression &chineseChapterNumeral()
{
    // Not anchored, so the numeral may stand anywhere in the heading. Capture 1 holds the numeral
    // alone, without 第, 章 or the spaces between them.
    static const QRegularExpression expression = compiled(
        QStringLiteral("第\\s*([一二三四五六七八九十百零〇两]+)\\s*章"), QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

bool isBareNumber(QStringView text)
{
    // The length test comes first so that long lines never reach the expression.
    return text.size() <= 4 && bareNumber().match(text).hasMatch();
}

// A trimmed line may carry heading marks only when it starts with one.
bool mayCarryHeadingMarks(QStringView trimmedLine)
{
    return !trimmedLine.isEmpty() && (trimmedLine.front() == u'#' || trimmedLine.front() == u'=');
}

QString withoutFirstMatch(QString text, const QRegularExpression &expression)
{
    const QRegularExpressionMatch match = expression.match(text);
    if (match.hasMatch())
        text.remove(match.capturedStart(), match.capturedLength());
    return text;
}

QString withoutExtension(const QString &name)
{
    // Only the last extension goes: "a.b.txt" gives "a.b". A dot at position 0 does not count, so
    // ".txt" keeps its name instead of becoming empty.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// A line recognised as a heading: where it stands and its trimmed text.
struct HeadingLine {
    qsizetype start = 0; // of the line in the normalised text
    qsizetype end = 0;   // of the line (its LF, or the text's end)
    QString trimmed;
    // Stays at the maximum when no pattern matched and the line was kept only as a bare Markdown
    // number.
    int pattern = std::numeric_limits<int>::max(); // lowest pattern that found it
    bool bareMarkdownNumber = false;               // "## 12"
};

} // namespace

// The order is a priority: once an earlier pattern finds a heading, lines found only by a later
// one no longer count. Reordering the entries therefore changes how a text is split.
const QStringList &defaultLegacyChapterPatterns()
{
    static const QStringList patterns{
        QStringLiteral("^\\s*第\\s*[0-9一二三四五六七八九十百零〇两]+\\s*章.*$"),
        QStringLiteral("^\\s*chapter\\s+([0-9ivxlcdm]+).*$"),
        QStringLiteral("^\\s*[0-9]{1,4}[\\.、\\-\\s].{0,80}$"),
    };
    return patterns;
}

QStringList legacyChapterSplitPatterns(const QString &manualPattern)
{
    // A manual pattern replaces the defaults entirely; blank input counts as no manual pattern.
    const QString manual = TextUnits::trimmed(manualPattern);
    return manual.isEmpty() ? defaultLegacyChapterPatterns() : QStringList{manual};
}

QString legacyCleanHeading(const QString &line)
{
    const QString trimmed = TextUnits::trimmed(line);
    if (!mayCarryHeadingMarks(trimmed))
        return trimmed;
    // Markdown marks are removed first, then Typst marks, so "## 第3章" gives "第3章". Marks with no
    // whitespace after them stay.
    return TextUnits::trimmed(withoutFirstMatch(withoutFirstMatch(trimmed, markdownHeadingPrefix()), typstHeadingPrefix()));
}

QString legacyChapterBody(const QString &heading, const QString &body)
{
    const QString cleanHeading = TextUnits::trimmed(heading);
    // Blank lines go, the first paragraph's "　　" indent stays.
    const QString cleanBody = TextUnits::trimmedKeepingIndent(body);
    if (cleanHeading.isEmpty())
        return cleanBody;
    QString result = cleanHeading.startsWith(u'#') ? cleanHeading : QStringLiteral("## ") + cleanHeading;
    if (!cleanBody.isEmpty())
        result += QStringLiteral("\n\n") + cleanBody;
    return result;
}

QString legacyChapterTitle(const QString &heading, qsizetype index)
{
    QString s = TextUnits::trimmed(legacyCleanHeading(heading));
    // With the full-width colon folded into the plain one, a single search for ':' further down
    // serves both forms.
    s.replace(u'：', u':');
    const QString numbered = QStringLiteral("导入章节") + QString::number(index);
    // "第3章：开端" has the prefix "第3章:" and yields "开端".
    if (const QRegularExpressionMatch prefix = chapterTitlePrefix().match(s); prefix.hasMatch()) {
        const QString rest = TextUnits::trimmed(QStringView(s).mid(prefix.capturedEnd()));
        if (!rest.isEmpty())
            return ChapterNames::sanitizedFileName(rest);
        // "第4章" alone has no title: it stays the chapter's own number form
        // (never "4"), which the import names by its number alone.
        return ChapterNames::sanitizedFileName(TextUnits::trimmed(QStringView(s).first(prefix.capturedEnd())));
    }
    // The fallback name uses the position in the import, not the number in the heading: "## 12" as
    // the second heading becomes "导入章节2".
    if (isBareNumber(s))
        return numbered;
    // Covers headings outside the 第…章 form: "Chapter 3: Dawn" gives "Dawn". With nothing after the
    // colon, the whole heading is used below.
    if (const qsizetype colon = s.indexOf(u':'); colon >= 0) {
        const QString rest = TextUnits::trimmed(QStringView(s).mid(colon + 1));
        if (!rest.isEmpty())
            return ChapterNames::sanitizedFileName(rest);
    }
    const QString words = TextUnits::trimmed(QString(s).remove(u'第').remove(u'章'));
    if (!words.isEmpty())
        return ChapterNames::sanitizedFileName(words);
    return numbered;
}

std::optional<qint64> legacyDetectedChapterNumber(const QString &heading)
{
    const QString c = legacyCleanHeading(heading);
    // At most four ASCII digits get here, so the conversion cannot overflow.
    if (isBareNumber(c))
        return c.toLongLong();
    QString digits;
    bool asciiOnly = true;
    for (const char32_t ch : c.toUcs4()) {
        if (QChar::category(ch) != QChar::Number_DecimalDigit)
            continue;
        // Decimal digits of other scripts, such as the full-width "３", rule out the ASCII reading,
        // and the heading goes on to the numeral search.
        if (ch > U'9')
            asciiOnly = false;
        else
            digits.append(QChar(ch));
    }
    if (asciiOnly && !digits.isEmpty()) {
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        // A digit run too long for 64 bits is not returned; the numeral search still gets its
        // turn.
        if (ok)
            return value;
    }
    if (const QRegularExpressionMatch numeral = chineseChapterNumeral().match(c); numeral.hasMatch())
        return ChapterNames::chineseNumeralValue(numeral.captured(1));
    return std::nullopt;
}

QString legacyLargeManuscriptNote(const QString &path, const QString &text)
{
    // A path that does not exist is not an error: the decision then rests on the text's length
    // alone. Both limits are exclusive, so a file of exactly 2097152 bytes is not large.
    const QFileInfo file(path);
    const bool largeFile = file.exists() && file.size() > kLargeManuscriptBytes;
    // A text of no more UTF-16 units than the limit cannot have more characters.
    const bool longText = !largeFile && text.size() > kLargeManuscriptCharacters &&
                          TextUnits::graphemeCount(text) > kLargeManuscriptCharacters;
    if (!largeFile && !longText)
        return {};
    return QStringLiteral("大稿模式：会先拆章进入标准正文文件，避免单个超大 Markdown 被项目扫描跳过");
}

LegacyChapterRecognition legacyChapterCandidates(const QString &text, const QString &manualPattern,
                                                 const QString &sourceDisplayName)
{
    LegacyChapterRecognition result;
    QString normalized = text;
    if (normalized.contains(u'\r')) {
        // The pairs must be replaced first; otherwise each CR LF would turn into two line ends and
        // add a blank line. All offsets below refer to this normalised text.
        normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalized.replace(u'\r', u'\n');
    }

    const bool manual = !TextUnits::trimmed(manualPattern).isEmpty();
    std::vector<QRegularExpression> patterns;
    for (const QString &pattern : legacyChapterSplitPatterns(manualPattern)) {
        QRegularExpression expression(pattern, kPatternOptions);
        if (!expression.isValid()) {
            // Only a manual pattern's error is reported. Since it stood alone, the pattern list is
            // then empty and only bare Markdown numbers can still be headings.
            if (manual)
                result.warnings.append(QStringLiteral("手动分章正则无法解析：") + expression.errorString());
            continue;
        }
        expression.optimize();
        patterns.push_back(std::move(expression));
    }

    // One pass over the lines. A line is tested only against the patterns up
    // to the best (lowest) one that has found a heading so far: a line that
    // only a later pattern would find can no longer be a heading.
    std::vector<HeadingLine> found;
    // This is -1 when no pattern compiled, which makes the pattern loop below run zero times.
    int best = int(patterns.size()) - 1;
    const QStringView all(normalized);
    qsizetype start = 0;
    while (true) {
        const qsizetype newline = normalized.indexOf(u'\n', start);
        const qsizetype end = newline < 0 ? normalized.size() : newline;
        const QStringView t = TextUnits::trimmedView(all.mid(start, end - start));
        if (!t.isEmpty()) {
            const bool marked = mayCarryHeadingMarks(t);
            const QString cleaned = marked ? legacyCleanHeading(t.toString()) : QString();
            int lowest = std::numeric_limits<int>::max();
            for (int p = 0; p <= best; ++p) {
                // A marked line is tried both as it stands and without its marks: "# 第一章" fails
                // the first default pattern as written but matches once cleaned. Unmarked lines
                // need only one test.
                if (patterns[size_t(p)].match(t).hasMatch() ||
                    (marked && cleaned != t && patterns[size_t(p)].match(cleaned).hasMatch())) {
                    lowest = p;
                    break;
                }
            }
            const bool bareMarkdownNumber =
                marked && markdownHeadingPrefix().match(t).hasMatch() && isBareNumber(cleaned);
            if (lowest <= best || bareMarkdownNumber) {
                // The entry is provisional, because a later line may still lower best. If "1. x"
                // is found by pattern 2 and "第一章" then by pattern 0, the first entry is dropped in
                // the filter after the scan.
                found.push_back(HeadingLine{start, end, t.toString(), lowest, bareMarkdownNumber});
                if (lowest < best)
                    best = lowest;
            }
        }
        if (newline < 0)
            break;
        start = newline + 1;
    }

    // These pointers refer into found, which must not grow or be reordered from here on.
    std::vector<const HeadingLine *> headings;
    for (const HeadingLine &line : found) {
        if (line.pattern == best || line.bareMarkdownNumber)
            headings.push_back(&line);
    }

    if (headings.empty()) {
        result.warnings.append(QStringLiteral("未识别章节标题，已按单章导入。"));
        LegacyImportChapterCandidate candidate;
        candidate.id = newUpperUuidString();
        candidate.sourceHeading = QStringLiteral("未识别章节标题");
        candidate.title = sourceDisplayName.isEmpty() ? QStringLiteral("导入章节")
                                                      : withoutExtension(QFileInfo(sourceDisplayName).fileName());
        candidate.body = normalized;
        candidate.originalOrder = 0;
        candidate.include = true;
        result.chapters.append(std::move(candidate));
        return result;
    }

    // A title page or preface before the first heading belongs to no chapter:
    // say so rather than leave it out unnoticed.
    const qsizetype before = TextUnits::nonWhitespaceCharacterCount(all.left(headings.front()->start));
    if (before > 0)
        result.warnings.append(QStringLiteral("第一个章节标题之前有 %1 字未归入任何章节（书名页或前言）").arg(before));

    const QStringList ids = newUpperUuidStrings(qsizetype(headings.size()));
    result.chapters.reserve(qsizetype(headings.size()));
    for (size_t k = 0; k < headings.size(); ++k) {
        const HeadingLine &heading = *headings[k];
        // The chapter's lines run from the line after the heading to the line
        // before the next heading (or the text's end); none when the next
        // heading follows at once or the heading is the last line.
        const qsizetype bodyStart = heading.end + 1;
        // The -1 leaves out the LF before the next heading. In "第1章 A\nfoo\n第2章 B" the first
        // heading ends at 5 and the next starts at 10, so the body runs from 6 to 9 and is "foo".
        const qsizetype bodyEnd = k + 1 < headings.size() ? headings[k + 1]->start - 1 : normalized.size();
        LegacyImportChapterCandidate candidate;
        candidate.id = ids[qsizetype(k)];
        candidate.sourceHeading = heading.trimmed;
        candidate.title = legacyChapterTitle(heading.trimmed, qsizetype(k) + 1);
        // When the next heading follows at once, bodyEnd is one less than bodyStart; this test
        // keeps a negative length out of mid().
        if (heading.end < normalized.size() && bodyEnd >= bodyStart)
            candidate.body = legacyChapterBody(heading.trimmed, all.mid(bodyStart, bodyEnd - bodyStart).toString());
        candidate.originalOrder = qint64(k);
        candidate.detectedChapterNumber = legacyDetectedChapterNumber(heading.trimmed);
        // A heading without a body stays in the list, merely switched off, so the order numbers
        // have no gaps.
        candidate.include = !candidate.body.isEmpty();
        if (!candidate.include)
            result.warnings.append(QStringLiteral("“") + heading.trimmed + QStringLiteral("” 没有正文内容，导入时默认跳过。"));
        result.chapters.append(std::move(candidate));
    }
    return result;
}
