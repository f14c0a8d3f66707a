#include "vault/StoryBibleFileStore.h"

#include <QFileInfo>

bool StoryBibleFileStore::novelSettingsFileExists() const
{
    return QFileInfo::exists(m_paths.novelSettingsFile());
}

Result<JsonWriteOutcome> StoryBibleFileStore::writeNovelSettingsStore(const NovelSettingsStore &store) const
{
    return writeJSONFile(store, m_paths.novelSettingsFile());
}
