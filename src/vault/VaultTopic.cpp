#include "vault/VaultTopic.h"

#include <QDir>

#include "app/AppModel.h"
#include "platform/PreferenceStore.h"

VaultTopic::VaultTopic(AppModel &model)
    : Topic(model)
{}

void VaultTopic::loadProjectRootPreference()
{
    const std::optional<QString> stored = model().preferenceStore().string(QStringLiteral("tovi.projectRoot"));
    if (stored && !stored->isEmpty()) {
        projectRoot = QDir::cleanPath(*stored);
        hasProjectRootConfigured = true;
    } else {
        projectRoot = defaultProjectsFolder();
        hasProjectRootConfigured = false;
    }
    selectedRootText = projectRoot();
}

// Project metadata, the open marker, the file tree and the first document come
// with the vault and editor subsystems.
void VaultTopic::loadProjectMetadata() {}

void VaultTopic::writeVaultOpenMarker() {}

void VaultTopic::refreshFileTree() {}

bool VaultTopic::openInitialDocument()
{
    return false;
}
