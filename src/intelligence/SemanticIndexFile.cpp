#include "intelligence/SemanticIndexFile.h"

#include "app/JsonStore.h"
#include "vault/ProjectVaultPaths.h"

std::optional<ProjectSemanticIndex> readStoredSemanticIndex(const QString &root)
{
    StoreRead<ProjectSemanticIndex> stored = readJsonStore<ProjectSemanticIndex>(ProjectVaultPaths(root).semanticIndexFile());
    if (!stored.loaded() || stored.value.entries.isEmpty())
        return std::nullopt;
    return std::move(stored.value);
}
