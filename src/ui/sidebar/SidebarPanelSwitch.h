#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "ui/sidebar/SidebarView.h"

class MiddleElidedLabel;
class NORVELLEShapeMark;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The panel of one rail item as the switch places it: the widget and the
// actions run each time it is shown and removed.
struct SidebarPanelContent {
    QWidget *widget = nullptr;
    std::function<void()> appear;
    std::function<void()> disappear;
    // The panel scrolls itself (a tree or list filling the column); the
    // others sit in the column's scroll area.
    bool fillsHeight = false;
};

// The one place that maps a rail item to its panel (SidebarPanelFactory.cpp).
SidebarPanelContent buildSidebarPanel(SidebarView::RailItem item, SidebarView &sidebar, QWidget *parent);

// The header of the panel column: the item's mark, title and subtitle, and
// for the project item the vault folder's name at the far end (shortened in
// the middle) or "未选择小说项目".
class SidebarPanelHeader final : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarPanelHeader(QWidget *parent = nullptr);
    void setItem(SidebarView::RailItem item, const QString &vaultName);
    QString title() const;
    QString subtitle() const;
    // The vault name shown; empty when none is (another item).
    QString vaultName() const;
    MiddleElidedLabel *vaultLabel() const { return m_vault; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitVaultName();

    NORVELLEShapeMark *m_mark = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    MiddleElidedLabel *m_vault = nullptr;
};

// Places the selected item's panel, one at a time, built when shown. The
// panel left is hidden and deleted once control is back in the event loop
// (the switch may come from one of its own buttons); its disappear action
// runs first, the new one's appear action after it is placed.
class SidebarPanelSwitch final : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarPanelSwitch(SidebarView &sidebar, QWidget *parent = nullptr);
    ~SidebarPanelSwitch() override;
    Q_DISABLE_COPY_MOVE(SidebarPanelSwitch)

    // Shows the panel of `item` (nothing when it is shown already).
    void showPanel(SidebarView::RailItem item);
    // Removes the panel (its disappear action runs). It is deleted once
    // control is back in the event loop, or at once for the sidebar's own
    // destruction: a panel reads the sidebar, and none outlives it.
    enum class Removal { deferred, now };
    void clear(Removal removal = Removal::deferred);
    QWidget *currentPanel() const { return m_current.widget; }
    bool hasPanel() const { return m_current.widget != nullptr; }
    SidebarView::RailItem shownItem() const { return m_item; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    SidebarView &m_sidebar;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_plain = nullptr;
    SidebarPanelContent m_current;
    SidebarView::RailItem m_item = SidebarView::RailItem::project;
};
