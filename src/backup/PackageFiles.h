#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/VaultRelativePath.h"

// Scratch folders and the file operations that backups, restores and the
// migration and style packages share. Plain functions of paths, any thread.
// Links are never followed: a link as a source is refused, a link inside a
// copied folder is left out, a link at a destination is replaced itself.

// The prefixes of the scratch folders, one per kind of packaging step.
const QStringList &scratchFolderPrefixes();

// QDir::tempPath() + "/" + prefix + "-" + a new upper-case UUID; not created.
QString scratchFolderURL(const QString &prefix);

// Removes a scratch folder after its step, success or failure. Only a folder
// directly in QDir::tempPath() whose name is one of the prefixes, "-" and
// more is removed; anything else (no path, nothing there, another folder) is
// left as it is. Never fails.
void removeScratchFolder(const std::optional<QString> &path);

// Removes the file, link or folder at `path`; nothing there does nothing.
Status removeItemIfPresent(const QString &path);

// Copies the regular file or folder `source` to `destination`, whose parent
// folders are made. The copy is made in a hidden sibling first and takes the
// destination's place only when complete (the old item then goes), so a
// failure (a missing or unreadable source, a full disk) leaves the
// destination as it was. A folder's copy leaves out links and special files.
Status copyItemReplacing(const QString &source, const QString &destination);

// Puts the complete item `prepared` (on the same file system) at `target`:
// exchanged with what stands there in one rename, the old item then removed
// (or, with `keepReplaced`, left at `prepared`'s path or beside it as
// `prepared` + "-old", for the caller to remove); moved there when nothing does.
Status placePreparedItem(const QString &prepared, const QString &target, bool keepReplaced = false);

// copyItemReplacing when `source` is a folder (not a link); otherwise nothing.
Status copyFolderReplacingIfPresent(const QString &source, const QString &destination);

// Copies the regular file `source` to `destination` in a folder being filled
// (a scratch folder): written in place without a sync, replacing through
// copyItemReplacing only when something is already there.
Status copyFileIntoScratch(const QString &source, const QString &destination);

// The path of `file` below `root` ("01_正文卷/第01章.md"), standardized but
// links not resolved; the file's last component when it is not below it.
inline QString relativePathUnderRoot(const QString &file, const QString &root)
{
    return vaultRelativePath(root, file);
}
