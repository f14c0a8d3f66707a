#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QStringView>

// The three ways text is measured in Norvelle, kept in one place:
//  - user-perceived characters (grapheme clusters): counts shown to the writer
//    and "first/last N characters" cuts sent to a model;
//  - UTF-16 code units: editor offsets and ranges (QString, CodeMirror);
//  - Unicode scalar values, where a count of code points is meant.
// Plus the whitespace and line-break rules every trim and split follows.
namespace TextUnits {

// Number of user-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(QStringView text);

// The first / last `count` user-perceived characters; never splits a
// surrogate pair or a combining sequence.
QString graphemePrefix(QStringView text, qsizetype count);
QString graphemeSuffix(QStringView text, qsizetype count);

// Where a text with more than `longerThan` user-perceived characters is cut
// to keep its first `head` and last `tail` of them: the UTF-16 offsets of the
// end of the head and of the start of the tail, from one boundary analysis of
// the text (the same cuts as graphemePrefix and graphemeSuffix). None when the
// text is not longer than that.
struct GraphemeHeadAndTail {
    qsizetype headEnd = 0;
    qsizetype tailStart = 0;
};
std::optional<GraphemeHeadAndTail> graphemeHeadAndTail(QStringView text, qsizetype head, qsizetype tail,
                                                       qsizetype longerThan);

// The offsets `count` user-perceived characters before `start` and after
// `end` (each first moved outward to a cluster boundary), clamped to the
// text: the same cuts as a boundary finder over the whole text gives, found
// by analysing only a stretch around them, so a window in a long text costs
// what the window costs.
struct GraphemeWindow {
    qsizetype start = 0;
    qsizetype end = 0;
};
GraphemeWindow graphemesAround(QStringView text, qsizetype start, qsizetype end, qsizetype count);

// text.toLower(), the text itself (shared, no copy) when each unit is ASCII
// other than a capital or lies in U+3000 to U+9FFF (CJK punctuation, kana,
// ideographs: none has case), found without asking the case tables of each
// character as toLower does.
QString lowerCased(const QString &text);

// A long inclusion of a prompt kept bounded: the text trimmed and, when it
// then has more than head + tail + 200 user-perceived characters, its first
// `headLength` and last `tailLength` of them around the omission marker
// "\n\n[...中段省略，保留前部调用闸门与末尾终检...]\n\n"; else the trimmed
// text whole. Only the two ends are analysed, so a text of many megabytes
// costs what its ends cost.
QString headTailExcerpt(QStringView text, qsizetype headLength, qsizetype tailLength);

// Length in UTF-16 code units (what QString::size() reports).
inline qsizetype utf16Length(QStringView text)
{
    return text.size();
}

// Number of user-perceived characters that are neither whitespace nor line breaks.
qsizetype nonWhitespaceCharacterCount(QStringView text);

// Number of Unicode scalar values (code points).
qsizetype unicodeScalarCount(QStringView text);

// Number of Unicode scalar values that are neither whitespace nor line
// breaks: the measure of chapter lengths and their targets. Unlike
// nonWhitespaceCharacterCount, a character made of two scalars counts twice.
qsizetype nonBlankCharacterCount(QStringView text);

// True for every Unicode space separator (U+3000 included), tab and line breaks.
bool isWhitespace(char32_t ch);
bool isLineBreak(char32_t ch);

// Trims Unicode whitespace and line breaks at both ends.
QString trimmed(QStringView text);
// The same without a copy: a view into `text`.
QStringView trimmedView(QStringView text);
// Trims the blank lines at the start and the whitespace at the end, keeping
// the first line's own leading spaces: a paragraph's "　　" indent survives.
QString trimmedKeepingIndent(QStringView text);
// True for the Unicode space separators (U+3000, U+00A0 among them) and the
// tab, but not line breaks; trimmedOfSpaces trims those at both ends.
bool isSpace(char32_t ch);
QString trimmedOfSpaces(QStringView text);
// Trims the given characters (UTF-16 units) at both ends: trimmedOf(path, u"/").
QString trimmedOf(QStringView text, QStringView characters);
// True when nothing but whitespace and line breaks is in the text.
bool isBlank(QStringView text);
// The text, or `otherwise` in its place when it is empty (a field a prompt
// or a card names with "无", "暂无", "未关联"…).
inline QString orWhenEmpty(const QString &text, const QString &otherwise)
{
    return text.isEmpty() ? otherwise : text;
}

// True for the Unicode letters, marks and numbers (categories L, M, N);
// QChar::isLetterOrNumber leaves out the marks of combining sequences.
bool isLetterMarkOrNumber(char32_t ch);
// True for the Unicode punctuation and symbols (categories P and S).
bool isPunctuationOrSymbol(char32_t ch);
// The pieces of `text` between the code points for which `isBreak` holds,
// empty pieces dropped.
QStringList splitAtCodePoints(QStringView text, bool (*isBreak)(char32_t));

// Whether `haystack` holds `needle`, letters compared without case; false for
// an empty needle (where QString::contains says true).
bool containsCaseInsensitive(QStringView haystack, QStringView needle);

// Plain code-point order (by Unicode scalar values), for ids and key lines:
// U+20000 sorts after U+FF5C here, unlike QString's UTF-16 order.
bool codePointLess(QStringView a, QStringView b);

// Splits at "\r\n", "\n" and "\r", each one break; an empty text gives one empty line.
QStringList splitLines(QStringView text);
// Splits at every line-break character of isLineBreak (U+2028, U+2029, NEL,
// VT and FF too), "\r\n" still one break; an empty text gives one empty line.
QStringList splitAtLineBreaks(QStringView text);

} // namespace TextUnits
