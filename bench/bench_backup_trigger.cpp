// The automatic backup check on the backup benches' book: after a save of
// one chapter with nothing due (a backup a minute ago, the change below the
// threshold), the check's call on the main thread and the count on the pool
// until the decision is back; then a save with a backup due: the check's
// call (what it adds to the save), the main thread's CPU time until the
// backup's completion and the longest pause of a 16 ms main-thread timer.
//
//     bench_backup_trigger [--runs N] [--chapters N]   (defaults 20, 3000)

#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchApp.h"
#include "BenchBackupVault.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/Clock.h"
#include "backup/BackupTopic.h"
#include "research/ResearchTopic.h"

using namespace Qt::StringLiterals;

namespace {

double threadCpuMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A save of one chapter as the editor writes it: the file replaced.
void saveChapter(const QString &path, int round)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((u"第"_s + QString::number(round) + u"稿。"_s + QString(3000, u'字')).toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 20);
    const int chapters = intArgument(application, u"--chapters", 3000);

    QTemporaryDir dir;
    const GeneratedVault generated = generateBackupBenchVault(dir.filePath(u"书稿"_s), chapters);
    BenchApp app;
    app.showGeneratedVault(generated);
    app.model().research().researchLibrary = generated.research;
    BackupTopic &backup = app.model().backup();
    const QString folder = dir.filePath(u"备份"_s);
    backup.backupFolderPath = folder;
    std::printf("vault: %d files, %.1f MB; load average at start %s\n\n", generated.files,
                double(generated.bytes) / (1024.0 * 1024.0), qPrintable(loadAverage()));

    bool ok = true;
    bool decided = false;
    BackupPolicy::AutomaticBackupStep lastStep = BackupPolicy::AutomaticBackupStep::nothing;
    backup.automaticCheckObserver = [&](BackupPolicy::AutomaticBackupStep step) {
        decided = true;
        lastStep = step;
    };
    // The counter's first walk, then a recorded count and a recent backup.
    const qint64 total = backup.estimateCoreCharacters(generated.root);
    backup.lastBackupCoreCharacterCount = int(total);
    backup.latestBackupAt = Clock::now();
    const QString chapter = generated.root + u'/' + generated.chapterRelativePaths.value(chapters / 2);

    std::vector<double> calls, pools;
    for (int i = 0; i <= runs; ++i) {
        saveChapter(chapter, i);
        decided = false;
        QElapsedTimer wall;
        wall.start();
        QElapsedTimer call;
        call.start();
        backup.runAutomaticBackupCheck();
        const double callMs = double(call.nsecsElapsed()) / 1e6;
        runUntil([&decided] { return decided; }, 1);
        ok = ok && lastStep == BackupPolicy::AutomaticBackupStep::nothing;
        if (i > 0) {
            calls.push_back(callMs);
            pools.push_back(double(wall.nsecsElapsed()) / 1e6);
        }
    }
    const Stats call = statsOf(calls);
    const Stats pool = statsOf(pools);

    // Due: the last backup two hours ago, no count recorded.
    std::vector<double> dueCalls, mainCpu, gaps, walls;
    for (int i = 0; i < std::max(1, runs / 5); ++i) {
        QDir(folder).removeRecursively();
        backup.latestBackupAt = Clock::now().addSecs(-7200);
        backup.lastBackupCoreCharacterCount = 0;
        const QString before = backup.latestBackupURL();
        saveChapter(chapter, 100 + i);
        double callMs = 0;
        double cpuAtCall = 0;
        QElapsedTimer wall;
        QTimer::singleShot(0, [&] {
            cpuAtCall = threadCpuMilliseconds();
            wall.start();
            QElapsedTimer timer;
            timer.start();
            backup.runAutomaticBackupCheck();
            callMs = double(timer.nsecsElapsed()) / 1e6;
        });
        const double longest = runUntil(
            [&] { return wall.isValid() && !backup.isBackupRunning() && backup.latestBackupURL() != before; }, 16);
        ok = ok && backup.backupStatus().startsWith(u"已自动备份："_s);
        dueCalls.push_back(callMs);
        mainCpu.push_back(threadCpuMilliseconds() - cpuAtCall);
        gaps.push_back(std::max(0.0, longest - 16.0));
        walls.push_back(double(wall.nsecsElapsed()) / 1e6);
    }
    const Stats dueCall = statsOf(dueCalls);
    const Stats cpu = statsOf(mainCpu);
    const Stats gap = statsOf(gaps);
    const Stats wall = statsOf(walls);

    std::printf("| Measure | Median | Max | Target |\n|---|---|---|---|\n");
    std::printf("| nothing due: the check's call on the main thread | %.3f ms | %.3f ms | ≤ 2 ms |\n", call.median,
                call.max);
    std::printf("| nothing due: call to decision (the count on the pool, one file changed) | %.1f ms | %.1f ms | ≤ 40 ms |\n",
                pool.median, pool.max);
    std::printf("| due: the check's call (what it adds to the save) | %.3f ms | %.3f ms | ≤ 5 ms |\n", dueCall.median,
                dueCall.max);
    std::printf("| due: main thread CPU time from the check to the completion | %.1f ms | %.1f ms | |\n", cpu.median,
                cpu.max);
    std::printf("| due: longest pause of a 16 ms main-thread timer | %.1f ms | %.1f ms | ≤ 50 ms |\n", gap.median,
                gap.max);
    std::printf("| due: check to the backup's completion (wall) | %.0f ms | %.0f ms | |\n", wall.median, wall.max);
    std::printf("\nload average at end %s%s\n", qPrintable(loadAverage()), ok ? "" : "; A STEP FAILED");
    return ok ? 0 : 1;
}
