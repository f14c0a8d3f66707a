#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "app/AppModel.h"
#include "app/TaskStarter.h"
#include "chapters/ChapterIdentity.h"
#include "platform/Keychain.h"
#include "platform/PreferenceStore.h"
#include "platform/UserPrompt.h"
#include "vault/VaultTopic.h"
#include "VaultGenerator.h"

// Lets an open's background work run to its end: the event loop turns
// (the open pipeline starts from it, results come back through it) until
// neither pool nor the identity queue has had work for 200 ms. The time it
// took, in ms.
inline double settleBackgroundWork()
{
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool busy = !waitForPoolTasks(0);
        waitForPoolTasks();
        waitForBackgroundChapterIdentityReconciliations();
        if (busy)
            quiet.restart();
    }
    return double(timer.nsecsElapsed()) / 1e6 - 200;
}

// Answers every question with "cancel".
class SilentPrompt final : public UserPrompt
{
public:
    std::optional<QStringList> chooseToOpen(const OpenPanel &panel) override
    {
        if (openAnswers.empty())
            return std::nullopt;
        const auto answer = std::move(openAnswers.front());
        openAnswers.pop_front();
        return answer(panel);
    }
    // The answers of the next open panels, in order; none left: cancel.
    std::deque<std::function<std::optional<QStringList>(const OpenPanel &)>> openAnswers;
    std::optional<QString> chooseToSave(const SavePanel &panel) override
    {
        if (saveAnswers.empty())
            return std::nullopt;
        const auto answer = std::move(saveAnswers.front());
        saveAnswers.pop_front();
        return answer(panel);
    }
    // The answers of the next save panels, in order; none left: cancel.
    std::deque<std::function<std::optional<QString>(const SavePanel &)>> saveAnswers;
    int alert(const Alert &) override { return alertAnswer; }
    // The button every alert answers with; -1: none (cancel).
    int alertAnswer = -1;
    TextFieldAnswer askText(const TextFieldAlert &) override { return {}; }
    void revealInFileManager(const QString &) override {}
    void openWithDefaultApplication(const QString &) override {}
    void copyToClipboard(const QString &) override {}
    std::optional<QString> clipboardText() override { return std::nullopt; }
    bool openWebAddress(const QUrl &) override { return false; }
};

// A keyring that holds nothing and takes everything.
class EmptyKeychain final : public Keychain
{
public:
    std::shared_ptr<Keychain> detachedCopy() const override { return std::make_shared<EmptyKeychain>(); }

protected:
    Reply addItem(const QString &, const QString &, const QString &) override { return {}; }
    Reply deleteItem(const QString &, const QString &) override { return {KeychainStatus::itemNotFound, {}, {}}; }
    Reply readItem(const QString &, const QString &) override { return {KeychainStatus::itemNotFound, {}, {}}; }
};

// An AppModel over throw-away preferences whose prompts answer "cancel", with
// an empty keyring unless one is handed in.
class BenchApp
{
public:
    explicit BenchApp(Keychain *keychain = nullptr)
        : m_preferences(m_dir.filePath(QStringLiteral("preferences.ini")))
        , m_model(std::make_unique<AppModel>(
              AppModel::Services{&m_preferences, &m_prompt, keychain ? keychain : &m_keychain}))
    {}

    AppModel &model() { return *m_model; }
    // Points the model at a generated vault, as an opened one stands: its
    // root, main outline and file tree.
    void showGeneratedVault(const GeneratedVault &generated)
    {
        VaultTopic &vault = m_model->vault();
        vault.projectRoot = generated.root;
        vault.hasProjectRootConfigured = true;
        vault.mainOutlineRelativePath = generated.mainOutlineRelativePath;
        vault.refreshFileTree();
    }
    PreferenceStore &preferences() { return m_preferences; }
    // Every later alert is answered with `button` (0: the default one).
    void answerAlerts(int button) { m_prompt.alertAnswer = button; }
    // The next open panel answers with what `answer` makes of it.
    void answerOpenPanel(std::function<std::optional<QStringList>(const UserPrompt::OpenPanel &)> answer)
    {
        m_prompt.openAnswers.push_back(std::move(answer));
    }

    // The next save panel answers with what `answer` makes of it.
    void answerSavePanel(std::function<std::optional<QString>(const UserPrompt::SavePanel &)> answer)
    {
        m_prompt.saveAnswers.push_back(std::move(answer));
    }

private:
    QTemporaryDir m_dir;
    PreferenceStore m_preferences;
    SilentPrompt m_prompt;
    EmptyKeychain m_keychain;
    std::unique_ptr<AppModel> m_model;
};

// Wall times in milliseconds of `runs` calls after one warm-up call, sorted.
template <typename F>
std::vector<double> sortedMilliseconds(int runs, F &&work)
{
    work();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Median wall time in milliseconds of `runs` calls after one warm-up call.
template <typename F>
double medianMilliseconds(int runs, F &&work)
{
    const std::vector<double> times = sortedMilliseconds(runs, std::forward<F>(work));
    return times[times.size() / 2];
}
