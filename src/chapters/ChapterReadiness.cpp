/*
 * Judges outline, draft and handoff files by their text and turns the result into verdicts and
 * short Chinese labels. All outline checks run through outlineTextGaps: an outline is executable
 * exactly when that list is empty, so the yes/no answer and the reasons shown cannot disagree.
 * Only the yes/no answer is cached, under the file's stamp and behind a mutex; the reasons and the
 * draft and handoff labels are worked out from the file on each call. The last function works on a
 * request's wording alone and touches no file.
 */
#include "chapters/ChapterReadiness.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include "ai/review/DraftPlaceholder.h"
#include "app/FileContentCache.h"
#include "app/Regex.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "memory/FinalizationEvidence.h"

namespace ChapterReadiness {

namespace {

// Folds a failed read into empty text, so the state labels below judge an unreadable file as they
// would an empty one.
QString textOrEmpty(const QString &path)
{
    Result<QString> text = TextFile::readUtf8(path);
    return text ? *text : QString();
}

bool containsAny(const QString &text, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}

} // namespace

namespace {

// Both limits are inclusive: 260 characters and 8 lines pass, 259 or 7 leave a gap. The length is
// in user-perceived characters, not UTF-16 units.
constexpr qsizetype kOutlineMinimumLength = 260;
constexpr int kOutlineMinimumSubstantiveLines = 8;

// A scene's field line of the template ("- 表面动作：") with nothing after it.
const QRegularExpression &emptyCueLinePattern()
{
    static const QRegularExpression pattern = Regex::compile(
        QStringLiteral("^[-*]\\s*(表面动作|实际冲突|核心冲突|投放信息|人物关系变化|代价或选择|结尾钩子|禁止发散)：\\s*$"));
    return pattern;
}

// The template's field lines of a scene ("- 表面动作：") left without content.
QStringList emptyFieldsByScene(const QString &text)
{
    // Walks the lines once, collecting blank fields until the next heading closes the scene. "##
    // 场景1：" followed by bare "- 表面动作：" and "- 实际冲突：" lines gives "场景1 的表面动作、实际冲突未填".
    const QRegularExpression &emptyCueLine = emptyCueLinePattern();
    QStringList scenes;
    QString scene;
    QStringList fields;
    const auto flush = [&] {
        // A field left blank twice under one heading is named once, and a heading without blank
        // fields adds nothing. Blank fields before the first heading are listed without a scene
        // name.
        fields.removeDuplicates();
        if (!fields.isEmpty())
            scenes.append((scene.isEmpty() ? QString() : scene + QStringLiteral(" 的")) + fields.join(u'、') +
                          QStringLiteral("未填"));
        fields.clear();
    };
    for (const QString &rawLine : TextUnits::splitLines(text)) {
        const QString line = TextUnits::trimmed(rawLine);
        if (line.startsWith(u'#')) {
            flush();
            scene = line;
            while (scene.startsWith(u'#'))
                scene.remove(0, 1);
            scene = TextUnits::trimmed(scene);
            while (scene.endsWith(u'：') || scene.endsWith(u':'))
                scene.chop(1);
            continue;
        }
        if (const QRegularExpressionMatch match = emptyCueLine.match(line); match.hasMatch())
            fields.append(match.captured(1));
    }
    // The last scene has no heading after it to trigger the flush, so its fields would be lost
    // without this call.
    flush();
    return scenes;
}

// Every step of the outline test that fails, in the test's order, as the
// writer is told it; none for an executable outline.
QStringList outlineTextGaps(const QString &outlineText)
{
    QStringList gaps;
    const QString text = TextUnits::trimmed(outlineText);
    if (const qsizetype length = chapterOutlineLength(text); length < kOutlineMinimumLength)
        gaps.append(QStringLiteral("只有 %1 字，至少要 %2 字").arg(length).arg(kOutlineMinimumLength));

    // "核心冲突" also contains "冲突": such a text already counts two cue words.
    static constexpr const char16_t *cues[] = {u"本章功能", u"章节任务", u"场景", u"场面链",
                                               u"表面动作", u"核心冲突", u"冲突", u"章末推进"};
    // Counts how many different cue words occur, not how often: a text that repeats 场景 ten times
    // and has no other cue still scores 1 and fails.
    int cueCount = 0;
    for (const char16_t *cue : cues) {
        if (text.contains(QStringView(cue), Qt::CaseInsensitive))
            ++cueCount;
    }
    if (cueCount < 2)
        gaps.append(QStringLiteral("缺少本章功能、场景、冲突、章末推进等段落（至少写出两项）"));

    // Each entry is a field whose line ends right at the colon, followed by the start of the next
    // template field. A match therefore proves the first field blank; the second may be filled in.
    static constexpr const char16_t *fieldPlaceholders[] = {
        u"- 表面动作：\n- 实际冲突：",     u"- 实际冲突：\n- 投放信息：",     u"- 投放信息：\n- 人物关系变化：",
        u"- 人物关系变化：\n- 代价或选择：", u"- 结尾钩子：\n- 禁止发散：",
    };
    bool emptyFields = false;
    for (const char16_t *placeholder : fieldPlaceholders)
        emptyFields = emptyFields || text.contains(QStringView(placeholder));
    if (emptyFields) {
        // The pairs above only decide whether there is a gap; this names every blank field,
        // including ones no pair covers. If the line pattern finds none, the general wording keeps
        // the gap from vanishing.
        const QStringList scenes = emptyFieldsByScene(text);
        gaps.append(scenes.isEmpty() ? QStringList{QStringLiteral("模板字段未填")} : scenes);
    }
    if (text.contains(u"正文从这里开始"))
        gaps.append(QStringLiteral("还留着正文模板的「正文从这里开始」"));
    // These are the two halves of the fallback sentence in ChapterSpec::targetLengthPromptLine.
    // Either half is enough, so a partly edited sentence still counts; a change of wording there
    // must be made here too.
    if (text.contains(u"总纲未写明本章字数/体量目标") ||
        text.contains(u"请根据卷级目标、本章功能和场景密度补出稳妥字数范围"))
        gaps.append(QStringLiteral("体量目标还是模板文字"));

    const QRegularExpression &emptyCueLine = emptyCueLinePattern();
    // Blank lines, headings and template fields without content do not count, so an untouched
    // template cannot reach the minimum by its line count.
    int substantive = 0;
    for (const QString &rawLine : TextUnits::splitLines(text)) {
        const QString line = TextUnits::trimmed(rawLine);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (emptyCueLine.isValid() && emptyCueLine.match(line).hasMatch())
            continue;
        ++substantive;
    }
    if (substantive < kOutlineMinimumSubstantiveLines)
        gaps.append(QStringLiteral("有内容的行只有 %1 行，至少要 %2 行").arg(substantive).arg(kOutlineMinimumSubstantiveLines));
    return gaps;
}

bool outlineTextIsExecutable(const QString &outlineText)
{
    return outlineTextGaps(outlineText).isEmpty();
}

// Verdicts by file, each with the stamp of the content it was read from; the
// chapter bar, the assistant's status lines and the chat's write line ask
// again on every redraw. Bounded: a full cache starts over.
struct OutlineVerdict {
    FileStamp stamp;
    bool executable = false;
};
constexpr qsizetype kOutlineVerdictsKept = 256;
// Guards outlineVerdicts, which must not be touched without it.
QMutex outlineVerdictsMutex;
QHash<QString, OutlineVerdict> outlineVerdicts;

} // namespace

bool chapterOutlineIsExecutable(const QString &outlineURL)
{
    // The stamp is taken before the read: if the file changes in between, the verdict is filed
    // under the older stamp and the next call reads again.
    const std::optional<FileStamp> stamp = fileStampOf(outlineURL);
    if (!stamp)
        return false;
    {
        // The lock covers the look-up only and is released before the file is read. Two threads
        // may then judge the same file at once, which costs a second read but no wrong entry.
        QMutexLocker lock(&outlineVerdictsMutex);
        const auto found = outlineVerdicts.constFind(outlineURL);
        if (found != outlineVerdicts.constEnd() && found->stamp == *stamp)
            return found->executable;
    }
    const Result<QString> read = TextFile::readUtf8(outlineURL);
    // A failed read counts as not executable, and that verdict is cached like the others.
    const bool executable = read && outlineTextIsExecutable(*read);
    // A file changed just now could change again within the same stamp.
    if (stamp->isSettled()) {
        QMutexLocker lock(&outlineVerdictsMutex);
        // At 256 entries the whole table is dropped, not the oldest entry; files asked about later
        // are simply read again.
        if (outlineVerdicts.size() >= kOutlineVerdictsKept)
            outlineVerdicts.clear();
        outlineVerdicts.insert(outlineURL, OutlineVerdict{*stamp, executable});
    }
    return executable;
}

QStringList chapterOutlineGaps(const QString &outlineURL)
{
    const Result<QString> read = TextFile::readUtf8(outlineURL);
    if (!read)
        return {QStringLiteral("细纲文件不存在或无法按 UTF-8 读取")};
    return outlineTextGaps(*read);
}

QStringList chapterOutlineTextGaps(const QString &outlineText)
{
    return outlineTextGaps(outlineText);
}

qsizetype chapterOutlineLength(const QString &outlineText)
{
    // Trims by itself, so raw text gives the same number as the already trimmed text
    // outlineTextGaps passes in.
    return TextUnits::graphemeCount(TextUnits::trimmedView(outlineText));
}

QString chapterOutlineGapsLine(const QStringList &gaps)
{
    constexpr qsizetype kRoom = 60;
    const QString all = gaps.join(QStringLiteral("；"));
    if (TextUnits::graphemeCount(all) <= kRoom)
        return all;
    // Cuts to 59 characters so that the ellipsis makes 60, and cuts between whole characters,
    // never inside a surrogate pair.
    return TextUnits::graphemePrefix(all, kRoom - 1) + u'…';
}

QString draftStateLabel(const QString &draftURL)
{
    // Existence is tested first because textOrEmpty would make a missing file look like an empty
    // one.
    if (draftURL.isEmpty() || !QFileInfo::exists(draftURL))
        return QStringLiteral("未建");
    return isPlaceholderChapterDraft(textOrEmpty(draftURL)) ? QStringLiteral("占位稿") : QStringLiteral("已存在");
}

QString handoffStateLabel(const QString &handoffURL)
{
    if (handoffURL.isEmpty() || !QFileInfo::exists(handoffURL))
        return QStringLiteral("未创建");
    return isManualFinalizationEvidence(textOrEmpty(handoffURL)) ? QStringLiteral("已定稿交接")
                                                                 : QStringLiteral("仅模板/未定稿");
}

std::optional<qint64> chapterNumberOfFile(const QString &url)
{
    if (url.isEmpty())
        return std::nullopt;
    // Only the name is looked at; the file need not exist.
    return ChapterNames::chapterNumberFromFileName(lastPathComponent(url));
}

bool asksToFillChapterOutline(const QString &request)
{
    if (TextUnits::isBlank(request))
        return false;
    if (!containsAny(request, {u"细纲", u"章纲", u"outline"}))
        return false;
    // Viewing words win over filling words, so this test has to come first: "打开细纲并补齐" is refused
    // although it contains 补, while "把细纲写完" passes through 写.
    if (containsAny(request, {u"打开", u"看看", u"查看", u"只打开", u"只看"}))
        return false;
    if (containsAny(request, {u"补", u"补齐", u"补完", u"完善", u"生成", u"起草", u"撰写", u"写", u"准备"}))
        return true;
    return request.contains(u"可执行");
}

} // namespace ChapterReadiness
