#pragma once

#include <functional>

#include <QDialog>
#include <QList>
#include <QPointer>

class AppModel;
class OutlineEnrichmentPreviewDialog;
class PublishedBase;
class ResearchWorkbenchView;
class SnapshotRestoreView;
class Topic;
class VaultOutlinePromptView;
template <typename T>
class Published;

// A sheet of the window: a window-modal dialog shown while its flag is set.
// Closing it clears the flag; clearing the flag closes it.
class ShellSheet final : public QDialog
{
    Q_OBJECT

public:
    ShellSheet(QWidget *window, const QString &name, bool escapeCloses);
    ~ShellSheet() override;
    Q_DISABLE_COPY_MOVE(ShellSheet)
    bool escapeCloses() const { return m_escapeCloses; }

protected:
    // The first-run sheet closes only through its own actions: Escape does
    // nothing, and the window going away (the program quitting) leaves it due.
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_escapeCloses;
};

// The sheets the model's flags open: the first-run page, the command center,
// the quick review, the version comparison, the old-manuscript import, the
// sync and skills workbenches, the project engineering preview, the
// main-outline sheet of a vault switch and the research workbench.
class ShellSheets final : public QObject
{
    Q_OBJECT

public:
    enum class Kind {
        onboarding,
        helpCenter,
        aiReviewQuick,
        comparison,
        legacyImport,
        cloudWorkbench,
        skillsWorkbench
    };

    ShellSheets(AppModel &model, QWidget *window);

    // The sheet's dialog once it has been shown, else null.
    ShellSheet *sheet(Kind kind) const;
    // The project engineering preview while it is open, else null.
    OutlineEnrichmentPreviewDialog *outlinePreview() const;
    // The research workbench while it is open, else null.
    ResearchWorkbenchView *researchWorkbench() const;
    // The main-outline sheet while it is open, else null.
    VaultOutlinePromptView *vaultOutlinePrompt() const;
    // The snapshot sheet of a file too large to open while it is open, else null.
    SnapshotRestoreView *unopenableFileSnapshots() const;

private:
    struct Entry {
        Kind kind;
        Topic *topic;
        Published<bool> *flag;
        QString title;
        int minWidth, idealWidth, minHeight, idealHeight;
        ShellSheet *dialog = nullptr;
    };
    void follow(Entry &entry);
    void followOutlinePreview();
    void followVaultOutlinePrompt();
    void followResearchWorkbench();
    void followUnopenableFile();
    ShellSheet *build(Entry &entry);
    QWidget *content(Kind kind, ShellSheet *dialog);

    AppModel &m_model;
    QWidget *m_window;
    QList<Entry> m_entries;
    QPointer<QDialog> m_outlinePreview;
    QPointer<QDialog> m_vaultOutlinePrompt;
    QPointer<QDialog> m_researchWorkbench;
    QPointer<QDialog> m_unopenableFileSnapshots;
};
