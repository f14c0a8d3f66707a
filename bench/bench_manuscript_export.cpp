// The manuscript export on synthetic vaults of 3,000-character chapters: the
// whole export from the vault to DOCX at 1,000, 3,000 and 5,000 chapters; at
// 3,000 the DOCX writer alone (documents to file) with its extra peak beside
// the file's size, and the four text formats from the vault; the PDF through
// the real typst command at 300 and 1,000 chapters with the compiler's peak;
// the 300-chapter DOCX converted by LibreOffice. At 3,000 chapters also the
// export receipt of the DOCX and of a 300 MB file (time and extra peak), the
// consistency check of the DOCX, the manifest's encoding at 9,000 sections,
// the included-content digest and the PDF template snapshot.
//
//     bench_manuscript_export [--runs N] [--no-pdf] [--no-office] [--docx-only] [--receipts-only]
//     (default: 5 runs)

#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchMemory.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptExportChecks.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "manuscript/ManuscriptWriters.h"
#include "platform/ZipArchive.h"
#include "typst/TypstBookSettings.h"

namespace PIS = ProjectIntelligenceService;

namespace {

GeneratedVault makeVault(const QTemporaryDir &dir, int chapters)
{
    VaultGeneratorOptions options;
    options.chapterCount = chapters;
    options.charactersPerChapter = 3000;
    return generateVault(dir.filePath(QStringLiteral("书稿%1").arg(chapters)), options);
}

ManuscriptBuildOptions optionsFor(ManuscriptExportFormat format)
{
    ManuscriptBuildOptions options;
    options.format = format;
    return options;
}

bool exportVault(const GeneratedVault &vault, ManuscriptExportFormat format, const QString &output)
{
    const auto written =
        PIS::writeManuscript(vault.root, optionsFor(format), output, TypstBookSettings::defaults(), std::nullopt);
    if (!written)
        std::printf("export failed: %s\n", qPrintable(written.error().error.message));
    return bool(written);
}

double childPeakMegabytes()
{
    struct rusage usage {
    };
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double megabytes(const QString &path)
{
    return double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

// The receipt and the checks of the 3,000-chapter DOCX at `docx`.
void benchReceipts(const GeneratedVault &vault, const QTemporaryDir &dir, const QString &docx, int runs)
{
    const ManuscriptBuildOptions options = optionsFor(ManuscriptExportFormat::docx);
    const ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root, options, {});
    const ManuscriptBuildResult result =
        PIS::manuscriptBuildResult(PIS::manuscriptDocuments(vault.root, options), docx, ManuscriptExportFormat::docx);
    std::printf("%-40s %.1f MB, %lld sections\n", "receipt of the DOCX", megabytes(docx),
                qlonglong(manifest.sections.size()));
    const auto receiptOf = [&](const ManuscriptBuildResult &of) {
        if (auto made = PIS::makeExportReceipt(manifest, of, vault.root, {}); !made)
            std::printf("receipt failed: %s\n", qPrintable(made.error().message));
    };
    ::malloc_trim(0);
    double peak = extraPeakMegabytes([&] { receiptOf(result); });
    printStats("  makeExportReceipt", timedAfterReset(runs, [] {}, [&] { receiptOf(result); }), 40);
    std::printf("%-40s %.1f MB extra peak\n", "  memory", peak);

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

    ManuscriptAssemblyManifest large = manifest;
    for (int copy = 1; large.sections.size() < 9000; ++copy) {
        for (ManuscriptAssemblySection section : manifest.sections) {
            section.relativePath = QStringLiteral("副本%1/").arg(copy) + section.relativePath;
            large.sections.append(section);
        }
    }
    large.sections.resize(9000);
    printStats("  encodeManifestJSON, 9000 sections", timedAfterReset(runs, [] {}, [&] {
                   (void)PIS::encodeManifestJSON(large);
               }),
               40);

    // A 300 MB output, written once in 16 MB pieces.
    const QString big = dir.filePath(QStringLiteral("导出/大.pdf"));
    {
        QFile file(big);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QByteArray piece(16 << 20, 'x');
        for (qint64 written = 0; written < 300LL << 20; written += piece.size())
            file.write(piece);
    }
    ManuscriptBuildResult bigResult = result;
    bigResult.outputURL = big;
    ::malloc_trim(0);
    peak = extraPeakMegabytes([&] { receiptOf(bigResult); });
    printStats("  makeExportReceipt, 300 MB", timedAfterReset(runs, [] {}, [&] { receiptOf(bigResult); }), 40);
    std::printf("%-40s %.1f MB extra peak\n", "  memory", peak);
    QFile::remove(big);

    BenchApp app;
    ManuscriptTopic &topic = app.model().manuscript();
    printStats("  currentManuscriptTemplateSnapshot", timedAfterReset(runs * 20, [] {}, [&] {
                   (void)topic.currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf);
               }),
               40, 4);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 5);
    const bool pdf = !application.arguments().contains(QStringLiteral("--no-pdf"));
    const bool office = !application.arguments().contains(QStringLiteral("--no-office"));
    std::printf("load %s, %d runs\n", qPrintable(loadAverage()), runs);

    const bool docxOnly = application.arguments().contains(QStringLiteral("--docx-only"));
    const bool receiptsOnly = application.arguments().contains(QStringLiteral("--receipts-only"));
    for (const int chapters : {1000, 3000, 5000}) {
        if ((docxOnly || receiptsOnly) && chapters != 3000)
            continue;
        QTemporaryDir dir;
        const GeneratedVault vault = makeVault(dir, chapters);
        const QString docx = dir.filePath(QStringLiteral("导出/书.docx"));
        if (receiptsOnly) {
            if (exportVault(vault, ManuscriptExportFormat::docx, docx))
                benchReceipts(vault, dir, docx, runs);
            return 0;
        }
        const Stats whole = timedAfterReset(
            runs, [] {}, [&] { exportVault(vault, ManuscriptExportFormat::docx, docx); });
        printStats(qPrintable(QStringLiteral("vault → DOCX, %1 chapters").arg(chapters)), whole, 40);
        std::printf("%-40s %.1f MB\n", "  the DOCX", megabytes(docx));
        if (chapters != 3000)
            continue;

        const QList<ManuscriptDocument> documents = PIS::manuscriptDocuments(vault.root, {});
        const QString alone = dir.filePath(QStringLiteral("导出/单独.docx"));
        // Freed heap given back first, so the peak is the writer's own.
        ::malloc_trim(0);
        const double peak =
            extraPeakMegabytes([&] { (void)PIS::writeDOCXManuscript(QStringLiteral("书"), documents, alone); });
        const Stats writer = timedAfterReset(
            runs, [] {}, [&] { (void)PIS::writeDOCXManuscript(QStringLiteral("书"), documents, alone); });
        printStats("DOCX writer alone, 3000 chapters", writer, 40);
        const double cpuBefore = cpuMilliseconds();
        (void)PIS::writeDOCXManuscript(QStringLiteral("书"), documents, alone);
        std::printf("%-40s %.0f ms CPU (all threads)\n", "  one more run", cpuMilliseconds() - cpuBefore);
        // Its steps: the document part, the archive at two levels.
        QByteArray part;
        const Stats render = timedAfterReset(
            runs, [] {}, [&] { part = PIS::renderDOCXDocumentXML(QStringLiteral("书"), documents); });
        printStats("  word/document.xml", render, 40);
        for (const int level : {1, 6}) {
            const QString file = dir.filePath(QStringLiteral("level.zip"));
            const Stats zip = timedAfterReset(
                runs, [&] { QFile::remove(file); },
                [&] {
                    (void)writeNewZipArchive({{QStringLiteral("word/document.xml"), {part}}}, file, level);
                });
            printStats(qPrintable(QStringLiteral("  deflated at level %1, synced").arg(level)), zip, 40);
            const double cpu = cpuMilliseconds();
            QFile::remove(file);
            (void)writeNewZipArchive({{QStringLiteral("word/document.xml"), {part}}}, file, level);
            std::printf("%-40s %.0f ms CPU\n", "  one more run", cpuMilliseconds() - cpu);
            std::printf("%-40s %.1f MB → %.1f MB\n", "  sizes", double(part.size()) / 1048576.0, megabytes(file));
        }
        std::printf("%-40s %.1f MB extra peak, file %.1f MB (%.2f×)\n", "  memory", peak, megabytes(alone),
                    peak / megabytes(alone));

        for (const auto &[format, name] :
             {std::pair{ManuscriptExportFormat::markdown, "Markdown"},
              std::pair{ManuscriptExportFormat::plainText, "plain text"},
              std::pair{ManuscriptExportFormat::json, "JSON"}, std::pair{ManuscriptExportFormat::html, "HTML"}}) {
            const QString output = dir.filePath(QStringLiteral("导出/书.") + fileExtension(format));
            const Stats text = timedAfterReset(
                runs, [] {}, [&] { exportVault(vault, format, output); });
            printStats(qPrintable(QStringLiteral("vault → %1, 3000 chapters").arg(QLatin1String(name))), text, 40);
        }
        benchReceipts(vault, dir, docx, runs);
    }

    if (docxOnly || (!pdf && !office))
        return 0;
    for (const int chapters : {300, 1000}) {
        QTemporaryDir dir;
        const GeneratedVault vault = makeVault(dir, chapters);
        if (pdf) {
            const QString output = dir.filePath(QStringLiteral("导出/书.pdf"));
            QElapsedTimer timer;
            timer.start();
            const bool written = exportVault(vault, ManuscriptExportFormat::pdf, output);
            const double seconds = double(timer.elapsed()) / 1000.0;
            std::printf("vault → PDF, %4d chapters: %s %.2f s, compiler peak %.0f MB, PDF %.1f MB (load %s)\n",
                        chapters, written ? "" : "FAILED", seconds, childPeakMegabytes(), megabytes(output),
                        qPrintable(loadAverage()));
        }
        if (office && chapters == 300) {
            const QString docx = dir.filePath(QStringLiteral("书.docx"));
            exportVault(vault, ManuscriptExportFormat::docx, docx);
            // The first conversion also makes LibreOffice's profile.
            for (const char *run : {"first (new profile)", "second"}) {
                QProcess soffice;
                QElapsedTimer timer;
                timer.start();
                soffice.start(
                    QStringLiteral("soffice"),
                    {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                     QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                     QStringLiteral("--outdir"), dir.path(), docx});
                const bool finished = soffice.waitForFinished(600'000);
                std::printf("LibreOffice DOCX → PDF, 300 chapters, %s: %s %.2f s, PDF %.1f MB (load %s)\n", run,
                            finished && soffice.exitCode() == 0 ? "" : "FAILED", double(timer.elapsed()) / 1000.0,
                            megabytes(dir.filePath(QStringLiteral("书.pdf"))), qPrintable(loadAverage()));
            }
        }
    }
    return 0;
}
