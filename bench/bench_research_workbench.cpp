// The research workbench over generated libraries: its first paint with 500
// cards (and whether the delayed load reads the unchanged index again), a
// filter keystroke with 5,000 cards, the arrangement switch across 720 and
// 1,180 px, and a keystroke in a 120,000-character extracted text.
//
//     ninja -C build bench/bench_research_workbench && QT_QPA_PLATFORM=offscreen build/bench/bench_research_workbench
//     [--runs N]

#include <cstdio>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/JsonStore.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchWorkbenchEditorPane.h"
#include "research/views/ResearchWorkbenchListPane.h"
#include "research/views/ResearchWorkbenchView.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// Writes a generated vault with its research index to a temporary folder, then times the workbench
// reading it. The first paint runs in a scope of its own with a separate app and library, so
// nothing of it is left when the larger library is built. The three later measurements share one
// view over 5,000 cards. Most steps change the research topic or a widget and then deliver the
// posted events inside the timed step, so the view's reaction counts. The order matters: the
// library is loaded before the view exists, and an item is selected before its text is put in the
// editor.
GeneratedVault library(QTemporaryDir &dir, int cards)
{
    VaultGeneratorOptions options;
    options.chapterCount = 10;
    options.researchCardCount = cards;
    options.researchTextCharacters = 2000;
    GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    // The index has to be on disk before the vault is shown, because the load that follows works
    // from the vault. A failed write ends the program, so no figures are printed for a missing
    // library.
    if (!writeJSONFile(generated.research, ProjectVaultPaths(generated.root).researchIndexFile()))
        qFatal("cannot write the research index");
    return generated;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int runs = runsArgument(application, 15);

    double firstPaint = 0;
    QString signatureKept;
    {
        // Declared before the app and the view, so it is destroyed after them and the vault's
        // files outlive everything that may still use them.
        QTemporaryDir dir;
        GeneratedVault generated = library(dir, 500);
        BenchApp app;
        app.showGeneratedVault(generated);
        ResearchTopic &research = app.model().research();
        research.loadResearchLibrary(true);
        // Taken after the explicit load. A different value once the view has opened and its events
        // have run means that the opening loaded the index again.
        const QString before = research.researchLibraryLoadSignature;
        QElapsedTimer clock;
        clock.start();
        ResearchWorkbenchView view(app.model());
        view.show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        firstPaint = double(clock.nsecsElapsed()) / 1e6;
        signatureKept = research.researchLibraryLoadSignature == before ? QStringLiteral("yes") : QStringLiteral("no");
    }

    QTemporaryDir dir;
    GeneratedVault generated = library(dir, 5000);
    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    ResearchTopic &research = model.research();
    research.loadResearchLibrary(true);
    ResearchWorkbenchView view(model);
    view.show();
    QCoreApplication::sendPostedEvents();

    int round = 0;
    const Stats filter = timedAfterReset(
        runs, [] {},
        [&] {
            view.listPane()->filterField()->setText(QString());
            // Odd rounds set a filter and even rounds clear it, so the figures mix narrowing the
            // list with refilling it to all cards.
            research.researchFilterText = (++round % 2) ? QStringLiteral("雨") : QString();
            QCoreApplication::sendPostedEvents();
        });
    const Stats arrangement = timedAfterReset(
        runs, [] {},
        [&] {
            // The counter runs on from the filter rounds, which only shifts the starting width.
            // Remainders 0, 1 and 2 give 600, 900 and 1,200, so consecutive calls never ask for
            // the same width, and going from 1,200 back to 600 crosses both limits at once.
            view.arrangeFor((++round % 3 == 0) ? 600 : (round % 3 == 1) ? 900 : 1200);
            QCoreApplication::sendPostedEvents();
        });

    research.selectResearchItem(research.researchLibrary().items.first());
    QString text;
    text.reserve(120000);
    // Each line adds 18 characters, so the loop stops after 6,667 lines with 120,006 characters.
    while (text.size() < 120000)
        text += QStringLiteral("雨夜里的港口，旧城医院的值班制度。\n");
    research.researchTextInput = text;
    // Delivers what the new text has posted before timing starts; otherwise the first keystroke
    // would also pay for it.
    QCoreApplication::sendPostedEvents();
    QPlainTextEdit *editor = view.editorPane()->textEditor();
    const Stats keystroke = timedAfterReset(
        runs, [] {},
        [&] {
            editor->insertPlainText(QStringLiteral("字"));
            QCoreApplication::sendPostedEvents();
        });

    std::printf("load %s\n", qPrintable(loadAverage()));
    std::printf("%-58s %8.2f ms\n", "workbench: first paint, 500 cards", firstPaint);
    std::printf("index signature unchanged by the open: %s\n", qPrintable(signatureKept));
    printStatsAgainst("list: filter keystroke, 5,000 cards", filter, 15);
    printStatsAgainst("window: arrangement switch (600/900/1,200 px)", arrangement, 30);
    printStatsAgainst("editor: keystroke in 120,000 characters", keystroke, 16);
    return 0;
}
