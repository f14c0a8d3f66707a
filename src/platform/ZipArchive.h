#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/Expected.h"

// Every ZIP the program writes or reads (backups, migration, diagnostics and
// style packages), over libarchive. Plain functions of paths: any thread may
// call them, several at once on different paths; callers run them on the
// pool and publish on the main thread.
//
// Written archives hold one top-level folder with everything below it,
// deflate level 6, UTF-8 names flagged; only folders and regular files go
// in (links and special files are never followed or stored). The archive is
// written into a hidden sibling and renamed over its path only when it is
// complete, so a failed write leaves an earlier file there as it was.
//
// Reading lists the headers first and refuses the whole archive when an
// entry could leave the destination (an absolute name, a ".." component, a
// link, a device), when it has more than kMaxZipEntries entries, when its
// declared unpacked size exceeds its unpack budget (ZipUnpackBudget) or the
// destination's free space, or when an entry declares another size than the
// package's own record names; nothing is left behind then, nor when a
// recorded entry's bytes turn out to hash otherwise. An entry whose data
// ends before its declared size is damaged ("ZIP 条目已损坏：" + name), never
// padded. Entries of the macOS "__MACOSX/" area and "._" files are skipped.
// Names without the UTF-8 flag that are not UTF-8 are read as GB18030
// (archives made on Chinese Windows).

inline constexpr qsizetype kMaxZipEntries = 200'000;

// No archive unpacks to more than this many times its own size.
inline constexpr qint64 kZipUnpackRatio = 100;

// What a package's own record says one file entry holds.
struct ZipEntryCheck {
    qint64 size = 0;
    QString sha256; // hexadecimal, either case
};

// How much one read of an archive may unpack: the declared sizes of its
// file entries together, at most kZipUnpackRatio times the archive's size
// and at most the reader's own cap, or what the package's own record
// vouches for. Checked from the headers before anything
// is written and again on the bytes as they are written; a package beyond it
// is refused naming the package ("备份包“x.zip”解压后有 3.9 GB，超过上限
// 1.2 GB，未解压任何文件").
struct ZipUnpackBudget {
    QString package; // what the refusal calls the archive: "备份包", "项目迁移包", …; "压缩包" when empty
    qint64 cap = std::numeric_limits<qint64>::max(); // the reader's own cap
    // For a package that replaces something (a vault restored over): the
    // cap follows the larger of that and the archive itself.
    bool capFollowsReplaced = false;
    qint64 replacedBytes = 0;

    // The cap of backups and migration packages: 1 GiB plus four times the
    // larger of what the package replaces (the vault restored over; nothing
    // for a new vault) and the archive's size.
    static ZipUnpackBudget replacing(QString package, qint64 replacedBytes)
    {
        return {std::move(package), 0, true, replacedBytes};
    }
    static ZipUnpackBudget capped(QString package, qint64 cap) { return {std::move(package), cap, false, 0}; }

    // For a package whose own record names the size of every file it holds
    // (a backup's manifest), which its reader has checked against the
    // archive's headers: the limit is that size, without the ratio or the
    // cap (a long repetitive chapter deflates far below a hundredth). A
    // size past what the package would have without its record (the
    // ratio, and the cap over `replacedBytes`) must also leave the margin
    // below of the destination's free space: the record proves what the
    // bytes are, not who wrote them (anyone can name the hash of 2 GB of
    // zeros).
    std::optional<qint64> vouchedBytes;
    static ZipUnpackBudget vouched(QString package, qint64 bytes, qint64 replacedBytes = 0)
    {
        ZipUnpackBudget budget = replacing(std::move(package), replacedBytes);
        budget.vouchedBytes = bytes;
        return budget;
    }

    // The files a package's own record names, by the path the listing
    // gives them: each such entry must declare that size (checked before
    // anything is written), and its bytes are hashed as they are written;
    // the first that differs stops the unpacking, and nothing of it is left.
    std::shared_ptr<const QHash<QString, ZipEntryCheck>> checkedEntries;
    // What the refusal of a package past its budget adds: why it has no larger one.
    QString refusalNote;
    ZipUnpackBudget withRefusalNote(QString note) &&
    {
        refusalNote = std::move(note);
        return std::move(*this);
    }

    // The most an archive of `archiveBytes` may unpack to.
    qint64 limitFor(qint64 archiveBytes) const;
    // The same without what the package's record vouches for.
    qint64 unvouchedLimitFor(qint64 archiveBytes) const;
};

// What a vouched size past the ratio leaves of the destination's free
// space: a tenth of it and 1 GB.
inline constexpr qint64 kZipDiskMarginBytes = 1'000'000'000;
inline constexpr qint64 kZipDiskMarginDivisor = 10;

// Domain "NORVELLEMigration"; the code is libarchive's (or the system's)
// error number, 1 when there is none. The description is the fixed text
// "ditto 压缩失败，状态码 " / "ditto 解压失败，状态码 " with the code, "：" and
// the reason, or one of the refusals ("压缩包含不安全条目：" + name,
// "压缩包过大，临时文件夹空间不足", the unpack budget's line naming the
// package), so callers put their own prefix before it.
struct ZipArchiveError {
    int code = 1;
    QString description;
    // When a file could not be read or the archive not written: the file
    // layer's own text ("读取“第1章.md”失败：…"), without the fixed lead.
    QString fileMessage;

    static QString domain() { return QStringLiteral("NORVELLEMigration"); }
};

template <typename T>
using ZipResult = Expected<T, ZipArchiveError>;
using ZipStatus = Expected<void, ZipArchiveError>;

// A file entry larger than this never hands its bytes to the observer.
inline constexpr qint64 kMaxSeenZipEntryBytes = 64LL * 1024 * 1024;

// One entry to write, below the archive's top-level folder.
struct ZipEntrySource {
    enum class Kind { folder, file, bytes };
    Kind kind = Kind::file;
    QString path;     // "01_正文卷/第1章.md": "/"-separated, no leading or trailing "/"
    QString file;     // Kind::file: the regular file read (a link there is refused)
    QByteArray bytes; // Kind::bytes: the content
    // The observer also receives the bytes written (up to kMaxSeenZipEntryBytes).
    bool handBytesToObserver = false;

    static ZipEntrySource folderEntry(QString path) { return {Kind::folder, std::move(path), {}, {}}; }
    static ZipEntrySource fileEntry(QString path, QString file)
    {
        return {Kind::file, std::move(path), std::move(file), {}};
    }
    static ZipEntrySource bytesEntry(QString path, QByteArray bytes)
    {
        return {Kind::bytes, std::move(path), {}, std::move(bytes)};
    }
};

// What was written for one file entry, from the bytes read for it.
struct ZipEntrySeen {
    QString path; // as in ZipEntrySource
    qint64 size = 0;
    QString sha256; // lower-case hex
    // The bytes, when the source asked for them and they are not too many.
    std::optional<QByteArray> bytes;
};
using ZipEntryObserver = std::function<void(const ZipEntrySeen &)>;

// `folder` as the archive's single top-level entry, with everything below it
// (hidden entries included; links and special files left out).
ZipStatus makeZipArchive(const QString &folder, const QString &archive);
// Entries written after every listed one, made from what the observer saw.
using ZipTrailingEntries = std::function<ZipResult<QList<ZipEntrySource>>()>;

// The entries as they are listed, below the top-level folder `topName`; every
// folder a path passes through must be listed before it. `observer` sees each
// file entry once it is written, `trailingEntries`' ones too.
ZipStatus makeZipArchive(const QString &topName, const QList<ZipEntrySource> &entries, const QString &archive,
                         const ZipEntryObserver &observer = {}, const ZipTrailingEntries &trailingEntries = {});

// An entry of writeNewZipArchive: its content in pieces written one after
// the other (a large text made in parallel is never joined into one copy).
struct ZipPiecesEntry {
    QString path; // "word/document.xml"
    QList<QByteArray> pieces;
};

// An archive holding `entries` at its top (no top-level folder), in the
// order given, written into the new file `file` (it must not exist yet) and
// synced, deflated at `compressionLevel` (1 fastest … 9 smallest); on failure
// the file is removed. For a container built on ZIP (a DOCX), whose writer
// stages the file as a hidden sibling and puts it in place itself.
ZipStatus writeNewZipArchive(const QList<ZipPiecesEntry> &entries, const QString &file, int compressionLevel = 6);

// A ZIP that is named only once it is written: the entries that depend on
// what the observer saw come last, and the finished archive is looked at
// before it takes its name.
struct ZipArchivePlacement {
    // Called after every listed entry was written; its entries follow them.
    ZipTrailingEntries trailingEntries;
    // Looks at the complete, synced archive at its hidden temporary path;
    // an error discards it.
    std::function<ZipStatus(const QString &temporary)> check;
    // The path the archive takes, in the folder it was written in; asked
    // again when something took that path meanwhile (nothing is replaced).
    std::function<QString()> path;
    // Deflate level, 1 fastest … 9 smallest.
    int compressionLevel = 6;
};
// Writes into a hidden temporary file in `folder`; nothing but that file is
// ever written, and it goes after any failure. Returns the path taken.
ZipResult<QString> makeZipArchive(const QString &topName, const QList<ZipEntrySource> &entries, const QString &folder,
                                  const ZipEntryObserver &observer, const ZipArchivePlacement &placement);

struct ZipEntryInfo {
    QString path; // "书/01_正文卷/第1章.md", no trailing "/"
    bool isFolder = false;
    qint64 size = 0; // declared unpacked size
};

// The entries' headers, in archive order (nothing is unpacked).
ZipResult<QList<ZipEntryInfo>> listZipArchive(const QString &archive);
// The declared sizes of the listed entries against the budget of `archive`
// (its size read from the file): the refusal when they add up past it. For
// a reader that lists an archive before it reads entries of it.
ZipStatus checkZipUnpackBudget(const QList<ZipEntryInfo> &entries, const QString &archive,
                               const ZipUnpackBudget &budget);
// The bytes of the entry at `path` (as listZipArchive names it); refused when
// it declares or holds more than `maxBytes` or more than kZipUnpackRatio
// times the archive's size.
ZipResult<QByteArray> readZipEntry(const QString &archive, const QString &path, qint64 maxBytes = 64LL * 1024 * 1024);
// readZipEntry and the number of entries listZipArchive would list, in one
// pass over the headers (each checked as a listing checks it).
struct ZipEntryAndCount {
    QByteArray bytes;
    qsizetype entryCount = 0;
};
ZipResult<ZipEntryAndCount> readZipEntryAndCount(const QString &archive, const QString &path,
                                                 qint64 maxBytes = 64LL * 1024 * 1024);
// Whether the unpacked files stand on disk when unpacking returns: `synced`
// starts each file's write-back as soon as it is written, then syncs every
// file and folder it made (only those, not the whole file system).
enum class ZipSync { none, synced };
// Unpacks the archive so its top-level entries appear inside `destination`
// (created when missing), within `budget`. On failure nothing of it is left
// there.
// `whileSyncing`, when given, runs on another thread once every entry stands
// in `destination`, while the sync runs (in the caller's thread without a
// sync); this returns when both are done. What it adds there it syncs itself
// (atomic writes); it changes nothing the archive put there.
// The file entries named in `leftOut` (as listZipArchive names them) are
// not unpacked: a package's own record of itself, say.
ZipStatus extractZipArchive(const QString &archive, const QString &destination, const ZipUnpackBudget &budget,
                            ZipSync sync = ZipSync::none, const std::function<void()> &whileSyncing = {},
                            const QStringList &leftOut = {});
