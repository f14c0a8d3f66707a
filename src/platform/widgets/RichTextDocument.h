#pragma once

#include "platform/rtf/AttributedText.h"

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

} // namespace RichText
