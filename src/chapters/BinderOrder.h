#pragma once

// The writer's manual binder order (.norvelle/binder_order.json): its writer
// with a backup copy before every changed write, the canonical order of its
// entries, the chapter keys that find a chapter's file by folder and number
// rather than by name, the lookup index of manual positions, and the check
// for chapters whose manual order runs against their numbers.
//
// saveBinderOrder and backupBinderOrder belong to the main thread; every
// other function here is a pure function of its arguments (or of the file it
// reads) and may run on any thread.

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "app/AppError.h"
#include "app/JsonStore.h"
#include "chapters/ChapterRecords.h"

// Manual positions by key, computed from a store on demand and never stored.
// Positions only order; they need not be contiguous.
struct BinderOrderIndex {
    QHash<QString, qint64> positionByPath;       // trimmed relativePath
    QHash<QString, qint64> positionByID;         // trimmed entry id (in practice a chapter identity id)
    QHash<QString, qint64> positionByChapterKey; // folder + "#chapter-" + number

    bool isEmpty() const
    {
        return positionByPath.isEmpty() && positionByID.isEmpty() && positionByChapterKey.isEmpty();
    }
    friend bool operator==(const BinderOrderIndex &, const BinderOrderIndex &) = default;
};

// One file in manual order, as the numeric-order check reads it.
struct BinderOrderedFile {
    QString relativePath;
    std::optional<qint64> chapterNumber;
    friend bool operator==(const BinderOrderedFile &, const BinderOrderedFile &) = default;
};

// Where the manual order runs against the chapter numbers inside one folder.
struct BinderNumericOrderCheck {
    qint64 mismatchCount = 0;
    QString summary; // "第5章排在第3章前" for the first mismatch, else empty
    QString path;    // "<earlier path> -> <later path>" for the first mismatch, else empty
    friend bool operator==(const BinderNumericOrderCheck &, const BinderNumericOrderCheck &) = default;
};

// Writes `store` to binder_order.json. With `backupFirst`, the file's previous
// bytes are first copied into binder_order_backups when they differ from the
// new ones; a failed backup stops the save and leaves the old file; after the
// write only the newest kBinderOrderBackupsKept backups stay. A missing or
// unreadable previous file is saved over without a backup; a file read as
// damaged is set aside beside it by the store writer (the outcome names it).
Result<JsonWriteOutcome> saveBinderOrder(const BinderOrderStore &store, const QString &vaultRoot, bool backupFirst);
inline constexpr int kBinderOrderBackupsKept = 50;
// Removes all but the newest `keep` binder_order_<stamp>[-n].json files of
// the backup folder (by stamp, then n); other files are left alone.
void pruneBinderOrderBackups(const QString &vaultRoot, int keep = kBinderOrderBackupsKept);
// Writes `previousBytes` as binder_order_<yyyyMMdd-HHmm>.json (then -2, -3, …
// when the name is taken) and returns the new file's path.
Result<QString> backupBinderOrder(const QByteArray &previousBytes, const QString &vaultRoot);

// The canonical order: sortIndex ascending, equal indices by relativePath in
// the natural order; stable.
void sortBinderOrderEntries(QList<BinderOrderEntry> &entries);

// The lookup index of a store; three empty maps for no store.
BinderOrderIndex buildBinderOrderIndex(const std::optional<BinderOrderStore> &store);
// The vault's binder_order.json as it is now; none when the file is missing,
// unreadable or undecodable.
std::optional<BinderOrderStore> loadBinderOrderStore(const QString &vaultRoot);
// Its index; empty when there is no store.
BinderOrderIndex loadBinderOrderIndex(const QString &vaultRoot);

// The manual position of a file: by its trimmed path, then by its chapter identity id,
// then (numbered files only) by its chapter key; none when the order does
// not place it.
std::optional<qint64> binderSortPosition(const QString &relativePath, const QString &role,
                                         std::optional<qint64> chapterNumber, const BinderOrderIndex &index);

// "<folder>#chapter-<n>": chapter n of this folder, whatever its file is called.
QString binderChapterKey(const QString &relativePath, qint64 chapterNumber);
// The chapter key + "#role-" + the trimmed role ("file" when blank); the
// path itself for a file without a chapter number.
QString binderChapterIdentityID(const QString &relativePath, const QString &role, std::optional<qint64> chapterNumber);

// Walks files in manual order and counts, per folder, each numbered file
// (number 1 or more) placed after one whose number is greater or equal.
BinderNumericOrderCheck binderNumericOrderMismatches(const QList<BinderOrderedFile> &files);
