// The Storygraph workspace on a 3,000-chapter book's projection
// (storygraphOfABigBook: 3,500 nodes, 4,000 edges, 12 maps, 16 signals) at
// the window's size (1440 × 860): the index cold and with kept title keys,
// the frame per view and query, a keystroke to the repainted screen with the
// longest main-thread pause meanwhile, the screen shown to its first painted
// overview, and a switch of the picker.
//
//     ninja -C build bench/bench_storygraph_workspace
//     QT_QPA_PLATFORM=offscreen build/bench/bench_storygraph_workspace --runs 40

#include <cstdio>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>

#include "BenchApp.h"
#include "BenchStats.h"
#include "BenchStorygraph.h"
#include "BenchWindowTiming.h"
#include "app/KeptSortKeys.h"
#include "app/TaskStarter.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/StorygraphWorkspaceFrames.h"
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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
