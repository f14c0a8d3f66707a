/*
 * Supplies the stateless pieces of a context pack: two size presets, the candidate planning files,
 * fixed prompt texts and the parser for a file's source declaration. The assembly code picks a
 * preset, offers the main outline first, then the paths found in the rule pack, then the fixed
 * ones, and leaves out files whose declared outline is not an accepted name. Nothing here touches
 * the disk, so a path returned from here may name a file that does not exist.
 */
#include "ai/context/ContextPack.h"

#include <QRegularExpression>
#include <QSet>

#include "ai/context/AIAutoContext.h"
#include "app/TextUnits.h"

namespace ContextPack {

const Limits &fullLimits()
{
    // The values are positional and follow the field order of Limits, so reordering fields there
    // means reordering both presets. The -1 leaves the core file list uncut.
    static const Limits limits{6000,
                               3000,
                               -1,
                               2600,
                               10,
                               8,
                               QStringLiteral("上下文包"),
                               6,
                               6000,
                               QStringLiteral("### 核心项目文件摘录"),
                               QStringLiteral("### 当前文件摘录")};
    return limits;
}

const Limits &compactLimits()
{
    // Six core files of at most 1200 characters bound the excerpts at 7200, headings aside. The
    // list is cut from its end, so the fixed files give way first.
    static const Limits limits{2200,
                               900,
                               6,
                               1200,
                               6,
                               6,
                               QStringLiteral("生成上下文包"),
                               5,
                               2600,
                               QStringLiteral("### 核心项目文件摘录（精简）"),
                               QStringLiteral("### 当前文件摘录（精简）")};
    return limits;
}

QStringList fixedCoreFilePaths(const QString &vaultFolderName)
{
    // The folder name is joined as it is, without a separator: a vault "书" gives "书写作纲要.md" and
    // "书_正文执行清单.md".
    return {QStringLiteral("00_大纲与设定/主纲要抽取总览.md"), QStringLiteral("00_大纲与设定/世界与制度总表.md"),
            QStringLiteral("00_大纲与设定/人物系统总表.md"),   QStringLiteral("00_大纲与设定/交接记录.md"),
            QStringLiteral("AI_指令集/正文执行清单.md"),       QStringLiteral("AI_指令集/AI约束清单.md"),
            vaultFolderName + QStringLiteral("写作纲要.md"),   vaultFolderName + QStringLiteral("_正文执行清单.md"),
            vaultFolderName + QStringLiteral("_ai约束清单.md")};
}

bool isReferencePath(const QString &path, const QString &mainOutlineRelativePath)
{
    // These refusals come before the outline test, so even the outline's own path is refused when
    // it matches one. The ".." test is a plain substring test and also drops a name like
    // "a..b.md".
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u"..") || path.contains(u'*') ||
        path.contains(u"第XX"))
        return false;
    if (!mainOutlineRelativePath.isEmpty() && path == mainOutlineRelativePath)
        return true;
    return path.startsWith(u"00_大纲与设定/") || path.startsWith(u"AI_指令集/") ||
           TextUnits::containsCaseInsensitive(path, u"章节执行蓝图");
}

QStringList referencedPaths(const QString &rulePackBody, const QString &mainOutlineRelativePath)
{
    static const QRegularExpression backticked(QStringLiteral("`([^`]+\\.md)`"));
    QStringList paths;
    QSet<QString> taken;
    for (auto it = backticked.globalMatch(rulePackBody); it.hasNext();) {
        const QString path = TextUnits::trimmed(it.next().captured(1));
        // Duplicates are compared as trimmed text, so the first mention fixes a path's place in
        // the pack.
        if (taken.contains(path) || !isReferencePath(path, mainOutlineRelativePath))
            continue;
        taken.insert(path);
        paths.append(path);
    }
    return paths;
}

QString taskSection()
{
    return QStringLiteral("任务：\n"
                          "1. 只根据现有大纲与约束，生成下一步可执行内容。\n"
                          "2. 不扩设定，不写设定论文，不替作者解释世界观。\n"
                          "3. 优先输出具体场景、具体动作、具体后果、具体钩子。\n"
                          "4. 若是定稿后，请补一份 Memory Delta。");
}

QString autoContextDisabledLine(AIChatScope scope)
{
    return QStringLiteral("自动上下文未启用：") + rawValue(scope) + QStringLiteral(" 只使用显式授权内容。");
}

QString autoContextRecallSentence()
{
    return QStringLiteral("本轮同时使用本地关键词检索、层级记忆图、Storygraph graph_hybrid 与资料摘要召回；"
                          "资料摘要只作为资料证据，不是 canon，也不是 Memory 真源。");
}

} // namespace ContextPack

std::optional<QString> declaredSourceOutline(QStringView text)
{
    static const QString marker = QStringLiteral("来源主纲要：");
    // Line by line ("\r\n", "\n" and "\r" each one break), no further than needed.
    qsizetype start = 0;
    for (int number = 0; number < ContextPack::kDeclarationLineLimit && start <= text.size(); ++number) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView line = text.mid(start, end - start);
        // Steps over the break, two units for "\r\n". After the last line start becomes size + 1,
        // which ends the loop: "a\r\nb" gives starts 0, 3 and 5.
        start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
        if (!line.contains(marker, Qt::CaseInsensitive))
            continue;
        const qsizetype first = line.indexOf(u'`');
        const qsizetype last = line.lastIndexOf(u'`');
        // Backticks count only as a pair; with a single one, first equals last and the text after
        // the marker is used.
        const QStringView value = first >= 0 && last > first
                                      ? line.mid(first + 1, last - first - 1)
                                      : line.mid(line.lastIndexOf(marker, -1, Qt::CaseInsensitive) + marker.size());
        const QString trimmed = TextUnits::trimmed(value);
        // An empty value still decides: later lines are not searched, and the file counts as
        // declaring no source.
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed;
    }
    return std::nullopt;
}

QString autoContextClueLine(const AIAutoContextItem &item)
{
    return QStringLiteral("- ") + rawValue(item.source) + u'：' + item.title + u'（' + item.subtitle +
           QStringLiteral("）· ") + rawValue(item.retrievalRoute) + QStringLiteral(" · ") + item.matchReason;
}
