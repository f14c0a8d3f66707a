/*
 * Fills in the metadata record of a new book and compiles the JSON codecs of both record types.
 */
#include "vault/ProjectRecords.h"

#include "app/JsonWriter.h"

NORVELLEProjectMetadata NORVELLEProjectMetadata::create(const QString &projectName)
{
    NORVELLEProjectMetadata metadata;
    metadata.projectID = newUpperUuidString();
    metadata.projectName = projectName;
    metadata.storySystemSourceMode = StorySystemSourceMode::mainOutlineAnchored;
    // Set but empty, unlike the missing value of a default record.
    metadata.hardCanonRelativePaths = QStringList{};
    metadata.updatedAt = displayTimestampNow();
    return metadata;
}

NV_JSON_CODEC_INSTANCE(NORVELLEProjectMetadata);
NV_JSON_CODEC_INSTANCE(ProjectVaultLockInfo);
