// The task center panel's redraw with a full store, and how long the window's
// event loop waits while a smoke test runs.
//
//     ninja -C build bench/bench_task_center_panel && QT_QPA_PLATFORM=offscreen build/bench/bench_task_center_panel 60

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchApp.h"
#include "app/Uuid.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/views/TaskCenterPanel.h"
#include "vault/VaultTopic.h"

namespace {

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
    center.selectedTaskID = center.taskCenter().tasks.at(1).id;

    TaskCenterPanel panel(model);
    panel.resize(420, 1600);
    panel.refreshNow();
    // A redraw after one task changed: a task in the list, then the task the detail shows.
    auto measure = [&](int changedIndex) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            center.taskCenter.modify([&](NORVELLETaskCenterStore &store) {
                store.tasks[changedIndex].summary = QStringLiteral("第 %1 次更新").arg(i);
            });
            QElapsedTimer timer;
            timer.start();
            panel.refreshNow();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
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

    // The smoke test's stages run on a worker; the loop keeps turning.
    center.smokeTestsRoot = dir.filePath(QStringLiteral("cache/Norvelle/NorvelleSmokeTests"));
    double longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start(5);
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < 5; ++i) {
        center.runLocalSmokeTest();
        while (center.isSmokeTestRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    std::printf("5 smoke runs: %.0f ms in all, longest wait of the event loop %.1f ms\n", double(total.elapsed()),
                longestGap);
    return 0;
}
