#pragma once

// The journal of an overwrite restore: written through the store writer
// after every item is staged in the incoming folder and before the first
// item takes its place, removed after the last. A process ended in between
// leaves it; the next open settles it before any store is read, finishing
// the remaining renames from the staged items or putting the replaced ones
// back. Plain functions of paths, any thread.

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
    friend bool operator==(const OverwriteJournalItem &, const OverwriteJournalItem &) = default;

    static constexpr auto jsonFields()
    {
        using R = OverwriteJournalItem;
        return std::tuple{json::field("relative", &R::relative), json::field("staged", &R::staged),
                          json::field("aside", &R::aside),       json::field("device", &R::device),
                          json::field("inode", &R::inode),       json::field("replaces", &R::replaces)};
    }
};

struct OverwriteJournal {
    qint64 schemaVersion = 1;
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

Status writeOverwriteJournal(const QString &root, const OverwriteJournal &journal);
Status removeOverwriteJournal(const QString &root);

// What settling an interrupted overwrite did.
struct SettledOverwrite {
    // "已完成上次中断的覆盖恢复", "已撤回上次中断的覆盖恢复", or why neither
    // could be done (the journal then stays); "" when none was pending.
    QString line;
    bool settled = false;
    // The incoming folder, holding only what neither restore nor vault
    // needs any more, for the caller to remove off the main thread.
    QString incoming;
};
// At a vault open, before any store is read: an overwrite its journal shows
// interrupted is finished when every item not yet in place is still staged,
// else set back when every replaced item is still kept; the journal then goes.
SettledOverwrite settleInterruptedOverwrite(const QString &root);

// The incoming folder a journal of the vault at `root` still needs
// (absolute): none when there is no journal, "" when there is one whose
// folder cannot be told (then every incoming folder is kept).
std::optional<QString> overwriteJournalFolder(const QString &root);
