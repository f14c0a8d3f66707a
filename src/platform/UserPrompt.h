#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class QUrl;

// How core operations ask the writer something: open and save panels,
// alerts with buttons, and alerts with a text field. Core code never opens a
// dialog itself; the widgets layer answers with Qt dialogs, tests with a
// scripted stand-in (tests/support/ScriptedUserPrompt).
class UserPrompt
{
public:
    virtual ~UserPrompt() = default;

    enum class FileKind { Any, Images, Documents };

    // A panel without a start folder, or with one that is gone, opens where
    // the prompt's own default says (the app's: the open book's 导出 folder,
    // else the documents folder), never where the last one was left.
    struct OpenPanel {
        QString title;
        QString message;
        QString startFolder;
        bool chooseFiles = true;
        bool chooseFolders = false;
        bool allowsMultiple = false;
        FileKind allowedKind = FileKind::Any;
        QStringList allowedSuffixes; // lower case, no dot; empty = by kind
        bool offersAllFiles = false;  // a second filter "所有文件 (*)" after the allowed ones
    };

    struct SavePanel {
        QString title;
        QString message;
        QString startFolder;
        QString proposedName;
        bool canCreateFolders = true;
        bool hidesExtension = false;
        QStringList allowedSuffixes;
    };

    enum class AlertStyle { Informational, Warning, Critical };

    struct Alert {
        QString title;
        QString message;
        QStringList buttons; // first is the default; empty = a single "好"
        AlertStyle style = AlertStyle::Informational;
        // The button that Esc or closing the alert stands for; -1: the last.
        int escapeButton = -1;
    };

    struct TextFieldAlert {
        QString title;
        QString message;
        QString text; // initial content of the field
        QString placeholder;
        QStringList buttons; // first confirms
        bool secret = false; // the field hides what is typed (a key, a password)
    };

    struct TextFieldAnswer {
        int button = -1;
        QString text;
    };

    // Chosen paths; no value when the panel was cancelled.
    virtual std::optional<QStringList> chooseToOpen(const OpenPanel &panel) = 0;
    // One ZIP file to read (a package, a backup): its path as chosen; no
    // value when the panel was cancelled or nothing was chosen.
    std::optional<QString> chooseZipToOpen(const QString &title, const QString &message = {},
                                           const QString &startFolder = {})
    {
        OpenPanel panel;
        panel.title = title;
        panel.message = message;
        panel.startFolder = startFolder;
        panel.allowedSuffixes = {QStringLiteral("zip")};
        const std::optional<QStringList> chosen = chooseToOpen(panel);
        if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
            return std::nullopt;
        return chosen->first();
    }
    // One folder: its path as chosen; no value when the panel was cancelled
    // or nothing was chosen.
    std::optional<QString> chooseFolderToOpen(const QString &title, const QString &message,
                                              const QString &startFolder = {})
    {
        OpenPanel panel;
        panel.title = title;
        panel.message = message;
        panel.startFolder = startFolder;
        panel.chooseFiles = false;
        panel.chooseFolders = true;
        const std::optional<QStringList> chosen = chooseToOpen(panel);
        if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
            return std::nullopt;
        return chosen->first();
    }
    // Where a new ZIP file goes: the path as chosen; no value when cancelled.
    std::optional<QString> chooseZipToSave(const QString &title, const QString &proposedName,
                                           const QString &startFolder = {})
    {
        SavePanel panel;
        panel.title = title;
        panel.proposedName = proposedName;
        panel.startFolder = startFolder;
        panel.allowedSuffixes = {QStringLiteral("zip")};
        const std::optional<QString> chosen = chooseToSave(panel);
        if (!chosen || chosen->isEmpty())
            return std::nullopt;
        return chosen;
    }
    // Chosen path; no value when cancelled.
    virtual std::optional<QString> chooseToSave(const SavePanel &panel) = 0;
    // Index of the pressed button (the escape button when dismissed).
    virtual int alert(const Alert &alert) = 0;
    virtual TextFieldAnswer askText(const TextFieldAlert &alert) = 0;
    // Shows the file or folder at `path` in the desktop's file manager.
    virtual void revealInFileManager(const QString &path) = 0;
    // Opens the document at `path` with the desktop's application for its
    // type. Callers check first that it is a document (never a script, an
    // executable or a launcher).
    virtual void openWithDefaultApplication(const QString &path) = 0;
    // Replaces the clipboard's content with `text` as plain text.
    virtual void copyToClipboard(const QString &text) = 0;
    // The clipboard's plain text; none when it holds no text.
    virtual std::optional<QString> clipboardText() = 0;
    // Opens a web address in the desktop's browser; anything but an http or
    // https address with a host is refused (false, nothing opened).
    virtual bool openWebAddress(const QUrl &address) = 0;
};
