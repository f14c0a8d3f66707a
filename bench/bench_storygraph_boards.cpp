// The Storygraph boards at the size of a 3,000-chapter book
// (storygraphOfABigBook, with 60 characters and 120 relations among them and
// 500 events added), in a 1440 × 860 window. Timed: the board data of a frame
// (canvas and character graph), the timeline's and the matrix's data, the
// canvas's and the character graph's first painted frame, a 40-pixel scroll,
// a zoom step of 0.08 (the steps of a gesture, its first step, the sharp
// frame once it settles), a drag's moves and its commit with the view state's
// write, the timeline's and the matrix's first frames and scroll steps, and
// the world maps: the big book's 12 maps of 80 hotspots as generated PNGs of
// 4,000 × 3,000, the first one 8,000 × 6,000 (48 megapixels), the panel's
// first frame while they load, the longest main-thread gap until all are
// shown, when the large one shows, the memory peak above the idle program,
// and zoom and scroll frames with three cards on screen.
//
//     bench_storygraph_boards [--runs N]

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QGraphicsItem>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchMemory.h"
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
#include "storygraph/views/StorygraphWorldMapImageSurface.h"
#include "storygraph/views/StorygraphWorldMapPanel.h"

namespace {

// Builds one large graph and its index in memory, then measures the Storygraph boards in two
// stages: first the plain data builders, then each view as an offscreen widget. The views are fed
// directly from the shared index, while a vault of one chapter only gives the topic a place to
// write. Each view lives in its own block and is gone before the next is timed. Within a block the
// order counts, since a measurement starts from the zoom, scroll position and drag state the one
// before it left. The world maps come last, with memory measured from a fresh baseline.
StorygraphStore bigBookWithPeopleAndEvents()
{
    StorygraphStore store = storygraphOfABigBook();
    for (int i = 0; i < 60; ++i)
        store.nodes.append(StorygraphNode{.id = QStringLiteral("character::人物%1").arg(i),
                                          .kind = StorygraphNodeKind::character,
                                          .title = QStringLiteral("人物%1").arg(i),
                                          .summary = QStringLiteral("人物小传 %1").arg(i)});
    // Relation i runs from person i % 60 to person (i * 7 + 3) % 60, so relation 10 joins 10 to
    // 13. Nobody is related to themselves, and relations i and i + 60 join the same two people
    // under different ids. One in four carries a label.
    for (int i = 0; i < 120; ++i)
        store.edges.append(StorygraphEdge{.id = QStringLiteral("rel::%1").arg(i),
                                          .kind = QStringLiteral("人物关系"),
                                          .fromNodeID = QStringLiteral("character::人物%1").arg(i % 60),
                                          .toNodeID = QStringLiteral("character::人物%1").arg((i * 7 + 3) % 60),
                                          .label = i % 4 == 0 ? QStringLiteral("师徒") : QString()});
    // The labels step by six chapters, from chapter 1 to chapter 2995, so the events spread over
    // the whole length of the book.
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
    // Everything but the view stays at its default, so the frame has no stored state behind it.
    // The index is shared between frames, not rebuilt.
    StorygraphViewState state;
    state.selectedView = view;
    return buildStorygraphWorkspaceFrame(index, state, QString(), QString());
}

// Shown, then the time to the first painted frame.
double firstPaint(QWidget &window, StorygraphBoardView *board, const std::function<void()> &fill)
{
    // The clock starts before fill, so whatever the caller does there, such as building data or
    // setting the zoom, counts towards the first frame.
    QElapsedTimer timer;
    timer.start();
    fill();
    window.show();
    // No event loop runs here, so pending layout requests are delivered by hand. Otherwise the
    // first paint could use sizes from before the layout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Remembers the board's frame count, so that a window repaint which did not reach the board
    // can be told apart. In that case the viewport is repainted directly and the time still
    // includes a real board frame.
    const int painted = board ? board->paintedFrames() : 0;
    window.repaint();
    if (board && board->paintedFrames() == painted)
        board->viewport()->repaint();
    return msSince(timer);
}

// A map picture that does not compress to nothing: bands of a gradient with
// a grid of roads over them.
void writeMapImage(const QString &path, QSize size)
{
    // Four bytes a pixel: the 8,000 × 6,000 picture takes 192 MB while it is being drawn.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(40, 80, 60));
    gradient.setColorAt(0.5, QColor(180, 160, 110));
    gradient.setColorAt(1, QColor(30, 60, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(240, 230, 200), 3));
    // The lines slant, so neighbouring rows of pixels differ. On a picture 6,000 high each one
    // drifts 2,000 pixels to the right on its way down.
    for (int x = 0; x < size.width(); x += 97)
        painter.drawLine(x, 0, x + size.height() / 3, size.height());
    for (int y = 0; y < size.height(); y += 89)
        painter.drawLine(0, y, size.width(), y + size.width() / 7);
    // Painting has to end before the writer reads the image.
    painter.end();
    QImageWriter writer(path, "png");
    // PNG stays lossless at any quality. The value only sets the compression effort, and a high
    // one means light compression and a faster write.
    writer.setQuality(80);
    if (!writer.write(image))
        std::printf("could not write %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first. With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int runs = runsArgument(application, 40);
    std::printf("load: %s\n", qPrintable(loadAverage()));

    const StorygraphStore store = bigBookWithPeopleAndEvents();
    // Built once and shared by the frames and views below, so its cost is in none of the figures.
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
    // As the view builds it: every name measured for the layout to keep the names apart.
    StorygraphCharacterLayoutInput measured = characterLayoutInput(people, {});
    // Uses the name layout's own size, so the layout works with real text measurements. This makes
    // the build dearer than the plain one above, which is why the two are timed apart.
    measured.nameSize = [](const StorygraphNode &node, bool isHub, int degree) {
        return characterNameLayout(node.title, isHub, degree).size;
    };
    printStatsAgainst("character board data, names measured and kept apart",
                      timedAfterReset(
                          runs, [] {},
                          [&] {
                              (void)buildStorygraphCharacterBoard(measured, people.focusedStorygraphNodeIDs,
                                                                  people.selectedID);
                          }),
                      2);
    printStatsAgainst("timeline and matrix data of a frame",
                      timedAfterReset(
                          runs, [] {},
                          [&] {
                              // The chapter list is built inside the timed step, once for both
                              // boards, so its cost is part of this figure.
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
    // Opening a node does nothing here. The other actions work on the real topic, so a drag's
    // commit goes through its normal write.
    const StorygraphBoardActions actions = storygraphBoardActions(topic, [](const StorygraphNode &) {});

    {
        // The measurements in this block share one canvas and build on each other's state.
        StorygraphCanvasView canvas(actions);
        canvas.resize(1440, 860);
        const double first = firstPaint(canvas, canvas.boardView(), [&] {
            canvas.setFrame(plot, {});
            canvas.setZoom(0.88);
        });
        std::printf("%-52s %7.2f ms  (target <= 200 ms)\n", "canvas: shown to first painted frame", first);
        StorygraphBoardView *view = canvas.boardView();
        // The offsets go 0, 40, up to 360 and then back to 0, so one step in ten is a longer jump
        // back to the top.
        printStatsAgainst(
            "canvas: pan (a 40-pixel scroll)",
            statsOf(timedWithRepaint(runs, canvas, {},
                                     [&](int run) { view->verticalScrollBar()->setValue((run % 10) * 40); })),
            16);
        // Steps of one gesture show the last sharp frame scaled; its first
        // step grabs that frame; the settle draws every card on screen anew.
        printStatsAgainst(
            "canvas: zoom ±0.08 (steps of a gesture)",
            statsOf(timedWithRepaint(runs, canvas, {},
                                     [&](int run) { canvas.setZoom(0.88 + (run % 2 == 0 ? 0.08 : -0.08)); })),
            16);
        // Settling and repainting before each run ends the previous gesture, so the timed step is
        // again the first of a new one.
        printStatsAgainst("canvas: zoom ±0.08 (a gesture's first step)",
                          statsOf(timedWithRepaint(
                              runs, canvas,
                              [&](int) {
                                  view->settleZoom();
                                  canvas.repaint();
                              },
                              [&](int run) { canvas.setZoom(0.88 + (run % 2 == 0 ? 0.08 : -0.08)); })),
                          16);
        // The reverse of the measurement above: the zoom step and its scaled frame are
        // preparation, and only the settle with its repaint is timed.
        printStatsAgainst("canvas: the sharp frame once a zoom settles",
                          statsOf(timedWithRepaint(
                              runs, canvas,
                              [&](int run) {
                                  canvas.setZoom(0.88 + (run % 2 == 0 ? 0.08 : -0.08));
                                  canvas.repaint();
                              },
                              [&](int) { view->settleZoom(); })),
                          16);
        // Back to full size and the top left corner, with the zoom settled, so the drag starts
        // from a known view and not in the middle of a gesture.
        canvas.setZoom(1);
        view->settleZoom();
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(0);
        StorygraphNodeCard *card = canvas.card(plot.visibleCanvasNodes.value(3).id);
        // Kept from before the press, because the moves and releases below are all measured from
        // this one point.
        const QPointF start = card->scenePos();
        card->position().press(start);
        printStatsAgainst("canvas: drag-move frames",
                          statsOf(timedWithRepaint(runs, canvas, {},
                                                   [&](int run) {
                                                       // Offsets count from the start point and do not add
                                                       // up: run 0 moves to (12, 8) and run 1 to (15, 10).
                                                       // The position therefore changes with each run and
                                                       // the frame has something to redraw.
                                                       card->position().move(start +
                                                                             QPointF(12 + run * 3, 8 + run * 2));
                                                       card->placeAtShownPoint();
                                                   })),
                          16);
        // Ends the drag where it began, so the commits below do not start with a press still open.
        card->position().release(start);
        int commit = 0;
        printStatsAgainst("canvas: a drag's commit and write",
                          timedAfterReset(
                              runs, [] {},
                              [&] {
                                  card->position().press(start);
                                  // The counter goes up here and is read again in the release, so
                                  // both use the same point: (41, 30) in the first run, (42, 30)
                                  // in the second. Each commit ends one pixel further on, so it
                                  // has a new position to write.
                                  card->position().move(start + QPointF(40 + ++commit, 30));
                                  card->position().release(start + QPointF(40 + commit, 30));
                              }),
                          20);
    }
    {
        CharacterRelationGraphView graph(actions);
        graph.resize(1440, 860);
        const double first = firstPaint(graph, graph.boardView(), [&] {
            // Takes the node positions from the topic's view state as it stands after the canvas
            // drags.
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
            // The timeline's data is built inside the timed fill, so this first frame includes it.
            // The canvas and the character graph get frames that were built earlier.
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
        // The matrix has no board view. It passes null to firstPaint, which then relies on the
        // window's repaint alone.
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
    {
        // The pictures are written before the panel gets the index, so its loads find them in
        // place.
        const QString maps = vault.root + QStringLiteral("/.norvelle/assets/maps");
        QDir().mkpath(maps);
        for (int m = 0; m < 12; ++m)
            writeMapImage(maps + QStringLiteral("/北境%1.png").arg(m), m == 0 ? QSize(8000, 6000) : QSize(4000, 3000));
        std::printf("world maps: 12 PNGs written (the first 8,000 × 6,000)\n");
        QScrollArea area;
        area.setWidgetResizable(true);
        area.resize(1440, 860);
        // The scroll area takes ownership in setWidget and deletes the panel at the end of this
        // block.
        auto *panel = new StorygraphWorldMapPanel(topic, [](const StorygraphNode &) {});
        // Drawing the pictures above took far more memory than the idle program. Resetting the
        // peak keeps that out of the figure, and the resident size read next becomes the baseline.
        resetPeak();
        const double idle = statusMegabytes("VmRSS:");
        // One clock serves the first frame, the large map and the whole set, so these times all
        // count from just before the panel gets its index.
        QElapsedTimer clock;
        clock.start();
        panel->setIndex(index);
        area.setWidget(panel);
        area.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        area.repaint();
        std::printf("%-52s %7.2f ms  (target <= 100 ms)\n", "world maps: panel's first painted frame (loading)",
                    msSince(clock));
        const QList<StorygraphWorldMapCard *> cards = panel->cards();
        // With no cards there is no large surface, and its time stays at -1.
        StorygraphWorldMapImageSurface *large = cards.value(0) ? cards.value(0)->surface() : nullptr;
        double largeShownMs = -1;
        // Returns true once no card is loading. The large map is looked at first, before the early
        // return, so its time is noted even while others still load. A failed load also ends the
        // loading state, hence the separate count of failures below.
        const auto loading = [&] {
            if (large && largeShownMs < 0 && large->state() != StorygraphWorldMapImageSurface::State::loading)
                largeShownMs = msSince(clock);
            for (StorygraphWorldMapCard *card : cards) {
                if (card->surface()->state() == StorygraphWorldMapImageSurface::State::loading)
                    return false;
            }
            return true;
        };
        // The same call drives the loading and measures the longest gap. The large map's time is
        // noted when the condition is checked, so it is only as fine as those checks.
        const double gap = runUntil(loading, 1, 50);
        const double allMs = msSince(clock);
        int failed = 0;
        for (StorygraphWorldMapCard *card : cards)
            failed += card->surface()->imageLoadFailed() ? 1 : 0;
        std::printf("%-52s %7.2f ms  (target <= 16 ms)\n", "world maps: longest main-thread gap while loading", gap);
        std::printf("%-52s %7.0f ms  (target <= 3000 ms; all %lld shown at %.0f ms, %d failed)\n",
                    "world maps: the 48-megapixel map shown", largeShownMs, qint64(cards.size()), allMs, failed);
        // The peak is read here, before the zooming and scrolling below, so it covers the loading
        // and the first frame only.
        std::printf("%-52s %7.1f MB  (target < 300 MB; idle %.1f MB)\n", "world maps: peak above the idle program",
                    statusMegabytes("VmHWM:") - idle, idle);
        // Three cards on screen: the smallest zoom, the second card at the top.
        panel->setZoom(0.48);
        // The new zoom moves the cards, so the layout has to be brought up to date before the
        // second card's position is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar *bar = area.verticalScrollBar();
        // The second card's offset within the panel, or 0 when there are fewer than two cards.
        const int top = cards.size() > 1 ? cards[1]->mapTo(panel, QPoint()).y() : 0;
        printStatsAgainst(
            "world maps: scroll step, three cards on screen",
            statsOf(timedWithRepaint(runs, area, {}, [&](int run) { bar->setValue(top + (run % 10) * 40); })), 16);
        printStatsAgainst("world maps: zoom ±0.08, three cards on screen",
                          statsOf(timedWithRepaint(runs, area, {},
                                                   [&](int run) {
                                                       // Switches between 0.56 and 0.48, so each run
                                                       // changes the zoom. The scroll bar then returns to
                                                       // the offset measured at 0.48, which keeps the runs
                                                       // from drifting down the panel.
                                                       panel->setZoom(run % 2 == 0 ? 0.56 : 0.48);
                                                       bar->setValue(top);
                                                   })),
                          16);
    }
    return 0;
}
