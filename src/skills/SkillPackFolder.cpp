/*
 * Replaces a pack's folder as a whole instead of editing its files in place. A write first
 * compares the wanted bytes with the disk, then builds a hidden sibling folder: the entries to
 * keep are linked in, the named files are written new, and the result is synced before it is
 * renamed into place. Until that last step the standing pack is only read, so an error just
 * deletes the sibling. Cleanup finds siblings of interrupted writes by the same name pattern,
 * which the builder and the cleanup must therefore share.
 */
#include "skills/SkillPackFolder.h"

#include <cerrno>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "app/TextFile.h"
#include "skills/SkillFileReads.h"

using namespace Qt::StringLiterals;

namespace SkillPackFolder {
namespace {

// Part of each working folder's name. Cleanup matches on it, so folders made under another tag
// would not be found.
const QByteArray kWorkingTag = ".norvelle-pack-"_ba;

std::filesystem::path nativePath(const QByteArray &path)
{
    return std::filesystem::path(path.toStdString());
}

// Errors are ignored because removal is only tidying up. Links are removed, not followed, and
// deleting a hard link takes away one name only: a file shared with the other copy of the pack
// keeps its content there.
void removeTree(const QByteArray &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(nativePath(path), ignored);
}

AppError errnoError(int error, const QString &folder)
{
    // An errno of 0 would read as success, so it is reported as a general I/O error.
    return AppError::fromErrno(error ? error : EIO, u"写入"_s, folder);
}

// Names are joined to the folder path as they are, so a slash or ".." could lead out of the
// folder, and a NUL would cut the path short in the system calls.
bool validName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// Whether `path` is a regular file (not a link) holding exactly `bytes`.
bool holds(const QByteArray &path, const QByteArray &bytes)
{
    // The size is compared first, so a file of another length is never read. Using lstat makes a
    // link count as different, and the write then puts a regular file in its place.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != bytes.size())
        return false;
    // Through the load's read scope: the packs' loading reads the same files.
    auto existing = readSkillFile(QFile::decodeName(path));
    return existing && existing->toUtf8() == bytes;
}

// Gives 0 or the first errno met. A failed copy leaves its partial target behind; the caller
// discards the whole working folder.
int copyFileBytes(const QByteArray &from, const QByteArray &to, mode_t mode)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    // O_EXCL makes an existing target an error instead of overwriting it.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        // A write may take fewer bytes than offered. If 40000 of 65536 go out, the next round
        // starts at offset 40000 with the remaining 25536.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                error = errno;
                break;
            }
            done += put;
        }
        if (error)
            break;
    }
    // The data must be on disk before the rename that puts the folder in place, or a crash could
    // leave the new pack with an empty or short file.
    if (!error && ::fdatasync(out) != 0)
        error = errno;
    ::close(in);
    // Closing can report a late write error, but it must not hide an earlier one.
    if (::close(out) != 0 && !error)
        error = errno;
    return error;
}

// Carries every entry of `from` into the empty folder `to`, except the
// top-level names in `skipped`: files as hard links (a copy where the file
// system has none), links as links, folders entry by entry. Gives errno, or
// EPERM for an entry that cannot be carried (a device, a FIFO, a socket).
int carryOver(const QByteArray &from, const QByteArray &to, const QList<QByteArray> &skipped)
{
    DIR *dir = ::opendir(from.constData());
    if (!dir)
        return errno;
    int error = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || skipped.contains(name))
            continue;
        const QByteArray source = from + '/' + name;
        const QByteArray target = to + '/' + name;
        struct stat info {};
        if (::lstat(source.constData(), &info) != 0) {
            error = errno;
            break;
        }
        if (S_ISDIR(info.st_mode)) {
            if (::mkdir(target.constData(), info.st_mode & 07777) != 0) {
                error = errno;
                break;
            }
            // The skip list is not passed down, since it names top-level files only: when SKILL.md
            // is replaced, a notes/SKILL.md is still carried over.
            if ((error = carryOver(source, target, {})) != 0)
                break;
        } else if (S_ISREG(info.st_mode)) {
            // Any failure to link leads to a copy, not just a missing feature of the file system.
            // Only the copy's error counts, and a successful copy leaves it at 0.
            if (::link(source.constData(), target.constData()) != 0 &&
                (error = copyFileBytes(source, target, info.st_mode)) != 0)
                break;
        } else if (S_ISLNK(info.st_mode)) {
            // Some file systems report size 0 for a link, hence the 4096 fallback. readlink adds
            // no terminator, so the buffer is cut to the returned length before it is used as a
            // string.
            QByteArray pointed(qsizetype(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
            const ssize_t length = ::readlink(source.constData(), pointed.data(), size_t(pointed.size()));
            if (length < 0) {
                error = errno;
                break;
            }
            pointed.truncate(length);
            if (::symlink(pointed.constData(), target.constData()) != 0) {
                error = errno;
                break;
            }
        } else {
            error = EPERM;
            break;
        }
    }
    ::closedir(dir);
    return error;
}

QByteArray newWorkingPath(const QByteArray &parent, const QByteArray &name)
{
    // The mask keeps 48 bits, which is at most 12 hex digits; smaller values are padded, so ab
    // becomes 0000000000ab. The folder is a sibling of the pack because a rename cannot cross file
    // systems.
    const quint64 random = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull;
    return parent + "/." + name + kWorkingTag + QByteArray::number(random, 16).rightJustified(12, '0');
}

// The working folder takes the pack's place: exchanged with the old one in
// one rename, which is then removed. Where the file system cannot exchange,
// the old folder is set aside first (a kill between the two renames leaves
// both whole copies beside the missing pack; nothing removes them then).
int place(const QByteArray &working, const QByteArray &folder, bool exists)
{
    // With no pack seen earlier, NOREPLACE refuses to overwrite one that has appeared since. Plain
    // rename is tried only where the flag is not supported.
    if (!exists)
        return ::renameat2(AT_FDCWD, working.constData(), AT_FDCWD, folder.constData(), RENAME_NOREPLACE) == 0 ||
                       ((errno == EINVAL || errno == ENOSYS) && ::rename(working.constData(), folder.constData()) == 0)
                   ? 0
                   : errno;
    if (::renameat2(AT_FDCWD, working.constData(), AT_FDCWD, folder.constData(), RENAME_EXCHANGE) == 0) {
        // After the exchange this path holds the old pack, not the new one.
        removeTree(working);
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The name still begins with the working prefix, so cleanup can find this copy later, once a
    // pack stands again.
    const QByteArray aside = working + "-old";
    if (::rename(folder.constData(), aside.constData()) != 0)
        return errno;
    if (::rename(working.constData(), folder.constData()) != 0) {
        // Saved first, because the rename that puts the old folder back may change errno.
        const int error = errno;
        (void)::rename(aside.constData(), folder.constData());
        return error;
    }
    removeTree(aside);
    return 0;
}

} // namespace

Result<bool> write(const QString &folderPath, const QList<File> &files)
{
    const QFileInfo info(folderPath);
    const QString folder = info.absoluteFilePath();
    const QByteArray native = QFile::encodeName(folder);
    QList<QByteArray> names;
    for (const File &file : files) {
        if (!validName(file.name))
            return failure(AppError::Code::Other, u"规则包文件名无效：%1"_s.arg(file.name));
        names.append(QFile::encodeName(file.name));
    }
    // lstat looks at the entry itself, so a link to a folder is refused instead of being replaced
    // by a real folder.
    struct stat existing {};
    const bool exists = ::lstat(native.constData(), &existing) == 0;
    if (exists && !S_ISDIR(existing.st_mode))
        return failure(AppError::Code::NotAFile, u"“%1”不是文件夹，规则包未写入"_s.arg(info.fileName()));

    // Starts true only for an existing folder. An empty file list then changes nothing there,
    // while a missing folder is still created empty.
    bool unchanged = exists;
    for (qsizetype i = 0; unchanged && i < files.size(); ++i)
        unchanged = holds(native + '/' + names.at(i), files.at(i).bytes);
    if (unchanged)
        return false;

    const QString parent = info.absolutePath();
    if (Status made = TextFile::ensureFolder(parent); !made)
        return failure(made.error());
    // The default minimum age spares a working folder less than five minutes old, which another
    // write may still be filling.
    removeLeftovers(folder);
    const QByteArray working = newWorkingPath(QFile::encodeName(parent), QFile::encodeName(info.fileName()));
    if (::mkdir(working.constData(), exists ? (existing.st_mode & 07777) : 0777) != 0)
        return failure(errnoError(errno, folder));
    // For errors before the new folder is in place. Once it has been placed, the working path is
    // gone and errors are returned directly.
    auto failed = [&](const AppError &error) -> Result<bool> {
        removeTree(working);
        return failure(error);
    };
    if (exists) {
        // The named files are left out, not just to save work: a hard link shares its content with
        // the old pack, so writing through one would change the standing pack.
        if (const int error = carryOver(native, working, names); error != 0)
            return failed(error == EPERM ? AppError::make(AppError::Code::NotAFile,
                                                          u"“%1”里有无法保留的项目，规则包未写入"_s.arg(info.fileName()))
                                         : errnoError(error, folder));
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (Status written = TextFile::writeNewFile(QFile::decodeName(working + '/' + names.at(i)), files.at(i).bytes);
            !written)
            return failed(written.error());
    }
    // The new names must reach the disk before the rename does, or a crash could bring up the pack
    // with files missing.
    if (Status synced = TextFile::syncFolderEntries(QFile::decodeName(working)); !synced)
        return failed(synced.error());
    if (const int error = place(working, native, exists); error != 0)
        return failed(errnoError(error, folder));
    // Makes the rename itself durable. An error here is reported although the new pack already
    // stands.
    if (Status synced = TextFile::syncFolderEntries(parent); !synced)
        return failure(synced.error());
    return true;
}

void removeLeftovers(const QString &folderPath, qint64 minimumAgeSeconds)
{
    const QFileInfo info(folderPath);
    const QByteArray folder = QFile::encodeName(info.absoluteFilePath());
    struct stat standing {};
    // Without a standing pack the leftovers may be the only whole copies, so they are kept.
    if (::lstat(folder.constData(), &standing) != 0 || !S_ISDIR(standing.st_mode))
        return;
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    const QByteArray prefix = '.' + QFile::encodeName(info.fileName()) + kWorkingTag;
    DIR *dir = ::opendir(parent.constData());
    if (!dir)
        return;
    // Paths are collected first and removed after the listing ends, so the folder does not change
    // while it is being read.
    QList<QByteArray> stale;
    const qint64 now = qint64(::time(nullptr));
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        struct stat leftover {};
        const QByteArray path = parent + '/' + name;
        // An age of exactly the minimum already counts as stale. A time in the future gives a
        // negative age, so that folder is kept.
        if (::lstat(path.constData(), &leftover) == 0 && S_ISDIR(leftover.st_mode) &&
            now - qint64(leftover.st_mtime) >= minimumAgeSeconds)
            stale.append(path);
    }
    ::closedir(dir);
    for (const QByteArray &path : stale)
        removeTree(path);
}

} // namespace SkillPackFolder
