// The memory pipeline on the 3,000-chapter vault (3,000 characters each,
// outline and handoff beside every chapter, every chapter finalized):
//  - "确认定稿" of chapter 1500, open in the editor: the confirmation's own
//    writes (snapshot, handoff, book-wide entry, timeline, episode), the
//    refresh after finalization that follows them (file tree and index,
//    overview rebuilt and written, the context index and manuscript preview
//    started in the background, not waited for), and both in one call;
//  - the acceptance of a Memory Delta of that chapter with its projection
//    (the handoff append, the book-wide entry, the engram, the Story Bible
//    merge and its one save, the Storygraph Delta proposal, the file tree,
//    the handoff opened in the editor), a new text each run, the chapter
//    opened again before it (untimed): first while the Storygraph Delta that
//    确认定稿 proposed waits for review (so the graph is neither synced nor proposed
//    again), then with the Storygraph loaded as a vault opening loads it and
//    no delta pending (each run after the last proposal was accepted), where
//    the proposal builds the projection (the count of builds is printed);
//  - the Memory Delta prompt of that chapter: what the main thread takes,
//    what the pool makes of it, and both in one call;
//  - the finalized chapter records of the book;
//  - the whole-book finalization, with the extra peak memory it takes.
// Before each run the background work the previous one started is let finish
// (and its results handed back), so no run pays for another's refreshes.
//
//   ninja -C build bench_memory_pipeline && taskset -c 7 build/bench/bench_memory_pipeline [runs]

#include <cstdio>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include "BenchApp.h"
#include "BenchMemory.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/ChapterMemoryDelta.h"
#include "memory/FinalizedChapters.h"
#include "memory/LongformFinalization.h"
#include "memory/MemoryDeltaConfirm.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/VaultTopic.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.companionFiles = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    BenchApp bench;
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);
    model.aiProvider().onlineAIEnabled = false;
    model.novelSettings().loadNovelSettings(false);

    // Every chapter finalized: its handoff carries the evidence.
    int finalized = 0;
    for (const QString &body : longformChapterBodyFiles(model)) {
        const QString handoff = chapterHandoffURL(model, body);
        const Result<QString> text = TextFile::readUtf8(handoff);
        if (text && TextFile::writeUtf8Atomically(handoff, *text + QStringLiteral("\n- 证据权重：1.00（人工定稿）\n")))
            ++finalized;
    }

    const ChapterWorkflowFiles files = model.chapters().chapterWorkflowFiles(1500, QString());
    model.editor().openFile(files.draft);
    // The pool's work of the last run done and handed back to the main thread.
    const auto nothing = [] {
        do {
            waitForPoolTasks();
            QCoreApplication::sendPostedEvents();
        } while (taskThreadPool().activeThreadCount() > 0);
    };

    std::optional<ChapterFinalizationRecord> record;
    const Stats finalizeOwn = timedAfterReset(runs, nothing, [&] { record = recordChapterFinalization(model); });
    const Stats finalizeRefresh = timedAfterReset(
        runs,
        [&] {
            nothing();
            record = recordChapterFinalization(model);
            nothing();
        },
        [&] { finishChapterFinalization(model, *record); });
    const Stats finalize = timedAfterReset(runs, nothing, [&] { confirmChapterFinalization(model); });
    int round = 0;
    const auto acceptOnce = [&] {
        ++round;
        const QString delta =
            QStringLiteral("# Memory Delta\n\n- 已确认 canon：第%1轮，林舟在码头等到灯灭。\n- 人物状态：林舟留在港城。\n"
                           "- 下一章钩子：谁熄的灯？\n\n```json\n{\"memory_delta\":{\"unit\":\"第1500章\","
                           "\"operations\":[{\"operation\":\"INSERT\",\"memory_key\":\"chapter_delta:第1500章\","
                           "\"confirmed_canon\":\"第%1轮\"}]}}\n```")
                .arg(round);
        confirmMemoryDelta(model, delta, files.draft, files.handoff);
    };
    // The acceptance opens the handoff: the chapter goes back into the editor before the next run.
    const auto draftOpen = [&] {
        model.editor().openFile(files.draft);
        nothing();
    };
    const Stats accept = timedAfterReset(runs, draftOpen, acceptOnce);
    StorygraphTopic &storygraph = model.storygraph();
    storygraph.loadStorygraphStartupCache();
    int projections = 0;
    const Stats acceptSynced = timedAfterReset(
        runs,
        [&] {
            draftOpen();
            storygraph.acceptStorygraphDelta();
            projections = storygraph.storygraphProjectionBuilds;
        },
        acceptOnce);
    projections = storygraph.storygraphProjectionBuilds - projections;
    const QString storygraphLine = storygraph.storygraphStatus();
    const QString handoff = confirmedChapterHandoffURL(model);
    const QString instruction = QStringLiteral("抽取当前章记忆");
    const Stats promptMain = timedAfterReset(
        runs, nothing, [&] { (void)memoryDeltaPromptInputs(model, instruction, files.draft, handoff); });
    const MemoryDeltaPromptInputs inputs = memoryDeltaPromptInputs(model, instruction, files.draft, handoff);
    const Stats promptPool = timedAfterReset(runs, nothing, [&] { (void)memoryDeltaPrompt(inputs); });
    const Stats prompt =
        timedAfterReset(runs, nothing, [&] { (void)memoryDeltaPrompt(model, instruction, files.draft, handoff); });
    qsizetype recordCount = 0;
    const Stats records = timedAfterReset(std::max(1, runs / 4), nothing,
                                          [&] { recordCount = finalizedChapterRecords(model).size(); });
    Stats book;
    double peak = 0;
    {
        const int bookRuns = std::max(1, runs / 7);
        std::vector<double> samples;
        for (int i = 0; i < bookRuns; ++i) {
            QElapsedTimer timer;
            const double extra = extraPeakMegabytes([&] {
                timer.start();
                finalizeWholeBookMemory(model);
                samples.push_back(double(timer.nsecsElapsed()) / 1e6);
            });
            peak = std::max(peak, extra);
        }
        book = statsOf(samples);
    }

    std::printf("vault: %d files; %d chapters finalized; %lld finalized records\n", generated.files, finalized,
                qint64(recordCount));
    printStats("确认定稿: the confirmation's own writes", finalizeOwn, 52, 2);
    printStats("确认定稿: the refresh after finalization", finalizeRefresh, 52, 2);
    printStats("确认定稿: both (background refreshes not waited for)", finalize, 52, 2);
    printStats("accept with projection (a Storygraph Delta pending)", accept, 52, 2);
    printStats("accept with projection (Storygraph synced, proposed)", acceptSynced, 52, 2);
    std::printf("Storygraph after the last acceptance: %s; projections built by it: %d\n",
                qPrintable(storygraphLine), projections);
    printStats("memoryDeltaPrompt: the main thread's part (memoryDeltaPromptInputs)", promptMain, 52, 2);
    printStats("memoryDeltaPrompt: the pool's part (bridge, recall, memory skills)", promptPool, 52, 2);
    printStats("memoryDeltaPrompt: both on one thread", prompt, 52, 2);
    printStats("finalizedChapterRecords", records, 52, 1);
    printStats("whole-book finalization", book, 52, 1);
    std::printf("whole-book finalization: extra peak %.0f MB\n", peak);
    return 0;
}
