// The testers' diagnostics package with a 3,000-chapter vault open, 80 AI
// runs in the history and 2,000 supervisor log entries: the part on the main
// thread (both summaries) and the part on the pool (four files, the ZIP).
// Then the software migration package of an application folder with 50
// app-managed packs, 200 personal templates and a 2,000-item general queue:
// the export's main-thread part and its pool part, and the import's pool
// part (unpack, decode, replace) and its main-thread rest.
//
//     bench_backup [--runs N] [--chapters N] [--migration-runs N]   (defaults 20, 3000, 5)

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchApp.h"
#include "BenchBackupVault.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/chat/ChatTopic.h"
#include "app/AppPaths.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "backup/BetaDiagnostics.h"
#include "backup/PackageFiles.h"
#include "backup/PackageNames.h"
#include "backup/SoftwareMigration.h"
#include "platform/ZipArchive.h"
#include "prompts/PromptHistoryRecords.h"
#include "research/ResearchTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "support/MemoryKeychain.h"
#include "support/WebDAVServer.h"
#include "vault/HistoryTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Makes the missing parent folders first, since opening a file for writing doesn't create them. An
// existing file is replaced.
void writeBenchFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Measures the export and the import as a chain in which each part feeds the next: the prepared
// payload is written to the ZIP, the ZIP is unpacked and decoded into `contents`, and the import
// steps run on those. The parts can't be reordered. `ok` gathers every result and becomes the exit
// code, 0 or 1.
int benchSoftwareMigration(AppModel &model, const QString &scratch, int runs)
{
    // Each import takes a new second, so its backup names are free.
    qint64 second = 0;
    // The lambda reads `second` by reference, so raising it moves the clock: after three resets
    // the time is 09:00:03. `second` is declared first and so outlives the override.
    Clock::Override clock([&second] { return QDateTime(QDate(2026, 12, 28), QTime(9, 0)).addSecs(second); });
    const QString support = appSupportDirectory();
    for (int i = 0; i < 50; ++i) {
        // The number is padded to two digits, giving pack-00 to pack-49.
        const QString pack = support + u"/skills/pack-%1"_s.arg(i, 2, 10, QChar(u'0'));
        writeBenchFile(pack + u"/SKILL.md"_s, u"---\nname: 规则包 %1\n---\n"_s.arg(i).toUtf8() + QByteArray(6000, 'x'));
        writeBenchFile(pack + u"/检查清单.md"_s, QByteArray(3000, 'y'));
    }
    // The trailing spaces bring each template to about 2 KB and leave the JSON valid, as
    // whitespace may follow the value.
    for (int i = 0; i < 200; ++i)
        writeBenchFile(support + u"/NovelTemplates/模板-%1.json"_s.arg(i),
                       u"{\"id\": \"t%1\", \"name\": \"模板 %1\"}\n"_s.arg(i).toUtf8() + QByteArray(2000, ' '));
    SkillGrowthQueue queue;
    for (int i = 0; i < 2000; ++i) {
        SkillGrowthItem item;
        item.destination = SkillGrowthDestination::commonSkill;
        item.title = u"通用规则 %1"_s.arg(i);
        item.source = u"手动"_s;
        item.content = QString(200, u'文');
        queue.items.append(item);
    }
    // The queue goes to disk first and is then loaded through the topic, so the model holds what a
    // real load gives. The count printed below comes from the model, not from the local `queue`.
    writeBenchFile(support + u"/skill_growth_queue.json"_s, json::toJsonBytes(queue).valueOr({}));
    model.skillGrowth().loadSkillGrowthQueue(true);
    model.skills().loadSkills(); // as the start-up has done
    BackupTopic &backup = model.backup();

    std::printf("\nsoftware migration: 50 packs, 200 templates, %lld queue items; load average %s\n",
                qlonglong(model.skillGrowth().skillGrowthQueue().items.size()), qPrintable(loadAverage()));
    NORVELLESoftwareMigrationArchivePayload payload;
    bool ok = true;
    // Nothing needs a reset, because each call prepares a new payload. The last one that succeeded
    // stays in `payload` for the archive part.
    const Stats prepare = timedAfterReset(
        runs, [] {},
        [&] {
            Result<NORVELLESoftwareMigrationArchivePayload> prepared = backup.prepareSoftwareMigrationExport();
            ok = ok && prepared.hasValue();
            if (prepared)
                payload = std::move(*prepared);
        });
    printStatsAgainst("export, main thread: packs, stores, payload", prepare, 30);
    const QString zip = scratch + u"/软件迁移包.zip"_s;
    const Stats write = timedAfterReset(
        runs, [] {},
        [&] {
            // On success the result is the path of the scratch folder the archive was built from.
            // It is removed inside the measured part, so the clean-up counts towards the pool
            // time.
            const Result<QString> written = writeSoftwareMigrationArchive(payload, zip);
            ok = ok && written.hasValue();
            if (written)
                removeScratchFolder(*written);
        });
    printStatsAgainst("export, pool: copies, JSON, ZIP", write, 1000);

    QString unpacked;
    std::optional<SoftwareMigrationPackageContents> contents;
    // The reset deletes the folder the previous call unpacked and moves the clock on by a second,
    // both outside the work being measured.
    const Stats pool = timedAfterReset(
        runs,
        [&] {
            removeScratchFolder(unpacked);
            ++second;
        },
        [&] {
            unpacked = scratchFolderURL(u"NorvelleSoftwareImport"_s);
            ok = ok && extractZipArchive(zip, unpacked, {}).hasValue();
            const Result<QString> root = locateSoftwareMigrationPackageRoot(unpacked);
            // When no package root is found, its error is passed on in place of the decoded
            // contents, so both failures end in the one check below.
            Result<SoftwareMigrationPackageContents> prepared =
                root ? BackupTopic::prepareSoftwareMigrationImport(*root) : failure(root.error());
            ok = ok && prepared.hasValue();
            // A failed call empties `contents` instead of leaving the previous package there, and
            // the main-thread part then reports the failure.
            contents = prepared ? std::optional(std::move(*prepared)) : std::nullopt;
        });
    printStatsAgainst("import, pool: unpack, decode, replace", pool, 1500);
    // The main-thread rest runs one step per turn of the event loop: the
    // largest step is the longest the window waits.
    std::vector<double> largestOfStep;
    // Counts calls to tell the first one apart: it is a warm-up, and its times stay out of the
    // maxima.
    int call = 0;
    const Stats mainThreadSteps = timedAfterReset(
        runs, [] {},
        [&] {
            const bool warmUp = call++ == 0;
            if (!contents) {
                ok = false;
                return;
            }
            const QList<std::function<Status()>> steps = backup.softwareImportSteps(*contents);
            // The first call fills the vector with zeros. Later calls ask for the same size as
            // long as the number of steps doesn't change, so the maxima survive from call to call.
            largestOfStep.resize(steps.size());
            for (qsizetype i = 0; i < steps.size(); ++i) {
                QElapsedTimer timer;
                timer.start();
                // `ok` stands first in the condition, so after one failed step the later ones are
                // not run. The times of such a run mean nothing, which the closing line marks with
                // MIGRATION FAILED.
                ok = ok && steps.at(i)().hasValue();
                if (!warmUp)
                    largestOfStep[i] = std::max(largestOfStep[i], timer.nsecsElapsed() / 1e6);
            }
        });
    printStatsAgainst("import, main thread: all steps", mainThreadSteps, 1500);
    // The names in this heading are typed by hand in the order of the steps. A change to the order
    // or number of steps in `softwareImportSteps` needs the same change here, or the times stand
    // under the wrong names.
    std::printf("import, main thread: largest of each step (queue, settings, reloads, packs, templates, queue "
                "reload):");
    for (const double ms : largestOfStep)
        std::printf(" %.2f", ms);
    std::printf(" ms (target <= 50 ms)\n");
    // The reset removes only the folder of the call before it, so the last one is left to delete
    // here.
    removeScratchFolder(unpacked);
    std::printf("package %lld bytes; load average at end %s%s\n", qlonglong(QFileInfo(zip).size()),
                qPrintable(loadAverage()), ok ? "" : "; MIGRATION FAILED");
    return ok ? 0 : 1;
}

// Times the `zip`, `unzip` and `cp` tools on a generated vault first, then the app's export,
// upload and import of the same vault. Most targets are multiples of the tool times, so they
// follow the speed of the machine. Returns 1 when the server can't run or a step fails.
int benchProjectMigration(const QString &scratch, int chapters, int runs)
{
    // Checked before the vault is generated, so a machine without the server ends at once.
    if (!WebDAVServer::isAvailable()) {
        std::printf("project migration: needs apache2 (apache2-bin)\n");
        return 1;
    }
    const QString parent = scratch + u"/project-migration"_s;
    // The vault lies directly in `parent`, where the tools run. They name it by the relative path
    // 书稿, so the archive unpacks to anchor/书稿, the folder that `cp` then copies.
    const GeneratedVault generated = generateBackupBenchVault(parent + u"/书稿"_s, chapters);
    const QString kPassword = u"bench-迁移-pw"_s;
    WebDAVServer server({u"writer"_s, kPassword, false});
    if (!server.start()) {
        std::printf("apache did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    std::printf("\nproject migration: %d files, %.1f MB; load average at start %s\n", generated.files,
                double(generated.bytes) / (1024.0 * 1024.0), qPrintable(loadAverage()));

    bool ok = true;
    const QString anchorZip = parent + u"/anchor.zip"_s;
    const QString anchorFolder = parent + u"/anchor"_s;
    std::vector<double> zipTimes, unzipTimes, copyTimes;
    // One round more than `runs`: round 0 warms up and is dropped below, so 5 runs make six rounds
    // and five samples.
    for (int i = 0; i <= runs; ++i) {
        // `zip` updates an archive that already exists, so the old one must go or later rounds
        // would do different work. The unpacked folder goes for a like reason: `unzip` asks before
        // it overwrites a file.
        QFile::remove(anchorZip);
        const double zipped = timeTool(u"zip"_s, {u"-6"_s, u"-r"_s, u"-q"_s, anchorZip, u"书稿"_s}, parent, ok);
        QDir(anchorFolder).removeRecursively();
        QDir().mkpath(anchorFolder);
        const double unzipped = timeTool(u"unzip"_s, {u"-q"_s, anchorZip, u"-d"_s, anchorFolder}, parent, ok);
        const double copied =
            timeTool(u"cp"_s, {u"-r"_s, anchorFolder + u"/书稿"_s, anchorFolder + u"/副本"_s}, parent, ok);
        if (i > 0) {
            zipTimes.push_back(zipped);
            unzipTimes.push_back(unzipped);
            copyTimes.push_back(copied);
        }
    }
    QDir(anchorFolder).removeRecursively();
    QFile::remove(anchorZip);

    std::vector<double> exports, imports, uploads, exportGaps, importGaps, uploadGaps, secondExportGaps,
        importPoolParts;
    const QString package = parent + u"/迁移包.zip"_s;
    const QString target = parent + u"/导入位置"_s;
    for (int i = 0; i < runs; ++i) {
        // A new keychain and a new app for each run, so no run starts from the state of the last.
        // The keychain is declared first because the app holds a pointer to it and must be
        // destroyed before it.
        MemoryKeychain keychain;
        BenchApp app(&keychain);
        app.showGeneratedVault(generated);
        AppModel &model = app.model();
        BackupTopic &backup = model.backup();

        backup.migrationStatus = QString();
        // The answer is set before the export starts, since the panel opens during the export and
        // nobody is there to answer it.
        app.answerSavePanel([&](const UserPrompt::SavePanel &) { return std::optional<QString>(package); });
        TimedAction t = timeAction([&] { backup.exportProjectMigrationPackage(); },
                                   [&] { return backup.migrationStatus().contains(u"导出"_s); });
        // The wait ends on a status that mentions 导出; only one that begins with 已导出 counts as
        // success.
        ok = ok && backup.migrationStatus().startsWith(u"已导出"_s);
        exports.push_back(t.wallMs);
        exportGaps.push_back(t.longestGapMs);

        WebDAVTopic &webDAV = model.webDAV();
        // The address comes from the running server, and the name and password must equal those it
        // was started with above.
        webDAV.webDAVBaseURL = server.baseURL().toString();
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = kPassword;
        app.answerAlerts(0);
        // Clearing the status is needed for the wait below, which ends on a status that isn't
        // empty and doesn't begin with 正在. The 已导出 text left by the export would meet that at
        // once, before the upload had done anything.
        backup.migrationStatus = QString();
        t = timeAction(
            [&] { backup.uploadProjectMigrationCopyToWebDAV(); },
            [&] { return !backup.migrationStatus().isEmpty() && !backup.migrationStatus().startsWith(u"正在"_s); });
        ok = ok && backup.migrationStatus() == u"迁移包副本已上传到 WebDAV"_s;
        // `ok` never returns to true, so after a failure in an earlier step or run this line
        // prints for each later upload as well.
        if (!ok)
            std::printf("upload: %s / %s\n", qPrintable(backup.migrationStatus()), qPrintable(webDAV.webDAVStatus()));
        uploads.push_back(t.wallMs);
        uploadGaps.push_back(t.longestGapMs);

        // Again in the same model: the vault's own first background refreshes are done.
        backup.migrationStatus = QString();
        app.answerSavePanel([&](const UserPrompt::SavePanel &) { return std::optional<QString>(package); });
        // Only the longest pause of this second export is kept; its total time is not part of the
        // export figures. It also writes the package that the import below reads.
        t = timeAction([&] { backup.exportProjectMigrationPackage(); },
                       [&] { return backup.migrationStatus().contains(u"导出"_s); });
        ok = ok && backup.migrationStatus().startsWith(u"已导出"_s);
        secondExportGaps.push_back(t.longestGapMs);

        // The target is emptied and made again, so each import unpacks into an empty folder and
        // doesn't meet the copy from the run before.
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        QElapsedTimer importClock;
        double unpackedMs = 0;
        // The import asks twice, and the answers are given in that order: first the package, then
        // the folder to unpack into.
        app.answerOpenPanel([&](const UserPrompt::OpenPanel &) { return std::optional(QStringList{package}); });
        app.answerOpenPanel([&](const UserPrompt::OpenPanel &) { return std::optional(QStringList{target}); });
        backup.migrationStatus = QString();
        // Notes the time at which the importing flag drops to false, which splits the import into
        // the part up to the unpacked vault and the opening that follows. The lambda refers to
        // locals of this round, so the connection is cut as soon as the wait is over.
        const QMetaObject::Connection watch = QObject::connect(&backup, &Topic::changed, [&](const PublishedBase *p) {
            if (p == &backup.isImportingProjectMigration && !backup.isImportingProjectMigration())
                unpackedMs = double(importClock.nsecsElapsed()) / 1e6;
        });
        t = timeAction(
            [&] {
                // Started inside the action, so that this clock and the total time of the import
                // begin at practically the same moment.
                importClock.start();
                backup.importProjectMigrationPackage();
            },
            [&] { return backup.migrationStatus().contains(u"导入"_s) && !backup.isImportingProjectMigration(); });
        QObject::disconnect(watch);
        importPoolParts.push_back(unpackedMs);
        ok = ok && backup.migrationStatus().startsWith(u"已导入："_s);
        imports.push_back(t.wallMs);
        importGaps.push_back(t.longestGapMs);
        // The opened copy's stores stand on disk before it goes.
        BackgroundWriter::flushAll();
        // Pool tasks are finished before the round ends, because the app is destroyed there and
        // the next round deletes the target folder they may still be using.
        waitForPoolTasks();
    }
    QDir(target).removeRecursively();

    const Stats zip = statsOf(zipTimes), unzip = statsOf(unzipTimes), copy = statsOf(copyTimes);
    const Stats e = statsOf(exports), im = statsOf(imports), u = statsOf(uploads);
    const Stats eg = statsOf(exportGaps), ig = statsOf(importGaps), ug = statsOf(uploadGaps),
                eg2 = statsOf(secondExportGaps), ip = statsOf(importPoolParts);
    std::printf("| Measure | Median | p95 | Target |\n|---|---|---|---|\n");
    std::printf("| `zip -6 -r -q` (anchor) | %.0f ms | %.0f ms | |\n", zip.median, zip.p95);
    std::printf("| `unzip -q` (anchor) | %.0f ms | %.0f ms | |\n", unzip.median, unzip.p95);
    std::printf("| `cp -r` of the unpacked vault (anchor) | %.0f ms | %.0f ms | |\n", copy.median, copy.p95);
    // The ratio makes the figure comparable between machines: with a zip median of 1000 ms, an
    // export of 1200 ms prints 1.20 and lies within the 1.3 target.
    std::printf("| export (panel to \"已导出\") | %.0f ms (%.2f × zip) | %.0f ms | ≤ 1.3 × zip |\n", e.median,
                e.median / zip.median, e.p95);
    // The bound adds 1.3 times `unzip` to the plain copy. With 400 ms and 200 ms it is 720 ms, so
    // an import of 792 ms prints 1.10.
    std::printf(
        "| import (panels to \"已导入\", vault opened) | %.0f ms (%.2f × (1.3 × unzip + cp)) | %.0f ms | ≤ 1.3 × "
        "unzip + the copy |\n",
        im.median, im.median / (1.3 * unzip.median + copy.median), im.p95);
    std::printf(
        "| import up to the unpacked vault's new name (before the vault opens) | %.0f ms (%.2f × (1.3 × unzip + "
        "cp)) | %.0f ms | |\n",
        ip.median, ip.median / (1.3 * unzip.median + copy.median), ip.p95);
    // The fixed 1500 ms is added to the scaled zip time: 1000 ms of zip gives a limit of 2800 ms,
    // printed next to the median.
    std::printf("| migration copy to WebDAV (build, dry run, PUT) | %.0f ms (1.3 × zip + 1.5 s = %.0f ms) | %.0f ms | "
                "≤ 1.3 × zip + 1.5 s |\n",
                u.median, 1.3 * zip.median + 1500, u.p95);
    std::printf("| main thread, longest pause: export / import / copy | %.1f / %.1f / %.1f ms | %.1f / %.1f / %.1f ms "
                "| ≤ 50 ms |\n",
                eg.median, ig.median, ug.median, eg.p95, ig.p95, ug.p95);
    std::printf("| main thread, longest pause: a second export in the same model | %.1f ms | %.1f ms | ≤ 50 ms |\n",
                eg2.median, eg2.p95);
    std::printf("package %.1f MB; load average at end %s%s\n", double(QFileInfo(package).size()) / 1048576.0,
                qPrintable(loadAverage()), ok ? "" : "; A STEP FAILED");
    return ok ? 0 : 1;
}

} // namespace

// Runs the diagnostics package first, then the software migration on the same model, then the
// project migration with apps of its own. The first part that fails ends the program with a code
// other than 0.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 20);
    const int chapters = intArgument(application, u"--chapters", 3000);
    const int migrationRuns = intArgument(application, u"--migration-runs", 5);
    const int projectRuns = intArgument(application, u"--project-runs", 5);

    // The project part generates its own vault and needs none of the history, log or research data
    // below, so it can run alone.
    if (application.arguments().contains(u"--project-only"_s)) {
        QTemporaryDir scratch;
        return benchProjectMigration(scratch.path(), chapters, projectRuns);
    }

    QTemporaryDir dir;
    // Must come before the app is created and before any data folder is looked up, so that those
    // paths fall inside the temporary folder, which is deleted at the end.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_s)));
    VaultGeneratorOptions options;
    options.chapterCount = chapters;
    options.charactersPerChapter = 3000;
    options.researchCardCount = 200;
    const GeneratedVault generated = generateVault(dir.filePath(u"书稿"_s), options);
    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    model.research().researchLibrary = generated.research;
    QList<PromptHistoryEntry> history;
    for (int i = 0; i < 80; ++i) {
        PromptHistoryEntry entry;
        // The minute wraps after 59, so entry 60 carries 09:00 again and the last 20 entries share
        // their times with the first 20.
        entry.date = u"2026-03-01 09:%1"_s.arg(i % 60, 2, 10, QChar(u'0'));
        entry.action = u"续写"_s;
        entry.model = u"deepseek-chat"_s;
        entry.status = u"完成"_s;
        entry.durationMS = 1200 + i;
        entry.prompt = QString(4000, u'文');
        entry.output = QString(3000, u'文');
        // Every second entry gets a usage summary, 40 of the 80, so the summaries meet entries
        // both with and without one.
        if (i % 2 == 0)
            entry.usageSummary = PromptHistoryUsageSummary::fromEstimates(800, 1200, 600);
        history.append(entry);
    }
    model.history().promptHistory = history;
    QStringList log;
    for (int i = 0; i < 2000; ++i)
        log.append(u"总管第 %1 步：读取 %2/01_正文卷 并整理上下文，准备下一轮写作计划。"_s.arg(i).arg(generated.root));
    model.chat().agentLog = log;
    BackupTopic &backup = model.backup();

    std::printf("vault: %d files; load average at start %s\n\n", generated.files, qPrintable(loadAverage()));

    QString markdown;
    QByteArray json;
    // `markdown` and `json` keep the result of the last call and are the input of the archive part
    // below.
    const Stats summaries = timedAfterReset(
        runs, [] {},
        [&] {
            markdown = backup.betaDiagnosticsSummaryMarkdown();
            json = backup.betaDiagnosticsSummaryJSON().valueOr({});
        });
    printStats("main thread: Markdown + JSON summaries", summaries);

    const QString destination = dir.filePath(u"诊断.zip"_s);
    // Taken once, so every archive is written with the same stamp and the calls differ in nothing
    // but their time.
    const QString stamp = packageTimestamp();
    bool written = true;
    const double cpuBefore = cpuMilliseconds();
    const Stats archive = timedAfterReset(
        runs, [] {},
        [&] {
            const auto scratch = writeBetaDiagnosticsArchive(
                destination, stamp, markdown, json, betaDiagnosticsFeedbackForm(), betaDiagnosticsPrivacyNote());
            written = written && scratch.hasValue();
            if (scratch)
                removeScratchFolder(*scratch);
        });
    printStats("pool: four files + ZIP over the destination", archive);
    // Divided by `runs + 1` because the warm-up call uses CPU time too: 20 runs make 21 calls.
    std::printf("pool part: %.1f ms CPU (user + system) per call\n", (cpuMilliseconds() - cpuBefore) / (runs + 1));
    std::printf("summary %lld + %lld bytes; load average at end %s%s\n", qlonglong(markdown.toUtf8().size()),
                qlonglong(json.size()), qPrintable(loadAverage()), written ? "" : "; WRITE FAILED");
    if (!written)
        return 1;
    // Uses the model prepared above, so `app` must still be alive. When it fails, the longer
    // project part is not started.
    if (const int failed = benchSoftwareMigration(model, dir.path(), migrationRuns); failed != 0)
        return failed;
    return benchProjectMigration(dir.path(), chapters, projectRuns);
}
