/*
 * Puts the main window together and places its columns by hand: sidebar, handle and workspace
 * split in one row, the status bar below, and a second holder for the editor in focus mode. Shell
 * and editor changes arrive as signals, set the visible state of the parts and end in relayout,
 * which is also what a resize calls. There is a single editor widget, moved between the split's
 * slot and the focus holder. The sidebar width the user chose is kept apart from the width in
 * effect, which is worked out anew at each layout.
 */
#include "ui/shell/ContentView.h"

#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorView.h"
#include "editor/views/SplitResizeHandle.h"
#include "ui/DesignComponents.h"
#include "ui/shell/BottomStatusBar.h"
#include "ui/shell/ShellAppearance.h"
#include "ui/shell/ShellLayout.h"
#include "ui/shell/ShellSheets.h"
#include "ui/shell/WorkspaceSplitView.h"
#include "ui/sidebar/SidebarView.h"

ContentView::ContentView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("contentView"));
    // The window's background, behind every column.
    m_backdrop = new NORVELLEGlassBackdrop(this);
    m_backdrop->setObjectName(QStringLiteral("glassBackdrop"));
    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("shellRow"));
    // The shell's changes reach this view before the split and the sidebar: the sidebar takes
    // its new width before the primary area changes screens, so the screen
    // that comes is laid out once, at its final width.
    connect(&m_model.shell(), &Topic::changed, this, [this](const PublishedBase *property) {
        // The split's own handler, next, changes the screen.
        if (property == &m_model.shell().isSettingsWorkspaceVisible && m_split)
            m_split->holdPrimaryUntilSwitch();
        onShellChanged(property);
    });
    // The one sidebar: rail-only while the settings workspace is shown, its state kept across.
    m_sidebar = new SidebarView(model, model.shell().isSettingsWorkspaceVisible(), m_row);
    m_sidebarHandle = new NORVELLESplitResizeHandle(
        true, QStringLiteral("拖动调整左侧项目栏宽度"), true, [this] { resetSidebarWidth(); }, m_row);
    m_sidebarHandle->setObjectName(QStringLiteral("sidebarResizeHandle"));
    // The first function tells the drag the width in effect, the second stores the dragged one.
    // Only that choice is kept; narrowing the window changes the width in effect and leaves the
    // choice alone.
    new NORVELLESplitHandleDrag(
        m_sidebarHandle, NORVELLESplitHandleDrag::Column::left,
        [this] { return ShellLayout::resolvedSidebarWidth(m_chosenSidebarWidth, width()); },
        [this](int width) {
            m_chosenSidebarWidth = width;
            relayout();
        });
    // Takes the place of the draggable handle while the settings workspace is shown, when the
    // sidebar has no width to choose.
    m_fixedHandle = new NORVELLESplitResizeHandle(true, QStringLiteral("设置侧栏分隔线"), false, {}, m_row);
    m_fixedHandle->setObjectName(QStringLiteral("sidebarFixedHandle"));

    // The one editor: in the split's primary area, or alone in focus mode.
    m_editorSlot = new QWidget;
    m_editorSlot->setObjectName(QStringLiteral("editorSlot"));
    // applyFocusMode puts the editor back through this layout, so the slot has to keep one.
    auto *slotLayout = new QVBoxLayout(m_editorSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_editor = new EditorView(model, m_editorSlot);
    slotLayout->addWidget(m_editor);
    m_split = new WorkspaceSplitView(model, m_editorSlot, m_row);
    connect(m_split, &WorkspaceSplitView::settingsDoneChosen, m_sidebar, &SidebarView::keepSettingsAfterDone);
    m_focusHolder = new QWidget(this);
    m_focusHolder->setObjectName(QStringLiteral("focusLayout"));
    auto *focusLayout = new QVBoxLayout(m_focusHolder);
    focusLayout->setContentsMargins(0, 0, 0, 0);
    m_focusHolder->hide();

    // onShellChanged takes a null status bar to mean that the view is still being built, so the
    // bar has to come after the sidebar, the handles and the split, which that handler uses.
    m_statusBar = new NORVELLEBottomStatusBar(model, this);
    m_sheets = new ShellSheets(model, this);
    new ShellAppearance(model, this);

    connect(&m_model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.editor().isFocusModeEnabled)
            applyFocusMode();
    });
    // No signal reports the starting state, so both handlers are run once by hand. The second does
    // nothing unless the editor already is in focus mode.
    onShellChanged(&m_model.shell().isSettingsWorkspaceVisible);
    applyFocusMode();
}

ContentView::~ContentView() = default;

QWidget *ContentView::sidebarArea() const
{
    return m_sidebar;
}

NORVELLESplitResizeHandle *ContentView::sidebarHandle() const
{
    return m_model.shell().isSettingsWorkspaceVisible() ? m_fixedHandle : m_sidebarHandle;
}

// The settings flag is passed here but not in the drag's width function, as the draggable handle
// is hidden while settings are shown.
int ContentView::sidebarWidth() const
{
    return ShellLayout::resolvedSidebarWidth(m_chosenSidebarWidth, width(),
                                             m_model.shell().isSettingsWorkspaceVisible());
}

void ContentView::resetSidebarWidth()
{
    // Emptied, not set to a number, so that ShellLayout decides the width again for any window
    // size.
    m_chosenSidebarWidth.reset();
    relayout();
}

void ContentView::onShellChanged(const PublishedBase *property)
{
    if (property != &m_model.shell().isSettingsWorkspaceVisible || !m_statusBar)
        return;
    const bool settings = m_model.shell().isSettingsWorkspaceVisible();
    m_sidebar->setRailOnly(settings);
    m_sidebarHandle->setVisible(!settings);
    m_fixedHandle->setVisible(settings);
    relayout();
}

void ContentView::applyFocusMode()
{
    const bool focus = m_model.editor().isFocusModeEnabled();
    // Ends here when the layout already matches, so a repeated signal does not reset the right
    // panel.
    if (focus == m_inFocusLayout)
        return;
    m_inFocusLayout = focus;
    if (focus) {
        // Adding the editor to the other layout moves the same widget to a new parent, so its
        // contents and state go along.
        m_focusHolder->layout()->addWidget(m_editor);
        m_row->hide();
        m_focusHolder->show();
    } else {
        m_editorSlot->layout()->addWidget(m_editor);
        m_focusHolder->hide();
        // The split comes back as if built anew: default width, a new right panel.
        m_split->resetRightPanelWidth();
        if (!m_model.shell().isRightPanelCollapsed())
            m_split->rebuildRightPanel();
        // The row is shown only after the right panel is reset, so the old panel does not flash
        // up.
        m_row->show();
    }
    // Changing a widget's parent hides it, so the editor must be shown again after either move.
    m_editor->show();
    relayout();
}

// These children are in no layout, so whatever changes a width or a mode must call this. With a
// window 1000 wide, a sidebar of 240 and a handle 8 thick, the split would start at 248 and be 752
// wide.
void ContentView::relayout()
{
    const int w = width();
    // Held at zero when the window is lower than the status bar; the split's width below is
    // guarded likewise.
    const int rowHeight = qMax(0, height() - NORVELLEDesignTokens::statusBarHeight);
    m_statusBar->setGeometry(0, rowHeight, w, NORVELLEDesignTokens::statusBarHeight);
    m_backdrop->setGeometry(rect());
    m_row->setGeometry(0, 0, w, rowHeight);
    m_focusHolder->setGeometry(0, 0, w, rowHeight);
    const int sidebar = sidebarWidth();
    m_sidebar->setGeometry(0, 0, sidebar, rowHeight);
    const int thickness = NORVELLEDesignTokens::splitHandleThickness;
    m_sidebarHandle->setGeometry(sidebar, 0, thickness, rowHeight);
    // Both handles get the same place, and only their visibility differs, so switching to settings
    // needs no special case here.
    m_fixedHandle->setGeometry(sidebar, 0, thickness, rowHeight);
    m_split->setGeometry(sidebar + thickness, 0, qMax(0, w - sidebar - thickness), rowHeight);
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}
