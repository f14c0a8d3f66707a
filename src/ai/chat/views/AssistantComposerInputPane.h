#pragma once

// The assistant's input at the bottom of its panel: the request field, the
// send button, the stop button while a request can be cancelled and the
// "命令" menu. The typed text is mirrored into aiChatInput after 0.36 s of
// quiet, at once before a send or a menu action that reads the input, and
// back at once whenever aiChatInput changes elsewhere.

#include <chrono>

#include <QPlainTextEdit>
#include <QWidget>

#include "ai/chat/views/AssistantPanelHooks.h"
#include "app/TaskHandle.h"

class AppModel;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class SurfaceFrame;

// The request field: Return sends, Shift/Alt/Meta-Return break the line, and
// nothing is sent while an input method is composing.
class AssistantInputEdit final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit AssistantInputEdit(QWidget *parent = nullptr);
    bool isComposing() const { return !m_preedit.isEmpty(); }

Q_SIGNALS:
    void submitRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    QString m_preedit;
};

class AssistantComposerInputPane final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantComposerInputPane(AppModel &model, QWidget *parent = nullptr);
    ~AssistantComposerInputPane() override;

    // The quiet after the last keystroke before the draft is copied.
    static constexpr std::chrono::milliseconds draftCopyPause{360};

    void setPanelHooks(AssistantPanelHooks hooks);
    QString draftInput() const;
    // Copies the draft into aiChatInput now (trimmed unless only blanks).
    void commitDraftToModel();
    // The send button and Return: commit, then the supervisor or the blocked message.
    void submitDraft();
    QMenu *commandMenu() const { return m_menu; }
    // Recomputes the menu's labels and enabled states (also when it opens).
    void refreshCommandMenu();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncDraftFromModel(const QString &text);
    void scheduleModelDraftSync();
    void cancelModelDraftSync();
    void applyQuickCommand(const QString &text);
    void openPanel(int mode, const QString &status);
    void refreshButtons();
    void refreshPlaceholder();
    void buildCommandMenu();

    AppModel &m_model;
    AssistantPanelHooks m_hooks;
    bool m_isSyncingFromModel = false;
    TaskHandle m_modelDraftSyncTask;
    SurfaceFrame *m_block = nullptr;
    AssistantInputEdit *m_input = nullptr;
    QLabel *m_placeholder = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_stop = nullptr;
    QToolButton *m_command = nullptr;
    QMenu *m_menu = nullptr;
    struct MenuActions;
    MenuActions *m_actions = nullptr;
};
