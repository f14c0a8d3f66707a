#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/StagedWrite.h"
#include "manuscript/ManuscriptRecords.h"
#include "typst/TypstCompiler.h"
#include "vault/ProjectRecords.h"

struct TypstBookSettings;

// The PDF export: the documents typeset as a book by the program's Typst
// command (the one-off compile, which gives a whole book's memory back when
// it ends). Blocks until the compiler has exited; never on the main thread.
namespace ProjectIntelligenceService {

// The book compiled into ".compiling-<name>.pdf" beside `outputPath` and
// staged there: the source from typstBookSource with the vault's title,
// author and cover, compiled from .norvelle/export-typst/manuscript.typ with
// the export time limit. PDF exports of one vault take turns (they share
// that working folder). A failed compile leaves `outputPath` as it was.
TypstResult<TextFile::StagedWrite> exportPDFManuscript(const QString &vaultRoot, const QString &projectName,
                                                       const QList<ManuscriptDocument> &documents,
                                                       const QString &outputPath, const TypstBookSettings &bookSettings,
                                                       const std::optional<QString> &templateCode);

// The cover image of the metadata: its stored path (trimmed, "\" read as
// "/"; absolute or with a ".." piece refused) resolved inside the vault by
// resolveStoredVaultPath (a link out refused too), an existing file of
// extension png, jpg, jpeg, webp or gif (any case); else none.
std::optional<QString> resolveCoverImageURL(const QString &vaultRoot, const NORVELLEProjectMetadata &metadata);
// `file` relative to `folder` ("../../art/cover.png"), both standardized;
// none when they share no root or nothing is left.
std::optional<QString> relativePathFromDirectory(const QString &folder, const QString &file);

} // namespace ProjectIntelligenceService
