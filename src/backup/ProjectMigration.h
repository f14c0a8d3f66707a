#pragma once

// The project migration package: one book's vault as a ZIP for another
// computer, and its import beside the writer's other books. Plain functions
// of values and paths; the pool runs them, BackupTopic (ProjectMigration.cpp)
// asks, takes the values on the main thread and reports.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/Expected.h"
#include "app/Json.h"
#include "backup/BackupRecords.h"
#include "editor/SavedDocumentFiles.h"
#include "platform/ZipArchive.h"

// The names a package leaves out at every depth of the vault: the names the
// file tree hides (without ".norvelle" and ".skills"), build output, exports,
// backups, version control and the four volatile stores. Any other name
// beginning with "." is left out as well (migrationPackageKeepsName).
QSet<QString> projectMigrationExcludedNames(const QSet<QString> &hiddenNames);
// Whether an entry of this name travels in a package.
bool migrationPackageKeepsName(const QString &name, const QSet<QString> &excluded);

// What of the vault folder `root` travels, in walk order below its top
// (every folder before what it holds): excluded names and hidden names other
// than ".norvelle" and ".skills" stay behind with everything below them;
// only real folders and regular files are listed. Links and special files
// are never followed, so nothing from outside the vault travels. Fails when
// a folder cannot be listed or an entry's type cannot be read.
Result<QList<ZipEntrySource>> projectMigrationEntries(const QString &root, const QSet<QString> &excluded);

// Copies those entries of `source` into `destination` (made when missing);
// stops at the first failure.
Status copyVaultForPackageOf(const QString &source, const QString &destination, const QSet<QString> &excluded);

// `.norvelle/migration_origin.json`, written into every package (never into
// the vault it is made from): a vault imported from a package knows that it
// came from one and what stayed on the old machine.
struct ProjectMigrationOrigin {
    QString packagedAt; // "yyyy-MM-dd HH:mm"
    QString appVersion; // "Norvelle <version> · build <build>"
    QStringList leftBehind; // the names left out at every depth, sorted

    template <typename R = ProjectMigrationOrigin>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("packagedAt", &R::packagedAt), json::field("appVersion", &R::appVersion),
                          json::field("leftBehind", &R::leftBehind)};
    }
};
inline constexpr const char16_t kProjectMigrationOriginFile[] = u".norvelle/migration_origin.json";

// `.norvelle/migration_manifest.json`, the last entry of every package:
// each file the package holds (paths below its top folder) with its size
// and SHA-256, as the ZIP writer read it. The import checks every file
// against it as it is written and lets the package unpack to those sizes
// (a long chapter of one repeated line deflates far below a hundredth); it
// is never unpacked into the vault.
struct ProjectMigrationManifest {
    int schemaVersion = 1;
    QList<NORVELLEBackupManifestFile> files;

    template <typename R = ProjectMigrationManifest>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("files", &R::files)};
    }
};
inline constexpr const char16_t kProjectMigrationManifestFile[] = u".norvelle/migration_manifest.json";

// Whether the file recorded at `recordedPath` (vault-relative, or a path
// outside the vault) of the vault at `root` stayed on the machine a package
// came from: the vault came from a package, and the path lies outside it or
// below a name the package leaves out (导出, Backups, …). Any thread.
bool stayedBehindByMigration(const QString &root, const QString &recordedPath);

// What the pool needs to build a package, as values.
struct ProjectMigrationBuildJob {
    QString vaultRoot;                    // the open vault folder
    QString vaultFolderName;              // the package's top-level folder
    QSet<QString> excluded;               // projectMigrationExcludedNames
    QList<SavedDocumentItem> unsavedWork; // the editor's unsaved document, at its vault paths
    QString archive;                      // the ZIP to write
    QString coverImage;                   // vault-relative: the cover the project metadata names
    ProjectMigrationOrigin origin;        // goes in as kProjectMigrationOriginFile
};

// Waits for the background writer's pending stores, then writes the ZIP
// straight from the vault's files (projectMigrationEntries below a top
// folder named like the vault), the editor's unsaved work in place of its
// files, and last the package's manifest of them; the book's cover goes in
// at its path even where an excluded folder holds it. Nothing is staged; the ZIP takes the name `archive` only when
// complete, so an earlier file there stays when this fails. The error is
// the file layer's or the archive layer's text.
Expected<void, QString> buildProjectMigrationArchive(const ProjectMigrationBuildJob &job);

// Unpacks the package into a hidden folder in `parent` within what its
// manifest names (a package made before packages had one: the packages'
// budget, its refusal saying why), finds the vault folder in it
// (locateVaultRoot), syncs it and gives it its own name there
// (uniqueImportDestination with the found folder's name, or the package's
// file name when the vault is the archive's top) only when complete. On any
// failure nothing is left in `parent`. Returns the new vault folder.
Expected<QString, QString> importProjectMigrationArchive(const QString &archive, const QString &parent);
