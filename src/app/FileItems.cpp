/*
 * Deletes a file, a link or a whole folder tree, depth first, looking up each entry by name in its
 * already open parent folder. The public call encodes the path, starts the recursion at the
 * working directory and turns the first errno into a failure that names the entry concerned.
 */
#include "app/FileItems.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace FileItems {

namespace {

// Removes the entry `name` of the open folder `parent`; 0 or errno, and the
// path that failed in `failedPath`.
int removeAt(int parent, const QByteArray &name, const QByteArray &path, QByteArray &failedPath)
{
    struct stat status {
    };
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that vanished after its folder was listed counts as removed.
        if (errno == ENOENT)
            return 0;
        failedPath = path;
        return errno;
    }
    if (S_ISDIR(status.st_mode)) {
        // O_NOFOLLOW makes this fail if a link has taken the folder's place since the status call.
        const int folder = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            failedPath = path;
            return errno;
        }
        DIR *listing = ::fdopendir(folder);
        if (!listing) {
            failedPath = path;
            // Saved before close, which may overwrite errno. Once fdopendir succeeds, the listing
            // owns the descriptor and closedir closes it.
            const int error = errno;
            ::close(folder);
            return error;
        }
        int error = 0;
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray child(entry->d_name);
            if (child == "." || child == "..")
                continue;
            error = removeAt(::dirfd(listing), child, path + '/' + child, failedPath);
            if (error != 0)
                break;
        }
        ::closedir(listing);
        // failedPath already names the deeper entry, so it is left alone.
        if (error != 0)
            return error;
        if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            failedPath = path;
            return errno;
        }
        return 0;
    }
    if (::unlinkat(parent, name.constData(), 0) != 0 && errno != ENOENT) {
        failedPath = path;
        return errno;
    }
    return 0;
}

} // namespace

Status removeItem(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return {};
    QByteArray failedPath;
    if (const int error = removeAt(AT_FDCWD, native, native, failedPath); error != 0)
        return failure(AppError::fromErrno(error, QStringLiteral("删除"), QFile::decodeName(failedPath)));
    return {};
}

} // namespace FileItems
