#pragma once

#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "platform/rtf/AttributedText.h"

// RTF files and RTFD packages on disk. An RTFD package is a folder
// ("name.rtfd/") holding the text as "TXT.rtf" and every picture as a file of
// its own, which the text names.
//
// Reads are size-capped and fail with a Chinese message for anything that is
// not RTF (or not an RTFD package); writes are atomic: an RTF file through
// the project's one atomic writer, a package by writing a hidden sibling
// (".name.tmp-UUID", every file synced) and exchanging it with the old one in
// one step, so the path always holds either the whole old package or the
// whole new one. Where the file system cannot exchange, the old package is
// first set aside as ".name.replace-UUID"; a save cut off there is repaired
// by recoverRtfdPackage, which reads and writes call first.
namespace RichText {

inline constexpr qint64 kMaxRtfBytes = 128LL * 1024 * 1024;
inline constexpr qint64 kMaxPictureBytes = 64LL * 1024 * 1024;
inline constexpr qint64 kMaxPackageBytes = 256LL * 1024 * 1024;

Result<AttributedText> readRtfFile(const QString &path);
Status writeRtfFile(const QString &path, const AttributedText &text);

Result<AttributedText> readRtfdPackage(const QString &path);
// Creates the parent folder when needed.
Status writeRtfdPackage(const QString &path, const AttributedText &text);

// One file of an RTFD package: its name inside the package and its bytes.
struct RtfdPackageFile {
    QString name;
    QByteArray data;
};
// The files writeRtfdPackage writes for `text` ("TXT.rtf" first, then the pictures).
QList<RtfdPackageFile> rtfdPackageFiles(const AttributedText &text);
// writeRtfdPackage of files made by rtfdPackageFiles.
Status writeRtfdPackageFiles(const QString &path, const QList<RtfdPackageFile> &files);

// The name a picture file gets inside a package: no path separators or NUL
// characters, never "." or ".." or the text's own name, at most 200 bytes.
QString safeAttachmentFileName(const QString &name);
// safeAttachmentFileName of `name` ("图片" when nothing is left), numbered
// ("雨 2.png") until no name in `taken` matches it, ignoring case.
QString freeAttachmentFileName(const QString &name, const QStringList &taken);

// Finishes a package replacement that was cut off: when nothing stands at
// `path` but a whole hidden sibling does, the newest one is moved back into
// place; once a whole package stands, the stale siblings are removed.
// True when something stands at `path` afterwards.
bool recoverRtfdPackage(const QString &path);

// Removes a package (or a file) at `path` with the hidden siblings of its
// replacement; a symbolic link is removed itself, never what it points to.
// True when nothing is left there.
bool removeRtfdPackage(const QString &path);

} // namespace RichText
