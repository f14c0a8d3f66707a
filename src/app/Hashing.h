#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Content hashes and change signatures.
namespace Hashing {

// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes (64 characters).
QString sha256Hex(const QString &text);
QString sha256HexOfBytes(const QByteArray &bytes);
// The 32 digest bytes as two lower-case hex digits each.
QStringList sha256DigestHexBytes(const QByteArray &digest);

// The change signature of a set of files: one line per path (sorted in the
// natural order, duplicates kept) "path|exists|size|modified", joined by "\n".
// Reads only file-system metadata, never contents.
QString fileSetFingerprint(const QStringList &paths);
// The line of one file in fileSetFingerprint, for a path already made
// absolute and clean: "path|1|size|modified", or "path|0|-1|-1.0" when
// nothing is there (a folder's size is -1).
QString fileSignatureLine(const QString &path);

} // namespace Hashing
