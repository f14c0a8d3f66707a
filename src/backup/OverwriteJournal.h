#pragma once

// The journal of an overwrite restore: written through the store writer
// after every item is staged in the incoming folder and before the first
// item takes its place, removed after the last. A process ended in between
// leaves it; the next open settles it before any store is read, finishing
// the remaining renames from the staged items or putting the replaced ones
// back. A journal acts only on what it can prove: each item names the new
// item it staged and what stood at its place, by identity, and the settle
// moves nothing it finds there under another identity. Plain functions of
// paths, any thread.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/Json.h"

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
                          json::field("replacedModified", &R::replacedModified).withDefault()};
    }
};

struct OverwriteJournal {
    // 2: the replaced items' identities. A journal of version 1 proves no
    // removal and no replaced item, so it moves nothing of them.
    qint64 schemaVersion = 2;
    QString incoming;                  // vault-relative: ".norvelle/restore-incoming-<uuid>"
    QList<OverwriteJournalItem> items; // in the order they are placed
    friend bool operator==(const OverwriteJournal &, const OverwriteJournal &) = default;

    static constexpr auto jsonFields()
    {
        using R = OverwriteJournal;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("incoming", &R::incoming),
                          json::field("items", &R::items)};
    }
};

// The device and inode of what stands at `path` itself (links not followed).
std::optional<std::pair<qint64, qint64>> itemIdentity(const QString &path);
// Records in `item` the identity of what stands at `path` (the item to be
// replaced or removed); false when nothing stands there.
bool recordReplacedIdentity(OverwriteJournalItem &item, const QString &path);

Status writeOverwriteJournal(const QString &root, const OverwriteJournal &journal);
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
// kept; the journal then goes. A journal of which nothing matches what is
// on disk (copied with the vault, written by hand) moves nothing: it is set
// aside beside itself (".unproven-<stamp>"), and its incoming folder, which
// may hold originals, is kept under the name ".norvelle/restore-kept-<uuid>".
SettledOverwrite settleInterruptedOverwrite(const QString &root);

// The incoming folder a journal of the vault at `root` still needs
// (absolute): none when there is no journal, "" when there is one whose
// folder cannot be told (then every incoming folder is kept).
std::optional<QString> overwriteJournalFolder(const QString &root);
