/*
 * Reads chapter length targets from Chinese and Arabic wording, checks a candidate text locally,
 * and turns a validator's answer into a gate report. For lengths, text is cut into clauses, the
 * clauses yield numbers or ranges, and the user's instruction, the outline and the spec are then
 * ranked to give one target text with an optional numeric range. The hard checks measure a
 * candidate against the contract's range and look for stray markers, titles and choppy prose.
 * Their issues are passed to the answer parser, which puts them ahead of the validator's own and
 * lets a blocking level override a passing verdict. No state is kept between calls beyond patterns
 * and word lists built once.
 */
#include "ai/review/ChapterCandidateParsing.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "app/Regex.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

// Numbers of 2^53 and above are no lengths: beyond them a double no longer
// holds every integer, and a mean or a 10 % margin could overflow.
constexpr double kLargestLengthValue = 9007199254740992.0; // 2^53
constexpr qint64 kLengthFloor = 299;                       // a length target is more than this

// A Chinese numeral that names a length: digits composed with 百, 千 or 万.
const QString kChineseNumber =
    u"[一二三四五六七八九十两][零〇一二三四五六七八九十两]*[百千万][零〇一二三四五六七八九十两百千万]*"_s;
// The inner groups here and in the unit below are non-capturing, because the patterns built from
// these pieces are read by fixed group numbers. A capturing group added here would shift them all.
const QString kArabicNumber = u"[0-9]+(?:\\.[0-9]+)?"_s;
const QString kArabicUnit = u"(?:k|K|千|万)"_s;

// Finds numbers anywhere in a text. Group 1 is an Arabic number, group 2 its optional unit, group
// 3 a Chinese numeral; just one of groups 1 and 3 takes part in a match, so readers test
// capturedStart to learn which.
const QRegularExpression &numberPattern()
{
    static const QRegularExpression pattern =
        Regex::compile(u"("_s + kArabicNumber + u")\\s*(k|K|千|万)?|("_s + kChineseNumber + u")"_s);
    return pattern;
}

// Same groups as numberPattern, but anchored at both ends, so one side of a range must be a number
// and nothing else.
const QRegularExpression &wholeTokenPattern()
{
    static const QRegularExpression pattern =
        Regex::compile(u"^("_s + kArabicNumber + u")\\s*(k|K|千|万)?$|^("_s + kChineseNumber + u")$"_s);
    return pattern;
}

// Group 1 is the left side and group 2 the right, each with its unit. The sides are matched as raw
// text here and read later by parseWholeToken.
const QRegularExpression &rangePattern()
{
    static const QString side = kArabicNumber + u"\\s*"_s + kArabicUnit + u"?|"_s + kChineseNumber;
    static const QRegularExpression pattern =
        Regex::compile(u"("_s + side + u")\\s*(?:-|–|—|~|～|至|到)\\s*("_s + side + u")"_s);
    return pattern;
}

// A number directly followed by 字 or 字符, such as "3000字" or "三千字", which marks a length even when
// no other length word is present.
const QRegularExpression &lengthWordingPattern()
{
    static const QRegularExpression pattern = Regex::compile(
        u"("_s + kArabicNumber + u"\\s*"_s + kArabicUnit + u"?|"_s + kChineseNumber + u")\\s*(?:字|字符)"_s, true);
    return pattern;
}

// An empty or unknown unit gives 1, so a plain number keeps its value.
double unitMultiplier(QStringView unit)
{
    if (unit == u"万")
        return 10000;
    if (unit == u"千" || unit.compare(u"k", Qt::CaseInsensitive) == 0)
        return 1000;
    return 1;
}

// Drops the fraction and gives nothing for a value that is no usable length. The range test has to
// come before the cast, since converting a double that does not fit into qint64 is undefined
// behaviour.
std::optional<qint64> boundedLength(double value)
{
    if (!std::isfinite(value) || value < 0 || value >= kLargestLengthValue)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value));
}

// Gives 1 to 9, with 两 as 2, and -1 for everything else. Zeros also give -1, because
// chineseNumeralValue handles them as place markers rather than digits.
int digitValue(QChar ch)
{
    static const QString digits = u"一二三四五六七八九"_s;
    if (ch == u'两')
        return 2;
    const qsizetype index = digits.indexOf(ch);
    return index < 0 ? -1 : int(index) + 1;
}

// One side of a range: its raw number, its unit's multiplier and its value.
struct LengthToken {
    // Kept without the unit, so that explicitLengthRange can scale it again by the other side's
    // unit.
    double raw = 0;
    double multiplier = 1;
    bool hasUnit = false;
    qint64 value = 0;
};

// Reads one side of a range, or gives nothing when the side is not exactly one number within
// bounds. "3.5千" becomes raw 3.5, multiplier 1000 and value 3500.
std::optional<LengthToken> parseWholeToken(const QString &side)
{
    const QRegularExpressionMatch match = wholeTokenPattern().match(TextUnits::trimmed(side));
    if (!match.hasMatch())
        return std::nullopt;
    LengthToken token;
    if (match.capturedStart(1) >= 0) {
        bool ok = false;
        token.raw = match.captured(1).toDouble(&ok);
        if (!ok)
            return std::nullopt;
        token.hasUnit = match.capturedStart(2) >= 0;
        token.multiplier = token.hasUnit ? unitMultiplier(match.captured(2)) : 1;
        const std::optional<qint64> value = boundedLength(token.raw * token.multiplier);
        if (!value)
            return std::nullopt;
        token.value = *value;
        return token;
    }
    const qint64 value = chineseNumeralValue(match.captured(3));
    if (value < 1 || double(value) >= kLargestLengthValue)
        return std::nullopt;
    token.raw = double(value);
    token.value = value;
    // A Chinese numeral is already complete, so it never borrows a unit. Its last character can
    // still lend one: in "3到五千" the 千 gives multiplier 1000, and the bare 3 becomes 3000.
    token.hasUnit = true;
    const QString numeral = match.captured(3);
    token.multiplier = unitMultiplier(numeral.right(1));
    return token;
}

// Separators are dropped and blank pieces skipped, so a run such as "？！" does not add empty
// sentences or clauses to the count.
QStringList splitAtAny(const QString &text, QStringView separators)
{
    QStringList pieces;
    QString current;
    for (const QChar ch : text) {
        if (separators.contains(ch)) {
            pieces.append(current);
            current.clear();
        } else {
            current.append(ch);
        }
    }
    pieces.append(current);
    QStringList kept;
    for (const QString &piece : std::as_const(pieces)) {
        const QString trimmed = TextUnits::trimmed(piece);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept;
}

bool containsAny(const QString &text, std::initializer_list<QStringView> needles)
{
    for (const QStringView needle : needles) {
        if (TextUnits::containsCaseInsensitive(text, needle))
            return true;
    }
    return false;
}

// The floor itself is excluded: with 299, a value of 300 is the smallest kept. This keeps chapter
// numbers, scene counts and the like from passing as lengths.
QList<qint64> valuesAbove(const QList<qint64> &values, qint64 floor)
{
    QList<qint64> kept;
    for (const qint64 value : values) {
        if (value > floor)
            kept.append(value);
    }
    return kept;
}

// Gives a single figure a margin of ten percent each way, truncated to whole numbers: 3000 becomes
// 2700 to 3300.
std::optional<TargetLengthRange> singleValueRange(qint64 value)
{
    return TargetLengthRange{std::max<qint64>(1, qint64(double(value) * 0.9)), qint64(double(value) * 1.1)};
}

} // namespace

ChapterCandidateGateIssue makeGateIssue(const QString &level, const QString &category, const QString &detail)
{
    ChapterCandidateGateIssue issue;
    issue.level = level;
    issue.category = category;
    issue.detail = detail;
    return issue;
}

// Reads a numeral from left to right, adding digit times place to the current section and letting
// 万 close the section. "一万两千五百" gives total 10000 and section 2000 + 500, so 12500. Returns 0 for
// text that is no number, which callers must treat as no value; they also recheck the upper limit,
// as the last section is added after the check inside.
qint64 chineseNumeralValue(QStringView text)
{
    constexpr qint64 kLargest = qint64(1) << 53; // as for Arabic numbers
    qint64 total = 0;       // the 万 part
    qint64 section = 0;     // below 万
    qint64 sectionUnit = 0; // the last place of the section, 0 before any
    qint64 digit = 0;
    bool digitSet = false;
    qint64 lastUnit = 0;
    bool sawZero = false;
    bool sawAny = false;
    for (const QChar ch : text) {
        if (const int d = digitValue(ch); d > 0) {
            // Figures without a place between them ("三四千", a range said
            // as one numeral) read as the first of them.
            if (!digitSet)
                digit = d;
            digitSet = true;
            sawAny = true;
            continue;
        }
        // A zero clears the pending digit and is remembered, so the final digit keeps its face
        // value: "两千零五" is 2005, while "两千五" is 2500.
        if (ch == u'零' || ch == u'〇') {
            digit = 0;
            digitSet = false;
            sawZero = true;
            continue;
        }
        qint64 unit = 0;
        if (ch == u'十')
            unit = 10;
        else if (ch == u'百')
            unit = 100;
        else if (ch == u'千')
            unit = 1000;
        else if (ch == u'万')
            unit = 10000;
        else
            return 0;
        sawAny = true;
        // Everything read so far is multiplied, including an earlier 万 part, so "一万万" is
        // 100000000. Testing against the limit divided by 10000 keeps the multiplication itself
        // from overflowing.
        if (unit == 10000) {
            const qint64 base = total + section + digit;
            if (base > kLargest / 10000)
                return 0;
            total = base * 10000;
            section = 0;
            // After 万 the places start over, so 千 may follow it although 千 was already used before
            // it.
            sectionUnit = 0;
        } else {
            // Places fall within a section: "十十五" or "五百三千" names no number.
            if (sectionUnit != 0 && unit >= sectionUnit)
                return 0;
            // A bare 十 counts as one ten, so "十万" is 100000. The other places need a digit before
            // them to add anything.
            section += (digit == 0 && unit == 10 ? 1 : digit) * unit;
            sectionUnit = unit;
        }
        digit = 0;
        digitSet = false;
        lastUnit = unit;
        sawZero = false;
    }
    // 两千五 is 2500: a last digit right after a unit names the next place down.
    if (digit > 0 && lastUnit >= 100 && !sawZero)
        digit *= lastUnit / 10;
    // A numeral made only of zeros leaves sawAny false and gives 0, the same as unreadable text.
    return sawAny ? total + section + digit : 0;
}

// Lists the numbers in text order without applying the length floor, so "第3章写3千字" gives 3 and 3000
// and callers must filter. Numbers that are out of bounds are left out, and a pattern that failed
// to compile gives an empty list.
QList<qint64> lengthValues(const QString &text)
{
    QList<qint64> values;
    const QRegularExpression &pattern = numberPattern();
    if (!pattern.isValid())
        return values;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart(1) >= 0) {
            bool ok = false;
            const double raw = match.captured(1).toDouble(&ok);
            if (!ok)
                continue;
            const double multiplier = match.capturedStart(2) >= 0 ? unitMultiplier(match.captured(2)) : 1;
            if (const std::optional<qint64> value = boundedLength(raw * multiplier))
                values.append(*value);
        } else if (match.capturedStart(3) >= 0) {
            const qint64 value = chineseNumeralValue(match.captured(3));
            if (value >= 1 && double(value) < kLargestLengthValue)
                values.append(value);
        }
    }
    return values;
}

// Returns the first range whose two sides both reach 300, with the smaller side as the lower
// bound. Pairs such as "1-2" in a scene list fail that test and the search moves on to the next
// match.
std::optional<TargetLengthRange> explicitLengthRange(const QString &text)
{
    const QRegularExpression &pattern = rangePattern();
    if (!pattern.isValid())
        return std::nullopt;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        std::optional<LengthToken> left = parseWholeToken(match.captured(1));
        std::optional<LengthToken> right = parseWholeToken(match.captured(2));
        if (!left || !right)
            continue;
        // 3-5千 and 3千-5: the side without a unit borrows the other's.
        if (!left->hasUnit && left->raw < 300 && right->hasUnit) {
            // For "3-5千" the left 3 takes multiplier 1000 and becomes 3000, giving 3000 to 5000.
            // The limit of 300 on the raw number leaves full figures alone: in "3000-4千" the left
            // side stays 3000.
            if (const std::optional<qint64> value = boundedLength(left->raw * right->multiplier))
                left->value = *value;
        } else if (!right->hasUnit && right->raw < 300 && left->hasUnit) {
            if (const std::optional<qint64> value = boundedLength(right->raw * left->multiplier))
                right->value = *value;
        }
        // This test must follow the borrowing, as a bare 3 would otherwise fail the floor before
        // it became 3000.
        if (left->value > kLengthFloor && right->value > kLengthFloor)
            return TargetLengthRange{std::min(left->value, right->value), std::max(left->value, right->value)};
    }
    return std::nullopt;
}

// Tells whether a clause talks about length at all, whatever its numbers are. Clear length words
// or a number followed by 字 are enough by themselves.
bool mentionsLengthTarget(const QString &clause)
{
    if (containsAny(clause, {u"字数", u"体量", u"字符", u"非空白", u"万字", u"千字", u"目标字", u"目标约"}))
        return true;
    const QRegularExpression &wording = lengthWordingPattern();
    if (wording.isValid() && wording.match(clause).hasMatch())
        return true;
    // Words for margins and minimums also fit times and amounts, so they count only beside a word
    // for the chapter text: "正文不少于三千" qualifies, "不少于三千人" does not.
    return containsAny(clause, {u"左右", u"上下", u"不少于", u"至少", u"±"}) &&
           containsAny(clause, {u"正文", u"章节", u"本章", u"候选"});
}

// Needs both a length wording and a figure of at least 300, so "字数不限" and "第3章字数" are both
// rejected.
bool isTargetLengthClause(const QString &clause)
{
    if (!mentionsLengthTarget(clause))
        return false;
    return !valuesAbove(lengthValues(clause), kLengthFloor).isEmpty();
}

// Collects the sentences that state a length. Each returned clause holds at least one figure of
// 300 or more, which targetLengthRange relies on to settle on its first clause.
QStringList targetLengthClauses(const QString &text)
{
    const QString trimmed = TextUnits::trimmed(text);
    if (trimmed.isEmpty())
        return {};
    // Commas and the ASCII full stop are not separators: a target and its margin stay in one
    // clause, and "3.5千" is not torn apart.
    QStringList pieces = splitAtAny(trimmed, u"\n\r。；;！!？?");
    if (pieces.isEmpty())
        pieces = {trimmed};
    QStringList clauses;
    for (const QString &piece : std::as_const(pieces)) {
        if (isTargetLengthClause(piece))
            clauses.append(piece);
    }
    if (!clauses.isEmpty())
        return clauses;
    // With no qualifying clause, a short text is accepted whole if it holds a large enough figure,
    // so a bare "3000" still works as a target. Longer text is refused, since a stray number in it
    // says little about length.
    if (TextUnits::graphemeCount(trimmed) > 80)
        return {};
    if (!valuesAbove(lengthValues(trimmed), kLengthFloor).isEmpty())
        return {trimmed};
    return {};
}

// Ranges are sought in all clauses before single figures are considered, so a range in a later
// clause beats a lone number in an earlier one.
std::optional<TargetLengthRange> targetLengthRange(const QString &text)
{
    const QStringList clauses = targetLengthClauses(text);
    for (const QString &clause : clauses) {
        if (std::optional<TargetLengthRange> range = explicitLengthRange(clause))
            return range;
    }
    for (const QString &clause : clauses) {
        const QList<qint64> values = valuesAbove(lengthValues(clause), kLengthFloor);
        // Two or more figures without a range sign are read as bounds, using the first two in
        // either order. One figure gets the ten percent margin.
        if (values.size() >= 2)
            return TargetLengthRange{std::min(values[0], values[1]), std::max(values[0], values[1])};
        if (values.size() == 1)
            return singleValueRange(values[0]);
    }
    return std::nullopt;
}

// Picks the figure the writer named as the goal. In "目标3000字，允许2700-3300" only 3000 lies strictly
// between the bounds, so it wins. For "2700-3300字" there are only the bounds, and the first, 2700,
// is taken. With no figure inside, the midpoint is used.
qint64 userTargetLengthValue(const QString &clause, qint64 lower, qint64 upper)
{
    QList<qint64> inside;
    for (const qint64 value : lengthValues(clause)) {
        if (lower <= value && value <= upper)
            inside.append(value);
    }
    for (const qint64 value : std::as_const(inside)) {
        if (lower < value && value < upper)
            return value;
    }
    if (!inside.isEmpty())
        return inside.first();
    return std::max<qint64>(1, (lower + upper) / 2);
}

// Reads the writer's own length target and words it for the contract. Only the first qualifying
// clause counts, for both the range and the goal, so the two numbers in the text cannot come from
// different sentences.
std::optional<TargetLengthText> userTargetLengthText(const QString &instruction)
{
    // A prompt the program built states the chapter's target in its own
    // words ("当前细纲指定体量：…"); those lines are no instruction of the writer's.
    QStringList lines = TextUnits::splitLines(instruction);
    lines.removeIf([](const QString &line) {
        return line.contains(u"当前细纲指定体量：") || line.contains(u"用户指定体量：");
    });
    const QString trimmed = TextUnits::trimmed(lines.join(u'\n'));
    if (trimmed.isEmpty())
        return std::nullopt;
    // Without this test the short-text fallback of targetLengthClauses would take any large number
    // for a length: "2024年的冬天" would become a target of 2024.
    if (!containsAny(trimmed, {u"字数", u"体量", u"字", u"字符", u"非空白", u"范围", u"误差", u"左右", u"上下", u"±",
                               u"不少于", u"至少"}))
        return std::nullopt;
    const QStringList clauses = targetLengthClauses(trimmed);
    if (clauses.isEmpty())
        return std::nullopt;
    const std::optional<TargetLengthRange> range = targetLengthRange(clauses.first());
    if (!range)
        return std::nullopt;
    const qint64 target = userTargetLengthValue(clauses.first(), range->lower, range->upper);
    return TargetLengthText{u"用户指定体量：目标 "_s + QString::number(target) + u" 字；允许 "_s +
                                QString::number(range->lower) + u'-' + QString::number(range->upper) +
                                u" 个非空白字符。"_s,
                            range};
}

// Looks for phrases that hand the length over to the outline; chapterTargetLengthText then ranks
// the outline above a figure in the same instruction.
bool promptDefersToOutlineLength(const QString &instruction)
{
    if (TextUnits::isBlank(instruction))
        return false;
    return containsAny(instruction,
                       {u"按细纲目标", u"按当前细纲", u"按章节细纲", u"按细纲体量", u"按细纲字数", u"按本章细纲"});
}

// Finds the length of the whole chapter in an outline that may also give lengths for its scenes. A
// clause that names the chapter total is preferred over the first clause with a length.
std::optional<TargetLengthRange> outlineTargetLengthRange(const QString &outlineText)
{
    const QStringList clauses = targetLengthClauses(outlineText);
    if (clauses.isEmpty())
        return std::nullopt;
    const auto namesTheChapter = [](const QString &clause) {
        return containsAny(clause, {u"体量目标", u"本章字数", u"字数目标", u"目标字数", u"全章", u"整章"});
    };
    const auto named = std::find_if(clauses.cbegin(), clauses.cend(), namesTheChapter);
    QString clause = named != clauses.cend() ? *named : clauses.first();
    // The chapter's figure comes first; a comma, 、 or bracket after it
    // starts the breakdown into scenes, whose figures are no bounds of it.
    const QRegularExpression &pattern = numberPattern();
    // The scan starts behind the first number, so punctuation before it does no harm.
    // "全章3000字（场景一800-1200字）" is cut to "全章3000字" and gives 2700 to 3300; uncut, the scene's 800
    // to 1200 would be taken as the chapter's range.
    if (const QRegularExpressionMatch first = pattern.isValid() ? pattern.match(clause) : QRegularExpressionMatch();
        first.hasMatch()) {
        for (qsizetype at = first.capturedEnd(0); at < clause.size(); ++at) {
            if (QStringView(u"，,、（(").contains(clause[at])) {
                clause.truncate(at);
                break;
            }
        }
    }
    if (std::optional<TargetLengthRange> range = explicitLengthRange(clause))
        return range;
    const QList<qint64> values = valuesAbove(lengthValues(clause), kLengthFloor);
    if (!values.isEmpty())
        return singleValueRange(values.first());
    // Reached when the cut removed the real figure. "第3章，全章3000字" is cut after the 3, leaving no
    // usable length, so the uncut outline is read again and gives 2700 to 3300.
    return targetLengthRange(outlineText);
}

// Ranks the sources: the user's figure, unless the instruction defers to the outline; then the
// outline; then the spec; then the user's figure even when deferring, as nothing better was found.
// The spec's text is passed on as written and may have no range, and the last resort never has
// one.
TargetLengthText chapterTargetLengthText(const QString &specTarget, const QString &instruction,
                                         const QString &outlineText)
{
    std::optional<TargetLengthText> outline;
    if (const std::optional<TargetLengthRange> range = outlineTargetLengthRange(outlineText)) {
        // The midpoint recovers the stated figure from its margin: 2700 and 3300 give 3000.
        outline = TargetLengthText{u"当前细纲指定体量：目标约 "_s + QString::number((range->lower + range->upper) / 2) +
                                       u" 字；允许 "_s + QString::number(range->lower) + u'-' +
                                       QString::number(range->upper) + u" 个非空白字符。"_s,
                                   range};
    }
    const bool defers = promptDefersToOutlineLength(instruction);
    const std::optional<TargetLengthText> user = userTargetLengthText(instruction);
    if (!defers && user)
        return *user;
    if (outline)
        return *outline;
    const QString spec = TextUnits::trimmed(specTarget);
    if (!spec.isEmpty())
        return TargetLengthText{spec, targetLengthRange(spec)};
    if (user)
        return *user;
    return TargetLengthText{
        u"总纲和当前细纲均未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。"_s,
        std::nullopt};
}

// ---- Local hard checks

bool hasShortSentenceSlicing(const QString &text)
{
    int run = 0;
    for (const QString &line : TextUnits::splitLines(text)) {
        const QString trimmed = TextUnits::trimmed(line);
        if (trimmed.isEmpty())
            continue;
        if (TextUnits::graphemeCount(trimmed) > 14) {
            run = 0;
            continue;
        }
        // The run is tested before it is counted, so the fourth short line in a row triggers.
        // Blank lines neither break nor extend a run, and a line of more than 14 graphemes resets
        // it.
        if (run >= 3)
            return true;
        ++run;
    }
    const QStringList sentences = splitAtAny(text, u"。！？!?；;");
    // Below ten sentences the share means too little. With exactly ten, five of at most 10
    // graphemes give 0.5 and trigger, while four give 0.4 and do not.
    if (sentences.size() < 10)
        return false;
    qsizetype shortOnes = 0;
    for (const QString &sentence : sentences) {
        if (TextUnits::graphemeCount(sentence) <= 10)
            ++shortOnes;
    }
    return double(shortOnes) / double(sentences.size()) > 0.45;
}

// Each phrase is listed once however often it occurs, so the result's size counts different
// phrases, not uses.
QStringList containedPhrases(const QStringList &phrases, const QString &text)
{
    QStringList found;
    for (const QString &phrase : phrases) {
        if (text.contains(phrase))
            found.append(phrase);
    }
    return found;
}

// Collects all findings instead of stopping at the first, so a repair can address them together;
// only an empty candidate returns at once. Entries with level "fail" block in isBlockingLevel,
// those with "warn" do not.
QList<ChapterCandidateGateIssue> chapterCandidateHardChecks(const QString &candidate,
                                                            const ChapterCandidateContract &contract)
{
    const QString text = TextUnits::trimmed(candidate);
    if (text.isEmpty())
        return {makeGateIssue(u"fail"_s, u"格式"_s, u"候选正文为空。"_s)};
    QList<ChapterCandidateGateIssue> issues;

    const qint64 count = TextUnits::nonBlankCharacterCount(text);
    if (const std::optional<TargetLengthRange> &range = contract.targetLengthRange) {
        if (!range->contains(count)) {
            issues.append(makeGateIssue(u"fail"_s, u"字数"_s,
                                        u"候选约 "_s + QString::number(count) + u" 个非空白字符，目标 "_s +
                                            contract.targetLength + u" 允许 "_s + QString::number(range->lower) + u'-' +
                                            QString::number(range->upper) + u"；当前没有遵循目标设定。"_s));
        }
    } else {
        issues.append(makeGateIssue(u"warn"_s, u"字数"_s, u"章节合约没有明确数字范围，只能做体量感检查。"_s));
    }

    static const QStringList markers = {u"```"_s,      u"以下是"_s,       u"根据你的要求"_s, u"作为AI"_s, u"作为 AI"_s,
                                        u"本章通过"_s, u"这一章的主题"_s, u"总结来说"_s,     u"TODO"_s};
    for (const QString &marker : markers) {
        if (TextUnits::containsCaseInsensitive(text, marker))
            issues.append(makeGateIssue(u"fail"_s, u"格式/AI味"_s, u"出现不应进入正文的标记或元叙述："_s + marker));
    }

    static const QList<QRegularExpression> placeholders = {
        Regex::compile(u"\\[[^\\]\\n]*(待补|待写|待完善|占位|TODO)[^\\]\\n]*\\]"_s, true),
        Regex::compile(u"（[^）\\n]*(待补|待写|待完善|占位|TODO)[^）\\n]*）"_s, true),
        Regex::compile(u"(?m)^\\s*(待补|待写|待完善|占位|TODO)\\s*[:：]"_s, true),
    };
    for (const QRegularExpression &pattern : placeholders) {
        if (pattern.isValid() && pattern.match(text).hasMatch())
            issues.append(makeGateIssue(u"fail"_s, u"格式/AI味"_s, u"出现不应进入正文的占位标记：待补占位"_s));
    }

    // The label must be tested for emptiness first, because startsWith with an empty string is
    // true and every candidate would be reported as having a title.
    if (text.startsWith(u'#') || (!contract.chapterLabel.isEmpty() && text.startsWith(contract.chapterLabel)))
        issues.append(makeGateIssue(u"fail"_s, u"格式"_s, u"候选包含标题；生成候选只能输出正文。"_s));

    if (hasShortSentenceSlicing(text))
        issues.append(makeGateIssue(u"fail"_s, u"去AI"_s, u"检测到连续短句切片，容易形成模型式克制感。"_s));

    static const QStringList explanatory = {u"这意味着"_s,   u"他意识到"_s, u"她意识到"_s,     u"他终于明白"_s,
                                            u"她终于明白"_s, u"本质上"_s,   u"从某种意义上"_s, u"命运"_s,
                                            u"象征着"_s,     u"说明了"_s};
    const QStringList found = containedPhrases(explanatory, text);
    if (found.size() >= 3)
        issues.append(makeGateIssue(u"warn"_s, u"表达"_s, u"解释性表达偏多："_s + found.join(u"、"_s) + u"。"_s));
    return issues;
}

// ---- The validator's answer

std::optional<QString> jsonObjectTextAt(const QString &text, qsizetype start)
{
    if (start < 0 || start >= text.size() || text[start] != u'{')
        return std::nullopt;
    bool escaped = false;
    bool inString = false;
    int depth = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar ch = text[i];
        // The character after a backslash is skipped, so an escaped quote does not end the string
        // and throw off the depth.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (ch == u'\\') {
            escaped = true;
            continue;
        }
        if (ch == u'"') {
            inString = !inString;
            continue;
        }
        if (inString)
            continue;
        if (ch == u'{') {
            ++depth;
        } else if (ch == u'}') {
            if (--depth == 0)
                return text.mid(start, i - start + 1);
        }
    }
    return std::nullopt;
}

// Tries only the first brace; if that one never closes, later objects are not looked at.
std::optional<QString> firstJSONObjectText(const QString &text)
{
    return jsonObjectTextAt(text, text.indexOf(u'{'));
}

// Takes the widest span from the first opening to the last closing sign, without checking that it
// is valid JSON. Square brackets are tried first, so {"a":[1]} yields [1]. Text with neither pair
// comes back trimmed.
QString extractJSONSpan(const QString &text)
{
    for (const auto &[open, close] : {std::pair{u'[', u']'}, std::pair{u'{', u'}'}}) {
        const qsizetype first = text.indexOf(open);
        const qsizetype last = text.lastIndexOf(close);
        if (first >= 0 && last >= first)
            return text.mid(first, last - first + 1);
    }
    return TextUnits::trimmed(text);
}

// Missing or non-text fields get defaults. The default level is "warn", so an item that names no
// level cannot block by itself.
ChapterCandidateGateIssue validatorIssueFromItem(const QJsonObject &item)
{
    const QJsonValue level = item.value("level"_L1);
    const QJsonValue category = item.value("category"_L1);
    const QJsonValue detail = item.value("detail"_L1);
    const QJsonValue message = item.value("message"_L1);
    return makeGateIssue(level.isString() ? level.toString() : u"warn"_s,
                         category.isString() ? category.toString() : u"验收"_s,
                         detail.isString()    ? detail.toString()
                         : message.isString() ? message.toString()
                                              : u"未给出具体说明"_s);
}

// Each field accepts several key names and takes the first that holds non-blank text. Status, type
// and problem are always written, even if the problem is empty; quote and fix appear only when
// given.
QString logicDeepReviewItemLine(const QJsonObject &item)
{
    const auto field = [&item](std::initializer_list<QLatin1StringView> keys, const QString &fallback) {
        for (const QLatin1StringView key : keys) {
            const QJsonValue value = item.value(key);
            if (value.isString() && !TextUnits::isBlank(value.toString()))
                return TextUnits::trimmed(value.toString());
        }
        return fallback;
    };
    const QString type = field({"type"_L1, "category"_L1, "title"_L1}, u"深审项"_s);
    const QString status = field({"status"_L1, "level"_L1}, u"warn"_s);
    const QString quote = field({"quote"_L1, "source"_L1, "text"_L1}, QString());
    const QString problem = field({"problem"_L1, "why"_L1, "detail"_L1}, QString());
    const QString fix = field({"fix"_L1, "suggestion"_L1, "advice"_L1}, QString());
    QString line = u'[' + status + u"] "_s + type + u'：' + problem;
    if (!quote.isEmpty())
        line += u"｜原句："_s + quote;
    if (!fix.isEmpty())
        line += u"｜改法："_s + fix;
    return line;
}

// Accepts whatever shape the model chose and reduces it to text of at most 1600 graphemes. Objects
// become one line each, seven at most; an array with any other kind of item is kept as indented
// JSON. Null, a missing value and an empty array give empty text.
QString logicDeepReviewSummaryText(const QJsonValue &value)
{
    constexpr qsizetype limit = 1600;
    const auto lines = [](const QJsonArray &items) {
        QStringList out;
        for (const QJsonValue &item : items) {
            if (out.size() == 7)
                break;
            out.append(logicDeepReviewItemLine(item.toObject()));
        }
        return TextUnits::graphemePrefix(out.join(u'\n'), limit);
    };
    if (value.isString())
        return TextUnits::graphemePrefix(TextUnits::trimmed(value.toString()), limit);
    if (value.isObject())
        return lines(QJsonArray{value});
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        const bool allObjects =
            std::all_of(items.begin(), items.end(), [](const QJsonValue &v) { return v.isObject(); });
        if (allObjects)
            return lines(items);
        const QString pretty = QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Indented));
        return TextUnits::graphemePrefix(TextUnits::trimmed(pretty), limit);
    }
    if (value.isBool())
        return value.toBool() ? u"true"_s : u"false"_s;
    if (value.isDouble())
        return QString::number(value.toDouble());
    return {};
}

QString gateIssueLines(const QList<ChapterCandidateGateIssue> &issues)
{
    QStringList lines;
    for (const ChapterCandidateGateIssue &issue : issues)
        lines.append(u"- ["_s + issue.level + u"] "_s + issue.category + u'：' + issue.detail);
    return lines.join(u'\n');
}

QString gateIssuesAsInstructions(const QList<ChapterCandidateGateIssue> &issues)
{
    QStringList parts;
    for (const ChapterCandidateGateIssue &issue : issues)
        parts.append(issue.category + u'：' + issue.detail);
    return parts.join(u'；');
}

// Matches by substring and ignores case for the Latin word, so "FAIL" and "failed" block as well.
bool isBlockingLevel(const QString &level)
{
    return level.contains(u"阻断"_s) || level.toLower().contains(u"fail"_s);
}

// Builds the report so that doubt counts as failure: without a readable verdict the candidate does
// not pass. The order at the end matters, since the issue levels must settle `passed` before the
// default summary and the repair instructions are chosen from it.
ChapterCandidateGateReport parseChapterCandidateValidatorAnswer(const QString &answer,
                                                                const QList<ChapterCandidateGateIssue> &localIssues,
                                                                bool isRepairPass)
{
    // Every "{" is tried in turn, so prose braces before the verdict or a
    // schema the model echoed cannot hide it. Only objects that decode and
    // carry a boolean `passed` give a verdict; one false outweighs any true.
    // An answer cut off at the token limit decodes to nothing and fails.
    std::optional<QJsonObject> firstTrue;
    std::optional<QJsonObject> firstFalse;
    // The search moves on by one character, not past the object just read, so nested objects are
    // tried too: in {"result":{"passed":false}} the inner one supplies the verdict. The first
    // false ends the loop, as nothing later can outweigh it.
    for (qsizetype at = answer.indexOf(u'{'); at >= 0 && !firstFalse; at = answer.indexOf(u'{', at + 1)) {
        const std::optional<QString> objectText = jsonObjectTextAt(answer, at);
        if (!objectText)
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(objectText->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        const QJsonObject object = document.object();
        const QJsonValue passed = object.value("passed"_L1);
        if (!passed.isBool())
            continue;
        if (!passed.toBool())
            firstFalse = object;
        else if (!firstTrue)
            firstTrue = object;
    }

    ChapterCandidateGateReport report;
    report.issues = localIssues;
    report.rawValidatorOutput = answer;
    report.repairedOnce = isRepairPass;
    report.logicDeepReviewSummary = QString();
    const QString fallbackSummary = TextUnits::trimmed(answer);
    const std::optional<QJsonObject> &verdict = firstFalse ? firstFalse : firstTrue;
    if (!verdict) {
        report.passed = false;
        report.summary = fallbackSummary;
        report.issues.append(makeGateIssue(u"fail"_s, u"验收门"_s, u"验收器回答无法解析"_s));
    } else {
        const QJsonObject &object = *verdict;
        report.passed = object.value("passed"_L1).toBool();
        const QJsonValue summary = object.value("summary"_L1);
        report.summary = summary.isString() ? summary.toString() : fallbackSummary;
        const QJsonValue snake = object.value("repair_instructions"_L1);
        const QJsonValue camel = object.value("repairInstructions"_L1);
        report.repairInstructions = snake.isString()   ? snake.toString()
                                    : camel.isString() ? camel.toString()
                                                       : QString();
        const QJsonValue items = object.value("issues"_L1);
        if (items.isArray()) {
            const QJsonArray array = items.toArray();
            if (std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); })) {
                for (const QJsonValue &item : array)
                    report.issues.append(validatorIssueFromItem(item.toObject()));
            }
        }
        // The presence of the key decides, not its value: a null under the first spelling gives an
        // empty summary and the second spelling is not consulted.
        if (object.contains("logic_deep_review"_L1))
            report.logicDeepReviewSummary = logicDeepReviewSummaryText(object.value("logic_deep_review"_L1));
        else if (object.contains("logicDeepReview"_L1))
            report.logicDeepReviewSummary = logicDeepReviewSummaryText(object.value("logicDeepReview"_L1));
    }
    // Covers local and validator issues alike, so a length failure found locally turns a "passed":
    // true into a failed report. The loop can only lower the verdict, never raise it.
    for (const ChapterCandidateGateIssue &issue : std::as_const(report.issues)) {
        if (isBlockingLevel(issue.level))
            report.passed = false;
    }
    if (report.summary.isEmpty())
        report.summary = report.passed ? u"自动验收通过。"_s : u"自动验收未通过。"_s;
    // A failed report needs something to repair by, so missing instructions are assembled from all
    // issues, warnings included.
    if (!report.passed && TextUnits::isBlank(report.repairInstructions))
        report.repairInstructions = gateIssuesAsInstructions(report.issues);
    report.summary = TextUnits::graphemePrefix(report.summary, 500);
    report.checkedAt = displayTimestampNow();
    return report;
}
