#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QTemporaryDir>

#include "app/AppModel.h"
#include "platform/PreferenceStore.h"
#include "support/ScriptedUserPrompt.h"

// An AppModel over throw-away preferences and a scripted prompt.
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

    explicit TestApp(const Prepare &prepare = {});

    AppModel &model() { return *m_model; }
    AppModel *operator->() { return m_model.get(); }
    PreferenceStore &preferences() { return *m_preferences; }
    ScriptedUserPrompt &prompt() { return m_prompt; }
    QString tempPath(const QString &name) const { return m_temp.filePath(name); }

private:
    QTemporaryDir m_temp;
    std::unique_ptr<PreferenceStore> m_preferences;
    ScriptedUserPrompt m_prompt;
    std::unique_ptr<AppModel> m_model;
};

// Writes `text` as UTF-8 into `path`, creating folders; fails the test on error.
void writeTestFile(const QString &path, const QByteArray &bytes);
