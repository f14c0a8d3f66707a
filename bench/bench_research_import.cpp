// Research imports at size: a library of 500 cards and a Story Bible of
// 2,000 items. A batch of 50 plain-text files of 1 MB each (copied, read by
// the local reader, linked, traced and stored one after the other) with the
// longest pause of the main thread; the write-back of a 120,000-character
// recognized text with its linking and the library save; the refusal of a
// 2 GB (sparse) file.
//
//     bench_research_import [--runs N] [--files N]   (defaults 5 and 50)

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/JsonStore.h"
#include "research/MarkItDownRunner.h"
#include "research/ResearchImportPipeline.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// About 1 MB of UTF-8: Chinese prose with a setting's name now and then.
QByteArray megabyteOfText(int seed)
{
    const QString sentence = QStringLiteral("雨夜里旧城的码头灯火昏黄，船工说起第%1号仓库的往事。\n").arg(seed);
    QByteArray bytes;
    const QByteArray line = sentence.toUtf8();
    bytes.reserve(1 << 20);
    while (bytes.size() + line.size() <= (1 << 20))
        bytes += line;
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 5);
    const int fileCount = intArgument(application, u"--files", 50);

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = 30;
    options.settingItemCount = 2000;
    options.researchCardCount = 500;
    options.researchTextCharacters = 7000;
    GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    if (!writeJSONFile(generated.research, ProjectVaultPaths(generated.root).researchIndexFile()))
        qFatal("cannot write the research index");

    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    model.novelSettings().loadNovelSettings(false);
    ResearchTopic &research = model.research();
    research.loadResearchLibrary(true);
    // The local reader only: no converter of this machine takes part.
    research.researchConversion = [](const QString &) { return MarkItDownExtractionAttempt{}; };

    QStringList picked;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = dir.filePath(QStringLiteral("资料%1.txt").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(megabyteOfText(i)) < 0)
            qFatal("cannot write a picked file");
        picked << path;
    }

    // The batch: wall time and the main thread's longest pause (1 ms timer).
    std::vector<double> batchMs, gapMs;
    for (int run = 0; run < runs; ++run) {
        const QString expected = QStringLiteral("已导入 %1 条资料").arg(fileCount);
        research.researchStatus = QString();
        QElapsedTimer clock;
        clock.start();
        research.importResearchFiles(picked);
        const double gap = runUntil([&] { return research.researchStatus() == expected; }, 1);
        batchMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        gapMs.push_back(gap);
        // The next run starts from the library of 500 again.
        research.researchLibrary.modify([&](ResearchLibraryStore &library) {
            for (qsizetype i = library.items.size() - 1; i >= 500; --i)
                library.items.removeAt(i);
        });
        (void)research.saveResearchLibrary();
    }

    // The main thread's share of one file: the linking, the trace, the store.
    const QString megabyte = QString::fromUtf8(megabyteOfText(3));
    ResearchItem sample = research.researchLibrary().items.at(50);
    const Stats linking = timedAfterReset(
        runs, [] {}, [&] {
            ResearchItem card = sample;
            research.researchStoryBibleLinks(card, megabyte, card.title);
        });
    const Stats tracing = timedAfterReset(
        runs, [] {}, [&] { (void)research.buildResearchEvidenceTrace(sample, megabyte, std::nullopt); });
    const Stats storing = timedAfterReset(
        runs, [] {}, [&] { (void)research.upsertResearchItem(sample, false, megabyte); });

    // The write-back of a long recognized text into a stored card.
    const QString recognized = QString::fromUtf8(megabyteOfText(7)).left(120000);
    const ResearchItem target = research.researchLibrary().items.at(100);
    ResearchWriteBackOutcome outcome = ResearchWriteBackOutcome::noText;
    const Stats writeBack = timedAfterReset(
        runs * 3, [] {},
        [&] { outcome = research.applyRecognizedResearchText(recognized, target, ResearchTextRoute::localOCR); });

    // A 2 GB file is refused before a byte is read.
    const QString huge = dir.filePath(QStringLiteral("巨大.pdf"));
    {
        QFile file(huge);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(2) << 30))
            qFatal("cannot make the sparse file");
    }
    const ResearchImportPipeline pipeline(generated.root);
    bool refused = false;
    const Stats refusal = timedAfterReset(
        runs * 20, [] {},
        [&] { refused = !pipeline.importFileNow(ResearchItem(), huge, {}).hasValue(); });

    std::printf("%lld cards, %lld settings, %d files of 1 MB, load %s\n",
                qlonglong(research.researchLibrary().items.size()),
                qlonglong(model.novelSettings().novelSettings().items.size()), fileCount, qPrintable(loadAverage()));
    printStatsAgainst("batch of the files (wall)", statsOf(batchMs), 5000);
    printStatsAgainst("main thread: longest pause during the batch", statsOf(gapMs), 30);
    printStats("  of one file: researchStoryBibleLinks over 1 MB", linking);
    printStats("  of one file: buildResearchEvidenceTrace over 1 MB", tracing);
    printStats("  of one file: upsertResearchItem (trace, save)", storing);
    printStatsAgainst("write-back of 120,000 characters (link, trace, save)", writeBack, 120);
    std::printf("    outcome written: %s\n", outcome == ResearchWriteBackOutcome::written ? "yes" : "no");
    printStatsAgainst("2 GB file refused", refusal, 5);
    std::printf("    refused: %s\n", refused ? "yes" : "no");
    return 0;
}
