#pragma once

#include <deque>
#include <functional>

#include <QList>
#include <QVariant>

#include "platform/UserPrompt.h"

// Answers the core's questions from a script and records what was asked.
// A question with no scripted answer fails the running test (QFAIL-like:
// the answer is "cancel" and `unexpectedQuestions` grows).
class ScriptedUserPrompt final : public UserPrompt
{
public:
    struct Asked {
        enum class Kind { Open, Save, Alert, Text } kind;
        QString title;
        QString message;
        QStringList buttons;
    };

    void answerOpen(std::optional<QStringList> paths)
    {
        m_open.push_back([paths = std::move(paths)](const OpenPanel &) { return paths; });
    }
    // An answer made from the panel itself (a file below its start folder).
    void answerOpenWith(std::function<std::optional<QStringList>(const OpenPanel &)> answer)
    {
        m_open.push_back(std::move(answer));
    }
    void answerSave(std::optional<QString> path) { m_save.push_back(std::move(path)); }
    void answerAlert(int button) { m_alerts.push_back(button); }
    // Presses the button with this title (the button order of the question does not matter).
    void answerAlert(const QString &buttonTitle) { m_alertsByTitle.push_back(buttonTitle); }
    // Dismisses the next alert (Esc, or its window closed): its escape button.
    void dismissAlert() { m_alerts.push_back(kDismissed); }
    void answerText(int button, QString text) { m_texts.push_back(TextFieldAnswer{button, std::move(text)}); }

    const QList<Asked> &asked() const { return m_asked; }
    // Every save panel shown, in order.
    const QList<SavePanel> &savePanels() const { return m_savePanels; }
    // Every open panel shown, in order.
    const QList<OpenPanel> &openPanels() const { return m_openPanels; }
    int unexpectedQuestions() const { return m_unexpected; }
    bool allAnswersUsed() const
    {
        return m_open.empty() && m_save.empty() && m_alerts.empty() && m_alertsByTitle.empty() && m_texts.empty();
    }

    std::optional<QStringList> chooseToOpen(const OpenPanel &panel) override;
    std::optional<QString> chooseToSave(const SavePanel &panel) override;
    int alert(const Alert &alert) override;
    TextFieldAnswer askText(const TextFieldAlert &alert) override;
    void revealInFileManager(const QString &path) override { m_revealed.append(path); }
    const QStringList &revealed() const { return m_revealed; }
    void openWithDefaultApplication(const QString &path) override { m_opened.append(path); }
    const QStringList &openedWithApplication() const { return m_opened; }
    // Every text put on the clipboard, in order.
    void copyToClipboard(const QString &text) override { m_copied.append(text); }
    const QStringList &copied() const { return m_copied; }
    // What clipboardText answers (none: no text on the clipboard).
    void setClipboardText(std::optional<QString> text) { m_clipboard = std::move(text); }
    std::optional<QString> clipboardText() override { return m_clipboard; }
    // Records the address; refuses what the window's prompt refuses.
    bool openWebAddress(const QUrl &address) override;
    // Every web address opened, in order.
    const QStringList &openedWebAddresses() const { return m_openedWeb; }

private:
    static constexpr int kDismissed = -1000;
    std::deque<std::function<std::optional<QStringList>(const OpenPanel &)>> m_open;
    std::deque<std::optional<QString>> m_save;
    std::deque<int> m_alerts;
    std::deque<QString> m_alertsByTitle;
    std::deque<TextFieldAnswer> m_texts;
    QList<Asked> m_asked;
    QList<OpenPanel> m_openPanels;
    QList<SavePanel> m_savePanels;
    QStringList m_revealed;
    QStringList m_opened;
    QStringList m_copied;
    QStringList m_openedWeb;
    std::optional<QString> m_clipboard;
    int m_unexpected = 0;
};
