// The project overview panel on the 3,000-chapter vault with the snapshot a
// book of that size gives (9,000 files, 2,000 tags, 600 references, 500
// warnings):
//  - the panel built, shown and laid out at the right panel's width;
//  - a new snapshot published and the panel redrawn (its cards and the
//    book status refresh that the new snapshot asks for);
//  - the appearance refresh on the main thread, the book status overview
//    rebuilt (its signature cleared before each run).
//
//     ninja -C build bench/bench_project_overview_panel && QT_QPA_PLATFORM=offscreen
//     build/bench/bench_project_overview_panel [--runs N]

#include <memory>

#include <QApplication>
#include <QLayout>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchChat.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/ShellTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusOverviewSource.h"
#include "overview/BookStatusTopic.h"
#include "overview/views/ProjectOverviewPanel.h"

namespace {

// Times the overview panel on made-up snapshots, all in one process and on one model. The data
// comes first: main builds all the snapshots before any timing starts, and a run publishes one by
// assigning it to the intelligence topic's projectIntelligence. The phases depend on their order,
// since the panel left by the last build run is the one that is later redrawn, hidden, shown again
// and given the appearance refresh. The counter next also carries over from the redraw phase to
// the hidden one, so neither phase starts from the snapshot just shown.
ProjectIntelligenceSnapshot bookSizedSnapshot(int stamp)
{
    ProjectIntelligenceSnapshot s;
    // The minute is padded to two digits and wraps at 60: stamp 7 gives 12:07, while stamps 1 and
    // 61 both give 12:01.
    s.generatedAt = QStringLiteral("2026-12-28 12:%1").arg(stamp % 60, 2, 10, QLatin1Char('0'));
    s.totalFiles = 9000;
    s.chapterCount = 3000;
    // The word count keeps two snapshots different where their times coincide: stamps 1 and 61
    // give 9,000,001 and 9,000,061 words.
    s.totalWords = 9000000 + stamp;
    for (int i = 0; i < 9000; ++i)
        s.files.append(ProjectIndexedFile{QStringLiteral("01_正文卷/第%1章.md").arg(i), QStringLiteral("第%1章").arg(i),
                                          QStringLiteral("正文"), 3000});
    for (int i = 0; i < 2000; ++i)
        s.tags.append(ProjectTagEntry{QStringLiteral("人物%1").arg(i),
                                      {},
                                      QStringLiteral("char"),
                                      QStringLiteral("00_大纲与设定/人物.md"),
                                      QStringLiteral("人物")});
    // The last field is false when i is a multiple of three, so 200 of the 600 references have it
    // false and 400 true.
    for (int i = 0; i < 600; ++i)
        s.references.append(ProjectReferenceEntry{QStringLiteral("char"),
                                                  QStringLiteral("人物%1").arg(i),
                                                  QStringLiteral("01_正文卷/第%1章.md").arg(i),
                                                  {},
                                                  i % 3 != 0});
    // Odd entries get one level and even entries the other, 250 warnings of each.
    for (int i = 0; i < 500; ++i) {
        ProjectHealthWarning w;
        w.level = i % 2 ? QStringLiteral("风险") : QStringLiteral("提示");
        w.title = QStringLiteral("第%1章缺少细纲").arg(i);
        w.detail = QStringLiteral("正文存在，但同名细纲文件不存在。");
        w.relativePath = QStringLiteral("01_正文卷/第%1章.md").arg(i);
        s.warnings.append(w);
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = std::max(5, runsArgument(app, 31));
    QTemporaryDir dir;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")));
    BenchApp bench;
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);
    model.shell().rightPanelMode = RightPanelMode::overview;
    std::vector<ProjectIntelligenceSnapshot> snapshots;
    // Index 0 is the starting snapshot and the redraw phase counts up from 1, so the two extra
    // snapshots leave it one to spare: at() would throw on its call number runs + 2.
    for (int i = 0; i < runs + 2; ++i)
        snapshots.push_back(bookSizedSnapshot(i));
    model.intelligence().projectIntelligence = snapshots.front();
    // Warm: the outline's plans kept and the overview built once.
    rebuildBookStatusOverview(model);
    settleBenchEvents();
    std::printf("load average %s\n", qPrintable(loadAverage()));

    std::unique_ptr<ProjectOverviewPanel> panel;
    const Stats built = timedAfterReset(
        runs,
        [&] {
            // The previous panel is destroyed and its remaining events are drained in the reset
            // step, so that the work step pays only for the new panel. On the first run there is
            // no panel and reset() does nothing.
            panel.reset();
            settleBenchEvents();
        },
        [&] {
            panel = std::make_unique<ProjectOverviewPanel>(model);
            panel->resize(344 - 28, 2400);
            panel->show();
            // Qt posts layout requests instead of running them at once. Delivering just this event
            // type, to all receivers, brings the layout into the measured step without running the
            // other queued events; activate() then does whatever layout is still due.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            panel->layout()->activate();
        });
    printStatsAgainst("panel built and laid out (9,000 files)", built, 40);

    int next = 1;
    const Stats redrawn = timedAfterReset(
        runs, [&] { settleBenchEvents(); },
        [&] {
            model.intelligence().projectIntelligence = snapshots.at(next++);
            settleBenchEvents();
        });
    printStatsAgainst("a new snapshot redrawn (with its overview refresh)", redrawn, 16);

    const Stats overviewAlone = timedAfterReset(
        runs, [&] { settleBenchEvents(); },
        [&] {
            // No snapshot is assigned here, so the cards' data stays the same and the figure can
            // be set against the redraw above.
            rebuildBookStatusOverview(model);
            settleBenchEvents();
        });
    printStats("of which: the book status overview rebuilt and shown", overviewAlone);
    panel->hide();
    const Stats cardsAlone = timedAfterReset(
        runs, [&] { settleBenchEvents(); },
        [&] {
            // The modulo is needed because the redraw phase has already moved next close to the
            // end: with 33 snapshots, 32 is the last valid index and 33 wraps to 0. Neighbouring
            // indices still differ, so a run never assigns the snapshot already in place.
            model.intelligence().projectIntelligence = snapshots.at(next++ % snapshots.size());
            settleBenchEvents();
        });
    printStats("of which: the cards of a new snapshot (panel hidden)", cardsAlone);
    panel->show();
    settleBenchEvents();

    const Stats appearance = timedAfterReset(
        runs,
        [&] {
            // The clearing belongs to the reset step. The work step settles no events afterwards,
            // so anything the refresh merely queues is left out of its figure.
            model.bookStatus().bookStatusOverviewCacheSignature.clear();
            settleBenchEvents();
        },
        [&] { ProjectOverviewPanel::refreshAfterAppearance(model); });
    printStatsAgainst("appearance refresh, overview rebuilt", appearance, 20);
    return 0;
}
