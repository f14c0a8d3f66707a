#pragma once

// The backup ZIP: what the pool needs to write one, its manifest entries and
// restore preview, and the names retention recognises.

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "backup/BackupRecords.h"
#include "platform/ZipArchive.h"

struct BackupIncludeSources;

// A backup that failed or was refused. Domain "NORVELLEBackup" for the
// backup's own refusals (code 1 no backup folder, 2 the folder in the vault,
// 3 the document not saved, 4 no vault open, 5 a backup already running,
// 6 the ZIP did not read back), "NORVELLEMigration" for the archiver's
// failures (its code), "" for a platform error (code 0).
struct BackupError {
    QString domain;
    int code = 0;
    QString description;

    static QString backupDomain() { return QStringLiteral("NORVELLEBackup"); }
    static BackupError refusal(int code, QString description) { return {backupDomain(), code, std::move(description)}; }
    static BackupError fromAppError(const AppError &error) { return {QString(), 0, error.message}; }
    // The file layer's text when a file could not be read or the ZIP not
    // written, the archiver's description otherwise.
    static BackupError fromZipError(const ZipArchiveError &error)
    {
        return {ZipArchiveError::domain(), error.code,
                error.fileMessage.isEmpty() ? error.description : error.fileMessage};
    }
};
using BackupResult = Expected<QString, BackupError>;

// Everything the pool needs to write one backup, taken on the main thread.
struct BackupArchiveJob {
    QString vaultFolderName; // the ZIP's top folder and projectName, unchanged
    QString folder;          // the backup folder (made)
    NORVELLEBackupKind kind = NORVELLEBackupKind::manual;
    QString stamp;     // packageTimestamp
    QString createdAt; // "yyyy-MM-dd HH:mm"
    QString appVersion;
    QString projectID;
    NORVELLEBackupScopeSnapshot scope;
    // What the include set is walked from (on the pool), and the editor's
    // unsaved items folded into it (vault-relative paths and their entries).
    std::shared_ptr<const BackupIncludeSources> include;
    QList<ZipEntrySource> unsavedEntries;
    QStringList unsavedPaths;
    // What the core character count takes (see CoreCharacterCounter).
    QStringList corePrefixes;
    QSet<QString> textExtensions;
    std::function<void()> gate;
    std::function<void(const QString &)> readBackHook;
};

struct BackupArchiveWritten {
    QString archive;
    qint64 coreCharacters = 0;
};
using BackupArchiveOutcome = Expected<BackupArchiveWritten, BackupError>;

// Writes the ZIP of `job` (any thread): every file read once, hashed,
// counted and deflated; manifest.json and restore_preview.md last; the
// finished ZIP read back (manifest decoded, entries counted) before it takes
// its unique name in the backup folder. A failure leaves no file there.
BackupArchiveOutcome writeBackupArchive(const BackupArchiveJob &job);

// The manifest entries of a folder's whole tree (hidden entries included,
// links left out), each file streamed once for its SHA-256; items named
// manifest.json or restore_preview.md are skipped at any depth. Sorted.
Result<QList<NORVELLEBackupManifestFile>> backupManifestFiles(const QString &folder);
// The manifest entry of one regular file, streamed once for its SHA-256.
Result<NORVELLEBackupManifestFile> backupManifestEntryOfFile(const QString &path, const QString &relative);
// The order of a manifest's entries: natural order of the paths, stable.
void sortBackupManifestFiles(QList<NORVELLEBackupManifestFile> &files);

// The text of restore_preview.md.
QString restorePreviewMarkdown(const NORVELLEBackupManifest &manifest);

// One backup file as retention sees it.
struct BackupFileFacts {
    QString path;
    QString stamp; // "yyyyMMdd_HHmmss" from the name
    std::optional<QDateTime> modified;
};
// The stamp of an automatic backup's file name of the vault whose file-name
// prefix is `namePrefix` (prefix, "_", 15-character stamp, "_auto_",
// digits, "字", any "-n", ".zip"); none for any other name.
std::optional<QString> automaticBackupStamp(const QString &fileName, const QString &namePrefix);
// Newer first: the later stamp, then the later modification time (a
// missing one counts as the most distant past).
bool isNewerBackupFile(const BackupFileFacts &a, const BackupFileFacts &b);
// The file-name prefix of a vault folder's name: file-safe, "NorvelleProject" when nothing is left.
QString backupFileNamePrefix(const QString &vaultFolderName);

struct SavedDocumentItem;
// The editor's unsaved items as entries (a package as its folder and files),
// with the vault-relative paths they stand at.
void unsavedItemEntries(const QList<SavedDocumentItem> &items, const QString &root, QList<ZipEntrySource> &entries,
                        QStringList &paths);
// Those entries in place of what `entries` took from the vault at their
// paths (a package's old files go with it); their folders are listed first
// where `entries` has none.
QList<ZipEntrySource> withUnsavedEntries(QList<ZipEntrySource> entries, const QList<ZipEntrySource> &unsaved,
                                         const QStringList &paths);
