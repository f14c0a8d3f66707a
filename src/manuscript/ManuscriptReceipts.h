#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "app/AppError.h"
#include "app/StagedWrite.h"
#include "manuscript/ManuscriptRecords.h"

// The export receipt: built from the assembly manifest of the export and the
// writer's result, written as JSON beside the output. Stateless; any thread.
namespace ProjectIntelligenceService {

// Where the files of one export are read and written. An empty place is the
// target itself: the output at the result's outputURL, the sidecar beside it
// (exportReceiptPath). An export that keeps the targets untouched until its
// checks passed names its staged files here; the receipt and the check
// texts still name the targets.
struct ExportFilePlaces {
    QString outputBytes;
    QString sidecar;
};

// The manifest's bytes as writeAssemblyManifest writes them (json::encodeBytes:
// indented, keys sorted, "/" as is), so their digest is the file's.
Result<QByteArray> encodeManifestJSON(const ManuscriptAssemblyManifest &manifest);
// The sidecar's bytes, in the same form.
Result<QByteArray> encodeExportReceiptJSON(const ManuscriptExportReceipt &receipt);

// The fingerprint of the included sections, ordered by `order`, then by path
// in natural order: one line "order|role|path|identity|words|characters|
// content digest" each ("cbf29ce484222325" with nothing included).
QString includedContentDigest(const ManuscriptAssemblyManifest &manifest);

// The SHA-256 (lower-case hex) and the byte count of a regular file read in
// chunks, never held whole; the count is what was read.
struct FileDigest {
    QString sha256;
    qint64 byteCount = 0;
};
Result<FileDigest> streamedFileDigest(const QString &path);

// How the receipt records the output: its path below the vault (both
// standardized), else its standardized absolute path.
QString receiptOutputPath(const QString &outputPath, const QString &vaultRoot);

// The receipt of an export: the output's bytes read from `outputBytesPath`
// (the result's outputURL when empty), its name and path those of outputURL.
// Fails with the read or the encode error.
Result<ManuscriptExportReceipt> makeExportReceipt(const ManuscriptAssemblyManifest &manifest,
                                                  const ManuscriptBuildResult &result, const QString &vaultRoot,
                                                  const ManuscriptExportTemplateSnapshot &templateSnapshot,
                                                  const QString &outputBytesPath = {});
// The receipt made and written (its folder made, atomically) at the sidecar
// place; the path written. A sidecar below the vault is written inside it
// only: a folder on the way linked out of the vault is refused. Nothing is
// written when anything fails.
Result<QString> writeExportReceipt(const ManuscriptAssemblyManifest &manifest, const ManuscriptBuildResult &result,
                                   const QString &vaultRoot, const ManuscriptExportTemplateSnapshot &templateSnapshot,
                                   const ExportFilePlaces &places = {});

// The same receipt staged as a hidden sibling of the sidecar beside the
// result's outputURL (the output's bytes read from `outputBytesPath`, the
// output itself when empty): nothing visible changes until it is committed.
Result<TextFile::StagedWrite> stageExportReceipt(const ManuscriptAssemblyManifest &manifest,
                                                const ManuscriptBuildResult &result, const QString &vaultRoot,
                                                const ManuscriptExportTemplateSnapshot &templateSnapshot,
                                                const QString &outputBytesPath = {});

// Puts, where the staged receipt goes, the same record without the output's
// hash: a receipt that vouches for no file. The export writes it before its
// output replaces the file the receipt there vouches for, so an export cut
// off before its own receipt's commit never leaves a receipt beside a file
// it did not hash (and the output may still be exported again).
Status writePendingExportReceipt(const TextFile::StagedWrite &receipt);

// Where a path recorded in a task or a receipt lies: an absolute path (an
// export saved outside the vault) as it is, a relative one below the vault
// through resolveStoredVaultPath; empty when blank or refused ("../x").
QString recordedFileLocation(const QString &vaultRoot, const QString &recordedPath);
// The receipt a recorded sidecar path names; none when the path is blank or
// refused, the file cannot be read or it does not decode whole.
std::optional<ManuscriptExportReceipt> readExportReceipt(const QString &vaultRoot, const QString &recordedPath);

} // namespace ProjectIntelligenceService
