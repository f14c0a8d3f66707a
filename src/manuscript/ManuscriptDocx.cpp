#include <utility>

#include <QFileInfo>
#include <QStringEncoder>

#include "app/ParallelFor.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "manuscript/ManuscriptBodyBlocks.h"
#include "manuscript/ManuscriptWriters.h"
#include "platform/ZipArchive.h"

using namespace Qt::StringLiterals;

namespace {

constexpr char kXmlDeclaration[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

constexpr char kContentTypes[] = R"(
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
  <Default Extension="xml" ContentType="application/xml"/>
  <Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
  <Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>
</Types>)";

constexpr char kRelationships[] = R"(
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>)";

constexpr char kStyles[] = R"(
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
  <w:style w:type="paragraph" w:default="1" w:styleId="Normal">
    <w:name w:val="Normal"/>
    <w:rPr>
      <w:rFonts w:ascii="Songti SC" w:hAnsi="Songti SC"/>
      <w:sz w:val="24"/>
    </w:rPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="Title">
    <w:name w:val="Title"/>
    <w:rPr>
      <w:b/>
      <w:sz w:val="36"/>
    </w:rPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="Heading1">
    <w:name w:val="heading 1"/>
    <w:rPr>
      <w:b/>
      <w:sz w:val="28"/>
    </w:rPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="Heading2">
    <w:name w:val="heading 2"/>
    <w:rPr>
      <w:b/>
      <w:sz w:val="26"/>
    </w:rPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="Heading3">
    <w:name w:val="heading 3"/>
    <w:rPr>
      <w:b/>
      <w:sz w:val="24"/>
    </w:rPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="Quote">
    <w:name w:val="Quote"/>
    <w:pPr>
      <w:ind w:left="720"/>
    </w:pPr>
    <w:rPr>
      <w:i/>
    </w:rPr>
  </w:style>
</w:styles>)";

constexpr char kDocumentHead[] = R"(
<w:document xmlns:wpc="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas"
 xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"
 xmlns:o="urn:schemas-microsoft-com:office:office"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"
 xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"
 xmlns:v="urn:schemas-microsoft-com:vml"
 xmlns:wp14="http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing"
 xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
 xmlns:w10="urn:schemas-microsoft-com:office:word"
 xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"
 xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"
 xmlns:wpg="http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"
 xmlns:wpi="http://schemas.microsoft.com/office/word/2010/wordprocessingInk"
 xmlns:wne="http://schemas.microsoft.com/office/word/2006/wordml"
 xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"
 mc:Ignorable="w14 wp14">
  <w:body>
    )";

constexpr char kDocumentTail[] = R"(
    <w:sectPr>
      <w:pgSz w:w="12240" w:h="15840"/>
      <w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>
    </w:sectPr>
  </w:body>
</w:document>)";

// The ZIP fields that hold a size are 32 bits wide (no ZIP64 is written).
constexpr qint64 kLargestEntry = 0xFFFFFFFFLL;
// Deflate's fastest level: a book's text still shrinks to about half, at a
// fraction of the time of the default level.
constexpr int kDocxCompressionLevel = 1;

QByteArray fixedPart(const char *body)
{
    return QByteArray(kXmlDeclaration) + body;
}

// What XML 1.0 does not allow in a document: the C0 controls other than tab,
// line feed and carriage return, and U+FFFE, U+FFFF. Text pasted from other
// programs carries them; a part holding one is not well-formed.
bool forbiddenInXml(char16_t c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

void appendEscapedXml(QString &out, QStringView text)
{
    // The stretches between characters that need an entity or are dropped
    // are appended whole: a book's text has almost none of them.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Every character above '>' but U+FFFE and U+FFFF goes as it is.
        if (c > u'>' && c < 0xFFFE)
            continue;
        QStringView entity;
        switch (c) {
        case u'&':
            entity = u"&amp;";
            break;
        case u'<':
            entity = u"&lt;";
            break;
        case u'>':
            entity = u"&gt;";
            break;
        case u'"':
            entity = u"&quot;";
            break;
        case u'\'':
            entity = u"&apos;";
            break;
        default:
            if (!forbiddenInXml(c))
                continue;
        }
        out.append(text.sliced(plain, i - plain));
        out.append(entity);
        plain = i + 1;
    }
    out.append(text.sliced(plain));
}

// The paragraph's own style, when it is one the styles part defines; a
// scene break is a centred paragraph.
void appendParagraphStyle(QString &out, QStringView style)
{
    if (style == u"SceneBreak") {
        out += u"<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
        return;
    }
    for (const QStringView known : {u"Title", u"Heading1", u"Heading2", u"Heading3", u"Quote"}) {
        if (style == known) {
            out += u"<w:pPr><w:pStyle w:val=\"" + known.toString() + u"\"/></w:pPr>";
            return;
        }
    }
}

void appendParagraph(QString &out, QStringView text, QStringView style)
{
    out += u"<w:p>";
    appendParagraphStyle(out, style);
    out += u"<w:r><w:t xml:space=\"preserve\">";
    const qsizetype before = out.size();
    appendEscapedXml(out, text);
    if (out.size() == before)
        out += u' ';
    out += u"</w:t></w:r></w:p>";
}

// One run of `text` with its emphasis; nothing when the text has nothing
// to show once escaped. Whether it wrote one.
bool appendRun(QString &out, QStringView text, bool bold, bool italic)
{
    const qsizetype before = out.size();
    out += u"<w:r>";
    if (bold || italic) {
        out += u"<w:rPr>";
        if (bold)
            out += u"<w:b/>";
        if (italic)
            out += u"<w:i/>";
        out += u"</w:rPr>";
    }
    out += u"<w:t xml:space=\"preserve\">";
    const qsizetype textStart = out.size();
    appendEscapedXml(out, text);
    if (out.size() == textStart) {
        out.truncate(before);
        return false;
    }
    out += u"</w:t></w:r>";
    return true;
}

// A paragraph of runs, `prefix` before them as plain text (a list item's
// bullet, a paragraph's indent); a space when none shows.
template <typename Runs>
void appendRunsParagraph(QString &out, QStringView prefix, Runs &&runs, QStringView style)
{
    out += u"<w:p>";
    appendParagraphStyle(out, style);
    bool wrote = appendRun(out, prefix, false, false);
    runs([&](QStringView text, bool bold, bool italic) { wrote = appendRun(out, text, bold, italic) || wrote; });
    if (!wrote)
        out += u"<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>";
    out += u"</w:p>";
}

// Appends paragraphs to a piece of the UTF-8 part through one reused text
// buffer, so a long book is never held as a whole in UTF-16 as well.
class DocumentPart
{
public:
    explicit DocumentPart(qsizetype expected, bool firstPiece)
        : m_firstParagraph(firstPiece)
    {
        m_bytes.reserve(expected);
    }

    // Every paragraph but the part's first starts on a line of its own.
    void paragraph(QStringView text, QStringView style)
    {
        m_line.truncate(0); // keeps its buffer (clear() would let it go)
        if (!std::exchange(m_firstParagraph, false))
            m_line += u'\n';
        appendParagraph(m_line, text, style);
        flush();
    }
    // A line's inline Markdown as bold and italic runs, after `prefix`.
    void inlineParagraph(QStringView prefix, QStringView text, QStringView style)
    {
        m_line.truncate(0);
        if (!std::exchange(m_firstParagraph, false))
            m_line += u'\n';
        if (holdsInlineMarks(text)) {
            const QList<ManuscriptInlineRun> runs = manuscriptInlineRuns(text);
            appendRunsParagraph(m_line, prefix, [&](const auto &run) {
                for (const ManuscriptInlineRun &r : runs)
                    run(r.text, r.bold, r.italic);
            }, style);
        } else {
            // No mark: the line is one plain run.
            appendRunsParagraph(m_line, prefix, [&](const auto &run) { run(text, false, false); }, style);
        }
        flush();
    }
    void raw(const char *text) { m_bytes += text; }
    QByteArray take() { return std::move(m_bytes); }

private:
    void flush()
    {
        const qsizetype old = m_bytes.size();
        m_bytes.resize(old + m_encoder.requiredSpace(m_line.size()));
        char *end = m_encoder.appendToBuffer(m_bytes.data() + old, m_line);
        m_bytes.truncate(end - m_bytes.constData());
    }

    QByteArray m_bytes;
    QString m_line;
    QStringEncoder m_encoder{QStringEncoder::Utf8};
    bool m_firstParagraph = false;
};

// One document's paragraphs: its Heading1 title, then one paragraph per
// line (a blank line an empty one) after the headings that only repeat the
// title: the content's Markdown headings as Heading2 and Heading3, quotes
// as Quote, list items with a bullet, emphasis as bold and italic runs.
QByteArray documentPiece(const ManuscriptDocument &document)
{
    DocumentPart part(document.content.size() * 3 + document.content.size() / 4 + 256, false);
    part.paragraph(document.title, u"Heading1");
    const QStringView content = contentAfterRepeatedHeadings(document.title, document.content);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= content.size(); ++i) {
        // Every line break is at most U+2029, and none lies between U+000E and U+0084.
        if (i < content.size()) {
            const char16_t c = content[i].unicode();
            if ((c > u'\r' && c < 0x85) || c > 0x2029 || !TextUnits::isLineBreak(c))
                continue;
        }
        const std::optional<ManuscriptBodyLine> line = manuscriptBodyLine(content.mid(start, i - start));
        start = i + 1;
        if (!line) {
            part.paragraph(QStringView(), u"Normal");
            continue;
        }
        switch (line->kind) {
        case ManuscriptBodyLine::Kind::heading:
            part.inlineParagraph(QStringView(), line->text, line->level <= 1 ? u"Heading2" : u"Heading3");
            break;
        case ManuscriptBodyLine::Kind::quote:
            part.inlineParagraph(QStringView(), line->text, u"Quote");
            break;
        case ManuscriptBodyLine::Kind::sceneBreak:
            part.paragraph(kSceneBreakText, u"SceneBreak");
            break;
        case ManuscriptBodyLine::Kind::bulletItem:
            part.inlineParagraph(u"• ", line->text, u"Normal");
            break;
        case ManuscriptBodyLine::Kind::paragraph:
            // The writer's own indent ("　　") stays the paragraph's first characters.
            part.inlineParagraph(line->indent, line->text, u"Normal");
            break;
        }
    }
    return part.take();
}

// word/document.xml in pieces: the head with the Title paragraph, one piece
// per document (made in parallel), the tail.
QList<QByteArray> documentXMLPieces(const QString &projectName, const QList<ManuscriptDocument> &documents)
{
    QList<QByteArray> pieces;
    pieces.reserve(documents.size() + 2);
    DocumentPart head(4096, true);
    head.raw(kXmlDeclaration);
    head.raw(kDocumentHead);
    head.paragraph(projectName, u"Title");
    pieces.append(head.take());
    pieces.append(mappedInParallel<QList<QByteArray>>(documents, documentPiece));
    pieces.append(QByteArray(kDocumentTail));
    return pieces;
}

} // namespace

namespace ProjectIntelligenceService {

QByteArray docxContentTypesXML()
{
    return fixedPart(kContentTypes);
}

QByteArray docxRelationshipsXML()
{
    return fixedPart(kRelationships);
}

QByteArray docxStylesXML()
{
    return fixedPart(kStyles);
}

QString renderDOCXParagraph(QStringView text, QStringView style)
{
    QString out;
    appendParagraph(out, text, style);
    return out;
}

QByteArray renderDOCXDocumentXML(const QString &projectName, const QList<ManuscriptDocument> &documents)
{
    const QList<QByteArray> pieces = documentXMLPieces(projectName, documents);
    qsizetype size = 0;
    for (const QByteArray &piece : pieces)
        size += piece.size();
    QByteArray part;
    part.reserve(size);
    for (const QByteArray &piece : pieces)
        part += piece;
    return part;
}

Result<TextFile::StagedWrite> stageDOCXManuscript(const QString &projectName,
                                                  const QList<ManuscriptDocument> &documents, const QString &outputPath)
{
    const QList<QByteArray> document = documentXMLPieces(projectName, documents);
    qint64 size = 0;
    for (const QByteArray &piece : document)
        size += piece.size();
    if (size > kLargestEntry)
        return failure(AppError::Code::TooLarge, u"DOCX 正文超过 4 GiB，无法写入"_s);
    const QFileInfo output(outputPath);
    const QString staging = TextFile::temporarySiblingName(output.absolutePath(), output.fileName());
    auto written = writeNewZipArchive(
        {
            {QString::fromLatin1(kDocxContentTypesEntry), {docxContentTypesXML()}},
            {QString::fromLatin1(kDocxRelationshipsEntry), {docxRelationshipsXML()}},
            {QString::fromLatin1(kDocxDocumentEntry), document},
            {QString::fromLatin1(kDocxStylesEntry), {docxStylesXML()}},
        },
        staging, kDocxCompressionLevel);
    if (!written)
        return failure(AppError::Code::Io, u"DOCX 写入失败：%1"_s.arg(written.error().description));
    return TextFile::StagedWrite::adopt(output.absoluteFilePath(), staging);
}

Status writeDOCXManuscript(const QString &projectName, const QList<ManuscriptDocument> &documents,
                           const QString &outputPath)
{
    auto staged = stageDOCXManuscript(projectName, documents, outputPath);
    if (!staged)
        return failure(staged.error());
    if (auto committed = staged->commit(); !committed)
        return failure(committed.error());
    return {};
}

} // namespace ProjectIntelligenceService
