#pragma once

#include <QByteArrayView>
#include <QString>

// The picture format a file's first bytes announce, for the readers that take
// only pictures (a world map, a page to recognise) and must not trust a
// file's name: a text or an archive named «.png» announces none.
namespace ImageHeader {

// How many leading bytes formatOf looks at.
inline constexpr qsizetype kLength = 16;

// "png", "jpeg", "gif", "tiff", "webp", "bmp" or "heic"; "" for any other
// bytes.
QString formatOf(QByteArrayView head);
// formatOf the first bytes of a regular file; "" when it cannot be read.
QString formatOfFile(const QString &path);

} // namespace ImageHeader
