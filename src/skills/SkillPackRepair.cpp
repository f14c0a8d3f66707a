// Keeping the vault's packs in step with the vault they are in: the book's
// names after a rename or an import, and the vault root after a copy.

#include <algorithm>
#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "app/AppModel.h"
#include "app/DirectoryListing.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillPackText.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kRepairSkillFileName = u"SKILL.md"_s;

// The SKILL.md of every direct entry of the vault's skills and .skills folders.
QStringList packFilesOfVault(const QString &root, const std::function<bool(const QString &)> &accepts)
{
    // Gives the entries of skills before those of .skills, which decides which pack comes first in
    // the callers' loops. A SKILL.md need not exist: the paths are only composed, and callers skip
    // what they cannot read.
    const ProjectVaultPaths paths(root);
    QStringList files;
    for (const QString &folder : {paths.skillsFolder(), paths.hiddenSkillsFolder()}) {
        if (!DirectoryListing::isDirectory(folder))
            continue;
        // A folder that cannot be listed counts as empty, so the other one is still searched.
        for (const DirectoryListing::Entry &entry :
             DirectoryListing::list(folder).value_or(QList<DirectoryListing::Entry>{})) {
            if (accepts(entry.name))
                files.append(entry.path + u'/' + kRepairSkillFileName);
        }
    }
    return files;
}

// Whether the file really lies inside the vault (links resolved), so that a
// rewrite can never reach a file elsewhere through a linked folder.
bool liesInsideVault(const QString &file, const QString &root)
{
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString realFile = QFileInfo(file).canonicalFilePath();
    // A missing file has an empty canonical path and is refused. The added slash keeps a sibling
    // with a longer name out: /books/a2/x does not lie inside /books/a.
    return !realRoot.isEmpty() && !realFile.isEmpty() && realFile.startsWith(realRoot + u'/');
}

} // namespace

// Writes only when the name really changes, and only after the backup has succeeded; a failed
// backup leaves the file untouched. The new content is built from the caller's text, so that must
// be what the file holds now.
Status SkillsTopic::rewriteFrontMatterName(const QString &file, const QString &text, const QString &name)
{
    const QString named = ensureFrontMatterName(text, name);
    if (named == text)
        return {};
    // The writer may have edited the pack: what it held stays recoverable.
    if (auto kept = model().history().backupBeforeOverwrite(file, u"规范规则包名称前"_s); !kept)
        return failure(kept.error());
    if (auto written = TextFile::writeUtf8Atomically(file, named); !written)
        return failure(written.error());
    return {};
}

// Filters by folder name only. The suffix also catches packs named after an earlier book title,
// such as old-title-user-style; callers still check the content.
QStringList SkillsTopic::bookStylePackCandidates(const QString &expectedName) const
{
    return packFilesOfVault(model().vault().projectRoot(), [&expectedName](const QString &name) {
        return name == expectedName || name == u"norvelle-user-style" || name.endsWith(u"-user-style");
    });
}

// Moves the book's style pack to its expected folder, lets the selection follow, then corrects the
// name inside the file. The first error ends the loop, and steps already done stay done.
Status SkillsTopic::normalizeBookStyleSkillPack()
{
    VaultTopic &vault = model().vault();
    const QString root = vault.projectRoot();
    const QString expected = bookStylePackName();
    const QString canonicalFolder = model().skillGrowth().bookStyleSkillFolderURL();
    const QString canonicalFile = canonicalFolder + u'/' + kRepairSkillFileName;

    for (const QString &candidate : bookStylePackCandidates(expected)) {
        const auto read = readSkillFile(candidate);
        if (!read || !isBookStyleSkillCandidate(candidate, *read, expected) || !liesInsideVault(candidate, root))
            continue;
        const QString oldPath = standardizedPath(candidate);
        QString target = candidate;
        if (lastPathComponent(deletingLastPathComponent(oldPath)) != expected) {
            // exists() follows links and is false for a dangling one, so the link check keeps the
            // move away from a name that is already taken.
            if (!QFileInfo::exists(canonicalFolder) && !QFileInfo(canonicalFolder).isSymLink()) {
                if (Status made = TextFile::ensureFolder(deletingLastPathComponent(canonicalFolder)); !made)
                    return made;
                if (Status moved =
                        TextFile::moveWithoutReplacing(deletingLastPathComponent(candidate), canonicalFolder);
                    !moved)
                    return moved;
                target = canonicalFile;
            } else if (QFileInfo::exists(canonicalFile)) {
                // A pack already stands at the expected place, so this one keeps its folder and
                // its name. If the expected folder exists without a SKILL.md, the loop goes on and
                // corrects this pack where it is.
                continue;
            }
        }
        // Equals the old path when nothing was moved; the checks below then only refresh the
        // stored name.
        const QString newPath = standardizedPath(target);
        if (selectedSkillID() == oldPath)
            selectedSkillID = newPath;
        // The new path is accepted too, so that metadata already pointing there still gets the
        // expected name.
        if (const QString stored = vault.projectMetadata().selectedSkillID; stored == oldPath || stored == newPath) {
            vault.projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) {
                metadata.selectedSkillID = newPath;
                metadata.selectedSkillName = expected;
            });
        }
        // Read again at its final place; should that fail, the text from before the move is used.
        const QString text = readSkillFile(target).valueOr(*read);
        if (parseSkillFrontMatter(text).name == expected)
            continue;
        if (Status renamed = rewriteFrontMatterName(target, text, expected); !renamed)
            return renamed;
    }
    return {};
}

// Renames at most one pack per call: the first that qualifies, with the stored selection tried
// before the vault's folders. A pack qualifies by its front matter suffix and by signs in its text
// that it belongs to this book.
Status SkillsTopic::normalizeBookRulePackName()
{
    VaultTopic &vault = model().vault();
    const QString root = vault.projectRoot();
    const QString expected = bookRulePackName();
    QStringList bookNames;
    // Both the project title and the vault's folder name count as the book's name, since a pack
    // may mention either. Empty names are left out because every text contains the empty string.
    for (const QString &name : {TextUnits::trimmed(vault.projectMetadata().projectName),
                                TextUnits::trimmed(lastPathComponent(standardizedPath(root)))}) {
        if (!name.isEmpty())
            bookNames.append(name);
    }

    QStringList candidates;
    if (const QString stored = TextUnits::trimmed(vault.projectMetadata().selectedSkillID); !stored.isEmpty())
        candidates.append(stored);
    candidates += packFilesOfVault(root, [](const QString &) { return true; });

    // The selected pack usually turns up again in the folder listing; standardized paths let it be
    // checked once.
    QSet<QString> seen;
    for (const QString &candidate : candidates) {
        const QString standardized = standardizedPath(candidate);
        if (seen.contains(standardized))
            continue;
        seen.insert(standardized);
        // The stored selection may be a path outside this vault, so it has to pass the same check
        // as the listed files.
        if (!isBookRulePackFile(candidate) || !liesInsideVault(candidate, root))
            continue;
        const auto read = readSkillFile(candidate);
        if (!read)
            continue;
        const QString frontMatterName = parseSkillFrontMatter(*read).name;
        if (!frontMatterName.endsWith(u"-project-skill") || frontMatterName == expected)
            continue;
        // The suffix alone could belong to another book's pack. Without the book's name or the
        // generated line in its text, the pack is left alone.
        const bool mentionsBook = std::any_of(bookNames.cbegin(), bookNames.cend(), [&read](const QString &name) {
            return read->contains(name, Qt::CaseInsensitive);
        });
        const bool generated = read->contains(u"由 Norvelle 从主纲生成，跟随 vault 迁移") ||
                               read->contains(u"由 Norvelle 从主纲要生成，跟随 vault 迁移");
        if (!mentionsBook && !generated)
            continue;
        if (Status renamed = rewriteFrontMatterName(candidate, *read, expected); !renamed)
            return renamed;
        // The name inside the file is already corrected here, so a folder that cannot be moved is
        // no failure: the selection keeps the old path.
        const QString result = renameProjectSkillFolder(candidate, expected).valueOr(candidate);
        vault.projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) {
            metadata.selectedSkillName = expected;
            metadata.selectedSkillID = result;
        });
        skillStatus = u"已按当前 Vault 规范本书规则包名称："_s + expected;
        return {};
    }
    return {};
}

// Gives the pack file's path after the attempt. When there is nothing to rename or the new name is
// taken, that is the unchanged path; only a failed move is an error.
Result<QString> SkillsTopic::renameProjectSkillFolder(const QString &skillFile, const QString &expectedName) const
{
    const QString file = standardizedPath(skillFile);
    const QString folder = deletingLastPathComponent(file);
    const QString container = deletingLastPathComponent(folder);
    const QString folderName = lastPathComponent(folder);
    // Only folders directly under skills or .skills are renamed: skills/old-project-skill
    // qualifies, skills/group/old-project-skill does not.
    const QString containerName = lastPathComponent(container);
    if (folderName == expectedName || !folderName.endsWith(u"-project-skill") ||
        (containerName != u"skills" && containerName != u".skills"))
        return file;
    const QString renamed = container + u'/' + expectedName;
    if (QFileInfo::exists(renamed) || QFileInfo(renamed).isSymLink())
        return file;
    if (Status moved = TextFile::moveWithoutReplacing(folder, renamed); !moved)
        return failure(moved.error());
    return QString(renamed + u'/' + kRepairSkillFileName);
}

// True only when the file was rewritten. False covers both nothing to do and a failure; a failed
// backup or write also sets the status line.
bool SkillsTopic::repairCopiedVaultRulePackPaths(const QString &previousID)
{
    const auto selected = selectedSkillProfile();
    if (!selected || !isInsideVaultSkillsFolder(*selected) || isBookStyleSkill(*selected))
        return false;
    if (TextUnits::isBlank(previousID))
        return false;
    const QString root = model().vault().projectRoot();
    const QString standardizedRoot = standardizedPath(root);
    // The current root is taken out of the old ones, so that paths which are already right are not
    // treated as leftovers of the copy.
    const QStringList oldRoots = dropCurrentVaultRoot(previousVaultRoots(previousID), root, standardizedRoot);
    if (oldRoots.isEmpty())
        return false;
    const QString file = selected->url;
    // The first check compares the path as written, the second resolves links; a pack reached
    // through a link out of the vault fails the second.
    if (!standardizedPath(file).startsWith(standardizedRoot + u'/') || !liesInsideVault(file, root))
        return false;
    const auto read = readSkillFile(file);
    if (!read)
        return false;
    const bool holdsOldRoot = std::any_of(oldRoots.cbegin(), oldRoots.cend(),
                                          [&read](const QString &old) { return containsPathOccurrence(*read, old); });
    if (!holdsOldRoot)
        return false;
    QString repaired = *read;
    // Each old root is replaced in the result of the one before, so a file that mentions several
    // earlier places ends up with the current root for all of them.
    for (const QString &old : oldRoots)
        repaired = replacingPathOccurrences(repaired, old, root);
    if (repaired == *read)
        return false;
    // The pack as it was stays recoverable before it is rewritten.
    if (auto kept = model().history().backupBeforeOverwrite(file, u"修正复制 Vault 路径前"_s); !kept) {
        skillStatus = u"复制 Vault 路径修正失败："_s + kept.error().message;
        return false;
    }
    if (auto written = TextFile::writeUtf8Atomically(file, repaired); !written) {
        skillStatus = u"复制 Vault 路径修正失败："_s + written.error().message;
        return false;
    }
    return true;
}
