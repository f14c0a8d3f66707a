// The chapter card projection on a synthetic book: 3,000 chapters with their
// outline and handoff files and a binder order naming every chapter.
//
//     bench_chapter_cards [--runs N]   (default 9)

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "chapters/ChapterCardSearch.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceRecords.h"
#include "overview/BookStatusRecords.h"
#include "vault/VaultTopic.h"

// Opens a generated book and times the life of its chapter card projection: rebuilt from the index
// and saved, loaded back, sorted by the binder order and searched. The steps form a chain on one
// app, since the rebuild makes the cards and the file that the load, the sort and the search then
// use. Rebuild and load are each timed twice, first with a change forced before the call and then
// with none, so each pair shows what an unchanged input saves.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 9);

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.companionFiles = true;
    options.binderOrder = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);

    BenchApp app;
    VaultTopic &vault = app.model().vault();
    ChaptersTopic &chapters = app.model().chapters();
    vault.projectRoot = generated.root;
    vault.mainOutlineRelativePath = generated.mainOutlineRelativePath;
    vault.refreshFileTree();
    QCoreApplication::processEvents();

    // Every rebuild writes: the cards' stamps move on.
    int stamp = 0;
    const auto touchCards = [&] {
        QList<ChapterIndexEntry> index = chapters.chapterIndex();
        ++stamp;
        // The day is 1 + stamp % 28, padded to two digits, so it stays between 01 and 28: stamp 1
        // gives day 02, stamp 27 day 28, stamp 28 day 01. Neighbouring calls never get the same
        // day, so each rebuild finds cards that differ from the saved ones.
        for (ChapterIndexEntry &entry : index)
            entry.updatedAt = QStringLiteral("2025-03-%1 10:00").arg(1 + stamp % 28, 2, 10, QLatin1Char('0'));
        chapters.chapterIndex = index;
    };
    const Stats rebuild = timedAfterReset(runs, touchCards, [&] { chapters.rebuildChapterCardProjection(); });
    const qint64 bytes = QFileInfo(dir.filePath(QStringLiteral("书稿/.norvelle/chapter_cards.json"))).size();
    const Stats unchangedRebuild = timedAfterReset(
        runs, [] {}, [&] { chapters.rebuildChapterCardProjection(); });
    // With the signature cleared, the load cannot tell that the file is the one it read last.
    // Without the reset, later passes would measure the unchanged case timed next.
    const Stats load = timedAfterReset(
        runs, [&] { chapters.chapterCardsLoadSignature.clear(); }, [&] { chapters.loadChapterCardProjection(); });
    const Stats unchangedLoad = timedAfterReset(
        runs, [] {}, [&] { chapters.loadChapterCardProjection(); });

    QList<ChapterCardRecord> reversed(chapters.chapterCards().crbegin(), chapters.chapterCards().crend());
    QList<ChapterCardRecord> sorted;
    // The sort works in place, so the reversed list is copied in again before each call. Otherwise
    // the later passes would sort cards already in order.
    const Stats sort = timedAfterReset(
        runs, [&] { sorted = reversed; }, [&] { chapters.sortChapterCardsByBinderOrder(sorted); });
    BinderOrderAlignment alignment;
    const Stats align = timedAfterReset(
        runs, [] {}, [&] { alignment = chapters.loadBinderOrder(); });
    qsizetype hits = 0;
    const Stats search = timedAfterReset(
        runs, [] {},
        [&] {
            hits = searchChapterCards(chapters.chapterCards(), QStringLiteral("林舟 渡口 雨夜 铜钱 未审阅 正文"), 8)
                       .size();
        });

    std::printf("%d chapters, %lld cards, chapter_cards.json %lld bytes, binder order %lld entries\n",
                options.chapterCount, qint64(chapters.chapterCards().size()), bytes, alignment.entryCount);
    printStats("rebuild from the index and save", rebuild);
    printStats("rebuild, cards unchanged (no write)", unchangedRebuild);
    printStats("load", load);
    printStats("load, file unchanged", unchangedLoad);
    printStats("sortChapterCardsByBinderOrder, 3,000 reversed", sort);
    printStats("loadBinderOrder", align);
    printStats("searchChapterCards, 6 terms", search);
    std::printf("    hits: %lld\n", qint64(hits));
    return 0;
}
