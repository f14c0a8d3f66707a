/*
 * Shows the vault's tree in a view with badges, a text filter, a context menu and a button for the
 * first chapter. Rows pass from FileTreeModel through FileTreeFilterModel to the view, so an index
 * from the view is mapped back before its node is read. Unfolded folders are remembered by id,
 * since indexes do not survive a reset: m_expanded holds the writer's and m_unfoldedForHits those
 * opened for the filter, with m_restoring keeping the two apart. After a reset or a new query the
 * writer's folders are restored first, then the hits unfolded, then the empty state updated. The
 * filter compares prepared case-folded keys, made in the background or on demand.
 */
#include "vault/views/FileTreeSidebar.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "ui/SymbolIcons.h"
#include "vault/VaultTopic.h"
#include "vault/views/FileTreeModel.h"

namespace {


// Folder rows end in their badge, a short word on a capsule.
class BadgeDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString badge = index.data(FileTreeModel::BadgeRole).toString();
        if (badge.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QFont font = option.font;
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        // The 12 pixels are the capsule's padding, 6 on each side. With a right edge at 200 and a
        // badge text 48 wide, the capsule is 60 wide and starts at 138, while the name is cut at
        // 134 and cannot run under it.
        const int width = metrics.horizontalAdvance(badge) + 12;
        QStyleOptionViewItem text = option;
        text.rect.setRight(option.rect.right() - width - 6);
        QStyledItemDelegate::paint(painter, text, index);

        const bool selected = index.data(FileTreeModel::SelectedRole).toBool();
        QColor fill = selected ? option.palette.color(QPalette::Highlight) : option.palette.color(QPalette::Mid);
        fill.setAlphaF(selected ? 0.14f : 0.1f);
        const QRect capsule(option.rect.right() - width - 2, option.rect.center().y() - metrics.height() / 2 - 3,
                            width, metrics.height() + 6);
        // The view paints other rows with the same painter, so font, pen and brush must be put
        // back.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(capsule, capsule.height() / 2.0, capsule.height() / 2.0);
        painter->setFont(font);
        painter->setPen(selected ? option.palette.color(QPalette::Highlight)
                                 : option.palette.color(QPalette::PlaceholderText));
        painter->drawText(capsule, Qt::AlignCenter, badge);
        painter->restore();
    }
};

// xdg-open with the folder as its one argument (never a shell), output
// discarded, ended if it has not finished within the time limit.
} // namespace

FileTreeSidebar::FileTreeSidebar(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("fileTreeSidebar"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // The filter subscribes to the tree model in its constructor, hence before the sidebar's own
    // reset handler below; that handler depends on this order.
    m_treeModel = new FileTreeModel(model, this);
    m_filter = new FileTreeFilterModel(model, m_treeModel, this);
    m_view = new QTreeView(m_stack);
    m_view->setObjectName(QStringLiteral("fileTree"));
    m_view->setModel(m_filter);
    m_view->setHeaderHidden(true);
    m_view->setIndentation(12);
    // Lets the view measure one row for all of them; a delegate that gave rows different heights
    // would break this.
    m_view->setUniformRowHeights(true);
    m_view->setExpandsOnDoubleClick(false);
    // Cut at the end: a name's start carries its chapter number ("第65章_…").
    m_view->setTextElideMode(Qt::ElideRight);
    // The marked row comes from the model's roles, not from a view selection, so it also follows a
    // file opened elsewhere.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view does not take ownership of a delegate; the parent argument does that.
    m_view->setItemDelegate(new BadgeDelegate(m_view));
    m_stack->addWidget(m_view);

    m_empty = new QLabel(QStringLiteral("当前项目没有可显示的文件。"), m_stack);
    m_empty->setObjectName(QStringLiteral("fileTreeEmpty"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = m_empty->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_empty->setFont(caption);
    m_empty->setContentsMargins(8, 12, 8, 8);
    m_stack->addWidget(m_empty);

    m_firstChapter = new QPushButton(QStringLiteral("新开第一章"), this);
    m_firstChapter->setObjectName(QStringLiteral("fileTreeFirstChapter"));
    m_firstChapter->setToolTip(QStringLiteral("在正文文件夹里建立第 1 章的正文稿并打开它"));
    layout->addWidget(m_firstChapter);
    connect(m_firstChapter, &QPushButton::clicked, this,
            [this] { (void)m_model.chapters().createNextChapter(true, QString()); });
    connect(&model.chapters(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.chapters().chapterIndex)
            updateEmptyState();
    });
    connect(&model.vault(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.vault().hasProjectRootConfigured)
            updateEmptyState();
    });

    connect(m_view, &QTreeView::clicked, this, &FileTreeSidebar::onClicked);
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        // Folders unfolded for the filter's hits are not the writer's.
        if (!m_restoring)
            m_expanded.insert(index.data(FileTreeModel::IdRole).toString());
    });
    connect(m_view, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!m_restoring)
            m_expanded.remove(index.data(FileTreeModel::IdRole).toString());
    });
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const QModelIndex index = m_view->indexAt(position);
        QMenu menu(this);
        const QList<QAction *> actions = contextActions(index, &menu);
        if (actions.isEmpty())
            return;
        menu.addActions(actions);
        // An item view reports the position in viewport coordinates, so the viewport maps it.
        // exec() runs its own event loop, and the tree may be reset while the menu is open.
        menu.exec(m_view->viewport()->mapToGlobal(position));
    });
    // A chapter the program creates and opens shows at once, its folders unfolded.
    connect(m_treeModel, &FileTreeModel::newlyListedFileOpened, this, &FileTreeSidebar::reveal);
    // Slots run in the order of connection: the filter and the view have already dropped their old
    // rows here, so ids map to new rows and the view needs its folders unfolded again.
    // newlyListedFileOpened comes after this signal, so reveal works on the restored tree.
    connect(m_treeModel, &QAbstractItemModel::modelReset, this, [this] {
        restoreExpanded();
        unfoldFilterHits();
        updateEmptyState();
    });
    // The model filled itself in its constructor, before the handler above was connected, so the
    // first state is set by hand.
    updateEmptyState();
}

void FileTreeSidebar::onClicked(const QModelIndex &index)
{
    const FileNode *node = m_treeModel->nodeAt(m_filter->mapToSource(index));
    if (!node)
        return;
    if (node->isDirectory)
        m_model.chapters().openContainer(node->url);
    else
        m_model.editor().openFile(node->url);
}

QList<QAction *> FileTreeSidebar::contextActions(const QModelIndex &index, QMenu *menu)
{
    // Takes an index of either model. Empty space in the view gives an invalid index, which has no
    // model and ends as a null node, so no menu appears.
    const FileNode *node = m_treeModel->nodeAt(index.model() == m_filter ? m_filter->mapToSource(index) : index);
    if (!node || node->isDirectory)
        return {};
    // Copied because the node goes with the next tree reset, while the actions run later.
    const QString url = node->url;
    auto *rename = new QAction(QStringLiteral("重命名文件…"), menu);
    connect(rename, &QAction::triggered, this, [this, url] { m_model.editor().renameFile(url); });
    auto *reveal = new QAction(QStringLiteral("在文件管理器中显示"), menu);
    connect(reveal, &QAction::triggered, this, [this, url] { revealInFileManager(url); });
    return {rename, reveal};
}

bool FileTreeSidebar::revealInFileManager(const QString &file)
{
    const VaultTopic &vault = m_model.vault();
    const QString folder = deletingLastPathComponent(standardizedPath(file));
    // The folder is handed on only when a vault is configured, the folder lies inside it and still
    // exists on disk; otherwise the result is false and nothing is opened. For "/v/a/b.md" it is
    // "/v/a" that is checked and shown.
    if (!vault.hasProjectRootConfigured() || !vault.isInsideVault(folder) || !QFileInfo(folder).isDir())
        return false;
    m_model.userPrompt().revealInFileManager(folder);
    return true;
}

void FileTreeSidebar::restoreExpanded()
{
    // Keeps the view's expanded signal from writing to m_expanded, the very set this loop walks.
    m_restoring = true;
    for (const QString &id : std::as_const(m_expanded)) {
        // A folder that is gone or filtered out has no row now. Its id stays in the set, so it
        // unfolds again when it comes back.
        if (const QModelIndex index = viewIndexForId(id); index.isValid())
            m_view->setExpanded(index, true);
    }
    m_restoring = false;
}

void FileTreeSidebar::reveal(const QModelIndex &sourceRow)
{
    // A row the filter hides has no index here: the query stays as it is and nothing is revealed.
    const QModelIndex row = m_filter->mapFromSource(sourceRow);
    if (!row.isValid())
        return;
    // m_restoring is not set, so these folders join m_expanded and stay unfolded after later
    // resets.
    for (QModelIndex folder = row.parent(); folder.isValid(); folder = folder.parent())
        m_view->setExpanded(folder, true);
    m_view->scrollTo(row);
}

void FileTreeSidebar::updateEmptyState()
{
    // Counts the filter's rows, so the label also takes the tree's place when a query matches
    // nothing.
    m_stack->setCurrentWidget(m_filter->rowCount() == 0 ? static_cast<QWidget *>(m_empty) : m_view);
    // Depends on the chapter index and not on the tree: a vault full of other files still offers
    // the button while it has no chapter.
    m_firstChapter->setVisible(m_model.vault().hasProjectRootConfigured() && m_model.chapters().chapterIndex().isEmpty());
}

QModelIndex FileTreeSidebar::viewIndexForId(const QString &id) const
{
    return m_filter->mapFromSource(m_treeModel->indexForId(id));
}

void FileTreeSidebar::setFilterText(const QString &text)
{
    // Trimming comes before the comparison, so a space typed after "abc" costs no new filtering.
    const QString query = TextUnits::trimmed(text);
    if (query == m_filter->query())
        return;
    // Rows leaving and coming back are not the writer folding them.
    m_restoring = true;
    m_filter->setQuery(query);
    m_restoring = false;
    // Must follow the reset of the flag: restoreExpanded and unfoldFilterHits each set and clear
    // m_restoring themselves, and as a plain bool it does not nest.
    restoreExpanded();
    unfoldFilterHits();
    updateEmptyState();
}

void FileTreeSidebar::unfoldFilterHits()
{
    // Say the last query unfolded A and B and this one needs only B: A folds back unless it is in
    // m_expanded, and B is remembered for next time. With an empty query the set stays empty, so
    // whatever was unfolded for hits folds back.
    QSet<QString> unfolded;
    m_restoring = true;
    if (!m_filter->query().isEmpty())
        unfoldFoldersOfHits({}, unfolded);
    // What the last query unfolded and this one does not need folds back,
    // unless the writer unfolded it.
    for (const QString &id : std::as_const(m_unfoldedForHits)) {
        if (unfolded.contains(id) || m_expanded.contains(id))
            continue;
        if (const QModelIndex index = viewIndexForId(id); index.isValid())
            m_view->setExpanded(index, false);
    }
    m_restoring = false;
    m_unfoldedForHits = std::move(unfolded);
}

bool FileTreeSidebar::unfoldFoldersOfHits(const QModelIndex &parent, QSet<QString> &unfolded)
{
    // Tells the caller whether something below `parent` matches, so a hit deep down unfolds the
    // whole chain of folders above it.
    bool holdsHit = false;
    const int rows = m_filter->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_filter->index(row, 0, parent);
        // Subfolders are walked even after a hit was found, since each may hold hits of its own to
        // unfold. An empty folder has no children and is treated like a file below.
        if (m_filter->hasChildren(index)) {
            if (unfoldFoldersOfHits(index, unfolded)) {
                m_view->setExpanded(index, true);
                unfolded.insert(index.data(FileTreeModel::IdRole).toString());
                holdsHit = true;
            }
            // A folder that matches by itself counts as a hit for its parent, but is not unfolded
            // for that: its children may be shown merely because the folder matched.
            holdsHit = holdsHit || m_filter->matchesItself(index);
        } else if (!holdsHit) {
            // One file that matches is enough to unfold the folder: the rest is not asked.
            holdsHit = m_filter->matchesItself(index);
        }
    }
    return holdsHit;
}

FileTreeFilterModel::FileTreeFilterModel(AppModel &model, FileTreeModel *source, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_model(model)
    , m_source(source)
{
    // filterAcceptsRow judges a row by itself alone. These two settings add the rest: the folders
    // above a hit stay visible, and so does everything below a folder that matches.
    setRecursiveFilteringEnabled(true);
    setAutoAcceptChildRows(true);
    // The source announces changed rows when the open file changes; that alters no key and needs
    // no new filtering. Resets and setQuery do it instead.
    setDynamicSortFilter(false);
    // A published tree needs its keys again.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Raising the generation makes a background result for the old tree worthless, so it
        // cannot fill the emptied keys with old entries.
        m_keys.clear();
        ++m_keysGeneration;
        m_keysPending = false;
    });
    setSourceModel(source);
}

void FileTreeFilterModel::setQuery(const QString &text)
{
    if (text == m_query)
        return;
    m_query = text;
    m_foldedQuery = text.toCaseFolded();
    // An empty hash means the keys are not made yet. They have to exist before the rows are
    // filtered below, so a background run still under way is not waited for.
    if (!m_query.isEmpty() && m_keys.isEmpty())
        prepareKeys();
    invalidateRowsFilter();
}

namespace {

// The case-folded keys of every node of `tree`, by id.
QHash<QString, QString> foldedFilterKeys(const QString &root, const QList<FileNode> &tree)
{
    QHash<QString, QString> keys;
    std::function<void(const QList<FileNode> &)> walk = [&](const QList<FileNode> &nodes) {
        for (const FileNode &node : nodes) {
            // The separator between the three parts keeps a query from matching across them: with
            // the name "ab" and a path starting with "cd", "bc" finds nothing.
            const FileNodeFilterKeys k = fileNodeFilterKeysIn(root, node);
            // One folded text per node, so a keystroke compares without case rules.
            keys.insert(node.id, k.name.toCaseFolded() + QChar(0x1f) + k.relativePath.toCaseFolded() + QChar(0x1f) +
                                     k.roleLabel.toCaseFolded());
            walk(node.children);
        }
    };
    walk(tree);
    return keys;
}

} // namespace

void FileTreeFilterModel::prepareKeys()
{
    // Made here only when a keystroke comes before the pool's copy.
    ++m_keysGeneration;
    m_keysPending = false;
    m_keys = foldedFilterKeys(m_model.vault().projectRoot(), m_model.vault().tree());
}

void FileTreeFilterModel::warmKeys()
{
    // A run already under way is not started twice. A new tree clears both conditions, so the keys
    // can be warmed again.
    if (!m_keys.isEmpty() || m_keysPending)
        return;
    m_keysPending = true;
    prepareKeysInBackground();
}

void FileTreeFilterModel::prepareKeysInBackground()
{
    // If this run gets generation 1 and a keystroke then calls prepareKeys, the count goes to 2
    // and the late result for 1 is dropped.
    const int generation = ++m_keysGeneration;
    const QString root = m_model.vault().projectRoot();
    const QList<FileNode> tree = m_model.vault().tree();
    // The work captures copies of the root and the tree and not `this`, so it does not touch the
    // model while the main thread uses it.
    startDetachedTask<QHash<QString, QString>>(
        this, [root, tree](const TaskHandle &) { return foldedFilterKeys(root, tree); },
        [this, generation](QHash<QString, QString> keys) {
            // A stale result leaves m_keysPending alone as well, because the flag may belong to a
            // newer run.
            if (generation != m_keysGeneration)
                return;
            m_keysPending = false;
            m_keys = std::move(keys);
        },
        TaskPriority::utility);
}

bool FileTreeFilterModel::matchesItself(const QModelIndex &row) const
{
    // An empty query counts as no hit here, though filterAcceptsRow then shows every row;
    // otherwise clearing the filter would look like a hit everywhere. Indexes of the source model
    // are refused.
    if (m_query.isEmpty() || row.model() != this)
        return false;
    return nodeMatches(m_source->nodeAt(mapToSource(row)));
}

bool FileTreeFilterModel::nodeMatches(const FileNode *node) const
{
    if (!node)
        return false;
    // Looks the key up without making it: a node with no key counts as no match.
    const auto keys = m_keys.constFind(node->id);
    return keys != m_keys.constEnd() && keys->contains(m_foldedQuery);
}

bool FileTreeFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_query.isEmpty())
        return true;
    // Reached when the tree was reset while a query is set: the keys were cleared and the proxy
    // filters again before anyone calls setQuery.
    if (m_keys.isEmpty())
        const_cast<FileTreeFilterModel *>(this)->prepareKeys();
    return nodeMatches(m_source->nodeAt(m_source->index(sourceRow, 0, sourceParent)));
}
