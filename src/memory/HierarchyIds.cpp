/*
 * Turns free text into the keys the hierarchy compares and stores: lists without repeats, slugs,
 * short hashes and chapter numbers. One scanner finds the chapter mentions and hands each numeral
 * to a callback, so the full listing and the first-match lookup match alike and differ only in
 * when they stop. Reading a numeral is a separate step that may refuse it, so a mention that
 * matches does not always yield a number. Nothing is kept between calls.
 */
#include "memory/HierarchyIds.h"

#include <limits>

#include <QSet>

#include "app/Hashing.h"
#include "app/TextUnits.h"
#include "chapters/ChapterNames.h"

using namespace Qt::StringLiterals;

namespace {

// Compared with a count of graphemes in the end, so a kept slug may hold more UTF-16 units than
// this.
constexpr qsizetype kSlugLimit = 48;

bool isChapterNumeralUnit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'０' && c <= u'９') || QStringView(u"一二三四五六七八九十百").contains(c);
}

// Gives text.size() when only white space is left, so callers test the bound before they read a
// unit there.
qsizetype skipSpaces(const QString &text, qsizetype at)
{
    while (at < text.size() && TextUnits::isWhitespace(text.at(at).unicode()))
        ++at;
    return at;
}

// The numerals of the matches of 第\s*([0-9０-９一二三四五六七八九十百]+)\s*章
// and chapter\s*([0-9]+) (case ignored), leftmost first, each search going on
// after the previous match. A scan rather than the expression: neither
// alternative can backtrack into a shorter match, and the scan costs one look
// per character of a memory record's whole text.
// Hands each numeral to `take` in turn, until it returns false.
template <typename Take>
void scanChapterNumerals(const QString &text, Take take)
{
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size;) {
        const QChar c = text.at(at);
        if (c == u'第') {
            const qsizetype begin = skipSpaces(text, at + 1);
            qsizetype end = begin;
            while (end < size && isChapterNumeralUnit(text.at(end)))
                ++end;
            const qsizetype mark = skipSpaces(text, end);
            // 第三节 fails here for want of 章; the scan then moves one unit past 第 and looks again.
            if (end > begin && mark < size && text.at(mark) == u'章') {
                if (!take(QStringView(text).mid(begin, end - begin)))
                    return;
                at = mark + 1;
                continue;
            }
        } else if ((c == u'c' || c == u'C') &&
                   QStringView(text).mid(at, 7).compare(u"chapter", Qt::CaseInsensitive) == 0) {
            // No word boundary is asked for, and only ASCII digits count: "subchapter 12a" hands
            // over 12.
            const qsizetype begin = skipSpaces(text, at + 7);
            qsizetype end = begin;
            while (end < size && text.at(end) >= u'0' && text.at(end) <= u'9')
                ++end;
            if (end > begin) {
                if (!take(QStringView(text).mid(begin, end - begin)))
                    return;
                at = end;
                continue;
            }
        }
        ++at;
    }
}

// The views point into `text`, so each numeral is copied before it is kept.
QStringList chapterNumerals(const QString &text)
{
    QStringList numerals;
    scanChapterNumerals(text, [&numerals](QStringView numeral) {
        numerals.append(numeral.toString());
        return true;
    });
    return numerals;
}


// Chooses between the two readings in parseChapterNumeral; an empty text or a lone sign is no
// integer.
bool isPlainInteger(const QString &text)
{
    qsizetype at = 0;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        ++at;
    if (at == text.size())
        return false;
    for (; at < text.size(); ++at) {
        if (text[at] < u'0' || text[at] > u'9')
            return false;
    }
    return true;
}

} // namespace

QString trimmedShared(const QString &text)
{
    // The empty test comes first because front() and back() need a character; blank ends are the
    // only thing trimming could change.
    if (!text.isEmpty() && !TextUnits::isWhitespace(text.front().unicode()) &&
        !TextUnits::isWhitespace(text.back().unicode()))
        return text;
    return TextUnits::trimmed(text);
}

QStringList normalizedUniqueStrings(const QStringList &values)
{
    // The lists of the hierarchy are short but many: below a few entries a
    // look back costs less than a set.
    constexpr qsizetype kShortList = 12;
    QStringList kept;
    kept.reserve(values.size());
    QStringList keys;
    QSet<QString> seen;
    // Decided once from the input size, so the container that is filled is also the one asked: 12
    // values use the list, 13 the set.
    const bool shortList = values.size() <= kShortList;
    for (const QString &value : values) {
        const QString trimmed = trimmedShared(value);
        if (trimmed.isEmpty())
            continue;
        const QString key = trimmed.toLower();
        if (shortList ? keys.contains(key) : seen.contains(key))
            continue;
        if (shortList)
            keys.append(key);
        else
            seen.insert(key);
        kept.append(trimmed);
    }
    return kept;
}

QString hierarchySlug(const QString &text)
{
    const QString trimmed = TextUnits::trimmed(text);
    if (trimmed.isEmpty())
        return u"empty"_s;
    QString slug;
    // A separator is only written when the next kept character arrives, so none can end the slug,
    // and the test for an empty slug keeps one from starting it: "A  b!" gives "a-b".
    bool pendingSeparator = false;
    for (const char32_t codePoint : trimmed.toLower().toUcs4()) {
        if (!TextUnits::isLetterMarkOrNumber(codePoint)) {
            pendingSeparator = true;
            continue;
        }
        if (pendingSeparator && !slug.isEmpty())
            slug += u'-';
        pendingSeparator = false;
        slug += QChar::fromUcs4(codePoint);
    }
    // A character is at least one UTF-16 unit: a short slug needs no count.
    if (!slug.isEmpty() && (slug.size() <= kSlugLimit || TextUnits::graphemeCount(slug) <= kSlugLimit))
        return slug;
    // Hashed before lower-casing, so here, unlike in a slug, texts that differ only in case get
    // different results.
    return Hashing::sha256Hex(trimmed).left(20);
}

QString hierarchyShortHash(const QString &text)
{
    return Hashing::sha256Hex(text).left(16);
}

QList<qint64> chapterReferences(const QString &text)
{
    QList<qint64> numbers;
    QSet<qint64> seen;
    for (const QString &numeral : chapterNumerals(text)) {
        const std::optional<qint64> number = parseChapterNumeral(numeral);
        // Repeats are judged by value, not by spelling: 第3章 and 第三章 give one 3. A numeral the
        // parser refuses is passed over.
        if (number && !seen.contains(*number)) {
            seen.insert(*number);
            numbers.append(*number);
        }
    }
    return numbers;
}

std::optional<qint64> firstChapterReference(const QString &text)
{
    // The scan stops at the first numeral that reads: a memory record names
    // its chapter near its start, and its text can be long.
    std::optional<qint64> first;
    scanChapterNumerals(text, [&first](QStringView numeral) {
        first = parseChapterNumeral(numeral.toString());
        // True asks the scan for the next mention, so one that cannot be read does not end the
        // search.
        return !first;
    });
    return first;
}

std::optional<qint64> parseChapterNumeral(const QString &text)
{
    QString folded = text;
    for (QChar &c : folded) {
        if (c >= u'０' && c <= u'９')
            c = QChar(u'0' + (c.unicode() - u'０'));
    }
    if (isPlainInteger(folded)) {
        bool ok = false;
        const qint64 value = folded.toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 total = 0;
    // Starts at 1 so that a bare 十 reads as 10. In 二十三, 二 sets 2, 十 makes the total 20, and 三 is
    // left over and added at the end: 23.
    qint64 pending = 1;
    bool pendingFromDigit = false;
    for (const QChar c : folded) {
        if (const std::optional<int> digit = ChapterNames::chineseDigitValue(c)) {
            pending = *digit;
            pendingFromDigit = true;
            continue;
        }
        qint64 unit = 0;
        if (c == u'百')
            unit = 100;
        else if (c == u'十')
            unit = 10;
        else
            return std::nullopt;
        // Compared by subtraction, so a sum that would overflow is never formed.
        if (total > kMax - pending * unit)
            return std::nullopt;
        total += pending * unit;
        pending = 1;
        // Without this, 二十 would add the restored 1 at the end and read as 21.
        pendingFromDigit = false;
    }
    if (pendingFromDigit) {
        if (total > kMax - pending)
            return std::nullopt;
        total += pending;
    }
    // 零 and an empty text both end at 0 and give none, while a plain "0" has already returned 0
    // above.
    return total < 1 ? std::nullopt : std::optional<qint64>(total);
}
