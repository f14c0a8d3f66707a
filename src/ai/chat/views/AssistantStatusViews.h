#pragma once

// The assistant's one-line status card (word, icon, tint, detail line and
// the few handling entries) and the collapsible run details.

#include <QWidget>

#include "ai/chat/AssistantPresentation.h"
#include "ai/chat/views/AssistantPanelHooks.h"

class AppModel;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// A titled value: caption title over the trimmed, selectable value ("暂无" when empty).
QWidget *assistantDiagnosticRow(const QString &title, const QString &value, QWidget *parent);

class AssistantUnifiedStatusCard final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantUnifiedStatusCard(AppModel &model, QWidget *parent = nullptr);
    void setPanelHooks(AssistantPanelHooks hooks);
    void refresh();
    // The "详情" menu with its entries as they are now (built when it opens).
    QMenu *preparedDetailsMenu();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    void refreshDiagnostics();
    AssistantDetailFlags detailFlags() const;

    AppModel &m_model;
    AssistantPanelHooks m_hooks;
    QLabel *m_wordIcon = nullptr;
    QLabel *m_word = nullptr;
    QLabel *m_wideDetail = nullptr;
    QLabel *m_narrowDetail = nullptr;
    QWidget *m_entries = nullptr;
    QPushButton *m_configure = nullptr;
    QPushButton *m_handle = nullptr;
    QToolButton *m_details = nullptr;
    QMenu *m_menu = nullptr;
    QWidget *m_diagnostics = nullptr;
    QVBoxLayout *m_diagnosticsLayout = nullptr;
    QString m_detailText;
    QString m_shownDiagnostics;
};

class AssistantRuntimeDiagnosticsDisclosure final : public QWidget
{
    Q_OBJECT

public:
    explicit AssistantRuntimeDiagnosticsDisclosure(AppModel &model, QWidget *parent = nullptr);
    void setPanelHooks(AssistantPanelHooks hooks);
    void refresh();

private:
    void rebuildContent();

    AppModel &m_model;
    AssistantPanelHooks m_hooks;
    QToolButton *m_header = nullptr;
    QLabel *m_state = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QString m_shownContent;
};
