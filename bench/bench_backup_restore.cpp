// The four restore entries on the backup ZIP of the backup benches' book
// (bench_backup_create's vault), each from the call to its status line, with
// Info-ZIP as the anchors run in the same program, and the main thread's
// longest pause as a 16 ms timer sees it through every action. Then the
// overwrite's journal (written before its first rename, removed after its
// last) against the overwrite, and the open's sweep of 20 staging leftovers:
// its main-thread part (the task started) and its pool part.
//
//     bench_backup_restore [--runs N] [--chapters N]   (defaults 5, 3000)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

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
#include "ai/review/AIReviewTopic.h"
#include "app/BackgroundWriter.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "backup/OverwriteJournal.h"
#include "backup/StagingLeftovers.h"
#include "research/ResearchTopic.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<QStringList> answer(const QString &path)
{
    return QStringList{path};
}

// 20 leftovers of killed staging writers, each last changed an hour ago: five
// incoming folders with a chapter, five staged exports, five temporary
// archives, five unpack staging folders beside the vault.
void makeLeftovers(const QString &root, const QString &backups)
{
    // An hour back puts the stamp before this process's start, the time main hands to the sweep.
    // Left alone, the freshly written leftovers would carry a later one.
    const qint64 old = QDateTime::currentDateTimeUtc().addSecs(-3600).toSecsSinceEpoch();
    const timespec times[2] = {{time_t(old), 0}, {time_t(old), 0}};
    const auto make = [&](const QString &path, bool folder) {
        // A folder leftover gets a chapter two levels down, and creating that file's parent
        // folders creates the leftover itself. A file leftover is the path as given.
        const QString file = folder ? path + u"/item-1/第1章.md"_s : path;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write("leftover");
        // The stamp must come after this. A buffered write reaching the disk, or a new entry in a
        // folder, would set the modification time to now again. Only the leftover's own path is
        // stamped, not what lies inside it.
        out.close();
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
    };
    // Five rounds of four kinds give the 20 leftovers that main expects the sweep to remove; a
    // change here must change that number too.
    for (int i = 0; i < 5; ++i) {
        const QString n = QString::number(i);
        make(root + u"/.norvelle/restore-incoming-BENCH"_s + n, true);
        make(root + u"/导出/.书"_s + n + u".docx.norvelle-tmp-00000000000"_s + n, false);
        make(backups + u"/.archive.zip.norvelle-tmp-00000000000"_s + n, false);
        make(QFileInfo(root).absolutePath() + u"/.restore.norvelle-tmp-00000000000"_s + n, true);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 5);
    const int chapters = intArgument(application, u"--chapters", 3000);

    QTemporaryDir dir;
    const GeneratedVault generated = generateBackupBenchVault(dir.filePath(u"书稿"_s), chapters);
    const QString parent = dir.path();
    const QString folder = parent + u"/备份"_s;
    // Each model built here opens the same vault and uses the same backup folder, so what one run
    // leaves on disk is what the next one meets.
    const auto openApp = [&](BenchApp &app) {
        app.showGeneratedVault(generated);
        app.model().research().researchLibrary = generated.research;
        app.model().backup().backupFolderPath = folder;
    };
    std::printf("vault: %d files, %.1f MB; TZ=%s; load average at start %s\n\n", generated.files,
                double(generated.bytes) / (1024.0 * 1024.0),
                qgetenv("TZ").isNull() ? "(unset)" : qgetenv("TZ").constData(), qPrintable(loadAverage()));

    bool ok = true;
    QString zip;
    {
        // This model lives only for the one backup and is destroyed before the measured runs build
        // their own. The completion writes to locals by reference, so the loop below has to run
        // until it has been called.
        BenchApp app;
        openApp(app);
        bool done = false;
        app.model().backup().createBackup(NORVELLEBackupKind::manual, [&](const BackupResult &result) {
            zip = result ? *result : QString();
            done = true;
        });
        runUntil([&done] { return done; }, 16);
    }
    // Every later step restores this ZIP, so without it there is nothing to measure.
    if (zip.isEmpty()) {
        std::printf("backup failed\n");
        return 1;
    }
    // Takes the middle of the list, index 1500 of 3000 chapters; value() gives an empty string
    // instead of failing if the list is empty.
    const QString chapter = generated.chapterRelativePaths.value(generated.chapterRelativePaths.size() / 2);

    std::vector<double> unzipTimes, zipUnzipTimes;
    const QString anchorFolder = parent + u"/anchor"_s;
    // One round more than asked: with 5 runs there are 6, and the first only warms the caches and
    // is dropped below.
    for (int i = 0; i <= runs; ++i) {
        QDir(anchorFolder).removeRecursively();
        QDir().mkpath(anchorFolder);
        const double unzip = timeTool(u"unzip"_s, {u"-q"_s, zip, u"-d"_s, anchorFolder}, parent, ok);
        // zip would update an archive left from the round before, which is different work from
        // creating one.
        QFile::remove(parent + u"/anchor.zip"_s);
        const double zipped =
            timeTool(u"zip"_s, {u"-6"_s, u"-r"_s, u"-q"_s, parent + u"/anchor.zip"_s, u"书稿"_s}, parent, ok);
        if (i > 0) {
            unzipTimes.push_back(unzip);
            // Added up round by round, so the printed median is that of whole zip-and-unzip rounds
            // and not a sum of two separate medians.
            zipUnzipTimes.push_back(zipped + unzip);
        }
    }
    QDir(anchorFolder).removeRecursively();

    std::vector<double> cold, warm, asNew, overwrite, single, gaps;
    // The same pauses by action: the previews, one file, the overwrite, the restore as a new project.
    std::vector<double> previewGaps, singleGaps, overwriteGaps, asNewGaps;
    for (int i = 0; i < runs; ++i) {
        // A fresh model in each run makes the first of its four previews the cold one. Five runs
        // give 5 cold and 15 warm samples.
        BenchApp app;
        openApp(app);
        BackupTopic &backup = app.model().backup();
        // Accepts the failure text as well, so a failed preview ends the wait; the check after the
        // action then tells the two apart.
        const auto previewDone = [&backup] {
            return backup.restoreStatus().startsWith(u"已预览"_s) || backup.restoreStatus().startsWith(u"预览失败"_s);
        };
        for (int k = 0; k < 4; ++k) {
            // The text of the preview before would satisfy previewDone at once, so the status is
            // cleared before each action here.
            backup.restoreStatus = QString();
            app.answerOpenPanel([&](const UserPrompt::OpenPanel &) { return answer(zip); });
            const TimedAction t = timeAction([&] { backup.previewBackupArchive(); }, previewDone);
            ok = ok && backup.restoreStatus().startsWith(u"已预览"_s);
            (k == 0 ? cold : warm).push_back(t.wallMs);
            gaps.push_back(t.longestGapMs);
            previewGaps.push_back(t.longestGapMs);
        }

        backup.restoreStatus = QString();
        app.answerOpenPanel([&](const UserPrompt::OpenPanel &) { return answer(zip); });
        // The second panel, where the file is picked. The chapter's path is relative to the
        // vault's root, so the parent of the panel's start folder is taken as that root in the
        // unpacked backup.
        app.answerOpenPanel([&](const UserPrompt::OpenPanel &panel) {
            return answer(QFileInfo(panel.startFolder).absolutePath() + u'/' + chapter);
        });
        TimedAction t = timeAction([&] { backup.restoreBackupFileToReview(); },
                                   [&] {
                                       // Waits for any final text: the status just cleared does
                                       // not count, nor does a progress text starting with 正在, nor
                                       // anything shown while the restore still runs. Success is
                                       // checked by prefix afterwards.
                                       return !backup.restoreStatus().isEmpty() && !backup.isRestoreRunning() &&
                                              !backup.restoreStatus().startsWith(u"正在"_s);
                                   });
        ok = ok && backup.restoreStatus().startsWith(u"已载入"_s);
        if (!backup.restoreStatus().startsWith(u"已载入"_s))
            std::printf("single file: %s (%s)\n", qPrintable(backup.restoreStatus()), qPrintable(chapter));
        single.push_back(t.wallMs);
        gaps.push_back(t.longestGapMs);
        singleGaps.push_back(t.longestGapMs);
        // Turns the loaded proposal down, so no review stays open when the overwrite starts.
        app.model().aiReview().rejectAIReview();

        backup.restoreStatus = QString();
        app.answerAlerts(0);
        app.answerOpenPanel([&](const UserPrompt::OpenPanel &) { return answer(zip); });
        t = timeAction([&] { backup.overwriteProjectFromBackup(); },
                       [&] {
                           // Both outcomes end the wait. The success text starts with 已, so the
                           // shorter prefix on the next line does not cover it and both tests are
                           // needed.
                           return backup.restoreStatus().startsWith(u"已覆盖恢复"_s) ||
                                  backup.restoreStatus().startsWith(u"覆盖恢复"_s);
                       });
        ok = ok && backup.restoreStatus().startsWith(u"已覆盖恢复"_s);
        if (!backup.restoreStatus().startsWith(u"已覆盖恢复"_s))
            std::printf("overwrite: %s\n", qPrintable(backup.restoreStatus()));
        overwrite.push_back(t.wallMs);
        gaps.push_back(t.longestGapMs);
        overwriteGaps.push_back(t.longestGapMs);

        const QString target = parent + u"/新项目"_s;
        // The copy must land in an empty folder that exists, since the second panel answers with
        // it. A folder left by an interrupted run is cleared first.
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        backup.restoreStatus = QString();
        app.answerOpenPanel([&](const UserPrompt::OpenPanel &) { return answer(zip); });
        app.answerOpenPanel([&](const UserPrompt::OpenPanel &) { return answer(target); });
        t = timeAction([&] { backup.restoreBackupAsNewProject(); },
                       [&] { return backup.restoreStatus().contains(u"新项目"_s); });
        ok = ok && backup.restoreStatus().startsWith(u"已恢复为新项目"_s);
        if (!backup.restoreStatus().startsWith(u"已恢复为新项目"_s))
            std::printf("as a new project: %s\n", qPrintable(backup.restoreStatus()));
        asNew.push_back(t.wallMs);
        gaps.push_back(t.longestGapMs);
        asNewGaps.push_back(t.longestGapMs);
        // The opened copy's stores stand on disk before it goes.
        BackgroundWriter::flushAll();
        // Background tasks may still be working in the copy; removing the folder under them could
        // fail or bring files back.
        waitForPoolTasks();
        QDir(target).removeRecursively();
        // Removes the backup each overwrite makes first, so the folder does not grow from run to
        // run. The pattern spares the ZIP that the next run restores.
        for (const QString &name : QDir(folder).entryList({u"*_before-restore_*.zip"_s}))
            QFile::remove(folder + u'/' + name);
    }

    // The journal of an overwrite with the items of this vault's: the four
    // core names, the root text files and the fifteen store entries.
    std::vector<double> journalTimes;
    {
        OverwriteJournal journal;
        journal.incoming = u".norvelle/restore-incoming-BENCH"_s;
        QStringList items = backupRestoreCoreNames();
        items.append(u"笔记.md"_s);
        for (const QString &entry : backupRestoreStoreEntries())
            items.append(u".norvelle/"_s + entry);
        // Counts up before use, so the first item is staged as item-1 with inode 1000001 and the
        // second as item-2 with 1000002. The journal is only written and removed here; no file is
        // renamed by it.
        int number = 0;
        for (const QString &item : std::as_const(items)) {
            OverwriteJournalItem entry;
            entry.relative = item;
            entry.staged = u"item-"_s + QString::number(++number);
            entry.device = 2049;
            entry.inode = 1000000 + number;
            entry.replaces = true;
            journal.items.append(entry);
        }
        for (int i = 0; i < runs * 10; ++i) {
            QElapsedTimer timer;
            timer.start();
            // The && fixes the order: the removal is tried only after the write succeeded, and a
            // successful round leaves no journal in the vault for the next.
            ok = ok && writeOverwriteJournal(generated.root, journal) && removeOverwriteJournal(generated.root);
            journalTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::vector<double> sweepMainTimes, sweepPoolTimes;
    for (int i = 0; i < runs * 4; ++i) {
        // The sweep deletes its leftovers, so each round has to make them again, outside the timed
        // part.
        makeLeftovers(generated.root, folder);
        // Written by the task on a pool thread and read here after the wait. The task holds
        // references to both, so the wait must also come before the end of the round.
        std::atomic<qint64> poolNs{0};
        std::atomic<int> removed{0};
        QElapsedTimer timer;
        timer.start();
        startBackgroundTask(
            [&, places = LeftoverPlaces{generated.root, folder}](const TaskHandle &) {
                QElapsedTimer pool;
                pool.start();
                removed = sweepStagingLeftovers(places, processStartTime());
                poolNs = pool.nsecsElapsed();
            },
            TaskPriority::background);
        // Taken before the wait, so it covers starting the task and not the sweep, which times
        // itself on the pool.
        sweepMainTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        waitForPoolTasks();
        // Exactly 20: fewer means a leftover was missed, more means the sweep took something this
        // round did not make.
        ok = ok && removed == 20;
        sweepPoolTimes.push_back(double(poolNs) / 1e6);
    }

    const Stats unzip = statsOf(unzipTimes), zipUnzip = statsOf(zipUnzipTimes);
    const Stats c = statsOf(cold), w = statsOf(warm), n = statsOf(asNew), o = statsOf(overwrite), s = statsOf(single),
                g = statsOf(gaps);
    // The targets are plain text in the table. A missed target does not change the exit code,
    // which depends on whether the steps did their work.
    std::printf("| Measure | Median | p95 | Target |\n|---|---|---|---|\n");
    std::printf("| `unzip -q` (anchor) | %.0f ms | %.0f ms | |\n", unzip.median, unzip.p95);
    std::printf("| `zip -6 -r -q` + `unzip -q` (anchor) | %.0f ms | %.0f ms | |\n", zipUnzip.median, zipUnzip.p95);
    std::printf("| preview, first in a fresh model | %.0f ms | %.0f ms | ≤ 1 s |\n", c.median, c.p95);
    std::printf("| preview, again | %.0f ms | %.0f ms | ≤ 300 ms |\n", w.median, w.p95);
    std::printf(
        "| restore as a new project (unpack, copy, open) | %.0f ms (%.2f × unzip) | %.0f ms | ≤ 1.5 × unzip |\n",
        n.median, n.median / unzip.median, n.p95);
    // The ratio divides two medians: an overwrite of 1100 ms against 1000 ms for zip and unzip
    // prints as 1.10.
    std::printf(
        "| overwrite with its before-restore backup | %.0f ms (%.2f × zip+unzip) | %.0f ms | ≤ 1.2 × (zip + unzip) |\n",
        o.median, o.median / zipUnzip.median, o.p95);
    std::printf("| one file to the proposal shown | %.0f ms (unzip + %.0f ms) | %.0f ms | ≤ 1.2 × unzip + 150 ms |\n",
                s.median, s.median - unzip.median, s.p95);
    // Pools the pauses of all actions, seven per run: four previews, one file, one overwrite and
    // one new project. The rows below split the same samples by action.
    std::printf(
        "| main thread: longest pause of a 16 ms timer, every action | %.1f ms | %.1f ms (max %.1f) | ≤ 50 ms |\n",
        g.median, g.p95, g.max);
    const std::pair<const char *, const std::vector<double> *> byAction[] = {
        {"the previews", &previewGaps},
        {"one file to the proposal", &singleGaps},
        {"the overwrite (with the vault's reload)", &overwriteGaps},
        {"the restore as a new project (with its open)", &asNewGaps}};
    for (const auto &[label, values] : byAction) {
        const Stats a = statsOf(*values);
        std::printf("| — %s | %.1f ms | %.1f ms (max %.1f) | ≤ 50 ms |\n", label, a.median, a.p95, a.max);
    }
    const Stats j = statsOf(journalTimes), sm = statsOf(sweepMainTimes), sp = statsOf(sweepPoolTimes);
    // The share is the journal's median over the overwrite's: 2 ms against 400 ms prints as 0.50
    // %.
    std::printf(
        "| the overwrite's journal, written and removed | %.2f ms (%.2f %% of the overwrite) | %.2f ms | ≤ 5 %% |\n",
        j.median, 100.0 * j.median / o.median, j.p95);
    std::printf("| the open's sweep of 20 leftovers: main thread | %.3f ms | %.3f ms | ≤ 1 ms |\n", sm.median, sm.p95);
    std::printf("| — on the pool | %.1f ms | %.1f ms | |\n", sp.median, sp.p95);
    std::printf("\nZIP %.1f MB; load average at end %s%s\n", double(QFileInfo(zip).size()) / 1048576.0,
                qPrintable(loadAverage()), ok ? "" : "; A STEP FAILED");
    return ok ? 0 : 1;
}
