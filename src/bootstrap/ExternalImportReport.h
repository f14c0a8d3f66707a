#pragma once

// The Markdown report of an outside project import: shown after the
// pre-scan (no target, no mapping) and written into the new vault after
// the copy. Pure functions; any thread.

#include <QString>
#include <QStringList>

#include "bootstrap/BootstrapRecords.h"

// How many candidates of the report have `category`.
int externalCandidateCount(const ExternalVaultImportScanReport &report, ExternalVaultImportCategory category);

// The nine "- <label>：<n> 个" lines in declaration order, zeros included.
QStringList externalCategoryCountLines(const ExternalVaultImportScanReport &report);

// The report text (no final line feed). `destinationFolder` empty: "尚未生成";
// `mapping` empty: "- 预检阶段尚未生成映射。". Only the first 200 candidates
// are listed; a line break inside a path is shown as a space.
QString externalImportReportMarkdown(const ExternalVaultImportScanReport &report, const QString &destinationFolder,
                                     const QStringList &mapping);

// `text` with every line break shown as one space (CR LF counts as one).
QString externalReportLineText(const QString &text);
