#pragma once

#include <functional>

#include <QPointer>
#include <QSet>
#include <QWidget>

#include "settings/views/NovelSettingsWorkbenchDialog.h"

class AppModel;
class FileTreeModel;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QModelIndex;
class QStackedWidget;
class QTreeView;

// The project panel of the sidebar: the vault's file tree over FileTreeModel.
// A click on a file opens it in the editor; a click on a folder's name opens
// it as a container board, while its disclosure arrow only unfolds it. The
// unfolded folders are kept by id (full path), so they stay unfolded across
// every rebuild of the tree. A file's context menu renames it or shows its
// folder in the desktop's file manager; a folder has no context menu. A
// vault without chapters offers to make its first one.
class FileTreeSidebar final : public QWidget
{
    Q_OBJECT

public:
    explicit FileTreeSidebar(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(FileTreeSidebar)

    // Replaces how a folder is shown in the file manager (tests).

    QTreeView *treeView() const { return m_view; }
    // "新开第一章": shown while the vault has no chapter yet.
    QPushButton *firstChapterButton() const { return m_firstChapter; }
    // "设定": opens the settings workbench (and reads the Story Bible again 80 ms later).
    QPushButton *settingsButton() const { return m_settings; }
    // The open settings workbench, if any.
    NovelSettingsWorkbenchDialog *settingsWorkbench() const { return m_workbench; }
    void openSettingsWorkbench();
    FileTreeModel *treeModel() const { return m_treeModel; }
    const QSet<QString> &expandedIds() const { return m_expanded; }
    // The entries of a row's context menu (none for a folder), parented to `menu`.
    QList<QAction *> contextActions(const QModelIndex &index, QMenu *menu);
    // Shows the folder holding `file` in the file manager; false for anything outside the vault.
    bool revealInFileManager(const QString &file);

private:
    void onClicked(const QModelIndex &index);
    void restoreExpanded();
    // Unfolds the folders above a row and scrolls to it.
    void reveal(const QModelIndex &row);
    void updateEmptyState();

    AppModel &m_model;
    FileTreeModel *m_treeModel = nullptr;
    QStackedWidget *m_stack = nullptr;
    QTreeView *m_view = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_firstChapter = nullptr;
    QPushButton *m_settings = nullptr;
    QPointer<NovelSettingsWorkbenchDialog> m_workbench;
    QSet<QString> m_expanded;
    bool m_restoring = false;
};
