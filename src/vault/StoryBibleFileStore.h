#pragma once

#include "app/JsonStore.h"
#include "settings/NovelSettingRecords.h"
#include "vault/ProjectVaultPaths.h"

// The Story Bible's file in the vault: .norvelle/settings/novel_settings.json.
class StoryBibleFileStore
{
public:
    explicit StoryBibleFileStore(ProjectVaultPaths paths)
        : m_paths(std::move(paths))
    {}

    const ProjectVaultPaths &paths() const { return m_paths; }

    // Anything at the file's path, a folder included, asked at call time.
    bool novelSettingsFileExists() const;
    // Through the one JSON store writer; its errors come back unchanged. A
    // folder where the file belongs fails the write (it is not set aside).
    Result<JsonWriteOutcome> writeNovelSettingsStore(const NovelSettingsStore &store) const;

private:
    ProjectVaultPaths m_paths;
};
