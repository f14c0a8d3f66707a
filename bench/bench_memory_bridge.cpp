// The current-chapter memory bridge and the trust refresh on the memory
// benches' book (3,000 chapters, 3,000 settings, 10,000 engrams, 20,000
// growth candidates), chapter 1,500 open: what the main thread does (the
// snapshot, the refresh's signature and inputs), the whole bridge text warm,
// and whole trust refreshes, each right after the chapter caches were dropped
// as a file-tree refresh drops them (the book has no recorded outline, so
// finding one walks the vault). During the refreshes a 16 ms heartbeat timer
// runs on the main thread and every event the main thread handles is timed:
// the bench prints the missed beats (a gap of two intervals or more), the
// longest gap and the longest main-thread step.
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
#include "memory/AITrustSummary.h"
#include "memory/AssistantTrustRefresh.h"
#include "memory/MemoryBridge.h"
#include "overview/BookStatusTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/VaultTopic.h"

using namespace memory_book;

namespace {

// Times every event the main thread handles (the outermost delivery only):
// timers, queued calls and the pool's results handed back.
class TimedApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    double longestStep = 0;
    QByteArray longestStepWhat;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const int type = int(event->type());
        const QByteArray receiverClass = receiver->metaObject()->className();
        const bool handled = QCoreApplication::notify(receiver, event);
        const double step = double(timer.nsecsElapsed()) / 1e6;
        if (step > longestStep) {
            longestStep = step;
            longestStepWhat = receiverClass + " event " + QByteArray::number(type);
        }
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

// What VaultTopic::refreshFileTree drops of the chapter caches.
void dropChapterCaches(ChaptersTopic &chapters)
{
    chapters.chapterSpecCacheSignature.clear();
    chapters.chapterSpecCache.clear();
    chapters.chapterSpecOutlinePlans.reset();
    chapters.manuscriptRootDirectoriesCache.clear();
    chapters.detectedOutlineCacheKey.clear();
    chapters.containerWorkspaceRevision = chapters.containerWorkspaceRevision() + 1;
}

} // namespace

int main(int argc, char **argv)
{
    TimedApplication application(argc, argv);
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

    // The refresh's main-thread part after a tree refresh: the signature, the
    // outline plans the pool prepared taken over, the snapshot and the inputs.
    std::vector<double> mainParts;
    std::vector<double> preparations;
    for (int i = 0; i < runs; ++i) {
        dropChapterCaches(model.chapters());
        ChaptersTopic::OutlinePlansPreparation prepared;
        if (const auto prepare = model.chapters().outlinePlansPreparation())
            preparations.push_back(millisecondsOf([&] { prepared = prepare(); }));
        mainParts.push_back(millisecondsOf([&] {
            assistantTrustPresentationSignature(model);
            model.chapters().adoptOutlinePlans(std::move(prepared));
            const MemoryContextSnapshot snapshot = memoryContextSnapshot(model);
            aiTrustSummaryInputs(model, int(snapshot.relatedSettings.size()));
        }));
    }
    printStats("refresh: outline plans prepared (pool), after a tree refresh", statsOf(preparations));
    printStats("refresh: main-thread part (signature, plans taken, snapshot, inputs)", statsOf(mainParts));

    // Whole refreshes from the request to the publication, the 120 ms pause
    // included, each after a tree refresh, with the heartbeat running.
    BookStatusTopic &status = model.bookStatus();
    std::vector<double> wholes;
    std::vector<double> requests;
    double longestGap = 0;
    double longestStep = 0;
    QByteArray longestStepWhat;
    int longestStepRun = 0;
    int missedBeats = 0;
    constexpr double kBeat = 16;
    QElapsedTimer beat;
    QTimer heartbeat;
    // A precise timer: a coarse one may fire up to 5 % late by design, which
    // would read as a stall.
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(int(kBeat));
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double gap = double(beat.nsecsElapsed()) / 1e6;
        longestGap = std::max(longestGap, gap);
        if (gap >= 2 * kBeat)
            ++missedBeats;
        beat.restart();
    });
    for (int i = 0; i < runs; ++i) {
        dropChapterCaches(model.chapters());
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
        application.longestStep = 0;
        requests.push_back(millisecondsOf([&] { refreshAssistantTrustPresentations(model, true); }));
        loop.exec();
        heartbeat.stop();
        wholes.push_back(double(whole.nsecsElapsed()) / 1e6);
        if (application.longestStep > longestStep) {
            longestStepWhat = application.longestStepWhat;
            longestStepRun = i + 1;
        }
        longestStep = std::max({longestStep, application.longestStep, requests.back()});
        QObject::disconnect(published);
    }
    printStats("refresh: request to publication, warm (120 ms pause included)", statsOf(wholes));
    printStats("refresh: the request itself (signature, timer)", statsOf(requests));
    std::printf("refreshes: missed heartbeat beats (a gap of 32 ms or more): %d\n", missedBeats);
    std::printf("refreshes: longest main-thread step (one event handled, or the request): %.1f ms (%s, run %d)\n",
                longestStep, longestStepWhat.constData(), longestStepRun);
    std::printf("refreshes: longest gap of the 16 ms heartbeat: %.1f ms (a beat %.1f ms late)\n", longestGap,
                std::max(0.0, longestGap - kBeat));

    // A writing task's bridge: from the call to the hand-back on the main
    // thread (the bridge made on the pool), with the heartbeat running.
    std::vector<double> writingTasks;
    longestGap = 0;
    longestStep = 0;
    missedBeats = 0;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        QElapsedTimer whole;
        whole.start();
        beat.start();
        heartbeat.start();
        application.longestStep = 0;
        const double call = millisecondsOf([&] {
            makeWritingTaskMemoryBridge(model, &loop, QStringLiteral("续写本章"), [&](const QString &) { loop.quit(); });
        });
        loop.exec();
        heartbeat.stop();
        writingTasks.push_back(double(whole.nsecsElapsed()) / 1e6);
        longestStep = std::max({longestStep, application.longestStep, call});
    }
    printStats("writing-task bridge: call to hand-back, warm", statsOf(writingTasks));
    std::printf("writing-task bridges: missed heartbeat beats: %d; longest main-thread step %.1f ms; longest gap "
                "%.1f ms\n",
                missedBeats, longestStep, longestGap);
    std::printf("summary: %s\n", qPrintable(status.cachedAITrustSummaryPresentation().headline));
    std::printf("memory: %s\n", qPrintable(status.cachedMemoryTrustInspectorPresentation().headline));
    return 0;
}
