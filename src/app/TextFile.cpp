#include "app/TextFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace TextFile {

namespace {

// QSaveFile (Qt 6.4) buffers writes and its commit() reports success even when
// the final flush failed (a full disk): the target would be replaced by a
// truncated file. Flushing first and checking makes that failure visible.
bool flushed(QSaveFile &file)
{
    errno = 0;
    return file.flush();
}

} // namespace

Result<QByteArray> readBytes(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return failure(AppError::fromErrno(ENOENT, QStringLiteral("读取"), path));
    if (info.isDir())
        return failure(AppError::fromErrno(EISDIR, QStringLiteral("读取"), path));
    if (info.size() > maxBytes) {
        return failure(AppError::Code::TooLarge, QStringLiteral("“%1”过大（%2 MB，上限 %3 MB）")
                                                     .arg(info.fileName())
                                                     .arg(double(info.size()) / (1024.0 * 1024.0), 0, 'f', 1)
                                                     .arg(maxBytes / (1024 * 1024)));
    }
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return failure(AppError::fromFile(file, QStringLiteral("读取"), errno));
    // Read into a buffer of the measured size plus one byte: reading "up to
    // the cap" would allocate the cap (hundreds of MB) for every small store.
    // The extra byte tells a file that grew since it was measured; the buffer
    // then grows, never past one byte over the cap.
    QByteArray bytes(qMin(file.size(), maxBytes) + 1, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > maxBytes)
                break;
            bytes.resize(qMin(total * 2, maxBytes + 1));
        }
        const qint64 count = file.read(bytes.data() + total, bytes.size() - total);
        if (count <= 0)
            break;
        total += count;
    }
    bytes.resize(total);
    if (file.error() != QFileDevice::NoError)
        return failure(AppError::fromFile(file, QStringLiteral("读取"), errno));
    if (bytes.size() > maxBytes)
        return failure(AppError::Code::TooLarge, QStringLiteral("“%1”过大").arg(info.fileName()));
    return bytes;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

Result<QString> readUtf8(const QString &path, qint64 maxBytes)
{
    auto bytes = readBytes(path, maxBytes);
    if (!bytes)
        return failure(bytes.error());
    auto text = decodeUtf8(*bytes);
    if (!text)
        return failure(AppError::Code::NotUtf8,
                       QStringLiteral("“%1”不是 UTF-8 文本，未读取").arg(QFileInfo(path).fileName()));
    return *text;
}

Status moveWithoutReplacing(const QString &source, const QString &target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    // File systems without the no-replace flag: check, then rename.
    if (error == EINVAL || error == ENOSYS) {
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            error = EEXIST;
        else if (::rename(from.constData(), to.constData()) == 0)
            return {};
        else
            error = errno;
    }
    return failure(AppError::fromErrno(error, QStringLiteral("移动"), source));
}

Status ensureFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return {};
    if (info.exists())
        return failure(AppError::fromErrno(ENOTDIR, QStringLiteral("创建文件夹"), folder));
    errno = 0;
    if (!QDir().mkpath(folder))
        return failure(AppError::fromErrno(errno ? errno : EACCES, QStringLiteral("创建文件夹"), folder));
    return {};
}

Result<bool> writeAtomically(const QString &path, const QByteArray &bytes, WriteOptions options)
{
    const QFileInfo info(path);
    if (options.createParentFolders) {
        if (auto made = ensureFolder(info.absolutePath()); !made)
            return failure(made.error());
    }
    if (options.skipIdentical && info.isFile() && info.size() == bytes.size()) {
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
            return false;
    }
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return failure(AppError::fromFile(file, QStringLiteral("写入"), errno));
    if (file.write(bytes) != bytes.size() || !flushed(file)) {
        const int saved = errno;
        file.cancelWriting();
        return failure(AppError::fromFile(file, QStringLiteral("写入"), saved));
    }
    errno = 0;
    if (!file.commit())
        return failure(AppError::fromFile(file, QStringLiteral("写入"), errno));
    return true;
}

Status copyAtomically(const QString &source, const QString &target)
{
    QFile input(source);
    errno = 0;
    if (!input.open(QIODevice::ReadOnly))
        return failure(AppError::fromFile(input, QStringLiteral("读取"), errno));
    QSaveFile output(target);
    errno = 0;
    if (!output.open(QIODevice::WriteOnly))
        return failure(AppError::fromFile(output, QStringLiteral("写入"), errno));
    constexpr qint64 kChunk = 1024 * 1024;
    while (!input.atEnd()) {
        errno = 0;
        const QByteArray chunk = input.read(kChunk);
        if (input.error() != QFileDevice::NoError) {
            const int saved = errno;
            output.cancelWriting();
            return failure(AppError::fromFile(input, QStringLiteral("读取"), saved));
        }
        errno = 0;
        if (output.write(chunk) != chunk.size()) {
            const int saved = errno;
            output.cancelWriting();
            return failure(AppError::fromFile(output, QStringLiteral("写入"), saved));
        }
    }
    errno = 0;
    if (!flushed(output)) {
        const int saved = errno;
        output.cancelWriting();
        return failure(AppError::fromFile(output, QStringLiteral("写入"), saved));
    }
    errno = 0;
    if (!output.commit())
        return failure(AppError::fromFile(output, QStringLiteral("写入"), errno));
    return {};
}

Result<bool> writeUtf8Atomically(const QString &path, const QString &text, WriteOptions options)
{
    return writeAtomically(path, text.toUtf8(), options);
}

Result<bool> writeTextIfChanged(const QString &text, const QString &path)
{
    if (auto current = readUtf8(path); current && *current == text)
        return false;
    // The file is missing, unreadable or different: write it whatever its bytes are.
    return writeUtf8Atomically(path, text, WriteOptions{true, false});
}

} // namespace TextFile
