// The task center panel's redraw with a full store, the redraw of a shown
// export task whose receipt freshness is built (3,000 chapters with
// companions, 300 workflow runs of 30 artifacts), and how long the window's
// event loop waits while a smoke test runs.
//
//     ninja -C build bench/bench_task_center_panel && QT_QPA_PLATFORM=offscreen build/bench/bench_task_center_panel 60

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchApp.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Uuid.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/views/TaskCenterPanel.h"
#include "vault/VaultTopic.h"

namespace {

// Takes its own copy to sort, so the caller's order stays. The rank is rounded to the nearest
// value: 60 values at 0.95 give 0.95 * 59 + 0.5 = 56.55, index 56. There must be at least one
// value, which the minimum of 5 runs ensures.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

NORVELLETaskCenterStore fullStore()
{
    NORVELLETaskCenterStore store;
    for (int i = 0; i < 200; ++i) {
        NORVELLETaskRecord task;
        task.id = newUpperUuidString();
        // Kind and status follow the index: task 0 is a failed generation, while tasks 1 and 5,
        // the two measured below, are both succeeded builds and so comparable.
        task.kind = i % 4 == 0 ? NORVELLETaskKind::aiGeneration : NORVELLETaskKind::manuscriptBuild;
        task.status = i % 3 == 0 ? NORVELLETaskStatus::failed : NORVELLETaskStatus::succeeded;
        task.title = QStringLiteral("第%1章 导出").arg(i);
        task.relatedPath = QStringLiteral("01_正文卷/第%1章.md").arg(i);
        task.updatedAt = QStringLiteral("2026-12-17 09:30");
        for (int j = 0; j < 50; ++j) {
            task.logs.append(NORVELLETaskLogEntry{newUpperUuidString(), task.updatedAt,
                                                  QStringLiteral("进度 %1：整理章节并写入导出文件").arg(j),
                                                  QStringLiteral("阶段 %1").arg(j % 6), NORVELLETaskLogLevel::info,
                                                  NORVELLETaskEventPhase::execute, QString()});
        }
        store.tasks.append(task);
    }
    return store;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    QTemporaryDir dir;
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = dir.path();
    TaskCenterTopic &center = model.taskCenter();
    center.taskCenter = fullStore();
    // Task 1 becomes the one in the detail. That is why measure(1) times the shown task and
    // measure(5) one that is just in the list.
    center.selectedTaskID = center.taskCenter().tasks.at(1).id;

    TaskCenterPanel panel(model);
    panel.resize(420, 1600);
    // The first fill is done before any timing, so the samples are redraws of a panel that already
    // has its content.
    panel.refreshNow();
    // A redraw after one task changed: a task in the list, then the task the detail shows.
    auto measure = [&](int changedIndex) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            // The number in the summary makes the task differ from the previous round, so a redraw
            // finds something changed. The edit itself is outside the clock.
            center.taskCenter.modify([&](NORVELLETaskCenterStore &store) {
                store.tasks[changedIndex].summary = QStringLiteral("第 %1 次更新").arg(i);
            });
            QElapsedTimer timer;
            timer.start();
            panel.refreshNow();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Events the redraw has queued are handled after the time is taken: they count neither
            // in this sample nor in the next.
            QCoreApplication::processEvents();
        }
        return times;
    };
    const std::vector<double> listed = measure(5);
    std::printf("panel redraw, 200 tasks x 50 lines, a listed task changed: median %.2f ms, p95 %.2f ms\n",
                percentile(listed, 0.5), percentile(listed, 0.95));
    const std::vector<double> shown = measure(1);
    std::printf("panel redraw, 200 tasks x 50 lines, the shown task changed: median %.2f ms, p95 %.2f ms\n",
                percentile(shown, 0.5), percentile(shown, 0.95));

    // The shown task is an export whose run holds its receipt: the detail
    // builds the receipt's freshness against the book's manifest.
    {
        VaultGeneratorOptions options;
        options.chapterCount = 3000;
        options.companionFiles = true;
        const GeneratedVault book = generateVault(dir.filePath(QStringLiteral("书稿")), options);
        // The new book must be shown before the manifest is rebuilt, since the receipt below is
        // written from that manifest for this book's root.
        bench.showGeneratedVault(book);
        const ManuscriptAssemblyManifest manifest = model.manuscript().rebuildManuscriptBuildPreview();
        const QString output = book.root + QStringLiteral("/导出/书稿.docx");
        // QFile creates no folders, so the export folder has to exist before the file is opened.
        QDir().mkpath(book.root + QStringLiteral("/导出"));
        QFile file(output);
        if (file.open(QIODevice::WriteOnly))
            file.write("书稿");
        // Closing flushes the buffered bytes, so the output is complete on disk before its receipt
        // is written.
        file.close();
        (void)ProjectIntelligenceService::writeExportReceipt(
            manifest, ManuscriptBuildResult{output, ManuscriptExportFormat::docx, manifest.includedCount, 0, 0},
            book.root, {});
        AIWorkflowRunStore runStore;
        for (int r = 0; r < 300; ++r) {
            AIWorkflowRun run;
            run.id = newUuidString();
            run.instruction = QStringLiteral("导出手稿");
            run.updatedAt = QStringLiteral("2026-12-17 09:30");
            for (int a = 0; a < 30; ++a) {
                AIWorkflowArtifact artifact;
                artifact.id = newUuidString();
                // The receipt is the last of the 30 artifacts, so a search from the front passes
                // 29 plain exports first. Over 300 runs that makes 9,000 artifacts.
                artifact.kind = a == 29 ? AIWorkflowArtifactKind::manuscriptExportReceipt
                                        : AIWorkflowArtifactKind::manuscriptExport;
                artifact.status = AIWorkflowArtifactStatus::ready;
                artifact.relativePath = a == 29 ? QStringLiteral("导出/书稿.docx.norvelle-export.json")
                                                : QStringLiteral("导出/旧稿_%1_%2.docx").arg(r).arg(a);
                artifact.updatedAt = run.updatedAt;
                run.artifacts.append(artifact);
            }
            runStore.runs.append(run);
        }
        model.aiRuns().aiWorkflowRuns = runStore;
        // Run 150 lies in the middle of the store, so finding it from either end passes about half
        // of the runs.
        center.taskCenter.modify(
            [&runStore](NORVELLETaskCenterStore &store) { store.tasks[1].workflowRunID = runStore.runs.at(150).id; });
        // Asked once outside the samples, for the printed status. If "none" is printed, the task
        // got no freshness and the figure does not stand for building one.
        const std::optional<ManuscriptDeliveryFreshness> freshness =
            model.manuscript().taskManuscriptDeliveryFreshness(center.taskCenter().tasks.at(1));
        panel.refreshNow();
        const std::vector<double> exported = measure(1);
        std::printf("panel redraw, the shown export task changed, its freshness built (%s): median %.2f ms, p95 "
                    "%.2f ms (target <= 16 ms)\n",
                    freshness ? qPrintable(freshness->status) : "none", percentile(exported, 0.5),
                    percentile(exported, 0.95));
    }

    // The smoke test's stages run on a worker; the loop keeps turning.
    center.smokeTestsRoot = dir.filePath(QStringLiteral("cache/Norvelle/NorvelleSmokeTests"));
    double longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Measures the time between two ticks, not the delay beyond the 5 ms interval. An idle
        // loop therefore shows about 5 ms, and a loop blocked for 40 ms shows at least 40.
        longestGap = std::max(longestGap, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start(5);
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < 5; ++i) {
        center.runLocalSmokeTest();
        // The loop has to turn here, or the ticker could not fire. Each run ends before the next
        // begins, so the total is that of five runs in a row.
        while (center.isSmokeTestRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    std::printf("5 smoke runs: %.0f ms in all, longest wait of the event loop %.1f ms\n", double(total.elapsed()),
                longestGap);
    return 0;
}
