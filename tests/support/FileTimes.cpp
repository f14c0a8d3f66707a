/*
 * Reads and sets file times with the POSIX calls, keeping nanoseconds, and searches a folder for
 * files whose stamps are still too fresh.
 */
#include "support/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "app/FileContentCache.h"

timespec modifiedTimeOf(const QString &path)
{
    struct stat info {
    };
    // A path that cannot be read gives a zero time, not an error.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return info.st_mtim;
}

bool setModifiedTime(const QString &path, const timespec &time)
{
    const timespec times[2] = {time, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool allFilesSettled(const QString &root)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::optional<FileStamp> stamp = fileStampOf(it.next());
        // A file without a stamp does not count against the result.
        if (stamp && !stamp->isSettled())
            return false;
    }
    return true;
}
