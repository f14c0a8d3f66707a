// The manual chapter order's writes on a synthetic book: 3,000 chapters in ten
// volume folders with their outline and handoff files and a binder order
// naming every chapter.
//
//     bench_binder_order [--runs N]   (default 9)

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/ShellTopic.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Generates one synthetic book in a temporary folder and times moving a chapter, writing the order
// outright, locking it to the board and calibrating it by chapter number. The cold part opens a
// new app on the same folder for each sample. Everything after it shares one app, so a measurement
// starts from the order and caches the one before it left behind. Events are pumped between the
// timed calls, which keeps work a call has queued out of the next sample. The figures are held
// back and printed together at the end.
void openVault(BenchApp &app, const GeneratedVault &generated)
{
    VaultTopic &vault = app.model().vault();
    vault.projectRoot = generated.root;
    vault.mainOutlineRelativePath = generated.mainOutlineRelativePath;
    vault.refreshFileTree();
    QCoreApplication::processEvents();
}

QString firstVolume(const GeneratedVault &generated)
{
    return generated.root + QStringLiteral("/01_正文卷");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 9);

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.companionFiles = true;
    options.binderOrder = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);

    // The first move after opening: every board of the book is scanned anew.
    std::vector<double> coldSamples;
    for (int i = 0; i < std::max(3, runs / 3); ++i) {
        BenchApp cold;
        openVault(cold, generated);
        ChaptersTopic &chapters = cold.model().chapters();
        const QList<ContainerCard> cards = chapters.containerCards(firstVolume(generated));
        // The cards have to be fetched before the clock starts. Clearing both caches afterwards
        // stops that fetch from warming the timed move.
        chapters.containerCardsCache.clear();
        chapters.containerTextCache.clear();
        QElapsedTimer timer;
        timer.start();
        // The last argument is the direction, true for down. Sample 0 moves the second card up,
        // sample 1 moves the second card down, and so on. The board needs at least two cards for
        // at(1).
        chapters.moveChapterInBinderOrder(cards.at(1), firstVolume(generated), cards, i % 2 == 1);
        coldSamples.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Runs what the move queued while this app still exists, as it is destroyed at the end of
        // the pass.
        QCoreApplication::processEvents();
    }
    const Stats coldMove = statsOf(coldSamples);

    BenchApp app;
    openVault(app, generated);
    ChaptersTopic &chapters = app.model().chapters();
    const QList<ContainerCard> full = chapters.binderOrderCardList({});
    const QList<ContainerCard> reversed(full.crbegin(), full.crend());
    QCoreApplication::processEvents();

    // Each write differs from the one before, so each makes its backup.
    int flip = 0;
    const double writeCpuStart = cpuMilliseconds();
    // flip is raised before the test, so the first call writes the reversed list, the second the
    // full one, and no two neighbouring calls write the same order.
    const Stats write = timedAfterReset(
        runs, [] {},
        [&] {
            (void)chapters.writeBinderOrder(++flip % 2 ? reversed : full, QStringLiteral("bench"), true,
                                            QStringLiteral("bench"), QString(), std::nullopt, std::nullopt, QString());
        });
    const double writeCpu = (cpuMilliseconds() - writeCpuStart) / (runs + 1);
    // Whether the last write left the reversed or the full list depends on the number of calls
    // being odd or even. Calibrating gives the moves below one known starting order.
    chapters.calibrateBinderOrderByChapterNumber(std::nullopt, {});
    QCoreApplication::processEvents();

    // Chapter 2 up, then back down: warm caches, up to the preview's start.
    bool down = false;
    QList<ContainerCard> board;
    const Stats move = timedAfterReset(
        runs,
        [&] {
            QCoreApplication::processEvents();
            board = chapters.containerCards(firstVolume(generated));
        },
        [&] {
            // The board is fetched again after each event turn, so the indexes refer to the order
            // the previous move produced. The card raised from index 1 is found at index 0 by the
            // next call and taken back, hence two calls restore the order.
            chapters.moveChapterInBinderOrder(down ? board.at(0) : board.at(1), firstVolume(generated), board, down);
            down = !down;
        });
    // Events are pumped in the reset before each move, so the last move has not had its turn yet.
    // This measures that turn by itself.
    QElapsedTimer mergeTimer;
    mergeTimer.start();
    QCoreApplication::processEvents();
    const double merge = double(mergeTimer.nsecsElapsed()) / 1e6;

    const Stats lock = timedAfterReset(
        runs, [] { QCoreApplication::processEvents(); },
        [&] { chapters.lockBinderOrderToThreadboard(std::nullopt, {}); });
    const Stats calibrate = timedAfterReset(
        runs, [] { QCoreApplication::processEvents(); },
        [&] { chapters.calibrateBinderOrderByChapterNumber(std::nullopt, {}); });

    const ProjectVaultPaths paths(generated.root);
    std::printf("%d chapters, %lld in the order, binder_order.json %lld bytes, %lld backups kept\n",
                options.chapterCount, qint64(full.size()), qint64(QFileInfo(paths.binderOrderFile()).size()),
                qint64(QDir(paths.binderOrderBackupsFolder()).entryList(QDir::Files).size()));
    printStats("writeBinderOrder, 3,000 entries with the backup", write);
    std::printf("%-58s %.2f ms\n", "    its processor time a write (mean)", writeCpu);
    printStats("move, warm, up to the preview's start", move);
    std::printf("%-58s %.2f ms\n", "    the merge turn after the last move", merge);
    printStats("first move after opening (cold boards)", coldMove);
    printStats("lock to the board, 3,000 chapters", lock);
    printStats("calibrate by chapter number, 3,000 chapters", calibrate);
    std::printf("    status: %s\n", qPrintable(app.model().shell().statusText()));
    std::printf("    load: %s\n", qPrintable(loadAverage()));
    return 0;
}
