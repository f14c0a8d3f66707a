#pragma once

#include <memory>
#include <mutex>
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

// A PDF export's turn in its vault, held while it lives: PDF exports of one
// vault share the working folder, and one that holds its turn from the
// compile until its output is committed cannot have another export's output
// committed in between. Taken again by the thread that holds it, it does not
// wait; released by the thread that took it.
class PdfExportTurn
{
public:
    explicit PdfExportTurn(const QString &vaultRoot);
    ~PdfExportTurn();
    PdfExportTurn(const PdfExportTurn &) = delete;
    PdfExportTurn &operator=(const PdfExportTurn &) = delete;

private:
    std::shared_ptr<std::recursive_mutex> m_lock;
};

// The book compiled into ".compiling-<name>-<unique>.pdf" beside
// `outputPath` (a file of this export's own) and staged there: the source
// from typstBookSource with the vault's title, author and cover, compiled
// from .norvelle/export-typst/manuscript.typ with the export time limit,
// inside the vault's PdfExportTurn. A failed compile leaves `outputPath` as
// it was.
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
