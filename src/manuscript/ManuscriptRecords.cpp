/*
 * Turns the stored figures of a build into the fixed Chinese lines shown and saved elsewhere, and
 * makes the blank manifest and preview that stand before any build. The text methods only read
 * their record, so they can be called in any order. The conflict test and the trimmed mismatch
 * path steer the three longer Binder Order texts, which also embed the shorter count and preview
 * lines. Decoding a manifest starts from the same blank, time-stamped value that the empty preview
 * embeds.
 */
#include "manuscript/ManuscriptRecords.h"

#include "app/Clock.h"
#include "app/JsonQuickReader.h"
#include "app/JsonWriter.h"
#include "app/TextUnits.h"

bool ManuscriptExportTemplateSnapshot::isEmpty() const
{
    // Only these two fields decide: a snapshot holding just a use case or layout line still counts
    // as empty, and summaryLine() then drops that text.
    return TextUnits::trimmed(presetName).isEmpty() && TextUnits::trimmed(templateDigest).isEmpty();
}

QString ManuscriptExportTemplateSnapshot::summaryLine() const
{
    if (isEmpty())
        return QStringLiteral("无 PDF 模板快照");
    QStringList parts;
    // The order of this list is the order of the output. Preset " A ", a blank use case and layout
    // "B" give "A · B"; blank parts leave no stray separator.
    for (const QString *part : {&presetName, &useCase, &layoutLine}) {
        if (const QString trimmed = TextUnits::trimmed(*part); !trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(QStringLiteral(" · "));
}

bool ManuscriptCompileProvenance::hasBinderConflicts() const
{
    // A chapter-number mismatch is deliberately not a conflict here, since a manual order may
    // differ from the numbering; callers test that count separately, after this one.
    return binderOrderMissingIncludedCount > 0 || binderOrderStaleEntryCount > 0 || binderOrderDuplicateEntryCount > 0;
}

QString ManuscriptCompileProvenance::trimmedMismatchPath() const
{
    return TextUnits::trimmed(binderOrderNumericMismatchPath);
}

QString ManuscriptCompileProvenance::includedPathCountLine() const
{
    // A body count of 0, which is also what a stored record without that key reads as, falls back
    // to the total: matched 3, bodies 0, included 5 gives "3/5" and a total of 5.
    const qint64 bodies = includedBodyPathCount > 0 ? includedBodyPathCount : includedPathCount;
    return QStringLiteral("正文匹配 %1/%2 · 进书总项 %3").arg(binderOrderMatchedIncludedCount).arg(bodies).arg(includedPathCount);
}

QString ManuscriptCompileProvenance::binderOrderStatusLine() const
{
    QString line = binderOrderActive ? binderOrderStatus : QStringLiteral("Binder Order 未启用");
    const QString mismatchPath = trimmedMismatchPath();
    // Carries its own leading separator, so it can be appended unconditionally and adds nothing
    // when there is no path.
    const QString firstPlace = mismatchPath.isEmpty() ? QString() : QStringLiteral(" / 第一处 ") + mismatchPath;
    if (hasBinderConflicts()) {
        // The counts are filled in before the path is joined on, so a "%1" inside a file path is
        // never taken for a placeholder. The mismatch count is printed here even when it is 0.
        line += QStringLiteral(" · 缺纳入 %1 / 陈旧 %2 / 重复 %3 / 章号错位 %4")
                    .arg(binderOrderMissingIncludedCount)
                    .arg(binderOrderStaleEntryCount)
                    .arg(binderOrderDuplicateEntryCount)
                    .arg(binderOrderNumericMismatchCount) +
                firstPlace;
    } else if (binderOrderNumericMismatchCount > 0) {
        line += QStringLiteral(" · 手动顺序与章号不同 %1").arg(binderOrderNumericMismatchCount) + firstPlace;
    }
    // The matched count is shown only for an active order; the included total on the next line is
    // printed either way.
    if (binderOrderActive)
        line += QStringLiteral(" · ") + includedPathCountLine();
    line += QStringLiteral(" · 进书 %1 项 · ").arg(includedPathCount) +
            (includedPathDigest.isEmpty() ? QStringLiteral("无路径摘要") : QStringLiteral("路径摘要 ") + includedPathDigest);
    line += QStringLiteral(" · 章节身份 %1 项 · ").arg(chapterIdentityCount) +
            (chapterIdentityDigest.isEmpty() ? QStringLiteral("无身份摘要")
                                             : QStringLiteral("身份摘要 ") + chapterIdentityDigest);
    if (!binderOrderLastOperationSummary.isEmpty())
        line += QStringLiteral(" · 最近操作 ") + binderOrderLastOperationSummary;
    return line;
}

QString ManuscriptCompileProvenance::binderOrderExplanation() const
{
    const QString mismatchPath = trimmedMismatchPath();
    const QString firstDifference =
        mismatchPath.isEmpty() ? QString() : QStringLiteral("第一处差异：") + mismatchPath + QStringLiteral("。");
    QString text;
    // The order of the tests matters: a record with both conflicts and number mismatches gets the
    // calibration text. The inactive and fully matching cases leave out the first difference even
    // if a path is stored.
    if (!binderOrderActive)
        text = QStringLiteral("Binder Order 未启用；Threadboard / Compile 使用同一卷/章推导顺序。终稿前建议锁定 Binder "
                              "Order。进书预览：");
    else if (hasBinderConflicts())
        text = QStringLiteral("Binder Order 已启用但需校准；手动顺序仍优先，Compile 已按可匹配的 Binder "
                              "顺序导出，其余章节按同一卷/章推导排序。") +
               firstDifference + QStringLiteral("进书预览：");
    else if (binderOrderNumericMismatchCount > 0)
        text = QStringLiteral("手动 Binder Order 已锁定且与章号顺序不同；Threadboard / Binder / Compile "
                              "仍使用同一手动顺序。") +
               firstDifference + QStringLiteral("需要恢复章号顺序时再按章号校准。进书预览：");
    else
        text = QStringLiteral("Threadboard / Binder / Compile 使用同一 Binder Order。进书预览：");
    // Every branch ends with "进书预览：", so the preview must follow directly.
    return text + includedPathPreviewLine();
}

QString ManuscriptCompileProvenance::binderOrderSummary() const
{
    if (!binderOrderActive)
        return QStringLiteral("Binder Order 未启用；导出顺序按章节/路径推导，终稿前建议锁定顺序");
    QString line = binderOrderStatus + QStringLiteral(" · ") +
                   (binderOrderSource.isEmpty() ? QStringLiteral("来源未知") : QStringLiteral("来源 ") + binderOrderSource) +
                   QStringLiteral(" · ") +
                   (binderOrderUpdatedAt.isEmpty() ? QStringLiteral("更新时间未知")
                                                   : QStringLiteral("更新 ") + binderOrderUpdatedAt) +
                   QStringLiteral(" · ") + includedPathCountLine() + QStringLiteral(" · ");
    line += hasBinderConflicts() ? QStringLiteral("缺纳入 %1 · 陈旧 %2 · 重复 %3")
                                       .arg(binderOrderMissingIncludedCount)
                                       .arg(binderOrderStaleEntryCount)
                                       .arg(binderOrderDuplicateEntryCount)
                                 : QStringLiteral("无缺失/陈旧/重复");
    // Summary and path are each optional. Count 2, no summary and path " a.md " add " · 章号差异 2 ·
    // 第一处 a.md · 手动顺序优先".
    if (binderOrderNumericMismatchCount > 0) {
        line += QStringLiteral(" · 章号差异 %1").arg(binderOrderNumericMismatchCount);
        if (!binderOrderNumericMismatchSummary.isEmpty())
            line += QStringLiteral("：") + binderOrderNumericMismatchSummary;
        if (const QString path = trimmedMismatchPath(); !path.isEmpty())
            line += QStringLiteral(" · 第一处 ") + path;
        line += QStringLiteral(" · 手动顺序优先");
    }
    if (!binderOrderLastOperationSummary.isEmpty())
        line += QStringLiteral(" · 最近 ") + binderOrderLastOperationSummary;
    return line;
}

QString ManuscriptCompileProvenance::lastBinderOperationLine() const
{
    // The summary alone tells whether an operation was recorded; without it the serial, time and
    // digest are ignored.
    if (binderOrderLastOperationSummary.isEmpty())
        return QStringLiteral("最近 Binder 操作未记录");
    // The serial is substituted before the free-text summary is appended, which keeps any percent
    // marker in that text intact.
    return QStringLiteral("第 %1 次 · ").arg(binderOrderOperationSerial) + binderOrderLastOperationSummary +
           QStringLiteral(" · ") +
           (binderOrderLastOperationAt.isEmpty() ? QStringLiteral("时间未知") : binderOrderLastOperationAt) +
           QStringLiteral(" · ") +
           (binderOrderOperationDigest.isEmpty() ? QStringLiteral("操作摘要未生成")
                                                 : QStringLiteral("操作摘要 ") + binderOrderOperationDigest);
}

QString ManuscriptCompileProvenance::chapterIdentityLine() const
{
    return QStringLiteral("章节身份 %1 项 · 已匹配进书 %2 项 · ")
               .arg(chapterIdentityCount)
               .arg(chapterIdentityMatchedIncludedCount) +
           (chapterIdentityDigest.isEmpty() ? QStringLiteral("身份摘要未生成")
                                            : QStringLiteral("身份摘要 ") + chapterIdentityDigest);
}

QString ManuscriptCompileProvenance::includedPathDigestLine() const
{
    return includedPathDigest.isEmpty() ? QStringLiteral("纳入路径摘要未生成")
                                        : QStringLiteral("纳入路径摘要 ") + includedPathDigest;
}

QString ManuscriptCompileProvenance::includedPathPreviewLine() const
{
    // mid() accepts lists shorter than six. An empty preview list gives the placeholder below even
    // when includedPathCount is above 0.
    const QString joined = includedPathPreview.mid(0, 6).join(QStringLiteral(" -> "));
    if (joined.isEmpty())
        return QStringLiteral("暂无纳入成稿的路径预览");
    // The number comes from the full count, not from the preview: 12 stored previews of 40 paths
    // show six, then " 等 40 项".
    return joined + (includedPathCount < 7 ? QStringLiteral(" 共 ") : QStringLiteral(" 等 ")) +
           QString::number(includedPathCount) + QStringLiteral(" 项");
}

ManuscriptAssemblyManifest ManuscriptAssemblyManifest::jsonDecodingBase()
{
    // Keys absent from the stored form keep the values set here, which is how an undated manifest
    // gets the current time.
    return emptyManuscriptAssemblyManifest();
}

ManuscriptAssemblyManifest emptyManuscriptAssemblyManifest()
{
    ManuscriptAssemblyManifest manifest;
    // A default-constructed manifest has an empty generatedAt, so use this function when a dated
    // one is needed. Two blanks made at different moments may compare unequal.
    manifest.generatedAt = displayTimestampNow();
    return manifest;
}

StoreRead<ManuscriptAssemblyManifest> readManuscriptAssemblyFile(const QString &path)
{
    return readJsonStoreQuickly<ManuscriptAssemblyManifest>(path);
}

std::optional<ManuscriptAssemblyManifest> decodeManuscriptAssemblyQuickly(QByteArrayView bytes)
{
    // An empty optional means only that the quick reader declined the bytes, not that they are
    // invalid.
    return json::decodeQuickly<ManuscriptAssemblyManifest>(bytes);
}

ManuscriptBuildPreview emptyManuscriptBuildPreview()
{
    ManuscriptBuildPreview preview;
    preview.generatedAt = displayTimestampNow();
    // The manifest reads the clock again, so its stamp can differ slightly from the preview's;
    // don't rely on the two being equal.
    preview.assemblyManifest = emptyManuscriptAssemblyManifest();
    return preview;
}

// Each type listed here is also named by an NV_JSON_CODEC line in the header; keep both lists in
// step when adding a record. Sections, issues, provenance and template snapshots have no entry,
// being stored as fields of the records that hold them.
NV_JSON_CODEC_INSTANCE(ManuscriptBuildOptions);
NV_JSON_CODEC_INSTANCE(ManuscriptBuildResult);
NV_JSON_CODEC_INSTANCE(ManuscriptBuildPreview);
NV_JSON_CODEC_INSTANCE(ManuscriptAssemblyManifest);
NV_JSON_CODEC_INSTANCE(ManuscriptDocument);
NV_JSON_CODEC_INSTANCE(ManuscriptDeliveryFreshness);
NV_JSON_CODEC_INSTANCE(ManuscriptDeliveryActionHint);
NV_JSON_CODEC_INSTANCE(ManuscriptExportReceipt);
