// The Threadboard's Outliner and chapter inspector on a one-folder book:
// 3,000 chapters in 01_正文卷 with their outline and handoff files, a build
// preview of 3,000 sections and 20,000 snapshot records, in a 1440 × 860
// window. Timed: the Outliner's first paint, a vertical and a horizontal
// scroll step, a row selection with the inspector's first paint (main
// thread) and until its details are on screen, and the longest main-thread
// pause while the details load.
//
//     bench_threadboard_outliner [--runs N]   (default 40)

#include <cstdio>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "BenchWindowTiming.h"
#include "VaultGenerator.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "ui/threadboard/ContainerChapterInspector.h"
#include "ui/threadboard/ContainerOutlineBoard.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

// The phases share one model and one view, and their order matters: the records are stored before
// the view exists, the cards are loaded before anything is timed, and the scrolling leaves the
// table at the position the clicks start from.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // With the default 40, the first paint is timed 15 times (it is capped), each scroll direction
    // takes 200 steps and 40 row clicks are timed after an untimed one.
    const int runs = runsArgument(application, 40);

    // Declared before the app and the view, so it is destroyed after them and the vault's folder
    // outlives both.
    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = 3000;
    options.chaptersPerVolume = 0;
    options.charactersPerChapter = 3000;
    options.companionFiles = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);

    BenchApp app;
    AppModel &model = app.model();
    VaultTopic &vault = model.vault();
    vault.projectRoot = generated.root;
    vault.mainOutlineRelativePath = generated.mainOutlineRelativePath;
    vault.refreshFileTree();
    QCoreApplication::processEvents();

    // A preview naming every chapter, and 20,000 snapshot records over the chapters.
    ManuscriptBuildPreview preview = model.manuscript().manuscriptBuildPreview();
    FileSnapshotIndex index;
    for (int i = 0; i < generated.chapterRelativePaths.size(); ++i) {
        ManuscriptAssemblySection section;
        section.order = i + 1;
        section.chapterNumber = i + 1;
        section.relativePath = generated.chapterRelativePaths[i];
        section.role = QStringLiteral("正文");
        // Indices 0, 7, 14 and so on are left out: of 3,000 sections 429 are excluded and 2,571
        // included.
        section.included = i % 7 != 0;
        preview.assemblyManifest.sections.append(section);
    }
    for (int i = 0; i < 20000; ++i) {
        FileSnapshotRecord record;
        record.id = QString::number(i);
        // The records go round the chapters: 20,000 over 3,000 is six full rounds and 2,000 more,
        // so the first 2,000 chapters have seven records and the others six.
        record.originalRelativePath = generated.chapterRelativePaths[i % generated.chapterRelativePaths.size()];
        record.snapshotRelativePath = QStringLiteral(".norvelle/file_snapshots/x/%1.md").arg(i);
        record.reason = QStringLiteral("定稿前");
        // The minute is padded to two digits: record 65 gives 09:05.
        record.dateText = QStringLiteral("2025-06-01 09:%1").arg(i % 60, 2, 10, QChar(u'0'));
        index.records.append(record);
    }
    (void)model.history().saveFileSnapshotIndex(index);
    // The filled copy goes back in one assignment before the view is built, so its first card load
    // already finds the sections.
    model.manuscript().manuscriptBuildPreview = preview;

    const QString folder = generated.root + QStringLiteral("/01_正文卷");
    ContainerWorkspaceView view(model, folder);
    view.resize(1440, 860);
    view.show();
    // Not loading is also true before a load has begun, so the wait asks for a started load as
    // well.
    runUntil([&] { return !view.isLoadingCards() && view.cardLoadsStarted() > 0; }, 1, 300);
    std::printf("%lld cards in one folder, %lld sections, %lld snapshot records; load %s\n",
                qlonglong(view.allCards().size()), qlonglong(preview.assemblyManifest.sections.size()),
                qlonglong(index.records.size()), qPrintable(loadAverage()));

    // First paint: the mode switched and the window painted.
    std::vector<double> first;
    // Pass 0 is a warm-up and its time is dropped.
    for (int run = 0; run <= std::min(runs, 15); ++run) {
        // Going back to the cards, with the events this posts, happens before the timer starts, so
        // each pass times a real change of mode.
        model.chapters().containerWorkspaceMode = ContainerWorkspaceMode::cards;
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        model.chapters().containerWorkspaceMode = ContainerWorkspaceMode::outline;
        // Delivers the pending layout requests alone; a full turn of the event loop would bring
        // other work into the figure. The repaints after it paint at once instead of waiting for
        // that loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view.repaint();
        view.outlineBoard()->table()->viewport()->repaint();
        if (run > 0)
            first.push_back(msSince(timer));
        QCoreApplication::processEvents();
    }
    printStatsAgainst("Outliner first paint", statsOf(first), 100);

    QTableView *table = view.outlineBoard()->table();
    QScrollBar *vertical = table->verticalScrollBar();
    QScrollBar *horizontal = table->horizontalScrollBar();
    // The target row jumps by 97 and wraps below 2,900: run 29 goes to row 2,813, run 30 to row
    // 10. No target repeats within 2,900 steps.
    const std::vector<double> down = timedWithRepaint(
        runs * 5, view, {}, [&](int run) { vertical->setValue((run * 97 % 2900) * ContainerOutlineBoard::rowHeight); });
    printStatsAgainst("vertical scroll step", statsOf(down), 8);
    const std::vector<double> side = timedWithRepaint(runs * 5, view, {}, [&](int run) {
        // Odd and even runs take different positions, so successive steps move the table whenever
        // it has a horizontal range: with a maximum of 900 they alternate between 900 and 300.
        horizontal->setValue(run % 2 ? horizontal->maximum() : horizontal->maximum() / 3);
    });
    printStatsAgainst("horizontal scroll step", statsOf(side), 8);
    {
        // Repaints with nothing moved, as a baseline for the scroll steps: first the table's
        // viewport, then the whole window.
        std::vector<double> bare;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            table->viewport()->repaint();
            if (run > 0)
                bare.push_back(msSince(timer));
        }
        printStats("table viewport repaint alone", statsOf(bare));
        std::vector<double> whole;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            view.repaint();
            if (run > 0)
                whole.push_back(msSince(timer));
        }
        printStats("window repaint alone", statsOf(whole));
    }
    vertical->setValue(vertical->maximum()); // the last rows
    horizontal->setValue(0);
    // Handles what the jump to the end posted, so that the first click does not pay for it.
    QCoreApplication::processEvents();

    ContainerChapterInspector *inspector = nullptr;
    std::vector<double> select;
    std::vector<double> details;
    double longestPause = 0;
    // The clicks walk down 18 rows and start again, ten pixels inside each row: run 17 hits the
    // eighteenth row, run 18 the first. Neighbouring runs never hit the same row, so each click
    // changes the selection.
    for (int run = 0; run <= runs; ++run) {
        // A click on a row on screen, as the writer selects it.
        const QPoint at(300, (run % 18) * ContainerOutlineBoard::rowHeight + 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, table->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QElapsedTimer timer;
        timer.start();
        // The press is delivered directly, so the table's handling of it is done when this returns
        // and falls inside the timing. A press is enough to select a row.
        QCoreApplication::sendEvent(table->viewport(), &press);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view.repaint();
        // Read before the event loop turns again, so it holds the main thread's work up to the
        // first paint and not the wait for the details.
        const double painted = msSince(timer);
        inspector = view.chapterInspector();
        const double pause = runUntil([&] { return !inspector->isLoadingDetails(); }, 1, 0);
        // Paints the loaded details before the timer is read; that time runs from the click and
        // includes the first paint.
        view.repaint();
        if (run > 0) {
            select.push_back(painted);
            details.push_back(msSince(timer));
            // The worst pause of all timed runs, not a median, so one slow run sets the printed
            // figure. It covers the wait for the details; the click and first paint are in the
            // selection figure.
            longestPause = std::max(longestPause, pause);
        }
    }
    printStatsAgainst("row selection, inspector first paint", statsOf(select), 16);
    printStatsAgainst("row selection, details on screen", statsOf(details), 150);
    std::printf("longest main-thread pause while details load: %.2f ms (target 16)\n", longestPause);
    std::printf("presentations made (rows painted): %lld of %lld\n",
                qlonglong(view.outlineBoard()->outlineModel()->presentationsMade()),
                qlonglong(view.filteredCards().size()));
    return 0;
}
