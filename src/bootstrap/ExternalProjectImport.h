#pragma once

// Copying an outside project into a new standard vault: every importable
// candidate of a pre-scan into its category's folder, oversized chapter
// texts split into chapter files, the project metadata and the import
// report. Touches only files: any thread. The new vault is built in a
// hidden sibling folder and takes its name only when complete; the source
// folder is only read, and nothing is written outside the new vault.

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "bootstrap/BootstrapRecords.h"

// The error codes of the copy's target checks.
enum class ExternalVaultImportError { destinationInsideSource = 1, destinationNotEmpty = 2 };
QString externalVaultImportErrorMessage(ExternalVaultImportError code);

// The candidates that are copied (all but the ignored ones), in report order.
QList<ExternalVaultImportCandidate> importableCandidates(const ExternalVaultImportScanReport &report);

// The vault-relative folder of a category's copies.
QString externalImportCategoryFolder(ExternalVaultImportCategory category);

// A path in `folder` named `fileName` where nothing is yet: the name itself,
// else "<base>-2.<ext>" … "-999", else "<uuid>_<name>".
QString uniqueFileURL(const QString &folder, const QString &fileName);

// Where a copied candidate goes: "%03d_" + its sanitized name ("imported-"
// + index when that is empty), made free in its category's folder.
QString externalImportDestinationURL(const ExternalVaultImportCandidate &candidate, const QString &vaultRoot,
                                     int index);

// The number a chapter copy's index prefix carries: the chapter's own
// number, from its file name or else from its first line when that is a
// chapter heading (1 to 999), so the copy reads back as the same chapter;
// none for other files, which keep the import's running counter.
std::optional<int> externalImportChapterNumber(const ExternalVaultImportCandidate &candidate,
                                               const QString &sourceFile);

// The name a chapter copy takes when its own name carries no title (第01章.md,
// 01_正文.md) and its first line is a chapter heading with one ("# 第1章 雾"):
// the heading's title with the name's role suffix and extension (雾.md,
// 雾_正文.md), so the chapter is titled as the writer wrote it; empty when the
// name stays (a titled name, no such heading, not a body file).
QString externalImportTitledFileName(const ExternalVaultImportCandidate &candidate, const QString &sourceFile);

// Splits an oversized chapter text into chapter files under
// 01_正文卷/导入正文/<name>/ and gives its one mapping line; no line when it
// is not split (not oversized, at most one chapter, or not readable as UTF-8:
// then `note` says why for the line of the whole copy).
struct ExternalTextSplit {
    QStringList mapping; // empty: copy the file whole
    QString note;        // "；提示 …" for the whole copy's mapping line, or empty
};
Result<ExternalTextSplit> splitOversizedExternalText(const ExternalVaultImportCandidate &candidate,
                                                     const QString &sourceFile, const QString &vaultRoot);

// Code 1 (the target is the source or inside it, by canonical paths, links
// resolved) and code 2 (something is in the target). Nothing is written.
Status checkExternalImportDestination(const QString &sourceFolder, const QString &destinationFolder);

// At most this much is copied in one import; a larger project is refused
// before anything is written.
inline constexpr qint64 kExternalImportByteLimit = 8LL * 1024 * 1024 * 1024;

// Called after every hundredth file (and the last) with how many of the
// importable candidates are done.
using ExternalImportProgress = std::function<void(qsizetype done, qsizetype total)>;

// Builds the new vault at `destinationFolder` from the report; the text of
// the report written to .norvelle/import_report.md. On failure nothing is
// left at the destination (an empty folder that was there stays).
Result<QString> copyExternalProjectIntoNewVault(const ExternalVaultImportScanReport &report,
                                                const QString &sourceFolder, const QString &destinationFolder,
                                                const ExternalImportProgress &progress = {});
