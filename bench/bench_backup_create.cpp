// A manual backup of the synthetic vault of bench_backup_archive with
// Info-ZIP's `zip -6 -r` of the same folder as the anchor, run in the same
// program: the wall time from the call to the completion, the main thread's
// share (the call itself and the completion) and its longest pause as a
// 16 ms main-thread timer sees it, the extra peak memory, and the read-back
// check of the finished ZIP.
//
//     bench_backup_create [--runs N] [--chapters N]   (defaults 3, 3000)

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchApp.h"
#include "BenchBackupVault.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "backup/BackupTopic.h"
#include "platform/ZipArchive.h"
#include "research/ResearchTopic.h"

using namespace Qt::StringLiterals;

namespace {

// CPU time of the calling thread, in milliseconds.
double threadCpuMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct BackupRun {
    double wallMs = 0;
    double callMs = 0;       // createBackup until it returns
    double completionMs = 0; // the completion on the main thread
    double mainCpuMs = 0;    // the main thread's CPU time from the call to the completion
    double longestGapMs = 0; // a 16 ms timer's longest interval less 16 ms
    QString archive;
};

BackupRun runBackup(BackupTopic &backup)
{
    BackupRun run;
    bool done = false;
    // The call itself runs inside the loop, so the timer sees its pause too.
    double cpuAtCall = 0;
    QTimer::singleShot(0, [&] {
        cpuAtCall = threadCpuMilliseconds();
        QElapsedTimer wall;
        wall.start();
        QElapsedTimer call;
        call.start();
        backup.createBackup(NORVELLEBackupKind::manual, [&run, &done, &cpuAtCall, wall](const BackupResult &result) {
            QElapsedTimer completion;
            completion.start();
            run.archive = result ? *result : QString();
            if (!result)
                std::printf("backup failed: %s\n", qPrintable(result.error().description));
            run.completionMs = double(completion.nsecsElapsed()) / 1e6;
            run.wallMs = double(wall.nsecsElapsed()) / 1e6;
            run.mainCpuMs = threadCpuMilliseconds() - cpuAtCall;
            done = true;
        });
        run.callMs = double(call.nsecsElapsed()) / 1e6;
    });
    run.longestGapMs = std::max(0.0, runUntil([&done] { return done; }, 16) - 16.0);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 3);
    const int chapters = intArgument(application, u"--chapters", 3000);

    QTemporaryDir dir;
    const GeneratedVault generated = generateBackupBenchVault(dir.filePath(u"书稿"_s), chapters);
    const QString parent = dir.path();

    BenchApp app;
    app.showGeneratedVault(generated);
    app.model().research().researchLibrary = generated.research;
    BackupTopic &backup = app.model().backup();
    const QString folder = parent + u"/备份"_s;
    backup.backupFolderPath = folder;
    // The open's background work (the project snapshot, the indexes) ends
    // first: it would run beside the first backups and count in their peak.
    settleBackgroundWork();

    std::printf("vault: %d files, %.1f MB; TZ=%s; load average at start %s\n\n", generated.files,
                double(generated.bytes) / (1024.0 * 1024.0),
                qgetenv("TZ").isNull() ? "(unset)" : qgetenv("TZ").constData(), qPrintable(loadAverage()));

    bool ok = true;
    const QString anchor = parent + u"/anchor.zip"_s;
    std::vector<double> zipTimes;
    for (int i = 0; i <= runs; ++i) {
        QFile::remove(anchor);
        QElapsedTimer timer;
        timer.start();
        ok = runAnchorTool(u"zip"_s, {u"-6"_s, u"-r"_s, u"-q"_s, anchor, u"书稿"_s}, parent) && ok;
        if (i > 0)
            zipTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const Stats zip = statsOf(zipTimes);

    const bool zipOk = ok;
    // The two main-thread steps that take longest, alone.
    std::vector<double> flushTimes, includeTimes;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        ok = app.model().vault().saveProjectMetadata(true).hasValue() && ok;
        flushTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        ok = backup.backupIncludeSet(false).hasValue() && ok;
        includeTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const Stats flush = statsOf(flushTimes);
    const Stats include = statsOf(includeTimes);

    // One untimed backup first (the include set's first walk, warm caches).
    const long peakBefore = peakResidentKiB();
    BackupRun warm = runBackup(backup);
    ok = ok && !warm.archive.isEmpty();
    std::vector<double> wall, mainThread, calls, gaps;
    QString archive = warm.archive;
    for (int i = 0; i < runs; ++i) {
        QDir(folder).removeRecursively();
        const BackupRun run = runBackup(backup);
        ok = ok && !run.archive.isEmpty();
        archive = run.archive;
        wall.push_back(run.wallMs);
        mainThread.push_back(run.mainCpuMs);
        calls.push_back(run.callMs + run.completionMs);
        gaps.push_back(run.longestGapMs);
    }
    const long peakAfter = peakResidentKiB();
    const Stats backupWall = statsOf(wall);
    const Stats mainCpu = statsOf(mainThread);
    const Stats call = statsOf(calls);
    const Stats gap = statsOf(gaps);

    std::vector<double> checks;
    qsizetype entries = 0;
    const QString top = QFileInfo(generated.root).fileName();
    for (int i = 0; i <= runs * 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto read = readZipEntryAndCount(archive, top + u"/manifest.json"_s);
        ok = ok && read;
        entries = read ? read->entryCount : 0;
        if (i > 0)
            checks.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const Stats check = statsOf(checks);

    std::printf("| Measure | Median | Max | Target |\n|---|---|---|---|\n");
    std::printf("| `zip -6 -r -q` (anchor) | %.0f ms | %.0f ms | |\n", zip.median, zip.max);
    std::printf("| `createBackup(manual)`, call to completion | %.0f ms (%.2f × zip) | %.0f ms | ≤ 1.2 × zip |\n",
                backupWall.median, backupWall.median / zip.median, backupWall.max);
    std::printf(
        "| main thread: CPU time from the call to the completion (the 16 ms timer's turns included) | %.1f ms | "
        "%.1f ms | ≤ 100 ms |\n",
        mainCpu.median, mainCpu.max);
    std::printf("| of it: the call and the completion | %.1f ms | %.1f ms | |\n", call.median, call.max);
    std::printf("| main thread: longest pause of a 16 ms timer | %.1f ms | %.1f ms | ≤ 50 ms |\n", gap.median, gap.max);
    std::printf("| of it: `saveProjectMetadata(true)` / `backupIncludeSet` alone | %.1f / %.1f ms | %.1f / %.1f ms | |\n",
                flush.median, include.median, flush.max, include.max);
    std::printf("| read-back check (entries counted, manifest read: one pass over %lld entries) | %.1f ms | %.1f ms | ≤ 100 ms |\n",
                qlonglong(entries), check.median, check.max);
    std::printf("| extra peak memory over %d backups | %.1f MB | | ≤ 64 MB |\n", runs + 1,
                double(peakAfter - peakBefore) / 1024.0);
    std::printf("\nZIP %.1f MB (zip: %.1f MB); load average at end %s%s\n",
                double(QFileInfo(archive).size()) / 1048576.0, double(QFileInfo(anchor).size()) / 1048576.0,
                qPrintable(loadAverage()), ok ? "" : zipOk ? "; A STEP FAILED" : "; zip FAILED");
    return ok ? 0 : 1;
}
