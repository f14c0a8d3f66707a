/*
 * Turns the text files of a vault into a project snapshot: role, title, chapter number, counts,
 * tags and references per file, then warnings across them. Small functions on a path or a text do
 * the reading of names and lines, and analyseFile joins them for one file. buildSnapshotWith walks
 * the vault in natural path order and takes each file's result from memory or from the file cache
 * when its stamp still fits, else from analyseFile. References are resolved once the tags of all
 * files are known, warnings come after that, and the lists get their final order last. A cancelled
 * build gives an empty snapshot and leaves the results kept in memory as they were.
 */
#include "intelligence/ProjectIntelligenceService.h"

#include <algorithm>
#include <array>
#include <ctime>

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include "app/ChapterText.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/Regex.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "intelligence/ProjectSnapshotCache.h"
#include "intelligence/SnapshotScope.h"
#include "intelligence/VaultSearchSources.h"
#include "typst/TypstBookSource.h"
#include "vault/ProjectStore.h"

namespace ProjectIntelligenceService {

namespace {

// These labels do more than name a role. projectWarnings compares a file's role with kBody, and it
// passes kOutline and kHandoff to hasCompanionFile as the word a companion's file name must end
// with, so changing a text also changes which files are found.
const QString kBody = QStringLiteral("正文");
const QString kOutline = QStringLiteral("细纲");
const QString kHandoff = QStringLiteral("交接记录");

// Line feed, vertical tab, form feed, carriage return, NEL, U+2028 and
// U+2029, each a break of its own.
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    if (u > 0x2029) // most of a Chinese text: one comparison
        return false;
    return (u >= u'\n' && u <= u'\r') || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Hands `visit` each line without its break, until it returns false. The index runs up to and
// including the size, so a last line without a break is visited too and an empty text gives one
// empty line. "a\r\nb" gives "a", "" and "b", since both breaks count.
template <typename Visit>
void forEachLine(QStringView text, Visit visit)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i <= size; ++i) {
        if (i == size || isNewline(text[i])) {
            if (!visit(text.mid(start, i - start)))
                return;
            start = i + 1;
        }
    }
}

// Cuts what either of the two white space tests accepts, so the result can be shorter than with
// one of them alone. It is a view into `text`, nothing is copied, and it must not outlive the
// string behind it.
QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (TextUnits::isWhitespace(text[begin].unicode()) || text[begin].isSpace()))
        ++begin;
    while (end > begin && (TextUnits::isWhitespace(text[end - 1].unicode()) || text[end - 1].isSpace()))
        --end;
    return text.mid(begin, end - begin);
}

// The file name without its extension (what follows the last ".").
QString fileName(const QString &path)
{
    const QString name = lastPathComponent(path);
    // Only the last dot counts: "a.b.md" gives "a.b", while ".md" gives an empty name.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.left(dot) : name;
}

bool containsIgnoringCase(const QString &text, QStringView word)
{
    return text.contains(word, Qt::CaseInsensitive);
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Which characters count as a word each: the common ideographs and those of Extension A, the kana
// and the Hangul syllables. Ideographs above U+FFFF are not among them, so they add a character
// but no word.
bool isCountedIdeograph(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0xAC00 && c <= 0xD7AF);
}

// Unicode White_Space.
bool isWhiteSpaceProperty(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The words that make an "@word: names" line a reference. The scan tries the word as typed and
// then lower-cased, so the Latin entries have to stay in lower case here for "@POV:" to be found.
const QStringList &referenceKeywords()
{
    static const QStringList words{
        QStringLiteral("pov"),      QStringLiteral("focus"),  QStringLiteral("char"),     QStringLiteral("plot"),
        QStringLiteral("time"),     QStringLiteral("location"), QStringLiteral("object"), QStringLiteral("entity"),
        QStringLiteral("custom"),   QStringLiteral("mention"), QStringLiteral("story"),   QStringLiteral("人物"),
        QStringLiteral("角色"),     QStringLiteral("剧情"),   QStringLiteral("时间"),     QStringLiteral("地点"),
        QStringLiteral("物件"),     QStringLiteral("组织"),   QStringLiteral("伏笔"),     QStringLiteral("世界")};
    return words;
}

const QString &titleTrimCharacters()
{
    static const QString characters = QStringLiteral(" _-·:：[]【】()（）《》");
    return characters;
}

QString trimTitle(const QString &text)
{
    return TextUnits::trimmed(TextUnits::trimmedOf(text, titleTrimCharacters()));
}

// The display stamps of the files' modification times, one text per local
// minute. Qt's local-time conversions call tzset() each time, and with no TZ
// in the environment glibc then looks at /etc/localtime again on every call:
// for thousands of files that was a sixth of the build. Here the zone is read
// once per build and the local minute comes from localtime_r, the conversion
// Qt makes too; the text of each minute is displayTimestamp's.
class ModificationStamps
{
public:
    // localtime_r need not read the time zone by itself, so it is set here, before the first
    // conversion.
    ModificationStamps() { tzset(); }

    // None when the file's status or its local time cannot be read.
    std::optional<QString> stamp(const QString &path)
    {
        struct stat info {};
        // stat follows symbolic links, so a link shows the time of the file it leads to.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return std::nullopt;
        return textOfTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    }

    // The same for a modification time taken from a file stamp.
    std::optional<QString> stampOfModified(qint64 modifiedNs)
    {
        qint64 seconds = modifiedNs / 1'000'000'000;
        qint64 nanoseconds = modifiedNs % 1'000'000'000;
        // Division rounds towards zero, so a time before the epoch leaves a negative rest: -1 ns
        // gives 0 s and -1 ns, which becomes -1 s and 999,999,999 ns.
        if (nanoseconds < 0) {
            --seconds;
            nanoseconds += 1'000'000'000;
        }
        return textOfTime(time_t(seconds), long(nanoseconds));
    }

private:
    std::optional<QString> textOfTime(time_t seconds, long nanoseconds)
    {
        struct tm local {};
        if (!localtime_r(&seconds, &local))
            return std::nullopt;
        // One number per local minute. Months stay below 13, days below 32 and the minutes of a
        // day below 1440, so two different minutes cannot give the same key.
        const qint64 minute = ((qint64(local.tm_year) * 13 + local.tm_mon) * 32 + local.tm_mday) * 1440 +
                              qint64(local.tm_hour) * 60 + local.tm_min;
        // The first time seen in a minute makes the text for all later ones in it. This holds only
        // as long as displayTimestamp shows nothing finer than the minute.
        auto it = m_textByMinute.constFind(minute);
        if (it == m_textByMinute.cend()) {
            const QDateTime modified =
                QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000 + qint64(nanoseconds) / 1000000);
            it = m_textByMinute.insert(minute, displayTimestamp(modified));
        }
        return *it;
    }

    QHash<qint64, QString> m_textByMinute;
};

} // namespace

// The first rule that fits decides. The two 第…章 patterns look at the whole text, folders included,
// so "第3章/05_雨夜.md" is chapter 3 and not 5; the rules after them look at the file name alone. Once
// a pattern has matched, its number is the answer even when the conversion gives none.
std::optional<qint64> chapterNumber(const QString &text)
{
    static const QRegularExpression arabic = Regex::compile(QStringLiteral("第\\s*(\\d+)\\s*章"));
    if (const QRegularExpressionMatch match = arabic.match(text); match.hasMatch())
        return ChapterText::decimalInteger(match.captured(1));
    static const QRegularExpression chinese =
        Regex::compile(QStringLiteral("第\\s*([一二三四五六七八九十百〇零两]+)\\s*章"));
    if (const QRegularExpressionMatch match = chinese.match(text); match.hasMatch())
        return ChapterNames::chineseNumeralValue(match.captured(1));

    const QString name = fileName(text);
    // A number in front of the first "_", as in "12_雨夜.md". Empty pieces are skipped, so
    // "_12_雨夜.md" gives the same.
    const QStringList parts = name.split(u'_', Qt::SkipEmptyParts);
    if (!parts.isEmpty()) {
        if (const auto leading = ChapterText::decimalInteger(parts.first()))
            return leading;
    }
    // A number with no "_" behind it, as in "12雨夜.md". isNumber accepts more than the ten digits,
    // "①" for one; whatever decimalInteger makes of such a run is returned, and the prologue names
    // below are then not tried.
    qsizetype run = 0;
    while (run < name.size() && name[run].isNumber())
        ++run;
    if (run > 0)
        return ChapterText::decimalInteger(name.left(run));

    // A prologue is chapter 0, which puts it ahead of chapter 1 when the snapshot's files are
    // sorted. Blanks go first, so "序 章" is found as well as "序章".
    QString compact = ChapterText::strippingRoleSuffix(name);
    if (compact.endsWith(u"_候选稿"))
        compact.chop(4);
    // chop(4) above is the length of "_候选稿"; the two have to change together.
    compact.remove(u' ');
    static const QRegularExpression zero = Regex::compile(QStringLiteral("^第\\s*(0+|零|〇)\\s*章"));
    if (zero.match(compact).hasMatch() || compact.startsWith(u"楔子") || compact.startsWith(u"序章"))
        return 0;
    return std::nullopt;
}

// Takes the marks of a Typst heading ("=") or a Markdown one ("#") off the trimmed line: "## 雨夜"
// and "== 雨夜" both give "雨夜". No blank is needed after the marks. A line of marks alone gives
// none, so callers can tell it from a heading with a text.
std::optional<QString> headingText(QStringView line)
{
    const QStringView trimmed = trimmedView(line);
    if (trimmed.isEmpty())
        return std::nullopt;
    qsizetype skip = 0;
    if (trimmed.front() == u'=') {
        while (skip < trimmed.size() && (trimmed[skip] == u'=' || trimmed[skip] == u' '))
            ++skip;
    } else if (trimmed.front() == u'#') {
        while (skip < trimmed.size() && (trimmed[skip] == u'#' || trimmed[skip] == u'!' || trimmed[skip] == u' '))
            ++skip;
    } else {
        return std::nullopt;
    }
    const QStringView rest = trimmedView(trimmed.mid(skip));
    if (rest.isEmpty())
        return std::nullopt;
    return rest.toString();
}

std::optional<QString> firstHeading(QStringView text)
{
    std::optional<QString> found;
    forEachLine(text, [&](QStringView line) {
        found = headingText(line);
        // Going on while nothing is found stops the walk at the first heading, so a long text is
        // read no further than that.
        return !found.has_value();
    });
    return found;
}

QString documentTitle(QStringView text, const QString &relativePath)
{
    return firstHeading(text).value_or(fileName(relativePath));
}

// The path inside the root, without slashes at its ends. The root itself gives an empty string; a
// file outside it, or an empty root, gives the whole standardized path, so a result is not
// relative in every case.
QString relativePathUnderRoot(const QString &file, const QString &root)
{
    const QString filePath = standardizedPath(file);
    const QString rootPath = standardizedPath(root);
    if (filePath == rootPath)
        return {};
    // The closing slash keeps neighbours apart: with the root "/books/a", the file
    // "/books/ab/1.md" does not start with "/books/a/" and counts as outside.
    const QString prefix = rootPath.endsWith(u'/') ? rootPath : rootPath + u'/';
    if (rootPath.isEmpty() || !filePath.startsWith(prefix))
        return filePath;
    qsizetype begin = prefix.size();
    qsizetype end = filePath.size();
    while (begin < end && filePath[begin] == u'/')
        ++begin;
    while (end > begin && filePath[end - 1] == u'/')
        --end;
    return filePath.mid(begin, end - begin);
}

// True when one of the words occurs anywhere in the text, in any case: "Drafts" and "old_Backup2"
// both count. Given a path, a folder's name is enough. The Latin words must be lower case, as they
// are looked for in the lowered text.
bool isSetAsideName(const QString &text)
{
    static const std::array words{u"草稿", u"候选版", u"候选稿", u"废弃", u"弃用", u"归档",
                                  u"archive", u"candidate", u"draft", u"backup"};
    const QString lowered = text.toLower();
    return std::any_of(words.begin(), words.end(),
                       [&](const char16_t *word) { return lowered.contains(QStringView(word)); });
}

// Typst sources take their own way and drop metadata lines in the conversion. For other files the
// text is only trimmed, or rebuilt line by line when lines starting with "@" are to go; in that
// case each break becomes a "\n", whatever it was before.
QString documentBodyText(const QString &text, const QString &relativePath, bool stripMetadataLines)
{
    const QString extension = lowerPathExtension(relativePath);
    if (extension == u"typ" || extension == u"typst")
        return typstSourceToMarkdownText(text, stripMetadataLines);
    if (!stripMetadataLines)
        return trimmedView(text).toString();
    QString kept;
    kept.reserve(text.size());
    bool first = true;
    forEachLine(text, [&](QStringView line) {
        const QStringView trimmed = trimmedView(line);
        if (!trimmed.isEmpty() && trimmed.front() == u'@')
            return true;
        // The break goes before each kept line but the first, so a dropped line leaves no gap:
        // "a\n@tag: x\nb" gives "a\nb".
        if (!first)
            kept += u'\n';
        kept += line;
        first = false;
        return true;
    });
    return trimmedView(kept).toString();
}

namespace {

// Whether the first path component is a manuscript folder: the part of
// isManuscriptFolderChapter besides the number.
bool inManuscriptFolder(const QString &relativePath)
{
    // Only the first component is looked at. For a file directly in the root that is its own file
    // name, so "第3章正文.md" passes by itself.
    const QStringList components = relativePath.split(u'/', Qt::SkipEmptyParts);
    const QString first = components.isEmpty() ? relativePath : components.first();
    // This has to come before the words below: "00_正文资料" holds 正文 and is still no manuscript
    // folder.
    if (first.startsWith(u"00_"))
        return false;
    if (containsIgnoringCase(first, u"正文") || containsIgnoringCase(first, u"manuscript") ||
        containsIgnoringCase(first, u"chapter"))
        return true;
    // A volume numbered by a single digit ("1_卷一") is a volume as the
    // chapter boards and the root list have it.
    static const QRegularExpression volumeFolder = Regex::compile(QStringLiteral("^\\d{1,4}[_-].*卷"));
    return volumeFolder.match(first).hasMatch();
}

// roleLabel, asking `isFolderChapter` (isManuscriptFolderChapter of the path) only where a rule needs it.
template <typename IsFolderChapter>
QString roleLabelOf(const QString &relativePath, IsFolderChapter isFolderChapter)
{
    const QString name = fileName(relativePath);
    // The first rule that fits gives the role, so their order matters. "正文/第3章_细纲.md" lies in a
    // manuscript folder and has a chapter number, yet it is an outline because 细纲 is asked for
    // before 正文. A candidate draft is settled by its path before anything else.
    if (VaultSearchSources::isCandidateDraftPath(relativePath))
        return QStringLiteral("候选稿");
    if (containsIgnoringCase(name, u"写作资料总汇"))
        return QStringLiteral("资料总汇");
    if (containsIgnoringCase(name, u"交接"))
        return kHandoff;
    if (containsIgnoringCase(name, u"细纲"))
        return kOutline;
    // A name saying 正文 makes a body only where chapters live: an instruction
    // sheet such as AI_指令集/正文执行清单.md, or a setting document, is no
    // chapter and never goes into the book.
    if ((containsIgnoringCase(name, u"正文") && !ChapterNames::isOutsideManuscriptArea(relativePath)) ||
        isFolderChapter())
        return kBody;
    // 纲 alone is tested this late because 细纲 holds it too; asked earlier, it would take the
    // outlines of chapters.
    if (relativePath.startsWith(u"00_") || containsIgnoringCase(name, u"设定") || containsIgnoringCase(name, u"纲"))
        return QStringLiteral("设定/笔记");
    if (relativePath.startsWith(u"skills/"))
        return QStringLiteral("Skill");
    return QStringLiteral("文档");
}

} // namespace

QString roleLabel(const QString &relativePath)
{
    return roleLabelOf(relativePath, [&relativePath] { return isManuscriptFolderChapter(relativePath); });
}

// For callers that already have the path's chapter number. It must be what chapterNumber gives for
// this same path, else the role can differ from that of the other overload; the patterns are then
// not run a second time.
QString roleLabel(const QString &relativePath, const std::optional<qint64> &chapterNumberOfPath)
{
    return roleLabelOf(relativePath,
                       [&] { return chapterNumberOfPath.has_value() && inManuscriptFolder(relativePath); });
}

// The number may come from any part of the path, the folder only from its first component:
// "正文/第3章.md" passes, "资料/第3章.md" does not.
bool isManuscriptFolderChapter(const QString &relativePath)
{
    return chapterNumber(relativePath).has_value() && inManuscriptFolder(relativePath);
}

// Looks for a sibling named after the chapter: for "正文/第3章_正文.md" and 细纲 it tries "正文/第3章_细纲" with
// each of the three extensions, so a Typst chapter may have a Markdown companion. The comparison
// is exact, case included, and knownPaths must hold paths relative to the same root.
bool hasCompanionFile(const QString &relativePath, const QString &word, const QSet<QString> &knownPaths)
{
    const QString folder = deletingLastPathComponent(relativePath);
    QString base = fileName(relativePath);
    // "_正文" is three units long, hence chop(3); a name without it is used whole.
    if (base.endsWith(u"_正文"))
        base.chop(3);
    const QString prefix = folder.isEmpty() || folder == u"." ? QString() : folder + u'/';
    for (const char16_t *extension : {u"md", u"typ", u"typst"}) {
        if (knownPaths.contains(prefix + base + u'_' + word + u'.' + QStringView(extension)))
            return true;
    }
    return false;
}

// A rank from 0 to 4. Drafts get 0, unnumbered names without 正文 1, and names with 正文 get 4 as
// Typst and 2 otherwise, with numbered names lacking the word between them at 3. So "第3章.md"
// stands above "第3章_正文.md" and below "第3章_正文.typ".
int candidatePreference(const QString &relativePath)
{
    if (VaultSearchSources::isCandidateDraftPath(relativePath))
        return 0;
    if (fileName(relativePath).toLower().contains(u"正文")) {
        const QString extension = lowerPathExtension(relativePath);
        return extension == u"typ" || extension == u"typst" ? 4 : 2;
    }
    return chapterNumber(relativePath) ? 3 : 1;
}

// A run of ASCII letters and digits is one word, and so is each counted ideograph; everything but
// white space counts as characters. "don't 再见" has 3 words and 7 characters: one word of 5
// characters, then two of 1.
WordAndCharacterCount countWordsAndCharacters(QStringView text)
{
    WordAndCharacterCount count;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (isAsciiAlnum(c)) {
            // [A-Za-z0-9]+(?:[-'][A-Za-z0-9]+)?
            qsizetype j = i;
            while (j < size && isAsciiAlnum(text[j]))
                ++j;
            // One joined part is taken and no more: "a-b-c" is read as "a-b", "-" and "c", which
            // makes 2 words and 5 characters. The look at j + 1 leaves a closing hyphen or
            // apostrophe outside the word.
            if (j + 1 < size && (text[j] == u'-' || text[j] == u'\'') && isAsciiAlnum(text[j + 1])) {
                ++j;
                while (j < size && isAsciiAlnum(text[j]))
                    ++j;
            }
            ++count.words;
            count.characters += j - i;
            i = j;
            continue;
        }
        const char16_t unit = c.unicode();
        // Kana and the common ideographs, most of a Chinese text: a
        // character each (no white space lies at or above U+3040), and a
        // word when isCountedIdeograph says so.
        if (unit >= 0x3040 && unit <= 0x9FFF) {
            ++count.characters;
            // What is left in this range, U+3100–U+33FF and U+4DC0–U+4DFF, is a character but no
            // word. The limits repeat those of isCountedIdeograph and must change with them.
            if (unit >= 0x4E00 || unit <= 0x30FF || (unit >= 0x3400 && unit <= 0x4DBF))
                ++count.words;
            ++i;
            continue;
        }
        char32_t scalar = unit;
        qsizetype width = 1;
        // A surrogate pair is one character of two units. A surrogate without its partner is
        // counted alone, with a width of 1, so the loop still moves on.
        if (c.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(c, text[i + 1]);
            width = 2;
        }
        if (isCountedIdeograph(scalar))
            ++count.words;
        if (!isWhiteSpaceProperty(scalar))
            ++count.characters;
        i += width;
    }
    return count;
}

// The work's title as the name of its main outline has it: "雨夜_大纲.md" gives "雨夜". There is none
// without a path, without one of the endings, or when fewer than two visible characters are left,
// as for "大纲.md".
std::optional<QString> titleFromOutlineName(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    const QString base = TextUnits::trimmed(fileName(*path));
    if (base.isEmpty())
        return std::nullopt;
    // An ending that contains another stands before it: with 大纲 ahead of 故事大纲, "雨夜故事大纲" would give
    // "雨夜故事". New endings must be lower case, as they are compared with the lowered name.
    static const QStringList suffixes{QStringLiteral("故事主纲"), QStringLiteral("主纲要"),  QStringLiteral("主纲"),
                                      QStringLiteral("总纲"),     QStringLiteral("故事大纲"), QStringLiteral("大纲"),
                                      QStringLiteral("outline"),  QStringLiteral("synopsis")};
    const QString lowered = base.toLower();
    for (const QString &suffix : suffixes) {
        if (!lowered.endsWith(suffix))
            continue;
        // The ending is found in the lowered name but cut from the original, so the title keeps
        // its case: "Rain_Outline" gives "Rain".
        const QString title = trimTitle(base.left(base.size() - suffix.size()));
        if (TextUnits::graphemeCount(title) >= 2)
            return title;
    }
    return std::nullopt;
}

// Takes the marks of a copy off a folder's name: "雨夜_备份" and "雨夜_备份_12345678" give "雨夜", "Rain
// copy 2" gives "Rain". The first group needs at least one character, so a folder named just "备份"
// keeps its name.
QString titleFromFolderName(const QString &name)
{
    const QString text = TextUnits::trimmed(name);
    static const std::array patterns{
        Regex::compile(QStringLiteral("^(.+?)[_\\s-]*(?:测试副本|备份|副本)[_\\s-]*\\d{8}(?:_\\d{6})?$"), true),
        Regex::compile(QStringLiteral("^(.+?)[_\\s-]*(?:测试副本|备份|副本)$"), true),
        Regex::compile(QStringLiteral("^(.+?)[_\\s-]*(?:copy|backup)(?:[_\\s-]*\\d+)?$"), true)};
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            continue;
        // When only separators are left, as for "_备份", the next pattern is tried and in the end
        // the whole name is used.
        if (const QString title = trimTitle(match.captured(1)); !title.isEmpty())
            return title;
    }
    return text.isEmpty() ? QStringLiteral("未命名作品") : text;
}

QString projectName(const QString &root)
{
    const ProjectStore::MetadataRead read = ProjectStore::readProjectMetadata(root);
    const bool hasMetadata = read.outcome == ProjectMetadataReadOutcome::loaded ||
                             read.outcome == ProjectMetadataReadOutcome::migratedLegacyFile;
    // After another outcome of the read the metadata is not looked at, and the folder's name
    // decides.
    if (hasMetadata) {
        if (auto title = titleFromOutlineName(read.metadata.mainOutlineRelativePath))
            return *title;
        if (const QString recorded = TextUnits::trimmed(read.metadata.projectName); !recorded.isEmpty())
            return recorded;
    }
    // Slashes at the end go, so that the last component is the folder's name; a root of "/" keeps
    // its one.
    QString path = root;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return titleFromFolderName(lastPathComponent(path));
}

// Splits at commas and semicolons, ASCII or full-width, and at "、". Pieces are trimmed and blank
// ones dropped, so "甲，乙;;丙" gives three names; a name listed twice comes out twice.
QStringList splitNameList(QStringView text)
{
    QStringList names;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // At i == size there is no character to test, and the last name is closed there.
        if (i < text.size()) {
            const char16_t u = text[i].unicode();
            if (u != u',' && u != u'，' && u != u'、' && u != u';' && u != u'；')
                continue;
        }
        if (const QStringView name = trimmedView(text.mid(start, i - start)); !name.isEmpty())
            names.append(name.toString());
        start = i + 1;
    }
    return names;
}

// A 64-bit FNV-1a hash of the lines' UTF-8 bytes, as 16 hexadecimal digits with leading zeros. The
// order of the lines counts. It tells changed content from unchanged but is no cryptographic hash,
// so equal fingerprints do not prove equal lines.
QString fingerprint(const QStringList &lines)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](const QByteArray &bytes) {
        for (const char byte : bytes) {
            hash ^= quint64(quint8(byte));
            hash *= 0x100000001b3ULL;
        }
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The break between lines keeps their borders in the hash: "ab", "c" and "a", "bc" would
        // otherwise mix the same bytes.
        if (i > 0)
            mix(QByteArrayLiteral("\n"));
        mix(lines.at(i).toUtf8());
    }
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

// Reads the heading, "@tag" and reference lines of a text in one pass. Each entry takes the latest
// heading above it, empty before the first one. `resolved` is not set here, since the tag a
// reference points to may stand in another file; buildSnapshotWith does that.
TagAndReferenceScan scanTagsAndReferences(QStringView text, const QString &relativePath, const QString &kind)
{
    TagAndReferenceScan scan;
    QString heading;
    forEachLine(text, [&](QStringView rawLine) {
        const QStringView line = trimmedView(rawLine);
        if (line.isEmpty())
            return true;
        if (line.front() == u'#' || line.front() == u'=') {
            // A line of marks without a text is no heading: the count and the current heading
            // stay, and the "@" test below then passes the line over.
            if (auto title = headingText(line)) {
                heading = *title;
                ++scan.headingCount;
                return true;
            }
        }
        if (line.front() != u'@')
            return true;
        // Only the ASCII colon ends the word; an "@" line without one gives nothing.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            return true;
        const QString word = trimmedView(line.mid(1, colon - 1)).toString();
        const QStringView value = line.mid(colon + 1);
        if (word.compare(u"tag", Qt::CaseInsensitive) == 0 || word == u"标签") {
            // Split at the first "|" that follows a piece; bars before any piece are dropped.
            qsizetype begin = 0;
            while (begin < value.size() && value[begin] == u'|')
                ++begin;
            if (begin == value.size())
                return true;
            // "@tag: 甲|乙" gives the key 甲 and the display name 乙. Only this one bar splits, so
            // "a|b|c" has the display name "b|c"; with no bar, or nothing after it, the key serves
            // as the name.
            const qsizetype bar = value.indexOf(u'|', begin);
            const QString key = trimmedView(bar < 0 ? value.mid(begin) : value.mid(begin, bar - begin)).toString();
            if (key.isEmpty())
                return true;
            ProjectTagEntry tag;
            tag.key = key;
            tag.displayName = bar >= 0 && bar + 1 < value.size() ? trimmedView(value.mid(bar + 1)).toString() : key;
            tag.kind = kind;
            tag.sourceRelativePath = relativePath;
            tag.heading = heading;
            scan.tags.append(tag);
            return true;
        }
        // An "@" line with another word is passed over in silence. The reference keeps the word as
        // typed, whichever of the two forms was found.
        if (!referenceKeywords().contains(word) && !referenceKeywords().contains(word.toLower()))
            return true;
        // One line can give several references: "@char: 甲、乙" gives two, under the same heading.
        for (const QString &name : splitNameList(value)) {
            ProjectReferenceEntry reference;
            reference.keyword = word;
            reference.target = name;
            reference.sourceRelativePath = relativePath;
            reference.heading = heading;
            scan.references.append(reference);
        }
        return true;
    });
    return scan;
}

// Expects `resolved` to be set in the references already. The warnings come in a fixed order: no
// body, missing companions, repeated tags, unresolved references. As the limit cuts from the end,
// a vault with many chapters lacking companions may show none of the later kinds.
QList<ProjectHealthWarning> projectWarnings(const QList<ProjectIndexedFile> &files,
                                            const QList<ProjectTagEntry> &tags,
                                            const QList<ProjectReferenceEntry> &references)
{
    QList<ProjectHealthWarning> warnings;
    const auto add = [&](const QString &level, const QString &title, const QString &detail, const QString &path) {
        if (warnings.size() >= kWarningLimit)
            return;
        ProjectHealthWarning warning;
        warning.level = level;
        warning.title = title;
        warning.detail = detail;
        warning.relativePath = path;
        warnings.append(warning);
    };
    const QString hint = QStringLiteral("提示");
    QSet<QString> known;
    bool hasBody = false;
    // The paths are gathered in a loop of their own because a companion may stand after its
    // chapter in the list.
    for (const ProjectIndexedFile &file : files) {
        known.insert(file.relativePath);
        hasBody = hasBody || file.role == kBody;
    }
    if (!hasBody)
        add(hint, QStringLiteral("还没有可构建的正文文件"),
            QStringLiteral("手稿构建默认只收集“正文”文件。可以先创建章节正文，或在导出时包含设定/笔记。"), QString());
    for (const ProjectIndexedFile &file : files) {
        // Past the limit nothing more is added: a book of chapters without
        // companions fills it in its first forty.
        if (warnings.size() >= kWarningLimit)
            break;
        if (file.role != kBody)
            continue;
        if (!hasCompanionFile(file.relativePath, kOutline, known))
            add(hint, QStringLiteral("正文缺少配套细纲"),
                QStringLiteral("建议为这一章补一个同名“细纲”文件，AI 接管和人工回看会更稳。"), file.relativePath);
        if (!hasCompanionFile(file.relativePath, kHandoff, known))
            add(hint, QStringLiteral("正文缺少交接记录"),
                QStringLiteral("建议定稿后生成交接记录和 Memory Delta，避免长篇连续性断层。"), file.relativePath);
    }
    // Repeated tags, the groups in the order their keys first appear.
    QStringList keyOrder;
    // A QHash has no dependable order, so keyOrder holds the keys as they came and the same tags
    // give the same list of warnings. Keys differing only in case fall into one group, shown in
    // lower case.
    QHash<QString, QStringList> pathsByKey;
    for (const ProjectTagEntry &tag : tags) {
        const QString key = tag.key.toLower();
        auto it = pathsByKey.find(key);
        if (it == pathsByKey.end()) {
            keyOrder.append(key);
            it = pathsByKey.insert(key, {});
        }
        it->append(tag.sourceRelativePath);
    }
    for (const QString &key : std::as_const(keyOrder)) {
        const QStringList &paths = pathsByKey[key];
        // There is one path per entry, not per file: a tag written twice in one file is reported
        // too, with that path listed twice.
        if (paths.size() >= 2)
            add(QStringLiteral("风险"), QStringLiteral("重复标签：") + key, paths.join(u'；'), paths.first());
    }
    for (const ProjectReferenceEntry &reference : references) {
        if (warnings.size() >= kWarningLimit)
            break;
        if (!reference.resolved)
            add(hint, QStringLiteral("未解析引用：") + reference.target,
                u'@' + reference.keyword + QStringLiteral(" 指向的标签还没有在项目笔记中定义。"),
                reference.sourceRelativePath);
    }
    return warnings;
}

namespace {

// The listed files' positions in the natural order of their paths, each with
// its path's key: the key `keptKey` holds for a path seen before (none: made
// afresh), else a new one. Stable.
struct NaturalPosition {
    NaturalOrder::SortKey pathKey;
    qsizetype index;
};
template <typename KeptKey>
std::vector<NaturalPosition> naturalPathOrder(const QList<VaultSearchSources::StampedSearchableFile> &listed,
                                              KeptKey keptKey)
{
    std::vector<NaturalPosition> order;
    order.reserve(size_t(listed.size()));
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QString &path = listed.at(i).file.relativePath;
        // The kept key is copied at once, so the pointer needs to hold only until the next line.
        const NaturalOrder::SortKey *kept = keptKey(path);
        order.push_back({kept ? *kept : NaturalOrder::sortKey(path), i});
    }
    // The keys are ready before sorting, so a path's key is made once and not again at each
    // comparison. `index` points into `listed`, which must stay unchanged while the positions are
    // in use.
    std::stable_sort(order.begin(), order.end(), [](const NaturalPosition &a, const NaturalPosition &b) {
        return NaturalOrder::keyLess(a.pathKey, b.pathKey);
    });
    return order;
}

} // namespace

namespace {

template <typename KeptKey>
QList<VaultSearchSources::StampedSearchableFile>
inNaturalOrder(const QList<VaultSearchSources::StampedSearchableFile> &listed, KeptKey keptKey)
{
    QList<VaultSearchSources::StampedSearchableFile> sorted;
    sorted.reserve(listed.size());
    for (const NaturalPosition &position : naturalPathOrder(listed, keptKey))
        sorted.append(listed.at(position.index));
    return sorted;
}

} // namespace

QList<VaultSearchSources::StampedSearchableFile> scanVaultTextFiles(const QString &root,
                                                                    const TaskHandle &cancellation,
                                                                    VaultSearchSources::SuffixedEntries *suffixed)
{
    // No keys are kept here, so each path's key is made afresh.
    return inNaturalOrder(VaultSearchSources::vaultSearchableFilesWithStamps(root, cancellation, suffixed),
                          [](const QString &) -> const NaturalOrder::SortKey * { return nullptr; });
}

QList<VaultSearchSources::StampedSearchableFile>
scanVaultTextFiles(const QString &root, VaultSearchSources::SuffixedEntries *suffixed,
                   const std::function<const NaturalOrder::SortKey *(const QString &)> &keptKey,
                   VaultSearchSources::SharedWalk *walk)
{
    // A walk already made is used only when it is of the same root and, where suffixed entries are
    // wanted, was made for the same suffix; otherwise its lists would answer another question. In
    // all other cases the vault is walked again.
    if (walk && walk->root() == root && (!suffixed || walk->suffix() == suffixed->suffix))
        return inNaturalOrder(walk->files(suffixed ? &suffixed->relativePaths : nullptr), keptKey);
    return inNaturalOrder(VaultSearchSources::vaultSearchableFilesWithStamps(root, {}, suffixed), keptKey);
}

namespace {

// What one file gives the snapshot, from its text.
ProjectSnapshotCache::FileResult analyseFile(const VaultSearchSources::SearchableFile &listedFile)
{
    ProjectSnapshotCache::FileResult result;
    // A file that cannot be read gives the default result, which buildSnapshotWith leaves out of
    // the snapshot.
    const std::optional<QString> content = VaultSearchSources::readSearchableFile(listedFile.path);
    if (!content)
        return result;
    const QString &path = listedFile.relativePath;
    result.readable = true;
    // The role has to be known before the scan, which writes it into each tag as its kind.
    result.role = roleLabel(path);
    TagAndReferenceScan scan = scanTagsAndReferences(*content, path, result.role);
    const QString extension = lowerPathExtension(path);
    // Typst markup would count as words, so the counts come from the converted text. Headings,
    // tags and references are still read from the source itself.
    const WordAndCharacterCount count = extension == u"typ" || extension == u"typst"
                                            ? countWordsAndCharacters(typstSourceToMarkdownText(*content, false))
                                            : countWordsAndCharacters(trimmedView(*content));
    result.words = count.words;
    result.characters = count.characters;
    result.headingCount = scan.headingCount;
    result.tags = std::move(scan.tags);
    result.references = std::move(scan.references);
    result.title = documentTitle(*content, path);
    result.chapterNumber = chapterNumber(path);
    return result;
}

} // namespace

ProjectIntelligenceSnapshot buildSnapshot(const QString &root, qint64 researchCount, qint64 settingCount,
                                          const TaskHandle &cancellation, VaultSearchSources::SharedWalk *walk)
{
    // forVault gives a shared pointer that lives until this whole expression ends, so the plain
    // pointer holds for the length of the call.
    return buildSnapshotWith(root, researchCount, settingCount, ProjectSnapshotCache::forVault(root).get(),
                             cancellation, walk);
}

// `kept` may be null: then nothing is reused or stored, in memory or in the file cache, and each
// listed file is read. With it, a file is read only when neither holds a result for its present
// stamp. `walk` serves only when it is of this same root.
ProjectIntelligenceSnapshot buildSnapshotWith(const QString &root, qint64 researchCount, qint64 settingCount,
                                              ProjectSnapshotCache *kept, const TaskHandle &cancellation,
                                              VaultSearchSources::SharedWalk *walk)
{
    // Each file's stamp comes from the walk's own status call, taken before
    // the file is read: a change while it is read leaves the kept stamp
    // behind the file's, so the next build reads it again.
    const QList<VaultSearchSources::StampedSearchableFile> listed =
        walk && walk->root() == root ? walk->files()
                                     : VaultSearchSources::vaultSearchableFilesWithStamps(root, cancellation);
    if (cancellation.isCancelled())
        return {};
    // The earlier results stay as they are until the end while new ones gather in `next`. The
    // pointers to sort keys below lead into this copy.
    const ProjectSnapshotCache::Results previous = kept ? kept->results() : ProjectSnapshotCache::Results();
    // The files in the order of scanVaultTextFiles, the keys of paths seen
    // before taken from the kept results.
    const std::vector<NaturalPosition> order =
        naturalPathOrder(listed, [&previous](const QString &path) -> const NaturalOrder::SortKey * {
            const auto found = previous.constFind(path);
            return found != previous.cend() && found->pathKey ? &*found->pathKey : nullptr;
        });

    ProjectIntelligenceSnapshot snapshot;
    const QString buildTime = displayTimestampNow();
    ModificationStamps stamps;
    // Filled with files listed in this build only, so results of files that are gone drop out when
    // it replaces the old ones.
    ProjectSnapshotCache::Results next;
    if (kept)
        next.reserve(listed.size());
    // The results of earlier launches, by the same stamps.
    const std::shared_ptr<FileContentCache> fileCache = kept ? FileContentCache::forVault(root) : nullptr;
    // Called only where fileCache is set. None means that the file has to be read, be it that
    // nothing is kept for the stamp or that the kept text cannot be used.
    const auto fromFileCache = [&fileCache](const QString &path,
                                            const FileStamp &stamp) -> std::optional<ProjectSnapshotCache::FileResult> {
        const std::optional<QString> text = fileCache->keptResult(path, stamp, FileContentCache::kProjectSnapshotFile);
        return text ? ProjectSnapshotCache::fromFileCacheText(*text, path) : std::nullopt;
    };
    qsizetype readFiles = 0;
    // One entry for each file in snapshot.files, at the same place; both grow only past the
    // `readable` test below.
    std::vector<std::optional<qint64>> chapterNumbers;
    chapterNumbers.reserve(size_t(listed.size()));
    snapshot.files.reserve(listed.size());
    for (const NaturalPosition &ordered : order) {
        if (cancellation.isCancelled())
            return {};
        const VaultSearchSources::StampedSearchableFile &listedFile = listed.at(ordered.index);
        const QString &path = listedFile.file.relativePath;
        const std::optional<FileStamp> &stamp = listedFile.stamp;
        const auto found = previous.constFind(path);
        // Without a stamp nothing shows whether the file has changed, so it is read in each build.
        const bool reused = stamp && found != previous.cend() && found->stamp == *stamp;
        std::optional<ProjectSnapshotCache::FileResult> stored;
        if (!reused && stamp && fileCache)
            stored = fromFileCache(path, *stamp);
        // Moving the value out leaves the optional itself filled, so `stored` still tells below
        // where the result came from.
        const ProjectSnapshotCache::FileResult result =
            reused ? *found : (stored ? std::move(*stored) : analyseFile(listedFile.file));
        if (!reused && !stored) {
            ++readFiles;
            // Only a result under a settled stamp is stored at once. For the others the cache gets
            // a function that analyses the file anew; it holds its own copy of the file's entry
            // and does not depend on `listed`.
            if (fileCache && stamp && stamp->isSettled())
                fileCache->store(path, *stamp, FileContentCache::kProjectSnapshotFile,
                                 ProjectSnapshotCache::fileCacheText(result));
            else if (fileCache && stamp)
                fileCache->computeOnceSettled(
                    path, listedFile.file.path, FileContentCache::kProjectSnapshotFile, [file = listedFile.file] {
                        return std::optional<QString>(ProjectSnapshotCache::fileCacheText(analyseFile(file)));
                    });
        }
        // A fresh result under an unsettled stamp is not kept, so the next build does not take it
        // as current. Reused and stored results were accepted by their stamps already.
        if (kept && stamp && (reused || stored || stamp->isSettled())) {
            ProjectSnapshotCache::FileResult &keptResult = next.insert(path, result).value();
            keptResult.stamp = *stamp;
            // The sort key is kept along with the result, which spares the next build making it
            // again.
            keptResult.pathKey = ordered.pathKey;
        }
        // The unreadable file may have gone into `next` above; it is only left out of the
        // snapshot.
        if (!result.readable)
            continue;
        ProjectIndexedFile file;
        file.relativePath = path;
        file.role = result.role;
        file.wordCount = result.words;
        file.characterCount = result.characters;
        file.headingCount = result.headingCount;
        file.tagCount = result.tags.size();
        file.referenceCount = result.references.size();
        // The stamp's time is preferred as it belongs to the same state of the file as the result.
        // Without a stamp the file is asked again, and if that fails the build's start time stands
        // in.
        file.updatedAt = (stamp ? stamps.stampOfModified(stamp->modifiedNs) : stamps.stamp(listedFile.file.path))
                             .value_or(buildTime);
        file.title = result.title;
        snapshot.files.append(std::move(file));
        snapshot.tags.append(result.tags);
        snapshot.references.append(result.references);
        chapterNumbers.push_back(result.chapterNumber);
    }
    // Reached only by a build that ran to its end, so a cancelled one does not replace the kept
    // results with a part of them.
    if (kept)
        kept->replace(std::move(next), readFiles);
    // What was read is kept for the next launch; a cache that cannot be
    // written only costs that launch the reading.
    if (fileCache && readFiles > 0)
        (void)fileCache->saveIfChanged();

    // The tags of all files are gathered first, since a reference may point to a tag defined in a
    // later file. It is the tag's key that counts, ignoring case, not its display name.
    QSet<QString> tagKeys;
    for (const ProjectTagEntry &tag : std::as_const(snapshot.tags))
        tagKeys.insert(tag.key.toLower());
    for (ProjectReferenceEntry &reference : snapshot.references)
        reference.resolved = tagKeys.contains(reference.target.toLower());

    recountSnapshotFiles(snapshot);
    snapshot.researchCount = researchCount;
    snapshot.settingCount = settingCount;
    // Must follow the resolving above, or defined references would be reported too. The files are
    // still in path order here, so that order decides which warnings fit under the limit.
    snapshot.warnings = projectWarnings(snapshot.files, snapshot.tags, snapshot.references);
    snapshot.generatedAt = displayTimestampNow();
    snapshot.projectName = projectName(root);

    // Files by chapter number (unnumbered last), then by path; tags by key,
    // references by target; all stable.
    {
        // A missing number becomes the largest qint64: files numbered none, 2 and 1 come out as 1,
        // 2 and none. Being stable, the sort leaves files of one chapter in the path order they
        // already have.
        std::vector<std::pair<qint64, ProjectIndexedFile>> numbered;
        numbered.reserve(size_t(snapshot.files.size()));
        for (qsizetype i = 0; i < snapshot.files.size(); ++i)
            numbered.emplace_back(chapterNumbers[size_t(i)].value_or(std::numeric_limits<qint64>::max()),
                                  snapshot.files.at(i));
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        // From here on chapterNumbers no longer matches snapshot.files by place and must not be
        // used with it.
        snapshot.files.clear();
        for (auto &entry : numbered)
            snapshot.files.append(std::move(entry.second));
    }
    NaturalOrder::sortListBy(snapshot.tags, [](const ProjectTagEntry &tag) { return tag.key; });
    NaturalOrder::sortListBy(snapshot.references, [](const ProjectReferenceEntry &reference) { return reference.target; });
    return snapshot;
}

QString snapshotFilePath(const QString &root)
{
    // cleanPath joins the double slash that a root ending in "/" would leave.
    return QDir::cleanPath(root + QStringLiteral("/.norvelle/project_intelligence.json"));
}

// Gives the path written to, or the error of the write.
Result<QString> writeSnapshot(const ProjectIntelligenceSnapshot &snapshot, const QString &root)
{
    const QString path = snapshotFilePath(root);
    if (auto written = writeJSONFile(snapshot, path); !written)
        return failure(written.error());
    return path;
}

} // namespace ProjectIntelligenceService
