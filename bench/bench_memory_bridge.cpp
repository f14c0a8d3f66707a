// The current-chapter memory bridge and the trust refresh on the memory
// benches' book (3,000 chapters, 3,000 settings, 10,000 engrams, 20,000
// growth candidates), chapter 1,500 open: what the main thread does (the
// snapshot, the refresh's signature and inputs), the whole bridge text warm,
// and a whole trust refresh warm with a 16 ms heartbeat timer on the main
// thread, whose longest gap shows any stall.
//
//     ninja -C build bench/bench_memory_bridge
//     taskset -c 3 build/bench/bench_memory_bridge --runs 7

#include <cstdio>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "BenchApp.h"
#include "BenchMemoryBook.h"
#include "BenchStats.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/AIGenerationServices.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "memory/MemoryBridge.h"
#include "overview/AITrustSummary.h"
#include "overview/AssistantTrustRefresh.h"
#include "overview/BookStatusTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/VaultTopic.h"

using namespace memory_book;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int runs = 7;
    const QStringList arguments = application.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < arguments.size())
        runs = arguments.at(at + 1).toInt();

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("雨巷"));
    const MemoryBook book = makeMemoryBook(root);
    QThread::msleep(120); // the kept results wait until the files' last change is 50 ms old

    BenchApp app;
    AppModel &model = app.model();
    model.vault().projectRoot = root;
    model.chapters().chapterIndex = book.index;
    model.novelSettings().novelSettings = book.settings;
    const ChapterIndexEntry &entry = book.index.at(book.index.size() / 2);
    CurrentChapterContext chapter;
    chapter.chapterNumber = entry.number;
    chapter.chapterTitle = entry.title;
    chapter.chapterLabel = QStringLiteral("第%1章《%2》").arg(entry.number).arg(entry.title);
    chapter.documentRole = entry.role;
    chapter.relativePath = entry.relativePath;
    chapter.currentURL = root + u'/' + entry.relativePath;
    chapter.draftURL = chapter.currentURL;
    model.chapters().currentChapterContext = chapter;
    std::printf("vault: %lld chapters, %lld settings, %d engrams, %d growth candidates, %.1f MB; chapter %lld open\n",
                qint64(book.index.size()), qint64(book.settings.items.size()), kEngrams, kGrowthCandidates,
                double(folderBytes(root)) / 1024 / 1024, qint64(entry.number));

    // Warm-up: the first bridge builds the hierarchy and reads the memory files.
    const double first = millisecondsOf(
        [&] { currentChapterMemoryBridgeText(memoryContextSnapshot(model), QStringLiteral("上下文包"), 6); });
    std::printf("first bridge (cold caches): %.1f ms\n", first);

    std::vector<double> snapshots;
    std::vector<double> bridges;
    for (int i = 0; i < runs; ++i) {
        MemoryContextSnapshot snapshot;
        snapshots.push_back(millisecondsOf([&] { snapshot = memoryContextSnapshot(model); }));
        bridges.push_back(millisecondsOf(
            [&] { currentChapterMemoryBridgeText(snapshot, QStringLiteral("上下文包"), 6); }));
    }
    printStats("bridge: main-thread snapshot", statsOf(snapshots));
    printStats("bridge: the text on the snapshot, warm", statsOf(bridges));

    std::vector<double> mainParts;
    for (int i = 0; i < runs; ++i)
        mainParts.push_back(millisecondsOf([&] {
            assistantTrustPresentationSignature(model);
            const MemoryContextSnapshot snapshot = memoryContextSnapshot(model);
            aiTrustSummaryInputs(model, int(snapshot.relatedSettings.size()));
        }));
    printStats("refresh: main-thread part (signature, snapshot, inputs)", statsOf(mainParts));

    // Whole refreshes from the request to the publication, the 120 ms pause
    // included, with the heartbeat running.
    BookStatusTopic &status = model.bookStatus();
    std::vector<double> wholes;
    double longestGap = 0;
    QElapsedTimer beat;
    QTimer heartbeat;
    // A precise timer: a coarse one may fire up to 5 % late by design, which
    // would read as a stall.
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(16);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, double(beat.nsecsElapsed()) / 1e6);
        beat.restart();
    });
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        const QMetaObject::Connection published =
            QObject::connect(&status, &Topic::changed, &loop, [&](const PublishedBase *property) {
                if (property == &status.cachedAITrustSummaryPresentation)
                    loop.quit();
            });
        QElapsedTimer whole;
        whole.start();
        beat.start();
        heartbeat.start();
        refreshAssistantTrustPresentations(model, true);
        loop.exec();
        heartbeat.stop();
        wholes.push_back(double(whole.nsecsElapsed()) / 1e6);
        QObject::disconnect(published);
    }
    printStats("refresh: request to publication, warm (120 ms pause included)", statsOf(wholes));
    std::printf("longest gap of the 16 ms heartbeat during the refreshes: %.1f ms (a beat %.1f ms late)\n", longestGap,
                std::max(0.0, longestGap - 16));

    // A writing task's bridge: from the call to the hand-back on the main
    // thread (the bridge made on the pool), with the heartbeat running.
    std::vector<double> writingTasks;
    longestGap = 0;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        QElapsedTimer whole;
        whole.start();
        beat.start();
        heartbeat.start();
        makeWritingTaskMemoryBridge(model, &loop, QStringLiteral("续写本章"), [&](const QString &) { loop.quit(); });
        loop.exec();
        heartbeat.stop();
        writingTasks.push_back(double(whole.nsecsElapsed()) / 1e6);
    }
    printStats("writing-task bridge: call to hand-back, warm", statsOf(writingTasks));
    std::printf("longest gap of the 16 ms heartbeat during the writing-task bridges: %.1f ms\n", longestGap);
    std::printf("summary: %s\n", qPrintable(status.cachedAITrustSummaryPresentation().headline));
    std::printf("memory: %s\n", qPrintable(status.cachedMemoryTrustInspectorPresentation().headline));
    return 0;
}
