#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "app/AppError.h"
#include "platform/rtf/AttributedText.h"

// Reads RTF as Word, TextEdit, pandoc and our own writer produce it, keeping
// what the rich-text editor shows: paragraphs, font family and size, bold,
// italic, underline, alignment, line height multiple, indents and pictures.
// Everything else is skipped without losing text: unknown control words are
// ignored, unknown "\*" destinations skipped, and the text of unknown groups
// kept. Text in "\'hh" bytes is decoded in the font's or the document's code
// page (\ansicpg936 is GBK).
//
// Fails only for bytes that are not RTF at all, nesting deeper than
// kMaxGroupDepth, or more paragraphs or runs than the caps allow; a truncated
// file yields the text read up to its end.
namespace RichText {

inline constexpr int kMaxGroupDepth = 1000;
inline constexpr qsizetype kMaxParagraphs = 1'000'000;
inline constexpr qsizetype kMaxRuns = 2'000'000;

// Gives the bytes of a picture an RTFD package names in its text ("\NeXTGraphic
// name"): empty bytes when the file is missing, an error to stop reading.
using AttachmentLoader = std::function<Result<QByteArray>(const QString &fileName)>;

// True when the bytes begin as RTF does ("{\rtf", after white space or a BOM).
bool looksLikeRtf(const QByteArray &bytes);

// `fileName` only names the file in error messages.
Result<AttributedText> readRtf(const QByteArray &bytes, const QString &fileName,
                               const AttachmentLoader &loadAttachment = {});

} // namespace RichText
