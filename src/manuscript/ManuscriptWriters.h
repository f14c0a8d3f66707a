#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include "app/AppError.h"
#include "app/StagedWrite.h"
#include "manuscript/ManuscriptRecords.h"

// The export writers of the book's text formats and DOCX. Stateless; any
// thread. A DOCX reaches its path through a staged write: the bytes in a
// hidden synced sibling first, renamed over the path only when complete, so
// an earlier file there stays byte for byte when anything fails.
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
Result<TextFile::StagedWrite> stageDOCXManuscript(const QString &projectName,
                                                  const QList<ManuscriptDocument> &documents,
                                                  const QString &outputPath);
Status writeDOCXManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents,
                           const QString &outputPath);

} // namespace ProjectIntelligenceService
