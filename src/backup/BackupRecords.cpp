/*
 * Builds the Chinese status lines shown for a manifest and a restore preview from the fields they
 * already hold, without recounting files or reading the disk.
 */
#include "backup/BackupRecords.h"

#include "app/ByteCount.h"
#include "app/JsonWriter.h"

// Two flags vary the text, includesResearchOriginals and excludesAIHistoryAndCaches; the opening
// words are fixed.
QString NORVELLEBackupScopeSnapshot::summaryLine() const
{
    return QStringLiteral("写作核心 / Story Bible / 资料摘要；") +
           (includesResearchOriginals ? QStringLiteral("包含资料原件") : QStringLiteral("不含资料原件")) +
           QStringLiteral("；") +
           (excludesAIHistoryAndCaches ? QStringLiteral("不含完整 AI 历史和缓存") : QStringLiteral("包含 AI 历史"));
}

QString NORVELLEBackupManifest::summaryLine() const
{
    return rawValue(backupKind) + QStringLiteral("备份 · ") + QString::number(fileCount) +
           QStringLiteral(" 个文件 · 约 ") + QString::number(estimatedCoreCharacters) + QStringLiteral(" 字 · ") +
           scope.summaryLine();
}

QString NORVELLEBackupRestorePreview::changeSummaryLine() const
{
    // Each arg() fills the lowest-numbered marker left, so the calls must follow the order added,
    // modified, removed: lists of 2, 1 and 0 paths give "新增 2 个，修改 1 个，当前将移出核心范围 0 个".
    return QStringLiteral("新增 %1 个，修改 %2 个，当前将移出核心范围 %3 个")
        .arg(addedPaths.size())
        .arg(modifiedPaths.size())
        .arg(removedPaths.size());
}

QString NORVELLEBackupRestorePreview::comparedAtLine() const
{
    return comparedAt.isEmpty() ? QString() : QStringLiteral("对照 ") + comparedAt + QStringLiteral(" 的当前项目");
}

QString NORVELLEBackupRestorePreview::unpackedSizeLine() const
{
    return QStringLiteral("解压后占用 ") + formattedByteCount(unpackedBytes);
}

NV_JSON_CODEC_INSTANCE(NORVELLEBackupManifest);
