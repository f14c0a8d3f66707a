#pragma once

#include "platform/rtf/AttributedText.h"

#include <QStringList>

class QTextCursor;
class QTextDocument;

// Conversion between the attributed-text model and the QTextDocument that a
// rich-text view edits. Pictures become image resources of the document
// (their original bytes, so nothing is re-encoded on the way back), with the
// attachment's file name kept in the image format. Indents are points in the
// model and pixels at 96 dpi in the document.
namespace RichText {

// Replaces the whole content of `document` (and its image resources).
void loadIntoTextDocument(const AttributedText &text, QTextDocument &document);

// The document's content; an image added as a QImage resource is stored as PNG.
AttributedText attributedTextFromDocument(const QTextDocument &document);

// The same text as plainTextReplacingAttachments(attributedTextFromDocument(document)),
// read straight from the document: cheap enough for every keystroke.
QString plainTextReplacingAttachments(const QTextDocument &document);

// What the object replacement character at `position` stands for in that
// text: a picture's "[图片：name]" line, or the character itself.
QString plainTextOfObjectAt(const QTextDocument &document, int position);

// The file names of the document's pictures, in order ("" for one without a name).
QStringList attachmentFileNames(const QTextDocument &document);

// Inserts a picture at the cursor (replacing its selection) with the cursor's
// character format; the bytes become an image resource of the document.
void insertAttachment(QTextCursor &cursor, const Attachment &attachment);

} // namespace RichText
