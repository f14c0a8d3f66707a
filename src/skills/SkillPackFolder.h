#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "app/AppError.h"

// Writing a rule pack's files so that a kill never leaves the pack at mixed
// versions: the new files are written into a hidden working folder beside the
// pack (".<name>.norvelle-pack-<12 hex>"), which holds links to every other
// entry the pack already has, and the working folder then takes the pack's
// place in one rename (the old folder is exchanged out and removed). A pack
// on disk is therefore always the old one or the new one, whole.
namespace SkillPackFolder {

struct File {
    QString name; // a plain file name inside the folder
    QByteArray bytes;
};

// Writes `files` into `folder` (created with its parents when missing);
// entries of the folder that are not named stay as they are. Nothing is
// written when every file already holds its bytes: the result is then false.
// A folder that is a link, or an entry that cannot be carried over (a
// device, a FIFO), is refused and the pack stays untouched.
Result<bool> write(const QString &folder, const QList<File> &files);

// Working folders of `folder` that a kill left behind, older than
// `minimumAgeSeconds`: removed, but only while the pack itself stands.
void removeLeftovers(const QString &folder, qint64 minimumAgeSeconds = 300);

} // namespace SkillPackFolder
