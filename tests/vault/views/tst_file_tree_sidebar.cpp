/*
 * Drives the file tree sidebar over a small vault on disk that init() builds anew for each test.
 * Files are written first, then refreshFileTree() makes the model take them in, and the tests look
 * at rows through the view and at the results in the editor, chapters and shell topics. Two states
 * are kept apart throughout: which row is selected, which follows what is open, and which folders
 * are unfolded, which is remembered by path. The later tests cover the context menu, a refused
 * rename and the states of an empty vault.
 */
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>

#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"
#include "vault/views/FileTreeModel.h"
#include "vault/views/FileTreeSidebar.h"

using namespace Qt::StringLiterals;

namespace {

// One visited row of the model, copied out so that the whole tree can be compared as a flat list.
// Top rows have depth 0.
struct Row {
    QString name;
    QString badge;
    int depth;
};

// Goes depth first and appends a folder before its children, which gives the order of a fully
// unfolded view. It walks the model and not the view, so rows in folded folders are included.
void collect(const QAbstractItemModel &model, const QModelIndex &parent, int depth, QList<Row> &rows)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        rows.append(Row{index.data().toString(), index.data(FileTreeModel::BadgeRole).toString(), depth});
        collect(model, index, depth + 1, rows);
    }
}

// Gives one line per row, with two blanks for each level and the badge in brackets if there is
// one. A row 第一部 at depth 1 with the badge 章节工程板 becomes "  第一部 [章节工程板]".
QStringList describe(const QList<Row> &rows)
{
    QStringList lines;
    for (const Row &row : rows)
        lines.append(QString(row.depth * 2, u' ') + row.name + (row.badge.isEmpty() ? QString() : u" ["_s + row.badge + u']'));
    return lines;
}

// The cast is not checked at run time, so it holds only as long as the fixture gives its model a
// ScriptedUserPrompt.
ScriptedUserPrompt &promptOf(VaultFixture &vault)
{
    return static_cast<ScriptedUserPrompt &>(vault.model().userPrompt());
}

} // namespace

class TestFileTreeSidebar : public QObject
{
    Q_OBJECT

    std::unique_ptr<VaultFixture> m_vault;
    // Works on the model inside m_vault, so it is declared after it and has to go first.
    std::unique_ptr<FileTreeSidebar> m_sidebar;

    // Looks the row up by its full path on each call. A refresh can rebuild the tree, so tests ask
    // again instead of keeping an index. The result is invalid for a row the filter hides.
    QModelIndex row(const QString &relative) const { return m_sidebar->viewIndexForId(m_vault->path(relative)); }
    // Clicks the middle of the row, or a point xOffset pixels from its left edge. A negative
    // offset lands in the indentation before the name, where the disclosure arrow is. The row is
    // scrolled into view first, since a click outside the viewport would miss it.
    void click(const QModelIndex &index, int xOffset = 0)
    {
        QTreeView *view = m_sidebar->treeView();
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        QVERIFY(rect.isValid());
        const QPoint at = xOffset == 0 ? rect.center() : QPoint(rect.left() + xOffset, rect.center().y());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }

private Q_SLOTS:
    // The names are picked for their order and place: 10 and 2 differ when sorted as text or as
    // numbers, and a second 01_正文卷 lies inside 笔记 to show that a folder's name alone does not make
    // it a manuscript folder.
    void init()
    {
        m_vault = std::make_unique<VaultFixture>();
        VaultFixture &vault = *m_vault;
        vault.write(u"00_大纲与设定/Synopsis.md"_s, "# 纲要\n");
        vault.write(u"01_正文卷/第10章_终.md"_s, "终");
        vault.write(u"01_正文卷/第2章_雨夜.md"_s, "雨");
        vault.write(u"01_正文卷/第一部/第1章_开端.md"_s, "开端");
        vault.write(u"笔记/01_正文卷/人物.md"_s, "人物");
        vault.write(u"a10.md"_s, "十");
        vault.write(u"a2.md"_s, "二");
        vault.vault().hasProjectRootConfigured = true;
        m_sidebar = std::make_unique<FileTreeSidebar>(vault.model());
        m_sidebar->resize(360, 600);
        m_sidebar->show();
        // Row rectangles and mouse clicks need a window that is laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_sidebar.get()));
        vault.vault().refreshFileTree(); // the model follows the topic
    }
    // The sidebar refers to the vault's model, so it is destroyed before the vault.
    void cleanup()
    {
        m_sidebar.reset();
        m_vault.reset();
    }

    // Folders come before files, and numbers sort by value: 第2章 before 第10章, a2 before a10. The
    // badge follows the place in the vault: 01_正文卷 at the top and the folder in it are chapter
    // boards, while its namesake under 笔记 is an ordinary workspace.
    void rowsFollowTheTreeInItsOrderWithBadges()
    {
        QList<Row> rows;
        collect(*m_sidebar->treeModel(), {}, 0, rows);
        QCOMPARE(describe(rows), (QStringList{u"00_大纲与设定 [工作区]"_s, u"  Synopsis.md"_s, u"01_正文卷 [章节工程板]"_s,
                                              u"  第一部 [章节工程板]"_s, u"    第1章_开端.md"_s,
                                              u"  第2章_雨夜.md"_s, u"  第10章_终.md"_s, u"笔记 [工作区]"_s,
                                              u"  01_正文卷 [工作区]"_s, u"    人物.md"_s, u"a2.md"_s, u"a10.md"_s}));
        QCOMPARE(row(u"a2.md"_s).data(Qt::AccessibleTextRole).toString(), u"打开文件 a2.md"_s);
        QCOMPARE(row(u"笔记"_s).data(Qt::AccessibleTextRole).toString(), u"打开文件夹容器 笔记"_s);

        // A new file appears after the next refresh, without touching the view.
        m_vault->write(u"a3.md"_s, "三");
        m_vault->vault().refreshFileTree();
        // Three folders and now three files make six top rows. The folders take rows 0 to 2 and
        // a2.md row 3, so a3.md lands at 4, ahead of a10.md.
        QCOMPARE(m_sidebar->treeModel()->rowCount(), 6);
        QCOMPARE(m_sidebar->treeModel()->index(4, 0).data().toString(), u"a3.md"_s);
    }

    // A click on a file opens it in the editor and a click on a folder opens it as a container.
    // Opening the container clears the editor's file, so the highlight moves and does not stay on
    // two rows.
    void clickOpensFilesAndContainers()
    {
        EditorTopic &editor = m_vault->model().editor();
        click(row(u"a2.md"_s));
        QCOMPARE(editor.selectedURL(), m_vault->path(u"a2.md"_s));
        QCOMPARE(editor.editorText(), u"二"_s);
        QVERIFY(row(u"a2.md"_s).data(FileTreeModel::SelectedRole).toBool());

        click(row(u"01_正文卷"_s));
        QCOMPARE(m_vault->chapters().selectedContainerURL(), m_vault->path(u"01_正文卷"_s));
        QCOMPARE(m_vault->chapters().containerWorkspaceMode(), ContainerWorkspaceMode::cards);
        QCOMPARE(m_vault->model().shell().statusText(), u"已打开容器"_s);
        QVERIFY(editor.selectedURL().isEmpty());
        QVERIFY(!m_sidebar->treeView()->isExpanded(row(u"01_正文卷"_s))); // opened, not unfolded
        QVERIFY(row(u"01_正文卷"_s).data(FileTreeModel::SelectedRole).toBool());
        QVERIFY(!row(u"a2.md"_s).data(FileTreeModel::SelectedRole).toBool());

        // The same click leads to another mode here: the folder decides whether its container
        // opens as cards or as an outline.
        click(row(u"00_大纲与设定"_s));
        QCOMPARE(m_vault->chapters().containerWorkspaceMode(), ContainerWorkspaceMode::outline);

        // A file opened from elsewhere is highlighted too.
        QVERIFY(editor.openFile(m_vault->path(u"a10.md"_s)));
        QVERIFY(row(u"a10.md"_s).data(FileTreeModel::SelectedRole).toBool());
    }

    // The arrow and the name are separate targets. Unfolding by the arrow must open neither a
    // container nor a file, which the two empty selections show.
    void disclosureOnlyUnfoldsAndTheUnfoldedSetSurvivesRebuilds()
    {
        QTreeView *view = m_sidebar->treeView();
        const QString manuscript = m_vault->path(u"01_正文卷"_s);
        const QString part = m_vault->path(u"01_正文卷/第一部"_s);
        // Half an indentation to the left of the name is the middle of the arrow's column.
        click(row(u"01_正文卷"_s), -view->indentation() / 2); // the disclosure arrow
        QVERIFY(view->isExpanded(row(u"01_正文卷"_s)));
        QVERIFY(m_vault->chapters().selectedContainerURL().isEmpty());
        QVERIFY(m_vault->model().editor().selectedURL().isEmpty());
        view->expand(row(u"01_正文卷/第一部"_s));
        // The set holds paths and not model indexes, which is what lets it outlive the rebuild
        // that follows.
        QCOMPARE(m_sidebar->expandedIds(), (QSet<QString>{manuscript, part}));

        m_vault->vault().refreshFileTree();
        QVERIFY(view->isExpanded(row(u"01_正文卷"_s)));
        QVERIFY(view->isExpanded(row(u"01_正文卷/第一部"_s)));

        // Folding the parent keeps the child's state for the next unfolding.
        view->collapse(row(u"01_正文卷"_s));
        // Folding takes only the parent out of the set. The child stays in it although it is out
        // of sight, so unfolding the parent brings it back unfolded.
        QCOMPARE(m_sidebar->expandedIds(), QSet<QString>{part});
        view->expand(row(u"01_正文卷"_s));
        QVERIFY(view->isExpanded(row(u"01_正文卷/第一部"_s)));
    }

    // A chapter the program creates and opens shows at once: its folder
    // unfolds and the row is in view. A file that only appears on disk
    // unfolds nothing.
    void aCreatedChapterShowsAtOnce()
    {
        QTreeView *view = m_sidebar->treeView();
        m_vault->write(u"01_正文卷/第一部/第3章_旧图.md"_s, "旧图");
        m_vault->vault().refreshFileTree();
        QVERIFY(!view->isExpanded(row(u"01_正文卷"_s)));
        // An existing chapter opened from elsewhere leaves its folder folded, so the unfolding
        // seen further down comes from creating a chapter and not from opening one.
        QVERIFY(m_vault->editor().openFile(m_vault->path(u"01_正文卷/第10章_终.md"_s)));
        QVERIFY(!view->isExpanded(row(u"01_正文卷"_s)));

        const Result<QString> created = m_vault->chapters().createNextChapter(true, QString());
        QVERIFY(created);
        QCOMPARE(m_vault->editor().selectedURL(), *created);
        const QModelIndex shown = m_sidebar->viewIndexForId(*created);
        QVERIFY(shown.isValid());
        QVERIFY(view->isExpanded(shown.parent()));
        QVERIFY(view->viewport()->rect().contains(view->visualRect(shown)));
        QVERIFY(m_sidebar->expandedIds().contains(m_vault->path(u"01_正文卷"_s)));
        // Just the way to the new row is unfolded: the neighbouring folder stays folded, although
        // a file was added to it on disk.
        QVERIFY(!view->isExpanded(row(u"01_正文卷/第一部"_s)));
    }

    // A hit inside folded folders shows at once: the filter unfolds the
    // folders above each row that matches itself, without making them the
    // writer's; a blank filter folds them back and keeps the writer's.
    void aFilterHitInFoldedFoldersShowsAtOnce()
    {
        QTreeView *view = m_sidebar->treeView();
        view->expand(row(u"笔记"_s));
        // The one folder unfolded by hand. expandedIds() has to equal this set under a filter and
        // after it, which shows that the filter's own unfolding is not recorded.
        const QSet<QString> writers{m_vault->path(u"笔记"_s)};
        QCOMPARE(m_sidebar->expandedIds(), writers);
        m_sidebar->setFilterText(u"开端"_s);
        const QModelIndex hit = row(u"01_正文卷/第一部/第1章_开端.md"_s);
        QVERIFY(hit.isValid());
        QVERIFY(view->isExpanded(row(u"01_正文卷"_s)));
        QVERIFY(view->isExpanded(row(u"01_正文卷/第一部"_s)));
        QVERIFY(view->visualRect(hit).isValid());
        QCOMPARE(m_sidebar->expandedIds(), writers);
        // Another query unfolds its own hits' folders only.
        m_sidebar->setFilterText(u"Synopsis"_s);
        QVERIFY(view->isExpanded(row(u"00_大纲与设定"_s)));
        // A row that does not match and holds no match has no index in the filtered view at all.
        QVERIFY(!row(u"01_正文卷"_s).isValid());
        // A rebuilt tree keeps the hits unfolded.
        m_sidebar->setFilterText(u"开端"_s);
        QVERIFY(!view->isExpanded(row(u"00_大纲与设定"_s)));
        m_vault->vault().refreshFileTree();
        QVERIFY(view->isExpanded(row(u"01_正文卷/第一部"_s)));
        // A null string counts as a blank filter.
        m_sidebar->setFilterText(QString());
        QVERIFY(!view->isExpanded(row(u"01_正文卷"_s)));
        QVERIFY(!view->isExpanded(row(u"01_正文卷/第一部"_s)));
        QVERIFY(view->isExpanded(row(u"笔记"_s)));
        QCOMPARE(m_sidebar->expandedIds(), writers);
    }

    // Long names are cut at their end, so the chapter number at their start stays readable.
    void aLongNameKeepsItsStart()
    {
        m_vault->write(u"第65章_雨夜出城之后的那一场很长很长的追逐细纲.md"_s, "纲");
        m_vault->vault().refreshFileTree();
        // Narrower than the 360 pixels from init(), so that the name cannot fit and has to be cut.
        m_sidebar->resize(220, 600);
        QTreeView *view = m_sidebar->treeView();
        const QModelIndex name = row(u"第65章_雨夜出城之后的那一场很长很长的追逐细纲.md"_s);
        QVERIFY(name.isValid());
        QCOMPARE(view->textElideMode(), Qt::ElideRight);
        // Painted text cannot be read back, so the cut is repeated here with the view's own font,
        // elide mode and row width, less 24 pixels.
        const QString shown = view->fontMetrics().elidedText(name.data().toString(), view->textElideMode(),
                                                             view->visualRect(name).width() - 24);
        QVERIFY2(shown.startsWith(u"第65章_"_s) && shown.endsWith(u"…"_s), qPrintable(shown));
    }

    // A folder gets no actions. A file gets two, and their order matters to the tests, which pick
    // them by position.
    void contextMenuOfFilesOnly()
    {
        QMenu menu;
        QVERIFY(m_sidebar->contextActions(row(u"01_正文卷"_s), &menu).isEmpty());
        const QList<QAction *> actions = m_sidebar->contextActions(row(u"01_正文卷/第2章_雨夜.md"_s), &menu);
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), u"重命名文件…"_s);
        QCOMPARE(actions[1]->text(), u"在文件管理器中显示"_s);

        actions[1]->trigger();
        const QStringList &revealed = promptOf(*m_vault).revealed();
        // What is shown is the folder that holds the file, not the file itself.
        QCOMPARE(revealed, QStringList{m_vault->path(u"01_正文卷"_s)});
        QVERIFY(!m_sidebar->revealInFileManager(u"/etc/passwd"_s));
        // This path begins with the vault's path as text but leaves it through the .. part, so
        // comparing the beginnings would not be enough to refuse it.
        QVERIFY(!m_sidebar->revealInFileManager(m_vault->path(u"../外面.md"_s)));
        QCOMPARE(revealed.size(), 1);
    }

    void renamingOntoAnExistingNameLosesNothing()
    {
        ScriptedUserPrompt &prompt = promptOf(*m_vault);
        // The answer is queued before the action is triggered, because the rename runs inside
        // trigger(). The new name belongs to another file, and the two files differ in content, so
        // an overwrite would show.
        prompt.answerText(0, u"a10.md"_s);
        QMenu menu;
        const QList<QAction *> actions = m_sidebar->contextActions(row(u"a2.md"_s), &menu);
        actions[0]->trigger();

        QCOMPARE(readTestFile(m_vault->path(u"a2.md"_s)), QByteArray("二"));
        QCOMPARE(readTestFile(m_vault->path(u"a10.md"_s)), QByteArray("十"));
        const QString status = m_vault->model().shell().statusText();
        QVERIFY2(!status.startsWith(u"已重命名"_s), qPrintable(status));
        // Once renaming asks for the new name, the refusal names the reason.
        if (!prompt.asked().isEmpty() && prompt.asked().last().kind == ScriptedUserPrompt::Asked::Kind::Text)
            QCOMPARE(status, u"同名文件已存在，未重命名"_s);
        QVERIFY(row(u"a2.md"_s).isValid());
        QVERIFY(row(u"a10.md"_s).isValid());
    }

    // Uses a vault of its own next to the one from init(). The sidebar is not shown, since the
    // current page of the stack can be asked without a window.
    void emptyVaultShowsTheEmptyState()
    {
        VaultFixture empty;
        FileTreeSidebar sidebar(empty.model());
        empty.vault().refreshFileTree();
        auto *stack = sidebar.findChild<QStackedWidget *>();
        QVERIFY(stack);
        auto *label = qobject_cast<QLabel *>(stack->currentWidget());
        QVERIFY(label);
        QCOMPARE(label->text(), u"当前项目没有可显示的文件。"_s);
    }

    // A vault without chapters offers its first one; made, it is open and the offer goes.
    void emptyVaultOffersItsFirstChapter()
    {
        VaultFixture empty;
        // Set here but not in the test before, which expects the plain text instead of the offer.
        empty.vault().hasProjectRootConfigured = true;
        FileTreeSidebar sidebar(empty.model());
        sidebar.resize(300, 500);
        sidebar.show();
        empty.vault().refreshFileTree();
        QPushButton *first = sidebar.firstChapterButton();
        QVERIFY(first->isVisible());
        QCOMPARE(first->text(), u"新开第一章"_s);
        first->click();
        // If no chapter was opened, the shell's prompt text is printed as the likely reason.
        QVERIFY2(!empty.editor().selectedURL().isEmpty(), qPrintable(empty.model().shell().promptText()));
        QVERIFY(QFileInfo::exists(empty.editor().selectedURL()));
        QVERIFY(empty.chapters().chapterIndex().size() >= 1);
        QVERIFY(!first->isVisible());
        // A vault with chapters has no such offer.
        QVERIFY(!m_sidebar->firstChapterButton()->isVisible());
    }
};

// Widgets need a full QApplication, which this macro creates, unlike the guiless one.
QTEST_MAIN(TestFileTreeSidebar)
#include "tst_file_tree_sidebar.moc"
