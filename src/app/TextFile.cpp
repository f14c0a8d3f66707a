#include "app/TextFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

#include "app/DirectoryListing.h"
#include "app/DirectoryListingStatus.h"
#include "app/FileContentCache.h"
#include "app/StagedWrite.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"

namespace TextFile {

AppError notARegularFile(const QString &path)
{
    return AppError::make(AppError::Code::NotAFile,
                          QStringLiteral("“%1”不是普通文件，未读取").arg(QFileInfo(path).fileName()));
}

AppError pastReadLimit(const QString &path, qint64 readLimit)
{
    return AppError::make(AppError::Code::TooLarge, QStringLiteral("“%1”过大：写入后将超过读取上限 %2 MB，未写入")
                                                        .arg(QFileInfo(path).fileName())
                                                        .arg((readLimit + 1024 * 1024 - 1) / (1024 * 1024)));
}

AppError tooLarge(const QString &path, qint64 size, qint64 limit)
{
    return AppError::make(AppError::Code::TooLarge, QStringLiteral("“%1”过大（%2 MB，上限 %3 MB）")
                                                        .arg(QFileInfo(path).fileName())
                                                        .arg(double(size) / (1024.0 * 1024.0), 0, 'f', 1)
                                                        .arg(limit / (1024 * 1024)));
}

ReadHandle::ReadHandle(int fd, QString path, qint64 size)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_size(size)
{}

ReadHandle::ReadHandle(ReadHandle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_size(other.m_size)
    , m_position(other.m_position)
    , m_stamp(other.m_stamp)
{}

ReadHandle &ReadHandle::operator=(ReadHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_size = other.m_size;
        m_position = other.m_position;
        m_stamp = other.m_stamp;
    }
    return *this;
}

ReadHandle::~ReadHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<ReadHandle> ReadHandle::open(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failure(AppError::fromErrno(errno, QStringLiteral("读取"), path));
    ReadHandle handle(fd, path, 0);
    struct stat status {
    };
    if (::fstat(fd, &status) != 0)
        return failure(AppError::fromErrno(errno, QStringLiteral("读取"), path));
    if (S_ISDIR(status.st_mode))
        return failure(AppError::fromErrno(EISDIR, QStringLiteral("读取"), path));
    if (!S_ISREG(status.st_mode))
        return failure(notARegularFile(path));
    handle.m_size = status.st_size;
    handle.m_stamp = fileStampOfStatus(status);
    return handle;
}

Result<QByteArray> ReadHandle::read(qint64 maxBytes)
{
    QByteArray bytes(qMax<qint64>(maxBytes, 0), Qt::Uninitialized);
    qint64 total = 0;
    while (total < bytes.size()) {
        const ssize_t count = ::read(m_fd, bytes.data() + total, size_t(bytes.size() - total));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failure(AppError::fromErrno(errno, QStringLiteral("读取"), m_path));
        }
        if (count == 0)
            break;
        total += count;
        m_position += count;
        // A regular file's read stops short only at its end: at the size
        // measured, that end is the one the open saw (one call fewer for
        // every whole read).
        if (m_position == m_size && total < bytes.size())
            break;
    }
    bytes.resize(total);
    return bytes;
}

namespace {

Result<QByteArray> readBytesFromDisk(const QString &path, qint64 maxBytes,
                                     std::optional<FileStamp> *stamp = nullptr);

constexpr qint64 kHeldFileLimit = 8LL * 1024 * 1024;
constexpr qint64 kHeldBytesLimit = 96LL * 1024 * 1024;

struct HeldRead {
    FileStamp stamp;
    QByteArray bytes;
};

struct HeldReads {
    QMutex mutex;
    QHash<QString, int> folders; // folder + "/" → its live holds
    QHash<QString, HeldRead> files;
    qint64 bytes = 0;
};

// Never destroyed: a pool thread may still read while the process exits.
HeldReads &heldReads()
{
    static HeldReads *held = new HeldReads;
    return *held;
}

// Live holds of any folder: none, and a read goes to the disk at once.
std::atomic<int> liveHolds{0};

bool isHeldLocked(const HeldReads &held, const QString &path)
{
    for (auto folder = held.folders.cbegin(); folder != held.folders.cend(); ++folder) {
        if (path.startsWith(folder.key()) && !QStringView(path).sliced(folder.key().size()).startsWith(u".norvelle/"))
            return true;
    }
    return false;
}

bool isHeld(const QString &path)
{
    if (liveHolds.load(std::memory_order_acquire) == 0)
        return false;
    HeldReads &held = heldReads();
    QMutexLocker lock(&held.mutex);
    return isHeldLocked(held, path);
}

// A whole read of a held file: the kept bytes while its stamp is theirs,
// else the disk's, kept when the file had settled and did not change while
// it was read.
Result<QByteArray> readHeldBytes(const QString &path, qint64 maxBytes, const std::optional<FileStamp> &stamp)
{
    HeldReads &held = heldReads();
    if (stamp) {
        QMutexLocker lock(&held.mutex);
        if (const auto kept = held.files.constFind(path);
            kept != held.files.constEnd() && kept->stamp == *stamp && kept->bytes.size() <= maxBytes)
            return kept->bytes;
    }
    Result<QByteArray> bytes = readBytesFromDisk(path, maxBytes);
    if (!bytes || !stamp || !stamp->isSettled() || bytes->size() != stamp->size || bytes->size() > kHeldFileLimit ||
        fileStampOf(path) != stamp)
        return bytes;
    QMutexLocker lock(&held.mutex);
    if (!isHeldLocked(held, path))
        return bytes;
    if (const auto earlier = held.files.constFind(path); earlier != held.files.constEnd()) {
        held.bytes -= earlier->bytes.size();
        held.files.erase(earlier);
    }
    if (held.bytes + bytes->size() <= kHeldBytesLimit) {
        held.files.insert(path, HeldRead{*stamp, *bytes});
        held.bytes += bytes->size();
    }
    return bytes;
}

} // namespace

std::shared_ptr<ReadHold> ReadHold::below(const QString &folder)
{
    QString key = QDir::cleanPath(folder);
    // No folder (no vault chosen) or the whole file system: nothing is held.
    if (key.isEmpty() || !QDir::isAbsolutePath(key) || key == u"/")
        return std::shared_ptr<ReadHold>(new ReadHold(QString()));
    if (!key.endsWith(u'/'))
        key += u'/';
    HeldReads &held = heldReads();
    {
        QMutexLocker lock(&held.mutex);
        ++held.folders[key];
    }
    liveHolds.fetch_add(1, std::memory_order_acq_rel);
    return std::shared_ptr<ReadHold>(new ReadHold(std::move(key)));
}

ReadHold::ReadHold(QString folder)
    : m_folder(std::move(folder))
{}

ReadHold::~ReadHold()
{
    if (m_folder.isEmpty())
        return;
    HeldReads &held = heldReads();
    QMutexLocker lock(&held.mutex);
    liveHolds.fetch_sub(1, std::memory_order_acq_rel);
    const auto folder = held.folders.find(m_folder);
    if (folder == held.folders.end() || --*folder > 0)
        return;
    held.folders.erase(folder);
    for (auto file = held.files.begin(); file != held.files.end();) {
        if (file.key().startsWith(m_folder) && !isHeldLocked(held, file.key())) {
            held.bytes -= file->bytes.size();
            file = held.files.erase(file);
        } else {
            ++file;
        }
    }
}

Result<QByteArray> readBytes(const QString &path, qint64 maxBytes)
{
    if (isHeld(path))
        return readHeldBytes(path, maxBytes, fileStampOf(path));
    return readBytesFromDisk(path, maxBytes);
}

Result<QByteArray> readBytesAndStamp(const QString &path, qint64 maxBytes, std::optional<FileStamp> &stamp)
{
    if (isHeld(path)) {
        stamp = fileStampOf(path);
        return readHeldBytes(path, maxBytes, stamp);
    }
    return readBytesFromDisk(path, maxBytes, &stamp);
}

namespace {

Result<QByteArray> readBytesFromDisk(const QString &path, qint64 maxBytes, std::optional<FileStamp> *stamp)
{
    auto file = ReadHandle::open(path);
    if (!file)
        return failure(file.error());
    // Taken before the bytes are read: a change while they are read moves it.
    if (stamp)
        *stamp = file->stamp();
    const qint64 size = file->size();
    if (size > maxBytes)
        return failure(tooLarge(path, size, maxBytes));
    // Read the measured size plus one byte: reading "up to the cap" would
    // allocate the cap (hundreds of MB) for every small store. The extra byte
    // tells a file that grew since it was measured; the rest is then read in
    // growing steps, never past one byte over the cap.
    auto first = file->read(size + 1);
    if (!first)
        return failure(first.error());
    QByteArray bytes = std::move(*first);
    if (bytes.size() > size) {
        while (bytes.size() <= maxBytes) {
            auto more = file->read(qMin<qint64>(qMax<qint64>(bytes.size(), 65536), maxBytes + 1 - bytes.size()));
            if (!more)
                return failure(more.error());
            if (more->isEmpty())
                break;
            bytes += *more;
        }
    }
    if (bytes.size() > maxBytes)
        return failure(AppError::Code::TooLarge, QStringLiteral("“%1”过大").arg(QFileInfo(path).fileName()));
    return bytes;
}

// The text of bytes made only of one-, two- and three-byte sequences (all of
// Chinese text, and Latin), each one checked as it is read: false at the
// first byte of any other kind (a four-byte form, an error), for the general
// decoder to judge. Qt's decoder reads these forms a call per character.
bool decodeShortForms(QByteArrayView bytes, QString &text)
{
    text.resize(bytes.size()); // never fewer units than bytes
    auto *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    while (p < end) {
        const unsigned lead = *p;
        if (lead < 0x80) {
            *out++ = char16_t(lead);
            ++p;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                return false;
            const unsigned unit = (lead & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            if (unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF))
                return false; // overlong, or a surrogate
            *out++ = char16_t(unit);
            p += 3;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                return false;
            *out++ = char16_t((lead & 0x1F) << 6 | (p[1] & 0x3Fu));
            p += 2;
        } else {
            return false;
        }
    }
    text.truncate(out - begin);
    return true;
}

} // namespace

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QString text;
    if (bytes.isEmpty() || !decodeShortForms(bytes, text)) {
        // The decoder keeps the byte-order mark so that exactly one is dropped
        // here: a second one is text (U+FEFF).
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Both decoders make room for a unit a byte, three times what a Chinese
    // text needs: a text kept (an open document, the search's texts of a
    // whole book) keeps only its own.
    text.squeeze();
    return text;
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            // Runs of ASCII eight bytes at a time.
            while (end - p >= 8) {
                quint64 word;
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080ull)
                    break;
                p += 8;
            }
            continue;
        }
        // The common three-byte form (most ideographs) without the general checks.
        if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
            (p[2] & 0xC0) == 0x80) {
            p += 3;
            continue;
        }
        qsizetype length = 0;
        unsigned char low = 0x80; // allowed range of the second byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (qsizetype i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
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

namespace {

// Drops an incomplete UTF-8 sequence at the end of a prefix that was cut
// from a longer file.
void dropIncompleteTail(QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte: look further back for the lead
        const qsizetype needed = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
        if (needed > back)
            bytes.truncate(size - back);
        return;
    }
}

// Whether the rest of `file`, after `head` was read from it, keeps the whole
// file valid UTF-8; sets `restEmpty` when nothing followed. Read in chunks; a
// sequence cut at a chunk's end is carried into the next one.
bool restIsValidUtf8(ReadHandle &file, const QByteArray &head, bool &restEmpty)
{
    QByteArray complete = head;
    dropIncompleteTail(complete);
    QByteArray carry = head.mid(complete.size());
    restEmpty = true;
    constexpr qint64 kChunk = 1 << 20;
    // Chunks as large as the rest the file's size promised (and a byte, to
    // meet its end): a short chapter takes no megabyte of buffer.
    qint64 wanted = std::clamp<qint64>(file.size() - head.size() + 1, 1, kChunk);
    for (;;) {
        auto chunk = file.read(wanted);
        if (!chunk)
            return false;
        if (chunk->isEmpty())
            return carry.isEmpty() || restEmpty;
        restEmpty = false;
        QByteArray bytes = carry + *chunk;
        QByteArray whole = bytes;
        dropIncompleteTail(whole);
        if (!isValidUtf8(whole))
            return false;
        carry = bytes.mid(whole.size());
        // A short chunk met the end of the file (read stops only there).
        if (chunk->size() < wanted)
            return carry.isEmpty();
        wanted = kChunk;
    }
}

} // namespace

std::optional<PrefixBytes> readPrefixBytes(const QString &path, qsizetype characters, PrefixScope scope)
{
    // A user-perceived character is rarely more than a few code points; this
    // budget covers the prefix of any ordinary text.
    const qint64 budget = qint64(characters) * 8 + 16;
    // A held file is read whole once, for this prefix and the readers after.
    if (isHeld(path)) {
        if (const std::optional<FileStamp> stamp = fileStampOf(path); stamp && stamp->size <= kHeldFileLimit) {
            Result<QByteArray> whole = readHeldBytes(path, kHeldFileLimit, stamp);
            if (!whole)
                return std::nullopt;
            if (whole->size() <= budget)
                return PrefixBytes{std::move(*whole), true};
            PrefixBytes prefix{whole->first(budget), false};
            if (scope == PrefixScope::wholeFileValid) {
                QByteArray complete = prefix.bytes;
                dropIncompleteTail(complete);
                if (!isValidUtf8(QByteArrayView(*whole).sliced(complete.size())))
                    return std::nullopt;
            }
            return prefix;
        }
    }
    auto file = ReadHandle::open(path);
    if (!file)
        return std::nullopt;
    auto head = file->read(budget);
    if (!head)
        return std::nullopt;
    PrefixBytes prefix{std::move(*head), true};
    if (prefix.bytes.size() == budget) {
        if (scope == PrefixScope::wholeFileValid) {
            bool restEmpty = true;
            if (!restIsValidUtf8(*file, prefix.bytes, restEmpty))
                return std::nullopt;
            prefix.wholeFile = restEmpty;
        } else {
            auto next = file->read(1);
            if (!next)
                return std::nullopt;
            prefix.wholeFile = next->isEmpty();
        }
    }
    return prefix;
}

std::optional<QString> decodePrefix(PrefixBytes prefix, qsizetype characters)
{
    if (!prefix.wholeFile)
        dropIncompleteTail(prefix.bytes);
    std::optional<QString> text = decodeUtf8(prefix.bytes);
    if (!text || text->size() <= characters)
        return text;
    return TextUnits::graphemePrefix(*text, characters);
}

std::optional<TextPrefix> readTextPrefix(const QString &path, qsizetype characters, PrefixScope scope)
{
    std::optional<PrefixBytes> prefix = readPrefixBytes(path, characters, scope);
    if (!prefix)
        return std::nullopt;
    bool wholeFile = prefix->wholeFile;
    if (!wholeFile)
        dropIncompleteTail(prefix->bytes);
    std::optional<QString> text = decodeUtf8(prefix->bytes);
    if (!text)
        return std::nullopt;
    if (text->size() > characters) {
        const qsizetype before = text->size();
        *text = TextUnits::graphemePrefix(*text, characters);
        wholeFile = wholeFile && text->size() == before;
    }
    return TextPrefix{std::move(*text), wholeFile};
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

namespace {

// A directory's entries reach the disk only when the directory itself is
// synced: after a rename or a new entry, this makes the change survive a
// power cut.
int syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        result = errno; // EINVAL: a file system that cannot sync folders
    ::close(fd);
    return result;
}

QByteArray parentFolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size_t(qMin<qint64>(size, 1 << 30)));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0) {
            errno = EIO;
            return false;
        }
        data += count;
        size -= count;
    }
    return true;
}

// The path a write to `path` lands on: a symbolic link is written through,
// as before (its target is replaced, the link stays).
QString writeTarget(const QString &path)
{
    QString target = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 16; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            break;
        target = info.symLinkTarget();
    }
    return target;
}

// Whether the regular file `path` holds exactly `bytes`. Read in pieces into
// one buffer, stopping at the first difference: a large store rewritten with
// one changed record at its head is told apart after its first piece.
bool holdsExactly(const QString &path, QByteArrayView bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat status {
    };
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == bytes.size();
    constexpr qsizetype kPiece = 64 * 1024;
    std::vector<char> piece(size_t(kPiece) + 1);
    qsizetype offset = 0;
    while (same) {
        // One byte more than is left: a file that grew since it was measured differs.
        const qsizetype wanted = qMin(kPiece, bytes.size() - offset) + (bytes.size() - offset <= kPiece ? 1 : 0);
        const ssize_t count = ::read(fd, piece.data(), size_t(wanted));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || offset + count > bytes.size()) {
            same = false;
        } else if (count == 0) {
            same = offset == bytes.size();
            break;
        } else {
            same = std::memcmp(piece.data(), bytes.data() + offset, size_t(count)) == 0;
            offset += count;
        }
    }
    ::close(fd);
    return same;
}

// Creates a new temporary sibling of `target`, writes `bytes` (or `fill`'s
// chunks) into it and syncs its data; gives the temporary path or the error.
// The caller renames it into place or removes it.
struct TemporaryWrite {
    QByteArray path;
    int fd = -1;
};

Result<TemporaryWrite> createTemporarySibling(const QString &target, mode_t mode)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray path = QFile::encodeName(temporarySiblingName(info.absolutePath(), info.fileName()));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
            return TemporaryWrite{path, fd};
        if (errno != EEXIST)
            return failure(AppError::fromErrno(errno, QStringLiteral("写入"), target));
    }
    return failure(AppError::fromErrno(EEXIST, QStringLiteral("写入"), target));
}

mode_t modeFor(const QString &target)
{
    struct stat existing {
    };
    if (::stat(QFile::encodeName(target).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return 0666; // the umask applies
}

// Gives the temporary file its mode, syncs its data and closes it; errno of
// the first step that failed, or 0. The descriptor is closed either way.
int syncTemporary(TemporaryWrite &temporary, mode_t mode, bool syncData = true)
{
    int error = 0;
    // An existing file keeps its permissions, unaffected by the umask.
    if (mode != 0666 && ::fchmod(temporary.fd, mode) != 0)
        error = errno;
    else if (syncData && ::fdatasync(temporary.fd) != 0)
        error = errno;
    const int fd = std::exchange(temporary.fd, -1);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

std::atomic<ReplaceObserver> &replaceObserver()
{
    static std::atomic<ReplaceObserver> observer{nullptr};
    return observer;
}

// Syncs and closes the temporary file, renames it over `target` and syncs the
// folder. On any failure the temporary file is gone and `target` untouched
// (unless only the folder sync failed, when the new file already stands).
Status commitTemporary(TemporaryWrite &temporary, const QString &target, mode_t mode, bool syncToDisk = true)
{
    const QByteArray finalPath = QFile::encodeName(target);
    auto fail = [&](int error) {
        if (temporary.fd >= 0)
            ::close(temporary.fd);
        temporary.fd = -1;
        ::unlink(temporary.path.constData());
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), target));
    };
    if (const int error = syncTemporary(temporary, mode, syncToDisk); error != 0)
        return fail(error);
    if (::rename(temporary.path.constData(), finalPath.constData()) != 0)
        return fail(errno);
    if (const int error = syncToDisk ? syncFolder(parentFolderOf(finalPath)) : 0; error != 0)
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), target));
    if (const ReplaceObserver observer = replaceObserver().load(std::memory_order_acquire))
        observer(target);
    return {};
}

const QString kTemporaryMarker = QStringLiteral(".norvelle-tmp-");

} // namespace

void setReplaceObserver(ReplaceObserver observer)
{
    replaceObserver().store(observer, std::memory_order_release);
}

QString temporarySiblingName(const QString &folder, const QString &fileName)
{
    // ".<name>.norvelle-tmp-<12 hex digits>", hidden and unmistakably ours; a
    // name too long for that is cut (such a leftover is never cleaned up,
    // since its real file cannot be told).
    QString name = fileName;
    while (name.toUtf8().size() > 200)
        name.chop(1);
    const quint64 random = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull;
    return folder + u"/." + name + kTemporaryMarker + QStringLiteral("%1").arg(random, 12, 16, QLatin1Char('0'));
}

QString realFileOfTemporarySibling(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.norvelle-tmp-[0-9a-f]{12}$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

Status ensureFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return {};
    if (info.exists())
        return failure(AppError::fromErrno(ENOTDIR, QStringLiteral("创建文件夹"), folder));
    // Created one level at a time, each new entry synced in its parent.
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute) {
        if (auto made = ensureFolder(parent); !made)
            return made;
    }
    const QByteArray native = QFile::encodeName(absolute);
    if (::mkdir(native.constData(), 0777) != 0) {
        if (errno == EEXIST && QFileInfo(absolute).isDir())
            return {};
        return failure(AppError::fromErrno(errno, QStringLiteral("创建文件夹"), folder));
    }
    if (const int error = syncFolder(parentFolderOf(native)); error != 0)
        return failure(AppError::fromErrno(error, QStringLiteral("创建文件夹"), folder));
    return {};
}

Status syncFolderEntries(const QString &folder)
{
    if (const int error = syncFolder(QFile::encodeName(folder)); error != 0)
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), folder));
    return {};
}

Status writeNewFile(const QString &path, const QByteArray &bytes)
{
    // Staged beside the target and moved in without replacing: a process
    // ended mid-way leaves a temporary (swept at the next open), never a
    // part of the file under its name.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return failure(AppError::fromErrno(EEXIST, QStringLiteral("写入"), path));
    auto temporary = createTemporarySibling(path, 0666);
    if (!temporary)
        return failure(temporary.error());
    int error = 0;
    if (!writeAll(temporary->fd, bytes.constData(), bytes.size()))
        error = errno;
    const int fd = std::exchange(temporary->fd, -1);
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary->path.constData());
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), path));
    }
    if (Status moved = moveWithoutReplacing(QFile::decodeName(temporary->path), path); !moved) {
        ::unlink(temporary->path.constData());
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return failure(AppError::fromErrno(EEXIST, QStringLiteral("写入"), path));
        return failure(moved.error());
    }
    if (const ReplaceObserver observer = replaceObserver().load(std::memory_order_acquire))
        observer(path);
    return {};
}

Result<bool> writeAtomically(const QString &path, const QByteArray &bytes, WriteOptions options)
{
    const QString target = writeTarget(path);
    const QFileInfo info(target);
    if (options.createParentFolders) {
        if (auto made = ensureFolder(info.absolutePath()); !made)
            return failure(made.error());
    }
    if (options.skipIdentical && info.isFile() && info.size() == bytes.size() && holdsExactly(target, bytes))
        return false;
    const mode_t mode = modeFor(target);
    auto temporary = createTemporarySibling(target, mode);
    if (!temporary)
        return failure(temporary.error());
    if (!writeAll(temporary->fd, bytes.constData(), bytes.size())) {
        const int error = errno;
        ::close(temporary->fd);
        ::unlink(temporary->path.constData());
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), target));
    }
    if (auto committed = commitTemporary(*temporary, target, mode, options.syncToDisk); !committed)
        return failure(committed.error());
    return true;
}

Status copyAtomically(const QString &source, const QString &target, WriteOptions options, qint64 maxBytes)
{
    const QByteArray sourcePath = QFile::encodeName(source);
    const int input = ::open(sourcePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (input < 0)
        return failure(AppError::fromErrno(errno, QStringLiteral("读取"), source));
    struct stat status {
    };
    if (::fstat(input, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(input);
        return failure(notARegularFile(source));
    }
    if (qint64(status.st_size) > maxBytes) {
        ::close(input);
        return failure(tooLarge(source, qint64(status.st_size), maxBytes));
    }
    const QString finalTarget = writeTarget(target);
    const mode_t mode = modeFor(finalTarget);
    auto temporary = createTemporarySibling(finalTarget, mode);
    if (!temporary) {
        ::close(input);
        return failure(temporary.error());
    }
    constexpr qint64 kChunk = 1024 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const ssize_t count = ::read(input, chunk.data(), size_t(kChunk));
        if (count < 0 && errno == EINTR)
            continue;
        // A source that grows while it is read stops at the bound.
        copied += count > 0 ? qint64(count) : 0;
        if (copied > maxBytes) {
            ::close(input);
            ::close(temporary->fd);
            ::unlink(temporary->path.constData());
            return failure(tooLarge(source, copied, maxBytes));
        }
        if (count < 0 || !writeAll(temporary->fd, chunk.constData(), count < 0 ? 0 : count)) {
            const int error = errno;
            const bool reading = count < 0;
            ::close(input);
            ::close(temporary->fd);
            ::unlink(temporary->path.constData());
            return failure(AppError::fromErrno(error, reading ? QStringLiteral("读取") : QStringLiteral("写入"),
                                               reading ? source : finalTarget));
        }
        if (count == 0)
            break;
    }
    ::close(input);
    return commitTemporary(*temporary, finalTarget, mode, options.syncToDisk);
}

Status syncFileSystemOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure(AppError::fromErrno(errno, QStringLiteral("同步"), path));
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0)
        return failure(AppError::fromErrno(error, QStringLiteral("同步"), path));
    return {};
}

int removeLeftoverTemporaries(const QString &root, qint64 minimumAgeSeconds)
{
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return 0;
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    const QString top = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString stores = top + QStringLiteral("/.norvelle");
    int removed = 0;
    // The listings name the candidates without a status call per entry; only
    // a name of the temporary form is looked at more closely.
    DirectoryListing::walk(
        top,
        [&](const DirectoryListing::Entry &entry, const QString &) {
            if (entry.isDirectory)
                return true;
            if (!entry.isRegularFile || !entry.name.contains(kTemporaryMarker))
                return false;
            const QString realName = realFileOfTemporarySibling(entry.name);
            const QFileInfo leftover(entry.path);
            if (realName.isEmpty() || leftover.isSymLink() || !leftover.isFile())
                return false;
            if (leftover.lastModified().toUTC() > cutoff)
                return false; // perhaps a write still in progress
            const QFileInfo real(leftover.absolutePath() + u'/' + realName);
            const bool store = isSameOrBelowPath(QDir::cleanPath(leftover.absolutePath()), stores);
            if (real.isSymLink() || (!real.isFile() && (real.exists() || !store)))
                return false; // the leftover may be the only copy
            if (QFile::remove(leftover.absoluteFilePath()))
                ++removed;
            return false;
        },
        DirectoryListing::Hidden::include);
    return removed;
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

StagedWrite::StagedWrite(QString path, QByteArray bytes, QByteArray temporary, bool adopted)
    : m_path(std::move(path))
    , m_bytes(std::move(bytes))
    , m_temporary(std::move(temporary))
    , m_adopted(adopted)
{}

QString StagedWrite::temporaryPath() const
{
    return QFile::decodeName(m_temporary);
}

StagedWrite::StagedWrite(StagedWrite &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_bytes(std::move(other.m_bytes))
    , m_temporary(std::exchange(other.m_temporary, {}))
    , m_adopted(other.m_adopted)
{}

StagedWrite &StagedWrite::operator=(StagedWrite &&other) noexcept
{
    if (this != &other) {
        discard();
        m_path = std::move(other.m_path);
        m_bytes = std::move(other.m_bytes);
        m_temporary = std::exchange(other.m_temporary, {});
        m_adopted = other.m_adopted;
    }
    return *this;
}

StagedWrite::~StagedWrite()
{
    discard();
}

void StagedWrite::discard()
{
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

Result<StagedWrite> StagedWrite::stage(const QString &path, const QByteArray &bytes)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const mode_t mode = modeFor(target);
    auto temporary = createTemporarySibling(target, mode);
    if (!temporary)
        return failure(temporary.error());
    int error = writeAll(temporary->fd, bytes.constData(), bytes.size()) ? 0 : errno;
    if (error == 0)
        error = syncTemporary(*temporary, mode);
    if (temporary->fd >= 0)
        ::close(temporary->fd);
    if (error != 0) {
        ::unlink(temporary->path.constData());
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), target));
    }
    return StagedWrite(target, bytes, temporary->path);
}

Result<StagedWrite> StagedWrite::adopt(const QString &path, const QString &temporaryFile)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const QByteArray temporary = QFile::encodeName(QFileInfo(temporaryFile).absoluteFilePath());
    const int fd = ::open(temporary.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        struct stat status {
        };
        if (::fstat(fd, &status) != 0)
            error = errno;
        else if (!S_ISREG(status.st_mode))
            error = EINVAL;
        else if (::fsync(fd) != 0)
            error = errno;
        ::close(fd);
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), target));
    }
    return StagedWrite(target, {}, temporary, true);
}

Result<bool> StagedWrite::commit()
{
    if (m_temporary.isEmpty())
        return failure(AppError::fromErrno(ENOENT, QStringLiteral("写入"), m_path));
    const QByteArray finalPath = QFile::encodeName(m_path);
    struct stat existing {
    };
    if (!m_adopted && ::lstat(finalPath.constData(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        existing.st_size == m_bytes.size() && holdsExactly(m_path, m_bytes)) {
        discard();
        return false;
    }
    if (::rename(m_temporary.constData(), finalPath.constData()) != 0) {
        const int error = errno;
        discard();
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), m_path));
    }
    m_temporary.clear();
    if (const int error = syncFolder(parentFolderOf(finalPath)); error != 0)
        return failure(AppError::fromErrno(error, QStringLiteral("写入"), m_path));
    return true;
}

} // namespace TextFile
