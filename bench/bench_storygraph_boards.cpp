// The Storygraph boards at the size of a 3,000-chapter book
// (storygraphOfABigBook, with 60 characters and 120 relations among them and
// 500 events added), in a 1440 × 860 window. Timed: the board data of a frame
// (canvas and character graph), the timeline's and the matrix's data, the
// canvas's and the character graph's first painted frame, a 40-pixel scroll,
// a zoom step of 0.08, a drag's moves and its commit with the view state's
// write, and the timeline's and the matrix's first frames and scroll steps.
//
//     bench_storygraph_boards [--runs N]

#include <cstdio>

#include <QApplication>
#include <QGraphicsItem>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "BenchStorygraph.h"
#include "BenchWindowTiming.h"
#include "VaultGenerator.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceCharacterLayout.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/StorygraphWorkspaceLayout.h"
#include "storygraph/StorygraphWorkspaceMatrixData.h"
#include "storygraph/StorygraphWorkspaceTimelineData.h"
#include "storygraph/views/StorygraphBoardView.h"
#include "storygraph/views/StorygraphCanvasView.h"
#include "storygraph/views/StorygraphChapterMatrixView.h"
#include "storygraph/views/StorygraphComponentViews.h"
#include "storygraph/views/StorygraphTimelineView.h"

namespace {

StorygraphStore bigBookWithPeopleAndEvents()
{
    StorygraphStore store = storygraphOfABigBook();
    for (int i = 0; i < 60; ++i)
        store.nodes.append(StorygraphNode{.id = QStringLiteral("character::人物%1").arg(i),
                                          .kind = StorygraphNodeKind::character,
                                          .title = QStringLiteral("人物%1").arg(i),
                                          .summary = QStringLiteral("人物小传 %1").arg(i)});
    for (int i = 0; i < 120; ++i)
        store.edges.append(StorygraphEdge{.id = QStringLiteral("rel::%1").arg(i),
                                          .kind = QStringLiteral("人物关系"),
                                          .fromNodeID = QStringLiteral("character::人物%1").arg(i % 60),
                                          .toNodeID = QStringLiteral("character::人物%1").arg((i * 7 + 3) % 60),
                                          .label = i % 4 == 0 ? QStringLiteral("师徒") : QString()});
    for (int i = 0; i < 500; ++i)
        store.nodes.append(StorygraphNode{.id = QStringLiteral("event::%1").arg(i),
                                          .kind = StorygraphNodeKind::event,
                                          .title = QStringLiteral("事件%1").arg(i),
                                          .summary = QStringLiteral("会议与危机 %1").arg(i),
                                          .chapterLabel = QStringLiteral("第%1章").arg(i * 6 + 1)});
    return store;
}

StorygraphWorkspaceFrame frameOf(const std::shared_ptr<const StorygraphWorkspaceIndex> &index, StorygraphViewKind view)
{
    StorygraphViewState state;
    state.selectedView = view;
    return buildStorygraphWorkspaceFrame(index, state, QString(), QString());
}

// Shown, then the time to the first painted frame.
double firstPaint(QWidget &window, StorygraphBoardView *board, const std::function<void()> &fill)
{
    QElapsedTimer timer;
    timer.start();
    fill();
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int painted = board ? board->paintedFrames() : 0;
    window.repaint();
    if (board && board->paintedFrames() == painted)
        board->viewport()->repaint();
    return msSince(timer);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int runs = runsArgument(application, 40);
    std::printf("load: %s\n", qPrintable(loadAverage()));

    const StorygraphStore store = bigBookWithPeopleAndEvents();
    const auto index = buildStorygraphWorkspaceIndex(store);
    const StorygraphWorkspaceFrame plot = frameOf(index, StorygraphViewKind::plot);
    const StorygraphWorkspaceFrame people = frameOf(index, StorygraphViewKind::characters);
    std::printf("graph: %lld nodes, %lld edges\n", qint64(store.nodes.size()), qint64(store.edges.size()));

    printStatsAgainst("canvas board data of a frame",
                      timedAfterReset(
                          runs, [] {}, [&] { (void)buildStorygraphCanvasBoard(plot, {}); }),
                      2);
    printStatsAgainst("character board data of a frame",
                      timedAfterReset(
                          runs, [] {}, [&] { (void)buildStorygraphCharacterBoard(people, {}); }),
                      2);
    printStatsAgainst("timeline and matrix data of a frame",
                      timedAfterReset(
                          runs, [] {},
                          [&] {
                              const QList<StorygraphNode> chapters = matrixChapterNodes(*index);
                              (void)buildStorygraphTimelineData(*index, chapters, people.focusedStorygraphNodeIDs);
                              (void)buildStorygraphMatrixData(*index, chapters, people.focusedStorygraphNodeIDs);
                          }),
                      5);

    QTemporaryDir folder;
    const GeneratedVault vault =
        generateVault(folder.filePath(QStringLiteral("书稿")), VaultGeneratorOptions{.chapterCount = 1});
    BenchApp app;
    app.showGeneratedVault(vault);
    StorygraphTopic &topic = app.model().storygraph();
    const StorygraphBoardActions actions = storygraphBoardActions(topic, [](const StorygraphNode &) {});

    {
        StorygraphCanvasView canvas(actions);
        canvas.resize(1440, 860);
        const double first = firstPaint(canvas, canvas.boardView(), [&] {
            canvas.setFrame(plot, {});
            canvas.setZoom(0.88);
        });
        std::printf("%-52s %7.2f ms  (target <= 200 ms)\n", "canvas: shown to first painted frame", first);
        StorygraphBoardView *view = canvas.boardView();
        printStatsAgainst(
            "canvas: pan (a 40-pixel scroll)",
            statsOf(timedWithRepaint(runs, canvas, {},
                                     [&](int run) { view->verticalScrollBar()->setValue((run % 10) * 40); })),
            16);
        printStatsAgainst(
            "canvas: zoom ±0.08",
            statsOf(timedWithRepaint(runs, canvas, {},
                                     [&](int run) { canvas.setZoom(0.88 + (run % 2 == 0 ? 0.08 : -0.08)); })),
            16);
        canvas.setZoom(1);
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(0);
        StorygraphNodeCard *card = canvas.card(plot.visibleCanvasNodes.value(3).id);
        const QPointF start = card->scenePos();
        card->position().press(start);
        printStatsAgainst("canvas: drag-move frames",
                          statsOf(timedWithRepaint(runs, canvas, {},
                                                   [&](int run) {
                                                       card->position().move(start +
                                                                             QPointF(12 + run * 3, 8 + run * 2));
                                                       card->placeAtShownPoint();
                                                   })),
                          16);
        card->position().release(start);
        int commit = 0;
        printStatsAgainst("canvas: a drag's commit and write",
                          timedAfterReset(
                              runs, [] {},
                              [&] {
                                  card->position().press(start);
                                  card->position().move(start + QPointF(40 + ++commit, 30));
                                  card->position().release(start + QPointF(40 + commit, 30));
                              }),
                          20);
    }
    {
        CharacterRelationGraphView graph(actions);
        graph.resize(1440, 860);
        const double first = firstPaint(graph, graph.boardView(), [&] {
            graph.setFrame(people, topic.storygraphViewState().nodePositions);
            graph.setZoom(0.88);
        });
        std::printf("%-52s %7.2f ms  (target <= 200 ms)\n", "character graph: shown to first painted frame", first);
    }
    {
        StorygraphTimelineView timeline({});
        timeline.resize(1440, 860);
        const QList<StorygraphNode> chapters = matrixChapterNodes(*index);
        const double first = firstPaint(timeline, timeline.boardView(), [&] {
            timeline.setTimeline(buildStorygraphTimelineData(*index, chapters, {}), {});
            timeline.setZoom(0.88);
        });
        std::printf("%-52s %7.2f ms  (target <= 150 ms)\n", "timeline: shown to first painted frame", first);
        QScrollBar *bar = timeline.boardView()->verticalScrollBar();
        printStatsAgainst(
            "timeline: scroll step",
            statsOf(timedWithRepaint(runs, timeline, {}, [&](int run) { bar->setValue((run % 20) * 40); })), 16);
        printStatsAgainst(
            "timeline: zoom ±0.08",
            statsOf(timedWithRepaint(runs, timeline, {},
                                     [&](int run) { timeline.setZoom(0.88 + (run % 2 == 0 ? 0.08 : -0.08)); })),
            16);
    }
    {
        StorygraphChapterMatrixView matrix(topic, {});
        matrix.resize(1440, 860);
        const QList<StorygraphNode> chapters = matrixChapterNodes(*index);
        const double first =
            firstPaint(matrix, nullptr, [&] { matrix.setMatrix(buildStorygraphMatrixData(*index, chapters, {})); });
        std::printf("%-52s %7.2f ms  (target <= 100 ms)\n", "matrix: shown to first painted frame", first);
        QScrollBar *bar = matrix.grid()->verticalScrollBar();
        printStatsAgainst("matrix: scroll step",
                          statsOf(timedWithRepaint(runs, matrix, {}, [&](int run) { bar->setValue((run % 20) * 36); })),
                          16);
    }
    return 0;
}
