/*
 * Supplies the wording and the file creation behind the chapter records: labels, prompt lines, the
 * state used when no chapter is known, and the writing of missing companion files. The prompt
 * texts build on each other, from the target length test to its line to the line with the summary.
 * The JSON codecs of the stored records are instantiated at the end.
 */
#include "chapters/ChapterRecords.h"

#include <QFileInfo>

#include "app/ChapterText.h"
#include "app/JsonWriter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "vault/VaultFiles.h"

QString CurrentChapterContext::chapterDisplayLabel() const
{
    return ChapterText::chapterListLabel(chapterNumber, chapterTitle);
}

bool ChapterSpec::hasTargetLength() const
{
    // A target of spaces alone counts as none, so the prompt line never shows a bare prefix.
    return !TextUnits::isBlank(targetLength);
}

QString ChapterSpec::targetLengthPromptLine() const
{
    const QString prefix = QStringLiteral("本章字数/体量目标：");
    if (hasTargetLength())
        return prefix + TextUnits::trimmed(targetLength);
    // ChapterReadiness searches outlines for this wording to tell that the target was never filled
    // in; keep the two in step.
    return prefix + QStringLiteral("总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。");
}

QString ChapterSpec::targetLengthAndSummary(const QString &fallback) const
{
    const QString trimmedSummary = TextUnits::trimmed(summary);
    // The target line always comes first. The fallback stands in for a blank summary and is used
    // as given, untrimmed.
    return targetLengthPromptLine() + u'\n' + (trimmedSummary.isEmpty() ? fallback : trimmedSummary);
}

ChapterWorkflowSnapshot ChapterWorkflowSnapshot::unavailable()
{
    ChapterWorkflowSnapshot snapshot;
    snapshot.isAvailable = false;
    // Positional values: number, title, summary, target length. The last two stay empty, so
    // hasTargetLength is false here.
    snapshot.spec = ChapterSpec{1, QStringLiteral("第1章"), {}, {}};
    snapshot.primaryIntent = ChapterPrimaryIntent::openOutline;
    snapshot.outlineState = QStringLiteral("未建");
    snapshot.draftState = QStringLiteral("未建");
    snapshot.handoffState = QStringLiteral("未建");
    return snapshot;
}

Status ChapterWorkflowFiles::writeMissingFiles(const QString &vaultRoot, bool writeOutline, bool writeDraft,
                                               bool writeHandoff, const TextProvider &outlineText,
                                               const TextProvider &draftText, const TextProvider &handoffText) const
{
    // Runs even when no flag is set. Only the outline's folder is made, which serves all three
    // files as long as they share it.
    if (Status folder = VaultFiles::ensureFolder(vaultRoot, deletingLastPathComponent(outline)); !folder)
        return folder;
    // The rows hold references to the members and arguments, so the table is valid only during
    // this call.
    const struct {
        bool wanted;
        const QString &path;
        const TextProvider &text;
    } files[] = {{writeOutline, outline, outlineText}, {writeDraft, draft, draftText}, {writeHandoff, handoff, handoffText}};
    for (const auto &file : files) {
        // The check comes before the provider is called, so no text is built for a file that stays
        // as it is. A provider must be callable if its file is wanted and missing.
        if (!file.wanted || QFileInfo::exists(file.path))
            continue;
        if (auto written = VaultFiles::writeUtf8Atomically(vaultRoot, file.path, file.text(*this)); !written)
            return failure(written.error());
    }
    return {};
}

QString NewChapterNumberPlan::description() const
{
    // With number 13, basis "索引", index maximum 12 and scan maximum 11: "下一章编号：第13章 · 依据：索引（章节索引最大
    // 12，文件名扫描最大 11）。"
    return (isFirstChapter ? QStringLiteral("第一章编号") : QStringLiteral("下一章编号")) + QStringLiteral("：第") +
           QString::number(number) + QStringLiteral("章 · 依据：") + basis + QStringLiteral("（章节索引最大 ") +
           QString::number(indexMaximum) + QStringLiteral("，文件名扫描最大 ") + QString::number(scanMaximum) +
           QStringLiteral("）。");
}

// These four names match the NV_JSON_CODEC lines at the end of the header; keep both lists the
// same.
NV_JSON_CODEC_INSTANCE(ChapterIndexEntry);
NV_JSON_CODEC_INSTANCE(ChapterIdentityRecord);
NV_JSON_CODEC_INSTANCE(ChapterIdentityStore);
NV_JSON_CODEC_INSTANCE(BinderOrderStore);
