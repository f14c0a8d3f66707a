/*
 * Condenses the state of the skill folders into one comparable text: the roots are standardized,
 * the SKILL.md paths found in them are collected, and the collected list is fingerprinted below a
 * header line.
 */
#include "editor/SkillScanSignature.h"

#include <QFileInfo>

#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/VaultRelativePath.h"

namespace {

const QString kSkillFileName = QStringLiteral("SKILL.md");

} // namespace

QStringList standardizedFileURLs(const QStringList &paths)
{
    QStringList standardized;
    standardized.reserve(paths.size());
    for (const QString &path : paths)
        standardized.append(standardizedPath(path));
    return standardized;
}

QString skillScanSignature(const QStringList &roots, const QString &folder, const QString &first, const QString &second,
                           const QString &third, const QString &fourth)
{
    // For a folder that standardizes to /v and the texts a, b, c, d this line is /v|a|b|c|d.
    const QString header = QStringList{standardizedPath(folder), first, second, third, fourth}.join(u'|');
    QStringList collected;
    for (const QString &root : standardizedFileURLs(roots)) {
        const QFileInfo item(root);
        if (!item.exists()) {
            collected.append(root);
            continue;
        }
        // The walk below hands entries to its callback; a root that itself bears the name is
        // collected here.
        if (item.fileName() == kSkillFileName)
            collected.append(root);
        DirectoryListing::walk(root, [&collected](const DirectoryListing::Entry &entry, const QString &) {
            if (entry.name == kSkillFileName)
                collected.append(entry.path);
            return entry.isDirectory;
        });
    }
    return header + u'\n' + Hashing::fileSetFingerprint(collected);
}
