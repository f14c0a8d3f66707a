#pragma once

// What the current AI turn may rely on: chapters, Story Bible, Memory and the
// boundary of the assembled book. Collapsed a header and one line; expanded
// the evidence, the summary and the trust inspectors that matter now. Its one
// control flips the panel's context flag.

#include <QHash>
#include <QWidget>

#include "ai/chat/views/AssistantPanelHooks.h"

class AppModel;
class AssistantLineLimitedLabel;
class QLabel;
class QToolButton;
class QVBoxLayout;
struct AssistantContextInspector;

class AssistantContextOverviewView final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantContextOverviewView(AppModel &model, QWidget *parent = nullptr);
    // Expanded follows `isContextShown`; "依据"/"收起" runs `toggleContext`.
    void setPanelHooks(AssistantPanelHooks hooks);
    void refresh();

    // How often the view asked for a refresh of the trust presentations.
    int trustRefreshRequests() const { return m_trustRefreshRequests; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Inspector {
        QWidget *frame = nullptr;
        QLabel *icon = nullptr;
        AssistantLineLimitedLabel *title = nullptr;
        QLabel *tag = nullptr;
        QWidget *bodies = nullptr;
        QToolButton *disclosure = nullptr;
        QWidget *details = nullptr;
        QString shown;
    };
    void requestTrustRefresh();
    void refreshDetails();
    Inspector &inspector(int kind);
    void showInspector(Inspector &inspector, const AssistantContextInspector &presentation);

    AppModel &m_model;
    AssistantPanelHooks m_hooks;
    AssistantLineLimitedLabel *m_headline = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_summaryIcon = nullptr;
    AssistantLineLimitedLabel *m_summary = nullptr;
    QToolButton *m_toggle = nullptr;
    QWidget *m_details = nullptr;
    QWidget *m_evidence = nullptr;
    QVBoxLayout *m_inspectorsLayout = nullptr;
    QHash<int, Inspector> m_inspectors;
    QString m_shownEvidence;
    int m_trustRefreshRequests = 0;
};
