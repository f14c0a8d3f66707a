// The Story Bible's store and operations at book size.
//
// A store of 5,000 items (about 3 MB): strict decode, encode and write, the
// list of one kind; an extraction answer of 300 payloads parsed; the
// extraction's main-thread part before the call on the 3,000-chapter bench
// vault. Then a 3,000-chapter book's Story Bible (3,000 timeline events, 800
// characters, 400 hooks, about 6 MB): load, unchanged reload, save, the
// structured summary with its health signals, a confirm of 300 candidates
// (counting its writes and follow-up rounds), the cached Codex, gate and
// status lines.
//
//   ninja -C build bench/bench_story_bible && build/bench/bench_story_bible [runs]

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchProvider.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/JsonStore.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/SettingExtraction.h"
#include "settings/StoryBibleFollowUps.h"
#include "settings/StoryBibleOrder.h"
#include "support/MemoryKeychain.h"
#include "support/ScriptedHttpServer.h"
#include "support/ScriptedProvider.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/StoryBibleFileStore.h"
#include "vault/VaultTopic.h"

namespace {

// Times Story Bible work on generated data and prints the statistics together at the end, so a
// failed check stops the program before any figure appears. Simple measurements go through
// timedAfterReset, which takes a step that prepares state and a step to time. The extraction and
// the confirm have loops of their own, since one must wait for its run to finish and the other
// counts follow-up rounds. Order matters: the unchanged reload relies on the load before it, and
// the confirm and the status lines each start from the book put back in memory.
const QString kStoryBibleKey = QStringLiteral("sk-bench-StoryBible0123456789abcdef");

// Counts the rounds instead of syncing the Storygraph and leaves the backup empty, so neither
// job's real cost enters the timings. Both bench apps share one instance, and the counter is not
// reset between them.
struct CountingFollowUps final : StoryBibleFollowUps {
    int rounds = 0;
    void syncStorygraphFromSources() override { ++rounds; }
    void runAutomaticBackupIfDue() override {}
};

// Deals the kinds out in turn, so their counts differ by one at most. The running index i also
// goes to the item builder, which keeps the items distinct across kinds.
NovelSettingsStore mixedStore(int count, qsizetype textLength)
{
    NovelSettingsStore store;
    const QList<NovelSettingKind> kinds = allCases<NovelSettingKind>();
    for (int i = 0; i < count; ++i)
        store.items.append(storyBibleBenchItem(kinds.at(i % kinds.size()), i, textLength));
    return store;
}

// Builds a model's answer as a line of prose followed by a fenced JSON array, so the parser has to
// find the array first. A count of 0 gives an empty array.
QString payloadAnswer(int count)
{
    QStringList payloads;
    for (int i = 0; i < count; ++i) {
        // The first arg fills each %1 with the index and the second fills %2 with the summary, so
        // payload 7 has the title 人物7 and the aliases 阿7 and 小7.
        payloads.append(QStringLiteral("{\"title\": \"人物%1\", \"status\": \"草稿\", \"summary\": \"%2\", "
                                       "\"aliases\": [\"阿%1\", \"小%1\"], \"identity\": \"记录员\", "
                                       "\"stateHistory\": [{\"chapter\": \"第%1章\", \"summary\": \"登场\"}], "
                                       "\"sourceOfTruth\": \"第%1章正文\"}")
                            .arg(i)
                            .arg(repeatedChapterText(200)));
    }
    return QStringLiteral("以下是结果：\n```json\n[") + payloads.join(QStringLiteral(",\n")) + QStringLiteral("]\n```");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without an argument there are 21 runs. Text that is not a number converts to 0 and is raised
    // to 1, as is a negative count.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;

    // ---- a store of 5,000 items
    QTemporaryDir dir;
    const QString storePath = dir.filePath(QStringLiteral("novel_settings.json"));
    const NovelSettingsStore store = mixedStore(5000, 40);
    if (!writeJSONFile(store, storePath)) {
        std::fprintf(stderr, "could not write the store\n");
        return 1;
    }
    // Read once, outside the timing, so the decode figure below covers parsing without the disk.
    const QByteArray bytes = *TextFile::readBytes(storePath, kStoreReadLimit);
    const Stats decode = timedAfterReset(runs, [] {}, [&] {
        if (!decodeStoreBytes<NovelSettingsStore>(bytes, storePath))
            std::abort();
    });
    QTemporaryDir writeVault;
    const StoryBibleFileStore writer{ProjectVaultPaths(writeVault.path())};
    // Removing the file first means that no run finds the one written by the run before.
    const Stats write = timedAfterReset(runs, [&] { QFile::remove(writer.paths().novelSettingsFile()); }, [&] {
        if (!writer.writeNovelSettingsStore(store))
            std::abort();
    });
    const Stats ofKind = timedAfterReset(runs, [] {}, [&] {
        if (novelSettingItems(store.items, NovelSettingKind::characters).isEmpty())
            std::abort();
    });
    const QString answer = payloadAnswer(300);
    const Stats parse = timedAfterReset(runs, [] {}, [&] {
        // Checking for exactly 300 makes a parse that drops payloads abort instead of passing as a
        // fast one.
        if (parseNovelSettingExtraction(answer, NovelSettingKind::characters)->size() != 300)
            std::abort();
    });

    // ---- the extraction's set-up on the bench vault
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")));
    // Declared before the bench app, which keeps a pointer to it, so it is destroyed after the
    // app.
    MemoryKeychain keychain;
    BenchApp bench(&keychain);
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);
    NovelSettingsTopic &settings = model.novelSettings();
    auto followUps = std::make_shared<CountingFollowUps>();
    settings.followUps = followUps;
    ScriptedHttpServer server;
    // An empty array as the answer leaves the extraction no candidates to stage, so the runs do
    // not pile up results.
    server.setResponder([](const RecordedHttpRequest &) {
        return ScriptedHttpResponse::json(200, chatCompletionAnswer(QStringLiteral("[]")));
    });
    if (!server.listen() || !confirmBenchConnection(model.aiProvider(), server, kStoryBibleKey))
        return 1;
    settings.loadNovelSettings(true);
    std::vector<double> setups;
    // Makes one run more than asked for and drops the first: 21 runs mean 22 extractions and 21
    // figures.
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        settings.extractNovelSettings();
        // Taken as soon as the call returns, so it holds only the work done on this thread before
        // the answer is awaited.
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!settings.settingExtractionRun) {
            std::fprintf(stderr, "no extraction started: %s\n", qPrintable(settings.novelSettingsStatus()));
            return 1;
        }
        // The answer arrives through the event loop. Waiting for the run to clear keeps the next
        // extraction from starting while this one is still open.
        while (settings.settingExtractionRun)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The runtime cools the lane for nothing here; the next run may start at once.
        if (i > 0)
            setups.push_back(ms);
    }

    // ---- a 3,000-chapter book's Story Bible, in a vault of its own (the
    // save's file tree refresh then lists a few files only)
    QTemporaryDir bookVault;
    BenchApp bookBench;
    AppModel &bookModel = bookBench.model();
    GeneratedVault bookGenerated;
    bookGenerated.root = bookVault.path();
    bookBench.showGeneratedVault(bookGenerated);
    NovelSettingsTopic &bookSettings = bookModel.novelSettings();
    bookSettings.followUps = followUps;
    const QString bookFile = ProjectVaultPaths(bookVault.path()).novelSettingsFile();
    const NovelSettingsStore book = storyBibleBookStore();
    if (!writeJSONFile(book, bookFile))
        return 1;
    const qint64 bookBytes = QFileInfo(bookFile).size();
    // Clearing the signature makes each run read the file again. The last run leaves it set, which
    // the unchanged reload below depends on.
    const Stats load = timedAfterReset(runs, [&] { bookSettings.novelSettingsLoadSignature.clear(); },
                                       [&] { bookSettings.loadNovelSettings(true); });
    const Stats reload = timedAfterReset(runs, [] {}, [&] { bookSettings.loadNovelSettings(true); });
    const StoryBibleFileStore bookFiles{ProjectVaultPaths(bookVault.path())};
    // Each run adds one letter to the first item's notes, so the store differs from the file on
    // disk. The timed step calls the file store directly and so leaves out the topic's own save
    // steps.
    const Stats save = timedAfterReset(runs, [&] {
        bookSettings.novelSettings.modify([](NovelSettingsStore &s) { s.items.first().notes += QLatin1Char('x'); });
    }, [&] {
        if (!bookFiles.writeNovelSettingsStore(bookSettings.novelSettings()))
            std::abort();
    });
    const Stats summary = timedAfterReset(runs, [] {}, [&] { (void)bookSettings.storyBibleSummaryForPrompt(6); });

    QList<NovelSettingItem> candidates;
    for (int i = 0; i < 300; ++i)
        candidates.append(storyBibleBenchItem(NovelSettingKind::characters, i * 3, 160)); // half match stored titles
    std::vector<double> confirms;
    int rounds = 0;
    for (int i = 0; i <= runs; ++i) {
        // A confirm changes the store and uses up the staged candidates, so both are put back
        // before each run, outside the timing.
        bookSettings.novelSettings = book;
        bookSettings.stageNovelSettingCandidates(candidates, NovelSettingKind::characters);
        // The counter runs on across confirms, so one confirm's rounds are the difference from
        // this value. The figure printed is that of the last run.
        const int roundsBefore = followUps->rounds;
        QElapsedTimer timer;
        timer.start();
        bookSettings.confirmPendingNovelSettingCandidates();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i == 0)
            continue;
        confirms.push_back(ms);
        rounds = followUps->rounds - roundsBefore;
    }

    // The confirms above changed the store and emptied the staging. Both are restored, and one
    // untimed Codex call then fills the cache that the lines are timed against.
    bookSettings.novelSettings = book;
    bookSettings.stageNovelSettingCandidates(candidates, NovelSettingKind::characters);
    (void)bookSettings.storyBibleCodexSummaryLine();
    const Stats lines = timedAfterReset(runs, [] {}, [&] {
        (void)bookSettings.storyBibleStatusLine();
        (void)bookSettings.storyBibleBoundaryLines();
        (void)bookSettings.storyBibleGateLine();
    });

    std::printf("store of %lld items: %.1f MB\n", qint64(store.items.size()), double(bytes.size()) / 1e6);
    printStats("strict decode (target <= 150 ms)", decode);
    printStats("encode and write (target <= 150 ms)", write);
    printStats("items of one kind, sorted (target <= 15 ms)", ofKind);
    printStats("parse an answer of 300 payloads (target <= 20 ms)", parse);
    printStats("extraction before the call, 3,000 chapters (target <= 16 ms)", statsOf(setups));
    std::printf("book Story Bible: %lld items, %.1f MB\n", qint64(book.items.size()), double(bookBytes) / 1e6);
    printStats("load (target <= 250 ms)", load);
    printStats("unchanged reload (target <= 1 ms)", reload, 58, 3);
    printStats("save, write only (target <= 150 ms)", save);
    printStats("summary for prompts, 6 per section (target <= 20 ms)", summary);
    printStats("confirm 300 candidates (target <= 60 ms)", statsOf(confirms));
    // Follow-ups run once per successful write.
    std::printf("  writes and follow-up rounds per confirm: %d\n", rounds);
    printStats("Codex, gate and status lines, cached (target <= 1 ms)", lines, 58, 3);
    return 0;
}
