// The project overview snapshot on a whole book: the builder (reading every
// file, with every file's results kept, after two files changed), the
// synchronous rebuild with its write, an unchanged cache load, the
// background refresh's publication on the main thread, the reference
// completions and the refresh after a chapter is finalized.
//
//     bench_project_overview [--runs N] [--chapters N] [--settings N]
//     (defaults: 7 runs, 3,000 chapters with outlines and handoffs, 2,000 Story Bible items)

#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/TaskStarter.h"
#include "intelligence/FinalizationRefresh.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/VaultTopic.h"

namespace {

template <typename F>
Stats timed(int runs, F &&work)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return statsOf(samples);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 7);
    VaultGeneratorOptions options;
    options.chapterCount = intArgument(application, u"--chapters", 3000);
    options.companionFiles = true;
    options.settingItemCount = intArgument(application, u"--settings", 2000);

    QTemporaryDir dir;
    const GeneratedVault generated = generateVault(dir.path(), options);
    std::printf("vault: %d chapters with outlines and handoffs, %d files, %.1f MB, %lld Story Bible items\n",
                options.chapterCount, generated.files, double(generated.bytes) / 1e6,
                qlonglong(generated.settings.items.size()));

    ProjectIntelligenceSnapshot snapshot;
    ProjectIntelligenceService::buildSnapshotWith(generated.root, 0, 0, nullptr); // page cache warm
    printStats("buildSnapshot, every file read (warm page cache)", timed(runs, [&] {
                   snapshot = ProjectIntelligenceService::buildSnapshotWith(generated.root, 0, 0, nullptr);
               }));
    std::printf("  %lld files, %lld chapters, %lld words, %lld tags, %lld warnings\n", qlonglong(snapshot.totalFiles),
                qlonglong(snapshot.chapterCount), qlonglong(snapshot.totalWords), qlonglong(snapshot.tags.size()),
                qlonglong(snapshot.warnings.size()));
    // The vault's kept results: the files must have settled before they are kept.
    QThread::msleep(100);
    ProjectIntelligenceService::buildSnapshot(generated.root, 0, 0);
    printStats("buildSnapshot, nothing changed", timed(runs, [&] {
                   snapshot = ProjectIntelligenceService::buildSnapshot(generated.root, 0, 0);
               }));
    // What an accepted Memory Delta leaves: the chapter's handoff and the
    // book-wide handoff written (outside the timing).
    {
        const QString handoff = generated.root + u'/' +
                                generated.chapterRelativePaths.last().chopped(3) + QStringLiteral("_交接记录.md");
        const QString bookWide = generated.root + QStringLiteral("/00_大纲与设定/交接记录.md");
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            QDir().mkpath(QFileInfo(bookWide).path());
            for (const QString &path : {handoff, bookWide}) {
                QFile file(path);
                if (!file.open(QIODevice::Append))
                    qFatal("cannot write %s", qPrintable(path));
                file.write(QStringLiteral("\n## AI 记忆增量 %1\n青岚把信交给了无名。\n").arg(i).toUtf8());
            }
            QElapsedTimer timer;
            timer.start();
            snapshot = ProjectIntelligenceService::buildSnapshot(generated.root, 0, 0);
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        printStats("buildSnapshot after two files changed", statsOf(samples));
    }
    printStats("writeSnapshot", timed(runs, [&] {
                   snapshot.generatedAt = QString::number(QDateTime::currentMSecsSinceEpoch()); // new bytes each time
                   (void)ProjectIntelligenceService::writeSnapshot(snapshot, generated.root);
               }));

    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    model.novelSettings().novelSettings = generated.settings;
    model.research().researchLibrary = generated.research;
    IntelligenceTopic &intelligence = model.intelligence();

    // The caller's wait: the build and the write run on the pool (on the
    // main thread when the pool is busy), scoping and signals in between.
    printStats("rebuildProjectIntelligence (synchronous: build, scope, signals, write)",
               timed(runs, [&] { intelligence.rebuildProjectIntelligence(); }));
    intelligence.loadProjectIntelligenceCache(false);
    printStats("loadProjectIntelligenceCache, file unchanged", timed(runs * 10, [&] {
                   intelligence.loadProjectIntelligenceCache(true);
               }));

    // The publication on the main thread: scoping, the Story Bible's signals
    // and the cap over a base snapshot.
    const ProjectIntelligenceSnapshot base = ProjectIntelligenceService::buildSnapshot(generated.root, 0, 0);
    printStats("background refresh: publication on the main thread", timed(runs, [&] {
                   intelligence.projectIntelligence = intelligence.finishProjectIntelligenceSnapshot(base);
               }));

    QList<ProjectReferenceCompletion> completions;
    printStats("buildReferenceCompletions", timed(runs, [&] {
                   completions = intelligence.buildReferenceCompletions();
               }));
    std::printf("  %lld completions\n", qlonglong(completions.size()));

    const QString chapter = generated.root + u'/' + generated.chapterRelativePaths.last();
    printStats("refreshAfterChapterFinalization (returns)", timed(runs, [&] {
                   refreshAfterChapterFinalization(model, chapter);
               }));
    // Let the background work it started finish before the vault goes.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    waitForPoolTasks();
    return 0;
}
