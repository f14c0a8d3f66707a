#pragma once

#include <QWidget>

class AppModel;
class FileTreeSidebar;
class QStackedWidget;
class QToolButton;
class SearchPanel;

// The sidebar's panels under a switch of two items at its top: "项目" (the
// file tree) and "搜索" (the search panel). Choosing an item brings the
// editor back to the primary area and says so in the status line; "搜索"
// also puts the keyboard focus into the search field, every time it is chosen.
class SidebarPanels final : public QWidget
{
    Q_OBJECT

public:
    enum class Item { project, search };

    explicit SidebarPanels(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SidebarPanels)

    void selectItem(Item item);
    Item selectedItem() const { return m_selected; }
    QToolButton *projectButton() const { return m_projectButton; }
    QToolButton *searchButton() const { return m_searchButton; }
    FileTreeSidebar *fileTree() const { return m_fileTree; }
    SearchPanel *searchPanel() const { return m_searchPanel; }

private:
    AppModel &m_model;
    Item m_selected = Item::project;
    QToolButton *m_projectButton = nullptr;
    QToolButton *m_searchButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    FileTreeSidebar *m_fileTree = nullptr;
    SearchPanel *m_searchPanel = nullptr;
};
