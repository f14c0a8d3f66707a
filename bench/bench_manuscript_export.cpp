// The manuscript export on synthetic vaults of 3,000-character chapters: the
// whole export from the vault to DOCX at 1,000, 3,000 and 5,000 chapters; at
// 3,000 the DOCX writer alone (documents to file) with its extra peak beside
// the file's size, and the four text formats from the vault; the PDF through
// the real typst command at 300 and 1,000 chapters with the compiler's peak;
// the 300-chapter DOCX converted by LibreOffice. At 3,000 chapters also the
// export receipt of the DOCX and of a 300 MB file (time and extra peak), the
// consistency check of the DOCX, the manifest's encoding at 9,000 sections,
// the included-content digest and the PDF template snapshot. Then the export
// flow in an application model: the export worker end to end (one
// collection, manifest written and checked, output and receipt staged,
// consistency check, commit) for DOCX at 1,000, 3,000 and 5,000 chapters,
// the four text formats at 3,000 and PDF at 300; at 3,000 chapters
// `exportManuscript` up to the save panel warm and cold, the longest pause
// of the main thread while a worker runs, and `inspectManuscriptReadiness`.
//
// Last, the delivery freshness of a 1,000-chapter delivery on the main thread.
// With --pandoc only the 1,000-chapter DOCX, beside pandoc converting the same
// chapters joined into one Markdown file to DOCX (the anchor of that row).
//
//     bench_manuscript_export [--runs N] [--no-pdf] [--no-office] [--docx-only] [--receipts-only] [--flow-only]
//                             [--freshness-only] [--pandoc]
//     (default: 5 runs)

#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchApp.h"
#include "BenchMemory.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/FileContentCache.h"
#include "app/TaskStarter.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptExport.h"
#include "manuscript/ManuscriptExportChecks.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "manuscript/ManuscriptWriters.h"
#include "platform/ZipArchive.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTopic.h"

namespace PIS = ProjectIntelligenceService;

namespace {

// Builds a synthetic vault in a folder named after its chapter count inside `dir`. QTemporaryDir
// deletes its folder when destroyed, so `dir` must outlive every use of the returned vault.
GeneratedVault makeVault(const QTemporaryDir &dir, int chapters)
{
    VaultGeneratorOptions options;
    options.chapterCount = chapters;
    options.charactersPerChapter = 3000;
    return generateVault(dir.filePath(QStringLiteral("书稿%1").arg(chapters)), options);
}

// Sets the format alone; every other build option keeps its default, so runs in different formats
// differ in nothing else.
ManuscriptBuildOptions optionsFor(ManuscriptExportFormat format)
{
    ManuscriptBuildOptions options;
    options.format = format;
    return options;
}

// Runs one whole export with default book settings. A failure is printed instead of ending the
// program, because the timing lambdas drop the returned bool and the message is then the sign that
// a run went wrong.
bool exportVault(const GeneratedVault &vault, ManuscriptExportFormat format, const QString &output)
{
    const auto written =
        PIS::writeManuscript(vault.root, optionsFor(format), output, TypstBookSettings::defaults(), std::nullopt);
    if (!written)
        std::printf("export failed: %s\n", qPrintable(written.error().error.message));
    return bool(written);
}

// pandoc converting the vault's chapters, joined into one Markdown file, to
// DOCX: the median of `runs` conversions after one warm-up (0 when pandoc is
// missing or fails).
double pandocMilliseconds(const GeneratedVault &vault, const QTemporaryDir &dir, int runs)
{
    // The lookup searches PATH and gives an empty string when nothing is found, which becomes the
    // 0 result.
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty())
        return 0;
    const QString markdown = dir.filePath(QStringLiteral("pandoc.md"));
    QFile joined(markdown);
    if (!joined.open(QIODevice::WriteOnly))
        return 0;
    for (const QString &chapter : vault.chapterRelativePaths) {
        QFile file(QDir(vault.root).filePath(chapter));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        // The blank line after each chapter closes its last paragraph in Markdown; without it a
        // chapter's first line could be read as a continuation of the previous text.
        joined.write(file.readAll());
        joined.write("\n\n");
    }
    // Closing flushes Qt's write buffer, so pandoc reads the complete text.
    joined.close();
    bool failed = false;
    const Stats stats = timedAfterReset(runs, [] {}, [&] {
        // `QProcess::execute` returns a negative code when the program cannot start or crashes, so
        // the test against 0 covers those cases as well as pandoc's own errors. One bad run is
        // enough to discard the whole measurement.
        const int code = QProcess::execute(pandoc, {markdown, QStringLiteral("-o"), dir.filePath(QStringLiteral("pandoc.docx"))});
        failed = failed || code != 0;
    });
    return failed ? 0 : stats.median;
}

// Reads the kernel's high-water mark over all child processes waited for so far, which Linux
// reports in kilobytes. It never falls, so a small run measured after a larger one would show the
// larger one's peak.
double childPeakMegabytes()
{
    struct rusage usage {
    };
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// QFileInfo reports size 0 for a file that does not exist, so a failed export shows up as 0.0 MB.
double megabytes(const QString &path)
{
    return double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

// The receipt and the checks of the 3,000-chapter DOCX at `docx`.
void benchReceipts(const GeneratedVault &vault, const QTemporaryDir &dir, const QString &docx, int runs)
{
    // The manifest and the build result are made once here, so the timings below leave out
    // assembling the manuscript. The DOCX must already be on disk.
    const ManuscriptBuildOptions options = optionsFor(ManuscriptExportFormat::docx);
    const ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root, options, {});
    const ManuscriptBuildResult result =
        PIS::manuscriptBuildResult(PIS::manuscriptDocuments(vault.root, options), docx, ManuscriptExportFormat::docx);
    std::printf("%-40s %.1f MB, %lld sections\n", "receipt of the DOCX", megabytes(docx),
                qlonglong(manifest.sections.size()));
    // The manifest stays fixed and only the build result varies, so the same lambda serves the
    // DOCX and the 300 MB file.
    const auto receiptOf = [&](const ManuscriptBuildResult &of) {
        if (auto made = PIS::makeExportReceipt(manifest, of, vault.root, {}); !made)
            std::printf("receipt failed: %s\n", qPrintable(made.error().message));
    };
    ::malloc_trim(0);
    // The peak is taken before the timed runs and right after the heap was trimmed: memory freed
    // by earlier runs but kept by the allocator could be reused and hide part of the growth.
    double peak = extraPeakMegabytes([&] { receiptOf(result); });
    printStats("  makeExportReceipt", timedAfterReset(runs, [] {}, [&] { receiptOf(result); }), 40);
    std::printf("%-40s %.1f MB extra peak\n", "  memory", peak);

    // The consistency check takes the value returned here, so one receipt is written first,
    // outside the timing.
    const QString sidecar = PIS::writeExportReceipt(manifest, result, vault.root, {}).value();
    const auto check = [&] {
        if (auto report = PIS::verifyExportConsistency(manifest, result, sidecar, vault.root, options, {}); !report)
            std::printf("check failed: %s\n", qPrintable(report.error().message));
    };
    printStats("  verifyExportConsistency", timedAfterReset(runs, [] {}, check), 40);
    printStats("  includedContentDigest", timedAfterReset(runs, [] {}, [&] {
                   (void)PIS::includedContentDigest(manifest);
               }),
               40, 3);

    // Grows the manifest by whole copies of the original sections, each copy under its own path
    // prefix so that no path repeats between copies. With 3,000 sections, copy 1 gives 6,000 and
    // copy 2 gives 9,000, which ends the loop. The original must hold at least one section for the
    // list to grow.
    ManuscriptAssemblyManifest large = manifest;
    for (int copy = 1; large.sections.size() < 9000; ++copy) {
        // Taken by value because the path is changed, and read from `manifest` rather than
        // `large`, which is being appended to inside the loop.
        for (ManuscriptAssemblySection section : manifest.sections) {
            section.relativePath = QStringLiteral("副本%1/").arg(copy) + section.relativePath;
            large.sections.append(section);
        }
    }
    // Whole copies can overshoot: 3,001 sections would reach 9,003, and the cut brings that back
    // to exactly 9,000.
    large.sections.resize(9000);
    printStats("  encodeManifestJSON, 9000 sections", timedAfterReset(runs, [] {}, [&] {
                   (void)PIS::encodeManifestJSON(large);
               }),
               40);

    // A 300 MB output, written once in 16 MB pieces.
    const QString big = dir.filePath(QStringLiteral("导出/大.pdf"));
    {
        // The inner scope closes the file, and so flushes it, before the receipt is made from it.
        QFile file(big);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QByteArray piece(16 << 20, 'x');
        // Whole pieces are written until 300 MB is reached or passed. Since 300 / 16 is 18.75,
        // that takes 19 pieces, 304 MB in all.
        for (qint64 written = 0; written < 300LL << 20; written += piece.size())
            file.write(piece);
    }
    // Only the output path changes; the other fields still describe the DOCX, so the file itself
    // is what sets this measurement apart from the first one.
    ManuscriptBuildResult bigResult = result;
    bigResult.outputURL = big;
    ::malloc_trim(0);
    peak = extraPeakMegabytes([&] { receiptOf(bigResult); });
    printStats("  makeExportReceipt, 300 MB", timedAfterReset(runs, [] {}, [&] { receiptOf(bigResult); }), 40);
    std::printf("%-40s %.1f MB extra peak\n", "  memory", peak);
    // Frees the disk space before the remaining measurements; the temporary folder would otherwise
    // hold it until the end.
    QFile::remove(big);

    BenchApp app;
    ManuscriptTopic &topic = app.model().manuscript();
    // Twenty times the usual number of calls, 100 with the default 5 runs, for a call short enough
    // to afford it. No vault is shown in this application model.
    printStats("  currentManuscriptTemplateSnapshot", timedAfterReset(runs * 20, [] {}, [&] {
                   (void)topic.currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf);
               }),
               40, 4);
}

// The worker's job for `output` in `format`, as `exportManuscript` fills it.
ManuscriptExportJob jobFor(BenchApp &app, ManuscriptExportFormat format, const QString &output)
{
    // Everything is read from the application model, so the vault must be shown in `app` before a
    // job is built. The finished job holds what the worker needs and can be run repeatedly.
    ManuscriptExportJob job;
    job.vaultRoot = app.model().vault().projectRoot();
    job.options = app.model().manuscript().manuscriptBuildOptions();
    // Set after the copy, since the options taken from the topic carry whatever format is current
    // there.
    job.options.format = format;
    job.templateSnapshot = app.model().manuscript().currentManuscriptTemplateSnapshot(format);
    job.outputPath = output;
    job.bookSettings = app.model().typst().typstBookSettings();
    job.templateCode = app.model().typst().typstTemplateCode();
    return job;
}

// Calls the worker function directly on the calling thread, so its time is the export's own,
// without the save panel, the pool or the event loop.
bool runWorker(const ManuscriptExportJob &job)
{
    const ManuscriptExportOutcome outcome = ManuscriptTopic::performManuscriptExport(job);
    if (outcome.error)
        std::printf("export failed: %s\n", qPrintable(outcome.error->message));
    return !outcome.error;
}

// The export flow over a generated vault of `chapters` chapters.
void benchFlow(int chapters, int runs, bool pdf)
{
    // Declared before `app` so that it is destroyed after it: the model must not outlive the vault
    // folder it has open.
    QTemporaryDir dir;
    const GeneratedVault vault = makeVault(dir, chapters);
    BenchApp app;
    app.showGeneratedVault(vault);
    ManuscriptTopic &manuscript = app.model().manuscript();
    const QString outputs = dir.filePath(QStringLiteral("导出"));
    (void)QDir().mkpath(outputs);
    const auto label = [chapters](const char *format) {
        return QStringLiteral("worker end to end, %1, %2 chapters").arg(QLatin1String(format)).arg(chapters);
    };

    // The 300-chapter size stands for the PDF case alone and is run once instead of sampled; with
    // PDF turned off there is nothing left to do at this size.
    if (chapters == 300) {
        if (!pdf)
            return;
        const ManuscriptExportJob job = jobFor(app, ManuscriptExportFormat::pdf, outputs + QStringLiteral("/书.pdf"));
        QElapsedTimer timer;
        timer.start();
        const bool written = runWorker(job);
        std::printf("%s: %s %.2f s (target <= 12 s, load %s)\n", qPrintable(label("PDF")), written ? "" : "FAILED",
                    double(timer.elapsed()) / 1000.0, qPrintable(loadAverage()));
        return;
    }

    // Targets in milliseconds for 1,000, 3,000 and, as the remaining case, 5,000 chapters. A new
    // size in the callers' lists would fall into the last value unless it gets a case here.
    const double docxTarget = chapters == 1000 ? 280 : chapters == 3000 ? 900 : 1600;
    const ManuscriptExportJob docx = jobFor(app, ManuscriptExportFormat::docx, outputs + QStringLiteral("/书.docx"));
    printStatsAgainst(qPrintable(label("DOCX")),
                      timedAfterReset(
                          runs, [] {}, [&] { runWorker(docx); }),
                      docxTarget, 52);
    // The text formats, the panel, the main-thread gaps and the readiness inspection are measured
    // at 3,000 chapters only.
    if (chapters != 3000)
        return;
    for (const auto &[format, name] :
         {std::pair{ManuscriptExportFormat::markdown, "Markdown"},
          std::pair{ManuscriptExportFormat::plainText, "plain text"}, std::pair{ManuscriptExportFormat::json, "JSON"},
          std::pair{ManuscriptExportFormat::html, "HTML"}}) {
        const ManuscriptExportJob job = jobFor(app, format, outputs + QStringLiteral("/书.") + fileExtension(format));
        printStatsAgainst(qPrintable(label(name)),
                          timedAfterReset(
                              runs, [] {}, [&] { runWorker(job); }),
                          900, 52);
    }

    // Up to the panel: the call until the save panel asks (then cancelled).
    // Cold: the content cache forgotten and the identity store touched.
    const QString identityStore = vault.root + QStringLiteral("/.norvelle/chapter_identity.json");
    // Brings back the state of a first call: the cached contents are dropped from memory and from
    // disk, and the identity store gets a new modification time, so whatever was kept under its
    // old stamp no longer matches.
    const auto forgetKept = [&] {
        FileContentCache::forgetVault(vault.root);
        QFile::remove(vault.root + QStringLiteral("/.norvelle/file_cache.json"));
        QFile identities(identityStore);
        // ReadWrite opens without truncating, so the old content can still be read before it is
        // written back.
        if (identities.open(QIODevice::ReadWrite)) {
            const QByteArray held = identities.readAll();
            // Reading left the position at the end; without the seek the bytes would be appended
            // and the store would hold its content twice.
            identities.seek(0);
            identities.write(held); // the same bytes, a new stamp
        }
    };
    int panels = 0;
    // Times one call from its start to the moment the save panel is requested. The clock is read
    // inside the panel handler, so work after the cancellation is not counted, and returning no
    // path keeps an export from starting. The result stays -1 when the panel was never reached.
    const auto upToPanel = [&] {
        QElapsedTimer timer;
        timer.start();
        double ms = -1;
        app.answerSavePanel([&](const UserPrompt::SavePanel &) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            ++panels;
            return std::nullopt;
        });
        manuscript.exportManuscript(ManuscriptExportFormat::docx);
        return ms;
    };
    // Makes `runs` + 1 calls and drops the first as a warm-up. Calls that never reached the panel
    // are left out too, so the -1 marker cannot distort the statistics.
    const auto panelStats = [&](bool cold) {
        std::vector<double> samples;
        for (int i = 0; i <= runs; ++i) {
            // Done before `upToPanel` starts its timer, so the cost of forgetting is not part of
            // the cold figure.
            if (cold)
                forgetKept();
            const double ms = upToPanel();
            if (i > 0 && ms >= 0)
                samples.push_back(ms);
        }
        return statsOf(samples);
    };
    const Stats warm = panelStats(false);
    const Stats cold = panelStats(true);
    // The total counts both series with their warm-ups: 5 runs make 2 × 6 = 12 calls. A lower
    // first number means that some calls stopped before the panel.
    std::printf("exportManuscript: %d of %d calls reached the panel (status %s)\n", panels, 2 * (runs + 1),
                qPrintable(manuscript.manuscriptBuildStatus()));
    printStatsAgainst("exportManuscript up to the panel, warm", warm, 200, 52);
    printStatsAgainst("exportManuscript up to the panel, cold", cold, 800, 52);

    // The main thread while the worker exports: a 1 ms timer's longest gap
    // from the call's return until the finish handler has run, and apart
    // the last gap, the one that holds the finish handler.
    std::vector<double> gaps;
    std::vector<double> lastGaps;
    // The status text is the only signal used here for a running export, so this prefix must match
    // what `exportManuscript` sets.
    const auto running = [&] { return manuscript.manuscriptBuildStatus().startsWith(QStringLiteral("正在后台导出")); };
    for (int i = 0; i < 2 * runs; ++i) {
        app.answerSavePanel([&](const UserPrompt::SavePanel &) {
            return std::optional<QString>(outputs + QStringLiteral("/流程.docx"));
        });
        manuscript.exportManuscript(ManuscriptExportFormat::docx);
        // Without this test the first heartbeat would find nothing running, end the loop at once
        // and record a gap of 0 for an export that never ran.
        if (!running()) {
            std::printf("export did not start: %s\n", qPrintable(manuscript.manuscriptBuildStatus()));
            break;
        }
        QEventLoop loop;
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer heartbeat;
        // Asks for millisecond accuracy, so that a long gap means a busy main thread and not slack
        // in the timer.
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        // Each tick measures the time since the previous one. While the export runs, the gap
        // competes for the longest; the first tick that finds it finished belongs to the finish
        // handler and is kept apart. With ticks at 1, 2, 14 and 15 ms and the finish seen at 19
        // ms, the longest gap is 12 ms and the last one 4 ms.
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (!running()) {
                lastGaps.push_back(double(now - last) / 1e6);
                loop.quit();
            } else {
                longest = std::max(longest, now - last);
            }
            last = now;
        });
        // Started right before the timer, with `last` at 0, so the wait for the first tick counts
        // as a gap like the others.
        clock.start();
        heartbeat.start();
        // Runs the main thread's events, the heartbeat and the finish handler among them, until a
        // tick sees the export finished.
        loop.exec();
        gaps.push_back(double(longest) / 1e6);
    }
    std::printf("export through the window: %s\n", qPrintable(manuscript.manuscriptBuildStatus()));
    std::printf("  each export's longest gap:");
    for (const double gap : gaps)
        std::printf(" %.1f", gap);
    std::printf(" ms\n");
    printStatsAgainst("longest main-thread gap while the worker runs", statsOf(gaps), 30, 52);
    printStatsAgainst("  the gap holding the finish handler", statsOf(lastGaps), 30, 52);

    // One untimed call first, so that the timed ones find the warm state the label promises.
    manuscript.inspectManuscriptReadiness();
    printStatsAgainst("inspectManuscriptReadiness, warm",
                      timedAfterReset(
                          runs, [] {}, [&] { manuscript.inspectManuscriptReadiness(); }),
                      250, 52);
    (void)waitForPoolTasks(-1);
}

// The delivery freshness of a 1,000-chapter Markdown delivery on the main
// thread: with the delivered file checked (the export noted its hash), and
// the call after the file was touched, which hands the hash to the pool
// (then the time until that check lands, off the main thread).
void benchFreshness(int runs)
{
    QTemporaryDir dir;
    const GeneratedVault vault = makeVault(dir, 1000);
    BenchApp app;
    app.showGeneratedVault(vault);
    ManuscriptTopic &manuscript = app.model().manuscript();
    const QString output = dir.filePath(QStringLiteral("导出/交稿.md"));
    (void)QDir().mkpath(QFileInfo(output).absolutePath());
    // The panel is answered with a fixed path, so the export below goes through the normal flow
    // without a user.
    app.answerSavePanel([&](const UserPrompt::SavePanel &) { return std::optional<QString>(output); });
    manuscript.exportManuscript(ManuscriptExportFormat::markdown);
    (void)runUntil([&] { return !manuscript.manuscriptBuildStatus().startsWith(QStringLiteral("正在后台导出")); });
    // The receipt artifact is the proof that the delivery exists; the status text alone would not
    // tell success from failure once the export has stopped running.
    const std::optional<AIWorkflowArtifact> receipt = manuscript.latestManuscriptExportReceiptArtifact();
    if (!receipt) {
        std::printf("freshness: export failed: %s\n", qPrintable(manuscript.manuscriptBuildStatus()));
        return;
    }
    // Taken once and used for every call below, so the manuscript side stays constant and only the
    // delivered file's stamp changes.
    const ManuscriptAssemblyManifest manifest = manuscript.manuscriptBuildPreview().assemblyManifest;
    std::printf("delivery of %lld sections, %.1f MB: %s\n", qlonglong(manifest.sections.size()), megabytes(output),
                qPrintable(manuscript.manuscriptDeliveryFreshness(*receipt, manifest).status));
    printStatsAgainst("freshness, delivered file checked",
                      timedAfterReset(
                          runs * 20, [] {}, [&] { (void)manuscript.manuscriptDeliveryFreshness(*receipt, manifest); }),
                      2);

    std::vector<double> handOff;
    std::vector<double> landed;
    for (int i = 0; i <= runs; ++i) {
        {
            // The inner scope closes the file before the timer starts, so the write has reached
            // the file system when freshness is asked for.
            QFile file(output);
            if (!file.open(QIODevice::ReadWrite))
                return;
            const QByteArray first = file.read(1);
            // The read moved the position to 1; going back makes the write replace the first byte
            // with itself, which leaves content and size unchanged.
            file.seek(0);
            file.write(first); // the same bytes, a new stamp
        }
        QElapsedTimer timer;
        timer.start();
        // The first call after the touch returns an interim status. The same question is then
        // repeated until the answer differs, which marks the arrival of the pool's hash.
        const QString status = manuscript.manuscriptDeliveryFreshness(*receipt, manifest).status;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        (void)runUntil([&] { return manuscript.manuscriptDeliveryFreshness(*receipt, manifest).status != status; });
        // Measured from the same start as `ms`, so this figure includes the hand-off and is not an
        // addition to it.
        const double until = double(timer.nsecsElapsed()) / 1e6;
        // The first round is a warm-up and is not recorded.
        if (i > 0) {
            handOff.push_back(ms);
            landed.push_back(until);
        }
    }
    printStatsAgainst("freshness, touched file (hash handed off)", statsOf(handOff), 2);
    printStats("  until the check lands (pool)", statsOf(landed), 52);
    std::printf("  afterwards: %s\n", qPrintable(manuscript.manuscriptDeliveryFreshness(*receipt, manifest).status));
    (void)waitForPoolTasks(-1);
}

} // namespace

// Chooses what to run from the flags. `--freshness-only` wins over `--flow-only`, and both return
// before the export loop. Otherwise the DOCX and text measurements come first, then the flow, then
// PDF and LibreOffice, and the freshness last.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 5);
    const bool pdf = !application.arguments().contains(QStringLiteral("--no-pdf"));
    const bool office = !application.arguments().contains(QStringLiteral("--no-office"));
    std::printf("load %s, %d runs\n", qPrintable(loadAverage()), runs);

    const bool docxOnly = application.arguments().contains(QStringLiteral("--docx-only"));
    const bool receiptsOnly = application.arguments().contains(QStringLiteral("--receipts-only"));
    const bool againstPandoc = application.arguments().contains(QStringLiteral("--pandoc"));
    if (application.arguments().contains(QStringLiteral("--freshness-only"))) {
        benchFreshness(runs);
        return 0;
    }
    if (application.arguments().contains(QStringLiteral("--flow-only"))) {
        for (const int chapters : {1000, 3000, 5000, 300})
            benchFlow(chapters, runs, pdf);
        return 0;
    }
    for (const int chapters : {1000, 3000, 5000}) {
        // These two modes need the 3,000-chapter vault only, so the others are skipped before time
        // is spent generating them.
        if ((docxOnly || receiptsOnly) && chapters != 3000)
            continue;
        QTemporaryDir dir;
        const GeneratedVault vault = makeVault(dir, chapters);
        const QString docx = dir.filePath(QStringLiteral("导出/书.docx"));
        if (receiptsOnly) {
            // One export is enough here: the receipt measurements need the finished DOCX on disk,
            // not its timing.
            if (exportVault(vault, ManuscriptExportFormat::docx, docx))
                benchReceipts(vault, dir, docx, runs);
            return 0;
        }
        // Each run writes to the same path, and the last file stays there for the size line and
        // for `benchReceipts`.
        const Stats whole = timedAfterReset(
            runs, [] {}, [&] { exportVault(vault, ManuscriptExportFormat::docx, docx); });
        printStats(qPrintable(QStringLiteral("vault → DOCX, %1 chapters").arg(chapters)), whole, 40);
        std::printf("%-40s %.1f MB\n", "  the DOCX", megabytes(docx));
        if (againstPandoc) {
            // Capped at three runs whatever `--runs` says. The ratio divides pandoc's median by
            // this export's: 3,000 ms against 200 ms prints as 15.0 x.
            const double pandoc = pandocMilliseconds(vault, dir, std::min(runs, 3));
            if (pandoc > 0)
                std::printf("%-40s median %7.2f ms: %.1f x this export\n", "  pandoc, the chapters as one Markdown", pandoc,
                            pandoc / whole.median);
            else
                std::printf("  pandoc missing or failed\n");
            // Ends the program at the first size that gets here, which is 1,000 chapters unless
            // `--docx-only` has skipped to 3,000.
            return 0;
        }
        if (chapters != 3000)
            continue;

        // Loaded once and shared by the steps below, so reading the vault is in none of the
        // writer's figures.
        const QList<ManuscriptDocument> documents = PIS::manuscriptDocuments(vault.root, {});
        const QString alone = dir.filePath(QStringLiteral("导出/单独.docx"));
        // Freed heap given back first, so the peak is the writer's own.
        ::malloc_trim(0);
        const double peak =
            extraPeakMegabytes([&] { (void)PIS::writeDOCXManuscript(QStringLiteral("书"), documents, alone); });
        const Stats writer = timedAfterReset(
            runs, [] {}, [&] { (void)PIS::writeDOCXManuscript(QStringLiteral("书"), documents, alone); });
        printStats("DOCX writer alone, 3000 chapters", writer, 40);
        // CPU time is the difference of two readings around one extra run. It can exceed the
        // elapsed time when several threads work at once.
        const double cpuBefore = cpuMilliseconds();
        (void)PIS::writeDOCXManuscript(QStringLiteral("书"), documents, alone);
        std::printf("%-40s %.0f ms CPU (all threads)\n", "  one more run", cpuMilliseconds() - cpuBefore);
        // Its steps: the document part, the archive at two levels.
        QByteArray part;
        // Every run overwrites `part`, and the last rendering is the input of the archive step, so
        // this must come first.
        const Stats render = timedAfterReset(
            runs, [] {}, [&] { part = PIS::renderDOCXDocumentXML(QStringLiteral("书"), documents); });
        printStats("  word/document.xml", render, 40);
        for (const int level : {1, 6}) {
            const QString file = dir.filePath(QStringLiteral("level.zip"));
            // The first lambda is the reset step: it removes the previous archive, so each run
            // creates its file anew.
            const Stats zip = timedAfterReset(
                runs, [&] { QFile::remove(file); },
                [&] {
                    (void)writeNewZipArchive({{QStringLiteral("word/document.xml"), {part}}}, file, level);
                });
            printStats(qPrintable(QStringLiteral("  deflated at level %1, synced").arg(level)), zip, 40);
            const double cpu = cpuMilliseconds();
            // There is no reset step around this single call, so the archive of the last timed run
            // is removed by hand.
            QFile::remove(file);
            (void)writeNewZipArchive({{QStringLiteral("word/document.xml"), {part}}}, file, level);
            std::printf("%-40s %.0f ms CPU\n", "  one more run", cpuMilliseconds() - cpu);
            std::printf("%-40s %.1f MB → %.1f MB\n", "  sizes", double(part.size()) / 1048576.0, megabytes(file));
        }
        // The peak was measured earlier, but the file's size is read now. The ratio sets them side
        // by side: 12 MB of extra memory for an 8 MB file prints as 1.50×.
        std::printf("%-40s %.1f MB extra peak, file %.1f MB (%.2f×)\n", "  memory", peak, megabytes(alone),
                    peak / megabytes(alone));

        for (const auto &[format, name] :
             {std::pair{ManuscriptExportFormat::markdown, "Markdown"},
              std::pair{ManuscriptExportFormat::plainText, "plain text"},
              std::pair{ManuscriptExportFormat::json, "JSON"}, std::pair{ManuscriptExportFormat::html, "HTML"}}) {
            const QString output = dir.filePath(QStringLiteral("导出/书.") + fileExtension(format));
            // The init-capture gives the lambda an ordinary copy of `format`, because a structured
            // binding cannot be captured directly before C++20.
            const Stats text = timedAfterReset(
                runs, [] {}, [&, format = format] { exportVault(vault, format, output); });
            printStats(qPrintable(QStringLiteral("vault → %1, 3000 chapters").arg(QLatin1String(name))), text, 40);
        }
        benchReceipts(vault, dir, docx, runs);
    }

    if (docxOnly)
        return 0;
    for (const int chapters : {1000, 3000, 5000, 300})
        benchFlow(chapters, runs, pdf);
    if (!pdf && !office)
        return 0;
    for (const int chapters : {300, 1000}) {
        QTemporaryDir dir;
        const GeneratedVault vault = makeVault(dir, chapters);
        if (pdf) {
            const QString output = dir.filePath(QStringLiteral("导出/书.pdf"));
            QElapsedTimer timer;
            timer.start();
            // A single run, since one compilation of this size takes seconds; the load average is
            // printed with it to help judge the figure.
            const bool written = exportVault(vault, ManuscriptExportFormat::pdf, output);
            const double seconds = double(timer.elapsed()) / 1000.0;
            std::printf("vault → PDF, %4d chapters: %s %.2f s, compiler peak %.0f MB, PDF %.1f MB (load %s)\n",
                        chapters, written ? "" : "FAILED", seconds, childPeakMegabytes(), megabytes(output),
                        qPrintable(loadAverage()));
        }
        if (office && chapters == 300) {
            // Placed in the root of the temporary folder, where LibreOffice also writes its 书.pdf;
            // the PDF made by the export lies in 导出 and is not overwritten.
            const QString docx = dir.filePath(QStringLiteral("书.docx"));
            exportVault(vault, ManuscriptExportFormat::docx, docx);
            // The first conversion also makes LibreOffice's profile.
            for (const char *run : {"first (new profile)", "second"}) {
                QProcess soffice;
                QElapsedTimer timer;
                timer.start();
                // The profile folder of its own keeps the conversion apart from the user's
                // settings and from a LibreOffice already open, which would otherwise take over
                // the request. The second round finds this profile ready and so shows the cost
                // without the setup.
                soffice.start(
                    QStringLiteral("soffice"),
                    {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                     QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                     QStringLiteral("--outdir"), dir.path(), docx});
                // Waits up to ten minutes, as Qt's default of 30 seconds could cut off a long
                // conversion. The result is also false when soffice could not be started, and the
                // exit code is looked at only after a real finish.
                const bool finished = soffice.waitForFinished(600'000);
                std::printf("LibreOffice DOCX → PDF, 300 chapters, %s: %s %.2f s, PDF %.1f MB (load %s)\n", run,
                            finished && soffice.exitCode() == 0 ? "" : "FAILED", double(timer.elapsed()) / 1000.0,
                            megabytes(dir.filePath(QStringLiteral("书.pdf"))), qPrintable(loadAverage()));
            }
        }
    }
    benchFreshness(runs);
    return 0;
}
