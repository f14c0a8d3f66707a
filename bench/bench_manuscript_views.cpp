// The manuscript build card "成书台" on a 3,000-chapter vault with its
// outlines and handoffs (a manifest of 9,000 sections) and 300 workflow runs
// of 30 artifacts each, receipts among them:
//  - the delivery state worked out (receipt lookup, freshness, hint);
//  - the card built and laid out at the right panel's width;
//  - a preview published to the repainted card;
//  - a repaint alone, which works out nothing and reads no file.
//
//     ninja -C build bench/bench_manuscript_views && QT_QPA_PLATFORM=offscreen
//     build/bench/bench_manuscript_views [--runs N]
//
// In the real window on a given book (`bench_vault_load generate`), each
// round a new start: 导出 from the writing window up to its save panel
// (answered with cancel), the project overview opened with its card 成书台,
// then 导出 again with it open, each with its first change, the longest
// main-thread turn and the memory it added:
//
//     QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
//     build/bench/bench_manuscript_views window VAULT [--rounds 3]

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QFile>
#include <QLayout>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchChat.h"
#include "BenchStats.h"
#include "BenchWindow.h"
#include "VaultGenerator.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Uuid.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "typst/TypstTopic.h"
#include "ui/DesignComponents.h"
#include "ui/NORVELLECommands.h"

namespace PIS = ProjectIntelligenceService;

namespace {

// 300 runs of 30 artifacts (every third a receipt whose sidecar is gone),
// the newest holding a real receipt of the current manifest.
AIWorkflowRunStore runsWithReceipts(const QString &root, const ManuscriptAssemblyManifest &manifest)
{
    // The path is kept relative to the vault because the artifact below stores it that way; only
    // the QFile gets the root in front. The receipt's artifact is named by the same string plus
    // the .norvelle-export.json suffix, so the two must change together.
    const QString relative = QStringLiteral("导出/书稿.docx");
    QFile output(root + u'/' + relative);
    if (output.open(QIODevice::WriteOnly))
        output.write("书稿");
    // Closed before the receipt is written, so the text has left QFile's buffer by the time
    // writeExportReceipt runs.
    output.close();
    // The counts are taken from the manifest itself, so the receipt and the manifest it is later
    // checked against agree.
    const ManuscriptBuildResult result{output.fileName(), ManuscriptExportFormat::docx, manifest.includedCount,
                                       manifest.wordCount, manifest.characterCount};
    (void)PIS::writeExportReceipt(manifest, result, root, {});
    AIWorkflowRunStore store;
    for (int r = 0; r < 300; ++r) {
        AIWorkflowRun run;
        run.id = newUuidString();
        run.instruction = QStringLiteral("导出手稿");
        // The day runs from 01 to 27 and starts again: r = 26 gives 27, r = 27 gives 01, and the
        // last run, r = 299, gives 03. The order of the runs in the store is therefore not their
        // order in time. Two digits with a leading zero let the strings sort as times.
        run.updatedAt = QStringLiteral("2026-12-%1 08:00").arg(1 + r % 27, 2, 10, QChar(u'0'));
        for (int a = 0; a < 30; ++a) {
            AIWorkflowArtifact artifact;
            artifact.id = newUuidString();
            // a = 0, 3, ... 27 are receipts: 10 in a run and 3,000 in the store, for the lookup to
            // go through.
            artifact.kind =
                a % 3 == 0 ? AIWorkflowArtifactKind::manuscriptExportReceipt : AIWorkflowArtifactKind::manuscriptExport;
            artifact.status = AIWorkflowArtifactStatus::ready;
            // Both kinds get a name of this pattern, so only the kind tells a receipt from an
            // export. r = 2 and a = 5 give 旧稿_2_5.md with the sidecar suffix.
            artifact.relativePath = QStringLiteral("导出/旧稿_%1_%2.md.norvelle-export.json").arg(r).arg(a);
            artifact.updatedAt = run.updatedAt;
            run.artifacts.append(artifact);
        }
        // The last run gets a 31st artifact, the one receipt with a file behind it. Its day, 28,
        // is later than the 27 that the others reach at most, so it is the newest by time as well
        // as the last by position. An earlier time here would let an old receipt without a sidecar
        // win the lookup.
        if (r == 299) {
            AIWorkflowArtifact receipt;
            receipt.id = newUuidString();
            receipt.kind = AIWorkflowArtifactKind::manuscriptExportReceipt;
            receipt.status = AIWorkflowArtifactStatus::ready;
            receipt.relativePath = relative + QStringLiteral(".norvelle-export.json");
            receipt.updatedAt = QStringLiteral("2026-12-28 09:30");
            run.artifacts.append(receipt);
        }
        store.runs.append(run);
    }
    return store;
}

struct WindowRound {
    WindowActionTiming writingExport; // 导出 with the writing window on show
    // Stays at -1 until the save panel is asked for. exportToPanel takes a value of 0 or more as
    // the sign that this has happened, so a round has to start from a negative one.
    double writingPanelAtMs = -1;
    WindowActionTiming overview;
    WindowActionTiming exportPanel;
    double panelAtMs = -1; // when the save panel was asked for
};

// 导出 up to its save panel (answered with cancel); `panelAtMs` when it was asked for.
WindowActionTiming exportToPanel(BenchWindow &bench, const char *tag, double &panelAtMs)
{
    QElapsedTimer sinceExport;
    // Queued before the export starts, so the answer is waiting when the panel is asked for. The
    // lambda notes the time in milliseconds and then returns no path, which stands for cancel.
    bench.prompt().saveAnswers.push_back([&](const UserPrompt::SavePanel &) -> std::optional<QString> {
        panelAtMs = double(sinceExport.nsecsElapsed()) / 1e6;
        return std::nullopt;
    });
    // The two tests without a widget both ask whether panelAtMs has been set, and the widget test
    // accepts any widget, since no particular one stands for the save panel here.
    const WindowActionTiming timing = measureWindowAction(
        tag,
        [&] {
            // Started inside the action, so what measureWindowAction does before it calls the
            // action is not counted in panelAtMs.
            sinceExport.start();
            bench.model().manuscript().exportManuscript();
        },
        [&] { return panelAtMs >= 0; }, [](QWidget *) { return true; }, [&] { return panelAtMs >= 0; }, 1000);
    std::printf("  build status: %s\n", qPrintable(bench.model().manuscript().manuscriptBuildStatus()));
    return timing;
}

// The order of the three steps matters. The first export has to come before the overview is
// opened, because the last step repeats it with the card on show and the two are compared. The
// settling in between lets work left over from one step finish, which keeps it out of the next
// one's figures. The window lives only as long as the call, so nothing it holds passes to the next
// round.
WindowRound windowRound(const QString &root)
{
    WindowRound round;
    BenchWindow bench(root);
    AppModel &model = bench.model();
    settleWindowWork(3000);
    (void)idleWindowFor(1000);

    round.writingExport = exportToPanel(bench, "writing-export", round.writingPanelAtMs);
    settleWindowWork(1000);

    QWidget *section = nullptr;
    // The section does not exist until the overview is built, so the search is repeated until it
    // finds something, and the pointer is then kept. Until that moment the answer is false.
    const auto shown = [&] {
        if (!section)
            section = bench.window().findChild<QWidget *>(QStringLiteral("manuscriptCardSection"));
        return section && section->isVisible();
    };
    // In the widget test shown() has to stand first: it is what fills in section, and
    // widgetIsWithin is not reached while that is still null. The last test also wants items in
    // the build preview, so a card that is visible but still empty does not end the wait.
    round.overview = measureWindowAction(
        "overview", [&] { openProjectOverviewPanel(model); }, shown,
        [&](QWidget *w) { return shown() && widgetIsWithin(w, section); },
        [&] { return shown() && !model.manuscript().manuscriptBuildPreview().items.isEmpty(); }, 1500);
    settleWindowWork(1000);

    round.exportPanel = exportToPanel(bench, "export", round.panelAtMs);
    return round;
}

// A round adds one value to each of the seven lists, and the closing lines give the median and the
// maximum of each list. Without usable arguments it returns 2 before a window is opened.
int windowMain(int argc, char **argv)
{
    prepareBenchWindowProcess();
    QApplication application(argc, argv);
    configureBenchWindowApplication();
    const std::optional<WindowBenchArguments> arguments = windowBenchArguments(application, "bench_manuscript_views");
    if (!arguments)
        return 2;
    const int rounds = arguments->rounds;
    std::printf("load average: %s\n", qPrintable(loadAverage()));
    std::vector<double> writingPanel, writingTurn, overviewChange, overviewTurn, overviewMB, panel, exportTurn;
    for (int i = 0; i < rounds; ++i) {
        const WindowRound round = windowRound(arguments->root);
        std::printf("round %d\n", i + 1);
        printWindowTiming("  导出 from the writing window to its save panel", round.writingExport);
        std::printf("  %-50s %.1f ms\n", "the save panel asked for after", round.writingPanelAtMs);
        printWindowTiming("  open the 成书台 (project overview)", round.overview);
        printWindowTiming("  导出 to its save panel", round.exportPanel);
        std::printf("  %-50s %.1f ms\n", "the save panel asked for after", round.panelAtMs);
        writingPanel.push_back(round.writingPanelAtMs);
        writingTurn.push_back(round.writingExport.longestTurnMs);
        overviewChange.push_back(round.overview.firstChangeMs);
        overviewTurn.push_back(round.overview.longestTurnMs);
        // The growth in resident memory over the action, which can come out negative when memory
        // is given back meanwhile.
        overviewMB.push_back(round.overview.residentAfterMB - round.overview.residentBeforeMB);
        panel.push_back(round.panelAtMs);
        exportTurn.push_back(round.exportPanel.longestTurnMs);
    }
    std::printf("over %d rounds, load average %s:\n", rounds, qPrintable(loadAverage()));
    const auto line = [](const char *what, const std::vector<double> &values) {
        const Stats stats = statsOf(values);
        std::printf("%-58s median %.1f, max %.1f\n", what, stats.median, stats.max);
    };
    line("导出 from the writing window: the save panel asked for after ms", writingPanel);
    line("导出 from the writing window: longest turn ms", writingTurn);
    line("open the 成书台: first change ms", overviewChange);
    line("open the 成书台: longest turn ms", overviewTurn);
    line("open the 成书台: MB added", overviewMB);
    line("导出 with the 成书台 open: the save panel asked for after ms", panel);
    line("导出 with the 成书台 open: longest turn ms", exportTurn);
    return 0;
}

} // namespace

// The window mode is chosen before a QApplication is made, because windowMain makes its own and a
// process can hold only one at a time. The rest runs in one process on one vault, and the later
// timings use what the earlier ones leave behind: the preview, the receipts, the found receipt and
// the last card built.
int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "window") == 0)
        return windowMain(argc, argv);
    QApplication app(argc, argv);
    // A smaller number is raised to 5, so --runs 2 still gives 5 runs; without the option it is
    // 31.
    const int runs = std::max(5, runsArgument(app, 31));
    // Declared before the bench so that it is destroyed after it: the folder with the vault is
    // removed only once the model that reads it is gone.
    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.companionFiles = true;
    options.binderOrder = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    BenchApp bench;
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);
    ManuscriptTopic &manuscript = model.manuscript();
    // Has to come before the preview is rebuilt, since the manifest is made from these options.
    manuscript.manuscriptBuildOptions.modify([](ManuscriptBuildOptions &o) {
        o.includeOutlines = true;
        o.includeHandoffs = true;
    });
    // This copy serves twice: the receipt is written from it, and the freshness timing below
    // checks the receipt against it. A manifest built with other options in between would no
    // longer be the one the receipt records.
    const ManuscriptAssemblyManifest manifest = manuscript.rebuildManuscriptBuildPreview();
    model.aiRuns().aiWorkflowRuns = runsWithReceipts(generated.root, manifest);
    settleBackgroundWork();
    settleBenchEvents();
    std::printf("load average %s; manifest %lld sections, %lld runs; delivery %s\n", qPrintable(loadAverage()),
                qint64(manifest.sections.size()), qint64(model.aiRuns().aiWorkflowRuns().runs.size()),
                qPrintable(manuscript.manuscriptDeliveryState().freshness.status));

    const ManuscriptBuildPreview built0 = manuscript.manuscriptBuildPreview();
    // The first lambda is the reset, which is not timed: it publishes the preview again. The
    // second, timed one then asks for the state.
    const Stats state = timedAfterReset(
        runs, [&] { manuscript.manuscriptBuildPreview = built0; }, [&] { (void)manuscript.currentDeliveryState(); });
    printStatsAgainst("delivery state after a preview (lookup, freshness, hint)", state, 5, 64);
    int stamp = 0;
    // The counter makes the status text differ from run to run, so no run sets the text that is
    // already there.
    const Stats notes = timedAfterReset(
        runs, [&] { manuscript.manuscriptBuildPreviewStatus = QStringLiteral("预览完成：%1").arg(++stamp); },
        [&] { (void)manuscript.currentDeliveryState(); });
    printStatsAgainst("delivery state after a status line (live notes only)", notes, 5, 64);
    // A run's new answer artifact: the runs move, the receipts do not.
    const Stats runsMoved = timedAfterReset(
        runs,
        [&] {
            // This changes the current run, not the store of 300 runs, and the new artifact is an
            // export and not a receipt. The artifacts are not taken out again, so the current run
            // grows as the timing goes on.
            model.aiRuns().aiWorkflowRun.modify([](AIWorkflowRun &run) {
                AIWorkflowArtifact answer;
                answer.id = newUuidString();
                answer.kind = AIWorkflowArtifactKind::manuscriptExport;
                run.artifacts.append(answer);
            });
        },
        [&] { (void)manuscript.currentDeliveryState(); });
    printStatsAgainst("delivery state after a run's other artifact", runsMoved, 5, 64);
    // Filled by the lookup timing and dereferenced by the freshness timing, so the two cannot
    // change places. It holds a value because runsWithReceipts has put receipts in the store and
    // there are at least 5 runs.
    std::optional<AIWorkflowArtifact> latest;
    const Stats lookup = timedAfterReset(
        runs, [] {}, [&] { latest = manuscript.latestManuscriptExportReceiptArtifact(); });
    printStats("  of which the newest receipt's lookup", lookup);
    const Stats freshness = timedAfterReset(
        runs, [] {}, [&] { (void)manuscript.manuscriptDeliveryFreshness(*latest, manifest); });
    printStats("  of which its freshness (the sidecar read)", freshness);

    // Owns the card; the raw pointer next to it is valid only until the host is reset. The host of
    // the last run is kept, and the timings further down work on its card.
    std::unique_ptr<QWidget> host;
    SurfaceFrame *card = nullptr;
    const Stats built = timedAfterReset(
        runs,
        [&] {
            // The old card is torn down in the untimed step, so its destruction does not count as
            // part of building the next one.
            host.reset();
            settleBenchEvents();
        },
        [&] {
            host = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(host.get());
            card = ProjectOverviewPanel::manuscriptCardSection(model, host.get());
            layout->addWidget(card);
            // 316 pixels wide, with a height fixed so that runs are laid out alike.
            host->resize(344 - 28, 2400);
            host->show();
            // Layout requests are normally handled when control returns to the event loop. Sending
            // them now and activating the layout brings that work into the timed step.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            host->layout()->activate();
        });
    printStatsAgainst("card built and laid out (9,000 sections)", built, 30, 64);
    settleBenchEvents();

    // Two previews that differ in their manifest's summary, published in turn.
    ManuscriptBuildPreview previews[2] = {manuscript.manuscriptBuildPreview(), manuscript.manuscriptBuildPreview()};
    previews[1].assemblyManifest.readinessSummary += QStringLiteral("（再查）");
    // Starts at 1 because the model already holds the content of previews[0]. The order is then 1,
    // 0, 1, 0, so a publication always differs from the one before it.
    int next = 1;
    const Stats published = timedAfterReset(
        runs, [&] { settleBenchEvents(); },
        [&] {
            manuscript.manuscriptBuildPreview = previews[next++ % 2];
            // The events are handled before the repaint, so that changes the card makes through
            // the event loop are in what is painted. repaint() paints at once, while update()
            // would only ask for it.
            settleBenchEvents();
            card->repaint();
        });
    printStatsAgainst("a preview published to the repainted card", published, 16, 64);
    // The cast is not checked at run time, so manuscriptCardSection has to return this class. The
    // pointer stays good for the later counts, as the host is not made again after this.
    const auto *section = static_cast<ProjectOverviewSectionCard *>(card);
    std::printf("  card shown %d times, %d of them in place\n", section->buildCount(), section->updateCount());

    const Stats rebuilt = timedAfterReset(
        runs, [&] { settleBenchEvents(); },
        [&] {
            // Calls the rebuild directly with nothing published, which leaves the cost of
            // publishing out of the figure.
            static_cast<ProjectOverviewSectionCard *>(card)->rebuild();
            host->layout()->activate();
            card->repaint();
        });
    printStats("  of which the card made again and repainted", rebuilt);

    // The bench, the picker, the row and the list alone.
    const ManuscriptDeliveryState &current = manuscript.manuscriptDeliveryState();
    std::unique_ptr<QWidget> parts;
    const Stats partsBuilt = timedAfterReset(
        runs,
        [&] {
            parts.reset();
            settleBenchEvents();
        },
        [&] {
            parts = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(parts.get());
            layout->addWidget(ProjectOverviewPanel::bookmakingBench(model, current, parts.get()));
            layout->addWidget(ProjectOverviewPanel::manuscriptFormatTemplateSection(model, parts.get()));
            layout->addWidget(ProjectOverviewPanel::manuscriptDeliveryFreshnessRow(model, current, parts.get()));
            layout->addWidget(ProjectOverviewPanel::manuscriptExportListPreview(current, parts.get()));
            parts->resize(344 - 28, 2400);
            parts->show();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            parts->layout()->activate();
        });
    printStatsAgainst("bench, picker, freshness row and list built", partsBuilt, 20, 64);
    // Dropped here so that the format switches below are timed with the card alone on show.
    parts.reset();
    settleBenchEvents();

    int switches = 0;
    const Stats formatSwitch = timedAfterReset(
        runs, [&] { settleBenchEvents(); },
        [&] {
            // The counter goes up first, so the first switch is to pdf, the second to docx, and so
            // on in turn.
            const auto format = ++switches % 2 ? ManuscriptExportFormat::pdf : ManuscriptExportFormat::docx;
            manuscript.manuscriptBuildOptions.modify([format](ManuscriptBuildOptions &o) { o.format = format; });
            settleBenchEvents();
            host->layout()->activate();
            card->repaint();
        });
    printStatsAgainst("a format switch to the repainted card", formatSwitch, 16, 64);
    std::printf("  card shown %d times, %d of them in place\n", section->buildCount(), section->updateCount());
    // An odd number of switches ends on pdf and an even one on docx. Setting pdf here gives the
    // preset timings the same start whatever the number of runs.
    manuscript.manuscriptBuildOptions.modify([](ManuscriptBuildOptions &o) { o.format = ManuscriptExportFormat::pdf; });
    settleBenchEvents();
    const TypstBookPreset presets[2] = {TypstBookPreset::printA5, TypstBookPreset::submission};
    // Shared by the three preset timings and not set back between them, so the first preset of one
    // timing still differs from the last of the timing before.
    int applied = 0;
    const Stats presetApplied = timedAfterReset(
        runs, [&] { settleBenchEvents(); },
        [&] {
            model.typst().applyTypstBookPreset(presets[applied++ % 2]);
            settleBenchEvents();
            host->layout()->activate();
            card->repaint();
        });
    printStatsAgainst("a preset applied to the repainted gallery (card)", presetApplied, 30, 64);
    std::printf("  card shown %d times, %d of them in place\n", section->buildCount(), section->updateCount());
    // Nothing is settled, laid out or repainted in the timed step. Work that the call leaves to
    // the event loop falls into the next untimed reset, so the figure covers only what is done
    // before the call returns.
    const Stats presetAlone = timedAfterReset(
        runs, [&] { settleBenchEvents(); }, [&] { model.typst().applyTypstBookPreset(presets[applied++ % 2]); });
    printStats("  of which the preset applied (saved) and the card shown", presetAlone);
    // The same with the card off screen: what the apply and its saves cost alone.
    host->hide();
    const Stats presetHidden = timedAfterReset(
        runs, [&] { settleBenchEvents(); }, [&] { model.typst().applyTypstBookPreset(presets[applied++ % 2]); });
    printStats("  of which the preset applied (saved), no card shown", presetHidden);
    // The card has to be visible again for the last timing, since repaint() does nothing on a
    // hidden widget.
    host->show();
    settleBenchEvents();

    // Read before the repaints and subtracted afterwards, because the counter also holds the
    // evaluations of the timings above. A difference of 0 shows that painting only reads the state
    // already worked out.
    const int evaluations = manuscript.deliveryStateEvaluations;
    const Stats repaint = timedAfterReset(
        runs, [&] { card->update(); }, [&] { card->repaint(); });
    printStatsAgainst("a repaint", repaint, 8, 64);
    std::printf("judgements worked out during the repaints: %d\n", manuscript.deliveryStateEvaluations - evaluations);
    return 0;
}
