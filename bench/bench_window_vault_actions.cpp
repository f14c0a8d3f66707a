// Two vault actions in the real window on a small book, each with the main
// thread's longest turn: confirming a batch of 地点/组织 candidates into the
// Story Bible, and a new vault made from a novel template as the templates
// panel's button makes it (its writes and the switch to it). The book: `--chapters` chapters (67) with companion files
// and `--items` Story Bible items (120); `--candidates` candidates (12) a
// batch, shown in the Story Bible panel. Each run starts from the book open
// and settled.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_window_vault_actions --runs 5
//
// With BENCH_PERF_STEP=confirm or =template (and BENCH_PERF_CONTROL, see
// BenchWindow.h) a `perf record` sees only that action.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "BenchWindow.h"
#include "VaultGenerator.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/VaultFromTemplate.h"
#include "settings/NovelSettingRecords.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/WorkspaceModes.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

struct Row {
    std::vector<double> done, longest, busiest, memory;
};

void printRow(const char *what, Row row, const char *goal)
{
    const auto med = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double most = row.longest.empty() ? 0 : *std::max_element(row.longest.begin(), row.longest.end());
    std::printf("| %s | %.1f ms | %.1f (%.1f) ms | %.1f ms | %+.1f MB | %s |\n", what, med(row.done), med(row.longest),
                most, med(row.busiest), med(row.memory), goal);
}

QList<NovelSettingItem> worldCandidates(int count, int round)
{
    QList<NovelSettingItem> items;
    for (int i = 0; i < count; ++i) {
        NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::world);
        item.title = u"候选地点%1-%2"_s.arg(round).arg(i + 1);
        item.summary = u"雾港以北的旧城区，码头与钟楼之间的第 %1 处据点。"_s.arg(i + 1);
        item.status = u"候选"_s;
        items.append(item);
    }
    return items;
}

} // namespace

int main(int argc, char **argv)
{
    prepareBenchWindowProcess();
    QApplication app(argc, argv);
    configureBenchWindowApplication();
    const int runs = std::max(1, runsArgument(app, 5));
    VaultGeneratorOptions options;
    options.chapterCount = intArgument(app, u"--chapters", 67);
    options.chaptersPerVolume = 30;
    options.companionFiles = true;
    options.settingItemCount = intArgument(app, u"--items", 120);
    const int candidates = intArgument(app, u"--candidates", 12);

    QTemporaryDir parent;
    const QString root = parent.filePath(u"书稿"_s);
    const GeneratedVault generated = generateVault(root, options);
    std::printf("book: %d files, %d chapters, %d Story Bible items; load %s\n", generated.files, options.chapterCount,
                options.settingItemCount, qPrintable(loadAverage()));
    std::printf("| action | done | longest main-thread turn, median (max) | busiest turn's CPU | memory | goal |\n"
                "|---|---|---|---|---|---|\n");

    Row confirm, made;
    for (int run = 0; run <= runs; ++run) {
        BenchWindow bench(root);
        AppModel &model = bench.model();
        settleWindowWork(1000);
        NovelSettingsTopic &settings = model.novelSettings();
        // The Story Bible panel shows the batch and the kind, as when a writer confirms it.
        model.shell().rightPanelMode = RightPanelMode::novelSettings;
        settings.selectedNovelSettingKind = NovelSettingKind::world;

        settings.pendingNovelSettingExtractionKind = NovelSettingKind::world;
        settings.pendingNovelSettingExtractions = worldCandidates(candidates, run);
        settleWindowWork(300);
        const WindowActionTiming c = measureWindowAction(
            "confirm", [&] { settings.confirmPendingNovelSettingCandidates(); },
            [&] { return settings.pendingNovelSettingExtractions().isEmpty(); }, [](QWidget *) { return true; },
            [&] { return settings.pendingNovelSettingExtractions().isEmpty(); }, 1500);
        if (!settings.novelSettingsStatus().startsWith(u"已确认合并"_s))
            std::printf("confirmation: %s\n", qPrintable(settings.novelSettingsStatus()));

        const QString folder = parent.filePath(u"模板新书%1"_s.arg(run));
        // As the templates panel's button does: the first template selected, the folder chosen.
        model.skills().selectedNovelTemplateID = builtInNovelTemplates().first().id;
        bench.prompt().saveAnswers.push_back(
            [folder](const UserPrompt::SavePanel &) { return std::optional<QString>(folder); });
        const WindowActionTiming t = measureWindowAction(
            "template", [&] { createVaultFromSelectedNovelTemplate(model); },
            [&] { return standardizedPath(model.vault().projectRoot()) == standardizedPath(folder); },
            [](QWidget *) { return true; },
            [&] { return standardizedPath(model.vault().projectRoot()) == standardizedPath(folder); }, 1500);
        if (!model.skills().novelTemplateStatus().startsWith(u"已用"_s))
            std::printf("template: %s\n", qPrintable(model.skills().novelTemplateStatus()));
        if (run == 0)
            continue; // warm-up
        for (auto [row, timing] : {std::pair{&confirm, &c}, std::pair{&made, &t}}) {
            row->done.push_back(timing->doneMs);
            row->longest.push_back(timing->longestTurnMs);
            row->busiest.push_back(timing->mostBusyTurnMs);
            row->memory.push_back(timing->residentAfterMB - timing->residentBeforeMB);
        }
    }
    printRow(qPrintable(u"confirm %1 地点/组织 candidates"_s.arg(candidates)), confirm, "no turn over 50 ms");
    printRow("a vault from a template, written and opened", made, "no turn over 50 ms");
    std::printf("load at end %s\n", qPrintable(loadAverage()));
    return 0;
}
