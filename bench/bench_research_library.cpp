// The research library at size: 500 cards with texts of about 20 KB and a
// Story Bible of 2,000 items, chapter 12 open, 50 cards linked to it. The
// index's load, the unchanged load, the save, one upsert with its evidence
// trace, the research list with a one-character filter, the open chapter's
// research and the three status lines.
//
//     bench_research_library [--runs N]   (default 15)

#include <cstdio>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchResearch.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/JsonStore.h"
#include "chapters/ChaptersTopic.h"
#include "memory/MemoryBridge.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/ProjectVaultPaths.h"

// Builds a vault in a temporary folder, shows it in the application's model and times research
// operations on one shared ResearchTopic. Order matters: the loads fill the library that the later
// steps index into, and the saves, upserts and filter leave their changes behind for what follows.
// Each measurement hands timedAfterReset two callables, the first preparing a run and the second
// being the work measured. Results assigned inside the callables keep the value of the last run
// and are printed beside the timings at the end.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 15);

    // Declared before the app, so it is destroyed after it and the vault's folder outlives the
    // model that uses it.
    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = 30;
    options.settingItemCount = 2000;
    options.researchCardCount = 500;
    // A Han character takes three bytes in UTF-8, so 7,000 of them make 21,000 bytes.
    options.researchTextCharacters = 7000; // about 20 KB of UTF-8
    GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    // Cards 0, 10, 20 up to 490 get the link: 500 / 10 = 50 cards.
    for (qsizetype i = 0; i < generated.research.items.size(); i += 10)
        generated.research.items[i].relatedChapter = rainyNightLink();
    const QString index = ProjectVaultPaths(generated.root).researchIndexFile();
    // The links exist only in memory until this write, and the timed loads read the index from
    // disk.
    if (!writeJSONFile(generated.research, index))
        qFatal("cannot write the research index");

    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    model.novelSettings().loadNovelSettings(false);
    const CurrentChapterContext chapter = rainyNightChapter();
    model.chapters().currentChapterContext = chapter;
    ResearchTopic &research = model.research();
    research.selectedResearchID = generated.research.items.at(250).id;

    // Clearing the signature before each run forces a full read; otherwise only the first run
    // could differ from the unchanged load below.
    const Stats load = timedAfterReset(
        runs, [&] { research.researchLibraryLoadSignature = QString(); }, [&] { research.loadResearchLibrary(true); });
    // Relies on the signature left by the last full load, so nothing may touch the library's files
    // in between.
    const Stats unchangedLoad = timedAfterReset(
        runs, [] {}, [&] { research.loadResearchLibrary(true); });
    // A card changed before each save, so every save writes.
    int saved = 0;
    const Stats save = timedAfterReset(
        runs,
        [&] {
            research.researchLibrary.modify(
                [&](ResearchLibraryStore &library) { library.items[10].userNotes = QString::number(++saved); });
        },
        [&] { (void)research.saveResearchLibrary(); });
    // Read once here, so the upsert's time leaves out fetching the text. It comes from card 250,
    // though card 300 is the one stored.
    const QString text = research.researchText(research.researchLibrary().items.at(250));
    int round = 0;
    const Stats upsert = timedAfterReset(
        runs, [] {},
        [&] {
            // Works on a copy; the round number makes the notes differ from the stored card in
            // every run.
            ResearchItem card = research.researchLibrary().items.at(300);
            card.userNotes = QStringLiteral("第%1次整理").arg(++round);
            (void)research.upsertResearchItem(card, false, text);
        });
    // Set once outside the timing, and it stays set for the measurements that follow.
    research.researchFilterText = QStringLiteral("雨");
    qsizetype shown = 0;
    const Stats filtered = timedAfterReset(
        runs, [] {}, [&] { shown = research.visibleResearchItems().size(); });
    qsizetype evidence = 0;
    // After a change of the library: computed afresh.
    const Stats chapterEvidence = timedAfterReset(
        runs, [&] { research.researchLibrary.modify([](ResearchLibraryStore &) {}); },
        [&] { evidence = research.currentChapterResearchEvidence().size(); });
    qsizetype relatedCount = 0;
    const Stats related = timedAfterReset(
        runs, [] {},
        [&] {
            relatedCount = currentChapterRelatedNovelSettings(model.chapters().currentChapterContext(),
                                                              model.novelSettings().novelSettings())
                               .size();
        });
    qsizetype lineLength = 0;
    (void)research.currentChapterResearchEvidence();
    // The untimed call just above has the chapter's evidence computed for the current library, so
    // its cost stays out of the first run.
    const Stats lines = timedAfterReset(
        runs, [] {},
        [&] {
            lineLength = research.researchLocalReadRouteLine().size() + research.researchAIReadRouteLine().size() +
                         research.researchMarkItDownRouteLine().size();
        });

    // The index size is taken from disk here, after the saves and upserts, so it is the final size
    // and not the one first loaded.
    std::printf("%lld cards (texts %d characters), %lld settings, index %lld bytes, load %s\n",
                qlonglong(research.researchLibrary().items.size()), options.researchTextCharacters,
                qlonglong(model.novelSettings().novelSettings().items.size()), qlonglong(QFileInfo(index).size()),
                qPrintable(loadAverage()));
    printStats("loadResearchLibrary (index read)", load);
    printStats("loadResearchLibrary, files unchanged", unchangedLoad);
    printStats("saveResearchLibrary", save);
    printStats("upsertResearchItem with its trace (and the save)", upsert);
    printStats("visibleResearchItems, filter \"雨\"", filtered);
    std::printf("    shown: %lld\n", qlonglong(shown));
    printStats("currentChapterResearchEvidence, after a change", chapterEvidence);
    std::printf("    cards of the chapter: %lld\n", qlonglong(evidence));
    printStats("  of it: currentChapterRelatedNovelSettings", related);
    std::printf("    related settings: %lld\n", qlonglong(relatedCount));
    printStats("the three status lines (library unchanged)", lines);
    std::printf("    characters: %lld\n", qlonglong(lineLength));
    return 0;
}
