#include "support/ChildApp.h"

#include "vault/VaultTopic.h"

ChildApp::ChildApp(const QString &preferencesFile, const QString &vaultRoot)
    : m_preferences(preferencesFile)
    , m_model(AppModel::Services{&m_preferences, &m_prompt, &m_keychain})
{
    m_model.vault().projectRoot = vaultRoot;
    m_model.vault().hasProjectRootConfigured = true;
}
