#pragma once

#include <QByteArray>
#include <QStringList>

#include "platform/rtf/AttributedText.h"

namespace RichText {

// The text as RTF. The output is plain ASCII: every other character is
// written as "\uN?", so Chinese survives any reader whatever its code page.
// PNG, JPEG, EMF and WMF pictures are embedded (with their file name as the
// picture's shape name); pictures of other formats keep only their name and
// place, since plain RTF has nowhere to store them.
QByteArray writeRtf(const AttributedText &text);

// The text of an RTFD package: attachment i (in document order) refers to the
// package file packageFileNames[i] ("\NeXTGraphic"), or is embedded as in
// plain RTF when that name is empty.
QByteArray writeRtf(const AttributedText &text, const QStringList &packageFileNames);

// Whether writeRtf can embed these picture bytes in plain RTF.
bool isEmbeddablePicture(const QByteArray &data);

} // namespace RichText
