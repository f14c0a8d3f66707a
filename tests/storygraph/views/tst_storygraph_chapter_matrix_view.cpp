/*
 * Drives the chapter matrix view as a user would: a small graph goes in, clicks land on the grid,
 * and the results are read back from the models behind it. Each test starts from its own Matrix,
 * which ties a vault fixture to a shown view and loads matrixStore() through matrixOf(). Some
 * tests then swap in a changed store with setMatrix(). Effects are checked in the view, the
 * storygraph focus, the editor, the chapters selection and the status text.
 */
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/StorygraphWorkspaceMatrixData.h"
#include "storygraph/views/StorygraphChapterMatrixView.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Id, title and path all derive from the number: 3 gives "chapter::3", "第3章" and "01_正文卷/第3章.md".
// The edges in matrixStore() name these ids, so the format must stay in step with them.
StorygraphNode chapterOf(int number, const QString &subtitle = {})
{
    return StorygraphNode{.id = u"chapter::%1"_s.arg(number),
                          .kind = StorygraphNodeKind::chapter,
                          .title = u"第%1章"_s.arg(number),
                          .subtitle = subtitle,
                          .relativePath = u"01_正文卷/第%1章.md"_s.arg(number)};
}

// Chapters are stored as 1, 3, 2 so that the column order cannot come from the store order. Tests
// also rely on the positions: nodes 0 to 2 are the chapters, and nodes[1] is chapter 3.
StorygraphStore matrixStore()
{
    StorygraphStore store;
    store.nodes = {chapterOf(1, u"开端"_s), chapterOf(3), chapterOf(2, u"风起"_s),
                   StorygraphNode{.id = u"character::甲"_s, .kind = StorygraphNodeKind::character, .title = u"甲"_s},
                   StorygraphNode{.id = u"hook::玉佩"_s, .kind = StorygraphNodeKind::hook, .title = u"玉佩"_s}};
    // Edges 1 and 2 join the same pair in opposite directions, so three edges make only two hit
    // cells.
    store.edges = {{.id = u"1"_s, .fromNodeID = u"character::甲"_s, .toNodeID = u"chapter::3"_s},
                   {.id = u"2"_s, .fromNodeID = u"chapter::3"_s, .toNodeID = u"character::甲"_s},
                   {.id = u"3"_s, .fromNodeID = u"hook::玉佩"_s, .toNodeID = u"chapter::1"_s}};
    return store;
}

StorygraphMatrixData matrixOf(const StorygraphStore &store)
{
    const auto index = buildStorygraphWorkspaceIndex(store);
    return buildStorygraphMatrixData(*index, matrixChapterNodes(*index), {});
}

// visualRect() is in viewport coordinates, so the click goes to the viewport and not to the table.
// Scrolling comes first because a cell outside the visible area has no point to click.
void clickCell(QTableView *grid, const QModelIndex &index)
{
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// Member order matters: the view is built from the vault's model and its callback appends to
// selected, so both must exist before it and outlive it. The callback captures this, so a Matrix
// must stay where it was built.
struct Matrix {
    Matrix()
        : view(vault.model().storygraph(), [this](const StorygraphNode &node) { selected.append(node.id); })
    {
        view.resize(1200, 800);
        view.show();
        view.setMatrix(matrixOf(matrixStore()));
    }
    QString status() { return vault.model().shell().statusText(); }

    VaultFixture vault;
    QList<QString> selected;
    StorygraphChapterMatrixView view;
};

} // namespace

class TestStorygraphChapterMatrixView : public QObject
{
    Q_OBJECT

private slots:
    void theGridHoldsTitlesAndChecks()
    {
        Matrix m;
        StorygraphChapterMatrixModel *model = m.view.model();
        // Counts include the title row and title column: 2 elements + 1 and 3 chapters + 1.
        // cellIndex() counts without them, so cellIndex(0, 0) is 甲 × 第3章.
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), 4);
        QCOMPARE(model->index(0, 0).data().toString(), u"元素 / 章节"_s);
        // Column titles: the subtitle, else the title; chapter order by subtitle.
        QCOMPARE(model->index(0, 1).data().toString(), u"第3章"_s);
        QCOMPARE(model->index(0, 2).data().toString(), u"风起"_s);
        QCOMPARE(model->index(0, 3).data().toString(), u"开端"_s);
        QCOMPARE(model->index(2, 0).data().toString(), u"玉佩"_s);
        QCOMPARE(model->index(2, 0).data(Qt::ToolTipRole).toString(), u"检查：玉佩"_s);
        QVERIFY(model->isHit(m.view.cellIndex(0, 0)));
        QVERIFY(model->isHit(m.view.cellIndex(1, 2)));
        int hits = 0;
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column)
                hits += model->isHit(m.view.cellIndex(row, column)) ? 1 : 0;
        }
        QCOMPARE(hits, 2);
        QCOMPARE(m.view.cellIndex(0, 0).data(Qt::ToolTipRole).toString(), u"进入 Threadboard 聚焦：甲 × 第3章"_s);
        QVERIFY(m.view.cellIndex(0, 1).data(Qt::ToolTipRole).isNull());
        QVERIFY(!m.view.isNoticeShown());
        QVERIFY(!m.view.isFocusBarShown());
    }

    void withoutChaptersOnlyTheTitleColumn()
    {
        Matrix m;
        StorygraphStore store = matrixStore();
        // Drops the three chapters but keeps the edges, which now point at absent nodes. Both
        // element rows must survive.
        store.nodes.remove(0, 3);
        m.view.setMatrix(matrixOf(store));
        QCOMPARE(m.view.model()->columnCount(), 1);
        QCOMPARE(m.view.model()->rowCount(), 3);
    }

    void titlesInspectAndOpen()
    {
        Matrix m;
        m.vault.writeText(u"01_正文卷/第1章.md"_s, u"正文"_s);
        clickCell(m.view.grid(), m.view.model()->index(1, 0));
        QCOMPARE(m.selected, QList<QString>{u"character::甲"_s});
        // Column 3 is 开端, which is chapter 1, so its title opens that chapter's file.
        clickCell(m.view.grid(), m.view.model()->index(0, 3));
        QCOMPARE(m.vault.editor().selectedURL(), m.vault.path(u"01_正文卷/第1章.md"_s));
        // An empty cell takes no tap.
        clickCell(m.view.grid(), m.view.cellIndex(0, 1));
        QVERIFY(!m.vault.model().storygraph().storygraphMatrixFocus());
    }

    // An empty answer means the editor has no unsaved text and no prompt is scripted.
    void aHitCellHandsTheFocusToTheThreadboard_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no unsaved text") << QString() << true;
        QTest::newRow("save") << u"保存"_s << true;
        QTest::newRow("discard") << u"不保存"_s << true;
        QTest::newRow("cancel") << u"取消"_s << false;
    }
    void aHitCellHandsTheFocusToTheThreadboard()
    {
        QFETCH(QString, answer);
        QFETCH(bool, opens);
        Matrix m;
        m.vault.writeText(u"01_正文卷/第3章.md"_s, u"正文"_s);
        if (!answer.isEmpty()) {
            QVERIFY(m.vault.openDocument(u"01_正文卷/第3章.md"_s, u"原文"_s));
            m.vault.editor().editorText = u"改过的"_s;
            m.vault.editor().isDirty = true;
            // The answer has to be in place before the click, since mouseClick() delivers its
            // events before returning.
            m.vault.prompt().answerAlert(answer);
        }
        // Taken before the click and compared at the end: focusing a cell must leave the stored
        // graph untouched, whatever the answer.
        const QByteArray before = m.vault.read(u".norvelle/storygraph/storygraph.json"_s);
        clickCell(m.view.grid(), m.view.cellIndex(0, 0));
        const std::optional<StorygraphMatrixFocus> focus = m.vault.model().storygraph().storygraphMatrixFocus();
        // The focus is set even on cancel; only the move to the chapters folder and its status
        // message depend on the answer.
        QVERIFY(focus);
        QCOMPARE(focus->nodeID, u"character::甲"_s);
        QCOMPARE(focus->chapterTitle, u"第3章"_s);
        QCOMPARE(m.view.focusText(), u"已聚焦 甲 × 第3章"_s);
        QVERIFY(m.view.isFocusBarShown());
        if (opens) {
            QCOMPARE(m.vault.chapters().selectedContainerURL(), m.vault.path(u"01_正文卷"_s));
            QCOMPARE(m.status(), u"Threadboard 已聚焦：甲 × 第3章"_s);
        } else {
            QVERIFY(m.vault.chapters().selectedContainerURL().isEmpty());
            QVERIFY2(!m.status().startsWith(u"Threadboard 已聚焦"_s), qPrintable(m.status()));
        }
        QCOMPARE(m.vault.read(u".norvelle/storygraph/storygraph.json"_s), before);
    }

    void aHitCellWithoutAManuscriptFolderOpensTheChapter()
    {
        Matrix m;
        StorygraphStore store = matrixStore();
        // Puts chapter 3 at the vault root, so there is no manuscript folder to select and the
        // click opens the chapter file instead.
        store.nodes[1].relativePath = u"第3章.md"_s;
        m.view.setMatrix(matrixOf(store));
        m.vault.writeText(u"第3章.md"_s, u"正文"_s);
        QVERIFY(m.vault.chapters().manuscriptFolderToOpen().isEmpty());
        clickCell(m.view.grid(), m.view.cellIndex(0, 0));
        QVERIFY(m.vault.model().storygraph().storygraphMatrixFocus());
        QCOMPARE(m.vault.editor().selectedURL(), m.vault.path(u"第3章.md"_s));
    }

    void theClearActionEmptiesTheFocus()
    {
        Matrix m;
        // Set on the model, not by a click, so the bar has to follow the focus itself. No edge
        // joins 甲 and 开端, so a hit is not required either.
        m.vault.model().storygraph().storygraphMatrixFocus =
            StorygraphMatrixFocus{.nodeID = u"character::甲"_s, .nodeTitle = u"甲"_s, .chapterTitle = u"开端"_s};
        QVERIFY(m.view.isFocusBarShown());
        QCOMPARE(m.view.clearButton()->toolTip(), u"清除聚焦"_s);
        QTest::mouseClick(m.view.clearButton(), Qt::LeftButton);
        QVERIFY(!m.vault.model().storygraph().storygraphMatrixFocus());
        QVERIFY(!m.view.isFocusBarShown());
        QCOMPARE(m.status(), u"已清除 Storygraph 聚焦"_s);
    }

    void theNoticeShowsWhatTheCapsHid()
    {
        Matrix m;
        StorygraphStore store;
        for (int i = 1; i <= 50; ++i)
            store.nodes.append(chapterOf(i));
        for (int i = 0; i < 80; ++i)
            store.nodes.append(StorygraphNode{.id = u"event::%1"_s.arg(i), .kind = StorygraphNodeKind::event});
        m.view.setMatrix(matrixOf(store));
        QVERIFY(m.view.isNoticeShown());
        // 50 chapters and 80 events exceed the caps by 2 and 8, hence 10 hidden. The counts below
        // are the caps plus the title column and row: 48 + 1 and 72 + 1.
        QVERIFY(m.view.noticeText().startsWith(u"章节矩阵已启用轻量展示：前 48 章 × 前 72 个元素，隐藏 10 项。"_s));
        QCOMPARE(m.view.model()->columnCount(), 49);
        QCOMPARE(m.view.model()->rowCount(), 73);
    }
};

// The test class carries Q_OBJECT in a .cpp, so its moc file must be included here, after the
// class definition.
QTEST_MAIN(TestStorygraphChapterMatrixView)
#include "tst_storygraph_chapter_matrix_view.moc"
