#pragma once

// The assistant in the right panel until its takeover panel arrives: one
// plain column of the status card, the run details, the pending proposal,
// the last ten messages (or the idle card) and the composer at the bottom.

#include <QHash>
#include <QWidget>

class AppModel;
class AssistantComposerInputPane;
class AssistantIdlePromptCard;
class AssistantMessageBubble;
class AssistantPendingReviewCard;
class AssistantRuntimeDiagnosticsDisclosure;
class AssistantUnifiedStatusCard;
class QScrollArea;
class QVBoxLayout;

class AssistantStandInColumn final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantStandInColumn(AppModel &model, QWidget *parent = nullptr);
    AssistantComposerInputPane *composer() const { return m_composer; }

private:
    void refreshConversation();
    void refreshPending();

    AppModel &m_model;
    bool m_showPlan = false;
    bool m_showChapterFlow = false;
    bool m_showContext = false;
    bool m_showRuntime = false;
    bool m_showConfig = false;
    QScrollArea *m_scroll = nullptr;
    AssistantUnifiedStatusCard *m_status = nullptr;
    AssistantRuntimeDiagnosticsDisclosure *m_runtime = nullptr;
    AssistantPendingReviewCard *m_pending = nullptr;
    AssistantIdlePromptCard *m_idle = nullptr;
    QVBoxLayout *m_messages = nullptr;
    QHash<QString, AssistantMessageBubble *> m_bubbles;
    AssistantComposerInputPane *m_composer = nullptr;
};
