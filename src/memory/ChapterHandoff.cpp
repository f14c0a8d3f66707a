/*
 * Builds a handoff path from the chapter's name alone, without checking that the file exists.
 */
#include "memory/ChapterHandoff.h"

#include <QFileInfo>

#include "app/VaultRelativePath.h"

QString chapterHandoffFileURL(const QString &chapterURL, const std::optional<CurrentChapterContext> &current)
{
    if (current && !current->handoffURL.isEmpty() &&
        standardizedPath(current->currentURL) == standardizedPath(chapterURL))
        return current->handoffURL;
    const QFileInfo info(chapterURL);
    QString base = info.completeBaseName();
    // The loop stops at the first match, so one suffix at most goes: "第3章_细纲_正文.md" gives
    // "第3章_细纲_交接记录.md".
    for (const QString &suffix : {QStringLiteral("_细纲"), QStringLiteral("_正文"), QStringLiteral("_候选版")}) {
        if (base.endsWith(suffix)) {
            base.chop(suffix.size());
            break;
        }
    }
    return deletingLastPathComponent(chapterURL) + u'/' + base + QStringLiteral("_交接记录.md");
}
