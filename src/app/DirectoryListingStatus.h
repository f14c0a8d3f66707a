#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "app/DirectoryListing.h"
#include "app/FileContentCache.h"

struct stat;

// Folder listings that also read the status of the entries a caller picks,
// in the same pass: each status is read relative to the open folder
// (fstatat, never through a link), so a scan that needs every file's size
// and stamp pays one status call per file and no path lookup of its own.
// What is listed, and in which order, is exactly what DirectoryListing::list
// and DirectoryListing::walk give.
namespace DirectoryListing {

struct EntryWithStatus {
    Entry entry;
    // The entry's own size (a link's is the link's); none when it was not
    // asked for or could not be read.
    std::optional<qint64> size;
    // The entry's stamp when it is a regular file itself; none otherwise.
    std::optional<FileStamp> stamp;
};

// Whether an entry's status is wanted (entries it declines carry none).
using StatusWanted = std::function<bool(const Entry &entry)>;

// list(folder) with the status of the entries `wanted` picks.
std::optional<QList<EntryWithStatus>> listWithStatus(const QString &folder, const StatusWanted &wanted,
                                                     Hidden hidden = Hidden::skip);

// walkUntilStopped(folder, …) over listWithStatus: depth first, each
// folder's entries in listing order, `visit` tells whether to skip, descend
// into a folder entry or stop the whole walk.
using StatusVisitor = std::function<Step(const EntryWithStatus &entry, const QString &relativePath)>;
void walkWithStatus(const QString &folder, const StatusWanted &wanted, const StatusVisitor &visit,
                    Hidden hidden = Hidden::skip);

// Listings one pass took (listWithStatus, hidden entries skipped), by folder
// path, for a walk of the same folders right after it to go through again
// instead of listing them once more.
struct RecordedListings {
    QHash<QString, QList<EntryWithStatus>> folders;
};

// walkWithStatus (hidden entries skipped) where each folder `recorded` holds
// is taken from it, any other listed from the disk. The recording must carry
// the statuses `wanted` picks; the caller makes sure it still holds.
void walkWithStatus(const QString &folder, const RecordedListings &recorded, const StatusWanted &wanted,
                    const StatusVisitor &visit);

} // namespace DirectoryListing

// The stamp of a status a stat call gave; none unless it is a regular file.
// fileStampOf is this over stat(path).
std::optional<FileStamp> fileStampOfStatus(const struct stat &info);
