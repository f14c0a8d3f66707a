// The ZIP layer and the backup include set on a whole synthetic vault, with
// Info-ZIP's zip and unzip and cp -r of the same folder as anchors, run in
// the same program.
//
//     bench_backup_archive [--runs N] [--chapters N]   (defaults 3, 3000)

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchBackupVault.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "backup/CoreCharacterCount.h"
#include "platform/ZipArchive.h"
#include "research/ResearchTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Resets both kinds of output, an archive file or an unpacked folder. A path that does not exist
// yet is no directory, so it goes to QFile::remove, whose false result is ignored; a row's first
// reset needs no special case.
void removePath(const QString &path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

bool ok = true;          // every step so far did its work
bool stepFailed = false; // the current row's step failed at least once

// Each timed step reports its outcome here.
void check(bool done)
{
    // ok stays false after the first failure and decides the exit code. stepFailed lasts until
    // row() has printed it, so a failure marks its own row and not the ones after it.
    ok = ok && done;
    stepFailed = stepFailed || !done;
}


// Set by timed() and read by row(), so each row() belongs to the timed() call just before it.
// Nesting timed() in row()'s arguments keeps that order, since arguments are evaluated before the
// body runs.
double cpuAtRowStart = 0;
int timedCalls = 0; // of the current row, the untimed warm-up included

template <typename R, typename F>
Stats timed(int runs, R &&reset, F &&work)
{
    cpuAtRowStart = cpuMilliseconds(true);
    // With the default of 3 runs this is 4, so 800 ms of CPU time in a row is printed as 200 ms
    // per call. A step run runs * 3 times is divided by 10.
    timedCalls = runs + 1;
    return timedAfterReset(runs, reset, work);
}

void row(const char *what, const Stats &stats, const char *note = "")
{
    // The CPU time of one call, the resets (file removals) included.
    const double cpu = (cpuMilliseconds(true) - cpuAtRowStart) / std::max(timedCalls, 1);
    std::printf("| %s | %.1f | %.1f | %.0f | %s%s |\n", what, stats.median, stats.max, cpu, note,
                stepFailed ? " FAILED" : "");
    // Each row shows at once even when the output goes to a pipe or file, where stdout would
    // otherwise hold it back until its buffer fills.
    std::fflush(stdout);
    stepFailed = false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 3);
    const int chapters = intArgument(application, u"--chapters", 3000);

    QTemporaryDir dir;
    // The vault is a subfolder of the temporary directory and the outputs go beside it, so no
    // archive or copy ends up inside the folder it is made from.
    const GeneratedVault generated = generateBackupBenchVault(dir.filePath(u"书稿"_s), chapters);
    const QString parent = dir.path();

    // Declared after dir and so destroyed before it: the model is gone by the time the temporary
    // directory is deleted.
    BenchApp app;
    app.showGeneratedVault(generated);
    app.model().research().researchLibrary = generated.research;
    BackupTopic &backup = app.model().backup();

    // Without TZ the C library looks at /etc/localtime again for every
    // date it converts, and libarchive converts two per ZIP entry.
    std::printf("vault: %d files, %.1f MB; TZ=%s; load average at start %s\n\n", generated.files,
                double(generated.bytes) / (1024.0 * 1024.0),
                qgetenv("TZ").isNull() ? "(unset)" : qgetenv("TZ").constData(), qPrintable(loadAverage()));
    std::printf("| step | median ms | max ms | CPU ms per call | note |\n|---|---|---|---|---|\n");

    const QString zipAnchor = parent + u"/anchor.zip"_s;
    const QString ours = parent + u"/ours.zip"_s;
    const QString unpacked = parent + u"/unpacked"_s;

    // The archive is removed before each call because zip updates an existing archive instead of
    // starting a new one. It runs in the parent folder with a relative name, so its entries start
    // with the vault's folder name.
    row("zip -6 -r -q (anchor)",
        timed(
            runs, [&] { removePath(zipAnchor); },
            [&] {
                check(runAnchorTool(u"zip"_s, {u"-6"_s, u"-r"_s, u"-q"_s, zipAnchor, u"书稿"_s}, parent));
            }));
    // Measured in a statement of its own because the note reads the size of the finished ZIP, and
    // the order in which a call's arguments are evaluated is not fixed.
    const Stats packed = timed(
        runs, [&] { removePath(ours); }, [&] { check(makeZipArchive(generated.root, ours).hasValue()); });
    row("makeZipArchive(vault)", packed,
        qPrintable(u"%1 MB (zip: %2 MB)"_s.arg(double(QFileInfo(ours).size()) / 1048576.0, 0, 'f', 1)
                       .arg(double(QFileInfo(zipAnchor).size()) / 1048576.0, 0, 'f', 1)));
    // Unpacks the archive made by makeZipArchive, not the anchor's, so both extractors work on the
    // same bytes. The folder must be gone first, or unzip would ask about overwriting its files.
    row("unzip -q (anchor)", timed(
                                 runs, [&] { removePath(unpacked); },
                                 [&] {
                                     check(runAnchorTool(u"unzip"_s, {u"-q"_s, ours, u"-d"_s, unpacked}, parent));
                                 }));
    row("extractZipArchive",
        timed(
            runs, [&] { removePath(unpacked); }, [&] { check(extractZipArchive(ours, unpacked, {}).hasValue()); }));
    qsizetype listed = 0;
    const Stats list = timed(
        runs * 3, [] {},
        [&] {
            auto entries = listZipArchive(ours);
            check(entries.hasValue());
            // Each call overwrites the count, so the note shows the last listing, or 0 if that one
            // failed.
            listed = entries ? entries->size() : 0;
        });
    row("listZipArchive", list, qPrintable(u"%1 entries"_s.arg(listed)));

    // A backup ZIP as the backup writer makes it: the include set handed to
    // the archiver as it is, the manifest last, SHA-256 of every file seen.
    const QString backupZip = parent + u"/backup.zip"_s;
    qsizetype included = 0;
    const Stats including = timed(
        runs * 3, [] {},
        [&] {
            const auto set = backup.backupIncludeSet(false);
            check(set.hasValue());
            included = set ? set->size() : 0;
        });
    row("backupIncludeSet", including, qPrintable(u"%1 entries"_s.arg(included)));
    row("makeZipArchive(include set + manifest, SHA-256 observer)",
        timed(
            runs, [&] { removePath(backupZip); },
            [&] {
                // The include set is built again inside the timed call, so this row contains the
                // cost of the row above as well as the archiving.
                QList<ZipEntrySource> set = backup.backupIncludeSet(false).valueOr({});
                qint64 hashed = 0;
                // Appended after the vault's entries, which makes it the last entry; the manifest
                // row below relies on that position.
                set.append(ZipEntrySource::bytesEntry(u"manifest.json"_s, QByteArray(200 * 1024, ' ')));
                check(makeZipArchive(u"Norvelle备份"_s, set, backupZip, [&hashed](const ZipEntrySeen &seen) {
                          hashed += seen.size;
                      }).hasValue());
            }));
    row("readZipEntry(manifest.json, the last entry)",
        timed(
            runs * 3, [] {}, [&] { check(readZipEntry(backupZip, u"Norvelle备份/manifest.json"_s).hasValue()); }));
    QString firstFile;
    // Entries of other kinds are skipped, and the archive's top folder is put in front because the
    // set's paths do not contain it.
    for (const ZipEntrySource &entry : backup.backupIncludeSet(false).valueOr({})) {
        if (entry.kind == ZipEntrySource::Kind::file) {
            firstFile = u"Norvelle备份/"_s + entry.path;
            break;
        }
    }
    row("readZipEntry(the first file entry)",
        timed(
            runs * 3, [] {}, [&] { check(readZipEntry(backupZip, firstFile).hasValue()); }));

    // Shared by the next two rows. cp -r into a folder that already exists would copy the vault
    // inside it, so the reset is needed for equal work in each call.
    const QString copied = parent + u"/copied"_s;
    row("cp -r (anchor, the whole vault)",
        timed(
            runs, [&] { removePath(copied); },
            [&] {
                check(runAnchorTool(u"cp"_s, {u"-r"_s, generated.root, copied}, parent));
            }));
    row("stageBackupContents",
        timed(
            runs, [&] { removePath(copied); }, [&] { check(backup.stageBackupContents(copied, false).hasValue()); }));

    QStringList prefixes{u"00_大纲与设定/"_s, u"01_正文卷/"_s, u".norvelle/settings/"_s, u".norvelle/research/"_s};
    prefixes += backup.coreFolderPrefixes();
    const QSet<QString> extensions = app.model().vault().textExtensions;
    qint64 characters = 0;
    const Stats cold = timed(
        runs, [] {},
        [&] {
            // A new counter in each call carries nothing over from the call before, which is what
            // makes the count cold. The task uses it by reference, so the wait must come before
            // this scope ends.
            CoreCharacterCounter counter;
            startBackgroundTask(
                [&](const TaskHandle &) { characters = counter.count(generated.root, prefixes, extensions); },
                TaskPriority::utility);
            waitForPoolTasks();
        });
    row("estimateCoreCharacters cold, on the pool", cold, qPrintable(u"%1 characters"_s.arg(characters)));
    const auto &counter = backup.coreCharacterCounter();
    // This untimed count lets the backup's own counter see the whole vault before the loop changes
    // one chapter at a time.
    counter->count(generated.root, prefixes, extensions);
    std::vector<double> afterSave;
    for (int i = 0; i < 20; ++i) {
        // Steps of 7 spread the saves: with 3000 chapters they touch indexes 0, 7, 14 up to 133,
        // and the modulo wraps around in a smaller vault.
        QFile chapter(generated.root + u'/' + generated.chapterRelativePaths.at((i * 7) % generated.chapterRelativePaths.size()));
        check(chapter.open(QIODevice::Append) && chapter.write("改") > 0);
        // Closing writes the buffered character out before the timer starts, so the count meets
        // the changed file.
        chapter.close();
        QElapsedTimer timer;
        timer.start();
        characters = counter->count(generated.root, prefixes, extensions);
        afterSave.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const Stats warm = statsOf(afterSave);
    // Printed without row() because the loop keeps its own times; the CPU column stays empty.
    std::printf("| estimateCoreCharacters after one changed chapter | %.1f | %.1f | | p95 %.1f ms, 20 saves |\n",
                warm.median, warm.max, warm.p95);
    std::printf("\nload average at end %s%s\n", qPrintable(loadAverage()), ok ? "" : "; A STEP FAILED");
    return ok ? 0 : 1;
}
