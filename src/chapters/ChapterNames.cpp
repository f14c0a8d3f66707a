/*
 * Reads chapter and volume numbers out of file and folder names, sorts by them, and builds the
 * names of new chapters. Number reading tries one spelling after another, and the first that gives
 * a value wins; Chinese numerals go through one shared parser. The number decides whether a path
 * without a role is a chapter body, and it gives the folder orders their first key. For new
 * chapters, the scheme read from an indexed body file's name shapes the base name, from which the
 * outline, draft and handoff names are made. The functions keep no state between calls apart from
 * compiled patterns.
 */
#include "chapters/ChapterNames.h"

#include <algorithm>
#include <limits>


#include "app/ChapterText.h"
#include "app/NaturalOrder.h"
#include "app/Regex.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"

namespace ChapterNames {

namespace {

// Both zero signs give 0, and 二 and 两 both give 2. 十 and 百 are not digits here;
// chineseNumeralValue splits on them instead.
std::optional<int> digitValue(QChar c)
{
    switch (c.unicode()) {
    case u'零':
    case u'〇':
        return 0;
    case u'一':
        return 1;
    case u'二':
    case u'两':
        return 2;
    case u'三':
        return 3;
    case u'四':
        return 4;
    case u'五':
        return 5;
    case u'六':
        return 6;
    case u'七':
        return 7;
    case u'八':
        return 8;
    case u'九':
        return 9;
    default:
        return std::nullopt;
    }
}

// Looks at the first character only. The fallback covers an omitted digit: 十二 splits at 十 into an
// empty part and 二, so the tens fall back to 1 and the result is 12.
int leadingDigit(const QString &part, int fallback)
{
    if (part.isEmpty())
        return fallback;
    return digitValue(part[0]).value_or(fallback);
}

} // namespace

std::optional<int> chineseDigitValue(QChar c)
{
    return digitValue(c);
}

// 百 has to be tested before 十, since a number such as 一百二十三 holds both: 一 gives 100, and the call
// on 二十三 adds 23. That call gets a part without 百, so it goes no deeper.
std::optional<qint64> chineseNumeralValue(const QString &input)
{
    const QString text = TextUnits::trimmed(input);
    if (text.isEmpty())
        return std::nullopt;
    if (text == u"十")
        return 10;
    if (text.contains(u'百')) {
        const QStringList parts = text.split(u'百', Qt::KeepEmptyParts);
        // In 一百零五 the rest 零五 is read as a digit run, giving 5 and so 105. A rest that is empty or
        // has no value counts as 0.
        const qint64 hundreds = leadingDigit(parts.value(0), 1);
        const qint64 rest = parts.size() > 1 ? chineseNumeralValue(parts[1]).value_or(0) : 0;
        // A digit run after 百 can exceed 64 bits; such a value has no number.
        if (rest > std::numeric_limits<qint64>::max() - hundreds * 100)
            return std::nullopt;
        return hundreds * 100 + rest;
    }
    if (text.contains(u'十')) {
        const QStringList parts = text.split(u'十', Qt::KeepEmptyParts);
        const qint64 tens = leadingDigit(parts.value(0), 1);
        // Only the character right after 十 is used: 二十三 gives 2 * 10 + 3 = 23, and 二十 has an empty
        // second part, so its units are 0.
        const qint64 units = parts.size() > 1 ? leadingDigit(parts[1], 0) : 0;
        return tens * 10 + units;
    }
    if (text.size() == 1) {
        if (auto digit = digitValue(text[0]))
            return *digit;
        return std::nullopt;
    }
    // Without 十 or 百 the signs are read by position, as in 一二三 for 123. One sign that is not a
    // digit leaves the whole text without a value.
    qint64 value = 0;
    for (QChar c : text) {
        const auto digit = digitValue(c);
        if (!digit)
            return std::nullopt;
        // Tested before the multiplication, because signed overflow would be undefined behaviour.
        if (value > (std::numeric_limits<qint64>::max() - *digit) / 10)
            return std::nullopt;
        value = value * 10 + *digit;
    }
    return value;
}

// The order of the attempts matters, as a name can match more than one. A result of 0 is a real
// chapter number, so callers must test for a value and not for a non-zero one.
std::optional<qint64> chapterNumberFromFileName(const QString &path)
{
    const QString base = ChapterText::baseName(path);

    // Empty parts are skipped, so leading underscores do not hide the number: _12_x is read from
    // its part 12.
    const QStringList parts = base.split(u'_', Qt::SkipEmptyParts);
    if (!parts.isEmpty()) {
        if (const auto leading = ChapterText::decimalInteger(parts.first()))
            return leading;
    }

    // The separator is required, so 12 followed by a space, dot or hyphen counts, while digits
    // running straight into other text do not.
    static const QRegularExpression leadingNumber = Regex::compile(QStringLiteral("^(\\d{1,4})[\\s._-]"), true);
    static const QRegularExpression arabicChapter = Regex::compile(QStringLiteral("第\\s*(\\d{1,4})\\s*章"), true);
    for (const QRegularExpression *pattern : {&leadingNumber, &arabicChapter}) {
        const QString capture = Regex::firstCapture(*pattern, base);
        if (const auto value = ChapterText::decimalInteger(capture))
            return value;
    }

    // The names the app gives chapters past 9999 ("第10000章_" + title, see
    // newChapterBaseName) read back as their number, so the book keeps
    // counting; other five-digit forms stay without one.
    static const QRegularExpression ownLongName = Regex::compile(QStringLiteral("^第([0-9]{5,18})章_"));
    // Eighteen digits still fit a qint64, so a name this pattern accepts cannot overflow.
    if (const auto value = ChapterText::decimalInteger(Regex::firstCapture(ownLongName, base)))
        return value;

    static const QRegularExpression chineseChapter =
        Regex::compile(QStringLiteral("第\\s*([一二三四五六七八九十百〇零两]+)\\s*章"));
    const QString chinese = Regex::firstCapture(chineseChapter, base);
    if (!chinese.isEmpty()) {
        if (auto numeral = chineseNumeralValue(chinese))
            return numeral;
    }

    // Comes last, so a prologue whose name carries a readable number keeps that number.
    if (ChapterText::isPrologueFileName(path))
        return 0;
    return std::nullopt;
}

// Leading digits settle the result at once, and 第N卷 is looked for only without them. 01_正文卷 gives
// 1. A single leading digit is not enough here, and of a longer run only the first four digits are
// taken.
std::optional<qint64> volumeNumberFromFolderName(const QString &folderName)
{
    static const QRegularExpression leadingDigits = Regex::compile(QStringLiteral("^\\d{2,4}"));
    const QRegularExpressionMatch match = leadingDigits.match(folderName);
    if (match.hasMatch())
        return ChapterText::decimalInteger(match.captured(0));
    static const QRegularExpression volume =
        Regex::compile(QStringLiteral("第\\s*([一二三四五六七八九十百〇零两]+)\\s*卷"));
    const QString chinese = Regex::firstCapture(volume, folderName);
    if (!chinese.isEmpty())
        return chineseNumeralValue(chinese);
    return std::nullopt;
}

std::optional<qint64> folderOrderNumber(const QString &folderName)
{
    if (const std::optional<qint64> volume = volumeNumberFromFolderName(folderName))
        return volume;
    // In effect this serves names with one leading digit, which the volume pattern refuses: 3_x
    // gives 3, but 1_第三卷 has already returned 3 as its volume.
    qsizetype digits = 0;
    while (digits < folderName.size() && folderName[digits] >= u'0' && folderName[digits] <= u'9')
        ++digits;
    return ChapterText::decimalInteger(folderName.left(digits));
}

void sortByVolumeOrder(QStringList &folders)
{
    struct Keyed {
        qint64 volume;
        NaturalOrder::SortKey name;
        QString path;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(folders.size()));
    for (const QString &folder : folders) {
        const QString name = lastPathComponent(folder);
        // Folders without a number get the largest key and so come last, ordered among themselves
        // by name. The keys are worked out once per folder, not at each comparison.
        keyed.push_back({folderOrderNumber(name).value_or(std::numeric_limits<qint64>::max()),
                         NaturalOrder::sortKey(name), folder});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.volume != b.volume)
            return a.volume < b.volume;
        return NaturalOrder::keyLess(a.name, b.name);
    });
    folders.clear();
    for (const Keyed &k : keyed)
        folders.append(k.path);
}

// The listed characters are dropped, not replaced, so a/b becomes ab. Trimming comes afterwards
// because a removal can expose a space at either end. The result can be empty, which callers have
// to check.
QString sanitizedFileName(const QString &text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'/':
        case u'\\':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            continue;
        default:
            cleaned.append(c);
        }
    }
    return TextUnits::trimmed(cleaned);
}

// A base name 012_标题_正文 gives a number prefix of width 3 and the draft suffix. A name like 第12章_标题
// does not start with a digit and gets the default scheme.
ChapterNamingScheme namingSchemeOfFileName(const QString &fileName)
{
    const QString base = ChapterText::baseName(fileName);
    const QString stem = ChapterText::strippingRoleSuffix(base);
    const QString digits = stem.section(u'_', 0, 0);
    if (digits.isEmpty() || digits[0] < u'0' || digits[0] > u'9' || !ChapterText::decimalInteger(digits))
        return {};
    ChapterNamingScheme scheme;
    scheme.numberPrefix = true;
    scheme.numberWidth = int(digits.size());
    // Tested on `base`, since the role suffix has been stripped from `stem`.
    scheme.draftRoleSuffix = base.endsWith(u"_正文");
    return scheme;
}

// The body entry with the highest number sets the style, so new chapters continue the way the
// latest one is named. Prologues (0) are passed over, and of equal numbers the first entry wins.
ChapterNamingScheme chapterNamingScheme(const QList<ChapterIndexEntry> &index)
{
    const ChapterIndexEntry *latest = nullptr;
    for (const ChapterIndexEntry &entry : index) {
        if (entry.number > 0 && entry.role == u"正文" && (!latest || entry.number > latest->number))
            latest = &entry;
    }
    return latest ? namingSchemeOfFileName(lastPathComponent(latest->relativePath)) : ChapterNamingScheme{};
}

// Chapter 7 titled 启程 becomes 第07章_启程, or 007_启程 under a number prefix of width 3. A title left
// empty by the cleaning adds no trailing underscore.
QString newChapterBaseName(qint64 number, const QString &title, const ChapterNamingScheme &scheme)
{
    if (!scheme.numberPrefix) {
        const QString digits = number >= 0 ? QString::number(number).rightJustified(2, u'0') : QString::number(number);
        const QString chapter = QStringLiteral("第") + digits + QStringLiteral("章");
        // A chapter without a title of its own is named once: 第11章, never 第11章_第11章.
        const QString name = sanitizedFileName(title);
        if (name.isEmpty() || ChapterText::isUntitledChapter(number, title))
            return chapter;
        return chapter + u'_' + name;
    }
    // The width is a minimum: 1000 at width 3 stays 1000. Negative numbers are not padded, as the
    // zeros would land before the minus sign.
    const QString digits =
        number >= 0 ? QString::number(number).rightJustified(scheme.numberWidth, u'0') : QString::number(number);
    const QString name = sanitizedFileName(title);
    if (name.isEmpty() || ChapterText::isUntitledChapter(number, title))
        return digits;
    return digits + u'_' + name;
}

// Gives the doubled form that newChapterBaseName avoids, such as 第11章_第11章, and an empty string
// wherever that form does not arise.
QString doubledUntitledBaseName(qint64 number, const QString &title, const ChapterNamingScheme &scheme)
{
    const QString name = sanitizedFileName(title);
    if (scheme.numberPrefix || name.isEmpty() || !ChapterText::isUntitledChapter(number, title))
        return QString();
    const QString digits = number >= 0 ? QString::number(number).rightJustified(2, u'0') : QString::number(number);
    return QStringLiteral("第") + digits + QStringLiteral("章_") + name;
}

QString newChapterDraftFileName(const QString &baseName, const ChapterNamingScheme &scheme, const QString &extension)
{
    return baseName + (scheme.draftRoleSuffix ? QStringLiteral("_正文.") : QStringLiteral(".")) + extension;
}

// The order is outline, draft, handoff. Only the draft can go without a role suffix, depending on
// the scheme.
QStringList newChapterFileNames(const ChapterSpec &spec, const ChapterNamingScheme &scheme)
{
    const QString base = newChapterBaseName(spec.number, spec.title, scheme);
    return {base + QStringLiteral("_细纲.md"), newChapterDraftFileName(base, scheme),
            base + QStringLiteral("_交接记录.md")};
}

QString newChapterPlanSummary(const NewChapterNumberPlan &plan, const ChapterSpec &spec, const QStringList &fileNames)
{
    // The target line may end a sentence of its own: one full stop, never two.
    QString target = spec.targetLengthPromptLine();
    if (!target.endsWith(u'。'))
        target += u'。';
    return plan.description() + QStringLiteral(" 标题：") + spec.title + u'。' + target + QStringLiteral("将准备：") +
           fileNames.join(u'、') + u'。';
}

bool isVolumeFolderName(const QString &name)
{
    if (name == u"01_正文卷")
        return true;
    // Has to come before the pattern, which 00_ would match too.
    if (name.startsWith(u"00_"))
        return false;
    static const QRegularExpression numbered = Regex::compile(QStringLiteral("^\\d{2}_"));
    if (!numbered.isValid() || !numbered.match(name).hasMatch())
        return false;
    return name.contains(u"卷") || name.contains(u"正文") || name.contains(u"章节");
}

// The prefixes are compared with the start of the path, so it must be relative to the vault root;
// a skills folder deeper down is not excluded.
bool isOutsideManuscriptArea(const QString &relativePath)
{
    return relativePath.startsWith(u"00_") || relativePath.startsWith(u"skills/") ||
           relativePath.startsWith(u"AI_指令集/") || relativePath.startsWith(u".norvelle/");
}

bool isChapterBodyPath(const QString &relativePath, const QSet<QString> &textExtensions)
{
    // The extension is lowered before the lookup, so the set must hold lower-case ones.
    if (!textExtensions.contains(lowerPathExtension(relativePath)) || isOutsideManuscriptArea(relativePath))
        return false;
    // A role in the name outranks its number: a numbered 细纲 file is no body. Only files without a
    // role are judged by having a number, and 0 counts.
    const QString role = ChapterText::chapterFileRole(relativePath);
    if (!role.isEmpty())
        return role == u"正文";
    return chapterNumberFromFileName(lastPathComponent(relativePath)).has_value();
}

void sortByFileName(QStringList &paths)
{
    NaturalOrder::sortListBy(paths, [](const QString &path) { return lastPathComponent(path); });
}

// Paths without a number are left out. The rest keep their order, and several files of one chapter
// give repeated pairs.
QList<ChapterFolderPair> numberedChapterFolders(const QStringList &paths)
{
    QList<ChapterFolderPair> pairs;
    for (const QString &path : paths) {
        if (const auto number = chapterNumberFromFileName(lastPathComponent(path)))
            pairs.append({*number, deletingLastPathComponent(path)});
    }
    return pairs;
}

// Highest chapter first, then folders in ascending natural order: (3, b), (5, a), (3, a) becomes
// (5, a), (3, a), (3, b).
void sortChapterFolderPairs(QList<ChapterFolderPair> &pairs)
{
    struct Keyed {
        ChapterFolderPair pair;
        NaturalOrder::SortKey folder;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(pairs.size()));
    for (const ChapterFolderPair &pair : pairs)
        keyed.push_back({pair, NaturalOrder::sortKey(pair.folder)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.pair.number != b.pair.number)
            return a.pair.number > b.pair.number;
        return NaturalOrder::keyLess(a.folder, b.folder);
    });
    pairs.clear();
    for (const Keyed &k : keyed)
        pairs.append(k.pair);
}

// One number per entry in index order, with repeats and prologue zeros kept.
QList<qint64> chapterIndexNumbers(const QList<ChapterIndexEntry> &entries)
{
    QList<qint64> numbers;
    numbers.reserve(entries.size());
    for (const ChapterIndexEntry &entry : entries)
        numbers.append(entry.number);
    return numbers;
}

} // namespace ChapterNames
