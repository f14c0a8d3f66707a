// The manuscript assembly on a synthetic vault: the scan of the vault's text
// files, the collection of the book's candidates (read, cleaned and counted
// in parallel, files in the page cache), their book order, the manifest of
// one section per file encoded and decoded; then the whole build: cold
// (nothing kept), after one chapter was edited, with its preview, the
// readiness and provenance steps alone, the manifest file, and a dated note
// numbered 1,700,000,000 in the body folder. Last, in an application model
// over the same vault: the build preview refresh (forced on the pool after
// one chapter saved, its publication, the rebuild on the main thread warm
// and cold) and the delivery state over 300 workflow runs of 30 artifacts
// each with receipts of every format (freshness, the latest receipt, the
// six per-format lines, the hint).
//
// With `unchanged-open DIR` it times the preview as the program's open of an
// unchanged book builds it (a vault the program opened before, e.g. one of
// `bench_vault_load generate`): each run a new process of its own (nothing
// kept in memory, the vault's file cache read from its file first), the
// default options, no template, through the manifest's comparison with its
// file and the file cache's save; CPU of all threads and wall time, and the
// wall time of the manifest's comparison alone.
//
//     bench_manuscript_assembly [--runs N] [chapters]   (default: 5 runs, 3000 chapters)
//     bench_manuscript_assembly unchanged-open DIR [--runs N]

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchMemory.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/JsonWriter.h"
#include "chapters/BinderOrder.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/VaultSearchSources.h"
#include "app/FileContentCache.h"
#include "chapters/ChapterRecords.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptCandidates.h"
#include "manuscript/ManuscriptReadiness.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/TaskStarter.h"
#include "app/Uuid.h"

#include <QFile>
#include <QProcess>

#include "app/BackgroundWriter.h"
#include "chapters/ChapterIdentity.h"
#include "vault/ProjectVaultPaths.h"

namespace PIS = ProjectIntelligenceService;

namespace {

// One preview of `root` as the open of an unchanged book builds it, in this
// new process: "<cpu ms> <wall ms> <issues> <stores kept|written>".
int previewOnce(const QString &root)
{
    const ProjectVaultPaths paths(root);
    const QStringList stores{paths.manuscriptAssemblyFile(), paths.chapterIdentityFile(),
                             FileContentCache::forVault(root)->filePath()};
    QStringList stampsBefore;
    for (const QString &store : stores)
        stampsBefore.append(fileStampTextOf(store));
    const double cpuBefore = cpuMilliseconds();
    QElapsedTimer wall;
    wall.start();
    waitForBackgroundChapterIdentityReconciliations();
    ManuscriptBuildPreview preview =
        PIS::buildManuscriptPreview(root, ManuscriptBuildOptions(), ManuscriptExportTemplateSnapshot(), {},
                                    PIS::FileCacheSave::byCaller, PIS::IdentityStoreWrite::handedOff);
    BackgroundWriter::flush(paths.chapterIdentityFile());
    QElapsedTimer comparison;
    comparison.start();
    const auto written = PIS::writeAssemblyManifest(preview.assemblyManifest, root);
    const double comparisonMs = double(comparison.nsecsElapsed()) / 1e6;
    (void)FileContentCache::forVault(root)->saveIfChanged();
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpuMs = cpuMilliseconds() - cpuBefore;
    QStringList stampsAfter;
    for (const QString &store : stores)
        stampsAfter.append(fileStampTextOf(store));
    std::printf("%.1f %.1f %lld %s %.2f\n", cpuMs, wallMs, qint64(preview.assemblyManifest.issues.size()),
                written && stampsAfter == stampsBefore ? "kept" : "written", comparisonMs);
    return 0;
}

// `runs` previews of `root`, each in a child process.
int previewAtUnchangedOpen(const QString &root, int runs)
{
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> manifest;
    QString outcome;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--preview-once"), root});
        if (!child.waitForFinished(300'000) || child.exitCode() != 0)
            return 1;
        const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
        if (fields.size() < 4)
            return 1;
        cpu.push_back(fields[0].toDouble());
        wall.push_back(fields[1].toDouble());
        if (fields.size() > 4)
            manifest.push_back(fields[4].toDouble());
        outcome = fields[2] + QStringLiteral(" issues, stores ") + fields[3];
    }
    std::printf("the preview at an unchanged open, %d runs (%s), load %s\n", runs, qPrintable(outcome),
                qPrintable(loadAverage()));
    printStats("  CPU of all threads, ms", statsOf(cpu));
    printStats("  wall, ms", statsOf(wall));
    if (!manifest.empty())
        printStats("  writeAssemblyManifest (the comparison), ms", statsOf(manifest));
    return 0;
}

// One section per candidate, as an assembly writes them.
ManuscriptAssemblyManifest manifestOf(const QList<ManuscriptCandidate> &candidates)
{
    ManuscriptAssemblyManifest manifest = emptyManuscriptAssemblyManifest();
    manifest.sections.reserve(candidates.size());
    qint64 order = 0;
    for (const ManuscriptCandidate &candidate : candidates) {
        ManuscriptAssemblySection section;
        section.order = ++order;
        section.chapterNumber = PIS::chapterNumber(candidate.relativePath);
        section.relativePath = candidate.relativePath;
        section.title = candidate.title;
        section.role = candidate.role;
        section.wordCount = candidate.metrics.words;
        section.characterCount = candidate.metrics.characters;
        section.contentDigest = QString::fromLatin1(
            QCryptographicHash::hash(candidate.relativePath.toUtf8(), QCryptographicHash::Sha256).toHex());
        section.included = candidate.included;
        section.reason = candidate.reason;
        manifest.sections.append(section);
        manifest.includedCount += candidate.included ? 1 : 0;
    }
    manifest.excludedCount = manifest.sections.size() - manifest.includedCount;
    return manifest;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 5);
    int chapters = 3000;
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() >= 2 && arguments[0] == u"--preview-once")
        return previewOnce(arguments[1]);
    if (arguments.size() >= 2 && arguments[0] == u"unchanged-open")
        return previewAtUnchangedOpen(arguments[1], runs);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--runs")
            ++i;
        else
            chapters = arguments[i].toInt();
    }

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = chapters;
    options.charactersPerChapter = 3000;
    options.companionFiles = true;
    const GeneratedVault vault = generateVault(dir.filePath(QStringLiteral("书稿")), options);

    qsizetype scanned = 0;
    const Stats scan = timedAfterReset(runs, [] {}, [&] { scanned = PIS::scanVaultTextFiles(vault.root).size(); });

    // The extra peak first, while the heap holds no earlier collection.
    PIS::CandidateCollection collection;
    const ManuscriptBuildOptions buildOptions;
    const double collectPeak =
        extraPeakMegabytes([&] { collection = PIS::collectCandidates(vault.root, buildOptions); });
    const Stats collect = timedAfterReset(runs, [&] { collection = {}; },
                                          [&] { collection = PIS::collectCandidates(vault.root, buildOptions); });

    // The candidates from the back to the front, sorted again each run:
    // without a Binder Order, and with one that places every chapter body.
    QList<ManuscriptCandidate> reversed = collection.candidates;
    std::reverse(reversed.begin(), reversed.end());
    QList<ManuscriptCandidate> sorting;
    const BinderOrderIndex none;
    const Stats sortPlain = timedAfterReset(runs, [&] { sorting = reversed; },
                                            [&] { PIS::sortCandidates(sorting, none); });
    BinderOrderStore store;
    for (const ManuscriptCandidate &candidate : collection.candidates) {
        if (candidate.role != u"正文")
            continue;
        BinderOrderEntry entry;
        entry.id = candidate.relativePath;
        entry.relativePath = candidate.relativePath;
        entry.sortIndex = store.entries.size() + 1;
        store.entries.append(entry);
    }
    const BinderOrderIndex index = buildBinderOrderIndex(store);
    const Stats sortBinder = timedAfterReset(runs, [&] { sorting = reversed; },
                                             [&] { PIS::sortCandidates(sorting, index); });

    const ManuscriptAssemblyManifest manifest = manifestOf(collection.candidates);
    QByteArray bytes;
    const Stats encode = timedAfterReset(runs, [] {}, [&] {
        json::WriteContext context;
        bytes = json::encodeBytes(manifest, context);
    });
    bool decoded = false;
    const Stats decode = timedAfterReset(runs, [] {}, [&] {
        const Result<ManuscriptAssemblyManifest> read = json::fromJsonBytes<ManuscriptAssemblyManifest>(bytes);
        decoded = read && *read == manifest;
    });

    // The share of the decoding that is Qt's JSON parser.
    const Stats parse = timedAfterReset(runs, [] {}, [&] { decoded = decoded && bool(json::parse(bytes)); });

    // The whole build. Cold: no values kept from an earlier build, in this
    // process or in the vault's file cache, and the identity store written
    // since (so it is read and reconciled in full); the identity digests stay
    // kept, as after any earlier chapter index rebuild.
    const QString fileCache = vault.root + QStringLiteral("/.norvelle/file_cache.json");
    const QString identityStore = vault.root + QStringLiteral("/.norvelle/chapter_identity.json");
    const auto forgetKept = [&] {
        FileContentCache::forgetVault(vault.root);
        QFile::remove(fileCache);
        QFile identities(identityStore);
        if (identities.open(QIODevice::ReadWrite)) {
            const QByteArray held = identities.readAll();
            identities.seek(0);
            identities.write(held); // the same bytes, a new stamp
        }
    };
    const ManuscriptExportTemplateSnapshot noTemplate;
    ManuscriptAssemblyManifest built;
    (void)PIS::buildAssemblyManifest(vault.root, buildOptions, noTemplate); // identities reconciled once
    forgetKept();
    const double buildPeak =
        extraPeakMegabytes([&] { built = PIS::buildAssemblyManifest(vault.root, buildOptions, noTemplate); });
    const Stats buildCold = timedAfterReset(runs, forgetKept, [&] {
        built = PIS::buildAssemblyManifest(vault.root, buildOptions, noTemplate);
    });
    // Nothing changed since the last build.
    (void)PIS::buildAssemblyManifest(vault.root, buildOptions, noTemplate);
    const Stats buildUnchanged = timedAfterReset(runs, [] {}, [&] {
        built = PIS::buildAssemblyManifest(vault.root, buildOptions, noTemplate);
    });
    // One chapter edited before each run; the others' values are kept.
    const QString edited = vault.root + QStringLiteral("/") + built.sections.first().relativePath;
    int edits = 0;
    const auto editOne = [&] {
        QFile file(edited);
        if (file.open(QIODevice::Append))
            file.write(QStringLiteral("\n又一行 %1").arg(++edits).toUtf8());
    };
    (void)PIS::buildAssemblyManifest(vault.root, buildOptions, noTemplate);
    const Stats buildEdited = timedAfterReset(runs, editOne, [&] {
        built = PIS::buildAssemblyManifest(vault.root, buildOptions, noTemplate);
    });
    ManuscriptBuildPreview preview;
    const Stats previewEdited = timedAfterReset(runs, editOne, [&] {
        preview = PIS::buildManuscriptPreview(vault.root, buildOptions, noTemplate);
    });
    // Issues, provenance, verdict and briefing of the built sections.
    const Stats readiness = timedAfterReset(runs, [] {}, [&] {
        const ManuscriptCompileProvenance provenance =
            PIS::makeCompileProvenance(vault.root, built.sections, {}, nullptr);
        QList<ManuscriptAssemblyIssue> issues = PIS::assemblyIssues(built.sections, buildOptions);
        issues += PIS::binderOrderIssues(provenance);
        const PIS::ReadinessVerdict verdict = PIS::readinessVerdict(built.includedCount, issues, buildOptions);
        (void)PIS::assemblyBriefing(built.projectName, buildOptions, built.includedCount, built.excludedCount,
                                    built.wordCount, issues, verdict.level, verdict.summary, provenance, noTemplate);
    });
    const Stats writeManifest = timedAfterReset(runs, [] {}, [&] { (void)PIS::writeAssemblyManifest(built, vault.root); });
    // A dated note in the body folder: chapter 1,700,000,000.
    {
        QFile note(vault.root + QStringLiteral("/") + built.sections.first().relativePath.section(u'/', 0, -2) +
                   QStringLiteral("/1700000000_随笔.md"));
        if (note.open(QIODevice::WriteOnly))
            note.write(QStringLiteral("随笔。").toUtf8());
    }
    const Stats buildNote = timedAfterReset(runs, forgetKept, [&] {
        built = PIS::buildAssemblyManifest(vault.root, buildOptions, noTemplate);
    });

    // The refresh and the delivery state, in a model over the vault.
    BenchApp app;
    app.showGeneratedVault(vault);
    ManuscriptTopic &manuscript = app.model().manuscript();
    (void)manuscript.rebuildManuscriptBuildPreview();
    // Each run starts with the pool idle: the background work the previous
    // one left (the file cache's save after a refresh, the open's own
    // refreshes) is not the measured build's.
    const auto idle = [] { (void)waitForPoolTasks(-1); };
    const Stats rebuildWarm = timedAfterReset(runs, idle, [&] { (void)manuscript.rebuildManuscriptBuildPreview(); });
    const Stats rebuildCold = timedAfterReset(
        runs,
        [&] {
            idle();
            forgetKept();
        },
        [&] { (void)manuscript.rebuildManuscriptBuildPreview(); });
    (void)manuscript.rebuildManuscriptBuildPreview();
    // From the request to the completion on the main thread, one chapter saved before each.
    const Stats refreshSaved = timedAfterReset(
        runs,
        [&] {
            idle();
            editOne();
        },
        [&] {
            // The main thread waits in an event loop, as the application's
            // does: a loop of processEvents calls would spin and take one of
            // the pinned cores from the build.
            bool done = false;
            QEventLoop waiting;
            manuscript.refreshManuscriptBuildPreview(
                true, false, [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
                    done = true;
                    waiting.quit();
                });
            if (!done)
                waiting.exec();
        });
    const ManuscriptBuildPreview published = manuscript.manuscriptBuildPreview();
    const Stats publication = timedAfterReset(runs, [] {}, [&] {
        manuscript.manuscriptBuildPreview = published;
        manuscript.applyManuscriptBuildPreviewStatus(published, std::nullopt);
    });

    // Receipts of the six formats, newest last, then 300 runs of 30 artifacts.
    const ManuscriptAssemblyManifest current = manuscript.manuscriptBuildPreview().assemblyManifest;
    const QList<ManuscriptExportFormat> formats{ManuscriptExportFormat::markdown, ManuscriptExportFormat::plainText,
                                                ManuscriptExportFormat::docx,     ManuscriptExportFormat::html,
                                                ManuscriptExportFormat::json,     ManuscriptExportFormat::pdf};
    QList<AIWorkflowArtifact> receipts;
    for (qsizetype f = 0; f < formats.size(); ++f) {
        const QString relative = QStringLiteral("导出/书稿.") + fileExtension(formats.at(f));
        QFile output(vault.root + u'/' + relative);
        if (output.open(QIODevice::WriteOnly))
            output.write("书稿");
        output.close();
        const ManuscriptBuildResult result{output.fileName(), formats.at(f), current.includedCount, current.wordCount,
                                           current.characterCount};
        (void)PIS::writeExportReceipt(current, result, vault.root, {});
        AIWorkflowArtifact artifact;
        artifact.id = newUuidString();
        artifact.kind = AIWorkflowArtifactKind::manuscriptExportReceipt;
        artifact.status = AIWorkflowArtifactStatus::ready;
        artifact.relativePath = relative + QStringLiteral(".norvelle-export.json");
        artifact.updatedAt = QStringLiteral("2026-12-28 09:%1").arg(10 + f);
        receipts.append(artifact);
    }
    AIWorkflowRunStore runStore;
    for (int r = 0; r < 300; ++r) {
        AIWorkflowRun run;
        run.id = newUuidString();
        run.instruction = QStringLiteral("导出手稿");
        run.updatedAt = QStringLiteral("2026-12-%1 08:00").arg(1 + r % 27, 2, 10, QChar(u'0'));
        for (int a = 0; a < 30; ++a) {
            AIWorkflowArtifact artifact;
            artifact.id = newUuidString();
            artifact.kind = a % 3 == 0 ? AIWorkflowArtifactKind::manuscriptExportReceipt
                                       : AIWorkflowArtifactKind::manuscriptExport;
            artifact.status = AIWorkflowArtifactStatus::ready;
            artifact.relativePath = QStringLiteral("导出/旧稿_%1_%2.md.norvelle-export.json").arg(r).arg(a);
            artifact.updatedAt = run.updatedAt;
            run.artifacts.append(artifact);
        }
        if (r == 299)
            run.artifacts += receipts;
        runStore.runs.append(run);
    }
    app.model().aiRuns().aiWorkflowRuns = runStore;
    const AIWorkflowArtifact newest = receipts.last();
    ManuscriptDeliveryFreshness freshness;
    const Stats freshnessTime =
        timedAfterReset(runs, [] {}, [&] { freshness = manuscript.manuscriptDeliveryFreshness(newest, current); });
    std::optional<AIWorkflowArtifact> latest;
    const Stats latestTime =
        timedAfterReset(runs, [] {}, [&] { latest = manuscript.latestManuscriptExportReceiptArtifact(); });
    QStringList formatLines;
    const Stats formatLinesTime = timedAfterReset(runs, [&] { formatLines.clear(); }, [&] {
        for (ManuscriptExportFormat format : formats)
            formatLines.append(manuscript.latestManuscriptReceiptLine(format));
    });
    ManuscriptDeliveryActionHint hint;
    const Stats hintTime =
        timedAfterReset(runs, [] {}, [&] { hint = manuscript.manuscriptDeliveryActionHint(current, freshness); });
    (void)waitForPoolTasks(-1);

    std::printf("vault: %d chapters, %d files, %.1f MB; %lld text files scanned, %lld candidates (%lld in), "
                "%lld unreadable; manifest %lld sections, %.1f MB, round trip %s\n",
                chapters, vault.files, double(vault.bytes) / 1e6, qint64(scanned),
                qint64(collection.candidates.size()),
                qint64(std::count_if(collection.candidates.cbegin(), collection.candidates.cend(),
                                     [](const ManuscriptCandidate &c) { return c.included; })),
                qint64(collection.unreadablePaths.size()), qint64(manifest.sections.size()),
                double(bytes.size()) / 1e6, decoded ? "equal" : "DIFFERENT");
    printStats("scanVaultTextFiles", scan);
    printStats("collectCandidates (page cache warm)", collect);
    std::printf("%-58s %.1f MB\n", "collectCandidates extra peak", collectPeak);
    printStats("sortCandidates, no Binder Order", sortPlain);
    printStats("sortCandidates, every body in the Binder Order", sortBinder);
    printStats("manifest encodeBytes", encode);
    printStats("manifest decode", decode);
    printStats("  of which the JSON parse", parse);
    std::printf("build: %lld sections, %lld issues, %s\n", qint64(built.sections.size()), qint64(built.issues.size()),
                qPrintable(built.readinessLevel));
    printStats("buildAssemblyManifest, cold", buildCold);
    std::printf("%-58s %.1f MB\n", "buildAssemblyManifest extra peak (cold)", buildPeak);
    printStats("buildAssemblyManifest, nothing changed", buildUnchanged);
    printStats("buildAssemblyManifest, one chapter edited", buildEdited);
    printStats("buildManuscriptPreview, one chapter edited", previewEdited);
    printStats("issues, provenance, verdict and briefing", readiness);
    printStats("writeAssemblyManifest", writeManifest);
    printStats("buildAssemblyManifest, cold, with 1700000000_随笔.md", buildNote);
    printStatsAgainst("refresh, forced, one chapter saved (request to completion)", refreshSaved, 200, 58);
    printStatsAgainst("  its publication on the main thread", publication, 3, 58);
    printStatsAgainst("rebuildManuscriptBuildPreview, warm", rebuildWarm, 200, 58);
    printStatsAgainst("rebuildManuscriptBuildPreview, cold", rebuildCold, 800, 58);
    std::printf("delivery: 300 runs x 30 artifacts; freshness %s (%s), latest %s, hint %s\n",
                qPrintable(freshness.status), qPrintable(freshness.title),
                latest ? qPrintable(latest->relativePath) : "none", qPrintable(hint.status));
    printStatsAgainst("manuscriptDeliveryFreshness", freshnessTime, 3, 58);
    printStatsAgainst("latestManuscriptExportReceiptArtifact", latestTime, 2, 58);
    printStatsAgainst("latestManuscriptReceiptLine, six formats", formatLinesTime, 10, 58);
    printStatsAgainst("manuscriptDeliveryActionHint", hintTime, 1, 58);
    return 0;
}
