#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "manuscript/ManuscriptRecords.h"

namespace VaultSearchSources {
class SharedWalk;
}

// The assembly build: the vault's text files become the book's manifest
// (sections in book order with their chapter identities, readiness issues
// and verdict, compile provenance, AI briefing), its build preview and, for
// an export, its documents; and the manifest's file. Stateless; any thread.
//
// A build reads only the files changed since the vault's last build (their
// title, counts and content digest are kept per file stamp); the documents of
// an export always read every text. Each build also reconciles the vault's
// chapter identities (source "compile"), which saves
// .norvelle/chapter_identity.json.
namespace ProjectIntelligenceService {

ManuscriptAssemblyManifest buildAssemblyManifest(const QString &vaultRoot, const ManuscriptBuildOptions &options,
                                                 const ManuscriptExportTemplateSnapshot &templateSnapshot);
// Whether a build saves the vault's file cache (what it learnt of the files,
// for the next launch) before it returns, or leaves that to its caller.
enum class FileCacheSave { beforeReturn, byCaller };
// Whether a build writes the chapter identity store before it returns, or
// hands the write to the background writer, to go on beside the rest of the
// build and the manifest's write; the caller that hands it off flushes the
// store's path (BackgroundWriter::flush) before it calls the build done.
enum class IdentityStoreWrite { beforeReturn, handedOff };

// The preview and its manifest from one collection of the vault's files.
// `stopped`, when given, is asked before each file and before the identity
// reconciliation: once it says so, the build reads and writes nothing more
// and gives an empty preview. With `walk` (for the vault, noting the export
// receipts) the collection starts from its list.
ManuscriptBuildPreview buildManuscriptPreview(const QString &vaultRoot, const ManuscriptBuildOptions &options,
                                              const ManuscriptExportTemplateSnapshot &templateSnapshot,
                                              const std::function<bool()> &stopped = {},
                                              FileCacheSave cacheSave = FileCacheSave::beforeReturn,
                                              IdentityStoreWrite identityWrite = IdentityStoreWrite::beforeReturn,
                                              VaultSearchSources::SharedWalk *walk = nullptr);
// The issue a build adds when its chapter identity reconciliation had a
// status line (a damaged store set aside, a failed write): level "提示",
// this title, the line as its detail, the store's path.
inline const QString kChapterIdentityIssueTitle = QStringLiteral("章节身份记录异常");
// That issue's line in `manifest`; empty without one.
QString chapterIdentityStatusLine(const ManuscriptAssemblyManifest &manifest);

// One item per candidate, in book order.
QList<ManuscriptBuildPreviewItem> previewItems(const QString &vaultRoot, const ManuscriptBuildOptions &options);
// The included candidates, in book order, with their texts.
QList<ManuscriptDocument> manuscriptDocuments(const QString &vaultRoot, const ManuscriptBuildOptions &options);

// What an export writes, from one collection of the vault's files: the
// manifest and the documents whose texts it judged, so a chapter saved
// meanwhile cannot enter the output under the manifest's digest.
struct ManuscriptExportBuild {
    ManuscriptAssemblyManifest manifest;
    QList<ManuscriptDocument> documents;
};
ManuscriptExportBuild buildManuscriptForExport(const QString &vaultRoot, const ManuscriptBuildOptions &options,
                                               const ManuscriptExportTemplateSnapshot &templateSnapshot);

// The 32 bytes of a SHA-256 digest as "%02x" each, in byte order; joined
// without a separator they are the digest's 64-digit form.
QStringList hexByteStrings(const QByteArray &digest);

// `text` with each of / \ ? % * | " < > : made "_"; "Norvelle" when nothing
// but blanks is left.
QString safeFileName(const QString &text);
// <vault>/导出/<book name>_手稿_<yyyyMMdd-HHmm>.<extension>; the folder is not
// made here.
QString defaultExportURL(const QString &vaultRoot, ManuscriptExportFormat format);

// Writes the manifest to .norvelle/manuscript_assembly.json through the
// store writer (folder made, keys sorted, "/" as is, atomic replace): the
// file's path, or why it could not be written (the previous file stays).
// A file that holds this manifest but for what each build makes anew (its
// `generatedAt`, its issues' ids) is left as it is, and the manifest takes
// the file's time and ids, so that its bytes stay the file's (an unchanged
// book rewrites no manifest). A later launch knows such a file by its stamp
// and the note the vault's file cache keeps of it (the stamp, a digest of
// the manifest, its time and ids), without reading or encoding anything.
Result<QString> writeAssemblyManifest(ManuscriptAssemblyManifest &manifest, const QString &vaultRoot);

} // namespace ProjectIntelligenceService
