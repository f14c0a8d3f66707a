#include "chapters/ChapterRecords.h"

#include "app/TextUnits.h"

QString CurrentChapterContext::chapterDisplayLabel() const
{
    if (!chapterNumber)
        return chapterTitle;
    if (*chapterNumber != 0)
        return QStringLiteral("第%1章 · ").arg(*chapterNumber) + chapterTitle;
    if (chapterTitle.startsWith(u"楔子") || chapterTitle.startsWith(u"序章"))
        return chapterTitle;
    return QStringLiteral("楔子 · ") + chapterTitle;
}

bool ChapterSpec::hasTargetLength() const
{
    return !TextUnits::isBlank(targetLength);
}

QString ChapterSpec::targetLengthPromptLine() const
{
    const QString prefix = QStringLiteral("本章字数/体量目标：");
    if (hasTargetLength())
        return prefix + TextUnits::trimmed(targetLength);
    return prefix + QStringLiteral("总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。");
}

QString ChapterSpec::targetLengthAndSummary(const QString &fallback) const
{
    const QString trimmedSummary = TextUnits::trimmed(summary);
    return targetLengthPromptLine() + u'\n' + (trimmedSummary.isEmpty() ? fallback : trimmedSummary);
}

ChapterWorkflowSnapshot ChapterWorkflowSnapshot::unavailable()
{
    ChapterWorkflowSnapshot snapshot;
    snapshot.isAvailable = false;
    snapshot.spec = ChapterSpec{1, QStringLiteral("第1章"), {}, {}};
    snapshot.primaryIntent = ChapterPrimaryIntent::openOutline;
    snapshot.outlineState = QStringLiteral("未建");
    snapshot.draftState = QStringLiteral("未建");
    snapshot.handoffState = QStringLiteral("未建");
    return snapshot;
}
