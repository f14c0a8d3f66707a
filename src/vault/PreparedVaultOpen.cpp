// The stores an open prepared on the pool carries.

#include "vault/PreparedVaultOpen.h"

#include "chapters/BoardRecords.h"
#include "settings/NovelSettingRecords.h"
#include "vault/PreparedStoreRead.h"
#include "vault/ProjectVaultPaths.h"

void prepareVaultOpenStores(PreparedVaultOpen &prepared)
{
    const ProjectVaultPaths paths(prepared.root);
    prepareStoreRead<ChapterCollectionStore>(prepared, paths.chapterCollectionsFile());
    prepareStoreRead<ChapterCardProjectionStore>(prepared, paths.chapterCardsFile());
    prepareStoreRead<NovelSettingsStore>(prepared, paths.novelSettingsFile());
}
