/*
 * Packs and unpacks ZIP files through libarchive and returns each failure as a value with a code
 * and a text. The functions that replace or place an archive write a temporary sibling, sync and
 * close it, and only then give it its name. Extraction reads the archive twice: the first pass
 * checks every header against the budget, the second decodes into a working folder inside the
 * destination, whose top-level items move up at the end. One UnpackAllowance serves both passes,
 * counting declared sizes first and real bytes later. Decoding stays on the calling thread, where
 * Utf8Names must be in force while libarchive handles entry names; small files are written by the
 * FileWriters threads.
 */
#include "platform/ZipArchive.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include "app/AppError.h"
#include "app/ByteCount.h"
#include "app/DirectoryListing.h"
#include "app/FileDescriptor.h"
#include "app/FileItems.h"
#include "app/Hashing.h"
#include "app/Sha256Stream.h"
#include "app/TextFile.h"

using namespace Qt::StringLiterals;

namespace {

// makeError puts the code and a full-width colon after these prefixes, so ENOENT while unpacking
// reads “ditto 解压失败，状态码 2：” followed by the reason.
const QString kPackFailed = u"ditto 压缩失败，状态码 "_s;
const QString kUnpackFailed = u"ditto 解压失败，状态码 "_s;
// Serves both as the size of one read in packFile and as libarchive's output block; the latter is
// passed as an int, so it has to fit one.
constexpr size_t kBlock = 256 * 1024;
// Reading seeks to every entry's local header and reads one block there: a
// small block keeps listing cheap for archives of many small files; the
// unpacking reads the data too and takes larger blocks.
constexpr size_t kHeaderBlock = 4 * 1024;
constexpr size_t kDataBlock = 64 * 1024;

ZipArchiveError makeError(const QString &fixed, int code, const QString &reason)
{
    // A failure must not carry a code that reads as success. libarchive may report 0, or its own
    // ARCHIVE_ERRNO_MISC, which is -1; both come out as 1.
    if (code <= 0)
        code = 1;
    return ZipArchiveError{code, fixed + QString::number(code) + u"："_s + reason};
}

ZipArchiveError archiveError(const QString &fixed, archive *handle)
{
    // The text belongs to the handle, so this has to run before the handle is freed. It is null
    // when libarchive recorded none.
    const char *text = archive_error_string(handle);
    return makeError(fixed, archive_errno(handle), text ? QString::fromUtf8(text) : u"未知错误"_s);
}

ZipArchiveError fileError(const QString &fixed, int error, const QString &action, const QString &path)
{
    const QString message = AppError::fromErrno(error, action, path).message;
    ZipArchiveError made = makeError(fixed, error, message);
    // The description carries the prefix and the code; fileMessage keeps the bare file error
    // beside it, for a caller that wants only that.
    made.fileMessage = message;
    return made;
}

// For an archive turned down by a rule rather than by a failed call: the code is a plain 1 and the
// description stands alone, without prefix or number.
ZipArchiveError refusal(const QString &description)
{
    return ZipArchiveError{1, description};
}

// For data that contradicts the archive's own record of it: a checksum or size warning while
// decoding, or fewer bytes than the entry declared.
ZipArchiveError damagedEntry(const QString &path)
{
    return makeError(kUnpackFailed, EIO, u"ZIP 条目已损坏："_s + path);
}

qint64 archiveByteSize(const QString &path)
{
    struct stat status {
    };
    // An archive that cannot be looked at counts as 0 bytes. The limit by ratio is then 0 as well,
    // so the doubt ends in a refusal, not in a wider limit.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_size) : 0;
}

// Sizes of a hostile archive may add up past the range.
qint64 saturatingSum(qint64 total, qint64 more)
{
    // The test subtracts because total + more could itself overflow: with total 10 below the
    // maximum and more = 20, 20 > 10 yields the maximum. `total` must not be negative, or the
    // subtraction would overflow.
    return more > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max() : total + more;
}

// What one read may still unpack: the limit of the archive's budget, taken
// from the declared sizes before anything is written and from the bytes as
// they are written.
class UnpackAllowance
{
public:
    // The limit is fixed here from the archive's size at this moment. Members are initialised in
    // the order of their declaration, so m_budget and m_archiveBytes have to stay declared before
    // m_limit, which is computed from both.
    UnpackAllowance(const QString &archive, const ZipUnpackBudget &budget)
        : m_archive(archive)
        , m_budget(budget)
        , m_archiveBytes(archiveByteSize(archive))
        , m_limit(budget.limitFor(m_archiveBytes))
    {}

    // What the package's record says the entry at `path` holds; none when
    // it names no such file.
    const ZipEntryCheck *checkOf(const QString &path) const
    {
        if (!m_budget.checkedEntries)
            return nullptr;
        // The pointer returned leads into the budget's own table and holds only while that table
        // stands unchanged; DecodedFile carries it over to the writer threads.
        const auto found = m_budget.checkedEntries->constFind(path);
        return found == m_budget.checkedEntries->cend() ? nullptr : &*found;
    }
    // The refusal of an entry whose bytes hash otherwise than `check` names.
    ZipStatus checkHash(const QString &path, const ZipEntryCheck &check, const QString &sha256) const
    {
        // The record may spell its hex digits in either case: “AB12” and “ab12” are the same hash.
        if (sha256.compare(check.sha256, Qt::CaseInsensitive) == 0)
            return {};
        return unexpected(differs(path, u"SHA-256 不同"_s));
    }

    // Leaves m_taken alone: declared sizes and unpacked bytes are two separate counts against the
    // same limit. An archive whose headers understate its content may pass here and is stopped
    // while it is decoded.
    ZipStatus checkDeclared(qint64 declared) const
    {
        if (declared > m_limit)
            return unexpected(tooMuch(declared));
        return {};
    }
    // `bytes` more were unpacked.
    ZipStatus take(qint64 bytes)
    {
        // One running total over all entries read with this allowance: with a limit of 100 and 90
        // taken, 20 more make 110 and are refused. It is not locked, so it belongs to the decoding
        // thread; the writers call only checkHash.
        m_taken = saturatingSum(m_taken, bytes);
        if (m_taken > m_limit)
            return unexpected(tooMuch(m_taken));
        return {};
    }
    // A size the package's record vouches for past what the archive would
    // unpack without it leaves the margin of the disk's free space
    // (`available`: none when it could not be read, which refuses it too).
    ZipStatus checkDisk(qint64 declared, std::optional<qint64> available) const
    {
        // Concerns only a size that needs the record's word. A size within the ordinary limit
        // passes here, and extractZipArchive's plain comparison with the free space is then the
        // one disk check.
        if (!m_budget.vouchedBytes || declared <= m_budget.unvouchedLimitFor(m_archiveBytes))
            return {};
        const qint64 free = available.value_or(0);
        // With a divisor of 10 and a margin of 1 GB, as the message words it, 50 GB free leave 50
        // - 5 - 1 = 44 GB for the content.
        if (available && declared <= free - free / kZipDiskMarginDivisor - kZipDiskMarginBytes)
            return {};
        return unexpected(refusal(u"%1“%2”解压后有 %3，而磁盘只有 %4 可用（需留出其中一成和 1 GB），未解压任何文件"_s.arg(
            packageName(), archiveName(), formattedByteCount(declared), formattedByteCount(free))));
    }

    // The refusal of an entry the package's record names otherwise.
    ZipArchiveError differs(const QString &path, const QString &how) const
    {
        return refusal(u"%1“%2”中的“%3”与包内文件清单不符（%4），未解压任何文件"_s.arg(packageName(), archiveName(),
                                                                                         path, how));
    }

private:
    QString packageName() const { return m_budget.package.isEmpty() ? u"压缩包"_s : m_budget.package; }
    QString archiveName() const { return QFileInfo(m_archive).fileName(); }

    // Also used by take, when files may already lie in the working folder. The words that nothing
    // was unpacked then rely on extractZipArchive removing that folder on failure.
    ZipArchiveError tooMuch(qint64 bytes) const
    {
        return refusal(u"%1“%2”解压后有 %3，超过上限 %4，未解压任何文件"_s.arg(packageName(), archiveName(),
                                                                             formattedByteCount(bytes),
                                                                             formattedByteCount(m_limit)) +
                       m_budget.refusalNote);
    }

    QString m_archive;
    ZipUnpackBudget m_budget;
    // Kept after the limit is computed because checkDisk asks for the limit without the record's
    // word once more.
    qint64 m_archiveBytes = 0;
    qint64 m_limit = 0;
    qint64 m_taken = 0;
};

// libarchive converts entry names through the C library's character set.
// While an archive is open the calling thread works in UTF-8, whatever the
// process locale is (in the "C" locale it would give no names at all).
class Utf8Names
{
public:
    Utf8Names()
    {
        // Made once and kept for the life of the process; the initialisation of a static is
        // thread-safe, so threads opening archives at the same time share it. Without a C.UTF-8
        // locale it is null and the thread keeps the locale it has.
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8)
            m_previous = ::uselocale(utf8);
    }
    ~Utf8Names()
    {
        // uselocale affects the calling thread only, so the object has to be destroyed on the
        // thread that made it. For a thread without a locale of its own the old value is
        // LC_GLOBAL_LOCALE, and handing that back restores the global one.
        if (m_previous)
            ::uselocale(m_previous);
    }
    Utf8Names(const Utf8Names &) = delete;
    Utf8Names &operator=(const Utf8Names &) = delete;

private:
    locale_t m_previous = locale_t(nullptr);
};

// The three deleters let a handle or an entry go on every return path, the early error returns
// included.
struct WriterFree {
    void operator()(archive *handle) const { archive_write_free(handle); }
};
struct ReaderFree {
    void operator()(archive *handle) const { archive_read_free(handle); }
};
struct EntryFree {
    void operator()(archive_entry *entry) const { archive_entry_free(entry); }
};
using Writer = std::unique_ptr<archive, WriterFree>;
using Reader = std::unique_ptr<archive, ReaderFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// An offset of -1 writes at the file's current position; any offset from 0 up uses pwrite and
// leaves that position alone. False leaves the reason in errno, so the caller has to read it
// before its next system call.
bool writeAll(int fd, const char *data, size_t length, off_t offset = -1)
{
    while (length > 0) {
        const ssize_t written = offset < 0 ? ::write(fd, data, length) : ::pwrite(fd, data, length, offset);
        if (written < 0) {
            // A signal arrived before any byte was written: the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take less than it was given: 60 of 100 bytes move `data` on by 60 and leave
        // 40 for the next turn.
        data += written;
        length -= size_t(written);
        if (offset >= 0)
            offset += written;
    }
    return true;
}

// ---------------------------------------------------------------- writing

struct Output {
    int fd = -1;
    // The errno of the first refused write, 0 while there is none. It is kept here because errno
    // itself may have changed by the time a libarchive call returns its failure.
    int error = 0;
};

// libarchive calls this for its finished blocks, during the close too. It answers with the whole
// length or with -1, so a partly written block counts as a failure.
la_ssize_t writeToOutput(archive *handle, void *data, const void *buffer, size_t length)
{
    auto *output = static_cast<Output *>(data);
    if (!writeAll(output->fd, static_cast<const char *>(buffer), length)) {
        output->error = errno;
        archive_set_error(handle, output->error, "write failed");
        return -1;
    }
    return la_ssize_t(length);
}

// What the packing functions share during one writeArchiveWith call. It owns nothing: handle and
// output live in that function and must outlast it.
struct Packing {
    archive *handle = nullptr;
    Output *output = nullptr;
    QString archivePath;

    // The error of a failed libarchive call: our own write error when the
    // output refused the bytes, libarchive's otherwise.
    ZipArchiveError failed() const
    {
        if (output->error != 0)
            return fileError(kPackFailed, output->error, u"写入"_s, archivePath);
        return archiveError(kPackFailed, handle);
    }
};

// `size` has to be exactly what follows, since the header goes out before the data. `name` is
// UTF-8, which libarchive reads rightly only under Utf8Names, and a folder's name ends in “/”.
Entry newEntry(const QByteArray &name, mode_t type, mode_t permissions, qint64 size, const struct timespec &modified)
{
    Entry entry(archive_entry_new());
    archive_entry_copy_pathname(entry.get(), name.constData());
    archive_entry_set_filetype(entry.get(), type);
    archive_entry_set_perm(entry.get(), permissions);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), modified.tv_sec, modified.tv_nsec);
    return entry;
}

// The time for folders and for entries made from memory, which have no file of their own to take
// one from; packFile uses the file's.
struct timespec currentTime()
{
    struct timespec now {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

ZipStatus writeHeader(const Packing &packing, archive_entry *entry)
{
    // A warning counts as a failure too: an entry written only with reservations would leave an
    // archive that is not quite what was asked for.
    if (archive_write_header(packing.handle, entry) != ARCHIVE_OK)
        return unexpected(packing.failed());
    return {};
}

ZipStatus writeData(const Packing &packing, const char *data, size_t length)
{
    while (length > 0) {
        const la_ssize_t written = archive_write_data(packing.handle, data, length);
        // Zero is a failure as well; with bytes still left, the loop would otherwise never end.
        if (written <= 0)
            return unexpected(packing.failed());
        data += written;
        length -= size_t(written);
    }
    return {};
}

// Everything comes from one open descriptor: the type check, the size, the time, the bytes and the
// hash. A path that is replaced meanwhile therefore cannot mix two files in one entry.
ZipStatus packFile(const Packing &packing, const QByteArray &name, const ZipEntrySource &source,
                   const ZipEntryObserver &observer)
{
    const QByteArray path = QFile::encodeName(source.file);
    // Never through a link, never a FIFO or a device (which could stall the read).
    FileDescriptor input(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // With O_NOFOLLOW a link at the end of the path gives ELOOP. It is told apart so that the
    // message says what is wrong with the item, not merely that reading failed.
    if (input.get() < 0 && errno == ELOOP)
        return unexpected(makeError(kPackFailed, ELOOP, TextFile::notARegularFile(source.file).message));
    if (input.get() < 0)
        return unexpected(fileError(kPackFailed, errno, u"读取"_s, source.file));
    struct stat status {
    };
    if (::fstat(input.get(), &status) != 0)
        return unexpected(fileError(kPackFailed, errno, u"读取"_s, source.file));
    // O_NONBLOCK lets the opening of a FIFO return at once; this check on the open descriptor then
    // turns it away before anything is read.
    if (!S_ISREG(status.st_mode))
        return unexpected(makeError(kPackFailed, EPERM, TextFile::notARegularFile(source.file).message));
    // From here on this size binds: it goes into the header, and exactly this many bytes have to
    // follow.
    const qint64 size = status.st_size;
    Entry entry = newEntry(name, AE_IFREG, 0644, size, status.st_mtim);
    if (auto written = writeHeader(packing, entry.get()); !written)
        return written;

    std::optional<Hashing::Sha256Stream> hash;
    if (observer)
        hash.emplace();
    // Stays without a value when the bytes were not asked for or exceed kMaxSeenZipEntryBytes. An
    // empty file that was asked for gives an empty array instead, so the observer can tell the two
    // apart.
    std::optional<QByteArray> kept;
    if (observer && source.handBytesToObserver && size <= kMaxSeenZipEntryBytes) {
        kept.emplace();
        kept->reserve(size);
    }
    // new char[] leaves the block uninitialised; make_unique would clear 256 KB for every file
    // packed.
    std::unique_ptr<char[]> buffer(new char[kBlock]);
    qint64 total = 0;
    while (total < size) {
        // Never reads past the declared size, so a file that grows meanwhile is packed up to its
        // old end. A file of 600 KB takes 256, 256 and 88 KB when each read is full.
        const ssize_t count = ::read(input.get(), buffer.get(), size_t(qMin<qint64>(kBlock, size - total)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return unexpected(fileError(kPackFailed, errno, u"读取"_s, source.file));
        // The file ended before the size its header already promises; the entry cannot be
        // completed, so the whole packing fails.
        if (count == 0)
            return unexpected(makeError(kPackFailed, EIO,
                                        u"读取“%1”失败：文件在压缩时变短了"_s.arg(QFileInfo(source.file).fileName())));
        if (auto written = writeData(packing, buffer.get(), size_t(count)); !written)
            return written;
        if (hash)
            hash->add(QByteArrayView(buffer.get(), count));
        if (kept)
            kept->append(buffer.get(), count);
        total += count;
    }
    // Told only after the last byte was handed to the archive. The hash exists here because it was
    // made under the same condition.
    if (observer)
        observer(ZipEntrySeen{source.path, size, hash->finishHex(), std::move(kept)});
    return {};
}

ZipStatus packEntry(const Packing &packing, const QString &topName, const ZipEntrySource &source,
                    const ZipEntryObserver &observer)
{
    // Every entry lies below the top folder: “书” and “图/a.png” give “书/图/a.png”.
    const QByteArray name = (topName + u'/' + source.path).toUtf8();
    switch (source.kind) {
    case ZipEntrySource::Kind::folder: {
        // The closing slash is what marks a folder in a ZIP; it is added here, so source.path
        // comes without one.
        Entry entry = newEntry(name + '/', AE_IFDIR, 0755, 0, currentTime());
        return writeHeader(packing, entry.get());
    }
    case ZipEntrySource::Kind::bytes: {
        Entry entry = newEntry(name, AE_IFREG, 0644, source.bytes.size(), currentTime());
        if (auto written = writeHeader(packing, entry.get()); !written)
            return written;
        if (auto written = writeData(packing, source.bytes.constData(), size_t(source.bytes.size())); !written)
            return written;
        if (observer) {
            Hashing::Sha256Stream hash;
            hash.add(source.bytes);
            std::optional<QByteArray> kept;
            // The same rule as in packFile: above the limit, or unasked, the observer gets the
            // size and the hash but no bytes.
            if (source.handBytesToObserver && source.bytes.size() <= kMaxSeenZipEntryBytes)
                kept = source.bytes;
            observer(ZipEntrySeen{source.path, source.bytes.size(), hash.finishHex(), std::move(kept)});
        }
        return {};
    }
    case ZipEntrySource::Kind::file:
        return packFile(packing, name, source, observer);
    }
    return {};
}

// An archive opened on `fd` (deflate at `compressionLevel`), its entries
// written by `body`, closed.
template <typename Body>
ZipStatus writeArchiveWith(int fd, const QString &path, int compressionLevel, Body &&body)
{
    // Declared first so that it is undone last, after the handle has been closed and freed.
    const Utf8Names utf8;
    // The output outlives the handle: closing or freeing a handle flushes
    // what it still holds into its output.
    Output output{fd, 0};
    Writer handle(archive_write_new());
    const Packing packing{handle.get(), &output, path};
    // A lambda called on the spot collects the early returns, so that each failure passes through
    // the one closing sequence below.
    const auto written = [&]() -> ZipStatus {
        // The clamp turns a level of 0 into 1 and 12 into 9. The header character set makes
        // libarchive record the names as UTF-8.
        const QByteArray options =
            "zip:compression=deflate,zip:compression-level=" + QByteArray::number(std::clamp(compressionLevel, 1, 9)) +
            ",zip:hdrcharset=UTF-8";
        // A last block of 1 byte means no padding: the file ends with the archive's last byte
        // instead of being filled up to a full 256 KB block.
        if (archive_write_set_format_zip(handle.get()) != ARCHIVE_OK ||
            archive_write_set_options(handle.get(), options.constData()) != ARCHIVE_OK ||
            archive_write_set_bytes_per_block(handle.get(), int(kBlock)) != ARCHIVE_OK ||
            archive_write_set_bytes_in_last_block(handle.get(), 1) != ARCHIVE_OK)
            return unexpected(archiveError(kPackFailed, handle.get()));
        if (archive_write_open2(handle.get(), &output, nullptr, writeToOutput, nullptr, nullptr) != ARCHIVE_OK)
            return unexpected(packing.failed());
        return body(packing);
    }();
    // Finished here, while the output stands: a complete archive is closed
    // (its last bytes written), a failed one is marked failed, so freeing it
    // writes nothing more.
    ZipStatus result = written;
    if (!result)
        archive_write_fail(handle.get());
    else if (archive_write_close(handle.get()) != ARCHIVE_OK)
        result = unexpected(packing.failed());
    handle.reset();
    return result;
}

// The order is fixed: the top folder's entry, the given entries as listed, then the trailing ones.
// `trailing` is called only when the observer has heard of all the others, so its entries can be
// built from what the observer saw.
ZipStatus writeArchive(const QString &topName, const QList<ZipEntrySource> &entries, int fd, const QString &path,
                       const ZipEntryObserver &observer, const ZipTrailingEntries &trailing = {},
                       int compressionLevel = 6)
{
    return writeArchiveWith(fd, path, compressionLevel, [&](const Packing &packing) -> ZipStatus {
        Entry top = newEntry(topName.toUtf8() + '/', AE_IFDIR, 0755, 0, currentTime());
        if (auto written = writeHeader(packing, top.get()); !written)
            return written;
        for (const ZipEntrySource &source : entries) {
            if (auto packed = packEntry(packing, topName, source, observer); !packed)
                return packed;
        }
        if (trailing) {
            const auto more = trailing();
            // An error from the callback fails the archive as a whole, although all the other
            // entries are already written.
            if (!more)
                return unexpected(more.error());
            for (const ZipEntrySource &source : *more) {
                if (auto packed = packEntry(packing, topName, source, observer); !packed)
                    return packed;
            }
        }
        return {};
    });
}

// ---------------------------------------------------------------- reading

struct Header {
    // In normalizedEntryPath's form, so it can be compared directly with paths from the record and
    // from leftOut. Empty only for a folder entry of the top itself, which is skipped.
    QString path;
    bool isFolder = false;
    qint64 size = 0;
    bool skipped = false; // macOS metadata, not unpacked
};

std::optional<QString> entryName(archive_entry *entry)
{
    const char *raw = archive_entry_pathname(entry);
    if (!raw)
        raw = archive_entry_pathname_utf8(entry);
    if (!raw)
        return std::nullopt;
    const QByteArray bytes(raw);
    // UTF-8 is tried first because it is the stricter test: many UTF-8 names would also decode as
    // GB18030, to wrong characters. The bytes D6 D0 are not valid UTF-8 and become “中” below.
    if (TextFile::isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    QStringDecoder chinese("GB18030");
    QString name = chinese(bytes);
    // A name that fits neither encoding has no value; nextHeader refuses the archive for it,
    // readZipEntry passes over it.
    if (chinese.hasError())
        return std::nullopt;
    return name;
}

bool isMacMetadata(const QString &path)
{
    // For “书/._a.md” the last component is “._a.md”, which marks it. Without a slash the index is
    // -1 and the whole name is looked at. “__MACOSX” counts only at the top.
    const qsizetype slash = path.lastIndexOf(u'/');
    return path == u"__MACOSX" || path.startsWith(u"__MACOSX/") || QStringView(path).mid(slash + 1).startsWith(u"._");
}

// One form of an entry's name for listing, reading and unpacking alike:
// "/"-separated, without empty or "." components ("书//a.md" and "书/./a.md"
// are "书/a.md", as the unpacking makes them).
QString normalizedEntryPath(QStringView name)
{
    QStringList parts;
    // A “..” is kept as it is, which is why nextHeader asks leavesDestination as well; this
    // function alone does not keep a path inside.
    for (const QStringView component : name.split(u'/', Qt::SkipEmptyParts)) {
        if (component != u".")
            parts.append(component.toString());
    }
    return parts.join(u'/');
}

// Only a whole “..” component counts: “a/..b” is fine, while “a/../b” is refused although it would
// end up inside. No attempt is made to resolve the path.
bool leavesDestination(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return true;
    for (const QStringView component : QStringView(path).split(u'/'))
        if (component == u"..")
            return true;
    return false;
}

ZipResult<Reader> openReader(const QString &path, size_t block = kHeaderBlock)
{
    struct stat status {
    };
    // stat follows links, so a link to an archive can be read. Looking before opening keeps
    // libarchive from blocking on a FIFO.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return unexpected(fileError(kUnpackFailed, errno, u"读取"_s, path));
    if (!S_ISREG(status.st_mode))
        return unexpected(makeError(kUnpackFailed, EPERM, TextFile::notARegularFile(path).message));
    // Only the seeking ZIP reader is registered, so any other archive format fails as unreadable
    // instead of being unpacked by accident.
    Reader handle(archive_read_new());
    archive_read_support_format_zip_seekable(handle.get());
    if (archive_read_open_filename(handle.get(), QFile::encodeName(path).constData(), block) != ARCHIVE_OK)
        return unexpected(archiveError(kUnpackFailed, handle.get()));
    return handle;
}

// The next entry's header, checked; no value at the end.
ZipResult<std::optional<Header>> nextHeader(archive *handle, archive_entry **entry)
{
    const int status = archive_read_next_header(handle, entry);
    if (status == ARCHIVE_EOF)
        return std::optional<Header>();
    // libarchive's codes fall as matters get worse: ARCHIVE_WARN is -20, FAILED -25, FATAL -30.
    // Only the last two end the reading; an entry with a mere warning still goes through the
    // checks below.
    if (status < ARCHIVE_WARN)
        return unexpected(archiveError(kUnpackFailed, handle));
    const std::optional<QString> name = entryName(*entry);
    if (!name)
        return unexpected(refusal(u"压缩包含不安全条目：无法识别的文件名"_s));
    Header header;
    header.path = *name;
    // Folder names lose their closing slash, “书/” becoming “书”. A lone “/” keeps it, so that
    // leavesDestination still sees an absolute path.
    while (header.path.endsWith(u'/') && header.path.size() > 1)
        header.path.chop(1);
    const mode_t type = archive_entry_filetype(*entry);
    header.isFolder = type == AE_IFDIR;
    // A size that is not set counts as 0; any data that then follows exceeds it and is refused
    // while decoding.
    header.size = archive_entry_size_is_set(*entry) ? archive_entry_size(*entry) : 0;
    // Tested on the name as it came, before normalizing: “/a.md” would turn into “a.md” and no
    // longer look absolute. Links are refused because a later entry could be written through one
    // to a place outside.
    if (leavesDestination(header.path) || archive_entry_hardlink(*entry) || archive_entry_symlink(*entry) ||
        (type != AE_IFREG && type != AE_IFDIR) || header.size < 0)
        return unexpected(refusal(u"压缩包含不安全条目："_s + header.path));
    const QString raw = header.path;
    header.path = normalizedEntryPath(raw);
    // A folder entry of the top itself ("./") makes nothing; a file needs a name.
    if (header.path.isEmpty() && !header.isFolder)
        return unexpected(refusal(u"压缩包含不安全条目："_s + raw));
    if (archive_entry_is_encrypted(*entry))
        return unexpected(makeError(kUnpackFailed, 1, u"压缩包条目已加密："_s + header.path));
    // Comes after the refusals on purpose: an unsafe or encrypted entry fails the archive even
    // when it lies under “__MACOSX”.
    header.skipped = header.path.isEmpty() || isMacMetadata(header.path);
    return std::optional<Header>(std::move(header));
}

// Every header, checked, before anything is unpacked.
ZipResult<QList<Header>> readHeaders(const QString &path)
{
    auto reader = openReader(path);
    if (!reader)
        return unexpected(reader.error());
    QList<Header> headers;
    archive_entry *entry = nullptr;
    for (;;) {
        auto header = nextHeader(reader->get(), &entry);
        if (!header)
            return unexpected(header.error());
        if (!*header)
            break;
        // Tested before the append, so exactly kMaxZipEntries entries are accepted and one more is
        // refused. Entries that will be skipped count here too.
        if (headers.size() == kMaxZipEntries)
            return unexpected(makeError(kUnpackFailed, 1, u"压缩包条目超过 %1 个"_s.arg(kMaxZipEntries)));
        headers.append(std::move(**header));
    }
    return headers;
}

// ---------------------------------------------------------------- unpacking

QString hiddenWorkingFolder(const QString &destination)
{
    return TextFile::temporarySiblingName(destination, u"unpack"_s);
}

// Asks the nearest folder that exists: for “/a/b/c” with only “/a” there, it tries all three in
// turn. No value means the free space is unknown, which callers must not take for 0.
std::optional<qint64> freeBytesFor(QString path)
{
    for (int hops = 0; hops < 64 && !path.isEmpty(); ++hops) {
        struct statvfs info {
        };
        // f_bavail counts the blocks an ordinary user may still fill, without those reserved for
        // root.
        if (::statvfs(QFile::encodeName(path).constData(), &info) == 0)
            return qint64(info.f_bavail) * qint64(info.f_frsize);
        // Only a missing path is a reason to go up. On any other error the parent's answer could
        // belong to a different file system.
        if (errno != ENOENT)
            return std::nullopt;
        const QString parent = QFileInfo(path).absolutePath();
        // The root is its own parent, so going further up would repeat the same question.
        if (parent == path)
            break;
        path = parent;
    }
    return std::nullopt;
}

// Makes `folder` and its missing parents below `base` (which exists); an
// existing folder is fine, anything else in the way (a file, a link) is an error.
int makeFolders(const QByteArray &base, const QString &relative)
{
    QByteArray path = base;
    for (const QStringView component : QStringView(relative).split(u'/', Qt::SkipEmptyParts)) {
        if (component == u".")
            continue;
        path += '/' + component.toUtf8();
        // Tries to make the folder first and looks only when something is there, which saves a
        // check for each new one. The process's umask narrows the 0777.
        if (::mkdir(path.constData(), 0777) == 0)
            continue;
        if (errno != EEXIST)
            return errno;
        struct stat status {
        };
        // lstat and not stat: a link to a folder is no folder here and gives ENOTDIR, so nothing
        // is ever made through it.
        if (::lstat(path.constData(), &status) != 0)
            return errno;
        if (!S_ISDIR(status.st_mode))
            return ENOTDIR;
    }
    return 0;
}

// The folders below the working folder made so far, so that each is made once.
struct MadeFolders {
    QByteArray base;
    // Holds normalized paths relative to the base. It also becomes unpackInto's list of folders to
    // sync.
    QSet<QString> made;

    int ensure(const QString &relative)
    {
        if (relative.isEmpty() || made.contains(relative))
            return 0;
        if (const int error = makeFolders(base, relative); error != 0)
            return error;
        // Enters the folder and each of its parents: “书/图/a” adds “书/图/a”, “书/图” and “书”. It runs
        // only after success, so a folder that could not be made is never taken for one that
        // exists.
        for (qsizetype slash = relative.size(); slash > 0; slash = relative.lastIndexOf(u'/', slash - 1))
            made.insert(relative.left(slash));
        return 0;
    }
};

// Opens `target` to be written afresh, never through a link; -1 with errno.
int createUnpackedFile(const QByteArray &target)
{
    // O_EXCL makes sure that the file is a new one: nothing already at this path is opened or cut
    // short.
    int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        // The same name twice in one archive: the later entry wins.
        struct stat status {
        };
        // Only a regular file gives way. A folder or a link of the same name stays, and the caller
        // gets EEXIST.
        if (::lstat(target.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::unlink(target.constData()) == 0)
            fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        else
            errno = EEXIST;
    }
    return fd;
}

std::optional<struct timespec> modificationTimeOf(archive_entry *entry)
{
    // Without a time in the archive the file simply keeps the moment at which it was written.
    if (!archive_entry_mtime_is_set(entry))
        return std::nullopt;
    return timespec{archive_entry_mtime(entry), long(archive_entry_mtime_nsec(entry))};
}

// The entry's data block by block, in order, each checked against its
// declared size and taken from the allowance: an entry that holds more than
// it declares is refused, one whose data ends before it (or fails the
// archive's own checks, its CRC) is damaged; it is never padded.
template <typename Block>
ZipStatus forEachDataBlock(archive *handle, const Header &header, UnpackAllowance &allowance, Block block)
{
    // The offset at which the next block has to start, which is also the number of bytes accepted
    // so far.
    qint64 end = 0;
    for (;;) {
        const void *data = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(handle, &data, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return unexpected(archiveError(kUnpackFailed, handle));
        // While data is read a warning means that a checksum or a size does not match, so it is no
        // longer let through as it is for a header.
        if (status == ARCHIVE_WARN)
            return unexpected(damagedEntry(header.path));
        // Each block has to join the last one and stay within the declared size: with 100 declared
        // and 60 accepted, a block of 50 is refused. decodeFile relies on this, since it copies
        // into a buffer of exactly header.size bytes.
        if (offset != end || qint64(offset) + qint64(size) > header.size)
            return unexpected(makeError(kUnpackFailed, 1, u"压缩包条目大小与声明不符："_s + header.path));
        // A stored entry may hand an empty block without a buffer.
        if (size == 0)
            continue;
        // Counted before the block is used, so the bytes that exceed the limit never reach the
        // disk.
        if (ZipStatus taken = allowance.take(qint64(size)); !taken)
            return taken;
        if (ZipStatus done = block(static_cast<const char *>(data), size, offset); !done)
            return done;
        end += qint64(size);
    }
    if (end != header.size)
        return unexpected(damagedEntry(header.path));
    return {};
}

// An entry's time given and its file closed; the first error.
int finishUnpackedFile(FileDescriptor &output, const std::optional<struct timespec> &modified)
{
    // Set after the last write, which would otherwise renew the time. UTIME_OMIT leaves the access
    // time alone, and a time that cannot be set does not fail the file.
    if (modified) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
        (void)::futimens(output.get(), times);
    }
    // The result matters: some file systems report a failed write only when the file is closed.
    return output.close();
}

// An entry's file written from the archive as it is decoded, its bytes
// hashed meanwhile when the package's record names it.
ZipStatus unpackFile(archive *handle, archive_entry *entry, const QByteArray &target, const Header &header,
                     UnpackAllowance &allowance)
{
    // The bytes reach the disk before their hash is known. A file that fails a check stays in the
    // working folder and goes with it when extractZipArchive cleans up.
    FileDescriptor output(createUnpackedFile(target));
    if (output.get() < 0)
        return unexpected(fileError(kUnpackFailed, errno, u"写入"_s, header.path));
    const ZipEntryCheck *check = allowance.checkOf(header.path);
    std::optional<Hashing::Sha256Stream> hash;
    if (check)
        hash.emplace();
    const ZipStatus copied =
        forEachDataBlock(handle, header, allowance, [&](const char *data, size_t size, la_int64_t offset) -> ZipStatus {
            if (!writeAll(output.get(), data, size, off_t(offset)))
                return unexpected(fileError(kUnpackFailed, errno, u"写入"_s, header.path));
            if (hash)
                hash->add(QByteArrayView(data, qsizetype(size)));
            return {};
        });
    if (!copied)
        return copied;
    if (check) {
        // Compared only after forEachDataBlock succeeded, so the hash covers the whole declared
        // size.
        if (ZipStatus same = allowance.checkHash(header.path, *check, hash->finishHex()); !same)
            return same;
    }
    if (const int error = finishUnpackedFile(output, modificationTimeOf(entry)); error != 0)
        return unexpected(fileError(kUnpackFailed, error, u"写入"_s, header.path));
    return {};
}

// A small entry decoded whole, for one of the writers.
struct DecodedFile {
    QByteArray target;
    QString path; // the entry's, for the error
    QByteArray data;
    std::optional<struct timespec> modified;
    // What the package's record names for it, checked before it is written.
    const ZipEntryCheck *check = nullptr;
    // Borrowed, like `check`. Both stay valid because unpackInto joins the writers before it
    // returns, while extractZipArchive still holds the allowance.
    const UnpackAllowance *allowance = nullptr;
};

ZipResult<DecodedFile> decodeFile(archive *handle, archive_entry *entry, QByteArray target, const Header &header,
                                  UnpackAllowance &allowance)
{
    // Allocates the declared size before a byte is decoded; takesEntry has limited that to
    // kWholeEntry. The uninitialised bytes never get out, since success means that the blocks
    // covered all of them.
    DecodedFile file{std::move(target), header.path, QByteArray(header.size, Qt::Uninitialized),
                     modificationTimeOf(entry), allowance.checkOf(header.path), &allowance};
    char *into = file.data.data();
    const ZipStatus copied =
        forEachDataBlock(handle, header, allowance, [into](const char *data, size_t size, la_int64_t offset) {
            std::memcpy(into + offset, data, size);
            return ZipStatus();
        });
    if (!copied)
        return unexpected(copied.error());
    return file;
}

// Hashed by the writer that writes it: the decoding goes on meanwhile.
ZipStatus writeDecodedFile(const DecodedFile &file)
{
    // Unlike in unpackFile the content is all in memory, so a wrong hash is noticed before the
    // file is even created.
    if (file.check) {
        if (ZipStatus same = file.allowance->checkHash(file.path, *file.check, Hashing::sha256HexOfBytes(file.data));
            !same)
            return same;
    }
    FileDescriptor output(createUnpackedFile(file.target));
    int error = output.get() < 0 ? errno : 0;
    if (error == 0 && !writeAll(output.get(), file.data.constData(), size_t(file.data.size())))
        error = errno;
    if (error == 0)
        error = finishUnpackedFile(output, file.modified);
    if (error != 0)
        return unexpected(fileError(kUnpackFailed, error, u"写入"_s, file.path));
    return {};
}

// Creating and writing thousands of small files costs more than decoding
// them: the unpacking decodes on its own thread and a few writers write
// what it decoded meanwhile (files of different folders and of one folder
// are created side by side). An entry above kWholeEntry is written as it is
// decoded, by the decoding thread; one named twice waits for its first
// file, so the later entry still wins.
class FileWriters
{
public:
    // 4 MB, the largest entry that is held in memory whole; it also bounds how far post can go
    // past kPendingBytes.
    static constexpr qint64 kWholeEntry = 4 << 20;

    explicit FileWriters(QList<QByteArray> *written)
        : m_written(written)
    {
        // One core is left to the decoding: 4 cores or more give 3 writers, 2 give 1, and 1 gives
        // none. An unknown count is 0, which makes -1 and is clamped to 0 writers.
        const int threads = std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, 3);
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    // Covers the early error returns of unpackInto: destroying a std::thread that was not joined
    // would end the process. After a regular finish there is nothing left to join.
    ~FileWriters() { (void)finish(); }
    FileWriters(const FileWriters &) = delete;
    FileWriters &operator=(const FileWriters &) = delete;

    // Without writer threads nobody would empty the queue, so each entry is then written directly
    // by unpackFile.
    bool takesEntry(const Header &header) const { return !m_threads.empty() && header.size <= kWholeEntry; }

    // Before `target` is written (by a writer or by the caller): waits for
    // its earlier file. False once a writer failed.
    bool before(const QByteArray &target)
    {
        std::unique_lock lock(m_mutex);
        // A repeated target waits until the queue is empty and no writer is busy, not just for its
        // own file. createUnpackedFile then finds the earlier file complete and replaces it.
        if (m_targets.contains(target))
            m_room.wait(lock, [this] { return m_failed || (m_queue.empty() && m_busy == 0); });
        else
            m_targets.insert(target);
        // Noted before the file exists, which does no harm: unpackInto drops the list on failure.
        // A repeated target is noted twice and merely synced twice.
        if (m_written)
            m_written->append(target);
        return !m_failed;
    }

    // Hands a decoded file to the writers; waits while they hold too much.
    bool post(DecodedFile file)
    {
        std::unique_lock lock(m_mutex);
        // Waits for the total to fall below the limit, not for room for this file: at one byte
        // under 32 MB another 4 MB still go in. This bounds the memory used when the disk is
        // slower than the decoding.
        m_room.wait(lock, [this] { return m_failed || m_pendingBytes < kPendingBytes; });
        if (m_failed)
            return false;
        m_pendingBytes += file.data.size();
        m_queue.push_back(std::move(file));
        m_wake.notify_one();
        return true;
    }

    // Every posted file written, the threads gone; the first writer's error.
    ZipStatus finish()
    {
        {
            // Set under the lock: otherwise a writer could test the condition, miss the
            // notification and then sleep for good, and the join below would never return.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
        // Read without the lock, which is fine once all the writers have been joined.
        if (m_failed)
            return unexpected(*m_failed);
        return {};
    }

private:
    static constexpr qint64 kPendingBytes = 32 << 20;

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Stopping alone does not end a writer; only an empty queue does, so whatever was
            // posted before finish is still taken care of.
            if (m_queue.empty())
                return;
            DecodedFile file = std::move(m_queue.front());
            m_queue.pop_front();
            // Raised in the same locked stretch that takes the file from the queue, so `before`
            // never sees an empty queue while a file is still on its way.
            ++m_busy;
            // After a failure the remaining files are taken but not written, so the counts still
            // go down and the queue empties quickly.
            const bool skip = m_failed.has_value();
            lock.unlock();
            ZipStatus written = skip ? ZipStatus() : writeDecodedFile(file);
            lock.lock();
            --m_busy;
            m_pendingBytes -= file.data.size();
            // Only the first failure is kept; later ones are often just its consequences.
            if (!written && !m_failed)
                m_failed = written.error();
            // Two conditions are awaited on m_room, less pending data in `post` and complete quiet
            // in `before`. This file's end, or its failure, may have fulfilled either.
            m_room.notify_all();
        }
    }

    // Null when nothing will be synced. Only the thread that calls `before` adds to the list, and
    // it is read after finish.
    QList<QByteArray> *m_written;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    std::deque<DecodedFile> m_queue;
    QSet<QByteArray> m_targets;
    qint64 m_pendingBytes = 0;
    // Files taken from the queue whose writing has not ended. An empty queue by itself does not
    // mean that everything is on disk.
    int m_busy = 0;
    bool m_stopping = false;
    std::optional<ZipArchiveError> m_failed;
    // Filled in the constructor's body, when the mutex, the conditions and the queue that the
    // threads use already exist.
    std::vector<std::thread> m_threads;
};

// startWriteBack only queues the data for writing and promises nothing; the other two steps wait
// until it is stored. A folder is synced to secure the names in it.
enum class SyncStep { startWriteBack, syncData, syncFolder };

// One step over each path by a few threads at once, so that the disk has
// several writes queued and the file system can group its commits; the
// first error.
int syncEach(const QList<QByteArray> &paths, SyncStep step)
{
    std::atomic<qsizetype> next{0};
    std::atomic<int> failed{0};
    const auto work = [&] {
        // The shared counter hands out each index once. A thread that gets one past the end stops,
        // and after a failure the others stop before their next path.
        for (qsizetype i = next++; i < paths.size() && failed.load() == 0; i = next++) {
            const int fd = ::open(paths[i].constData(),
                                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (step == SyncStep::syncFolder ? O_DIRECTORY : 0));
            int error = fd < 0 ? errno : 0;
            if (error == 0) {
                // Starting the write-back is a hint; EINVAL: a file system that cannot sync.
                if (step == SyncStep::startWriteBack)
                    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                else if ((step == SyncStep::syncData ? ::fdatasync(fd) : ::fsync(fd)) != 0 && errno != EINVAL)
                    error = errno;
            }
            if (fd >= 0)
                ::close(fd);
            if (error != 0) {
                // Replaces only a 0, so the error that came first in time stays, which need not be
                // that of the first path in the list.
                int none = 0;
                failed.compare_exchange_strong(none, error);
            }
        }
    };
    // One thread for every 64 paths, from 1 to 8: 100 paths give 1, 200 give 3 and 10000 give 8.
    // The calling thread is one of them, so the loop below starts at 1.
    const int threads = int(std::clamp<qsizetype>(paths.size() / 64, 1, 8));
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
    return failed.load();
}

// What an unpacking wrote below its base: the files and the folders it made
// (both "/"-joined after the base).
struct UnpackedItems {
    // These begin with a “/”, as in “/书/a.md”, whereas the folders do not, as in “书”. syncUnpacked
    // joins the two kinds accordingly.
    QList<QByteArray> files;
    QStringList folders;
};

ZipResult<UnpackedItems> unpackInto(const QString &archivePath, const QByteArray &base, ZipSync sync,
                                    UnpackAllowance &allowance, const QStringList &leftOut)
{
    // A second reader, since the one of the header pass has run to its end. nextHeader repeats all
    // its checks, so an archive changed in between is judged again.
    auto reader = openReader(archivePath, kDataBlock);
    if (!reader)
        return unexpected(reader.error());
    archive_entry *entry = nullptr;
    MadeFolders folders{base, {}};
    UnpackedItems items;
    // Declared after items, so it is destroyed first: its threads are joined while the list it
    // points to still exists.
    FileWriters writers(sync == ZipSync::synced ? &items.files : nullptr);
    for (;;) {
        auto header = nextHeader(reader->get(), &entry);
        if (!header)
            return unexpected(header.error());
        if (!*header)
            break;
        const Header &item = **header;
        // leftOut concerns files only and is matched against the normalized path; a folder entry
        // named there is made all the same.
        if (item.skipped || (!item.isFolder && leftOut.contains(item.path)))
            continue;
        if (item.isFolder) {
            if (const int error = folders.ensure(item.path); error != 0)
                return unexpected(fileError(kUnpackFailed, error, u"写入"_s, item.path));
            continue;
        }
        // An archive need not hold entries for its folders, or may bring them after their files,
        // so the parents come from the file's own path. A file at the top has no slash and needs
        // none.
        if (const qsizetype slash = item.path.lastIndexOf(u'/'); slash > 0) {
            if (const int error = folders.ensure(item.path.left(slash)); error != 0)
                return unexpected(fileError(kUnpackFailed, error, u"写入"_s, item.path.left(slash)));
        }
        QByteArray target = base + '/' + item.path.toUtf8();
        // False means that a writer has failed. Leaving the loop instead of returning lets finish
        // below report that writer's own error.
        if (!writers.before(target))
            break;
        if (!writers.takesEntry(item)) {
            if (ZipStatus unpacked = unpackFile(reader->get(), entry, target, item, allowance); !unpacked)
                return unexpected(unpacked.error());
            continue;
        }
        // The decoding has to be complete before the next nextHeader call, since the reader stands
        // at one entry at a time.
        auto decoded = decodeFile(reader->get(), entry, std::move(target), item, allowance);
        if (!decoded)
            return unexpected(decoded.error());
        if (!writers.post(std::move(*decoded)))
            break;
    }
    // Has to come before the file list is used and before the caller moves anything: until now
    // writers may still be creating files below the base.
    if (ZipStatus written = writers.finish(); !written)
        return unexpected(written.error());
    // The working folder is about to be emptied, so its path is cut off: “/x/work/书/a.md” with the
    // base “/x/work” leaves “/书/a.md”.
    for (QByteArray &file : items.files)
        file.remove(0, base.size());
    items.folders = QStringList(folders.made.cbegin(), folders.made.cend());
    return items;
}

// Syncs what was unpacked, now below `folder`: every file's write-back
// started first, then each file waited for, then every folder's entries;
// the first error.
int syncUnpacked(const UnpackedItems &items, const QByteArray &folder)
{
    QList<QByteArray> files;
    files.reserve(items.files.size());
    for (const QByteArray &file : items.files)
        files.append(folder + file);
    // Holds the folders below the destination, not the destination itself; extractZipArchive syncs
    // that one afterwards.
    QList<QByteArray> made;
    made.reserve(items.folders.size());
    for (const QString &name : items.folders)
        made.append(folder + '/' + name.toUtf8());
    // The second round then waits for writes that are already under way together, instead of
    // starting and awaiting them one by one.
    int error = syncEach(files, SyncStep::startWriteBack);
    if (error == 0)
        error = syncEach(files, SyncStep::syncData);
    if (error == 0)
        error = syncEach(made, SyncStep::syncFolder);
    return error;
}

} // namespace

ZipStatus makeZipArchive(const QString &folder, const QString &archive)
{
    if (!DirectoryListing::isDirectory(folder))
        return unexpected(fileError(kPackFailed, ENOTDIR, u"读取"_s, folder));
    QList<ZipEntrySource> entries;
    DirectoryListing::walk(
        folder,
        [&entries](const DirectoryListing::Entry &entry, const QString &relative) {
            // An item that is neither a folder nor a regular file gets no entry and does not fail
            // the packing. Returning isDirectory has the walk go down into folders only.
            if (entry.isDirectory)
                entries.append(ZipEntrySource::folderEntry(relative));
            else if (entry.isRegularFile)
                entries.append(ZipEntrySource::fileEntry(relative, entry.path));
            return entry.isDirectory;
        },
        DirectoryListing::Hidden::include);
    // The folder's own name becomes the top folder in the archive, so the path has to come without
    // a closing slash, for which QFileInfo gives an empty name.
    return makeZipArchive(QFileInfo(folder).fileName(), entries, archive);
}

ZipStatus makeZipArchive(const QString &topName, const QList<ZipEntrySource> &entries, const QString &archive,
                         const ZipEntryObserver &observer, const ZipTrailingEntries &trailingEntries)
{
    const QFileInfo target(archive);
    const QString folder = target.absolutePath();
    // In the same folder as the target, hence on the same file system, which the rename at the end
    // depends on.
    const QString temporary = TextFile::temporarySiblingName(folder, target.fileName());
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    FileDescriptor output(
        ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (output.get() < 0)
        return unexpected(fileError(kPackFailed, errno, u"写入"_s, archive));

    ZipStatus written = writeArchive(topName, entries, output.get(), archive, observer, trailingEntries);
    // The sync comes before the rename: in the other order a power cut could leave the archive's
    // name on a file whose data never reached the disk.
    if (written && ::fsync(output.get()) != 0)
        written = unexpected(fileError(kPackFailed, errno, u"写入"_s, archive));
    // The file is closed whatever happened before; its error counts only when there is no earlier
    // one to report.
    if (const int error = output.close(); written && error != 0)
        written = unexpected(fileError(kPackFailed, error, u"写入"_s, archive));
    // Only a complete archive takes the path; a link standing there is
    // replaced, never written through.
    if (written && ::rename(temporaryPath.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        written = unexpected(fileError(kPackFailed, errno, u"写入"_s, archive));
    // Only the temporary file goes; an archive that stood at the path before is still there
    // unchanged.
    if (!written) {
        ::unlink(temporaryPath.constData());
        return written;
    }
    (void)TextFile::syncFolderEntries(folder);
    return {};
}

// Writes straight to the final path, without a temporary file or a top folder. The file must not
// exist yet: O_EXCL fails with EEXIST and leaves the existing one alone.
ZipStatus writeNewZipArchive(const QList<ZipPiecesEntry> &entries, const QString &file, int compressionLevel)
{
    const QByteArray path = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    FileDescriptor output(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (output.get() < 0)
        return unexpected(fileError(kPackFailed, errno, u"写入"_s, file));
    ZipStatus written =
        writeArchiveWith(output.get(), file, compressionLevel, [&](const Packing &packing) -> ZipStatus {
            for (const ZipPiecesEntry &source : entries) {
                // The header needs the total before the first piece is written: pieces of 10, 0
                // and 5 bytes declare 15.
                qint64 size = 0;
                for (const QByteArray &piece : source.pieces)
                    size += piece.size();
                Entry entry = newEntry(source.path.toUtf8(), AE_IFREG, 0644, size, currentTime());
                if (auto header = writeHeader(packing, entry.get()); !header)
                    return header;
                for (const QByteArray &piece : source.pieces) {
                    if (auto data = writeData(packing, piece.constData(), size_t(piece.size())); !data)
                        return data;
                }
            }
            return {};
        });
    if (written && ::fsync(output.get()) != 0)
        written = unexpected(fileError(kPackFailed, errno, u"写入"_s, file));
    if (const int error = output.close(); written && error != 0)
        written = unexpected(fileError(kPackFailed, error, u"写入"_s, file));
    // Reached only when the open above created the file, so nothing of anybody else's is removed.
    if (!written)
        ::unlink(path.constData());
    return written;
}

ZipResult<QString> makeZipArchive(const QString &topName, const QList<ZipEntrySource> &entries, const QString &folder,
                                  const ZipEntryObserver &observer, const ZipArchivePlacement &placement)
{
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString temporary = TextFile::temporarySiblingName(base, u"archive.zip"_s);
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    FileDescriptor output(
        ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (output.get() < 0)
        return unexpected(fileError(kPackFailed, errno, u"写入"_s, base));
    // For the failures from here on, so that none of them leaves the temporary file behind.
    auto discard = [&](ZipArchiveError error) -> ZipResult<QString> {
        ::unlink(temporaryPath.constData());
        return unexpected(std::move(error));
    };

    ZipStatus written = writeArchive(topName, entries, output.get(), base, observer, placement.trailingEntries,
                                     placement.compressionLevel);
    if (written && ::fsync(output.get()) != 0)
        written = unexpected(fileError(kPackFailed, errno, u"写入"_s, base));
    if (const int error = output.close(); written && error != 0)
        written = unexpected(fileError(kPackFailed, error, u"写入"_s, base));
    // Runs on the finished, synced and closed file while it still has its temporary name, so an
    // archive that fails the check never appears under its final one.
    if (written && placement.check)
        written = placement.check(temporary);
    if (!written)
        return discard(written.error());

    // The name is taken without replacing anything: an item that appeared
    // there meanwhile makes the placement choose again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Asked again on each attempt, so the callback has to offer another name once one is
        // taken; an empty one gives up. The path has to be on the same file system as `folder`,
        // since neither a rename nor a link crosses over.
        const QString target = placement.path ? placement.path() : QString();
        if (target.isEmpty())
            return discard(makeError(kPackFailed, EINVAL, u"没有可用的压缩包文件名"_s));
        const QByteArray targetPath = QFile::encodeName(target);
        int moved =
            ::renameat2(AT_FDCWD, temporaryPath.constData(), AT_FDCWD, targetPath.constData(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No such flag on this file system: a hard link never replaces either.
            moved = ::link(temporaryPath.constData(), targetPath.constData());
            // After the link the file has two names; the temporary one goes only now, because a
            // failed link still needs it for the next attempt.
            if (moved == 0)
                ::unlink(temporaryPath.constData());
        }
        if (moved == 0) {
            (void)TextFile::syncFolderEntries(base);
            return target;
        }
        // A taken name is the one error worth another attempt; any other would most likely just
        // repeat itself.
        if (errno != EEXIST)
            return discard(fileError(kPackFailed, errno, u"写入"_s, target));
    }
    return discard(makeError(kPackFailed, EEXIST, u"没有可用的压缩包文件名"_s));
}

ZipResult<QList<ZipEntryInfo>> listZipArchive(const QString &archive)
{
    const Utf8Names utf8;
    // One unsafe, encrypted or unreadable entry refuses the whole listing, so the result is never
    // a partial one. A name that occurs twice is listed twice.
    auto headers = readHeaders(archive);
    if (!headers)
        return unexpected(headers.error());
    QList<ZipEntryInfo> entries;
    entries.reserve(headers->size());
    for (const Header &header : std::as_const(*headers)) {
        if (!header.skipped)
            entries.append(ZipEntryInfo{header.path, header.isFolder, header.size});
    }
    return entries;
}

namespace {

// The data of the entry the reader stands at, at most `maxBytes` and within
// the archive's budget; exactly its declared size.
ZipResult<QByteArray> entryData(archive *handle, archive_entry *entry, const QString &path, qint64 maxBytes,
                                UnpackAllowance &allowance)
{
    const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    const auto tooLarge = [&] {
        // The limit is shown in whole megabytes, rounded down: 2621440 bytes, which is 2.5 MB,
        // appears as 2.
        return makeError(kUnpackFailed, EFBIG, u"压缩包条目“%1”超过 %2 MB"_s.arg(path).arg(maxBytes / (1024 * 1024)));
    };
    // Both checks come before the reserve below, which would otherwise allocate whatever the
    // header claims.
    if (declared > maxBytes)
        return unexpected(tooLarge());
    if (ZipStatus within = allowance.checkDeclared(declared); !within)
        return unexpected(within.error());
    QByteArray bytes;
    bytes.reserve(declared);
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t count = archive_read_data(handle, buffer, sizeof buffer);
        if (count == ARCHIVE_WARN) // its CRC or sizes do not match
            return unexpected(damagedEntry(path));
        if (count < 0)
            return unexpected(archiveError(kUnpackFailed, handle));
        if (count == 0)
            break;
        // Tested again on the real bytes, because the entry may hold more than it declares.
        if (bytes.size() + count > maxBytes)
            return unexpected(tooLarge());
        if (ZipStatus taken = allowance.take(count); !taken)
            return unexpected(taken.error());
        bytes.append(buffer, count);
    }
    // Covers both directions: data that ended early and data that went past the declared size
    // without reaching maxBytes.
    if (bytes.size() != declared)
        return unexpected(damagedEntry(path));
    return bytes;
}

} // namespace

qint64 ZipUnpackBudget::limitFor(qint64 archiveBytes) const
{
    // A vouched size replaces both the ratio and the cap instead of being combined with them; a
    // negative one counts as 0.
    if (vouchedBytes)
        return qMax<qint64>(*vouchedBytes, 0);
    return unvouchedLimitFor(archiveBytes);
}

qint64 ZipUnpackBudget::unvouchedLimitFor(qint64 archiveBytes) const
{
    constexpr qint64 kPackageBase = 1'000'000'000; // 1 GB
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    archiveBytes = qMax<qint64>(archiveBytes, 0);
    // The division tests for overflow before the multiplication, and an overflowing product
    // becomes the maximum, which leaves the decision to the other limit.
    const qint64 byRatio = archiveBytes > kMax / kZipUnpackRatio ? kMax : archiveBytes * kZipUnpackRatio;
    qint64 own = cap;
    if (capFollowsReplaced) {
        // With 500 MB to be replaced and an archive of 200 MB the larger is 500 MB, and the cap
        // becomes 1 GB + 4 x 500 MB = 3 GB. The stricter of this and the limit by ratio applies.
        const qint64 larger = qMax<qint64>(qMax<qint64>(replacedBytes, 0), archiveBytes);
        own = saturatingSum(kPackageBase, larger > kMax / 4 ? kMax : larger * 4);
    }
    return qMin(byRatio, own);
}

ZipStatus checkZipUnpackBudget(const QList<ZipEntryInfo> &entries, const QString &archive,
                               const ZipUnpackBudget &budget)
{
    qint64 declared = 0;
    for (const ZipEntryInfo &entry : entries) {
        if (!entry.isFolder)
            declared = saturatingSum(declared, entry.size);
    }
    // A fresh allowance, used for this one comparison: it unpacks nothing, and extractZipArchive
    // makes its own check again.
    return UnpackAllowance(archive, budget).checkDeclared(declared);
}

ZipResult<QByteArray> readZipEntry(const QString &archive, const QString &path, qint64 maxBytes)
{
    const Utf8Names utf8;
    auto reader = openReader(archive);
    if (!reader)
        return unexpected(reader.error());
    UnpackAllowance allowance(archive, {});
    archive_entry *entry = nullptr;
    for (;;) {
        // Reads the raw headers and not through nextHeader, so an unsafe or unreadable name
        // elsewhere in the archive does not stand in the way of the entry asked for.
        const int status = archive_read_next_header(reader->get(), &entry);
        if (status == ARCHIVE_EOF)
            return unexpected(makeError(kUnpackFailed, ENOENT, u"压缩包中没有“%1”"_s.arg(path)));
        if (status < ARCHIVE_WARN)
            return unexpected(archiveError(kUnpackFailed, reader->get()));
        std::optional<QString> name = entryName(entry);
        // `path` has to be in the normalized form: “书/a.md” also finds an entry stored as
        // “书//a.md”, but not the other way round. The first match ends the search.
        if (!name || archive_entry_filetype(entry) != AE_IFREG || normalizedEntryPath(*name) != path)
            continue;
        if (archive_entry_is_encrypted(entry))
            return unexpected(makeError(kUnpackFailed, 1, u"压缩包条目已加密："_s + path));
        return entryData(reader->get(), entry, path, maxBytes, allowance);
    }
}

ZipResult<ZipEntryAndCount> readZipEntryAndCount(const QString &archive, const QString &path, qint64 maxBytes)
{
    const Utf8Names utf8;
    auto reader = openReader(archive);
    if (!reader)
        return unexpected(reader.error());
    UnpackAllowance allowance(archive, {});
    ZipEntryAndCount found;
    bool read = false;
    archive_entry *entry = nullptr;
    for (;;) {
        // Goes through nextHeader up to the end of the archive, since the count needs every entry;
        // unlike in readZipEntry, one unsafe entry anywhere fails the call.
        auto header = nextHeader(reader->get(), &entry);
        if (!header)
            return unexpected(header.error());
        if (!*header)
            break;
        if (found.entryCount == kMaxZipEntries)
            return unexpected(makeError(kUnpackFailed, 1, u"压缩包条目超过 %1 个"_s.arg(kMaxZipEntries)));
        const Header &item = **header;
        if (item.skipped)
            continue;
        ++found.entryCount;
        // Once the entry is read, a second one of the same name is only counted.
        if (read || item.isFolder || item.path != path)
            continue;
        auto bytes = entryData(reader->get(), entry, path, maxBytes, allowance);
        if (!bytes)
            return unexpected(bytes.error());
        found.bytes = std::move(*bytes);
        read = true;
    }
    if (!read)
        return unexpected(makeError(kUnpackFailed, ENOENT, u"压缩包中没有“%1”"_s.arg(path)));
    return found;
}

ZipStatus extractZipArchive(const QString &archive, const QString &destination, const ZipUnpackBudget &budget,
                            ZipSync sync, const std::function<void()> &whileSyncing, const QStringList &leftOut)
{
    const Utf8Names utf8;
    auto headers = readHeaders(archive);
    if (!headers)
        return unexpected(headers.error());
    qint64 declared = 0;
    for (const Header &header : std::as_const(*headers)) {
        // Files named in leftOut are included, so the limit and the free space are judged by the
        // whole archive, not by the part to be written.
        if (!header.skipped && !header.isFolder)
            declared = saturatingSum(declared, header.size);
    }
    UnpackAllowance allowance(archive, budget);
    if (ZipStatus within = allowance.checkDeclared(declared); !within)
        return within;
    const auto available = freeBytesFor(destination);
    // Unknown free space passes here, and a full disk would then show while writing; checkDisk is
    // stricter and refuses it for a size that needs the record's word.
    if (available && declared > *available)
        return unexpected(ZipArchiveError{ENOSPC, u"压缩包过大，临时文件夹空间不足"_s});
    if (ZipStatus within = allowance.checkDisk(declared, available); !within)
        return within;
    for (const Header &header : std::as_const(*headers)) {
        if (header.skipped || header.isFolder || leftOut.contains(header.path))
            continue;
        // Sizes are compared for all files before anything is written; hashes can only follow
        // while decoding. A file that the record does not name passes.
        if (const ZipEntryCheck *check = allowance.checkOf(header.path); check && check->size != header.size)
            return unexpected(
                allowance.differs(header.path, u"清单记 %1 字节，包内为 %2 字节"_s.arg(check->size).arg(header.size)));
    }

    // Has to be asked before ensureFolder makes the folder: on failure only a destination created
    // by this call is removed.
    const bool existed = QFileInfo::exists(destination);
    if (auto made = TextFile::ensureFolder(destination); !made)
        return unexpected(makeError(kUnpackFailed, EIO, made.error().message));
    // Taken after the folder was made, because canonicalFilePath is empty for a path that does not
    // exist.
    const QString folder = QFileInfo(destination).canonicalFilePath();
    const QString working = hiddenWorkingFolder(folder);
    const QByteArray base = QFile::encodeName(working);
    // The names already moved up. A failure takes back exactly these, so whatever else was in the
    // destination stays.
    QStringList moved;
    auto fail = [&](ZipArchiveError error) -> ZipStatus {
        (void)FileItems::removeItem(working);
        for (const QString &name : std::as_const(moved))
            (void)FileItems::removeItem(folder + u'/' + name);
        // rmdir removes only an empty folder, so something that another process put there
        // meanwhile keeps it alive.
        if (!existed)
            QDir().rmdir(folder);
        return unexpected(std::move(error));
    };
    // 0700 keeps other users out of the half-unpacked content; the items moved up have the modes
    // they were created with.
    if (::mkdir(base.constData(), 0700) != 0)
        return fail(fileError(kUnpackFailed, errno, u"写入"_s, destination));
    auto unpacked = unpackInto(archive, base, sync, allowance, leftOut);
    if (!unpacked)
        return fail(unpacked.error());

    // The top-level entries move up into the destination, never over
    // something that is already there.
    const auto top = DirectoryListing::list(working, -1, DirectoryListing::Hidden::include);
    for (const DirectoryListing::Entry &entry : top.value_or(QList<DirectoryListing::Entry>())) {
        if (auto placed = TextFile::moveWithoutReplacing(entry.path, folder + u'/' + entry.name); !placed)
            return fail(makeError(kUnpackFailed, EEXIST, placed.error().message));
        // Noted only after the move succeeded: an item that was already there and blocked the move
        // must not be deleted by `fail`.
        moved.append(entry.name);
    }
    ::rmdir(base.constData());
    // The caller's work is run in this case too, simply on this thread and with nothing beside it.
    if (sync == ZipSync::none) {
        if (whileSyncing)
            whileSyncing();
        return {};
    }
    // The files are synced under the paths they now have; the caller's work
    // runs beside that, and both are done before this returns.
    std::optional<std::thread> beside;
    // The callback runs on another thread here, so it must not rely on the caller's thread, nor
    // let an exception out, which would end the process.
    if (whileSyncing)
        beside.emplace(whileSyncing);
    const int error = syncUnpacked(*unpacked, QFile::encodeName(folder));
    // Joined before the error is looked at: `fail` removes the unpacked items, which the callback
    // may still be using, and a thread left unjoined would end the process.
    if (beside)
        beside->join();
    if (error != 0)
        return fail(fileError(kUnpackFailed, error, u"写入"_s, destination));
    // Secures the names that were moved up into the destination; without it the synced files might
    // not be found there after a power cut.
    if (Status synced = TextFile::syncFolderEntries(folder); !synced)
        return fail(makeError(kUnpackFailed, EIO, synced.error().message));
    return {};
}
