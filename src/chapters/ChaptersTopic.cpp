/*
 * Builds the chapters topic on the app model and serves its outliner batch log.
 */
#include "chapters/ChaptersTopic.h"

#include "app/AppModel.h"
#include "app/CachedJsonStore.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

ChaptersTopic::ChaptersTopic(AppModel &model)
    : Topic(model)
{}


OutlinerBatchActionStore ChaptersTopic::loadOutlinerBatchActionStore()
{
    // The root is asked for on each call; signature and cached store must change together.
    return readJsonStoreWhenChanged(ProjectVaultPaths(model().vault().projectRoot()).outlinerBatchActionsFile(),
                                    outlinerBatchActionsLoadSignature, outlinerBatchActionStoreCache);
}
