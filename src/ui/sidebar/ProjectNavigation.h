#pragma once

#include <QWidget>

class FileTreeSidebar;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class SidebarView;

// The project panel's file-name filter ("搜索文件名、章节名、设定文件" with its
// clear button and note) over the section "章节与文件导航": the chapter index
// status, "刷新" and the vault's file tree behind the filter. The filter text
// is the sidebar's, so it survives switching rail items.
class ProjectNavigation final : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectNavigation(SidebarView &sidebar, QWidget *parent = nullptr);
    QLineEdit *filterField() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }
    QPushButton *refreshButton() const { return m_refresh; }
    QLabel *indexStatus() const { return m_status; }
    FileTreeSidebar *tree() const { return m_tree; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyFilter(const QString &text);

    SidebarView &m_sidebar;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    QPushButton *m_refresh = nullptr;
    QLabel *m_status = nullptr;
    FileTreeSidebar *m_tree = nullptr;
};
