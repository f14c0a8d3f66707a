#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "app/AppModel.h"
#include "platform/PreferenceStore.h"
#include "support/MemoryKeychain.h"
#include "support/ScriptedUserPrompt.h"

// An AppModel over throw-away preferences, a scripted prompt and an in-memory
// keyring (or the keyring handed in, such as the real one).
//
//     TestApp app;                                  // nothing remembered
//     TestApp app([](PreferenceStore &p) { p.setValue("tovi.projectRoot", vault); });
//
// The preparation runs before the model is constructed, so it shapes the
// start-up sequence.
class TestApp
{
public:
    using Prepare = std::function<void(PreferenceStore &)>;

    explicit TestApp(const Prepare &prepare = {}, Keychain *keychain = nullptr);

    AppModel &model() { return *m_model; }
    AppModel *operator->() { return m_model.get(); }
    PreferenceStore &preferences() { return *m_preferences; }
    ScriptedUserPrompt &prompt() { return m_prompt; }
    MemoryKeychain &memoryKeychain() { return m_memoryKeychain; }
    // Another model over the same preferences, prompt and keyring: a later start.
    std::unique_ptr<AppModel> restart();
    QString tempPath(const QString &name) const { return m_temp.filePath(name); }

private:
    QTemporaryDir m_temp;
    std::unique_ptr<PreferenceStore> m_preferences;
    ScriptedUserPrompt m_prompt;
    MemoryKeychain m_memoryKeychain;
    Keychain *m_keychain = nullptr;
    std::unique_ptr<AppModel> m_model;
};

// Lets an app's background work run to its end: results come back through
// the event loop (the background writer's outcomes among them) and may start
// more, so it is turned until a turn starts nothing. False when a turn's work
// did not end within 20 s.
bool backgroundWorkSettled();

// Writes `text` as UTF-8 into `path`, creating folders; fails the test on error.
void writeTestFile(const QString &path, const QByteArray &bytes);
// The bytes of a file; empty when it cannot be read.
QByteArray readTestFile(const QString &path);
// Every file under `folder` (hidden ones too) as "<path>=<Base64 of its
// bytes>", sorted: two snapshots are equal when no file changed.
QStringList fileSnapshot(const QString &folder);
