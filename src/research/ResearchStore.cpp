/*
 * Builds a text that stays equal while the vault root, the selection and the stamped files are
 * unchanged, so two of them can be compared in place of reading the index.
 */
#include "research/ResearchStore.h"

#include <QDir>

#include "app/Hashing.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "vault/ProjectVaultPaths.h"

QString ResearchStore::librarySignature(const std::optional<QString> &selectedResearchID,
                                        const std::optional<QString> &selectedTextRelativePath) const
{
    QStringList files{ProjectVaultPaths(root).researchIndexFile()};
    if (selectedTextRelativePath) {
        // With root "/v" and path "a/b.txt" the stamped file is "/v/a/b.txt".
        if (const QString path = TextUnits::trimmed(*selectedTextRelativePath); !path.isEmpty())
            files.append(QDir(root).filePath(path));
    }
    return standardizedPath(root) + u'\n' + selectedResearchID.value_or(QString()) + u'\n' + fileSetSignature(files);
}

QString fileSetSignature(const QStringList &paths)
{
    return Hashing::fileSetFingerprint(paths);
}
