#pragma once

// A package's own record of the files it holds (a backup's manifest.json, a
// migration package's file list) as the bounds of its unpacking. Plain
// functions of values and paths; any thread.

#include <QHash>
#include <QList>
#include <QString>

#include "app/Expected.h"
#include "backup/BackupRecords.h"
#include "platform/ZipArchive.h"

// An archive's listing with the vault folder located among its entries and
// the package's record read from it.
struct ListedPackage {
    QList<ZipEntryInfo> entries;
    QString vaultRoot;  // as locateVaultRoot gives it: "" is the top
    QString recordPath; // the record's entry path (it may be missing)
    // The record's bytes, or the reason there are none.
    Expected<QByteArray, QString> recordBytes = unexpected(QString());

    // What the vault's files are listed below: "书稿/", or "" at the top.
    QString prefix() const { return vaultRoot.isEmpty() ? QString() : vaultRoot + u'/'; }
};

// The listing of `archive` and the record at `recordName` of its vault
// folder (`missing` when the archive holds no such file); the listing's
// error text when it cannot be listed.
Expected<ListedPackage, QString> listPackage(const QString &archive, const QString &recordName,
                                             const QString &missing);

// The declared sizes of the listed file entries together: what unpacking
// them writes at most.
qint64 declaredFileBytes(const QList<ZipEntryInfo> &entries);

// The unpacking's budget of a package whose record names `files` (paths
// below the vault folder) and that replaces `replacedBytes` (the vault
// restored over; 0 for a new one). Every file the record names is checked
// by size and SHA-256 as it is written. When the archive holds exactly
// those files at those sizes, besides `ownFiles` (the package's own
// entries, paths below the vault folder, each at most its bound), the sizes
// bound it (ZipUnpackBudget::vouched); otherwise the packages' budget
// (ZipUnpackBudget::replacing), whose refusal ends with `unmatchedNote`.
ZipUnpackBudget packageUnpackBudget(const QString &package, const ListedPackage &listed,
                                    const QList<NORVELLEBackupManifestFile> &files,
                                    const QHash<QString, qint64> &ownFiles, qint64 replacedBytes,
                                    const QString &unmatchedNote = {});
