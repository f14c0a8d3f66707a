/*
 * Joins a stored path to the root and checks it twice: as cleaned text, then by where its deepest
 * existing part leads on disk. The result is the joined text, not the canonical path, so links
 * within the vault stay in it.
 */
#include "app/VaultPathGuard.h"

#include <QDir>
#include <QFileInfo>

#include "app/VaultRelativePath.h"

std::optional<QString> resolvedInsideVault(const QString &root, const QString &relativePath)
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath) || root.isEmpty())
        return std::nullopt;
    const QString cleanRoot = standardizedPath(root);
    const QString joined = QDir::cleanPath(cleanRoot + u'/' + relativePath);
    // The added slash keeps /vault2/a from passing as inside /vault; a path that cleans to the
    // root itself is refused too.
    if (!joined.startsWith(cleanRoot + u'/'))
        return std::nullopt;

    const QString canonicalRoot = QFileInfo(cleanRoot).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return std::nullopt;
    // The deepest part of the path that exists decides where it really leads.
    QString existing = joined;
    while (!QFileInfo::exists(existing) && existing.size() > cleanRoot.size())
        existing = QFileInfo(existing).path();
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical != canonicalRoot && !canonical.startsWith(canonicalRoot + u'/'))
        return std::nullopt;
    return joined;
}
