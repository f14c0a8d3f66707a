#pragma once

#include <optional>

#include <QHash>
#include <QString>

#include "app/FileContentCache.h"

// resolveStoredVaultPath for many stored paths of one vault, with the same
// answers: the verdict on each folder (does it lead out of the vault's real
// folder?) is worked out once, so a path whose own last component is no
// link costs one status call instead of a walk through its links. A path
// that names a link, or that is not in its clean form, is resolved in full.
// One thread at a time.
class VaultPathResolver
{
public:
    explicit VaultPathResolver(QString root);

    QString resolve(const QString &relativePath);
    // The same, and the stamp of the file it gives (fileStampOf; none when
    // it gives no path), from the one status call the check made.
    QString resolve(const QString &relativePath, std::optional<FileStamp> &stamp);

private:
    bool folderStaysInside(const QString &folder);

    QString m_root;
    QString m_rootPrefix; // the standardized root and "/"
    QHash<QString, bool> m_folders;
};
