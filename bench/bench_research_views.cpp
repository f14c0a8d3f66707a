// The research panel of the right panel over 500 cards, 200 of them linked
// to the open chapter 12 (each listed, no limit), and the main-outline
// sheet. The panel's first build, an update after a change of one card (and
// the topic's share of it), of the selection, of the filter and of the open
// chapter (200 rows made again), and the rebuilds an editor keystroke causes
// (none); the outline sheet opened and shown.
//
//     ninja -C build bench/bench_research_views && QT_QPA_PLATFORM=offscreen build/bench/bench_research_views [--runs
//     N]

#include <cstdio>

#include <QApplication>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchResearch.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/JsonStore.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchMiniPanel.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"
#include "vault/views/VaultOutlinePromptView.h"

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int runs = runsArgument(application, 15);

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = 30;
    options.settingItemCount = 500;
    options.researchCardCount = 500;
    options.researchTextCharacters = 2000;
    GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    for (qsizetype i = 0; i < generated.research.items.size(); ++i) {
        if (i % 5 < 2)
            generated.research.items[i].relatedChapter = rainyNightLink();
    }
    if (!writeJSONFile(generated.research, ProjectVaultPaths(generated.root).researchIndexFile()))
        qFatal("cannot write the research index");

    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    model.novelSettings().loadNovelSettings(false);
    const CurrentChapterContext chapter = rainyNightChapter();
    model.chapters().currentChapterContext = chapter;
    ResearchTopic &research = model.research();
    research.loadResearchLibrary(true);

    // The topic's share of an update (measured before the panel is there,
    // which would ask for it at the change): the open chapter's cards chosen
    // again after a change of the library.
    const Stats evidence = timedAfterReset(
        runs, [&] { research.researchLibrary.modify([](ResearchLibraryStore &) {}); },
        [&] { (void)research.currentChapterResearchEvidence(); });

    QElapsedTimer clock;
    clock.start();
    auto *panel = new ResearchMiniPanel(model);
    panel->resize(344, 1200);
    panel->show();
    QCoreApplication::sendPostedEvents();
    const double firstBuild = double(clock.nsecsElapsed()) / 1e6;
    const qsizetype rows = panel->rowIDs().size();

    // The update and the layout it asks for, as one turn of the event loop would run them.
    int round = 0;
    const Stats cardChange = timedAfterReset(
        runs, [] {},
        [&] {
            research.researchLibrary.modify([&](ResearchLibraryStore &library) {
                library.items[10].oneLineSummary = QStringLiteral("第%1次整理的摘要").arg(++round);
            });
            QCoreApplication::sendPostedEvents();
        });
    const QList<ResearchItem> &items = research.researchLibrary().items;
    const Stats selection = timedAfterReset(
        runs, [] {},
        [&] {
            research.selectedResearchID = items.at((++round % 200) * 5 / 2).id;
            QCoreApplication::sendPostedEvents();
        });
    // The filter narrows only the fallback list; with the chapter closed it is what shows.
    model.chapters().currentChapterContext = std::nullopt;
    const Stats filter = timedAfterReset(
        runs, [] {},
        [&] {
            research.researchFilterText = (++round % 2) ? QStringLiteral("雨") : QString();
            QCoreApplication::sendPostedEvents();
        });
    model.chapters().currentChapterContext = chapter;
    const Stats chapterChange = timedAfterReset(
        runs, [&] { model.chapters().currentChapterContext = std::nullopt; },
        [&] {
            model.chapters().currentChapterContext = chapter;
            QCoreApplication::sendPostedEvents();
        });

    const int before = panel->rebuildCount();
    for (int i = 0; i < 100; ++i)
        model.editor().editorText = QStringLiteral("正文") + QString::number(i);
    const int keystrokeRebuilds = panel->rebuildCount() - before;

    VaultOutlinePromptState prompt;
    prompt.kind = VaultOutlinePromptKind::confirmDetected;
    prompt.detectedRelativePath = QStringLiteral("00_大纲与设定/Synopsis.md");
    prompt.title = QStringLiteral("确认主纲要");
    prompt.message = QStringLiteral("系统判断 `00_大纲与设定/Synopsis.md` 是这个 vault 的主纲要入口文件。");
    prompt.detail = QStringLiteral("确认后会把它设为当前主纲要。");
    model.vault().vaultOutlinePrompt = prompt;
    const Stats sheet = timedAfterReset(
        runs, [] {},
        [&] {
            auto *view = new VaultOutlinePromptView(model);
            view->resize(620, 420);
            view->show();
            QCoreApplication::sendPostedEvents();
            delete view;
        });

    std::printf("%lld cards, %lld rows listed, load %s\n", qlonglong(items.size()), qlonglong(rows),
                qPrintable(loadAverage()));
    std::printf("%-58s %8.2f ms\n", "panel: first build and show", firstBuild);
    printStatsAgainst("panel update: one card changed", cardChange, 16);
    printStats("  of it: currentChapterResearchEvidence after a change", evidence, 52);
    printStatsAgainst("panel update: selection moved", selection, 16);
    printStatsAgainst("panel update: filter (chapter closed, 6 rows)", filter, 16);
    printStatsAgainst("panel update: the open chapter (200 rows)", chapterChange, 16);
    std::printf("rebuilds after 100 editor keystrokes: %d\n", keystrokeRebuilds);
    printStatsAgainst("outline sheet: built and shown", sheet, 50);
    delete panel;
    return 0;
}
