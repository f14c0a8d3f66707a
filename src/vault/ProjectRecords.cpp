#include "vault/ProjectRecords.h"

NORVELLEProjectMetadata NORVELLEProjectMetadata::create(const QString &projectName)
{
    NORVELLEProjectMetadata metadata;
    metadata.projectID = newUpperUuidString();
    metadata.projectName = projectName;
    metadata.storySystemSourceMode = StorySystemSourceMode::mainOutlineAnchored;
    metadata.hardCanonRelativePaths = QStringList{};
    metadata.updatedAt = displayTimestampNow();
    return metadata;
}
