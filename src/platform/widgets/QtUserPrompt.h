#pragma once

#include <functional>

#include <QPointer>

#include "platform/UserPrompt.h"

class QWidget;

// Answers the core's questions with Qt dialogs, modal to the main window.
class QtUserPrompt final : public UserPrompt
{
public:
    // Installs itself as the opener of documents in their application.
    QtUserPrompt();
    ~QtUserPrompt() override;
    void setParentWindow(QWidget *window) { m_parent = window; }
    // Where a panel opens whose caller names no folder, or one that is gone:
    // without it Qt would open where the last panel was left.
    void setStartFolderWhenNoneGiven(std::function<QString()> folder) { m_startFolderWhenNoneGiven = std::move(folder); }

    std::optional<QStringList> chooseToOpen(const OpenPanel &panel) override;
    std::optional<QString> chooseToSave(const SavePanel &panel) override;
    int alert(const Alert &alert) override;
    TextFieldAnswer askText(const TextFieldAlert &alert) override;
    // Opens the item's folder (the folder itself for a folder) in the file manager.
    void revealInFileManager(const QString &path) override;
    void openInDefaultApplication(const QString &path);
    void openWithDefaultApplication(const QString &path) override;
    void copyToClipboard(const QString &text) override;
    std::optional<QString> clipboardText() override;
    bool openWebAddress(const QUrl &address) override;

private:
    // What a failed open says: "没有可打开此文件的程序：" and the path.
    std::function<void()> openFailureNotice(const QString &path);
    QString startFolder(const QString &given) const;

    QPointer<QWidget> m_parent;
    std::function<QString()> m_startFolderWhenNoneGiven;
};
