#pragma once

#include <limits>

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "app/AppError.h"
#include "app/FileStamp.h"


// Reading and writing whole files the one way the project does it: strict
// UTF-8 (a leading BOM dropped, anything invalid reported as "not UTF-8",
// never read as mojibake), size-capped reads of regular files only, and
// atomic writes that leave either the old file or the complete new one.
//
// An atomic write creates a hidden sibling ".<name>.norvelle-tmp-<12 hex>",
// writes and syncs its data (checking the result), renames it over the
// target and syncs the folder, so a reported save survives a power cut.
// Folders it creates are synced into their parents the same way.
namespace TextFile {

inline constexpr qint64 kDefaultReadLimit = 64LL * 1024 * 1024;

// A regular file open for reading, opened without blocking and checked on
// the open descriptor: a FIFO or a device (also one swapped in for the file
// after a check by name, or reached through a link) is refused with
// Code::NotAFile instead of stalling the caller in open() or read().
class ReadHandle
{
public:
    static Result<ReadHandle> open(const QString &path);
    ReadHandle(ReadHandle &&other) noexcept;
    ReadHandle &operator=(ReadHandle &&other) noexcept;
    ReadHandle(const ReadHandle &) = delete;
    ReadHandle &operator=(const ReadHandle &) = delete;
    ~ReadHandle();

    // The size measured at open.
    qint64 size() const { return m_size; }
    // The stamp of the opened file itself, from the status the open took of
    // it (not of its path); none when it has none.
    std::optional<FileStamp> stamp() const { return m_stamp; }
    // Up to `maxBytes` more bytes; fewer only at the end, none after it. A
    // read that stops short exactly at the size measured at open is taken
    // as the end without asking again.
    Result<QByteArray> read(qint64 maxBytes);

private:
    ReadHandle(int fd, QString path, qint64 size);
    int m_fd = -1;
    QString m_path;
    qint64 m_size = 0;
    qint64 m_position = 0;
    std::optional<FileStamp> m_stamp;
};

// While a hold lives, the whole and prefix reads below (readBytes,
// readUtf8, readPrefixBytes, readTextPrefix) of a file below its folder
// (not in `.norvelle`) keep the bytes read, with the file's stamp, and a
// later read of the file takes them while its stamp is still the same: the
// readers of an open (the outline detection, the chapter index, the
// identity digests, the overview, the search index, the manuscript build,
// the memory hierarchy) each want every chapter, and the disk is read once.
// A file changed within the stamp's settle margin before its read is not
// kept, nor one over 8 MB, nor more than 96 MB in all. The last hold of a
// folder drops what was kept below it. Any thread.
class ReadHold
{
public:
    static std::shared_ptr<ReadHold> below(const QString &folder);
    ~ReadHold();
    Q_DISABLE_COPY_MOVE(ReadHold)

private:
    explicit ReadHold(QString folder);
    QString m_folder;
};

// Reads only regular files: a FIFO, a device or a socket (also through a
// link) is refused with Code::NotAFile without blocking.
Result<QByteArray> readBytes(const QString &path, qint64 maxBytes = kDefaultReadLimit);
// The same, with the stamp of the file read, taken when it was opened: a
// reader that needs both makes no status call by path.
Result<QByteArray> readBytesAndStamp(const QString &path, qint64 maxBytes, std::optional<FileStamp> &stamp);
Result<QString> readUtf8(const QString &path, qint64 maxBytes = kDefaultReadLimit);

// Strict decode; gives no value for bytes that are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes);
// Whether `bytes` are valid UTF-8 exactly as decodeUtf8 judges them, without
// building the text.
bool isValidUtf8(QByteArrayView bytes);

// Reading the head of a text without reading all of it.
//
// How much of the file a prefix read looks at beyond the prefix's bytes.
enum class PrefixScope {
    // The rest is read too (in chunks, nothing kept): a file that is not
    // valid UTF-8 further on gives no value.
    wholeFileValid,
    // Only the bytes the prefix can take are read: the cost does not grow
    // with the file, and nothing past them is judged.
    prefixOnly,
};

// The bytes that the first `characters` user-perceived characters of a
// regular file can take, and whether they are the whole file.
struct PrefixBytes {
    QByteArray bytes;
    bool wholeFile = false;
};
std::optional<PrefixBytes> readPrefixBytes(const QString &path, qsizetype characters, PrefixScope scope);
// Decodes such bytes as strict UTF-8 (an incomplete sequence at a cut end
// dropped, a leading BOM too) and keeps the first `characters` of them.
std::optional<QString> decodePrefix(PrefixBytes prefix, qsizetype characters);

struct TextPrefix {
    QString text;
    // The text is the whole file (nothing was left unread or cut off).
    bool wholeFile = false;
};
// The first `characters` user-perceived characters of a regular file read as
// strict UTF-8; no value when it cannot be opened (a FIFO or device is
// refused at once) or is not UTF-8 as far as `scope` looks.
std::optional<TextPrefix> readTextPrefix(const QString &path, qsizetype characters,
                                         PrefixScope scope = PrefixScope::wholeFileValid);

struct WriteOptions {
    bool createParentFolders = true;
    // A write that would produce identical bytes leaves the file untouched.
    bool skipIdentical = true;
    // false: neither the data nor the folder entry is synced. Only for files
    // of a fresh hidden folder that is synced whole (syncFileSystemOf)
    // before it is moved into place.
    bool syncToDisk = true;
};

// Returns whether the file was (re)written; false when identical bytes were kept.
Result<bool> writeAtomically(const QString &path, const QByteArray &bytes, WriteOptions options = {});
Result<bool> writeUtf8Atomically(const QString &path, const QString &text, WriteOptions options = {});

// Writes `text` unless the file already reads (as UTF-8) as exactly that
// text; parent folders are created. Returns whether it wrote.
Result<bool> writeTextIfChanged(const QString &text, const QString &path);

// Copies `source` to `target` in chunks; the target is replaced atomically
// (an existing one stays as it was when anything fails). Only `syncToDisk`
// of the options is looked at. A source larger than `maxBytes`, when it is
// measured or while it is read, is refused (tooLarge) and nothing is written.
Status copyAtomically(const QString &source, const QString &target, WriteOptions options = {},
                      qint64 maxBytes = std::numeric_limits<qint64>::max());

// Syncs everything written to the file system that holds `path` (a folder).
Status syncFileSystemOf(const QString &path);

// For a test program that ends itself at a chosen write: called after each
// atomic replace (writeAtomically, copyAtomically, writeNewFile) has renamed its file
// into place, with the path written, on the writing thread. Set before any
// write starts; nullptr removes it.
using ReplaceObserver = void (*)(const QString &path);
void setReplaceObserver(ReplaceObserver observer);

// Moves a file or folder to `target` in one step, never replacing what is
// already there (AlreadyExists when something is).
Status moveWithoutReplacing(const QString &source, const QString &target);

// Creates `folder` with its missing parents.
Status ensureFolder(const QString &folder);

// Syncs a folder's entries to disk (after renames into it).
Status syncFolderEntries(const QString &folder);

// Writes a file that must not exist yet and syncs its data: staged in a
// temporary sibling and moved in without replacing, so `path` holds the
// whole file or nothing, also after a kill; the folder's entries are the
// caller's to sync.
Status writeNewFile(const QString &path, const QByteArray &bytes);

// The error of a reader handed something other than a regular file.
AppError notARegularFile(const QString &path);
// The error of a write refused because it would make the file larger than
// its reader reads ("“<name>”过大：写入后将超过读取上限 N MB，未写入").
AppError pastReadLimit(const QString &path, qint64 readLimit = kDefaultReadLimit);
// "“<file name>”过大（<size> MB，上限 <limit> MB）" (Code::TooLarge).
AppError tooLarge(const QString &path, qint64 size, qint64 limit);

// A new temporary sibling name of `fileName` in `folder`, and the other way:
// the real file's name of such a sibling, or "" for any other name.
QString temporarySiblingName(const QString &folder, const QString &fileName);
QString realFileOfTemporarySibling(const QString &fileName);

// Removes, under `root` (links not followed), the temporary siblings the
// atomic writer left behind when it was killed: only names of exactly that
// form, only when the real file stands beside them as a regular file (or,
// inside `root`'s .norvelle folder, where only the program's own stores
// live, also when it does not: a store's first write cut off), and only
// when the leftover is older than `minimumAgeSeconds`. Returns how many
// were removed.
int removeLeftoverTemporaries(const QString &root, qint64 minimumAgeSeconds = 300);

} // namespace TextFile
