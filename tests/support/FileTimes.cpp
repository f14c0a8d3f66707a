#include "support/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

timespec modifiedTimeOf(const QString &path)
{
    struct stat info {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return info.st_mtim;
}

bool setModifiedTime(const QString &path, const timespec &time)
{
    const timespec times[2] = {time, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}
