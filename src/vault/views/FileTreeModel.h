#pragma once

#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>

#include "app/SharedRecords.h"

class AppModel;
class PublishedBase;

// The vault's file tree (VaultTopic::tree) as an item model, one column.
// The model keeps a copy of the tree it shows and resets whenever the topic
// publishes a new tree; it never reads the disk or reorders what the tree
// builder gave. Folder rows carry a badge ("章节工程板" inside a manuscript
// folder, else "工作区"); the row of the open file or container is marked.
class FileTreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the node's id (its full path)
        UrlRole,
        IsDirectoryRole,
        BadgeRole,    // folders only
        SelectedRole, // the open file, or the open container
    };

    explicit FileTreeModel(AppModel &model, QObject *parent = nullptr);
    ~FileTreeModel() override;
    Q_DISABLE_COPY_MOVE(FileTreeModel)

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The row of the node with this id; invalid when the tree has none.
    QModelIndex indexForId(const QString &id) const;

Q_SIGNALS:
    // The open file is one the last reset brought into the tree of the same
    // vault (a chapter or document the program just created and opened);
    // sent once per file, when the file is open and listed.
    void newlyListedFileOpened(const QModelIndex &row);

public:
    const FileNode *nodeAt(const QModelIndex &index) const;

private:
    struct Item {
        const FileNode *node = nullptr;
        Item *parent = nullptr;
        int row = 0;
        QString badge;
        std::vector<std::unique_ptr<Item>> children;
    };

    void rebuild();
    void addChildren(Item &item, const QList<FileNode> &nodes);
    void refreshSelection();
    void announceNewlyListedOpenFile();
    Item *itemAt(const QModelIndex &index) const;
    QModelIndex indexOf(const Item *item) const;
    QString folderBadge(const FileNode &node) const;

    AppModel &m_model;
    QList<FileNode> m_tree;
    Item m_root;
    QHash<QString, Item *> m_byId;
    QStringList m_manuscriptRoots; // vault-relative, for the badges
    QString m_selectedFile;
    QString m_selectedContainer;
    QString m_treeRoot;          // the vault of the tree shown
    QSet<QString> m_newlyListed; // ids the last reset added to that vault's tree
};
