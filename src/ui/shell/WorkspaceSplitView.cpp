#include "ui/shell/WorkspaceSplitView.h"

#include <utility>

#include <QPointer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/SplitResizeHandle.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "ui/DesignComponents.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/RightPanelView.h"
#include "ui/shell/ShellLayout.h"

// The primary area: one of its screens on show, filling it, the others
// hidden. A switch hides the screen left and shows the next, focus going
// with it as a stacked layout moves it; unlike a stacked layout it does not
// turn the updates of every widget below it (the whole editor) off and on
// again.
class WorkspacePrimaryArea final : public QWidget
{
public:
    using QWidget::QWidget;

    QWidget *current() const { return m_current; }

    void addScreen(QWidget *screen)
    {
        screen->setParent(this);
        screen->hide();
    }

    void holdCurrentSize() { m_holdCurrentSize = true; }

    void setCurrent(QWidget *next)
    {
        const bool held = std::exchange(m_holdCurrentSize, false);
        QWidget *previous = m_current;
        if (next == previous) {
            if (held && next)
                next->setGeometry(rect());
            return;
        }
        QPointer<QWidget> focus = window()->focusWidget();
        const bool focusWasOnPrevious = focus && previous && previous->isAncestorOf(focus);
        if (previous) {
            previous->clearFocus();
            previous->hide();
        }
        m_current = next;
        next->setGeometry(rect());
        next->raise();
        next->show();
        if (focusWasOnPrevious)
            moveFocusInto(next, focus);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_current && !m_holdCurrentSize)
            m_current->setGeometry(rect());
    }

private:
    // The screen's own focus widget, else its first widget in the focus
    // chain that takes Tab focus, else the screen itself.
    static void moveFocusInto(QWidget *next, QWidget *from)
    {
        if (QWidget *own = next->focusWidget()) {
            own->setFocus();
            return;
        }
        if (!from) {
            next->setFocus();
            return;
        }
        for (QWidget *candidate = from->nextInFocusChain(); candidate != from;
             candidate = candidate->nextInFocusChain()) {
            if ((candidate->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !candidate->focusProxy() &&
                candidate->isVisibleTo(next) && candidate->isEnabled() && next->isAncestorOf(candidate)) {
                candidate->setFocus();
                return;
            }
        }
        next->setFocus();
    }

    QPointer<QWidget> m_current;
    bool m_holdCurrentSize = false;
};

SettingsWorkspacePane::SettingsWorkspacePane(AppModel &model, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsWorkspace"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeSettingsWorkspaceView(
                          model,
                          [this, &model] {
                              Q_EMIT doneChosen();
                              done(model);
                          },
                          this),
                      1);
}

void SettingsWorkspacePane::done(AppModel &model)
{
    ++model.editor().workspaceTransitionGeneration;
    model.shell().isSettingsWorkspaceVisible = false;
    model.shell().pendingAIConfigurationReturnToAssistant = false;
}

WorkspaceSplitView::WorkspaceSplitView(AppModel &model, QWidget *editorSlot, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_editorSlot(editorSlot)
{
    setObjectName(QStringLiteral("workspaceSplit"));
    m_primary = new WorkspacePrimaryArea(this);
    m_primary->setObjectName(QStringLiteral("primaryArea"));
    m_primary->addScreen(m_editorSlot);
    m_handle = new NORVELLESplitResizeHandle(
        true, QStringLiteral("拖动调整右侧 AI 面板宽度"), true, [this] { resetRightPanelWidth(); }, this);
    m_handle->setObjectName(QStringLiteral("rightPanelResizeHandle"));
    new NORVELLESplitHandleDrag(
        m_handle, NORVELLESplitHandleDrag::Column::right, [this] { return rightPanelWidth(); },
        [this](int width) {
            m_chosenWidth = width;
            relayout();
        });
    connect(&m_model.shell(), &Topic::changed, this, &WorkspaceSplitView::onShellChanged);
    if (!m_model.shell().isRightPanelCollapsed())
        rebuildRightPanel();
    showPrimary();
    relayout();
}

QWidget *WorkspaceSplitView::primaryArea() const
{
    return m_primary->current();
}

int WorkspaceSplitView::rightPanelWidth() const
{
    return ShellLayout::resolvedRightPanelWidth(m_chosenWidth, width());
}

int WorkspaceSplitView::primaryMinimumWidth() const
{
    return ShellLayout::primaryMinimumWidth(width(), rightPanelWidth(), m_model.shell().isRightPanelCollapsed());
}

void WorkspaceSplitView::resetRightPanelWidth()
{
    m_chosenWidth.reset();
    relayout();
}

void WorkspaceSplitView::holdPrimaryUntilSwitch()
{
    m_primary->holdCurrentSize();
}

void WorkspaceSplitView::retireRightPanel()
{
    // The panel's own controls collapse or rebuild it (the header's collapse
    // button, a command of its page): it goes once their handler returned.
    if (!m_rightPanel)
        return;
    m_rightPanel->hide();
    m_rightPanel->deleteLater();
    m_rightPanel = nullptr;
}

void WorkspaceSplitView::rebuildRightPanel()
{
    retireRightPanel();
    m_rightPanel = new RightPanelView(m_model, this);
    m_rightPanel->show();
    relayout();
}

void WorkspaceSplitView::onShellChanged(const PublishedBase *property)
{
    const ShellTopic &shell = m_model.shell();
    if (property == &shell.isSettingsWorkspaceVisible || property == &shell.primaryWorkspaceMode) {
        showPrimary();
    } else if (property == &shell.isRightPanelCollapsed) {
        if (shell.isRightPanelCollapsed()) {
            retireRightPanel();
        } else if (!m_rightPanel) {
            rebuildRightPanel();
        }
        relayout();
    }
}

void WorkspaceSplitView::showPrimary()
{
    const ShellTopic &shell = m_model.shell();
    if (shell.isSettingsWorkspaceVisible()) {
        if (!m_settings) {
            m_settings = new SettingsWorkspacePane(m_model, m_primary);
            connect(m_settings, &SettingsWorkspacePane::doneChosen, this, &WorkspaceSplitView::settingsDoneChosen);
            m_primary->addScreen(m_settings);
        }
        m_primary->setCurrent(m_settings);
        return;
    }
    // The settings view lives only while it is shown: hidden, it has saved its page.
    // The Storygraph screen lives for one visit: its search text and
    // selection go with it, the view kind and zoom stay in the view state.
    QWidget *next = m_editorSlot;
    const bool storygraph = shell.primaryWorkspaceMode() == PrimaryWorkspaceMode::storygraph;
    if (storygraph) {
        if (!m_storygraph) {
            m_storygraph = new StorygraphWorkspaceView(m_model, m_primary);
            m_primary->addScreen(m_storygraph);
        }
        next = m_storygraph;
    }
    m_primary->setCurrent(next);
    if (!storygraph && m_storygraph) {
        // Its own menu may have asked for the editor: it goes once that handler returned.
        m_storygraph->hide();
        m_storygraph->deleteLater();
        m_storygraph = nullptr;
    }
    if (m_settings) {
        m_settings->deleteLater();
        m_settings = nullptr;
    }
}

void WorkspaceSplitView::relayout()
{
    const int w = width();
    const int h = height();
    const bool collapsed = m_model.shell().isRightPanelCollapsed() || !m_rightPanel;
    m_handle->setVisible(!collapsed);
    if (collapsed) {
        m_primary->setGeometry(0, 0, w, h);
        return;
    }
    const int panel = rightPanelWidth();
    const int primary = qMax(0, w - panel - NORVELLEDesignTokens::splitHandleThickness);
    m_primary->setGeometry(0, 0, primary, h);
    m_handle->setGeometry(primary, 0, NORVELLEDesignTokens::splitHandleThickness, h);
    m_rightPanel->setGeometry(primary + NORVELLEDesignTokens::splitHandleThickness, 0, panel, h);
}

void WorkspaceSplitView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}
