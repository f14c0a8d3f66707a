#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include "app/AppError.h"
#include "manuscript/ManuscriptRecords.h"

// The export writers of the book's text formats. Stateless; any thread.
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

} // namespace ProjectIntelligenceService
