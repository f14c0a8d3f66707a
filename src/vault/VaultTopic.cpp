#include "vault/VaultTopic.h"

#include <QDir>

#include "app/AppModel.h"
#include "app/VaultRelativePath.h"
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

// Project metadata, the open marker and the first document come with the
// vault and editor subsystems.
void VaultTopic::loadProjectMetadata() {}

void VaultTopic::writeVaultOpenMarker() {}

bool VaultTopic::openInitialDocument()
{
    return false;
}

QString VaultTopic::vaultRelativePath(const QString &url) const
{
    return ::vaultRelativePath(projectRoot(), url);
}

EditorDocumentKind VaultTopic::documentFormat(const QString &url) const
{
    if (url.isEmpty())
        return EditorDocumentKind::plain;
    const QString extension = lowerPathExtension(url);
    if (extension == u"typ" || extension == u"typst")
        return EditorDocumentKind::typst;
    if (extension == u"txt" || extension == u"rtf" || extension == u"rtfd")
        return EditorDocumentKind::plain;
    if (extension == u"md" || sourceTextExtensions.contains(extension))
        return EditorDocumentKind::markdown;
    return EditorDocumentKind::plain;
}
