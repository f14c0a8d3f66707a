/*
 * Presents the vault topic's tree to Qt views through a parallel tree of Items, each pointing at
 * its node in the model's own copy of that tree, with a hash from node id to Item for lookups. A
 * published tree goes through rebuild, which replaces copy, Items and hash inside one model reset.
 * A change of the open file or container goes through refreshSelection, which keeps the Items and
 * announces the affected rows. Both end in announceNewlyListedOpenFile, because a new file may be
 * listed before it is opened or after. Item pointers, node pointers and indexes are valid only
 * until the next reset.
 */
#include "vault/views/FileTreeModel.h"

#include <utility>

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStyle>

#include "app/AppModel.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The style's folder and file icons, made once per style: each one made
// loads and scales its pixmaps, and the tree asks for one a row at every
// paint (the first frame of a large book paints hundreds). Main thread.
QIcon rowIcon(QStyle::StandardPixmap which)
{
    struct Icons {
        const QStyle *style = nullptr;
        QIcon openFolder;
        QIcon folder;
        QIcon file;
    };
    static Icons icons;
    const QStyle *style = QApplication::style();
    // The stored style starts as nullptr, so the first call loads all three icons; later calls
    // reload them when the application has another style object.
    if (icons.style != style)
        icons = Icons{style, style->standardIcon(QStyle::SP_DirOpenIcon), style->standardIcon(QStyle::SP_DirIcon),
                      style->standardIcon(QStyle::SP_FileIcon)};
    switch (which) {
    case QStyle::SP_DirOpenIcon:
        return icons.openFolder;
    case QStyle::SP_DirIcon:
        return icons.folder;
    default:
        return icons.file;
    }
}

} // namespace

FileTreeModel::FileTreeModel(AppModel &model, QObject *parent)
    : QAbstractItemModel(parent)
    , m_model(model)
{
    connect(&m_model.vault(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.vault().tree)
            rebuild();
    });
    connect(&m_model.editor(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.editor().selectedURL)
            refreshSelection();
    });
    connect(&m_model.chapters(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.chapters().selectedContainerURL)
            refreshSelection();
    });
    // The connections above tell of later changes only, so the tree that is already there has to
    // be taken by hand.
    rebuild();
}

FileTreeModel::~FileTreeModel() = default;

void FileTreeModel::rebuild()
{
    // A vault just opened lists everything anew: only files that join the
    // tree of the same vault count as new.
    const QHash<QString, Item *> before = std::exchange(m_byId, {});
    const QString vaultRoot = standardizedPath(m_model.vault().projectRoot());
    const bool sameVault = std::exchange(m_treeRoot, vaultRoot) == vaultRoot;
    beginResetModel();
    // From here the Item pointers in `before` dangle: only its keys may be read. The Items go
    // before m_tree is replaced because they point into its nodes.
    m_root.children.clear();
    m_tree = m_model.vault().tree();
    m_manuscriptRoots.clear();
    const VaultTopic &vault = m_model.vault();
    // folderBadge reads these roots while addChildren runs, so they have to be filled first.
    for (const QString &root : m_model.chapters().manuscriptRootDirectories())
        m_manuscriptRoots.append(vault.vaultRelativePath(root));
    addChildren(m_root, m_tree);
    m_selectedFile = m_model.editor().selectedURL();
    m_selectedContainer = m_model.chapters().selectedContainerURL();
    // A file that one reset listed and nobody opened before the next reset stops counting as new.
    m_newlyListed.clear();
    if (sameVault) {
        for (auto it = m_byId.cbegin(); it != m_byId.cend(); ++it) {
            if (!before.contains(it.key()))
                m_newlyListed.insert(it.key());
        }
    }
    endResetModel();
    // Sent after the reset has ended, so that a receiver can map the row through a proxy that
    // already knows the new tree.
    announceNewlyListedOpenFile();
}

void FileTreeModel::announceNewlyListedOpenFile()
{
    // remove() is true only while the id is in the set, so opening the same file a second time
    // sends nothing.
    if (m_newlyListed.remove(m_selectedFile))
        Q_EMIT newlyListedFileOpened(indexForId(m_selectedFile));
}

void FileTreeModel::addChildren(Item &item, const QList<FileNode> &nodes)
{
    item.children.reserve(size_t(nodes.size()));
    for (const FileNode &node : nodes) {
        auto child = std::make_unique<Item>();
        // The address of the node inside m_tree, not of a copy, so that list must stay unmodified
        // until the next reset. Items live on the heap, so their own addresses hold while the
        // vectors grow.
        child->node = &node;
        child->parent = &item;
        child->row = int(item.children.size());
        if (node.isDirectory) {
            child->badge = folderBadge(node);
            addChildren(*child, node.children);
        }
        m_byId.insert(node.id, child.get());
        item.children.push_back(std::move(child));
    }
}

QString FileTreeModel::folderBadge(const FileNode &node) const
{
    const QString relative = vaultRelativePath(m_model.vault().projectRoot(), node.url);
    // The vault's own folder never takes the manuscript badge, even if a manuscript root covers
    // it. With the root "正文", the folder "正文/卷一" gets "章节工程板" and "资料" gets "工作区".
    if (!relative.isEmpty() && standardizedPath(node.url) != standardizedPath(m_model.vault().projectRoot())) {
        for (const QString &root : m_manuscriptRoots) {
            if (isSameOrBelowPath(relative, root))
                return QStringLiteral("章节工程板");
        }
    }
    return QStringLiteral("工作区");
}

void FileTreeModel::refreshSelection()
{
    const QString oldFile = std::exchange(m_selectedFile, m_model.editor().selectedURL());
    const QString oldContainer = std::exchange(m_selectedContainer, m_model.chapters().selectedContainerURL());
    // The members already hold the new paths, so a view that asks data() at once gets the new
    // marks. Going from file a to file b announces both rows; empty paths and paths outside the
    // tree have no row and are skipped.
    for (const QString &path : {oldFile, oldContainer, m_selectedFile, m_selectedContainer}) {
        if (const QModelIndex row = indexForId(path); row.isValid())
            Q_EMIT dataChanged(row, row);
    }
    announceNewlyListedOpenFile();
}

FileTreeModel::Item *FileTreeModel::itemAt(const QModelIndex &index) const
{
    // An invalid index stands for the hidden root. A valid one must come from this model: a
    // proxy's index carries a different internal pointer and has to be mapped first.
    return index.isValid() ? static_cast<Item *>(index.internalPointer()) : const_cast<Item *>(&m_root);
}

QModelIndex FileTreeModel::indexOf(const Item *item) const
{
    // The null case serves indexForId, whose hash lookup gives nullptr for an unknown id.
    if (!item || item == &m_root)
        return {};
    return createIndex(item->row, 0, const_cast<Item *>(item));
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Item *item = itemAt(parent);
    if (column != 0 || row < 0 || row >= int(item->children.size()))
        return {};
    return createIndex(row, 0, item->children[size_t(row)].get());
}

QModelIndex FileTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    // A top-level row has m_root as its parent, which indexOf turns into the invalid index Qt
    // expects there.
    return indexOf(itemAt(child)->parent);
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(itemAt(parent)->children.size());
}

int FileTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Views need not ask a file for children. An empty folder does not get this flag.
    if (!itemAt(index)->node->isDirectory)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QModelIndex FileTreeModel::indexForId(const QString &id) const
{
    if (id.isEmpty())
        return {};
    return indexOf(m_byId.value(id));
}

const FileNode *FileTreeModel::nodeAt(const QModelIndex &index) const
{
    // The node stays valid until the next reset; copy what has to outlive it.
    return index.isValid() ? itemAt(index)->node : nullptr;
}

QVariant FileTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Item *item = itemAt(index);
    const FileNode &node = *item->node;
    // The mark compares the url while refreshSelection finds rows by id, so both must spell a path
    // alike. A file and a folder can be marked at the same time.
    const bool selected = node.isDirectory ? (!m_selectedContainer.isEmpty() && m_selectedContainer == node.url)
                                           : (!m_selectedFile.isEmpty() && m_selectedFile == node.url);
    switch (role) {
    case Qt::DisplayRole:
        return node.name;
    case Qt::ToolTipRole:
        return node.url;
    case Qt::DecorationRole:
        return rowIcon(node.isDirectory ? (selected ? QStyle::SP_DirOpenIcon : QStyle::SP_DirIcon)
                                        : QStyle::SP_FileIcon);
    case Qt::BackgroundRole:
        if (selected) {
            QColor accent = QApplication::palette().color(QPalette::Highlight);
            accent.setAlphaF(0.14f);
            return accent;
        }
        return {};
    case Qt::AccessibleTextRole:
        return QString((node.isDirectory ? QStringLiteral("打开文件夹容器 ") : QStringLiteral("打开文件 ")) + node.name);
    case Qt::AccessibleDescriptionRole:
        return node.isDirectory ? QStringLiteral("在中央编辑区显示这个文件夹的 Threadboard、Outliner 或连读视图。")
                                : QStringLiteral("在中央编辑区打开这个文件。");
    case IdRole:
        return node.id;
    case UrlRole:
        return node.url;
    case IsDirectoryRole:
        return node.isDirectory;
    case BadgeRole:
        // A file's empty value reads as an empty string, which tells the sidebar's delegate to
        // paint no badge.
        return node.isDirectory ? QVariant(item->badge) : QVariant();
    case SelectedRole:
        return selected;
    default:
        return {};
    }
}
