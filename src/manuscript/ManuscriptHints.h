#pragma once

// The lines a build's manifest gives the writer: the count line every build
// and export status ends with, the most relevant issue with its next step,
// and the delivery hint that gates an export. Pure; any thread.

#include <optional>

#include <QString>

#include "manuscript/ManuscriptRecords.h"

// Sections of role "候选稿" left out of the book.
qint64 isolatedCandidateSectionCount(const ManuscriptAssemblyManifest &manifest);
// Sections of role "正文" in the book.
qint64 includedBodySectionCount(const ManuscriptAssemblyManifest &manifest);
// The freshness used whenever no export receipt exists: "无收据", the
// record's defaults.
inline ManuscriptDeliveryFreshness noReceiptFreshness()
{
    return {};
}
// "暂无导出收据" without a receipt, else "收据 " + the freshness status.
QString manuscriptReceiptPart(const ManuscriptDeliveryFreshness &freshness);

// "进书 n / 排除 n / 候选隔离 n / 风险 n / 提示 n[ / 模板 …] / <Binder Order status>".
QString manuscriptAssemblySummaryLine(const ManuscriptAssemblyManifest &manifest);
// "正式正文 n · 进书 n · 排除 n · 候选隔离 n · <receipt>[ · 模板 …] · <Binder Order
// status>"; the receipt part "暂无导出收据" or "收据 " + the freshness status.
QString manuscriptReadinessSummaryLine(const ManuscriptAssemblyManifest &manifest,
                                       const ManuscriptDeliveryFreshness &freshness);
// The first issue of `level` (else the first issue): "title · path；detail；next
// step", the empty parts dropped; none without issues.
std::optional<QString> manuscriptIssueLine(const ManuscriptAssemblyManifest &manifest, const QString &level);
// "下一步：…" for an issue, by its trimmed title.
QString manuscriptIssueNextStep(const ManuscriptAssemblyIssue &issue);
// The verdict of the manifest and the last delivery's freshness: the first
// row that holds, from "先检查" to "可导出". `pdfTemplateDiffers`: the PDF
// template in force is not the one the manifest was built with.
ManuscriptDeliveryActionHint manuscriptDeliveryActionHint(const ManuscriptAssemblyManifest &manifest,
                                                          const ManuscriptDeliveryFreshness &freshness,
                                                          bool pdfTemplateDiffers);
