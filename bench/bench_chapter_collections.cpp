// The chapter collections, the smart queue, the collection hits, the board
// filters and the worklist hand-off on a synthetic book: 3,000 chapters with
// their outline and handoff files, a 3,000-row master outline and 15 MB of
// story memory files.
//
//     bench_chapter_collections [--runs N]   (default 9)

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/chat/ChatServices.h"
#include "chapters/ChapterCardSearch.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceRecords.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// About `bytes` (UTF-8) of memory-store text naming the chapters in turn.
QString memoryText(const QStringList &chapters, qint64 bytes)
{
    QString text;
    qint64 written = 0;
    // Counts UTF-8 bytes, since a QString's size counts UTF-16 units and a Chinese character here
    // is one unit but three bytes. The text ends on a whole record and so overshoots by less than
    // one record. The chapter list must not be empty, because its size is the divisor for the
    // index.
    for (qsizetype i = 0; written < bytes; ++i) {
        // The source keeps the part of the chapter path before its first slash and adds a file
        // name numbered by i: for i = 0 and a path A/b.md it becomes A/旧稿0.md. When i passes the
        // last chapter, the folders start over while the numbers go on.
        const QString line =
            QStringLiteral("- id: episode-%1\n  source: %2\n  summary: 林舟在渡口与师兄交换铜钱，雨夜未停，众人各怀心事。\n")
                .arg(i)
                .arg(chapters[i % chapters.size()].section(u'/', 0, 0) + QStringLiteral("/旧稿%1.md").arg(i));
        written += line.toUtf8().size();
        text += line;
    }
    return text;
}

} // namespace

// Writes the memory files before the app opens the book, then works in order: the cards are
// projected, the collections are rebuilt, and the searches read the result. The board filter
// follows on a single volume, timed four times with different caches dropped, and the worklist
// hand-off comes last. A memory file that cannot be opened or written ends the run with exit code
// 1 before anything is timed.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 9);

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.companionFiles = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    const ProjectVaultPaths paths(generated.root);
    qint64 memoryBytes = 0;
    for (const QString &file : {paths.memoryEpisodesFile(), paths.memoryEngramsFile(), paths.memoryHierarchyFile()}) {
        const QString text = memoryText(generated.chapterRelativePaths, 5 * 1024 * 1024);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0)
            return 1;
        out.close();
        // The size is taken after close, when the buffered bytes have reached the file.
        memoryBytes += QFileInfo(file).size();
    }

    BenchApp app;
    ChaptersTopic &chapters = app.model().chapters();
    app.showGeneratedVault(generated);
    QCoreApplication::processEvents();
    chapters.rebuildChapterCardProjection();

    // Every timed rebuild writes: the file is taken as someone else's.
    const Stats rebuild = timedAfterReset(
        runs, [&] { chapters.chapterCollectionsLastWritten.reset(); },
        [&] { chapters.rebuildChapterCollections(QStringLiteral("bench")); });
    const qint64 fileBytes = QFileInfo(paths.chapterCollectionsFile()).size();
    // Nothing is reset here, so chapterCollectionsLastWritten stays as the last forced rebuild
    // left it, and the call can recognise its own file.
    const Stats unchangedRebuild = timedAfterReset(
        runs, [] {}, [&] { chapters.rebuildChapterCollections(QStringLiteral("bench")); });

    QString hint;
    const Stats queue = timedAfterReset(
        runs, [] {}, [&] { hint = chapterSmartQueueHint(app.model(), QStringLiteral("下一步写什么")); });
    qsizetype hits = 0;
    const Stats search = timedAfterReset(
        runs, [] {},
        [&] {
            hits = searchChapterCollections(chapters.chapterCollections(), QStringLiteral("下一步写什么 伏笔 交接"), 6)
                       .size();
        });

    // One volume folder: 300 cards.
    const QString volume = generated.root + u'/' + generated.chapterRelativePaths.first().section(u'/', 0, 0);
    // Fetched once and shared by the filter passes below, so building the board is not part of
    // their times.
    const QList<ContainerCard> cards = chapters.containerCards(volume);
    qsizetype kept = 0;
    // The four filter measurements share this one call, so they differ only in the caches their
    // reset steps drop.
    const auto filter = [&] { kept = chapters.filterContainerCards(cards, ContainerChapterFilter::needsAction).size(); };
    // The resets run before each pass and not just once, because a single filter call fills these
    // caches again.
    const Stats cold = timedAfterReset(
        runs,
        [&] {
            chapters.containerTextCache.clear();
            chapters.chapterCardProjectionCache.reset();
            chapters.memoryEvidenceCache.reset();
            chapters.chapterCommitStoreCache.reset();
        },
        filter);
    // Only the projection is dropped. The filter has to build it anew, but can take the chapter
    // text, the memory evidence and the commits from the caches the previous pass filled.
    const Stats warm = timedAfterReset(
        runs, [&] { chapters.chapterCardProjectionCache.reset(); }, filter);
    // As every pass was before the evidence text was kept: the memory files read again.
    const Stats rereadEvidence = timedAfterReset(
        runs,
        [&] {
            chapters.chapterCardProjectionCache.reset();
            chapters.memoryEvidenceCache.reset();
        },
        filter);
    // The projection made by the last pass above is still in place, which makes this the cheapest
    // of the four cases.
    const Stats unchanged = timedAfterReset(runs, [] {}, filter);

    // Made once, outside the clock, from all the cards of the volume. The hand-off receives its
    // address, so it must outlive the timed calls.
    const ChapterMemoryStatusResolver resolver = chapters.chapterCardProjectionInputs(cards);
    // mid returns what there is when the volume holds fewer than 36 cards, so a smaller book
    // shortens the worklist instead of failing.
    const QList<ContainerCard> worklist = cards.mid(0, 36);
    const Stats handOff = timedAfterReset(
        runs, [] {},
        [&] { chapters.prepareFilteredWorklistPrompt(worklist, ContainerChapterFilter::needsAction, &resolver); });

    std::printf("%d chapters, %lld cards, memory files %lld bytes, chapter_collections.json %lld bytes "
                "(target <= 6 MB), load %s\n",
                options.chapterCount, qint64(chapters.chapterCards().size()), memoryBytes, fileBytes,
                qPrintable(loadAverage()));
    printStatsAgainst("rebuildChapterCollections, outline parse and write", rebuild, 80);
    printStats("rebuildChapterCollections, collections unchanged", unchangedRebuild, 52);
    printStatsAgainst("chapterSmartQueueHint 下一步写什么", queue, 2);
    printStatsAgainst("searchChapterCollections, 3 terms", search, 5);
    printStatsAgainst("filterContainerCards(needsAction), 300 cards, cold", cold, 600);
    printStatsAgainst("filterContainerCards(needsAction), 300 cards, warm", warm, 150);
    printStats("filterContainerCards(needsAction), memory files re-read", rereadEvidence, 52);
    printStatsAgainst("filterContainerCards(needsAction), vault unchanged", unchanged, 20);
    printStatsAgainst("36-card worklist hand-off with its log write", handOff, 30);
    std::printf("    collections %lld, hits %lld, cards kept %lld\n    %s\n", qint64(chapters.chapterCollections().size()),
                qint64(hits), qint64(kept), qPrintable(hint.left(120)));
    return 0;
}
