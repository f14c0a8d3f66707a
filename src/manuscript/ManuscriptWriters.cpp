/*
 * Turns a book's ordered documents into one manuscript text and puts it, or a DOCX or PDF made
 * elsewhere, at an output path. The four text formats are built whole in memory from the same
 * document list. HTML and plain text share the line reader and the inline reader, so a mark means
 * the same in both, while Markdown and JSON take the content as written. Writing has two steps:
 * stageManuscript renders and prepares the file, and a commit then puts it in place. Failures
 * travel back as values carrying an AppError, so a caller must test each result before it uses the
 * content.
 */
#include "manuscript/ManuscriptWriters.h"

#include <algorithm>
#include <utility>

#include <QFileInfo>

#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptBodyBlocks.h"
#include "manuscript/ManuscriptPdf.h"
#include "typst/TypstBookSettings.h"

using namespace Qt::StringLiterals;

// The body of the JSON output.
struct ManuscriptJSONPayload {
    QString projectName;
    // The text displayTimestampNow gives when the payload is built, so two renders of the same
    // book can differ in this field alone.
    QString exportedAt;
    QList<ManuscriptDocument> documents;

    template <typename R = ManuscriptJSONPayload>
    static constexpr auto jsonFields()
    {
        // The strings are the keys of the output file. A member can be renamed freely, but
        // changing a string changes the format that readers of the JSON see.
        return std::tuple{json::field("projectName", &R::projectName), json::field("exportedAt", &R::exportedAt),
                          json::field("documents", &R::documents)};
    }
};

NV_JSON_CODEC(ManuscriptJSONPayload);
NV_JSON_CODEC_INSTANCE(ManuscriptJSONPayload);

namespace {

// Used by the Markdown and plain text titles. renderHTMLManuscript spells the same words out in
// its title element and its first heading, so a change here has to be made there as well.
constexpr QStringView kTitleSuffix = u" 手稿";

// An estimate in UTF-16 units, used only to reserve memory: a wrong guess costs a reallocation or
// some spare room, never text. The 32 stands for the separators around a document, so content of
// 1000, a title of 10, a path of 20 and a role of 5 give 1067.
qsizetype contentSize(const QList<ManuscriptDocument> &documents)
{
    qsizetype total = 0;
    for (const ManuscriptDocument &document : documents)
        total +=
            document.content.size() + document.title.size() + document.relativePath.size() + document.role.size() + 32;
    return total;
}

// The end of the part join: the whole trimmed of blanks and line breaks, one
// line feed after it.
void finishPartJoin(QString &text)
{
    // The view points into text itself, so its offset and length are taken before the string is
    // changed. For "  ab \n" they are 2 and 2: removing the front leaves "ab \n", truncating to 2
    // leaves "ab", and the line feed follows.
    const QStringView kept = TextUnits::trimmedView(text);
    const qsizetype start = kept.data() - text.constData();
    const qsizetype length = kept.size();
    if (start > 0)
        text.remove(0, start);
    text.truncate(length);
    text += u'\n';
}

// The text between the characters HTML escapes goes in one piece: a
// chapter's prose holds none of them.
void appendEscapedHTML(QString &out, QStringView text)
{
    // The first unit not yet written out. For "a<b" the loop writes "a" and the entity at index 1
    // and moves start to 2, and the last append adds "b".
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QStringView entity;
        switch (text[i].unicode()) {
        case u'&':
            entity = u"&amp;";
            break;
        case u'<':
            entity = u"&lt;";
            break;
        case u'>':
            entity = u"&gt;";
            break;
        // Text needs no escape for the double quote, but appendHTMLSection puts escaped values
        // inside double-quoted attributes, which a bare quote would end.
        case u'"':
            entity = u"&quot;";
            break;
        default:
            // Continues the for loop, not the switch, so the appends below run only for a
            // character that has an entity.
            continue;
        }
        out += text.sliced(start, i - start);
        out += entity;
        start = i + 1;
    }
    out += text.sliced(start);
}

// A line's inline Markdown as HTML, read as every format reads it
// (manuscriptInlineRuns), the text escaped. The elements nest as the runs
// do: one still wanted stays open, one no longer wanted is closed with those
// opened inside it, and of those opened together the one that lasts longer
// goes outside ("***灯**在*" is <em><strong>灯</strong>在</em>).
void appendInlineHTML(QString &out, QStringView text)
{
    if (!holdsInlineMarks(text)) {
        appendEscapedHTML(out, text);
        return;
    }
    // The values index kOpen and kClose, so the three lists keep one order; elementCount bounds
    // the loop over them. The order also decides which element goes outside when several opened
    // together last equally long.
    enum Element { strong, em, del, code, elementCount };
    static constexpr QStringView kOpen[] = {u"<strong>", u"<em>", u"<del>", u"<code>"};
    static constexpr QStringView kClose[] = {u"</strong>", u"</em>", u"</del>", u"</code>"};
    const auto wants = [](const ManuscriptInlineRun &run, int element) {
        switch (element) {
        case strong:
            return run.bold;
        case em:
            return run.italic;
        case del:
            return run.struck;
        default:
            return run.code;
        }
    };
    const QList<ManuscriptInlineRun> runs = manuscriptInlineRuns(text);
    QList<int> open; // outermost first
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const ManuscriptInlineRun &run = runs[r];
        // Finds the outermost open element this run does not want. Everything from there inward is
        // closed, innermost first, even an element the run still wants, because HTML elements may
        // not overlap.
        const auto unwanted = std::find_if(open.begin(), open.end(), [&](int e) { return !wants(run, e); });
        for (auto it = open.end(); it != unwanted;)
            out += kClose[*--it];
        open.erase(unwanted, open.end());
        QList<std::pair<qsizetype, int>> opening; // (runs it lasts, element)
        // Also reopens what was closed only for being nested in an unwanted element. Runs A bold,
        // B bold and italic, C italic give <strong>A<em>B</em></strong><em>C</em>: at C both are
        // closed and em is opened again.
        for (int e = 0; e < elementCount; ++e) {
            if (!wants(run, e) || open.contains(e))
                continue;
            // Counts this run and those directly after it that want the element. A later run that
            // wants it again after a gap does not count.
            qsizetype lasts = 1;
            while (r + lasts < runs.size() && wants(runs[r + lasts], e))
                ++lasts;
            opening.append({lasts, e});
        }
        // The longest goes first and so outermost, which lets the shorter ones close without
        // touching it. The sort is stable so that ties keep the enum's order and the output stays
        // the same from run to run.
        std::stable_sort(opening.begin(), opening.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[lasts, e] : opening) {
            out += kOpen[e];
            open.append(e);
        }
        appendEscapedHTML(out, run.text);
    }
    for (auto it = open.end(); it != open.begin();)
        out += kClose[*--it];
}

// One line of a document as HTML: a heading one level below the document's
// own, a quote, a list item or a paragraph, its inline Markdown read as the
// other formats read it; nothing for a blank line. `inList` tells whether a
// list is open before it, and after it.
void appendHTMLLine(QString &out, QStringView line, bool &inList)
{
    const QStringView trimmed = TextUnits::trimmedView(line);
    const std::optional<ManuscriptBodyLine> body = manuscriptBodyLine(line);
    const bool item = body && body->kind == ManuscriptBodyLine::Kind::bulletItem;
    // Any line but an item ends the list, a blank one too, so items parted by a blank line become
    // two lists. This comes before the heading, rule, quote and paragraph branches, which
    // therefore never write inside an open ul. After a blank line the caller adds the line feed;
    // otherwise it is added here, before the block.
    if (inList && !item) {
        out += u"</ul>";
        inList = false;
        if (trimmed.isEmpty())
            return;
        out += u'\n';
    }
    if (trimmed.isEmpty())
        return;
    if (const std::optional<QString> heading = ProjectIntelligenceService::headingText(trimmed)) {
        qsizetype marks = 0;
        while (marks < trimmed.size() && trimmed[marks] == u'#')
            ++marks;
        // The document's title is already an h1, so "##" becomes h3. HTML stops at h6, so six
        // marks, which would give 7, stay at 6.
        const QString level = QString::number(std::min<qsizetype>(marks + 1, 6));
        out += u"<h" + level + u'>';
        appendInlineHTML(out, *heading);
        out += u"</h" + level + u'>';
        return;
    }
    if (item) {
        // Only the first item of a run of items opens the ul; the exchange reads the old state and
        // marks the list open in one step.
        if (!std::exchange(inList, true))
            out += u"<ul>";
        out += u"<li>";
        appendInlineHTML(out, body->text);
        out += u"</li>";
        return;
    }
    // From here body is read without a test: manuscriptBodyLine has to give a value for every line
    // that trimmedView leaves non-empty. A kind not handled by the branches above ends up as a
    // paragraph.
    if (body->kind == ManuscriptBodyLine::Kind::sceneBreak) {
        out += u"<hr>";
        return;
    }
    if (body->kind == ManuscriptBodyLine::Kind::quote) {
        out += u"<blockquote><p>";
        appendInlineHTML(out, body->text);
        out += u"</p></blockquote>";
        return;
    }
    // The writer's own indent ("　　") is the book's text: kept, and the
    // style sheet's indent then left out, so the paragraph is not indented twice.
    const bool ownIndent = !body->indent.isEmpty();
    // The class name pairs with the p.indented rule in renderHTMLManuscript's style sheet;
    // renaming one without the other brings the second indent back.
    out += ownIndent ? u"<p class=\"indented\">"_s : u"<p>"_s;
    out += body->indent;
    appendInlineHTML(out, body->text);
    out += u"</p>";
}

// Carries the list state from line to line, which is what joins neighbouring items in one ul.
void appendHTMLLines(QString &out, QStringView content)
{
    bool inList = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (TextUnits::isLineBreak(content[i].unicode())) {
            appendHTMLLine(out, content.mid(start, i - start), inList);
            out += u'\n';
            start = i + 1;
        }
    }
    // The text after the last break is a line too, empty when the content ends in a break; an
    // empty one closes an open list by itself. The check below is for content whose last line is
    // an item.
    appendHTMLLine(out, content.mid(start), inList);
    if (inList)
        out += u"</ul>";
}

void appendHTMLSection(QString &out, const ManuscriptDocument &document)
{
    out += u"<section data-role=\"";
    appendEscapedHTML(out, document.role);
    out += u"\" data-source=\"";
    appendEscapedHTML(out, document.relativePath);
    out += u"\">\n<h1>";
    appendEscapedHTML(out, document.title);
    out += u"</h1>\n";
    // The title has just been written as the h1, so the content passes through
    // contentAfterRepeatedHeadings with that title first. renderPlainTextManuscript does the same
    // under its own title line.
    appendHTMLLines(out, contentAfterRepeatedHeadings(document.title, document.content));
    out += u"\n</section>";
}

// Whether the line's leading whitespace, if any, is the writer's own indent
// alone (manuscriptParagraphIndent keeps all of it).
bool indentedOnlyByTheWriter(QStringView raw)
{
    for (const QChar c : raw) {
        if (c != QChar(0x3000))
            return !TextUnits::isWhitespace(c.unicode());
    }
    return true;
}

// A document's body as plain text: no Markdown marks, the lines' own indents
// kept; "\r\n", "\n" and "\r" each one break. A line that opens no block, holds
// no mark and is indented by the writer's "　　" alone (nearly every line of
// a chapter) goes as it is, uncopied.
void appendPlainTextLine(QString &out, QStringView raw)
{
    const QStringView trimmed = TextUnits::trimmedView(raw);
    // A cheap test on the first character that may say yes too often: "*灯*亮" is no list item and
    // merely takes the slower path. It must not say no wrongly, or the mark is printed as it
    // stands, so a new block mark in manuscriptBodyLine has to be added here as well.
    const bool mayOpenBlock =
        !trimmed.isEmpty() && (trimmed.front() == u'#' || trimmed.front() == u'>' || trimmed.front() == u'-' ||
                               trimmed.front() == u'*' || trimmed.front() == u'+' || trimmed.front() == u'_');
    if (!mayOpenBlock && !holdsInlineMarks(trimmed) && indentedOnlyByTheWriter(raw)) {
        out += raw;
        return;
    }
    const std::optional<ManuscriptBodyLine> line = manuscriptBodyLine(raw);
    if (!line)
        return; // spaces alone
    switch (line->kind) {
    case ManuscriptBodyLine::Kind::heading:
    case ManuscriptBodyLine::Kind::quote:
        out += manuscriptPlainInlineText(line->text);
        break;
    case ManuscriptBodyLine::Kind::sceneBreak:
        out += kSceneBreakText;
        break;
    case ManuscriptBodyLine::Kind::bulletItem:
        out += u"· " + manuscriptPlainInlineText(line->text);
        break;
    case ManuscriptBodyLine::Kind::paragraph:
        // The line's indent is put back because line->text comes without it; the other kinds drop
        // theirs.
        out += line->indent + manuscriptPlainInlineText(line->text);
        break;
    }
}

void appendPlainTextBody(QString &out, QStringView content)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i] != u'\n' && content[i] != u'\r')
            continue;
        appendPlainTextLine(out, content.sliced(start, i - start));
        out += u'\n';
        // For "a\r\nb" the break is handled at index 1, this step passes over the line feed at 2,
        // and the next line starts at 3. Without it each Windows line end would give an additional
        // empty line.
        if (content[i] == u'\r' && i + 1 < content.size() && content[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    appendPlainTextLine(out, content.sliced(start));
}

// The last two fields hold the domain and code of a Typst failure; every other failure leaves them
// empty and zero.
ProjectIntelligenceService::ManuscriptWriteError fromAppError(AppError error)
{
    return {std::move(error), {}, 0};
}

} // namespace

namespace ProjectIntelligenceService {

// The content goes in with its Markdown intact, and the document titles are not written: a heading
// appears only if the content has one. With markers on, role and path stand in an HTML comment
// before each document. Without documents the result is the title line alone.
QString renderMarkdownManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents,
                                 bool includeSourceMarkers)
{
    QString text;
    text.reserve(contentSize(documents) + projectName.size() + 16);
    text += u"# " + projectName + kTitleSuffix;
    for (const ManuscriptDocument &document : documents) {
        if (includeSourceMarkers) {
            text += u"\n\n\n<!-- ";
            text += document.role;
            text += u" · ";
            text += document.relativePath;
            text += u" -->\n";
        }
        text += u"\n\n";
        text += document.content;
    }
    finishPartJoin(text);
    return text;
}

QString renderPlainTextManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents)
{
    QString text;
    text.reserve(contentSize(documents) + projectName.size() + 16);
    text += projectName + kTitleSuffix;
    for (const ManuscriptDocument &document : documents) {
        text += u"\n\n\n【";
        text += document.role;
        text += u'】';
        text += document.title;
        text += u'\n';
        appendPlainTextBody(text, contentAfterRepeatedHeadings(document.title, document.content));
    }
    finishPartJoin(text);
    return text;
}

Result<QString> renderJSONManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents)
{
    const ManuscriptJSONPayload payload{projectName, displayTimestampNow(), documents};
    json::WriteContext context;
    const QByteArray bytes = json::encodeBytes(payload, context);
    // The encoder reports through the context, so both flags are checked before the bytes are
    // used. A NaN or an infinity is refused because JSON has no way to write one.
    if (context.error)
        return failure(*context.error);
    if (context.nonFinite)
        return failure(AppError::Code::Encode, u"无法编码：数值不是有限数"_s);
    return TextFile::decodeUtf8(bytes).value_or(u"{}"_s);
}

// Each call starts with no list open and closes the one it opened, so an item comes back in a ul
// of its own. Consecutive items that should share a list have to go through renderHTMLLines.
QString renderHTMLLine(QStringView line)
{
    QString out;
    bool inList = false;
    appendHTMLLine(out, line, inList);
    if (inList)
        out += u"</ul>";
    return out;
}

QString renderHTMLLines(QStringView content)
{
    QString out;
    // An eighth more than the content is set aside for tags and entities: 1000 units reserve 1141.
    out.reserve(content.size() + content.size() / 8 + 16);
    appendHTMLLines(out, content);
    return out;
}

QString renderHTMLSection(const ManuscriptDocument &document)
{
    QString out;
    out.reserve(document.content.size() + document.content.size() / 8 + 128);
    appendHTMLSection(out, document);
    return out;
}

QString renderHTMLManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents)
{
    const qsizetype contents = contentSize(documents);
    QString out;
    out.reserve(contents + contents / 8 + documents.size() * 64 + 1024);
    out += u"<!doctype html>\n<html lang=\"zh-Hans\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    appendEscapedHTML(out, projectName);
    out += u" 手稿</title>\n<style>\n"
           u"body { font-family: -apple-system, BlinkMacSystemFont, \"Songti SC\", \"PingFang SC\", serif; "
           u"line-height: 1.75; max-width: 760px; margin: 48px auto; padding: 0 24px; color: #1f2933; }\n"
           u"section { margin: 0 0 48px; }\n"
           u"h1, h2, h3 { line-height: 1.35; }\n"
           u"p { text-indent: 2em; margin: 0.45em 0; }\n"
           u"p.indented { text-indent: 0; }\n"
           u"</style>\n</head>\n<body>\n<h1>";
    appendEscapedHTML(out, projectName);
    out += u" 手稿</h1>\n";
    for (qsizetype i = 0; i < documents.size(); ++i) {
        if (i > 0)
            out += u'\n';
        appendHTMLSection(out, documents[i]);
    }
    out += u"\n</body>\n</html>";
    return out;
}

// Counts the documents' raw content, Markdown marks included, so the figures are the same for
// every format and leave out titles, role labels and the title line.
ManuscriptBuildResult manuscriptBuildResult(const QList<ManuscriptDocument> &documents, const QString &outputPath,
                                            ManuscriptExportFormat format)
{
    QString joined;
    joined.reserve(contentSize(documents));
    for (qsizetype i = 0; i < documents.size(); ++i) {
        // The break keeps the last word of one document from running into the first of the next,
        // as "end" and "start" would in "endstart".
        if (i > 0)
            joined += u"\n\n";
        joined += documents[i].content;
    }
    const WordAndCharacterCount counts = countWordsAndCharacters(joined);
    return ManuscriptBuildResult{outputPath, format, documents.size(), counts.words, counts.characters};
}

// Renders and stages, but leaves the commit to the caller, who can check the staged output first.
// On an early return the local turn is the last owner, so a failed PDF gives its turn up at once.
ManuscriptWriteResult<StagedManuscript>
stageManuscript(const ManuscriptBook &book, const ManuscriptBuildOptions &options, const QString &outputPath,
                const TypstBookSettings &bookSettings, const std::optional<QString> &templateCode)
{
    const QString output = QFileInfo(outputPath).absoluteFilePath();
    // The folder has to exist before anything can be staged in it. A folder made here stays even
    // when a later step fails.
    if (auto made = TextFile::ensureFolder(QFileInfo(output).absolutePath()); !made)
        return unexpected(fromAppError(made.error()));

    // A PDF's turn is taken before its compile and kept until the output is
    // committed (the caller's StagedManuscript goes).
    std::shared_ptr<PdfExportTurn> turn;
    if (options.format == ManuscriptExportFormat::pdf)
        turn = std::make_shared<PdfExportTurn>(book.vaultRoot);
    // Called on the spot, so that each format can return its own error while the result is built
    // in one place below.
    auto staged = [&]() -> ManuscriptWriteResult<TextFile::StagedWrite> {
        // Only defined here and called after the second switch, which returns for DOCX and PDF
        // first. Those two cases are listed to complete the switch and render nothing.
        auto text = [&]() -> Result<QString> {
            switch (options.format) {
            case ManuscriptExportFormat::markdown:
                return renderMarkdownManuscript(book.projectName, book.documents, options.includeSourceMarkers);
            case ManuscriptExportFormat::plainText:
                return renderPlainTextManuscript(book.projectName, book.documents);
            case ManuscriptExportFormat::html:
                return renderHTMLManuscript(book.projectName, book.documents);
            case ManuscriptExportFormat::json:
                return renderJSONManuscript(book.projectName, book.documents);
            case ManuscriptExportFormat::docx:
            case ManuscriptExportFormat::pdf:
                break;
            }
            return QString();
        };
        switch (options.format) {
        case ManuscriptExportFormat::docx: {
            auto written = stageDOCXManuscript(book.projectName, book.documents, output);
            if (!written)
                return unexpected(fromAppError(written.error()));
            return std::move(*written);
        }
        case ManuscriptExportFormat::pdf: {
            auto written = exportPDFManuscript(book.vaultRoot, book.projectName, book.documents, output, bookSettings,
                                               templateCode);
            if (!written) {
                const TypstError &error = written.error();
                // Timeout, cancellation and file errors keep a code of their own so that callers
                // can tell them from a failed compile, which becomes Other along with any
                // remaining kind. Typst's own domain and code travel beside it.
                const AppError::Code code = error.kind == TypstError::Kind::timedOut     ? AppError::Code::TimedOut
                                            : error.kind == TypstError::Kind::cancelled  ? AppError::Code::Cancelled
                                            : error.kind == TypstError::Kind::fileSystem ? AppError::Code::Io
                                                                                         : AppError::Code::Other;
                return unexpected(
                    ManuscriptWriteError{AppError::make(code, error.description), error.domain(), error.code});
            }
            return std::move(*written);
        }
        default:
            break;
        }
        auto rendered = text();
        if (!rendered)
            return unexpected(fromAppError(rendered.error()));
        auto written = TextFile::StagedWrite::stage(output, rendered->toUtf8());
        if (!written)
            return unexpected(fromAppError(written.error()));
        return std::move(*written);
    }();
    if (!staged)
        return unexpected(staged.error());
    // The result names the final output path, not the staged file, and is worked out only once
    // staging has succeeded.
    return StagedManuscript{std::move(turn), manuscriptBuildResult(book.documents, output, options.format),
                            std::move(*staged)};
}

ManuscriptWriteResult<ManuscriptBuildResult>
writeManuscript(const ManuscriptBook &book, const ManuscriptBuildOptions &options, const QString &outputPath,
                const TypstBookSettings &bookSettings, const std::optional<QString> &templateCode)
{
    auto staged = stageManuscript(book, options, outputPath, bookSettings, templateCode);
    if (!staged)
        return unexpected(staged.error());
    // The staged object is still alive here, so a PDF's turn covers the commit too. If the commit
    // fails, the result is not returned, only the error.
    if (auto committed = staged->staged.commit(); !committed)
        return unexpected(fromAppError(committed.error()));
    return staged->result;
}

ManuscriptWriteResult<ManuscriptBuildResult>
writeManuscript(const QString &vaultRoot, const ManuscriptBuildOptions &options, const QString &outputPath,
                const TypstBookSettings &bookSettings, const std::optional<QString> &templateCode)
{
    // Collects the documents from the vault anew on each call. A caller that has to relate the
    // output to the same documents, such as for a manifest, should collect once and pass the book
    // to the other overload.
    const ManuscriptBook book{vaultRoot, projectName(vaultRoot), manuscriptDocuments(vaultRoot, options)};
    return writeManuscript(book, options, outputPath, bookSettings, templateCode);
}

} // namespace ProjectIntelligenceService
