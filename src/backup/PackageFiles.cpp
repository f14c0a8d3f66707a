#include "backup/PackageFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/DirectoryListing.h"
#include "app/FileItems.h"
#include "app/TextFile.h"
#include "app/Uuid.h"

using namespace Qt::StringLiterals;

namespace {

const QString kRead = u"读取"_s;
const QString kWrite = u"写入"_s;

// Copies everything `input` still holds into `output`; 0 or errno, and
// whether the failure was the read side's.
int copyContents(int input, int output, bool &readFailed)
{
    readFailed = false;
    // In the kernel where it can; plain reads and writes where it cannot
    // (another file system type, an old kernel).
    for (;;) {
        const ssize_t copied = ::copy_file_range(input, nullptr, output, nullptr, 1 << 30, 0);
        if (copied == 0)
            return 0;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return errno;
        break;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(input, buffer.data(), size_t(buffer.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            readFailed = true;
            return errno;
        }
        if (count == 0)
            return 0;
        const char *data = buffer.constData();
        size_t left = size_t(count);
        while (left > 0) {
            const ssize_t written = ::write(output, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return errno;
            data += written;
            left -= size_t(written);
        }
    }
}

// Opens a regular file for reading, never through a link, never blocking on
// a FIFO or device.
Result<int> openSource(const QString &source)
{
    const int fd =
        ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failure(errno == ELOOP ? TextFile::notARegularFile(source) : AppError::fromErrno(errno, kRead, source));
    struct stat status {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return failure(TextFile::notARegularFile(source));
    }
    return fd;
}

// Copies the regular file `source` to the new file `target` (nothing may be
// there); `sync` writes its data to disk before it returns. A failure leaves
// nothing at `target`. errno EEXIST comes back as AlreadyExists.
Status copyNewFile(const QString &source, const QString &target, bool sync)
{
    auto input = openSource(source);
    if (!input)
        return failure(input.error());
    const QByteArray native = QFile::encodeName(target);
    const int output = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (output < 0) {
        const int error = errno;
        ::close(*input);
        return failure(AppError::fromErrno(error, kWrite, target));
    }
    bool readFailed = false;
    int error = copyContents(*input, output, readFailed);
    ::close(*input);
    if (error == 0 && sync && ::fdatasync(output) != 0)
        error = errno;
    if (::close(output) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(native.constData());
        return failure(AppError::fromErrno(error, readFailed ? kRead : kWrite, readFailed ? source : target));
    }
    return {};
}

// Copies the folder `source` into the new folder `target`: folders and
// regular files, links and special files left out.
Status copyNewFolder(const QString &source, const QString &target)
{
    if (::mkdir(QFile::encodeName(target).constData(), 0777) != 0)
        return failure(AppError::fromErrno(errno, kWrite, target));
    const auto entries = DirectoryListing::list(source, -1, DirectoryListing::Hidden::include);
    if (!entries)
        return failure(AppError::fromErrno(errno ? errno : EIO, kRead, source));
    for (const DirectoryListing::Entry &entry : *entries) {
        const QString child = target + u'/' + entry.name;
        if (entry.isDirectory) {
            if (Status copied = copyNewFolder(entry.path, child); !copied)
                return copied;
        } else if (entry.isRegularFile) {
            if (Status copied = copyNewFile(entry.path, child, false); !copied)
                return copied;
        }
    }
    return {};
}

// Puts the complete copy `prepared` at `target`: exchanged with what stands
// there in one rename (which then goes), or moved there when nothing does.
// Where the file system cannot exchange, the old item is set aside first and
// put back when the move fails.
Status place(const QString &prepared, const QString &target, bool keepReplaced = false)
{
    const QByteArray from = QFile::encodeName(prepared);
    const QByteArray to = QFile::encodeName(target);
    struct stat status {
    };
    const bool exists = ::lstat(to.constData(), &status) == 0;
    if (!exists) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ||
            ((errno == EINVAL || errno == ENOSYS) && ::rename(from.constData(), to.constData()) == 0))
            return {};
        return failure(AppError::fromErrno(errno, kWrite, target));
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        if (!keepReplaced)
            (void)FileItems::removeItem(prepared); // the old item now
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS)
        return failure(AppError::fromErrno(errno, kWrite, target));
    const QByteArray aside = from + "-old";
    if (::rename(to.constData(), aside.constData()) != 0)
        return failure(AppError::fromErrno(errno, kWrite, target));
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        (void)::rename(aside.constData(), to.constData());
        return failure(AppError::fromErrno(error, kWrite, target));
    }
    if (!keepReplaced)
        (void)FileItems::removeItem(QFile::decodeName(aside));
    return {};
}

} // namespace

const QStringList &scratchFolderPrefixes()
{
    static const QStringList prefixes{
        u"NorvelleBackup"_s,         u"NorvelleBackupCompare"_s,
        u"NorvelleBackupRestore"_s,  u"NorvelleMigration"_s,
        u"NorvelleImport"_s,         u"NorvelleSoftwareMigration"_s,
        u"NorvelleSoftwareImport"_s, u"NorvelleBetaDiagnostics"_s,
        u"NorvelleProjectStyle"_s,   u"NorvelleProjectStyleImport"_s,
    };
    return prefixes;
}

QString scratchFolderURL(const QString &prefix)
{
    return QDir::tempPath() + u'/' + prefix + u'-' + newUpperUuidString();
}

void removeScratchFolder(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return;
    const QFileInfo info(*path);
    if (standardizedPath(info.absolutePath()) != standardizedPath(QDir::tempPath()))
        return;
    const QString name = info.fileName();
    const qsizetype dash = name.indexOf(u'-');
    bool scratch = false;
    // "NorvelleBackup-…" and "NorvelleBackupCompare-…" both qualify: the
    // prefix is everything before the first "-".
    if (dash > 0 && dash + 1 < name.size())
        scratch = scratchFolderPrefixes().contains(name.left(dash));
    if (!scratch || !DirectoryListing::isDirectory(*path))
        return;
    (void)FileItems::removeItem(*path);
}

Status removeItemIfPresent(const QString &path)
{
    return FileItems::removeItem(path);
}

Status copyItemReplacing(const QString &source, const QString &destination)
{
    struct stat status {
    };
    if (::lstat(QFile::encodeName(source).constData(), &status) != 0)
        return failure(AppError::fromErrno(errno, kRead, source));
    const bool folder = S_ISDIR(status.st_mode);
    if (!folder && !S_ISREG(status.st_mode))
        return failure(TextFile::notARegularFile(source));
    const QFileInfo target(destination);
    const QString parent = target.absolutePath();
    if (folder && isSameOrBelowPath(standardizedPath(target.absoluteFilePath()), standardizedPath(source)))
        return failure(AppError::fromErrno(EINVAL, kWrite, destination));
    if (Status made = TextFile::ensureFolder(parent); !made)
        return made;

    const QString prepared = TextFile::temporarySiblingName(parent, target.fileName());
    Status copied = folder ? copyNewFolder(source, prepared) : copyNewFile(source, prepared, true);
    if (copied && folder) {
        // One sync of the whole copy instead of one per file.
        const int fd = ::open(QFile::encodeName(prepared).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0)
            copied = failure(AppError::fromErrno(errno, kWrite, destination));
        if (fd >= 0)
            ::close(fd);
    }
    if (copied)
        copied = place(prepared, target.absoluteFilePath());
    if (!copied) {
        (void)FileItems::removeItem(prepared);
        return copied;
    }
    return TextFile::syncFolderEntries(parent);
}

Status placePreparedItem(const QString &prepared, const QString &target, bool keepReplaced)
{
    return place(prepared, target, keepReplaced);
}

Status copyFolderReplacingIfPresent(const QString &source, const QString &destination)
{
    if (!DirectoryListing::isDirectory(source))
        return {};
    return copyItemReplacing(source, destination);
}

Status copyFileIntoScratch(const QString &source, const QString &destination)
{
    Status copied = copyNewFile(source, destination, false);
    if (copied)
        return copied;
    if (copied.error().code == AppError::Code::AlreadyExists)
        return copyItemReplacing(source, destination);
    // A missing folder on the way (a missing source fails the same way again).
    if (copied.error().code == AppError::Code::NotFound && QFileInfo::exists(source)) {
        if (Status made = TextFile::ensureFolder(QFileInfo(destination).absolutePath()); !made)
            return made;
        return copyNewFile(source, destination, false);
    }
    return copied;
}
