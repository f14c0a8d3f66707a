/*
 * Maps the paragraph and run model onto a QTextDocument and back, and reads plain text and picture
 * names straight from the document. The small converters come in pairs, one for each direction, so
 * a change to how a property is written needs its counterpart changed too, or a load followed by a
 * save alters the text. A picture is one object replacement character whose image format names a
 * resource holding its bytes. The file name sits beside it as a custom property, because the
 * resource name is only a unique key.
 */
#include "platform/widgets/RichTextDocument.h"

#include <cmath>

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include "platform/widgets/EditorFonts.h"

namespace RichText {

namespace {

// The attachment's file name travels in its image format.
constexpr int kFileNameProperty = QTextFormat::UserProperty + 1;
constexpr double kPixelsPerPoint = 96.0 / 72.0;
const QString kResourceScheme = QStringLiteral("norvelle-attachment");

// The stored property wins, even when it is empty. An image that came without it is named after
// the last part of its URL, but a URL of our own scheme holds only a counter, which must not pass
// for a file name.
QString attachmentName(const QTextImageFormat &format)
{
    if (format.hasProperty(kFileNameProperty))
        return format.stringProperty(kFileNameProperty);
    if (const QUrl url(format.name()); url.scheme() != kResourceScheme)
        return url.fileName();
    return {};
}

// Points with the resolution RTF stores them in (twips).
double pointsFromPixels(double pixels)
{
    // Rounds to a twentieth of a point: 10.25 px is 7.6875 pt, or 153.75 twips, which gives 154
    // twips and 7.7 pt. This also removes the floating-point residue of the conversion to pixels,
    // so that loaded values come back unchanged.
    return std::round(pixels / kPixelsPerPoint * 20.0) / 20.0;
}

QTextCharFormat textCharFormat(const CharacterFormat &format)
{
    QTextCharFormat result;
    // The document's own family first (it is what a save writes back), the
    // installed CJK serif for when that one is not here.
    if (!format.fontFamily.isEmpty())
        result.setFontFamilies(QStringList{format.fontFamily, EditorFonts::cjkSerifFamily()});
    // A size of zero or less counts as unset and leaves the property out; characterFormat() in
    // turn reads a size only when the property is there.
    if (format.pointSize > 0)
        result.setFontPointSize(format.pointSize);
    result.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    result.setFontItalic(format.italic);
    result.setFontUnderline(format.underline);
    return result;
}

QTextBlockFormat textBlockFormat(const ParagraphFormat &format)
{
    QTextBlockFormat result;
    switch (format.alignment) {
    case Alignment::Left:
        result.setAlignment(Qt::AlignLeft);
        break;
    case Alignment::Center:
        result.setAlignment(Qt::AlignHCenter);
        break;
    case Alignment::Right:
        result.setAlignment(Qt::AlignRight);
        break;
    case Alignment::Justified:
        result.setAlignment(Qt::AlignJustify);
        break;
    }
    result.setLeftMargin(format.headIndent * kPixelsPerPoint);
    // Qt measures the text indent from the left margin, the model measures both indents from the
    // same edge. A head indent of 36 pt with a first line at 18 pt becomes a margin of 48 px and a
    // text indent of -24 px, a hanging indent.
    result.setTextIndent((format.firstLineHeadIndent - format.headIndent) * kPixelsPerPoint);
    if (format.lineHeightMultiple > 0)
        result.setLineHeight(format.lineHeightMultiple * 100.0, QTextBlockFormat::ProportionalHeight);
    return result;
}

CharacterFormat characterFormat(const QTextCharFormat &format)
{
    CharacterFormat result;
    QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
    // Without a family list the single-family property is read. If that is missing too, the list
    // still holds one empty string, so constFirst() has an element to return.
    if (families.isEmpty())
        families = QStringList{format.property(QTextFormat::FontFamily).toString()};
    // Only the first family belongs to the text; the second is the fallback that textCharFormat()
    // added and must not reach a save.
    result.fontFamily = families.constFirst();
    if (format.hasProperty(QTextFormat::FontPointSize))
        result.pointSize = format.fontPointSize();
    // The model knows only bold or not, so semi-bold and heavier weights count as bold and are
    // written back as plain bold.
    result.bold = format.fontWeight() >= QFont::DemiBold;
    result.italic = format.fontItalic();
    result.underline = format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline;
    return result;
}

ParagraphFormat paragraphFormat(const QTextBlockFormat &format, const QTextDocument &document)
{
    ParagraphFormat result;
    const Qt::Alignment horizontal = format.alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignJustify)
        result.alignment = Alignment::Justified;
    else if (horizontal & Qt::AlignHCenter)
        result.alignment = Alignment::Center;
    else if (horizontal & (Qt::AlignRight | Qt::AlignTrailing))
        result.alignment = Alignment::Right;
    // Indent levels are folded into the margin: one level at an indent width of 40 px reads as 30
    // pt. Loaded again, it is a margin and no longer a level.
    const double left = format.leftMargin() + format.indent() * document.indentWidth();
    result.headIndent = pointsFromPixels(left);
    result.firstLineHeadIndent = pointsFromPixels(left + format.textIndent());
    // Qt holds a percentage: 115 becomes 11500, then 1.15. Fixed and minimum line heights have no
    // counterpart here and are dropped.
    if (format.lineHeightType() == QTextBlockFormat::ProportionalHeight)
        result.lineHeightMultiple = std::round(format.lineHeight() * 100.0) / 10000.0;
    return result;
}

QByteArray imageBytes(const QTextDocument &document, const QString &name)
{
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
    // Bytes stored by loadIntoTextDocument() or insertAttachment() return exactly as they went in;
    // only decoded images are encoded below.
    if (resource.userType() == QMetaType::QByteArray)
        return resource.toByteArray();
    QImage image;
    if (resource.userType() == QMetaType::QImage)
        image = resource.value<QImage>();
    else if (resource.userType() == QMetaType::QPixmap)
        image = resource.value<QPixmap>().toImage();
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

Attachment attachmentFromImage(const QTextImageFormat &format, const QTextDocument &document)
{
    Attachment attachment;
    attachment.fileName = attachmentName(format);
    attachment.data = imageBytes(document, format.name());
    if (format.width() > 0)
        attachment.width = pointsFromPixels(format.width());
    if (format.height() > 0)
        attachment.height = pointsFromPixels(format.height());
    return attachment;
}

// The image format at `position`, a picture's object replacement character.
QTextImageFormat imageFormatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat().toImageFormat();
    }
    return {};
}

QTextImageFormat imageFormat(const QString &resource, const Attachment &attachment)
{
    QTextImageFormat image;
    image.setName(resource);
    // Set even for an empty name, so that attachmentName() finds the property and does not turn to
    // the URL.
    image.setProperty(kFileNameProperty, attachment.fileName);
    if (attachment.width > 0)
        image.setWidth(attachment.width * kPixelsPerPoint);
    if (attachment.height > 0)
        image.setHeight(attachment.height * kPixelsPerPoint);
    return image;
}

} // namespace

void loadIntoTextDocument(const AttributedText &text, QTextDocument &document)
{
    const bool undo = document.isUndoRedoEnabled();
    // Turning undo off drops the old history and keeps the load itself out of it; the caller's
    // setting is restored at the end.
    document.setUndoRedoEnabled(false);
    document.clear();
    QTextCursor cursor(&document);
    int picture = 0;
    bool first = true;
    for (const Paragraph &paragraph : text.paragraphs) {
        // A cleared document already has one empty block, which the first paragraph takes over.
        // Inserting a block for it would leave an empty line at the top.
        if (first)
            cursor.setBlockFormat(textBlockFormat(paragraph.format));
        else
            cursor.insertBlock(textBlockFormat(paragraph.format));
        first = false;
        for (const Run &run : paragraph.runs) {
            if (!run.attachment) {
                cursor.insertText(run.text, textCharFormat(run.format));
                continue;
            }
            const Attachment &attachment = *run.attachment;
            // A number for each picture keeps two attachments with the same file name from sharing
            // one resource. Counting can restart at 1 because clear() removed the earlier
            // resources.
            const QUrl url(kResourceScheme + u':' + QString::number(++picture));
            document.addResource(QTextDocument::ImageResource, url, attachment.data);
            QTextImageFormat image = imageFormat(url.toString(), attachment);
            // Gives the picture its run's font and emphasis, which attributedTextFromDocument()
            // reads back into that run.
            image.merge(textCharFormat(run.format));
            cursor.insertImage(image);
        }
    }
    document.setUndoRedoEnabled(undo);
}

AttributedText attributedTextFromDocument(const QTextDocument &document)
{
    AttributedText result;
    result.paragraphs.clear();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        Paragraph paragraph{paragraphFormat(block.blockFormat(), document), {}};
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const CharacterFormat character = characterFormat(format);
            if (!format.isImageFormat()) {
                paragraph.runs.append(Run{fragment.text(), character, std::nullopt});
                continue;
            }
            // Neighbouring images of one format share a fragment.
            for (const QChar ch : fragment.text()) {
                if (ch == QChar::ObjectReplacementCharacter)
                    paragraph.runs.append(
                        Run{QString(), character, attachmentFromImage(format.toImageFormat(), document)});
                else
                    paragraph.runs.append(Run{QString(ch), character, std::nullopt});
            }
        }
        result.paragraphs.append(std::move(paragraph));
    }
    result.normalize();
    return result;
}

QString plainTextOfObjectAt(const QTextDocument &document, int position)
{
    const QTextImageFormat image = imageFormatAt(document, position);
    // An object replacement character that is ordinary text has no image format and stays as it
    // is.
    if (!image.isValid())
        return QString(QChar::ObjectReplacementCharacter);
    const QString name = attachmentName(image);
    return QStringLiteral("\n[图片：") + (name.isEmpty() ? QStringLiteral("图片") : name) + QStringLiteral("]\n");
}

QString plainTextReplacingAttachments(const QTextDocument &document)
{
    // The raw text has one character for each document position, and the replacement below swaps
    // one for one, so an index into it serves as a position in the document.
    QString text = document.toRawText();
    // Blocks end in U+2029 inside the document, and the last one in nothing.
    text.replace(QChar::ParagraphSeparator, u'\n');
    const qsizetype first = text.indexOf(QChar::ObjectReplacementCharacter);
    if (first < 0)
        return text;
    QString result;
    result.reserve(text.size() + 64);
    qsizetype done = 0;
    // Searches the unchanged text while the result grows, since labels shift the offsets there.
    // For "a", a picture x.png and "b", the first pass copies "a", sets done to 2 and adds the
    // label; "b" follows after the loop.
    for (qsizetype at = first; at >= 0; at = text.indexOf(QChar::ObjectReplacementCharacter, at + 1)) {
        result += QStringView(text).mid(done, at - done);
        done = at + 1;
        result += plainTextOfObjectAt(document, int(at));
    }
    result += QStringView(text).mid(done);
    return result;
}

QStringList attachmentFileNames(const QTextDocument &document)
{
    QStringList names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            const QString name = attachmentName(fragment.charFormat().toImageFormat());
            // One entry for each picture, not for each fragment: two equal neighbouring images in
            // one fragment give their name twice.
            for (const QChar ch : fragment.text()) {
                if (ch == QChar::ObjectReplacementCharacter)
                    names.append(name);
            }
        }
    }
    return names;
}

void insertAttachment(QTextCursor &cursor, const Attachment &attachment)
{
    QTextDocument *document = cursor.document();
    if (!document)
        return;
    // Resource names of loaded pictures are numbered from 1; inserted ones
    // take the next name no picture uses yet.
    int number = 1;
    QUrl url;
    do {
        // The prefix keeps these names apart from the plain numbers of loaded pictures. A deleted
        // picture's resource stays in the document, so its name is not taken again and undoing the
        // deletion still finds its bytes.
        url = QUrl(kResourceScheme + QStringLiteral(":inserted-") + QString::number(number++));
    } while (document->resource(QTextDocument::ImageResource, url).isValid());
    document->addResource(QTextDocument::ImageResource, url, attachment.data);
    QTextCharFormat format = cursor.charFormat();
    // Beside a picture the cursor's format is itself an image format. The merge sets the image
    // type again along with the new name, and toImageFormat() needs that type to yield an image.
    format.clearProperty(QTextFormat::ObjectType);
    format.merge(imageFormat(url.toString(), attachment));
    cursor.insertImage(format.toImageFormat());
}

} // namespace RichText
