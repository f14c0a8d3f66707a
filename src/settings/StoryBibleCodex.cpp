/*
 * Supplies fixed Story Bible lines with literal zero counts; the model is consulted only by the
 * summary, to see whether a chapter is open.
 */
#include "settings/StoryBibleCodex.h"

#include <QString>
#include <QStringList>

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"

QString storyBibleCodexHeadline(AppModel &)
{
    return QStringLiteral("Story Bible / Codex：已确认 0 条");
}

QString storyBibleCodexSummary(AppModel &model)
{
    QStringList lines{QStringLiteral("Codex：已确认 0 条 · 分类覆盖 0/7 · 待确认候选 0 · 来源待补 0 · 冲突风险 0")};
    // Without an open chapter the summary has two lines instead of three.
    if (model.chapters().currentChapterContext())
        lines.append(QStringLiteral("当前章关联：0 条设定"));
    lines.append(QStringLiteral("写入边界：AI 可读取 Story Bible 作为 canon 依据；新增或修改设定必须先成为候选，"
                                "作者确认前不改 Story Bible、正文、Memory 或 Storygraph。"));
    return lines.join(u'\n');
}

QString storyBibleCandidateGateLine(AppModel &)
{
    return QStringLiteral("Story Bible 门禁：暂无待审候选。");
}
