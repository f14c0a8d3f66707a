#pragma once

// Bringing a backup ZIP back: finding the vault folder in it, the preview's
// comparison with the open vault, unpacking, and setting the open vault back
// (staged inside the vault, then put in place by renames). Plain functions of
// values; the pool runs them, BackupTopic (BackupRestore.cpp) asks and reports.

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/FileContentCache.h"
#include "backup/BackupArchive.h"
#include "backup/BackupRecords.h"

struct BackupIncludeSources;

// One entry of a listing, "/"-separated below the folder or archive listed.
struct BackupPathEntry {
    QString path;
    bool isFolder = false;
};

// The vault folder among the entries, as a relative path ("" = the top):
// the top itself when it holds .norvelle/project.json; else the first entry
// ".../.norvelle/project.json" gives its folder; else the first visible
// top-level folder; else the top. "__MACOSX" is never chosen.
QString locateVaultRoot(const QList<BackupPathEntry> &entries);
// The same rule over a folder on disk (hidden entries included, links not
// followed); the absolute vault folder.
QString locateVaultRoot(const QString &folder);

// A backup unpacked into its "NorvelleBackupRestore-" scratch folder (or,
// for the overwrite, into the vault's incoming folder).
struct ExtractedBackup {
    QString scratchFolder;
    QString vaultRoot;
    NORVELLEBackupManifest manifest;
};
// Removes the scratch folder (failures ignored).
void removeExtractedBackup(const std::optional<ExtractedBackup> &backup);

// What a backup ZIP says about itself without being unpacked: its vault
// folder's manifest.json (read straight from the archive). The text is the
// archive layer's or the JSON layer's.
Expected<NORVELLEBackupManifest, QString> readBackupArchiveManifest(const QString &archive);
// Unpacks the ZIP into a new scratch folder and reads its manifest; on
// failure no scratch folder is left.
Expected<ExtractedBackup, QString> extractBackupArchiveFile(const QString &archive);

// SHA-256 of the vault's files, kept with their stamps (only settled ones),
// so a warm preview reads only what changed. Thread-safe.
class BackupFileHashes
{
public:
    // The entry of the file at `path`, listed as `relative`.
    Result<NORVELLEBackupManifestFile> entryOf(const QString &path, const QString &relative);

private:
    QMutex m_lock;
    QHash<QString, std::pair<FileStamp, QString>> m_kept; // path → stamp, SHA-256
};

// The open vault's backup entries by relative path, from the include set in
// place (nothing copied); the first entry of a path counts.
Result<QHash<QString, NORVELLEBackupManifestFile>> currentBackupFileIndexOf(const BackupIncludeSources &sources,
                                                                            BackupFileHashes &hashes);
// The preview of a backup's manifest against the current index.
NORVELLEBackupRestorePreview makeBackupRestorePreviewOf(const NORVELLEBackupManifest &manifest,
                                                        const QHash<QString, NORVELLEBackupManifestFile> &current,
                                                        const QString &archiveName);

// The store entries of .norvelle that an overwrite sets back, in order.
const QStringList &backupRestoreStoreEntries();
// The core folder names an overwrite replaces, in order.
const QStringList &backupRestoreCoreNames();

// Everything applying a backup to the open vault needs, as values.
struct BackupOverwriteJob {
    QString root; // the open vault
    // The hidden ".norvelle/restore-incoming-<uuid>" folder the backup was
    // unpacked into (empty: one is made); `backupRoot` may lie inside it.
    QString incoming;
    QString backupRoot; // the unpacked backup's vault folder
    // Vault-root names replaced: the core names, the current and the
    // backup's manuscript roots, the backup's root text files.
    QStringList replacedNames;
    // The vault-relative files the before-restore backup holds: only these
    // may go; anything else in a replaced item stays where it is.
    QSet<QString> heldByBeforeRestoreBackup;
    // Tests: runs before each item is put in place (an error stops there),
    // and once more with "" after the last, before the journal goes.
    std::function<Status(const QString &relative)> placeHook;
    // Tests: the hard link of a kept file, 0 or errno (a file system without
    // hard links); linkat when unset.
    std::function<int(const QByteArray &source, const QByteArray &target)> hardLink;
};
struct BackupOverwriteApplied {
    // Vault-relative: what a replaced item held that is neither a regular
    // file, a folder nor a link (a FIFO, a socket, a device), left out.
    QStringList skippedSpecialFiles;
};
struct BackupOverwriteFailure {
    bool vaultChanged = false; // false: nothing was touched
    QString reason;
};
// Moves (or copies) the backup's items into the hidden incoming folder of the
// vault (each item with what the before-restore backup does not hold of the
// current one: files hard-linked in, or copied where the file system has no
// hard links, links made again as links), syncs it once, journals the items
// (OverwriteJournal.h), then exchanges each item with the current one in one
// rename and removes the journal. On success the incoming folder is left
// holding the replaced items, for the caller to remove; on failure it goes.
Expected<BackupOverwriteApplied, BackupOverwriteFailure> applyBackupOverwriteOf(const BackupOverwriteJob &job);
// The incoming folder of an overwrite of the vault at `root`.
QString newBackupIncomingFolder(const QString &root);

// Where the single-file panel starts in a backup's vault folder.
QString defaultFolderInBackup(const QString &vaultRoot);
// Whether `file` lies below `folder` (the folder itself is not inside itself).
bool isInsideFolder(const QString &file, const QString &folder);
