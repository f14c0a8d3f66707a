// The rules and style page: its first build with a full list of packs and a
// long growth queue, a property change (one card follows it), and a
// re-layout when the window is resized.
//
//     ninja -C build bench/bench_settings_skill_panel && QT_QPA_PLATFORM=offscreen build/bench/bench_settings_skill_panel 40

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "app/ShellTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "skills/views/SettingsSkillPanel.h"
#include "vault/VaultTopic.h"

namespace {

// Fills the model with packs and growth items in memory, then times the rules page against it.
// Several pages are built and discarded for the first figure; after that a single page stays open
// while properties and its width change. Percentiles come from a sorted copy by rounding to the
// nearest index: for 40 values, 0.95 gives 0.95 * 39 + 0.5 = 37.55, so index 37. The list must not
// be empty, which holds because every measurement makes at least five runs.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Text that is not a number converts to 0 and so ends up as 5 runs.
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 40;
    QTemporaryDir dir;
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = dir.path();
    QList<SkillProfile> packs;
    for (int i = 0; i < 200; ++i) {
        SkillProfile profile;
        // The paths only serve as distinct identifiers here; this program writes no pack files
        // under the temporary folder.
        profile.id = dir.filePath(QStringLiteral("skills/pack-%1/SKILL.md").arg(i));
        profile.url = profile.id;
        profile.name = QStringLiteral("pack-%1").arg(i);
        profile.displayTitle = QStringLiteral("第%1号规则包").arg(i);
        profile.description = QStringLiteral("长篇玄幻第%1卷的写作规则与风格").arg(i);
        profile.body = QStringLiteral("# 规则\n\n正文规则。\n");
        packs.append(profile);
    }
    model.skills().skills = packs;
    // Starts in the middle of the list, so the later selection run, which begins at pack 0,
    // changes the selection from its first step.
    model.skills().selectedSkillID = packs.at(100).id;
    model.skillGrowth().skillGrowthQueue.modify([](SkillGrowthQueue &queue) {
        for (int i = 0; i < 500; ++i) {
            SkillGrowthItem item;
            item.title = QStringLiteral("第%1章人工修订").arg(i);
            // Every third item, starting with the first, is a candidate: 167 of the 500, leaving
            // 333 pending.
            item.status = i % 3 == 0 ? SkillGrowthStatus::candidate : SkillGrowthStatus::pendingAI;
            item.source = QStringLiteral("第%1章").arg(i);
            item.content = QString(800, u'文');
            queue.items.append(item);
        }
    });
    // The shell state is set by hand because the panel is shown as a window of its own, with no
    // main window to open the settings workspace.
    model.shell().settingsWorkspacePage = SettingsPage::personalization;
    model.shell().isSettingsWorkspaceVisible = true;

    std::vector<double> builds;
    // Building is the slow step, so it gets a quarter of the runs: 40 gives 10, and anything below
    // 20 gives the minimum of 5.
    for (int i = 0; i < std::max(5, runs / 4); ++i) {
        QElapsedTimer timer;
        timer.start();
        // The page is released at the end of each pass, after its time has been stored, so tearing
        // it down is not counted.
        auto page = std::make_unique<SettingsSkillPanel>(model);
        page->resize(760, 900);
        page->show();
        QCoreApplication::processEvents();
        builds.push_back(elapsedMs(timer));
    }
    std::printf("first build, 200 packs, 500 growth items, shown at 760 px: median %.1f ms, p95 %.1f ms\n",
                percentile(builds, 0.5), percentile(builds, 0.95));

    SettingsSkillPanel page(model);
    page.resize(760, 900);
    page.show();
    QCoreApplication::processEvents();
    // The change gets the run number so that it can produce a new value each time. Events are
    // processed before the clock is read, so the time covers the page's response as well as the
    // assignment.
    auto measure = [&](const std::function<void(int)> &change) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            change(i);
            QCoreApplication::processEvents();
            times.push_back(elapsedMs(timer));
        }
        return times;
    };
    // The number makes each text differ from the one before, so no run assigns an unchanged value.
    const std::vector<double> status =
        measure([&](int i) { model.skills().skillStatus = QStringLiteral("已加载：第%1号规则包").arg(i); });
    std::printf("a status line changed (one card): median %.2f ms, p95 %.2f ms\n", percentile(status, 0.5),
                percentile(status, 0.95));
    // The remainder keeps the index within the 200 packs when more runs are requested; run 200
    // returns to pack 0.
    const std::vector<double> selection = measure([&](int i) { model.skills().selectedSkillID = packs.at(i % 200).id; });
    std::printf("the selected pack changed (one card): median %.2f ms, p95 %.2f ms\n", percentile(selection, 0.5),
                percentile(selection, 0.95));
    const std::vector<double> growth = measure([&](int i) {
        model.skillGrowth().selectedSkillGrowthItemID = model.skillGrowth().skillGrowthQueue().items.at(i % 500).id;
    });
    std::printf("the selected growth item changed (one card): median %.2f ms, p95 %.2f ms\n", percentile(growth, 0.5),
                percentile(growth, 0.95));
    // Even runs go to 420 and odd runs to 900. The page starts at 760, so the first run changes
    // the width too, and from the third run on both widths have been seen before.
    const std::vector<double> resize = measure([&](int i) { page.resize(i % 2 == 0 ? 420 : 900, 900); });
    std::printf("re-layout on resize (420 <-> 900 px): median %.2f ms, p95 %.2f ms\n", percentile(resize, 0.5),
                percentile(resize, 0.95));
    // A drag: every width is new, so no label has measured itself at it before.
    const std::vector<double> drag = measure([&](int i) { page.resize(430 + 7 * i, 900); });
    std::printf("re-layout on resize to a new width each time (a drag from 430 px): median %.2f ms, p95 %.2f ms\n",
                percentile(drag, 0.5), percentile(drag, 0.95));
    return 0;
}
