/*
 * Gathers the paths that count as canon and decides whether they apply. The versions taking a root
 * and metadata do the work on plain values; those taking the model only feed them from the vault
 * topic. A caller of the active versions that receives a set can rely on it having at least one
 * path.
 */
#include "intelligence/HardCanonPaths.h"

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "vault/HardCanon.h"
#include "vault/VaultTopic.h"

QSet<QString> hardCanonRelativePathSet(const QString &root, const NORVELLEProjectMetadata &metadata,
                                       const QString &mainOutlineRelativePath,
                                       const std::function<QString()> &mainOutlineURL)
{
    // Passed through both normalizing helpers, which add to it; it is the result, and their return
    // values are not used.
    QSet<QString> seen;
    normalizedVaultRelativePaths(root, metadata.hardCanonRelativePaths.value_or(QStringList{}), seen);
    for (const QString &candidate : {mainOutlineRelativePath, metadata.mainOutlineRelativePath.value_or(QString())}) {
        if (!TextUnits::trimmed(candidate).isEmpty())
            normalizedVaultRelativePath(root, candidate, seen);
    }
    // An empty function is allowed and means no fallback; calling it would throw. One declared
    // path is enough to keep the finder from being asked.
    if (seen.isEmpty() && mainOutlineURL) {
        if (const QString outline = mainOutlineURL(); !outline.isEmpty())
            seen.insert(vaultRelativePath(root, outline));
    }
    return seen;
}

std::optional<QSet<QString>> activeHardCanonRelativePaths(const QString &root, const NORVELLEProjectMetadata &metadata,
                                                          const QString &mainOutlineRelativePath,
                                                          const std::function<QString()> &mainOutlineURL)
{
    // Tested first, so that with the mode off no set is built and no outline is searched for.
    if (metadata.storySystemSourceMode != StorySystemSourceMode::hardCanonWhitelist)
        return std::nullopt;
    QSet<QString> paths = hardCanonRelativePathSet(root, metadata, mainOutlineRelativePath, mainOutlineURL);
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

namespace {

std::function<QString()> mainOutlineOf(const VaultTopic &vault)
{
    // Holds the vault by reference, so the function must not outlive it; both callers use it up
    // within one call.
    return [&vault] { return vault.mainOutlineURL(); };
}

} // namespace

QSet<QString> hardCanonRelativePathSet(const AppModel &model)
{
    const VaultTopic &vault = model.vault();
    return hardCanonRelativePathSet(vault.projectRoot(), vault.projectMetadata(), vault.mainOutlineRelativePath(),
                                    mainOutlineOf(vault));
}

std::optional<QSet<QString>> activeHardCanonRelativePaths(const AppModel &model)
{
    const VaultTopic &vault = model.vault();
    return activeHardCanonRelativePaths(vault.projectRoot(), vault.projectMetadata(),
                                        vault.mainOutlineRelativePath(), mainOutlineOf(vault));
}
