// The Threadboard's container workspace on synthetic books: 3,000 chapters of
// 3,000 characters with their outline and handoff files, in ten volumes and,
// in a second book, all in 01_正文卷; 20,000 snapshot records (every tenth
// copy on disk). Each figure is on the first volume (the whole book in the
// second layout).
//
//     bench_threadboard_cards [--runs N] [--volumes 10|1] [--part loads|warm|scroll|move]
//
// N runs (default 5); `--volumes` benches one layout alone (default both);
// `--part` runs one group of measures alone (for a profile of it; `warm`:
// the warm loads without the cold ones).

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include "BenchApp.h"
#include "BenchStats.h"
#include "BenchWindowTiming.h"
#include "VaultGenerator.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardsPreparation.h"
#include "ui/Theme.h"
#include "ui/threadboard/ContainerCardsBoard.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/SnapshotRecords.h"
#include "vault/VaultTopic.h"

namespace {

void writeSnapshotIndex(const GeneratedVault &generated)
{
    const ProjectVaultPaths paths(generated.root);
    QDir().mkpath(paths.fileSnapshotsFolder());
    FileSnapshotIndex index;
    for (int i = 0; i < 20000; ++i) {
        FileSnapshotRecord record;
        record.id = QString::number(i);
        record.originalRelativePath = generated.chapterRelativePaths.at(i % generated.chapterRelativePaths.size());
        const QString copy = paths.fileSnapshotsFolder() + QStringLiteral("/s%1.md").arg(i);
        record.snapshotRelativePath = vaultRelativePath(generated.root, copy);
        if (i % 10 == 0) {
            QFile file(copy);
            if (file.open(QIODevice::WriteOnly))
                file.write("old");
        }
        index.records.append(record);
    }
    (void)writeJsonValue(*json::toJsonValue(index), paths.fileSnapshotIndexFile());
}

bool cardsIn(const ContainerWorkspaceView &view)
{
    return !view.isLoadingCards() && !view.allCards().isEmpty();
}

bool settled(const ContainerWorkspaceView &view)
{
    return cardsIn(view) && !view.isSnapshotSafetyPending();
}

void benchLayout(const char *name, int chaptersPerVolume, int runs, const QString &part)
{
    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = 3000;
    options.chaptersPerVolume = chaptersPerVolume;
    options.charactersPerChapter = 3000;
    options.companionFiles = true;
    options.binderOrder = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    writeSnapshotIndex(generated);

    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    ChaptersTopic &chapters = model.chapters();
    QCoreApplication::processEvents();
    waitForPoolTasks();
    const QString volume = chapters.manuscriptRootDirectories().first();
    std::printf("%s: %s, %lld cards\n", name, qPrintable(volume.section(u'/', -1)),
                qlonglong(chapters.containerCards(volume).size()));

    // Cold: no kept texts, cards or snapshot index.
    std::vector<double> coldLoading, coldCards, coldGap, warmCards, warmGap;
    const bool warmOnly = part == u"warm";
    for (int run = 0; (part.isEmpty() || part == u"loads" || warmOnly) && run <= runs * 2; ++run) {
        const bool cold = run % 2 == 0 && !warmOnly;
        if (cold) {
            chapters.containerTextCache.clear();
            chapters.containerCardsCache.clear();
            model.history().fileSnapshotIndexCache.reset();
        }
        QCoreApplication::processEvents();
        waitForPoolTasks();
        QElapsedTimer timer;
        timer.start();
        ContainerWorkspaceView view(model, volume);
        view.resize(1100, 800);
        view.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view.repaint();
        const double firstPaint = msSince(timer);
        double cardsAt = -1;
        const double gap = runUntil(
            [&] {
                if (cardsAt < 0 && cardsIn(view)) {
                    view.repaint();
                    cardsAt = msSince(timer);
                }
                return settled(view);
            },
            1, 20);
        if (run < 2)
            continue; // the first cold and warm runs warm the process
        (cold ? coldLoading : warmCards).push_back(cold ? firstPaint : cardsAt);
        if (cold)
            coldCards.push_back(cardsAt);
        (cold ? coldGap : warmGap).push_back(gap);
    }
    if (!coldLoading.empty()) {
        printStatsAgainst("  cold: loading state on screen", statsOf(coldLoading), 100);
        printStatsAgainst("  cold: cards on screen", statsOf(coldCards), 1500);
        printStats("  cold: longest main-thread pause", statsOf(coldGap), 52);
    }
    if (!warmCards.empty()) {
        printStatsAgainst("  warm: cards on screen", statsOf(warmCards), 100);
        printStats("  warm: longest main-thread pause", statsOf(warmGap), 52);
    }

    ContainerWorkspaceView view(model, volume);
    view.resize(1100, 800);
    view.show();
    runUntil([&] { return settled(view); }, 1, 20);

    // An unchanged reload reads no chapter file.
    if (part.isEmpty() || part == u"loads") {
        const qint64 reads = containerCardsPreparationFileReads();
        chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
        const double reloadGap = runUntil([&] { return settled(view); }, 1, 20);
        std::printf("  unchanged reload: %lld chapter files read, longest pause %.2f ms\n",
                    qlonglong(containerCardsPreparationFileReads() - reads), reloadGap);
    }

    // Scroll steps of three lines, each painted at once.
    QListView *grid = view.cardsBoard()->grid();
    QScrollBar *bar = grid->verticalScrollBar();
    std::vector<double> steps;
    for (int step = 0; (part.isEmpty() || part == u"scroll") && step < 60 * runs; ++step) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() + bar->singleStep() * 3);
        grid->viewport()->repaint();
        steps.push_back(msSince(timer));
    }
    if (!steps.empty())
        printStatsAgainst("  scroll step", statsOf(steps), 8);

    // A move of the first card down, to the compile line that ends it.
    std::vector<double> moves, moveGaps;
    for (int run = 0; (part.isEmpty() || part == u"move") && run < runs; ++run) {
        bar->setValue(0);
        view.setSelectedCardID(view.filteredCards().first().id);
        model.shell().statusText = QString();
        // The scroll back and the selection are painted before the move is timed.
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        view.cardsBoard()->moveControls()->downButton()->click();
        // The click's own turn counts as a pause too.
        const double clickTurn = msSince(timer);
        const double gap = runUntil(
            [&] {
                return model.shell().statusText().contains(QStringLiteral("Compile 预览已")) && settled(view) &&
                       !chapters.binderOrderWriteRunning();
            },
            1, 20);
        moves.push_back(msSince(timer));
        moveGaps.push_back(std::max(clickTurn, gap));
    }
    if (!moves.empty()) {
        printStats("  move: to the compile line", statsOf(moves), 52);
        printStatsAgainst("  move: longest main-thread pause", statsOf(moveGaps), 16);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The program's own interface font: with another the cards' Chinese text
    // would be drawn through font fallback, character by character.
    QApplication::setFont(Theme::interfaceFont());
    const int runs = runsArgument(application, 5);
    const int volumes = intArgument(application, u"--volumes", 0);
    const QStringList arguments = application.arguments();
    const qsizetype partAt = arguments.indexOf(QStringLiteral("--part"));
    const QString part = partAt >= 0 && partAt + 1 < arguments.size() ? arguments.at(partAt + 1) : QString();
    std::printf("load %s\n", qPrintable(loadAverage()));
    if (volumes != 1)
        benchLayout("ten volumes of 300", 300, runs, part);
    if (volumes != 10)
        benchLayout("one volume of 3,000", 0, runs, part);
    return 0;
}
