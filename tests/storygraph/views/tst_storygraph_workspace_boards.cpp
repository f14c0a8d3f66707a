/*
 * Runs the boards of the Storygraph workspace inside a real main window, one view kind per test,
 * over a small graph saved in a vault. A test clicks or drags on a board and follows the effect
 * outwards: the selected node on the workspace view, the status line, the saved view state and,
 * for the matrix, the chapter selection. Clicks act at once, but highlights and selection marks
 * come with a later frame and are waited for. Dragging may write the views file, while the graph
 * file has to keep its bytes.
 */
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "platform/widgets/SafeWebView.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceFrames.h"
#include "storygraph/views/StorygraphBoardView.h"
#include "storygraph/views/StorygraphCanvasView.h"
#include "storygraph/views/StorygraphChapterMatrixView.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "storygraph/views/StorygraphTimelineView.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "storygraph/views/StorygraphWorldMapPanel.h"
#include "support/VaultFixture.h"
#include "ui/MainWindow.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/WorkspaceSplitView.h"

using namespace Qt::StringLiterals;

namespace {

using K = StorygraphNodeKind;
using V = StorygraphViewKind;

StorygraphNode node(const QString &id, K kind, const QString &title)
{
    return StorygraphNode{.id = id, .kind = kind, .title = title};
}

// Gives each tested board something to show: two related characters, two events, two linked plot
// lines, one chapter that 甲 is tied to, and one world node.
StorygraphStore bookGraph()
{
    StorygraphStore store;
    StorygraphNode chapter = node(u"chapter::3"_s, K::chapter, u"第3章"_s);
    chapter.relativePath = u"01_正文卷/第3章.md"_s;
    store.nodes = {node(u"project"_s, K::project, u"长夜行"_s),     node(u"character::甲"_s, K::character, u"甲"_s),
                   node(u"character::乙"_s, K::character, u"乙"_s), node(u"event::1"_s, K::event, u"雪夜出城"_s),
                   node(u"event::2"_s, K::event, u"城门会议"_s),    node(u"plot::1"_s, K::plot, u"出城线"_s),
                   node(u"plot::2"_s, K::plot, u"复仇线"_s),        chapter,
                   node(u"world::城"_s, K::world, u"长安城"_s)};
    store.edges = {
        StorygraphEdge{.id = u"r1"_s,
                       .kind = u"人物关系"_s,
                       .fromNodeID = u"character::甲"_s,
                       .toNodeID = u"character::乙"_s,
                       .label = u"师徒"_s},
        StorygraphEdge{.id = u"p1"_s, .kind = u"情节推进"_s, .fromNodeID = u"plot::1"_s, .toNodeID = u"plot::2"_s},
        StorygraphEdge{.id = u"c1"_s, .fromNodeID = u"character::甲"_s, .toNodeID = u"chapter::3"_s},
    };
    // Set to an empty list on purpose: the world view is tested with no maps but with a world node
    // for its strip.
    store.worldMaps = QList<StorygraphWorldMap>{};
    return store;
}

const QString kGraphFile = u".norvelle/storygraph/storygraph.json"_s;
const QString kViewsFile = u".norvelle/storygraph/storygraph_views.json"_s;

// Opens the workspace directly in the given view. The graph and the view state are both saved
// before the start-up load, so that what is loaded agrees with what was set in memory.
struct Workspace {
    explicit Workspace(V view)
    {
        vault.model().shell().shouldShowBetaOnboarding = false;
        vault.writeText(u"01_正文卷/第3章.md"_s, u"正文"_s);
        graph().storygraph = bookGraph();
        // Ends the process, because a failed check in a constructor would not stop the test that
        // is creating the fixture.
        if (!graph().saveStorygraph())
            qFatal("storygraph.json not written");
        graph().storygraphViewState.modify([view](StorygraphViewState &s) { s.selectedView = view; });
        graph().saveStorygraphViewState();
        window = std::make_unique<MainWindow>(vault.model());
        window->resize(1440, 860);
        window->show();
        graph().loadStorygraphStartupCache();
        graph().openStorygraphWorkspace();
        // Without a frame the boards have no data yet. If one is already there, its signal has
        // passed and must not be waited for.
        if (screen() && !screen()->frames().hasFrame()) {
            QSignalSpy applied(screen(), &StorygraphWorkspaceView::frameApplied);
            applied.wait(5000);
        }
    }
    StorygraphTopic &graph() { return vault.model().storygraph(); }
    // Looked up on each call, so it follows whatever fills the primary area; another kind of
    // widget gives null.
    StorygraphWorkspaceView *screen()
    {
        return qobject_cast<StorygraphWorkspaceView *>(window->contentView()->workspaceSplit()->primaryArea());
    }
    template <typename T>
    T *board()
    {
        // Finds the first descendant of type T below the current content, or null if there is no
        // content or it holds another board. Calling it again after a change avoids holding on to
        // a board that was replaced.
        return screen() && screen()->content() ? screen()->content()->findChild<T *>() : nullptr;
    }

    // The vault is declared first and so destroyed last, after the window that works on its model.
    VaultFixture vault;
    std::unique_ptr<MainWindow> window;
};

// Presses at a scene point, moves in two steps and releases, so the same helper does taps and
// drags depending on `by`. The distance is in scene units and shrinks or grows with the view's
// zoom. The start has to be inside the viewport, which is why callers use ensureVisible first.
void press(StorygraphBoardView *view, QPointF scene, QPointF by)
{
    const QPoint from = view->mapFromScene(scene);
    const QPoint to = view->mapFromScene(scene + by);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), (from + to) / 2);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
}

} // namespace

class TestStorygraphWorkspaceBoards : public QObject
{
    Q_OBJECT

public:
    // Called by QTEST_MAIN ahead of the application object, which is when the attribute for shared
    // OpenGL contexts has to be set.
    static void initMain()
    {
        SafeWebView::registerScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private Q_SLOTS:
    void thePlotCanvasSelectsAndKeepsADraggedCard()
    {
        Workspace w(V::plot);
        StorygraphCanvasView *canvas = w.board<StorygraphCanvasView>();
        QVERIFY(canvas);
        // Compares with the frame instead of a fixed number, so the canvas must show exactly as
        // many cards as the frame calls visible.
        QCOMPARE(canvas->board().cards.size(), w.screen()->frame().visibleCanvasNodes.size());
        QVERIFY(canvas->noticeText().startsWith(u"只读投影：拖拽结束才保存展示位置；"_s));
        const QByteArray graphBefore = w.vault.read(kGraphFile);

        StorygraphNodeCard *card = canvas->card(u"plot::1"_s);
        QVERIFY(card);
        const QPointF base = card->pos();
        canvas->boardView()->ensureVisible(card);
        // A shift of 4 still counts as a tap: the card is selected and no position is stored. The
        // shift of 80 by 60 below is a drag.
        press(canvas->boardView(), card->scenePos(), {4, 0});
        QCOMPARE(w.screen()->selectedStorygraphNodeID(), u"plot::1"_s);
        QCOMPARE(w.graph().storygraphViewState().selectedView, V::plot);
        QVERIFY(w.graph().storygraphViewState().nodePositions.isEmpty());

        press(canvas->boardView(), card->scenePos(), {80, 60});
        // One entry only: the cards that were not dragged must not have their automatic places
        // stored.
        const auto positions = w.graph().storygraphViewState().nodePositions;
        QCOMPARE(positions.size(), 1);
        QVERIFY(positions.contains(u"plot::1"_s));
        // The views file already holds the card right after the release, without waiting for a
        // delayed save.
        QVERIFY(w.vault.read(kViewsFile).contains("plot::1"));
        // The card stays at the dropped point, also once the view state's frame came.
        const QPointF dropped(positions.value(u"plot::1"_s).x, positions.value(u"plot::1"_s).y);
        QVERIFY(dropped != base);
        QCOMPARE(card->pos(), dropped);
        // Waits for the frame that carries the selection, then looks the card up again, since that
        // frame could have moved it back or rebuilt it.
        QTRY_COMPARE(w.screen()->frames().frame().selectedID, u"plot::1"_s);
        QCOMPARE(w.board<StorygraphCanvasView>()->card(u"plot::1"_s)->pos(), dropped);
        // A dragged position is a matter of display and must not reach the graph file.
        QCOMPARE(w.vault.read(kGraphFile), graphBefore);
    }

    void theCharacterGraphSelectsAName()
    {
        Workspace w(V::characters);
        CharacterRelationGraphView *graph = w.board<CharacterRelationGraphView>();
        QVERIFY(graph);
        // 甲's edge to the chapter is left out: just the edge between the two characters counts as
        // a relation.
        QCOMPARE(graph->countText(), u"2 人 · 1 条关系"_s);
        QCOMPARE(graph->labels().size(), 1);
        CharacterRelationNameNode *name = graph->name(u"character::乙"_s);
        graph->boardView()->ensureVisible(name);
        // The small diagonal shift of 3 by 3 has to pass as a tap here too.
        press(graph->boardView(), name->scenePos(), {3, 3});
        QCOMPARE(w.screen()->selectedStorygraphNodeID(), u"character::乙"_s);
        QCOMPARE(w.vault.model().shell().statusText(), u"Storygraph 已聚焦：乙"_s);
        QCOMPARE(w.screen()->contentKind(), V::characters);
        // Selecting a name must not write it into the focus search field.
        QVERIFY(w.screen()->storygraphFocusQuery().isEmpty());
        // Its frame highlights the relation.
        QTRY_VERIFY(w.board<CharacterRelationGraphView>()->lines()->lines().value(0).isHighlighted);
    }

    void theTimelineListsTheEventsAndSelects()
    {
        Workspace w(V::timeline);
        StorygraphTimelineView *timeline = w.board<StorygraphTimelineView>();
        QVERIFY(timeline);
        // Of the nine nodes in the graph, just the two events become rows.
        QTRY_COMPARE(timeline->rows().size(), 2);
        QCOMPARE(timeline->countText(), u"2 个时间节点"_s);
        StorygraphTimelineRow *row = timeline->row(u"event::2"_s);
        const QPointF centre = row->mapToScene(row->cardRect().center());
        // Centres the row first; the click position is mapped afterwards, because scrolling
        // changes it.
        timeline->boardView()->centerOn(centre);
        QTest::mouseClick(timeline->boardView()->viewport(), Qt::LeftButton, {},
                          timeline->boardView()->mapFromScene(centre));
        QCOMPARE(w.screen()->selectedStorygraphNodeID(), u"event::2"_s);
        QCOMPARE(w.screen()->contentKind(), V::timeline);
        // The row is looked up by id on each try, as the frame with the selection arrives after
        // the click.
        QTRY_VERIFY(timeline->row(u"event::2"_s)->isSelected());
    }

    void theMatrixHandsACheckedCellToTheThreadboard()
    {
        Workspace w(V::chapterMatrix);
        StorygraphChapterMatrixView *matrix = w.board<StorygraphChapterMatrixView>();
        QVERIFY(matrix);
        QTRY_COMPARE(matrix->model()->columnCount(), 2);
        const QByteArray graphBefore = w.vault.read(kGraphFile);
        // Rows: 长安城, 出城线, 复仇线, 城门会议, 甲, 乙, 雪夜出城 in title order; find 甲's.
        int row = -1;
        // Searches by node id, so the test does not depend on how the titles happen to be sorted.
        // If 甲 has no row, `row` stays -1 and the check below stops the test before the index is
        // used.
        for (int r = 0; r < matrix->model()->matrix().rows.size(); ++r) {
            if (matrix->model()->matrix().rows[r].node.id == u"character::甲"_s)
                row = r;
        }
        QVERIFY(row >= 0);
        const QModelIndex cell = matrix->cellIndex(row, 0);
        // The hit comes from edge c1, which ties 甲 to the only chapter in the graph.
        QVERIFY(matrix->model()->isHit(cell));
        // visualRect gives viewport coordinates, so the cell has to be scrolled into view for the
        // click to land on it.
        matrix->grid()->scrollTo(cell);
        QTest::mouseClick(matrix->grid()->viewport(), Qt::LeftButton, {}, matrix->grid()->visualRect(cell).center());
        QVERIFY(w.graph().storygraphMatrixFocus());
        QCOMPARE(w.vault.model().shell().statusText(), u"Threadboard 已聚焦：甲 × 第3章"_s);
        // The selected container is the folder that holds the chapter, not the chapter's own file.
        QCOMPARE(w.vault.chapters().selectedContainerURL(), w.vault.path(u"01_正文卷"_s));
        QCOMPARE(w.vault.read(kGraphFile), graphBefore);
    }

    void theWorldViewShowsItsStrip()
    {
        Workspace w(V::world);
        StorygraphWorldMapPanel *panel = w.board<StorygraphWorldMapPanel>();
        QVERIFY(panel);
        // The empty state for missing maps and the strip of world nodes are shown together; the
        // graph has one world node, hence one chip.
        QVERIFY(panel->isEmptyStateShown());
        QVERIFY(panel->isStripShown());
        QCOMPARE(panel->worldNodeChips().size(), 1);
        // A chip selects its node like a tap on a board does, and the world view stays open.
        panel->worldNodeChips().first()->click();
        QCOMPARE(w.screen()->selectedStorygraphNodeID(), u"world::城"_s);
        QCOMPARE(w.screen()->contentKind(), V::world);
    }
};

QTEST_MAIN(TestStorygraphWorkspaceBoards)
#include "tst_storygraph_workspace_boards.moc"
