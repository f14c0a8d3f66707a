#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include "app/AppError.h"
#include "app/StagedWrite.h"
#include "manuscript/ManuscriptRecords.h"

struct TypstBookSettings;

// The six export writers and the one entry into them. Stateless; any thread
// but the main one for the dispatch (it reads the vault, and a PDF waits for
// the compiler). Every output reaches its path through a staged write: the
// bytes in a hidden synced sibling first, renamed over the path only when
// complete, so an earlier file there stays byte for byte when anything fails.
namespace ProjectIntelligenceService {

// ---- text writers (pure; each builds into one reserved buffer)

// "# <name> 手稿", then each content (with "<!-- role · path -->" before it
// when asked), one empty line between parts, trimmed, one final line feed.
QString renderMarkdownManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents,
                                 bool includeSourceMarkers);
// "<name> 手稿", then per document "【role】title" and its content.
QString renderPlainTextManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents);
// {"documents", "exportedAt" (display stamp of Clock::now()), "projectName"}:
// keys sorted, "/" as is, non-ASCII as itself. Fails only as the encoder does.
Result<QString> renderJSONManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents);

// One self-contained reading page: fixed head and style sheet, the title,
// one section per document; heading lines become h1–h6, other lines <p>.
QString renderHTMLManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents);
QString renderHTMLSection(const ManuscriptDocument &document);
// One rendered line per line of `content` (every line-break character ends a
// line, so CR LF leaves an empty line between), joined by "\n".
QString renderHTMLLines(QStringView content);
QString renderHTMLLine(QStringView line);

// ---- DOCX

// The four parts of the package, in archive order.
inline constexpr char kDocxContentTypesEntry[] = "[Content_Types].xml";
inline constexpr char kDocxRelationshipsEntry[] = "_rels/.rels";
inline constexpr char kDocxDocumentEntry[] = "word/document.xml";
inline constexpr char kDocxStylesEntry[] = "word/styles.xml";
QByteArray docxContentTypesXML();
QByteArray docxRelationshipsXML();
QByteArray docxStylesXML();

// The UTF-8 text of word/document.xml: the Title paragraph (the name alone),
// then per document its Heading1 title and one Normal paragraph per trimmed
// line. Characters XML 1.0 forbids are dropped from titles and lines.
QByteArray renderDOCXDocumentXML(const QString &projectName, const QList<ManuscriptDocument> &documents);
// One <w:p> on one line; style "Title" or "Heading1", any other name plain.
QString renderDOCXParagraph(QStringView text, QStringView style);
// The package staged beside `outputPath` (deflated through the program's ZIP
// layer); an entry of 4 GiB or more is refused before anything is written.
Result<TextFile::StagedWrite>
stageDOCXManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents, const QString &outputPath);
Status writeDOCXManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents,
                           const QString &outputPath);

// ---- the dispatch

// Why an export failed. A compiler error keeps the compiler's domain and
// code ("NORVELLETypst", 3 when there is no compiler) besides the text.
struct ManuscriptWriteError {
    AppError error;
    QString domain;
    int domainCode = 0;
};
template <typename T>
using ManuscriptWriteResult = Expected<T, ManuscriptWriteError>;

class PdfExportTurn;

// A written output not yet in place: commit() of `staged` puts it at the path.
// A PDF holds its vault's export turn until it goes (after the commit), so
// the turn outlives the staged file.
struct StagedManuscript {
    std::shared_ptr<PdfExportTurn> turn;
    ManuscriptBuildResult result;
    TextFile::StagedWrite staged;
};

// The book's documents (book order) and name, collected once by the caller.
struct ManuscriptBook {
    QString vaultRoot;
    QString projectName;
    QList<ManuscriptDocument> documents;
};

// Counts of the book as every format reports them: the contents joined by
// one empty line, counted by countWordsAndCharacters.
ManuscriptBuildResult manuscriptBuildResult(const QList<ManuscriptDocument> &documents, const QString &outputPath,
                                            ManuscriptExportFormat format);

// The output of `options.format` staged beside `outputPath` (its folder made
// first; a folder that cannot be made fails before any writer runs). Nothing
// at `outputPath` changes until the caller commits.
ManuscriptWriteResult<StagedManuscript>
stageManuscript(const ManuscriptBook &book, const ManuscriptBuildOptions &options, const QString &outputPath,
                const TypstBookSettings &bookSettings, const std::optional<QString> &templateCode);
// The same, committed: the documents and name given.
ManuscriptWriteResult<ManuscriptBuildResult>
writeManuscript(const ManuscriptBook &book, const ManuscriptBuildOptions &options, const QString &outputPath,
                const TypstBookSettings &bookSettings, const std::optional<QString> &templateCode);
// The same from the vault's files at this moment (manuscriptDocuments and
// projectName of `vaultRoot`).
ManuscriptWriteResult<ManuscriptBuildResult>
writeManuscript(const QString &vaultRoot, const ManuscriptBuildOptions &options, const QString &outputPath,
                const TypstBookSettings &bookSettings, const std::optional<QString> &templateCode);

} // namespace ProjectIntelligenceService
