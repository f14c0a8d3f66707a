#pragma once

// What the writers that stage leave behind when a kill cuts them off, each
// known by the name its writer gives it, and the open's sweep of them.
// Plain functions of names and paths; the sweep runs on the pool.

#include <QDateTime>
#include <QString>

// The overwrite restore's incoming folder in .norvelle: "restore-incoming-<uuid>".
bool isRestoreIncomingName(const QString &name);
// The hidden folder a restore as a new project or a migration import unpacks
// into beside its target (".restore.norvelle-tmp-…", ".import.norvelle-tmp-…").
bool isUnpackStagingName(const QString &name);
// A ZIP the archive writer was writing (".<name>.zip.norvelle-tmp-…"): the
// backups' and the packages' temporaries.
bool isArchiveTemporaryName(const QString &name);
// An export's staged file: the atomic writer's temporary sibling
// (".<name>.norvelle-tmp-…") or the PDF compile's ".compiling-….pdf".
bool isExportStagingName(const QString &name);

// Where the open looks.
struct LeftoverPlaces {
    QString vaultRoot;
    QString backupFolder; // "" when none is set
};

// The running process's start (the sweep takes only what is older).
QDateTime processStartTime();

// Removes, never through a link: in the vault's .norvelle the incoming
// folders no journal needs (OverwriteJournal.h; while an unreadable journal
// stands, none), in 导出/ and its folders the exports' staged files, in the
// backup folder the archive temporaries, and in the backup folder, the vault
// and the folder the vault lies in (where a restore as a new project and an
// import stage by default) the unpack staging folders. Only entries last
// changed before `olderThan`. Returns how many were removed. Any thread.
int sweepStagingLeftovers(const LeftoverPlaces &places, const QDateTime &olderThan);

// A folder the writer picked, swept at its next use: in an import's or a
// restore's destination the unpack staging folders, in an export's target
// folder outside the vault the exports' staged files, that earlier runs a
// kill cut off left there. Only entries (never links) last changed before
// `olderThan`; returns how many went. Any thread.
int sweepUnpackLeftovers(const QString &folder, const QDateTime &olderThan);
int sweepExportLeftovers(const QString &folder, const QDateTime &olderThan);

// The atomic writer's temporary siblings (".<name>.norvelle-tmp-…") staged
// for `files` (absolute paths) that a kill left beside them: regular files,
// last changed before `olderThan`. For a journal that names what its step
// writes (the open's sweep keeps a temporary whose file does not stand, as
// it may be the only copy). Returns how many went. Any thread.
int removeStagedTemporariesOf(const QStringList &files, const QDateTime &olderThan);
