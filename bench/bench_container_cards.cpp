// The card scan of container folders on a synthetic book: 3,000 chapters of
// 3,000 characters with their outline and handoff files, ten volumes of 300.
//
//     bench_container_cards [--runs N]   (default 9)

#include <cstdio>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardFacts.h"
#include "vault/VaultTopic.h"

// Builds the vault once, then runs the cases in a fixed order: one volume cold, from cache,
// rebuilt after an edit, then all roots cold and warm. The hit, rebuild and warm cases start from
// the caches left by the case before them, so moving a block changes what it measures.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 9);

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = 3000;
    options.chaptersPerVolume = 300;
    options.charactersPerChapter = 3000;
    options.companionFiles = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);

    BenchApp app;
    VaultTopic &vault = app.model().vault();
    ChaptersTopic &chapters = app.model().chapters();
    // The root and outline path are set directly, so the file tree has to be refreshed after them;
    // the event pass below then lets work queued by the refresh run before timing starts.
    vault.projectRoot = generated.root;
    vault.mainOutlineRelativePath = generated.mainOutlineRelativePath;
    vault.refreshFileTree();
    QCoreApplication::processEvents();

    const QStringList roots = chapters.manuscriptRootDirectories();
    // first() needs a non-empty list, so the generated vault must yield at least one manuscript
    // root.
    const QString volume = roots.first();
    // Both caches go together: with only the cards dropped, the scan could still find chapter
    // texts in the text cache and would not be cold.
    const auto emptyCaches = [&] {
        chapters.containerTextCache.clear();
        chapters.containerCardsCache.clear();
        QCoreApplication::processEvents(); // the hand-offs queued by the last run
    };

    qsizetype cards = 0;
    const Stats cold = timedAfterReset(runs, emptyCaches, [&] { cards = chapters.containerCards(volume).size(); });
    const Stats hit = timedAfterReset(
        runs, [] { QCoreApplication::processEvents(); }, [&] { chapters.containerCards(volume); });

    // One body edited between two scans: its size changes every time.
    const QString edited = generated.root + u'/' + generated.chapterRelativePaths.first();
    const QString original = *TextFile::readUtf8(edited);
    // Each edit starts from the original text, not from the previous edit: the first appends one
    // character, the second two, so no two runs write the same size.
    int edits = 0;
    qint64 readsPerRebuild = 0;
    qint64 readsBefore = 0;
    const Stats rebuild = timedAfterReset(
        runs,
        [&] {
            QCoreApplication::processEvents();
            (void)TextFile::writeUtf8Atomically(edited, original + QString(++edits, u'雨'));
            // Sampled last, after the write, so the difference taken below covers only the scan
            // itself.
            readsBefore = chapters.containerTextCache.fileReads;
        },
        [&] { chapters.containerCards(volume); });
    // readsBefore holds the value from the last reset, so this counts the reads of the last run,
    // not of all runs.
    readsPerRebuild = chapters.containerTextCache.fileReads - readsBefore;

    const auto allRoots = [&] {
        for (const QString &root : roots)
            chapters.containerCards(root);
    };
    // The caches are emptied once before the whole row of roots, not between roots.
    const Stats allCold = timedAfterReset(runs, emptyCaches, allRoots);
    const Stats allWarm = timedAfterReset(runs, [] { QCoreApplication::processEvents(); }, allRoots);

    const QString longChapter = repeatedChapterText(30000);
    qsizetype words = 0;
    // Works on a string in memory, so no file access is part of this figure.
    const Stats wordCount = timedAfterReset(runs, [] {}, [&] { words = cardWordCount(longChapter); });

    std::printf("%d chapters, %d files, %lld manuscript roots; one volume: %lld cards\n", options.chapterCount,
                generated.files, qint64(roots.size()), qint64(cards));
    printStats("one volume, cold (caches empty)", cold);
    printStats("one volume, card-cache hit", hit);
    printStats("one volume, rebuild after one edited body", rebuild);
    std::printf("    files read by the last rebuild: %lld\n", qint64(readsPerRebuild));
    printStats("all roots in a row, cold", allCold);
    printStats("all roots in a row, warm", allWarm);
    printStats("cardWordCount of a 30,000-character chapter", wordCount);
    std::printf("    characters counted: %lld\n", qint64(words));
    (void)TextFile::writeUtf8Atomically(edited, original);
    return 0;
}
