/*
 * Appends records to a line-based history file and reads the newest ones back from its end. Both
 * paths open the file, check through the descriptor that it is a regular file, and only then touch
 * its contents. Reads name their offset and leave the file position alone. The helpers report
 * failure through errno, which the caller must turn into an error before making another system
 * call.
 */
#include "prompts/PromptHistoryFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "app/FileDescriptor.h"
#include "app/TextFile.h"

namespace {

constexpr qint64 kBlockSize = 256 * 1024;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// The status of an open file, refused unless it is a regular file (a FIFO or
// a device put in its place is neither read nor written).
Result<struct stat> regularFileStatus(int fd, const QString &path, const QString &action)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        return failure(AppError::fromErrno(errno, action, path));
    if (!S_ISREG(info.st_mode))
        return failure(TextFile::notARegularFile(path));
    return info;
}

// write() may take only part of the bytes, so the loop goes on from `done`; a call interrupted by
// a signal is repeated.
bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

bool readAt(int fd, char *into, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size_t(size - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The file ended before the size that fstat gave, for example because it was cut short
        // meanwhile. pread() sets no errno for this, so one is set for the caller's message.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

namespace PromptHistoryFile {

Status appendLine(const QString &path, const QByteArray &line)
{
    const QString action = QStringLiteral("写入");
    QByteArray record = line;
    record.append('\n');
    // Read access is needed to look at the last byte; O_APPEND puts each write at the file's
    // current end, even if it grew since the check.
    const int fd = ::open(nativePath(path).constData(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return failure(AppError::fromErrno(errno, action, path));
        if (auto written = TextFile::writeAtomically(path, record); !written)
            return failure(written.error());
        return {};
    }
    FileDescriptor file(fd);
    const auto info = regularFileStatus(fd, path, action);
    if (!info)
        return failure(info.error());
    // An empty file has no last byte, and the offset below would be -1.
    if (info->st_size > 0) {
        char last = '\n';
        if (!readAt(fd, &last, 1, info->st_size - 1))
            return failure(AppError::fromErrno(errno, action, path));
        if (last != '\n')
            record.prepend('\n');
    }
    if (!writeAll(fd, record))
        return failure(AppError::fromErrno(errno, action, path));
    // Some file systems report a failed write only on closing, so the result counts here.
    if (const int error = file.close(); error != 0)
        return failure(AppError::fromErrno(error, action, path));
    return {};
}

Result<QList<PromptHistoryEntry>> readNewest(const QString &path, int limit)
{
    const QString action = QStringLiteral("读取");
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before its type could
    // be checked.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failure(AppError::fromErrno(errno, action, path));
    FileDescriptor file(fd);
    const auto info = regularFileStatus(fd, path, action);
    if (!info)
        return failure(info.error());

    QList<PromptHistoryEntry> newest;
    if (limit <= 0)
        return newest;
    // `pending` holds the bytes between the read position and the first line
    // feed already seen after it: the start of a line whose beginning lies
    // further back.
    QByteArray pending;
    // The size at opening is the starting point; records appended later are not seen.
    qint64 position = info->st_size;
    const auto take = [&](QByteArrayView piece) {
        if (piece.isEmpty())
            return;
        // Only decoded lines count towards `limit`, so skipped ones make the search go further
        // back.
        if (auto entry = decodePromptHistoryLine(piece))
            newest.append(std::move(*entry));
    };
    while (position > 0 && newest.size() < limit) {
        const qint64 size = std::min(kBlockSize, position);
        position -= size;
        QByteArray block(size, Qt::Uninitialized);
        if (!readAt(fd, block.data(), size, position))
            return failure(AppError::fromErrno(errno, action, path));
        // With blocks of 3 bytes, "a\nbc\n" is read as "bc\n", leaving "bc" pending; then "a\n"
        // plus "bc" yields the line "bc" and leaves "a".
        block.append(pending);
        qint64 end = block.size();
        for (qint64 i = block.size() - 1; i >= 0 && newest.size() < limit; --i) {
            if (block.at(i) != '\n')
                continue;
            take(QByteArrayView(block).sliced(i + 1, end - i - 1));
            end = i;
        }
        pending = block.left(end);
    }
    // The file's first line has no line feed before it, so the loop never takes it.
    if (position == 0 && newest.size() < limit)
        take(pending);
    return newest;
}

} // namespace PromptHistoryFile
