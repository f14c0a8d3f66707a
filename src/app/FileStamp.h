#pragma once

#include <optional>

#include <QString>

// What the file system says about a file without reading it: size,
// modification time, status-change time (which no tool can set back) and
// inode. Two equal stamps of one path mean the content was not touched.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;

    // "size:modified:changed:inode", exact in a store (no double rounding).
    QString text() const;
    static std::optional<FileStamp> fromText(QStringView text);

    // Whether the file's last change lies far enough in the past that any
    // later change must give it another status-change time. File times tick
    // coarsely: a write in the same tick as the stamp could leave the stamp
    // as it was, so a result of a file changed just now is not kept.
    bool isSettled() const;
    // How long until a change made at `changedNs` (nanoseconds since the
    // epoch) has settled in that sense: 0 or less when it has.
    static qint64 nsUntilSettled(qint64 changedNs);
    // Off the main thread, waits until a change made at `changedNs` has
    // settled (never longer than the margin), so that what is read next may
    // be kept. Whether it has settled; the main thread never waits.
    static bool waitUntilSettled(qint64 changedNs);
};
