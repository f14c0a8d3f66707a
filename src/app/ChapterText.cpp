/*
 * Turns chapter file names, headings and labels into numbers, roles and titles, and builds display
 * text back from them. Paths are first cut to a base name, then matched against role words, number
 * patterns or "_" parts. isUntitledChapter joins the two halves: it strips a title and reads its
 * number, and the functions that build labels ask it whether a title would merely repeat the
 * chapter number. Chapter 0 is the prologue and takes separate branches, since
 * chapterNumberFromText does not return it. The only state kept is constant patterns and suffixes,
 * built on first use.
 */
#include "app/ChapterText.h"

#include <QStringList>

#include "app/Regex.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"

namespace ChapterText {

namespace {

// No suffix here is the ending of another, so a name matches at most one and their order does not
// matter.
const QStringList &roleSuffixes()
{
    static const QStringList suffixes{QStringLiteral("_交接记录"), QStringLiteral("_细纲"), QStringLiteral("_正文"),
                                      QStringLiteral("_候选版")};
    return suffixes;
}

} // namespace

std::optional<qint64> decimalInteger(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-')
        ++i;
    // A sign with no digits after it is no number.
    if (i == text.size())
        return std::nullopt;
    // Checked by hand because toLongLong would accept surrounding blanks. After this loop the
    // conversion can fail only on overflow.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return parsed;
}

QString baseName(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 starts a hidden file's name rather than an extension, so such a name stays
    // whole.
    return dot > 0 ? name.left(dot) : name;
}

QString strippingRoleSuffix(const QString &name)
{
    for (const QString &suffix : roleSuffixes()) {
        if (name.endsWith(suffix))
            return name.left(name.size() - suffix.size());
    }
    return name;
}

bool isPrologueFileName(const QString &path)
{
    const QString stripped = strippingRoleSuffix(baseName(path));
    // Spaces go only from this copy, used for the pattern and the opening words. The "_" parts
    // below are split from the name with its spaces.
    QString compact = stripped;
    compact.remove(u' ');
    static const QRegularExpression zeroChapter = Regex::compile(QStringLiteral("^第\\s*(0+|零|〇)\\s*章"));
    if (zeroChapter.isValid() && zeroChapter.match(compact).hasMatch())
        return true;
    const QStringList parts = stripped.split(u'_', Qt::SkipEmptyParts);
    // Compares an optional with 0, so a part that is no integer is simply unequal: 000_雨夜 is a
    // prologue, 012_雨夜 and 雨夜 are not.
    if (!parts.isEmpty() && decimalInteger(parts.first()) == 0)
        return true;
    return compact.startsWith(u"楔子") || compact.startsWith(u"序章");
}

std::optional<qint64> chapterNumberFromText(const QString &input)
{
    const QString text = TextUnits::trimmed(input);
    if (text.isEmpty())
        return std::nullopt;
    // Tried in this order, the most explicit form first. The second pattern wants a non-digit or
    // the start before its digits, so 12345章 is not read as 2345.
    static const QRegularExpression arabic[] = {
        Regex::compile(QStringLiteral("第\\s*(\\d{1,4})\\s*章"), true),
        Regex::compile(QStringLiteral("(?:^|[^\\d])(\\d{1,4})\\s*章"), true),
        Regex::compile(QStringLiteral("chapter\\s*(\\d{1,4})"), true),
    };
    for (const QRegularExpression &pattern : arabic) {
        const QString capture = Regex::firstCapture(pattern, text);
        if (capture.isEmpty())
            continue;
        // A zero does not end the search, it only passes to the next pattern: "第0章 chapter 5"
        // gives 5.
        if (const auto value = decimalInteger(capture); value && *value >= 1)
            return value;
    }
    static const QRegularExpression chinese =
        Regex::compile(QStringLiteral("第\\s*([一二三四五六七八九十百〇零两]+)\\s*章"));
    const QString numeral = Regex::firstCapture(chinese, text);
    if (!numeral.isEmpty()) {
        if (const auto value = ChapterNames::chineseNumeralValue(numeral); value && *value > 0)
            return value;
    }
    return std::nullopt;
}

QString chapterFileRole(const QString &path)
{
    struct Role {
        const char16_t *word;
        const char16_t *reported;
    };
    static constexpr Role roles[] = {
        {u"候选版", u"候选稿"}, {u"交接记录", u"交接记录"}, {u"细纲", u"细纲"}, {u"正文", u"正文"}};
    const QString base = baseName(path);
    // The order decides when a name holds two of the words: 第3章_正文_候选版 is a 候选稿.
    // isCandidateChapterFile relies on 候选版 staying first.
    for (const Role &role : roles) {
        // Containing the word covers the suffix form "_word" as well. The
        // words have no letter case (nor does any text fold to them), so an
        // exact search finds what a case-blind one would, without folding
        // every name searched.
        if (base.contains(QStringView(role.word)))
            return QString::fromUtf16(role.reported);
    }
    return {};
}

bool isCandidateChapterFile(const QString &path)
{
    // The first word chapterFileRole looks for.
    return baseName(path).contains(u"候选版");
}

QString titleFromChapterBaseName(const QString &input)
{
    QString text = TextUnits::trimmed(input);
    static const QRegularExpression prefix =
        Regex::compile(QStringLiteral("^第\\s*([0-9一二三四五六七八九十百〇零两]+)\\s*章[\\s_·.-]*"));
    // The pattern also takes the separators after 章, so 第12章_风起 leaves 风起 with no leading "_".
    const QRegularExpressionMatch match = prefix.isValid() ? prefix.match(text) : QRegularExpressionMatch();
    if (match.hasMatch()) {
        text.remove(match.capturedStart(0), match.capturedLength(0));
    } else {
        QStringList parts = text.split(u'_', Qt::SkipEmptyParts);
        // Asks whether there is an integer, not what it is, so a leading 000 is dropped too. This
        // branch runs only without a 第N章 prefix, so in 第3章_12_雨 the 12 stays in the title.
        if (!parts.isEmpty() && decimalInteger(parts.first())) {
            parts.removeFirst();
            text = parts.join(u'_');
        }
    }
    // Skipping empty parts folds repeated "_" into one separator: 风起__上 becomes 风起 · 上.
    return TextUnits::trimmed(text.split(u'_', Qt::SkipEmptyParts).join(QStringLiteral(" · ")));
}

// Both tests at the end are needed. For chapter 3, 第三章 strips to nothing and reads as 3, so it is
// untitled; 第5章 also strips to nothing but names another chapter, so it counts as a title.
bool isUntitledChapter(qint64 number, const QString &title)
{
    const QString trimmed = TextUnits::trimmed(title);
    if (trimmed.isEmpty())
        return true;
    // Nothing left once the 第N章 prefix is dropped, and N is this chapter.
    return titleFromChapterBaseName(trimmed).isEmpty() && chapterNumberFromText(trimmed) == number;
}

QString numberedChapterTitle(qint64 number, const QString &title)
{
    const QString chapter = QStringLiteral("第%1章").arg(number);
    if (isUntitledChapter(number, title))
        return chapter;
    return chapter + u'《' + title + u'》';
}

QString prologueDisplayTitle(const QString &title)
{
    QString shortened = title;
    shortened.remove(QStringLiteral("楔子 · "));
    shortened.remove(QStringLiteral("序章 · "));
    // Only a bare 楔子 or 序章 is returned as it is. Any other title is wrapped, and 序章 · 雨夜 becomes
    // 楔子《雨夜》.
    if (shortened == title && (title == u"楔子" || title == u"序章"))
        return title;
    return QStringLiteral("楔子《") + shortened + u'》';
}

QString labelledChapterTitle(const QString &label, const QString &title)
{
    const QString trimmedLabel = TextUnits::trimmed(label);
    const QString trimmedTitle = TextUnits::trimmed(title);
    if (trimmedLabel.isEmpty())
        return trimmedTitle;
    // The equality test covers labels without a number, which the check below cannot judge.
    if (trimmedTitle.isEmpty() || trimmedTitle == trimmedLabel)
        return trimmedLabel;
    // Catches the same number written another way: label 第3章 with title 第三章 gives 第3章.
    if (const std::optional<qint64> number = chapterNumberFromText(trimmedLabel);
        number && isUntitledChapter(*number, trimmedTitle))
        return trimmedLabel;
    return trimmedLabel + u'《' + trimmedTitle + u'》';
}

QString titleFromListLabel(qint64 number, const QString &label)
{
    const QString chapter = QStringLiteral("第%1章").arg(number);
    if (label == chapter)
        return QString();
    // The prefix includes 章 and the separator, so chapter 1 does not match "第12章 · 雨夜".
    if (const QString prefix = chapter + QStringLiteral(" · "); label.startsWith(prefix))
        return label.mid(prefix.size());
    return label;
}

QString chapterListLabel(std::optional<qint64> number, const QString &title)
{
    if (!number)
        return title;
    // Chapter 0 is kept out of this test, or a blank title would label the prologue 第0章.
    if (*number != 0 && isUntitledChapter(*number, title))
        return QStringLiteral("第%1章").arg(*number);
    if (*number != 0)
        return QStringLiteral("第%1章 · ").arg(*number) + title;
    if (title.startsWith(u"楔子") || title.startsWith(u"序章"))
        return title;
    return QStringLiteral("楔子 · ") + title;
}

} // namespace ChapterText
