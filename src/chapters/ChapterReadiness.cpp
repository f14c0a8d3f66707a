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

bool outlineTextIsExecutable(const QString &outlineText)
{
    const QString text = TextUnits::trimmed(outlineText);
    if (TextUnits::graphemeCount(text) < 260)
        return false;

    // "核心冲突" also contains "冲突": such a text already counts two cue words.
    static constexpr const char16_t *cues[] = {u"本章功能", u"章节任务", u"场景", u"场面链",
                                               u"表面动作", u"核心冲突", u"冲突", u"章末推进"};
    int cueCount = 0;
    for (const char16_t *cue : cues) {
        if (text.contains(QStringView(cue), Qt::CaseInsensitive))
            ++cueCount;
    }
    if (cueCount < 2)
        return false;

    static constexpr const char16_t *placeholders[] = {
        u"正文从这里开始",
        u"总纲未写明本章字数/体量目标",
        u"请根据卷级目标、本章功能和场景密度补出稳妥字数范围",
        u"- 表面动作：\n- 实际冲突：",
        u"- 实际冲突：\n- 投放信息：",
        u"- 投放信息：\n- 人物关系变化：",
        u"- 人物关系变化：\n- 代价或选择：",
        u"- 结尾钩子：\n- 禁止发散：",
    };
    for (const char16_t *placeholder : placeholders) {
        if (text.contains(QStringView(placeholder)))
            return false;
    }

    static const QRegularExpression emptyCueLine = Regex::compile(
        QStringLiteral("^[-*]\\s*(表面动作|实际冲突|核心冲突|投放信息|人物关系变化|代价或选择|结尾钩子|禁止发散)：\\s*$"));
    int substantive = 0;
    for (const QString &rawLine : TextUnits::splitLines(text)) {
        const QString line = TextUnits::trimmed(rawLine);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (emptyCueLine.isValid() && emptyCueLine.match(line).hasMatch())
            continue;
        ++substantive;
    }
    return substantive > 7;
}

// Verdicts by file, each with the stamp of the content it was read from; the
// chapter bar, the assistant's status lines and the chat's write line ask
// again on every redraw. Bounded: a full cache starts over.
struct OutlineVerdict {
    FileStamp stamp;
    bool executable = false;
};
constexpr qsizetype kOutlineVerdictsKept = 256;
QMutex outlineVerdictsMutex;
QHash<QString, OutlineVerdict> outlineVerdicts;

} // namespace

bool chapterOutlineIsExecutable(const QString &outlineURL)
{
    const std::optional<FileStamp> stamp = fileStampOf(outlineURL);
    if (!stamp)
        return false;
    {
        QMutexLocker lock(&outlineVerdictsMutex);
        const auto found = outlineVerdicts.constFind(outlineURL);
        if (found != outlineVerdicts.constEnd() && found->stamp == *stamp)
            return found->executable;
    }
    const Result<QString> read = TextFile::readUtf8(outlineURL);
    const bool executable = read && outlineTextIsExecutable(*read);
    // A file changed just now could change again within the same stamp.
    if (stamp->isSettled()) {
        QMutexLocker lock(&outlineVerdictsMutex);
        if (outlineVerdicts.size() >= kOutlineVerdictsKept)
            outlineVerdicts.clear();
        outlineVerdicts.insert(outlineURL, OutlineVerdict{*stamp, executable});
    }
    return executable;
}

QString draftStateLabel(const QString &draftURL)
{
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
    return ChapterNames::chapterNumberFromFileName(lastPathComponent(url));
}

bool asksToFillChapterOutline(const QString &request)
{
    if (TextUnits::isBlank(request))
        return false;
    if (!containsAny(request, {u"细纲", u"章纲", u"outline"}))
        return false;
    if (containsAny(request, {u"打开", u"看看", u"查看", u"只打开", u"只看"}))
        return false;
    if (containsAny(request, {u"补", u"补齐", u"补完", u"完善", u"生成", u"起草", u"撰写", u"写", u"准备"}))
        return true;
    return request.contains(u"可执行");
}

} // namespace ChapterReadiness
