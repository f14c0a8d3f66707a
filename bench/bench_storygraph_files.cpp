// The Storygraph's files over a 3,000-chapter vault (300 Story Bible items,
// 80 setting documents, 12 world maps) with a stored projection the size of
// such a book's (3,500 nodes, 4,000 edges, about 5 MB): opening the
// workspace, the cache loads, the save, the chapter index's hook with
// unchanged inputs, the full rebuild and a 20 MB map import.
//
//     bench_storygraph_files [--runs N]

#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStorygraph.h"
#include "VaultGenerator.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphProjection.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/ProjectVaultPaths.h"

// Times the storygraph topic's loads, saves, rebuilds and map import against a generated vault and
// prints the medians as a table. The steps share one model and one vault on disk, so their order
// matters: the large projection is written before the first load, and the rebuild runs before the
// hook that is to find nothing changed. Status lines are copied as soon as a measure ends, since
// later steps may replace them. Failures in setup end the run with 1, while a failed save or
// import is only reported on stderr.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int runs = 9;
    const QStringList arguments = application.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        // A trailing --runs with no value after it is passed over and the default of 9 stays.
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
    }

    // Declared before the app, so it is destroyed after it: the vault folder outlives the model
    // that reads and writes there.
    QTemporaryDir dir;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), storygraphVaultOptions());
    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    model.novelSettings().loadNovelSettings(false);
    StorygraphTopic &graph = model.storygraph();
    const QString storePath = ProjectVaultPaths(generated.root).storygraphFile();
    const StorygraphStore big = storygraphOfABigBook();
    if (!writeJsonValue(*storygraphStoreJson(big), storePath)) {
        std::fprintf(stderr, "cannot write the projection\n");
        return 1;
    }
    std::printf("vault: %d files, %.1f MB; storygraph.json %.1f MB (%lld nodes, %lld edges)\n", generated.files,
                double(generated.bytes) / (1024.0 * 1024.0), double(QFileInfo(storePath).size()) / (1024.0 * 1024.0),
                qint64(big.nodes.size()), qint64(big.edges.size()));

    // The startup load decodes the file: its signature is forgotten each run.
    const auto startupLoad = [&] {
        graph.storygraphCacheLoadSignature.clear();
        graph.loadStorygraphStartupCache();
    };
    // Measured before the unchanged load, which relies on the signature that the last startup load
    // leaves behind.
    const double startupMs = medianMilliseconds(runs, startupLoad);
    const QString startupLine = graph.storygraphStatus();
    const double unchangedMs = medianMilliseconds(runs, [&] { graph.loadStorygraphCache(); });
    const QString unchangedLine = graph.storygraphStatus();

    ShellTopic &shell = model.shell();
    std::vector<double> openTimes;
    // One pass more than asked: pass 0 warms up and is not recorded, so 9 runs open the workspace
    // ten times and keep nine times.
    for (int i = 0; i <= runs; ++i) {
        // Set back before the timer starts, so that each opening begins from the editor and the
        // reset is not counted.
        shell.primaryWorkspaceMode = PrimaryWorkspaceMode::editor;
        QElapsedTimer timer;
        timer.start();
        graph.openStorygraphWorkspace();
        if (i > 0)
            openTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Sorted so that the middle index gives the median: index 4 of 9 times, or the upper of the
    // two middle ones for an even count.
    std::sort(openTimes.begin(), openTimes.end());

    // A save writes changed bytes each run (one title differs).
    int round = 0;
    const double saveMs = medianMilliseconds(runs, [&] {
        StorygraphStore store = graph.storygraph();
        // The counter runs on across the calls, so the title ends in 1, then 2, and no run repeats
        // the bytes of the one before. Copying the store out and back is part of the measured
        // time.
        store.nodes[0].title = QStringLiteral("第1章 雨夜 %1").arg(++round);
        graph.storygraph = store;
        if (!graph.saveStorygraph())
            std::fprintf(stderr, "save failed: %s\n", qPrintable(graph.storygraphStatus()));
    });

    // The rebuild and its parts: the two snapshot builds, the projection.
    const double intelligenceRebuildMs =
        medianMilliseconds(runs, [&] { model.intelligence().rebuildProjectIntelligence(); });
    const double intelligenceRefreshMs =
        medianMilliseconds(runs, [&] { model.intelligence().refreshProjectIntelligenceWithFileTree(); });
    StorygraphStore candidate;
    // The result is kept only for its counts in the report; it is not assigned to the topic.
    const double projectionMs = medianMilliseconds(runs, [&] { candidate = graph.buildStorygraphProjection(); });
    shell.primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
    const double rebuildMs = medianMilliseconds(runs, [&] { graph.rebuildStorygraph(); });
    const QString rebuildLine = graph.storygraphStatus();
    // Taken after the last rebuild and compared after the last hook run, so one check covers all
    // the hook's runs together.
    const QString storedBefore = graph.storygraphFileSignature();
    const double hookMs = medianMilliseconds(runs, [&] { graph.refreshStorygraphAfterChapterIndex(); });
    const bool hookWrote = graph.storygraphFileSignature() != storedBefore;

    // A 20 MB image copied into the maps folder.
    const QString image = dir.filePath(QStringLiteral("大地图.png"));
    // 20 * 1024 * 1024 is 20,971,520 bytes of one repeated letter: only the name is that of a PNG,
    // the content is filler for the copy.
    if (!TextFile::writeAtomically(image, QByteArray(20 * 1024 * 1024, 'm'))) {
        std::fprintf(stderr, "cannot write the image\n");
        return 1;
    }
    // The returned path is relative to the vault root. Each copy is removed within the timed call,
    // so copies do not pile up and the figure includes the removal.
    const double importMs = medianMilliseconds(runs, [&] {
        const Result<QString> copied = graph.copyWorldMapIntoVault(image);
        if (!copied)
            std::fprintf(stderr, "import failed: %s\n", qPrintable(copied.error().message));
        else
            QFile::remove(generated.root + u'/' + *copied);
    });

    std::printf("lines: %s / %s / %s\n", qPrintable(startupLine), qPrintable(unchangedLine), qPrintable(rebuildLine));
    std::printf("projection: %lld nodes, %lld edges; the unchanged hook %s storygraph.json\n",
                qint64(candidate.nodes.size()), qint64(candidate.edges.size()), hookWrote ? "rewrote" : "left");
    std::printf("| measure | median ms |\n|---|---|\n");
    std::printf("| openStorygraphWorkspace from the editor | %.3f |\n", openTimes[openTimes.size() / 2]);
    std::printf("| unchanged cache load (loadStorygraphCache) | %.3f |\n", unchangedMs);
    std::printf("| startup load decoding storygraph.json | %.2f |\n", startupMs);
    std::printf("| saveStorygraph | %.2f |\n", saveMs);
    std::printf("| index hook with unchanged inputs | %.2f |\n", hookMs);
    std::printf("| full rebuild (rebuildStorygraph) | %.2f |\n", rebuildMs);
    // The parts were timed in runs of their own, not inside the rebuild, so they need not add up
    // to its figure.
    std::printf("| of it: projection build | %.2f |\n", projectionMs);
    std::printf("| of it: project intelligence rebuild | %.3f |\n", intelligenceRebuildMs);
    std::printf("| of it: project intelligence refresh | %.3f |\n", intelligenceRefreshMs);
    std::printf("| 20 MB map import (copyWorldMapIntoVault) | %.2f |\n", importMs);
    return 0;
}
