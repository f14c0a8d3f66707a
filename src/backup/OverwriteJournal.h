#pragma once

// The journal of an overwrite restore: written through the store writer
// after every item is staged in the incoming folder and before the first
// item takes its place, removed after the last. A process ended in between
// leaves it; the next open settles it before any store is read, finishing
// the remaining renames from the staged items or putting the replaced ones
// back. A journal acts only on what it can prove: a marker in its incoming
// folder whose identity (with its birth time, which no copy carries) it
// records, the vault's and the incoming folder's identities, and for each
// item the new item it staged and what stood at its place, by identity and
// by the files each held; the settle moves nothing it finds there under
// another identity, reads and moves only through real folders of the vault,
// and keeps every file that differs from what it recorded. Plain functions
// of paths, any thread.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/Json.h"

// What a rename keeps and a copy cannot carry: device, inode and, where the
// file system keeps one, the birth time (nanoseconds since the epoch; 0
// where there is none). `changed` (the status change time) is the marker's
// only: where there is no birth time, a copy still cannot set it.
struct OverwriteJournalIdentity {
    qint64 device = 0;
    qint64 inode = 0;
    qint64 born = 0;
    qint64 changed = 0;
    friend bool operator==(const OverwriteJournalIdentity &, const OverwriteJournalIdentity &) = default;

    static constexpr auto jsonFields()
    {
        using R = OverwriteJournalIdentity;
        return std::tuple{json::field("device", &R::device), json::field("inode", &R::inode),
                          json::field("born", &R::born), json::field("changed", &R::changed).withDefault()};
    }
};

// A file an item held: its path below the item ("" for an item that is a
// file itself), its size, modification time (nanoseconds) and inode.
struct OverwriteJournalFile {
    QString path;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 inode = 0;
    friend bool operator==(const OverwriteJournalFile &, const OverwriteJournalFile &) = default;

    static constexpr auto jsonFields()
    {
        using R = OverwriteJournalFile;
        return std::tuple{json::field("path", &R::path), json::field("size", &R::size),
                          json::field("modified", &R::modified), json::field("inode", &R::inode)};
    }
};

struct OverwriteJournalItem {
    QString relative; // vault-relative
    // The new item's name in the incoming folder; "" when the item goes
    // (then `aside` names where it is set aside there).
    QString staged;
    QString aside;
    // The new item's identity: a rename keeps it, so the item at its place
    // tells whether it was put there.
    qint64 device = 0;
    qint64 inode = 0;
    bool replaces = false; // something stood at the item's place
    // What stood at the item's place when the journal was written (the item
    // replaced, or the one that goes): a rename keeps its identity, so what
    // is found at the place, in the incoming folder or beside it tells
    // whether it is that item (absent from a journal of version 1). A folder is told by device and inode only
    // (its stamp changes with every entry made in it); a file also by its
    // size and its modification time (nanoseconds since the epoch).
    qint64 replacedDevice = 0;
    qint64 replacedInode = 0;
    qint64 replacedSize = 0;
    qint64 replacedModified = 0;
    // Version 3: the birth times of both (0 where the file system keeps
    // none), and the files each held, so that what the writer changed in
    // either after the journal is told from what the restore staged.
    qint64 born = 0;
    qint64 replacedBorn = 0;
    QList<OverwriteJournalFile> stagedFiles;
    QList<OverwriteJournalFile> replacedFiles;
    friend bool operator==(const OverwriteJournalItem &, const OverwriteJournalItem &) = default;

    static constexpr auto jsonFields()
    {
        using R = OverwriteJournalItem;
        return std::tuple{json::field("relative", &R::relative),
                          json::field("staged", &R::staged),
                          json::field("aside", &R::aside),
                          json::field("device", &R::device),
                          json::field("inode", &R::inode),
                          json::field("replaces", &R::replaces),
                          json::field("replacedDevice", &R::replacedDevice).withDefault(),
                          json::field("replacedInode", &R::replacedInode).withDefault(),
                          json::field("replacedSize", &R::replacedSize).withDefault(),
                          json::field("replacedModified", &R::replacedModified).withDefault(),
                          json::field("born", &R::born).withDefault(),
                          json::field("replacedBorn", &R::replacedBorn).withDefault(),
                          json::field("stagedFiles", &R::stagedFiles).withDefault(),
                          json::field("replacedFiles", &R::replacedFiles).withDefault()};
    }
};

struct OverwriteJournal {
    // 2: the replaced items' identities. A journal of version 1 proves no
    // removal and no replaced item, so it moves nothing of them.
    // 3: the marker, the folders' identities, birth times and the files the
    // items held. A journal before it proves no incoming folder its own and
    // is set aside unexecuted.
    qint64 schemaVersion = 3;
    QString incoming;                  // vault-relative: ".norvelle/restore-incoming-<uuid>"
    QList<OverwriteJournalItem> items; // in the order they are placed
    // Written by writeOverwriteJournal: the marker's content and identity,
    // the vault folder's and the incoming folder's identities, and the files
    // of the incoming folder that no item names (the unpacked backup's rest).
    QString token;
    OverwriteJournalIdentity marker;
    OverwriteJournalIdentity vault;
    OverwriteJournalIdentity staging;
    QList<OverwriteJournalFile> unpackedFiles;
    friend bool operator==(const OverwriteJournal &, const OverwriteJournal &) = default;

    static constexpr auto jsonFields()
    {
        using R = OverwriteJournal;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("incoming", &R::incoming),
                          json::field("items", &R::items),
                          json::field("token", &R::token).withDefault(),
                          json::field("marker", &R::marker).withDefault(),
                          json::field("vault", &R::vault).withDefault(),
                          json::field("staging", &R::staging).withDefault(),
                          json::field("unpackedFiles", &R::unpackedFiles).withDefault()};
    }
};

// The identity of what stands at `path` itself (links not followed).
std::optional<OverwriteJournalIdentity> itemIdentity(const QString &path);
// Records in `item` what stands at `path` (the item to be replaced or
// removed): its identity and the files it holds; false when nothing stands
// there.
bool recordReplacedIdentity(OverwriteJournalItem &item, const QString &path);
// Records in `item` the new item staged at `path`: its identity and the
// files it holds; false when nothing stands there.
bool recordStagedIdentity(OverwriteJournalItem &item, const QString &path);

// Writes the marker into the journal's incoming folder (made when missing),
// records it, the vault folder, the incoming folder and the files there that
// no item names, then writes the journal through the store writer.
Status writeOverwriteJournal(const QString &root, OverwriteJournal journal);
Status removeOverwriteJournal(const QString &root);

// What settling an interrupted overwrite did.
struct SettledOverwrite {
    // "已完成上次中断的覆盖恢复", "已撤回上次中断的覆盖恢复", why neither
    // could be done (the journal then stays), or what a journal that proves
    // nothing was found to name (it is then set aside, unexecuted); "" when
    // none was pending.
    QString line;
    bool settled = false; // the journal is gone (removed or set aside)
    // The incoming folder, holding only what neither restore nor vault
    // needs any more, for the caller to remove off the main thread; "" when
    // nothing is to be removed.
    QString incoming;
};
// At a vault open, before any store is read: an overwrite its journal shows
// interrupted is finished when every item not yet in place is still staged
// and its place holds what the journal names (or nothing, or an empty
// folder made meanwhile), else set back when every replaced item is still
// kept; the journal then goes. What the writer changed or added in an item
// that goes into the incoming folder after the journal, and anything there
// the restore did not stage, is kept under ".norvelle/restore-kept-<uuid>"
// and named (the program's own stores excepted: what changed there after
// the journal is the restoring program's, and goes). A journal that cannot
// be read, names a path that leaves the vault or anything but a real
// folder, or of which nothing proves it this vault's (copied with the vault,
// moved from another, written by hand) moves nothing: its incoming folders,
// which may hold originals, are kept under ".norvelle/restore-kept-<uuid>",
// then it is set aside beside itself (".unproven-<stamp>"); when a folder
// cannot be renamed it stays where it is.
SettledOverwrite settleInterruptedOverwrite(const QString &root);

// The incoming folder a journal of the vault at `root` still needs
// (absolute): none when there is no journal, "" when there is one whose
// folder cannot be told (then every incoming folder is kept).
std::optional<QString> overwriteJournalFolder(const QString &root);
