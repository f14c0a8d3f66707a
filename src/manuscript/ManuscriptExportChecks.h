#pragma once

#include <QString>

#include "app/AppError.h"
#include "manuscript/ManuscriptRecords.h"

// The two gates of an export. Stateless; any thread. A failed check gives
// the ManuscriptExportError of its summary, one space and the failure texts
// joined by "；"; an error reading the output or the sidecar, decoding the
// sidecar or encoding the manifest is given as it is instead.
namespace ProjectIntelligenceService {

// Appends `passText` to the passed checks when `condition` holds, else
// `failureText` to the failed ones.
void recordExportCheck(ManuscriptExportCheckReport &report, bool condition, const QString &passText,
                       const QString &failureText);

// Before anything is written: the manifest agrees with the options and with
// its own sections, and only what the options authorize is included.
Result<ManuscriptExportCheckReport> verifyManifestBeforeExport(const ManuscriptAssemblyManifest &manifest,
                                                               const ManuscriptBuildOptions &options);

// After the output and its sidecar were written: the pre-write checks again,
// then the result, the output, the sidecar and the manifest describe the
// same book (C1–C15, C16 for a PDF). The output's bytes are read (streamed)
// from `outputBytesPath` (the result's outputURL when empty) and the sidecar
// from `receiptPath`, which may be staged files; the texts name the targets.
Result<ManuscriptExportCheckReport>
verifyExportConsistency(const ManuscriptAssemblyManifest &manifest, const ManuscriptBuildResult &result,
                        const QString &receiptPath, const QString &vaultRoot, const ManuscriptBuildOptions &options,
                        const ManuscriptExportTemplateSnapshot &templateSnapshot, const QString &outputBytesPath = {});

// For a PDF: the titles of `documents` its text layer lacks, read back by
// pdftotext (blocking: off the main thread), at most `limit` of them. The
// text and the titles are compared by their letters and digits alone (case
// and compatibility forms folded), in book order, so a line break, a smart
// quote or a dash the typesetter made is no difference. Fails when the PDF
// cannot be read.
Result<QStringList> titlesMissingFromPdf(const QString &pdfPath, const QList<ManuscriptDocument> &documents,
                                         qsizetype limit = 5);
// The check of the export flow over those titles: the failed-check error
// ("导出一致性校验失败：PDF 文字层缺少章节标题：…") when any is missing, its
// pass text recorded in `report` otherwise.
Status verifyPdfTitles(ManuscriptExportCheckReport &report, const QString &pdfPath,
                       const QList<ManuscriptDocument> &documents);

} // namespace ProjectIntelligenceService
