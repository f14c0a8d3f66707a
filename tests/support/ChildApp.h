#pragma once

#include <QString>

#include "app/AppModel.h"
#include "platform/PreferenceStore.h"
#include "support/MemoryKeychain.h"
#include "support/ScriptedUserPrompt.h"

// The model of a helper program that a test starts as a child process:
// preferences in the file the test names, a scripted prompt, a keyring in
// memory, and the vault at `vaultRoot` bound without loading it.
class ChildApp
{
public:
    ChildApp(const QString &preferencesFile, const QString &vaultRoot);

    AppModel &model() { return m_model; }
    ScriptedUserPrompt &prompt() { return m_prompt; }

private:
    PreferenceStore m_preferences;
    ScriptedUserPrompt m_prompt;
    MemoryKeychain m_keychain;
    AppModel m_model;
};
