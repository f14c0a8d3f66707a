// The Storygraph workspace on a 3,000-chapter book's projection
// (storygraphOfABigBook: 3,500 nodes, 4,000 edges, 12 maps, 16 signals) at
// the window's size (1440 × 860): the index cold and with kept title keys,
// the frame per view and query, a keystroke to the repainted screen with the
// longest main-thread pause meanwhile, the screen shown to its first painted
// overview, and a switch of the picker.
//
// With --vault DIR, the real window on that book instead (the program's
// start with the vault remembered, its Storygraph synced when it has none
// stored): the main thread's longest turn and the first change of opening
// the workspace, of each view picked from the overview, of a zoom step on the
// canvas (with the sharp frame after it), and of the search's last key and
// Return.
//
//     ninja -C build bench/bench_storygraph_workspace
//     QT_QPA_PLATFORM=offscreen build/bench/bench_storygraph_workspace --runs 40
//     (a vault of 5,000 chapters whose Story Bible has 4,200 items: the vault
//     generator's `storyBibleItems`; its synced graph is 9,270 nodes, 11,869 edges)
//     build/bench/bench_vault_load sync-storygraph /tmp/book
//     QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=offscreen taskset -c 5 build/bench/bench_storygraph_workspace --vault /tmp/book --runs 3
//
// A step alone is profiled with BENCH_PERF_STEP (open, view, zoom, last-key,
// return; see BenchWindow.h).

#include <cstdio>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "BenchApp.h"
#include "BenchStats.h"
#include "BenchStorygraph.h"
#include "BenchVaultFolder.h"
#include "BenchWindow.h"
#include "BenchWindowTiming.h"
#include "app/KeptSortKeys.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/StorygraphWorkspaceFrames.h"
#include "storygraph/views/StorygraphBoardView.h"
#include "storygraph/views/StorygraphFocusBar.h"
#include "storygraph/views/StorygraphNodeInspector.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "ui/shell/ShellAppearance.h"

namespace {

// Runs the event loop until the screen applied a frame of `query`; the
// longest pause between two turns of the loop meanwhile.
double waitForFrame(StorygraphWorkspaceView &view, const QString &query)
{
    return runUntil([&] { return view.frames().hasFrame() && view.frame().query == query.trimmed(); });
}

void commit(QLineEdit *field, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(field, &event);
}

// The workspace the window shows now (a left one may wait for its deletion).
StorygraphWorkspaceView *shownWorkspace(QWidget &window)
{
    for (StorygraphWorkspaceView *view : window.findChildren<StorygraphWorkspaceView *>()) {
        if (view->isVisible())
            return view;
    }
    return nullptr;
}

// Median (max) of a list of figures, "-" for none.
QString medianAndMax(std::vector<double> values)
{
    if (values.empty())
        return QStringLiteral("-");
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 (%2)").arg(values[values.size() / 2], 0, 'f', 1).arg(values.back(), 0, 'f', 1);
}

QString firstRunOf(const WindowActionTiming &t)
{
    return QStringLiteral("%1 (%2)").arg(t.longestTurnMs, 0, 'f', 1).arg(t.mostBusyTurnMs, 0, 'f', 1);
}

struct RowFigures {
    std::vector<double> first;
    std::vector<double> longest;
    std::vector<double> done;
    std::vector<double> busy;
    QString firstRun; // the warm-up run: longest turn (its CPU)
    void add(const WindowActionTiming &t)
    {
        busy.push_back(t.mostBusyTurnMs);
        first.push_back(t.firstChangeMs);
        longest.push_back(t.longestTurnMs);
        done.push_back(t.doneMs);
    }
};

void printRow(const QString &what, const RowFigures &row, const char *goal)
{
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(what), qPrintable(medianAndMax(row.first)),
                qPrintable(medianAndMax(row.done)), qPrintable(medianAndMax(row.longest)),
                qPrintable(medianAndMax(row.busy)), qPrintable(row.firstRun), goal);
    std::fflush(stdout);
}

// The real window on the book at `root`: the workspace's rows.
int benchTheBook(const QString &root, int runs)
{
    BenchWindow bench(root);
    AppModel &model = bench.model();
    MainWindow &window = bench.window();
    settleWindowWork(1000);
    StorygraphTopic &graph = model.storygraph();
    if (graph.storygraph().nodes.isEmpty()) {
        graph.syncStorygraph();
        settleWindowWork();
    }
    std::printf("book: %lld chapters, graph %lld nodes, %lld edges; load %s\n",
                qlonglong(model.chapters().chapterIndex().size()), qlonglong(graph.storygraph().nodes.size()),
                qlonglong(graph.storygraph().edges.size()), qPrintable(loadAverage()));
    std::printf("| action | first change | done | longest main-thread turn | busiest turn's CPU | first run: longest "
                "(CPU) | goal |\n|---|---|---|---|---|---|---|\n");
    const auto pick = [&](StorygraphViewKind kind) {
        graph.storygraphViewState.modify([kind](StorygraphViewState &state) { state.selectedView = kind; });
    };
    const auto backToEditor = [&] {
        ++model.editor().workspaceTransitionGeneration;
        model.shell().primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        settleWindowWork(300);
    };
    const auto within = [](QWidget *container) {
        return [container](QWidget *w) { return widgetIsWithin(w, container); };
    };

    // Opening the workspace from the editor, at the overview.
    RowFigures open;
    for (int run = 0; run <= runs; ++run) {
        pick(StorygraphViewKind::overview);
        backToEditor();
        const WindowActionTiming t = measureWindowAction(
            "open", [&] { graph.openStorygraphWorkspace(); },
            [&] {
                StorygraphWorkspaceView *view = shownWorkspace(window);
                return view && view->frames().hasFrame() && view->content();
            },
            [&](QWidget *w) {
                StorygraphWorkspaceView *view = shownWorkspace(window);
                return view && widgetIsWithin(w, view->content());
            },
            {}, 600);
        if (run > 0)
            open.add(t);
        else
            open.firstRun = firstRunOf(t);
    }
    printRow(QStringLiteral("open the workspace (overview)"), open, "no turn over 50 ms");

    // Each view picked from the overview.
    StorygraphWorkspaceView *view = shownWorkspace(window);
    for (const StorygraphViewKind kind : allCases<StorygraphViewKind>()) {
        if (kind == StorygraphViewKind::overview)
            continue;
        RowFigures row;
        for (int run = 0; run <= runs; ++run) {
            view->picker()->button(int(StorygraphViewKind::overview))->click();
            settleWindowWork(300);
            const WindowActionTiming t = measureWindowAction(
                "view", [&] { view->picker()->button(int(kind))->click(); },
                [&] { return view->content() && view->content()->kind() == kind; },
                [&](QWidget *w) { return view->content() && widgetIsWithin(w, view->content()); }, {}, 600);
            if (run > 0)
                row.add(t);
            else
                row.firstRun = firstRunOf(t);
        }
        printRow(QStringLiteral("view %1").arg(rawValue(kind)), row, "<= 16 ms a turn");
    }

    // A zoom step on the plot canvas, in and out in turn around the first zoom.
    view->picker()->button(int(StorygraphViewKind::plot))->click();
    settleWindowWork(600);
    StorygraphBoardView *board = view->content()->findChild<StorygraphBoardView *>();
    RowFigures zoom;
    for (int run = 0; run <= 2 * runs; ++run) {
        QAbstractButton *button = run % 2 ? view->zoomOutButton() : view->zoomInButton();
        const int painted = board->paintedFrames();
        bool previewSeen = false;
        const WindowActionTiming t = measureWindowAction(
            "zoom", [&] { button->click(); }, [&] { return board->paintedFrames() > painted; },
            [&](QWidget *w) { return w == board->viewport(); },
            [&] {
                previewSeen = previewSeen || board->isShowingZoomPreview();
                return previewSeen && !board->isShowingZoomPreview() && board->paintedFrames() > painted + 1;
            },
            300);
        if (run > 0)
            zoom.add(t);
        else
            zoom.firstRun = firstRunOf(t);
    }
    printRow(QStringLiteral("zoom step on the canvas (done: the sharp frame)"), zoom, "sharp <= 100 ms");

    // The search from the overview: "第12章" typed, its last key, then Return.
    view->picker()->button(int(StorygraphViewKind::overview))->click();
    settleWindowWork(300);
    QLineEdit *field = view->focusBar()->field();
    const QString typed = QStringLiteral("第12章");
    RowFigures lastKey;
    RowFigures enter;
    for (int run = 0; run <= runs; ++run) {
        view->clearStorygraphFocus(true);
        field->clear();
        view->picker()->button(int(StorygraphViewKind::overview))->click();
        settleWindowWork(300);
        field->setFocus();
        for (qsizetype at = 0; at + 1 < typed.size(); ++at) {
            commit(field, QString(typed[at]));
            settleWindowWork(100);
        }
        const WindowActionTiming key = measureWindowAction(
            "last-key", [&] { commit(field, QString(typed.back())); },
            [&] { return view->frames().hasFrame() && view->frame().query == typed; }, within(view->focusBar()), {},
            400);
        const WindowActionTiming ret = measureWindowAction(
            "return",
            [&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(field, &press);
            },
            [&] { return view->inspectorColumn() != nullptr; }, within(view), {}, 600);
        if (run > 0) {
            lastKey.add(key);
            enter.add(ret);
        } else {
            lastKey.firstRun = firstRunOf(key);
            enter.firstRun = firstRunOf(ret);
        }
    }
    printRow(QStringLiteral("search, the last key of 第12章"), lastKey, "<= 16 ms a turn");
    printRow(QStringLiteral("search, Return (the first hit inspected)"), enter, "<= 16 ms a turn");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QString vault;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--vault") == 0)
            vault = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (!vault.isEmpty())
        prepareBenchWindowProcess();
    QApplication app(argc, argv);
    if (!vault.isEmpty()) {
        configureBenchWindowApplication();
        const std::optional<QString> root = existingVaultFolder(vault, "bench_storygraph_workspace");
        if (!root)
            return 2;
        return benchTheBook(*root, std::max(1, runsArgument(app, 5)));
    }
    const int runs = std::max(5, runsArgument(app, 40));
    QApplication::setPalette(ShellAppearance::lightPalette());
    std::printf("load average %s\n", qPrintable(loadAverage()));

    const StorygraphStore store = storygraphOfABigBook();
    std::printf("nodes %lld, edges %lld\n", qlonglong(store.nodes.size()), qlonglong(store.edges.size()));

    // The index, on a pool thread as the workspace makes it.
    const auto onPool = [&](KeptSortKeys *keys) {
        QElapsedTimer timer;
        std::shared_ptr<const StorygraphWorkspaceIndex> made;
        std::atomic<bool> done{false};
        timer.start();
        startBackgroundTask(
            [&](const TaskHandle &) {
                made = buildStorygraphWorkspaceIndex(store, keys);
                done = true;
            },
            TaskPriority::userInitiated);
        waitForPoolTasks();
        return msSince(timer);
    };
    std::vector<double> cold;
    std::vector<double> kept;
    KeptSortKeys keptKeys(20000);
    onPool(&keptKeys);
    for (int i = 0; i < std::min(runs, 15); ++i) {
        KeptSortKeys fresh(20000);
        cold.push_back(onPool(&fresh));
        kept.push_back(onPool(&keptKeys));
    }
    printStatsAgainst("index on the pool, cold", statsOf(cold), 80);
    printStatsAgainst("index on the pool, kept title keys", statsOf(kept), 25);

    // Frames: each view with no query, a short and a long query, a selection.
    const auto index = buildStorygraphWorkspaceIndex(store, &keptKeys);
    std::vector<double> frames;
    const QStringList queries{QString(), QStringLiteral("第"), QStringLiteral("第12"), QStringLiteral("寒山"),
                              QStringLiteral("伏笔逾期")};
    for (int run = 0; run < runs; ++run) {
        for (const StorygraphViewKind kind : allCases<StorygraphViewKind>()) {
            StorygraphViewState state;
            state.selectedView = kind;
            const QString query = queries[(run + int(kind)) % queries.size()];
            const QString selected = run % 2 ? store.nodes[run * 37 % 3500].id : QString();
            QElapsedTimer timer;
            timer.start();
            const StorygraphWorkspaceFrame frame = buildStorygraphWorkspaceFrame(index, state, query, selected);
            frames.push_back(msSince(timer));
        }
    }
    printStatsAgainst("frame (any view, query, selection)", statsOf(frames), 10);

    BenchApp bench;
    AppModel &model = bench.model();
    model.storygraph().storygraph = store;

    // Shown to its first painted overview, the index not kept yet.
    std::vector<double> shown;
    for (int run = 0; run <= std::min(runs, 10); ++run) {
        model.storygraph().storygraphWorkspaceIndex.reset();
        QElapsedTimer timer;
        timer.start();
        auto view = std::make_unique<StorygraphWorkspaceView>(model);
        view->resize(1440, 860);
        view->show();
        runUntil([&] { return view->frames().hasFrame(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view->repaint();
        if (run > 0)
            shown.push_back(msSince(timer));
    }
    printStatsAgainst("shown to the first painted overview", statsOf(shown), 200);

    StorygraphWorkspaceView view(model);
    view.resize(1440, 860);
    view.show();
    runUntil([&] { return view.frames().hasFrame(); });
    QLineEdit *field = view.focusBar()->field();

    // A keystroke to the repainted screen, in the plot view (the focus
    // narrows its canvas selection), typing "第12章" one character at a time.
    std::vector<double> keystrokes;
    double longestPause = 0;
    double longestPauseInRow = 0; // the hits row already shown
    const QString typed = QStringLiteral("第12章");
    for (int run = 0; run <= runs; ++run) {
        view.setStorygraphFocusQuery(QString());
        field->clear();
        waitForFrame(view, QString());
        for (qsizetype at = 0; at < typed.size(); ++at) {
            const QChar c = typed[at];
            const QString next = field->text() + c;
            QElapsedTimer timer;
            timer.start();
            commit(field, QString(c));
            const double pause = waitForFrame(view, next);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            view.repaint();
            if (run > 0) {
                keystrokes.push_back(msSince(timer));
                longestPause = std::max(longestPause, pause);
                if (at > 0)
                    longestPauseInRow = std::max(longestPauseInRow, pause);
            }
        }
    }
    printStatsAgainst("keystroke to the repainted screen", statsOf(keystrokes), 50);
    std::vector<double> paints;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        view.repaint();
        if (run > 0)
            paints.push_back(msSince(timer));
    }
    printStats("the whole screen painted once (for comparison)", statsOf(paints), 52);
    std::printf("%-52s %7.2f ms  (target <= 16 ms)\n", "longest main-thread pause while typing", longestPause);
    std::printf("%-52s %7.2f ms  (target <= 16 ms)\n", "  the same once the hits row is shown", longestPauseInRow);

    // The picker: overview and the stand-in of another kind, back and forth.
    std::vector<double> switches;
    const QList<StorygraphViewKind> kinds{StorygraphViewKind::plot, StorygraphViewKind::overview};
    for (int run = 0; run <= runs; ++run) {
        QAbstractButton *segment = view.picker()->button(int(kinds[run % 2]));
        QElapsedTimer timer;
        timer.start();
        segment->click();
        runUntil([&] { return view.frame().selectedView == kinds[run % 2]; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view.repaint();
        if (run > 0)
            switches.push_back(msSince(timer));
    }
    printStatsAgainst("picker switch to the repainted screen", statsOf(switches), 100);

    // The inspector, for a node with 300 incident edges and 600 evidence references.
    StorygraphStore crowded = store;
    StorygraphNode &hub = crowded.nodes[1];
    for (int e = 0; e < 600; ++e)
        hub.evidenceRefs.append(StorygraphEvidenceRef{QStringLiteral("hub-ev-%1").arg(e), QStringLiteral("正文"),
                                                      QStringLiteral("01_正文卷/第%1章.md").arg(e + 1),
                                                      QStringLiteral("第%1章").arg(e + 1), QString()});
    for (int e = 0; e < 300; ++e)
        crowded.edges.append(StorygraphEdge{QStringLiteral("hub-edge-%1").arg(e),
                                            QStringLiteral("人物关系"),
                                            hub.id,
                                            crowded.nodes[100 + e].id,
                                            QStringLiteral("关系%1").arg(e),
                                            {},
                                            {}});
    model.storygraph().storygraph = crowded;
    runUntil([&] { return view.frame().index && view.frame().index->nodes.size() == crowded.nodes.size(); });
    view.clearStorygraphFocus(true);
    runUntil([&] { return view.frame().query.isEmpty() && view.frame().selectedID.isEmpty(); });
    const StorygraphNode hubNode = crowded.nodes[1];
    std::vector<double> builds;
    std::vector<double> taps;
    std::vector<double> slideGaps;
    for (int run = 0; run <= std::min(runs, 20); ++run) {
        view.clearStorygraphFocus(false);
        runUntil([&] { return !view.inspectorColumn() && view.frame().selectedID.isEmpty(); }, 1, 200);
        view.focusStorygraphNode(hubNode, false);
        runUntil([&] { return view.frame().selectedID == hubNode.id; });
        // An inspector built for the node, laid out at the column's size and painted.
        QElapsedTimer timer;
        timer.start();
        {
            StorygraphNodeInspector fresh(view);
            fresh.resize(336, 780);
            fresh.showFrame(view.frame());
            QCoreApplication::sendPostedEvents(&fresh, QEvent::LayoutRequest);
            fresh.grab();
        }
        const double built = msSince(timer);
        // The slide: the longest pause of the loop while it runs.
        const double gap = runUntil([&] { return !view.isInspectorMoving(); });
        if (run > 0) {
            builds.push_back(built);
            slideGaps.push_back(gap);
        }
        // A neighbour tap to the repainted column.
        const auto rows = view.nodeInspector()->sectionRows(QStringLiteral("邻接关系"));
        QElapsedTimer tap;
        tap.start();
        rows.first()->click();
        runUntil([&] { return view.nodeInspector()->titleText() != hubNode.title; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view.inspectorColumn()->repaint();
        if (run > 0)
            taps.push_back(msSince(tap));
    }
    printStatsAgainst("inspector rebuilt for the crowded node, painted", statsOf(builds), 16);
    printStatsAgainst("neighbour tap to the repainted column", statsOf(taps), 16);
    printStatsAgainst("longest pause while the column slides in", statsOf(slideGaps), 16);
    return 0;
}
