#pragma once

#include <functional>

#include <QHash>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QWidget>

#include "vault/FileTreeFilter.h"

class AppModel;
class FileTreeFilterModel;
class FileTreeModel;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QModelIndex;
class QStackedWidget;
class QTreeView;

// The file tree of the sidebar's project panel over FileTreeModel, behind
// the file-name filter (FileTreeFilterModel).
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
    FileTreeModel *treeModel() const { return m_treeModel; }
    // The rows the view shows: the tree behind the file-name filter.
    FileTreeFilterModel *filterModel() const { return m_filter; }
    // The view's row of the node with this id; invalid when it is not shown.
    QModelIndex viewIndexForId(const QString &id) const;
    // Narrows the rows to the nodes the trimmed `text` matches (blank: all)
    // and unfolds, while the filter stands, the folders above every row that
    // matches itself; the folders the writer unfolded stay as they were, and a
    // blank filter folds the others back.
    void setFilterText(const QString &text);
    const QSet<QString> &expandedIds() const { return m_expanded; }
    // The entries of a row's context menu (none for a folder), parented to `menu`.
    QList<QAction *> contextActions(const QModelIndex &index, QMenu *menu);
    // Shows the folder holding `file` in the file manager; false for anything outside the vault.
    bool revealInFileManager(const QString &file);

private:
    void onClicked(const QModelIndex &index);
    void restoreExpanded();
    // Unfolds the folders that hold a row matching the filter itself, and
    // folds back those the last query unfolded and this one does not need.
    void unfoldFilterHits();
    // Under `parent` (view rows): unfolds each folder holding such a row,
    // adding its id to `unfolded`; whether `parent` holds one.
    bool unfoldFoldersOfHits(const QModelIndex &parent, QSet<QString> &unfolded);
    // Unfolds the folders above a row and scrolls to it.
    void reveal(const QModelIndex &row);
    void updateEmptyState();

    AppModel &m_model;
    FileTreeModel *m_treeModel = nullptr;
    FileTreeFilterModel *m_filter = nullptr;
    QStackedWidget *m_stack = nullptr;
    QTreeView *m_view = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_firstChapter = nullptr;
    QSet<QString> m_expanded;
    // The folders the filter unfolded for its hits (ids), not the writer's.
    QSet<QString> m_unfoldedForHits;
    bool m_restoring = false;
};

// The file tree behind the file-name filter: a row stays when its node
// passes the test of `fileNodeFilterMatches` (here on case-folded keys), or one of its descendants does (recursive
// filtering), or a folder above it does (its children are accepted). The
// keys of every node are made once per published tree, on the pool once the
// filter field takes the focus (at the keystroke only when it comes first); a
// new query only compares.
class FileTreeFilterModel final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    FileTreeFilterModel(AppModel &model, FileTreeModel *source, QObject *parent = nullptr);
    // The trimmed query (blank: every row).
    void setQuery(const QString &text);
    const QString &query() const { return m_query; }
    // Whether the view row's own node matches the query (not only a folder
    // above it or a row below it).
    bool matchesItself(const QModelIndex &row) const;
    // Starts making the keys on the pool, if they are not there yet (the
    // filter field taking the focus: the first keystroke then only compares).
    void warmKeys();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void prepareKeys();
    void prepareKeysInBackground();
    bool nodeMatches(const FileNode *node) const;

    AppModel &m_model;
    FileTreeModel *m_source = nullptr;
    QString m_query;
    QString m_foldedQuery;
    // Per node id: the name, path and role label case-folded, joined by U+001F.
    QHash<QString, QString> m_keys;
    int m_keysGeneration = 0;
    bool m_keysPending = false;
};
