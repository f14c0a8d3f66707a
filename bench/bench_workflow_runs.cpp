// The workflow run store with its side files: 120 runs at the limits (12
// actions, 24 subtasks, 80 events and 24 artifacts each, about 11 MB in all),
// 120 typical runs of about 20 KB, and the limits again with long texts
// (about 22 MB).
//
//   ninja -C build bench/bench_workflow_runs && build/bench/bench_workflow_runs [folder] [runs]
//
// The vault is made in `folder` (default: the system's temporary folder; say
// which file system it is on when quoting figures). Prints, for each shape:
//   - the size of ai_workflows.json and the number of side files;
//   - a cold open: a fresh model loads the store and runs the side-file
//     maintenance over 5,760 existing side files (and the store read alone);
//   - a reload of the unchanged store;
//   - the first save after the open, then the save of one changed run, side
//     steps included (median, p95);
//   - one interaction event (median, p95).

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/JsonStore.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

struct Figures {
    double median = 0;
    double p95 = 0;
};

template <typename F>
Figures measure(int runs, F &&work)
{
    const std::vector<double> times = sortedMilliseconds(runs, std::forward<F>(work));
    const auto p95 = std::min(times.size() - 1, size_t(double(times.size()) * 0.95));
    return {times[times.size() / 2], times[p95]};
}

QString text(int characters, int seed)
{
    const QString sentence = QStringLiteral("林舟在雨夜的码头等船，第%1次想起那封没有寄出的信。").arg(seed);
    QString result;
    while (result.size() < characters)
        result += sentence;
    result.truncate(characters);
    return result;
}

QString stamp(int run, int item)
{
    return QStringLiteral("2025-%1-%2 %3:%4")
        .arg(1 + run / 28 % 12, 2, 10, QChar(u'0'))
        .arg(1 + run % 28, 2, 10, QChar(u'0'))
        .arg(item / 60 % 24, 2, 10, QChar(u'0'))
        .arg(item % 60, 2, 10, QChar(u'0'));
}

// The shape of the generated runs.
struct Shape {
    const char *name;
    int actions;       // each with two subtasks
    int outcomes;      // of each action
    int events;
    int artifacts;
    int detail;        // length of the longer texts (subtask and artifact summaries)
    int contract;      // length of the contract's two policies
    int statusLine;    // length of the execution's status line
};

// One run of `shape`.
AIWorkflowRun benchRun(int index, const Shape &shape)
{
    const int detail = shape.detail;
    AIWorkflowRun run;
    run.instruction = QStringLiteral("写第%1章正文，延续上一章的悬念").arg(index + 1);
    run.routerSource = QStringLiteral("AI Router");
    run.status = AIWorkflowRunStatus::dispatched;
    run.createdAt = stamp(index, 0);
    run.updatedAt = stamp(index, 500);
    for (int a = 0; a < shape.actions; ++a) {
        AIWorkflowActionRecord action;
        action.title = QStringLiteral("生成章节正文");
        action.actionName = QStringLiteral("generateChapterDraft");
        action.summary = text(detail / 4, a);
        action.updatedAt = stamp(index, a);
        action.actionContract = AIWorkflowActionContract{{QStringLiteral("章节绑定")}, {QStringLiteral("差异可审")},
                                                         text(shape.contract, a), AIWorkflowActionRiskLevel::proposal,
                                                         text(shape.contract, a)};
        AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(stamp(index, a));
        execution.statusLine = text(shape.statusLine, a);
        for (int o = 0; o < shape.outcomes; ++o) {
            AIWorkflowActionOutcome outcome;
            outcome.title = QStringLiteral("动作结果");
            outcome.detail = text(detail / 4, o);
            outcome.createdAt = stamp(index, a * 2 + o);
            execution.outcomes.append(outcome);
        }
        for (int s = 0; s < 2; ++s) {
            AIWorkflowSubtaskRecord subtask;
            subtask.id = QStringLiteral("task-%1-%2-%3").arg(index).arg(a).arg(s);
            subtask.role = QStringLiteral("任务中心");
            subtask.summary = text(detail, s);
            subtask.allowedOutputs = {QStringLiteral("candidate"), QStringLiteral("no_direct_write")};
            subtask.updatedAt = stamp(index, a * 2 + s);
            execution.subtasks.append(subtask);
        }
        action.actionExecution = execution;
        run.actions.append(action);
    }
    for (int e = 0; e < shape.events; ++e) {
        AIWorkflowEvent event;
        event.kind = AIWorkflowEventKind::runtime;
        event.title = QStringLiteral("模型请求完成");
        event.detail = text(detail / 2, e);
        event.createdAt = stamp(index, e);
        run.events.append(event);
    }
    for (int i = 0; i < shape.artifacts; ++i) {
        AIWorkflowArtifact artifact;
        artifact.kind = AIWorkflowArtifactKind::chapterDraft;
        artifact.status = AIWorkflowArtifactStatus::pendingReview;
        artifact.title = QStringLiteral("第%1章候选 %2").arg(index + 1).arg(i);
        artifact.relativePath = QStringLiteral("01_正文卷/第%1章_候选版.md").arg(index + 1);
        artifact.summary = text(detail, i);
        artifact.boundary = text(80, i);
        artifact.updatedAt = stamp(index, i);
        run.artifacts.append(artifact);
    }
    return run;
}

int sideFileCount(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

void print(const char *what, const Figures &f)
{
    std::printf("  %-52s median %8.3f ms   p95 %8.3f ms\n", what, f.median, f.p95);
}

void benchShape(const Shape &shape, const QString &parent, int runs)
{
    QTemporaryDir dir(parent + QStringLiteral("/norvelle-bench-XXXXXX"));
    const QString root = dir.path();
    const ProjectVaultPaths paths(root);
    AIWorkflowRunStore store;
    for (int i = 0; i < 120; ++i)
        store.runs.append(benchRun(i, shape));
    std::stable_sort(store.runs.begin(), store.runs.end(),
                     [](const AIWorkflowRun &a, const AIWorkflowRun &b) { return a.updatedAt > b.updatedAt; });
    if (!writeJSONFile(store, paths.aiWorkflowsFile())) {
        std::printf("cannot write the store\n");
        return;
    }
    {
        // The first load writes every run's side files.
        BenchApp first;
        first.model().vault().projectRoot = root;
        first.model().vault().hasProjectRootConfigured = true;
        first.model().aiRuns().loadAIWorkflowRuns();
    }
    const double bytes = double(QFileInfo(paths.aiWorkflowsFile()).size());
    std::printf("%s: ai_workflows.json %.1f MB (%.1f KB a run), %d side files\n", shape.name, bytes / 1e6,
                bytes / 120 / 1e3, sideFileCount(paths.aiWorkflowsFolder()));

    std::vector<double> cold;
    std::vector<double> storeRead;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const StoreRead<AIWorkflowRunStore> read = readJsonStore<AIWorkflowRunStore>(paths.aiWorkflowsFile());
        storeRead.push_back(double(timer.nsecsElapsed()) / 1e6);
        Q_UNUSED(read);
        BenchApp app;
        app.model().vault().projectRoot = root;
        app.model().vault().hasProjectRootConfigured = true;
        timer.restart();
        app.model().aiRuns().loadAIWorkflowRuns();
        cold.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(cold.begin(), cold.end());
    std::sort(storeRead.begin(), storeRead.end());
    std::printf("  %-52s median %8.1f ms   max %8.1f ms\n", "cold open with the side-file maintenance",
                cold[cold.size() / 2], cold.back());
    std::printf("  %-52s median %8.1f ms   max %8.1f ms\n", "  of which the store read and decode",
                storeRead[storeRead.size() / 2], storeRead.back());

    BenchApp app;
    app.model().vault().projectRoot = root;
    app.model().vault().hasProjectRootConfigured = true;
    AIRunsTopic &topic = app.model().aiRuns();
    topic.loadAIWorkflowRuns();
    print("reload of the unchanged store", measure(runs, [&] { topic.loadAIWorkflowRuns(); }));

    int n = 0;
    const auto saveOneChangedRun = [&] {
        AIWorkflowRun run = topic.aiWorkflowRun();
        AIWorkflowEvent event;
        event.title = QStringLiteral("模型运行预算 %1").arg(++n);
        run.events.append(event);
        run.actions.last().actionExecution->subtasks.last().summary = text(shape.detail, n);
        topic.saveAIWorkflowRuns(run);
    };
    QElapsedTimer first;
    first.start();
    saveOneChangedRun();
    std::printf("  %-52s %8.1f ms\n", "first save after the open", double(first.nsecsElapsed()) / 1e6);
    print("save of one changed run, side steps included", measure(runs, saveOneChangedRun));
    print("one interaction event", measure(runs, [&] {
              topic.recordAIInteractionEvent(AIInteractionEventKind::running, QStringLiteral("运行"), {},
                                             QStringLiteral("Bench"), {}, {}, {});
          }));
    std::printf("  status: %s\n", qPrintable(topic.aiWorkflowStatus()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 40;
    // At the limits: every list of a run at its cap (12 actions, 24 subtasks,
    // 80 events, 24 artifacts) with short texts, about 95 KB a run; typical:
    // 2 actions, 4 subtasks, 12 events, 6 artifacts, about 20 KB a run; the
    // last shape keeps the caps with long texts and two outcomes an action.
    const Shape shapes[] = {
        {"120 runs at the limits", 12, 1, 80, 24, 20, 10, 10},
        {"120 typical runs", 2, 1, 12, 6, 40, 20, 20},
        {"120 runs at the limits, long texts", 12, 2, 80, 24, 250, 120, 200},
    };
    for (const Shape &shape : shapes)
        benchShape(shape, parent, runs);
    return 0;
}
