// The cache file of the projection: the one storygraph.json of the vault,
// looked at again only when its signature changed.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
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
        readJsonStore<StorygraphStore>(ProjectVaultPaths(model().vault().projectRoot()).storygraphFile());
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

// Only the whitelist mode narrows what a query reads; the cheap look at the
// project's mode comes first, so the default mode costs no source selection.
StorygraphStore StorygraphTopic::applyStorygraphSourceMode(const StorygraphStore &store)
{
    if (model().vault().projectMetadata().storySystemSourceMode != StorySystemSourceMode::hardCanonWhitelist)
        return store;
    return applyStorygraphHardCanonWhitelist(store);
}
