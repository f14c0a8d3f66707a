#pragma once

// The contents of the takeover panel's two read-only cards: the supervisor's
// current action plan and the current chapter's draft-candidate flow. The
// panel gives each card its frame, padding and help text, and decides when
// it is present; these widgets show what is inside.

#include <QWidget>

#include "ai/chat/views/AssistantPanelHooks.h"

class AppModel;
class AssistantLineLimitedLabel;
class QLabel;
class QToolButton;
class QVBoxLayout;

class AssistantPlanDetailsContent final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantPlanDetailsContent(AppModel &model, QWidget *parent = nullptr);
    // The plan disclosure writes the panel's plan flag through `setPlanShown`.
    void setPanelHooks(AssistantPanelHooks hooks);
    // Reads the plan and the hooks again; unchanged rows are kept.
    void refresh();

private:
    void rebuildChips(const QStringList &chips);
    void rebuildChecks();

    AppModel &m_model;
    AssistantPanelHooks m_hooks;
    QLabel *m_statusIcon = nullptr;
    AssistantLineLimitedLabel *m_title = nullptr;
    QLabel *m_statusWord = nullptr;
    AssistantLineLimitedLabel *m_summary = nullptr;
    QToolButton *m_disclosure = nullptr;
    QWidget *m_details = nullptr;
    QVBoxLayout *m_detailsLayout = nullptr;
    QWidget *m_chips = nullptr;
    AssistantLineLimitedLabel *m_outputs = nullptr;
    QWidget *m_checks = nullptr;
    QString m_shownChips;
    QString m_shownChecks;
};

class AssistantChapterDraftFlowContent final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantChapterDraftFlowContent(AppModel &model, QWidget *parent = nullptr);
    // "链路"/"收起" runs `toggleChapterFlow`; the detail rows follow `isChapterFlowShown`.
    void setPanelHooks(AssistantPanelHooks hooks);
    void refresh();

private:
    AppModel &m_model;
    AssistantPanelHooks m_hooks;
    AssistantLineLimitedLabel *m_title = nullptr;
    QLabel *m_badge = nullptr;
    AssistantLineLimitedLabel *m_summary = nullptr;
    QToolButton *m_toggle = nullptr;
    QWidget *m_details = nullptr;
    QVBoxLayout *m_detailsLayout = nullptr;
    QString m_shownRows;
};
