// The Threadboard's views on a large volume: the continuous-reading board of
// 3,000 chapters (one of 200,000 characters), the snapshot sheet of 500
// rows, and the filter bar and the status strip of a generated book of 3,000
// chapters with companions in 01_正文卷.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_threadboard [--chapters 3000] [--runs 10]
//
// In the real window on a given book (`bench_vault_load generate`), each
// round a new start: the longest main-thread turn in its first 8 s (the
// open's background work handed back), then the board of a folder opened,
// wheel notches on it, the switch to the Outliner, and a chapter moved in
// Binder Order and back, each with its first change, the longest
// main-thread turn and the memory (resident and heap in use, also 10 s
// after each move):
//
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 build/bench/bench_threadboard window VAULT
//       [--folder 01_正文卷] [--rounds 3] [--notches 10]

#include <cstdio>
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>

#include "BenchApp.h"
#include "BenchStats.h"
#include "BenchVaultFolder.h"
#include "BenchWindow.h"
#include "VaultGenerator.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ThreadboardRequests.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "ui/LazySectionColumn.h"
#include "ui/threadboard/ComparisonAndSnapshotViews.h"
#include "ui/threadboard/ContainerCardsBoard.h"
#include "ui/threadboard/ContainerOutlineBoard.h"
#include "ui/threadboard/ContainerScriveningsBoard.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "ui/threadboard/ThreadboardStatusStrip.h"
#include "ui/threadboard/ThreadboardSupportViews.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

namespace {

// The folder that writeVolume fills and the default of --folder. The generated book in main spells
// the same folder out in a literal of its own, so a rename has to touch both.
const QString kVolume = QStringLiteral("01_正文卷");

// Replaces what the path held before, as WriteOnly truncates, and stores the text as UTF-8.
void writeFile(const QString &path, const QString &text)
{
    // QFile creates a missing file but not a missing folder, so the parent path has to exist
    // before the open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

// Repeats one numbered sentence until the text is long enough, then cuts it, so the result has
// exactly `length` UTF-16 units. The last sentence may end in the middle; its characters each take
// one unit, so the cut can't split one.
QString chapterText(int number, int length)
{
    const QString sentence = QStringLiteral("第%1章里，雨落在旧城的石阶上，她没有回头。\n").arg(number);
    QString text;
    // The loop overshoots by less than one sentence, so this one reservation covers the longest
    // state of the text before it is cut.
    text.reserve(length + sentence.size());
    while (text.size() < length)
        text += sentence;
    text.truncate(length);
    return text;
}

// Writes the chapter files and builds the matching cards in the same pass, so the boards can be
// given their cards without a load. Chapter numbers count from 1 and list positions from 0:
// chapter n is at cards[n - 1]. `longChapter` is a chapter number, not a position.
QList<ContainerCard> writeVolume(const QString &root, int chapters, int longChapter)
{
    QList<ContainerCard> cards;
    for (int number = 1; number <= chapters; ++number) {
        const QString relative = kVolume + QStringLiteral("/第%1章.md").arg(number);
        // Lengths vary between 1,800 and 4,199 characters but depend on the number alone, so runs
        // compare like with like. Chapter 1 gets 1,837; chapter 65 gets 1,805, because 65 * 37 =
        // 2,405 wraps round at 2,400.
        const int length = number == longChapter ? 200000 : 1800 + (number * 37) % 2400;
        writeFile(root + u'/' + relative, chapterText(number, length));
        ContainerCard card;
        card.id = relative;
        card.title = QStringLiteral("第%1章").arg(number);
        card.summary = QStringLiteral("第%1章的摘要").arg(number);
        card.relativePath = relative;
        // The file's absolute path in the same standardized form main uses for the root, while the
        // id stays the path relative to that root.
        card.primaryURL = standardizedPath(root + u'/' + relative);
        card.wordCount = length;
        card.updatedAt = QStringLiteral("2026-12-01 10:00");
        card.chapterNumber = number;
        cards.append(card);
    }
    return cards;
}

// What a move kept 10 s after it: resident and heap in use (mallinfo2) against before it, MB.
struct MemoryAfter {
    // Both values are differences, so a negative one means the process held less after the move
    // than before it; the report prints them with their sign.
    double residentMB = 0;
    double heapMB = 0;
};

// One round's results. A round whose folder shows no cards returns early, and the fields after
// `open` then keep their defaults and empty lists, apart from the start values and the card count.
struct WindowRound {
    WindowActionTiming open;
    std::vector<double> notches;     // to the first paint
    std::vector<double> notchesDrawn; // to the last paint (the cards drawn whole)
    double notchLongestTurn = 0;
    WindowActionTiming outliner;
    WindowActionTiming move;
    MemoryAfter afterMove;
    WindowActionTiming moveBack;
    MemoryAfter afterMoveBack;
    double startLongestTurn = 0; // the first 8 s after the window shows (the open's background work handed back)
    double startLongestTurnAt = 0;
    qsizetype cards = 0;
};

// Plays one session on a window of its own, which lives as long as `bench` does. The steps depend
// on their order: the board has to be loaded before the wheel, the Outliner and the moves can use
// it, and the settling between them keeps late work of one action out of the next one's timing.
WindowRound windowRound(const QString &root, const QString &folder, int notches)
{
    WindowRound round;
    BenchWindow bench(root);
    AppModel &model = bench.model();
    {
        QElapsedTimer clock;
        clock.start();
        // Nothing is triggered here and no paint is counted: the action is empty and both the
        // change test and the widget test are false. What is left is the longest turn until the
        // clock, started once the window had been built, reaches 8 s.
        const WindowActionTiming start = measureWindowAction(
            "start", [] {}, [] { return false; }, [](QWidget *) { return false; },
            [&clock] { return clock.elapsed() >= 8000; }, 0, 9000);
        round.startLongestTurn = start.longestTurnMs;
        round.startLongestTurnAt = start.longestTurnAtMs;
    }
    settleWindowWork(1000);

    ContainerWorkspaceView *view = nullptr;
    // Looks the view up when first needed, since it may not exist before the folder is opened, and
    // keeps the pointer from then on. A failed search isn't remembered, so the next poll tries
    // again.
    const auto workspace = [&]() -> ContainerWorkspaceView * {
        if (!view)
            view = bench.window().findChild<ContainerWorkspaceView *>();
        return view;
    };
    // A view that isn't loading may simply not have begun, so cards must be there as well.
    // workspace() comes first because it fills `view`, which the other two tests dereference.
    const auto loaded = [&] { return workspace() && !view->isLoadingCards() && !view->allCards().isEmpty(); };
    // `loaded` serves both as the sign of the first change and as the sign that the action is
    // done; paints count only for widgets inside the workspace view.
    round.open = measureWindowAction(
        "open",
        [&] { model.chapters().openContainer(root + u'/' + folder); }, loaded,
        [&](QWidget *w) { return workspace() && widgetIsWithin(w, view); }, loaded, 1000);
    // Stored ahead of the early return, so the report has a card count for a round that stops here
    // too.
    round.cards = workspace() ? view->allCards().size() : 0;
    if (!loaded())
        return round;
    // From here on `view` is used without a check; the return above guarantees that it was found
    // and has cards.
    settleWindowWork(1000);

    // The grid is a scroll area, so its viewport is the widget that takes the wheel events and
    // paints the cards.
    QWidget *viewport = view->cardsBoard()->grid()->viewport();
    for (int i = 0; i < notches; ++i) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        const WindowActionTiming notch = measureWindowAction(
            "notch",
            [&] {
                // An angle delta of -120 is one notch of an ordinary wheel, towards the end of the
                // list. The pixel delta stays empty, as with a mouse that reports notches only.
                // The event goes to the middle of the viewport.
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                // sendEvent delivers at once, so the grid has handled the notch by the time the
                // action returns; only the painting may come later.
                QApplication::sendEvent(viewport, &wheel);
            },
            [] { return true; }, [&](QWidget *w) { return w == viewport; }, nullptr, 300);
        round.notches.push_back(notch.firstChangeMs);
        round.notchesDrawn.push_back(notch.lastChangeMs);
        // Keeps the worst turn over all notches of the round, whereas the paint times are kept
        // singly for their median.
        round.notchLongestTurn = std::max(round.notchLongestTurn, notch.longestTurnMs);
    }
    settleWindowWork(500);

    QToolButton *outline = view->modeButton(ContainerWorkspaceMode::outline);
    // The change shows when the current board is no longer the cards board. The widget test asks
    // for the current board at each paint, because the click replaces it and a pointer taken
    // beforehand would name the old one.
    round.outliner = measureWindowAction(
        "outliner",
        [&] { outline->click(); },
        [&] { return view->currentBoard() && view->currentBoard() != view->cardsBoard(); },
        [&](QWidget *w) { return view->currentBoard() && widgetIsWithin(w, view->currentBoard()); }, nullptr, 1000);
    settleWindowWork(500);
    // The moves below are measured by paints inside the cards board, so that board has to be the
    // visible one again.
    view->modeButton(ContainerWorkspaceMode::cards)->click();
    settleWindowWork(1000);

    // The board's second card up, as its move button asks, then back down:
    // the second move shows what a move keeps once the caches the first
    // one filled (the compile preview's, the Storygraph's) are there.
    ChaptersTopic &chapters = model.chapters();
    // Moves one of the first two cards past the other. Going up takes the second card, going down
    // the first, and both swap the pair, so one test fits both directions. With A, B, C, moving B
    // up gives B, A, C; moving B down from there gives A, B, C.
    const auto moveAndSettle = [&](bool down, WindowActionTiming &timing, MemoryAfter &after) {
        // A list of its own, not a reference to the view's, because the view's cards change during
        // the move and the old order is needed for comparison.
        const QList<ContainerCard> before = view->allCards();
        const ContainerCard card = before.at(down ? 0 : 1);
        const auto moved = [&] {
            // Read from the view at each poll. The size has to match too, so a list that is partly
            // filled during a reload doesn't pass for the new order.
            const QList<ContainerCard> &now = view->allCards();
            return now.size() == before.size() && now.size() > 1 && now.at(0).id == before.at(1).id;
        };
        // Heap use is read just before the action; the resident baseline comes from the timing
        // itself, which reads its own before the move.
        const double heapBefore = heapInUseMegabytes();
        timing = measureWindowAction(
            "move", [&] { emit view->cardsBoard()->moveRequested(card, down); }, moved,
            [&](QWidget *w) { return widgetIsWithin(w, view->cardsBoard()); },
            [&] {
                // Cards in their new places are only the visible half. The move is done once the
                // order has been written, the status line speaks of the compile preview and
                // neither thread pool has a running task; stopping sooner would charge that work
                // to the idle time that follows.
                return moved() && !chapters.binderOrderWriteRunning() &&
                       model.shell().statusText().contains(QStringLiteral("Compile 预览")) &&
                       backgroundThreadPool().activeThreadCount() == 0 && taskThreadPool().activeThreadCount() == 0;
            },
            2000, 60000);
        (void)idleWindowFor(10000);
        after.residentMB = benchResidentMegabytes() - timing.residentBeforeMB;
        after.heapMB = heapInUseMegabytes() - heapBefore;
    };
    // Up first, then down, which puts the two chapters back where they were. The next round opens
    // the same vault, so it starts from the same order.
    moveAndSettle(false, round.move, round.afterMove);
    moveAndSettle(true, round.moveBack, round.afterMoveBack);
    std::printf("  status: %s\n", qPrintable(model.shell().statusText()));
    return round;
}

// Reduces a round to one number through `field` and takes the statistics over rounds, so its
// maximum is the worst round.
Stats statsOfField(const std::vector<WindowRound> &rounds, const std::function<double(const WindowRound &)> &field)
{
    std::vector<double> values;
    for (const WindowRound &round : rounds)
        values.push_back(field(round));
    return statsOf(values);
}

// Runs the window mode with a QApplication of its own and returns 2 for a wrong command line or a
// vault folder that isn't accepted, before a window is built.
int windowMain(int argc, char **argv)
{
    // Process set-up comes before the QApplication is constructed and application set-up after it;
    // the first can't rely on an application object, the second can.
    prepareBenchWindowProcess();
    QApplication application(argc, argv);
    configureBenchWindowApplication();
    // Drops the program name and the word "window". Each takeOption removes its option and value
    // from the list, so just the vault path may be left: "V --rounds 5" shrinks to "V", while a
    // misspelt option remains and brings up the usage line.
    QStringList arguments = application.arguments().mid(2);
    const QString folder = takeOption(arguments, QStringLiteral("--folder")).value_or(kVolume);
    // Text that isn't a number becomes 0 through toInt, and the loop it controls then doesn't run.
    const int rounds = takeOption(arguments, QStringLiteral("--rounds")).value_or(QStringLiteral("3")).toInt();
    const int notches = takeOption(arguments, QStringLiteral("--notches")).value_or(QStringLiteral("10")).toInt();
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: bench_threadboard window VAULT [--folder F] [--rounds N] [--notches N]\n");
        return 2;
    }
    const std::optional<QString> root = existingVaultFolder(arguments.first(), "bench_threadboard");
    if (!root)
        return 2;
    std::printf("load average: %s\n", qPrintable(loadAverage()));
    std::vector<WindowRound> all;
    for (int i = 0; i < rounds; ++i) {
        WindowRound round = windowRound(*root, folder, notches);
        std::printf("round %d, %lld cards\n", i + 1, qint64(round.cards));
        std::printf("  %-50s %.1f ms (at %.0f ms)\n", "after the start: longest turn", round.startLongestTurn,
                    round.startLongestTurnAt);
        printWindowTiming("  open the Threadboard", round.open);
        const Stats notchStats = statsOf(round.notches);
        const Stats drawnStats = statsOf(round.notchesDrawn);
        std::printf("  %-50s median %.1f ms, max %.1f ms; drawn whole median %.1f ms, max %.1f ms; longest turn %.1f ms\n",
                    "wheel notch, to its paint", notchStats.median, notchStats.max, drawnStats.median, drawnStats.max,
                    round.notchLongestTurn);
        printWindowTiming("  switch to the Outliner", round.outliner);
        printWindowTiming("  move a chapter in Binder Order", round.move);
        std::printf("  %-50s %+.0f MB resident, %+.1f MB heap in use\n", "10 s after the move", round.afterMove.residentMB,
                    round.afterMove.heapMB);
        printWindowTiming("  move it back", round.moveBack);
        std::printf("  %-50s %+.0f MB resident, %+.1f MB heap in use\n", "10 s after the move back",
                    round.afterMoveBack.residentMB, round.afterMoveBack.heapMB);
        // The round is moved from, so this has to stay below the last line that prints it.
        all.push_back(std::move(round));
    }
    // Captures `all` by reference and is called only after the last round has been added, so each
    // line covers the full set.
    const auto line = [&](const char *what, const std::function<double(const WindowRound &)> &field) {
        const Stats stats = statsOfField(all, field);
        std::printf("%-58s median %.1f, max %.1f\n", what, stats.median, stats.max);
    };
    // The load average is printed at the start and again here, so a machine that got busier during
    // the rounds shows in the output.
    std::printf("over %d rounds, load average %s:\n", rounds, qPrintable(loadAverage()));
    line("after the start (8 s): longest turn ms", [](const WindowRound &r) { return r.startLongestTurn; });
    line("open the Threadboard: first change ms", [](const WindowRound &r) { return r.open.firstChangeMs; });
    line("open the Threadboard: longest turn ms", [](const WindowRound &r) { return r.open.longestTurnMs; });
    line("open the Threadboard: MB added", [](const WindowRound &r) { return r.open.residentAfterMB - r.open.residentBeforeMB; });
    // Takes the median within a round first, then the statistics of those medians. With rounds at
    // 4, 5 and 9 ms the line says median 5, max 9; the 9 is the slowest round's median, not the
    // slowest single notch.
    line("wheel notch to its paint ms (median of a round)", [](const WindowRound &r) { return statsOf(r.notches).median; });
    line("wheel notch to its last paint ms (median of a round)",
         [](const WindowRound &r) { return statsOf(r.notchesDrawn).median; });
    line("wheel notch: longest turn ms", [](const WindowRound &r) { return r.notchLongestTurn; });
    line("switch to the Outliner: first change ms", [](const WindowRound &r) { return r.outliner.firstChangeMs; });
    line("switch to the Outliner: longest turn ms", [](const WindowRound &r) { return r.outliner.longestTurnMs; });
    line("move in Binder Order: first change ms", [](const WindowRound &r) { return r.move.firstChangeMs; });
    line("move in Binder Order: done ms", [](const WindowRound &r) { return r.move.doneMs; });
    line("move in Binder Order: longest turn ms", [](const WindowRound &r) { return r.move.longestTurnMs; });
    line("move in Binder Order: MB not given back 10 s later",
         [](const WindowRound &r) { return r.afterMove.residentMB; });
    line("move in Binder Order: heap in use 10 s later, MB", [](const WindowRound &r) { return r.afterMove.heapMB; });
    line("move back: first change ms", [](const WindowRound &r) { return r.moveBack.firstChangeMs; });
    line("move back: longest turn ms", [](const WindowRound &r) { return r.moveBack.longestTurnMs; });
    line("move back: MB not given back 10 s later", [](const WindowRound &r) { return r.afterMoveBack.residentMB; });
    line("move back: heap in use 10 s later, MB", [](const WindowRound &r) { return r.afterMoveBack.heapMB; });
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before an application object exists, because windowMain constructs its own and a
    // process may have only one. The word has to be the first argument.
    if (argc > 1 && qstrcmp(argv[1], "window") == 0)
        return windowMain(argc, argv);
    QApplication application(argc, argv);
    const int chapters = intArgument(application, u"--chapters", 3000);
    const int runs = runsArgument(application, 10);
    // A chapter number in the middle of the volume: with 3,000 chapters it is 1,500, found at
    // cards[1499].
    const int longChapter = chapters / 2;
    std::printf("load average: %s\n", qPrintable(loadAverage()));

    BenchApp bench;
    AppModel &model = bench.model();
    QTemporaryDir vaultDir;
    const QString root = standardizedPath(vaultDir.path());
    const QList<ContainerCard> cards = writeVolume(root, chapters, longChapter);
    // The model is pointed at the folder directly, with no vault opened through it. It has to
    // happen before the boards are made, as they take this model along with paths below this root.
    model.vault().projectRoot = root;
    model.vault().hasProjectRootConfigured = true;
    const QString container = root + u'/' + kVolume;

    // First paint of the board.
    std::vector<double> firstPaints;
    // One pass more than asked for: run 0 meets cold caches and fonts and isn't recorded, so 10
    // runs make 11 boards and 10 values. The other loops that test `run > 0` work the same way.
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        ContainerScriveningsBoard board(model, container, cards);
        board.resize(1000, 760);
        board.show();
        // repaint() paints before it returns, where update() would only queue a paint, so the
        // timer spans construction, layout and painting without waiting for the event loop.
        board.repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (run > 0)
            firstPaints.push_back(ms);
        // Lets the reads this board started finish, outside the timed part and while the board
        // still exists; otherwise they would run into the next board's time.
        runUntil([&] { return waitForPoolTasks(0); });
    }
    printStatsAgainst("连读 first paint (3,000 chapters)", statsOf(firstPaints), 100);

    // Scrolling from the first section to the last, a viewport at a time,
    // the reads coming back from the pool meanwhile.
    {
        ContainerScriveningsBoard board(model, container, cards);
        board.resize(1000, 760);
        board.show();
        board.repaint();
        QScrollBar *bar = board.column()->verticalScrollBar();
        std::vector<double> steps;
        std::vector<double> stepCPU;
        bool atEnd = false;
        // The predicate does the scrolling itself, one step a call. Returning false hands control
        // back to runUntil, so finished reads can be delivered between steps, and the longest
        // pause it returns covers those deliveries as well. After the last step the calls only
        // wait for the pool.
        const double longest = runUntil([&] {
            if (atEnd)
                return waitForPoolTasks(0);
            QElapsedTimer timer;
            timer.start();
            const double cpu = cpuMilliseconds();
            // setValue stops at the maximum, so the last step may be shorter than a viewport.
            bar->setValue(bar->value() + board.column()->viewport()->height());
            board.repaint();
            steps.push_back(double(timer.nsecsElapsed()) / 1e6);
            stepCPU.push_back(cpuMilliseconds() - cpu);
            // The maximum is asked for again after each step, because the column's height can
            // change as sections are built.
            atEnd = bar->value() >= bar->maximum();
            return false;
        });
        char label[96];
        std::snprintf(label, sizeof label, "连读 scroll step (%zu steps)", steps.size());
        printStatsAgainst(label, statsOf(steps), 8);
        // The process's CPU time of a step (its pool threads' too): steadier on a loaded machine.
        printStats("连读 scroll step, CPU time", statsOf(stepCPU), 52);
        std::printf("longest main-thread pause while scrolling: %.2f ms (target <= 16 ms); sections built: %d\n",
                    longest, board.column()->buildCount());

        // "展开全文" of the long chapter, its text read already.
        board.column()->scrollToSection(longChapter - 1);
        const ContainerCard &card = cards[longChapter - 1];
        // Waits until the cached text carries the key of this very card. Expanding earlier would
        // put the file read into a figure meant for layout.
        runUntil([&] { return board.cachedKey(card.id) == ContainerScriveningsBoard::textCacheKey(card); });
        std::vector<double> expands;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            board.toggleExpanded(card.id);
            // Delivers the events the toggle posted, such as layout requests, before the repaint,
            // so the expanded text is laid out within the timed part.
            QCoreApplication::processEvents();
            board.repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (run > 0)
                expands.push_back(ms);
            // Folds the chapter again outside the timing, so that each run starts from the
            // collapsed state.
            board.toggleExpanded(card.id);
            QCoreApplication::processEvents();
        }
        printStatsAgainst("展开全文 of 200,000 characters, laid out", statsOf(expands), 100);
    }

    // The snapshot sheet with 500 rows of the open file.
    {
        const QString relative = cards.first().relativePath;
        model.editor().openFile(cards.first().primaryURL);
        QList<FileSnapshot> snapshots;
        for (int i = 0; i < 500; ++i) {
            FileSnapshot snapshot;
            snapshot.id = QString::number(i);
            // Only a path for the row to carry; no snapshot file is written there.
            snapshot.url = root + QStringLiteral("/.norvelle/file_snapshots/%1.md").arg(i);
            // The minute wraps at 60 and is padded to two digits, so row 65 reads 10:05.
            snapshot.name = QStringLiteral("AI 写入 · 2026-12-01 10:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
            snapshot.dateText = QStringLiteral("2026-12-01 10:00");
            snapshot.sizeText = QStringLiteral("12 KB");
            // Two kinds of source are mixed: every fifth row, 100 of the 500, is the restore kind
            // and the other 400 the AI kind.
            snapshot.sourceText = i % 5 == 0 ? QStringLiteral("快照恢复前") : QStringLiteral("AI 写入前");
            snapshot.originalRelativePath = relative;
            snapshots.append(snapshot);
        }
        // Set once before the timed loop, so a run pays for building and painting the sheet but
        // not for filling the list.
        model.history().snapshots = snapshots;
        std::vector<double> paints;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            SnapshotRestoreView view(model);
            view.resize(760, 560);
            view.show();
            view.repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (run > 0)
                paints.push_back(ms);
        }
        printStatsAgainst("snapshot sheet first paint (500 rows)", statsOf(paints), 50);
    }

    // The filter bar over a generated book: each of the nine filters chosen
    // with the board repainted, then "整理筛选" with its log write.
    {
        // A second app and model, so the book doesn't mix with the hand-made volume above. Locals
        // are destroyed in reverse order: the workspace declared below goes before the folder and
        // the model it refers to, and that order of declarations has to stay.
        BenchApp filterBench;
        AppModel &book = filterBench.model();
        QTemporaryDir bookDir;
        VaultGeneratorOptions options;
        options.chapterCount = chapters;
        options.chaptersPerVolume = 0;
        options.companionFiles = true;
        options.binderOrder = true;
        const GeneratedVault generated = generateVault(bookDir.path(), options);
        filterBench.showGeneratedVault(generated);
        ContainerWorkspaceView workspace(book, generated.root + QStringLiteral("/01_正文卷"));
        workspace.resize(1200, 800);
        workspace.show();
        // Not loading is also true before the first load begins, so the count of started loads has
        // to be above zero as well. Waiting for the pool keeps leftovers of the load out of the
        // filter timings.
        runUntil(
            [&] { return !workspace.isLoadingCards() && workspace.cardLoadsStarted() > 0 && waitForPoolTasks(0); });
        const QList<ContainerChapterFilter> filters = allCases<ContainerChapterFilter>();
        std::vector<double> changes;
        int step = 0;
        // Changes one filter a call, so the event loop gets its turn between changes. The index
        // wraps: with nine filters, step 9 is the first one again, and the call after step 26 ends
        // the loop.
        const double longest = runUntil([&] {
            if (step >= 3 * int(filters.size()))
                return true;
            QElapsedTimer timer;
            timer.start();
            book.chapters().containerChapterFilter = filters[step % filters.size()];
            workspace.repaint();
            changes.push_back(double(timer.nsecsElapsed()) / 1e6);
            ++step;
            return false;
        });
        printStatsAgainst("filter change, board repainted (nine filters x 3)", statsOf(changes), 16);
        std::printf("longest main-thread pause over the filter changes: %.2f ms (target <= 16 ms); %lld cards\n",
                    longest, static_cast<long long>(workspace.allCards().size()));
        // No chapter of the book has its memory yet: every card is a target (the first 36 taken).
        book.chapters().containerChapterFilter = ContainerChapterFilter::memoryAttention;
        std::vector<double> worklists;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            // As the bar's "整理筛选" goes: with the workspace's own load resolver.
            const ContainerChapterFilterBar::Inputs &bar = workspace.filterBar()->inputs();
            handOffFilteredWorklist(book, bar.filteredCards, ContainerChapterFilter::memoryAttention, bar.resolver);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (run > 0)
                worklists.push_back(ms);
        }
        printStatsAgainst("整理筛选 with its log write", statsOf(worklists), 30);
        std::printf("status: %s\n", qPrintable(book.shell().statusText()));

        // The status strip over the same book: a 3,000-section preview with
        // provenance, the 3,000-entry order, the commit overview.
        ThreadboardStatusStrip *strip = workspace.statusStrip();
        // The preview is put together from the loaded cards instead of being compiled, so the
        // strip's cost is measured apart from the compile's.
        ManuscriptBuildPreview preview;
        for (const ContainerCard &card : workspace.allCards()) {
            ManuscriptAssemblySection section;
            // Taken before the append, so the numbering starts at 1 and has no gaps.
            section.order = preview.assemblyManifest.sections.size() + 1;
            section.relativePath = card.relativePath;
            section.chapterNumber = card.chapterNumber;
            section.role = QStringLiteral("正文");
            section.included = true;
            preview.assemblyManifest.sections.append(section);
            preview.assemblyManifest.compileProvenance.includedPathPreview.append(card.relativePath);
        }
        // The same count goes into the preview, the manifest and the provenance, so the three
        // agree with the sections just added.
        preview.includedCount = preview.assemblyManifest.sections.size();
        preview.assemblyManifest.includedCount = preview.includedCount;
        preview.assemblyManifest.readinessLevel = QStringLiteral("可导出");
        preview.assemblyManifest.compileProvenance.binderOrderActive = true;
        preview.assemblyManifest.compileProvenance.includedPathCount = preview.includedCount;
        ThreadboardStatusInputs inputs;
        inputs.cards = workspace.allCards();
        // One entry for each card, in the same order; the size comes from inputs.cards, which
        // therefore has to be set first.
        inputs.memoryKinds = QList<ChapterMemoryStatusKind>(inputs.cards.size(), ChapterMemoryStatusKind::missing);
        inputs.preview = preview;
        inputs.alignment = book.chapters().loadBinderOrder();
        std::vector<double> firsts;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            const ThreadboardStatus status = threadboardStatus(inputs);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            // A result without metrics isn't recorded, so a computation that came back empty can't
            // pass for a fast one.
            if (run > 0 && !status.metrics.isEmpty())
                firsts.push_back(ms);
        }
        printStatsAgainst("strip values, computed from one input value", statsOf(firsts), 60);
        // The preview published: the strip takes its inputs again (order, commits) and recomputes.
        std::vector<double> published;
        for (int run = 0; run <= runs; ++run) {
            // A new value in each run makes the preview differ from the one published before, so a
            // run doesn't publish an equal value. It is set before the timer starts.
            preview.generatedAt = QString::number(run);
            QElapsedTimer timer;
            timer.start();
            book.manuscript().manuscriptBuildPreview = preview;
            strip->repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (run > 0)
                published.push_back(ms);
        }
        printStatsAgainst("strip after a new preview (inputs taken, painted)", statsOf(published), 60);
        std::vector<double> reloads;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            // The same cards are handed over each time with an empty memory resolver, so the runs
            // differ in nothing but their timing.
            strip->setInputs(workspace.allCards(), false, ChapterMemoryStatusResolver(), 0);
            strip->repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (run > 0)
                reloads.push_back(ms);
        }
        printStatsAgainst("strip after a card reload", statsOf(reloads), 20);
        // The counter also holds the computations of the loops above; only the difference after
        // the repaints tells whether painting alone caused one.
        const int computed = strip->computations();
        std::vector<double> repaints;
        // Ten times as many passes as elsewhere, since a single repaint is meant to take under 1
        // ms: 10 runs give 100 recorded values.
        for (int run = 0; run <= runs * 10; ++run) {
            QElapsedTimer timer;
            timer.start();
            strip->repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (run > 0)
                repaints.push_back(ms);
        }
        printStatsAgainst("strip repaint, inputs unchanged", statsOf(repaints), 1);
        std::printf("strip computations during the repaints: %d (target 0)\n", strip->computations() - computed);

        // The strip's repair once the writer said 重建, and the bar's "锁定顺序"
        // once the writer said 锁定: the whole book rewritten, to its final line.
        const auto rewrite = [&](const char *name, const std::function<void()> &start) {
            std::vector<double> totals;
            std::vector<double> pauses;
            // Half as many runs, but at least one: 10 gives 5, and 1 gives 1 instead of 0. The
            // first run is recorded here too.
            for (int run = 0; run < std::max(1, runs / 2); ++run) {
                QElapsedTimer timer;
                timer.start();
                start();
                const double pause = runUntil([&] {
                    return !book.chapters().binderOrderWriteRunning() &&
                           !book.shell().statusText().endsWith(QStringLiteral("...")) && waitForPoolTasks(0);
                });
                totals.push_back(double(timer.nsecsElapsed()) / 1e6);
                pauses.push_back(pause);
            }
            // The joined string is a temporary that lives until the end of the statement, so the
            // pointer from c_str() is good for the call but mustn't be kept.
            printStats((std::string(name) + ", to the compile line").c_str(), statsOf(totals));
            printStatsAgainst((std::string(name) + ", longest main-thread pause").c_str(), statsOf(pauses), 16);
            std::printf("final line: %s\n", qPrintable(book.shell().statusText()));
        };
        // Cards and bar inputs are read inside the lambdas, at each start, so a run works with
        // what the workspace holds after the rewrite before it. The lock runs second and so begins
        // from the calibrated order.
        rewrite("按章号校准", [&] {
            book.chapters().startCalibrateBinderOrderByChapterNumber(std::nullopt, workspace.allCards());
        });
        rewrite("锁定顺序", [&] {
            const ContainerChapterFilterBar::Inputs &bar = workspace.filterBar()->inputs();
            book.chapters().startLockBinderOrderToThreadboard(bar.containerURL, bar.allCards);
        });
    }
    return 0;
}
