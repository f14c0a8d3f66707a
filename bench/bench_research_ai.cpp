// The research library's AI work at size, on the main thread: 500 cards with
// texts of about 20 KB and a Story Bible of 2,000 items. The material of one
// card with a 200,000-character text beside a 2 MB settings file, the
// mechanical digest of the whole library (text cache warm) and its write,
// and the write-back of an answer (links, history, summary file, upsert and
// save).
//
//     bench_research_ai [--runs N]   (default 15)

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 15);

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = 30;
    options.settingItemCount = 2000;
    options.researchCardCount = 500;
    options.researchTextCharacters = 7000; // about 20 KB of UTF-8
    GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    const ProjectVaultPaths paths(generated.root);
    if (!writeJSONFile(generated.research, paths.researchIndexFile()))
        qFatal("cannot write the research index");

    BenchApp app;
    app.showGeneratedVault(generated);
    AppModel &model = app.model();
    model.novelSettings().loadNovelSettings(false);
    ResearchTopic &research = model.research();
    research.loadResearchLibrary(true);

    // The material: a long text and a settings file of 2 MB (read as it is).
    {
        QFile settings(paths.novelSettingsFile());
        if (!settings.open(QIODevice::WriteOnly) || settings.write(QString(700000, u'设').toUtf8()) < 0)
            qFatal("cannot write the settings file");
    }
    const ResearchItem card = research.researchLibrary().items.at(250);
    const QString longText = QString(200000, u'漕');
    qsizetype materialLength = 0;
    const Stats material = timedAfterReset(
        runs, [] {}, [&] { materialLength = research.researchAnalysisMaterial(card, longText).size(); });

    // The digest, the text cache warm.
    (void)research.researchDigestMarkdown();
    QString digest;
    const Stats digestBuild = timedAfterReset(runs, [] {}, [&] { digest = research.researchDigestMarkdown(); });
    const ResearchLibraryFileStore store(paths);
    const Stats digestWrite =
        timedAfterReset(runs, [] {}, [&] { (void)store.writeResearchDigest(digest, Clock::now()); });

    // The write-back of an answer for a card of the library.
    const QString answer = QStringLiteral("1. 一句话摘要：押纲制度\n") + QString(3000, u'摘');
    const QString taskText = research.researchAnalysisTask();
    const QString cardText = research.researchText(card);
    const QString cardMaterial = research.researchAnalysisMaterial(card, cardText);
    const PromptRunStart start = model.history().promptRunStart();
    const Stats writeBack = timedAfterReset(
        runs, [] {},
        [&] { (void)research.applyResearchAnalysisResult(card.id, answer, cardText, taskText, cardMaterial, start); });

    std::printf("%lld cards (texts %d characters), %lld settings, load %s\n",
                qlonglong(research.researchLibrary().items.size()), options.researchTextCharacters,
                qlonglong(model.novelSettings().novelSettings().items.size()), qPrintable(loadAverage()));
    printStats("researchAnalysisMaterial (200,000-char text, 2 MB settings)", material);
    std::printf("    material: %lld units\n", qlonglong(materialLength));
    printStats("researchDigestMarkdown, 500 cards, cache warm", digestBuild);
    std::printf("    digest: %lld bytes\n", qlonglong(digest.toUtf8().size()));
    printStats("writeResearchDigest", digestWrite);
    printStats("applyResearchAnalysisResult (links, history, file, save)", writeBack);
    return 0;
}
