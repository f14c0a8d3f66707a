// The model runtime's hot paths: every AI feature asks for admission before
// it starts, every request is prepared and finished with saves of
// ai_runtime.json and task_center.json, and the status line is recomputed
// whenever the status bar repaints.
//
//   ninja -C build bench/bench_model_runtime && build/bench/bench_model_runtime [runs] [lines per task]
//
// The runtime is held at its full bounds (4 admitted, 12 queued, 24 recent
// records) with the lane limits raised so that the measured requests are
// admitted; the vault's task center holds 200 tasks. Prints the median and
// the 95th percentile of
//   - an admission decision that admits (watchdog audit included, nothing written);
//   - the block reason a control asks before it offers to start;
//   - admit, prepare, tie to its task and finish one request, each change
//     saved (ai_runtime.json three times, task_center.json twice, with their syncs);
//   - the status line with an active request;
//   - one save of ai_runtime.json on its own.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "BenchApp.h"
#include "BenchStores.h"
#include "ai/gateway/ModelClient.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

using P = AIModelRuntimePurpose;

struct Figures {
    double median = 0;
    double p95 = 0;
};

Figures figuresOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const auto p95 = std::min(times.size() - 1, size_t(double(times.size()) * 0.95));
    return {times[times.size() / 2], times[p95]};
}

template <typename F>
Figures measure(int runs, F &&work)
{
    return figuresOf(sortedMilliseconds(runs, std::forward<F>(work)));
}

AIModelRuntimeRequestRecord record(P purpose, AIModelRuntimeRequestStatus status, double epoch, int n)
{
    AIModelRuntimeRequestRecord r;
    r.purpose = purpose;
    r.title = QStringLiteral("请求 %1").arg(n);
    r.status = status;
    r.healthStatus = defaultHealth(status);
    r.lane = laneOf(purpose);
    r.isBackground = isBackgroundByDefault(purpose);
    r.priority = defaultPriority(purpose, r.isBackground);
    r.reason = aiModelRuntimePolicy(purpose, 4000).note;
    r.model = QStringLiteral("gpt-5.2");
    r.startedAtEpoch = r.lastHeartbeatEpoch = epoch;
    const AIModelRuntimeWatchdogLimits limits = watchdogLimits(purpose, std::nullopt);
    r.stallAfterSeconds = limits.stallSeconds;
    r.hardTimeoutSeconds = limits.hardSeconds;
    r.expiresAtEpoch = status == AIModelRuntimeRequestStatus::admitted ? 0 : epoch + 3600;
    r.heartbeatCount = 1;
    return r;
}

// `active` background requests running, 12 refusals waiting, 24 recent records.
AIModelRuntimeState fullState(double epoch, int active)
{
    AIModelRuntimeState state;
    state.maxChatConcurrency = 6;
    state.maxRetrievalConcurrency = 6;
    for (int i = 0; i < active; ++i)
        state.activeRequests.append(
            record(i % 2 ? P::skillGrowth : P::researchDigest, AIModelRuntimeRequestStatus::admitted, epoch, i));
    state.activeRequestID = state.activeRequests.constFirst().id;
    state.activeTitle = state.activeRequests.constFirst().title;
    state.activePurpose = state.activeRequests.constFirst().purpose;
    for (int i = 0; i < 12; ++i)
        state.queue.append(record(P::settingExtraction, AIModelRuntimeRequestStatus::queued, epoch, 100 + i));
    state.recent = state.activeRequests + state.queue;
    for (int i = 0; state.recent.size() < 24; ++i)
        state.recent.append(record(P::quickChat, AIModelRuntimeRequestStatus::completed, epoch, 200 + i));
    return state;
}

void print(const char *what, const Figures &f, const char *unit, double scale)
{
    std::printf("%-52s median %9.2f %s   p95 %9.2f %s\n", what, f.median * scale, unit, f.p95 * scale, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 60;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 10;

    QTemporaryDir vault;
    BenchApp app;
    app.model().vault().projectRoot = vault.path();
    app.model().vault().hasProjectRootConfigured = true;
    AIRunsTopic &runtime = app.model().aiRuns();
    TaskCenterTopic &center = app.model().taskCenter();
    const double epoch = runtimeEpoch(Clock::now());

    runtime.aiModelRuntimeState = fullState(epoch, 4);
    const Figures admission =
        measure(runs * 100, [&] { (void)runtime.admitAIModelRequest(P::skillGrowth, QStringLiteral("成长候选")); });
    print("admission decision (admitted, audit included)", admission, "us", 1000);
    const QDateTime now = Clock::now();
    const Figures block = measure(runs * 100, [&] { (void)runtime.aiRequestBlockReason(P::quickChat, now); });
    print("block reason", block, "us", 1000);
    const Figures line = measure(runs * 1000, [&] { (void)runtime.aiRuntimeStatusLine(); });
    print("status line with an active request", line, "us", 1000);

    center.taskCenter = benchTaskCenterStore(lines);
    center.saveTaskCenter(false);
    runtime.aiModelRuntimeState = fullState(epoch, 3);
    runtime.saveAIModelRuntime();
    std::vector<double> cycles;
    for (int i = 0; i <= runs; ++i) {
        const QString task = center.beginTask(NORVELLETaskKind::aiGeneration, QStringLiteral("AI 对话"), QString(),
                                              QString(), QString(), {});
        QElapsedTimer timer;
        timer.start();
        if (!runtime.admitAIModelRequest(P::quickChat, QStringLiteral("AI 对话")) ||
            !runtime.prepareAIModelRequest(QStringLiteral("sk-bench"), P::quickChat, QStringLiteral("AI 对话"), false))
            return 1;
        const QString id = runtime.lastAdmittedAIModelRuntimeRequestID;
        runtime.markAIModelRequestAdmitted(id, task, QStringLiteral("AI 对话"));
        runtime.finishAIModelRequest(id, AIModelRuntimeRequestStatus::completed, QString());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i > 0) // the first one warms up
            cycles.push_back(ms);
        center.completeTask(task, QStringLiteral("完成"));
        center.taskCenter.modify([](NORVELLETaskCenterStore &store) { store.tasks.resize(200); });
    }
    std::printf("task center: 200 tasks x %d lines\n", lines);
    print("one save of ai_runtime.json (audit, write, sync)", measure(runs, [&] { runtime.saveAIModelRuntime(); }),
          "ms", 1);
    print("admit, prepare, tie to its task, finish (saves synced)", figuresOf(cycles), "ms", 1);
    return 0;
}
