// The cache file of the projection: the one storygraph.json of the vault,
// looked at again only when its signature changed.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "storygraph/StorygraphQueryCache.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

QString StorygraphTopic::storygraphFileSignature() const
{
    return Hashing::fileSetFingerprint({ProjectVaultPaths(model().vault().projectRoot()).storygraphFile()});
}

StorygraphTopic::CacheRead StorygraphTopic::readStorygraphCacheWhenChanged()
{
    const QString signature = storygraphFileSignature();
    if (signature == storygraphCacheLoadSignature)
        return {};
    storygraphCacheLoadSignature = signature;
    // A file that does not decode is remembered, so the next save sets it aside.
    StoreRead<StorygraphStore> read =
        readStorygraphStoreFile(ProjectVaultPaths(model().vault().projectRoot()).storygraphFile());
    if (!read.loaded())
        return CacheRead{CacheRead::Outcome::unusable, {}};
    return CacheRead{CacheRead::Outcome::loaded, std::move(read.value)};
}

StorygraphStore StorygraphTopic::placeholderStorygraphStore() const
{
    StorygraphStore store;
    store.projectName = QFileInfo(model().vault().projectRoot()).fileName();
    return store;
}

namespace {

template <typename T>
bool sameList(const QList<T> &a, const QList<T> &b)
{
    return a.isSharedWith(b);
}

template <typename T>
bool sameList(const std::optional<QList<T>> &a, const std::optional<QList<T>> &b)
{
    return a.has_value() == b.has_value() && (!a || a->isSharedWith(*b));
}

// What the narrowing reads of the open vault besides the graph: the root,
// both outline paths and the declared hard-canon paths (the selection's
// hard-canon set and the sources it records come from these alone while
// paths are declared, and without them nothing is narrowed).
QStringList whitelistInputs(AppModel &app)
{
    const VaultTopic &vault = app.vault();
    const NORVELLEProjectMetadata &metadata = vault.projectMetadata();
    QStringList inputs{vault.projectRoot(), vault.mainOutlineRelativePath(),
                       metadata.mainOutlineRelativePath.value_or(QString())};
    inputs += metadata.hardCanonRelativePaths.value_or(QStringList{});
    return inputs;
}

} // namespace

// Only the whitelist mode narrows what a query reads; the cheap look at the
// project's mode comes first, so the default mode costs no source selection.
// The narrowed graph is kept while the graph and the inputs it was narrowed
// by stand, so a question takes no build input and no selection.
StorygraphStore StorygraphTopic::applyStorygraphSourceMode(const StorygraphStore &store)
{
    if (model().vault().projectMetadata().storySystemSourceMode != StorySystemSourceMode::hardCanonWhitelist)
        return store;
    StorygraphQueryCache &cache = storygraphQueryCacheOf(*this);
    QStringList inputs = whitelistInputs(model());
    std::optional<StorygraphQueryCache::Narrowed> &kept = cache.whitelist;
    if (!kept || kept->inputs != inputs || !sameList(kept->source.nodes, store.nodes) ||
        !sameList(kept->source.edges, store.edges) || !sameList(kept->source.worldMaps, store.worldMaps) ||
        !sameList(kept->source.signalList, store.signalList)) {
        StorygraphStore narrowed = applyStorygraphHardCanonWhitelist(store);
        const bool narrows = !sameList(narrowed.nodes, store.nodes) || !sameList(narrowed.edges, store.edges) ||
                             narrowed.sourceOfTruthRefs != store.sourceOfTruthRefs;
        kept = StorygraphQueryCache::Narrowed{store, std::move(inputs), narrows, std::move(narrowed)};
    }
    if (!kept->narrows)
        return store;
    // The rest of the store as it is now; what the narrowing changes as kept.
    StorygraphStore narrowed = store;
    narrowed.nodes = kept->narrowed.nodes;
    narrowed.edges = kept->narrowed.edges;
    narrowed.worldMaps = kept->narrowed.worldMaps;
    narrowed.signalList = kept->narrowed.signalList;
    narrowed.sourceOfTruthRefs = kept->narrowed.sourceOfTruthRefs;
    return narrowed;
}
