// The director's chapter range, queue, whole-chapter pipeline and idea
// bootstrap at the size of a long book: 3,000 chapters with an outline and a
// handoff beside each, 80 director runs of 36 checkpoints, 120 workflow runs.
//
//   - "推进到第N章": the range (workflow run, task, director run, two
//     checkpoints) and the queue's first step in the same turn; the step's
//     chapter action is refused (no AI connection), so it ends at its
//     recovery checkpoint, which is the step's whole main-thread work;
//   - the continuation test of a request;
//   - one pipeline run on a 30,000-character chapter against a scripted
//     server on 127.0.0.1 answering at once with 30,000 characters: the
//     longest main-thread block while it runs (a step between two calls, or
//     the finish with the local alarm and the proposal), and the whole run;
//   - the bootstrap prompt of a 12,000-character outline.
//
//     bench_director_queue [runs]

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchDirector.h"
#include "BenchProvider.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/director/DirectorChapterRange.h"
#include "ai/director/DirectorQueue.h"
#include "ai/director/WholeChapterPipeline.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/IdeaBootstrap.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "support/ScriptedHttpServer.h"
#include "support/ScriptedProvider.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

AIWorkflowRun storedRun(int index)
{
    AIWorkflowRun run;
    run.instruction = QStringLiteral("写第%1章正文，延续上一章的悬念").arg(index + 1);
    run.routerSource = QStringLiteral("AI 判定");
    run.status = AIWorkflowRunStatus::completed;
    run.createdAt = QStringLiteral("2025-01-%1 10:00").arg(1 + index % 28, 2, 10, QChar(u'0'));
    run.updatedAt = run.createdAt;
    AIWorkflowActionRecord action;
    action.title = QStringLiteral("生成章节正文");
    action.actionName = QStringLiteral("generateChapterDraft");
    action.status = AISupervisorPlanStatus::dispatched;
    run.actions.append(action);
    for (int e = 0; e < 30; ++e) {
        AIWorkflowEvent event;
        event.title = QStringLiteral("模型请求完成");
        event.detail = QStringLiteral("第%1步").arg(e).repeated(20);
        event.createdAt = run.createdAt;
        run.events.append(event);
    }
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    VaultGeneratorOptions options;
    options.chapterCount = 3000;
    options.chaptersPerVolume = 300;
    options.companionFiles = true;
    const GeneratedVault vault = generateVault(folder.filePath(QStringLiteral("书稿")), options);

    AIWorkflowRunStore workflows;
    for (int i = 0; i < 120; ++i)
        workflows.runs.append(storedRun(i));
    if (!writeJSONFile(workflows, ProjectVaultPaths(vault.root).aiWorkflowsFile()))
        std::fprintf(stderr, "cannot write the workflow store\n");

    BenchApp bench;
    AppModel &model = bench.model();
    bench.showGeneratedVault(vault);
    AIRunsTopic &topic = model.aiRuns();
    topic.loadAIWorkflowRuns();
    model.aiProvider().onlineAIEnabled = false;

    // --- the range and its first step, each time on a fresh store of 80 runs
    const AIDirectorRuntimeStore big = DirectorBench::bigDirectorStore();
    int target = 3001;
    const Stats range = timedAfterReset(
        runs, [&] { topic.aiDirectorRuntime = big; },
        [&] {
            const QString request = QStringLiteral("推进到第%1章").arg(++target);
            if (!startDirectorChapterRange(model, request) || !isDirectorQueueStepRequest(model, request) ||
                !stepDirectorQueue(model, request))
                qFatal("the range was not taken");
        });
    printStats("range + first step (3,000 chapters, 80 runs)", range);

    int flip = 0;
    const Stats test = timedAfterReset(
        runs * 20, [] {},
        [&] {
            (void)isDirectorQueueStepRequest(model, ++flip % 2 ? QStringLiteral("继续推进下一章")
                                                               : QStringLiteral("要不要继续？"));
        });
    printStats("continuation test", test, 58, 4);

    // --- one pipeline run on a 30,000-character chapter
    ScriptedHttpServer server;
    if (!server.listen())
        qFatal("no server");
    model.aiProvider().onlineAIEnabled = true;
    server.setResponder([](const RecordedHttpRequest &) { return chatAnswer(repeatedChapterText(30000)); });
    if (!confirmBenchConnection(model.aiProvider(), server, QStringLiteral("sk-bench-0123456789abcdef")))
        return 1;
    bench.answerAlerts(0);
    const QString chapter = vault.root + u'/' + vault.chapterRelativePaths.at(1499);
    QFile::remove(chapter);
    {
        QFile out(chapter);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the chapter");
        out.write(repeatedChapterText(30000).toUtf8());
    }
    if (!model.editor().openFile(chapter))
        qFatal("could not open the chapter");
    std::vector<double> longest;
    std::vector<double> whole;
    for (int i = 0; i <= std::max(3, runs / 3); ++i) {
        topic.aiDirectorRuntime = big;
        model.aiReview().rejectAIReview();
        QElapsedTimer timer;
        timer.start();
        runWholeChapterPipeline(model);
        if (!topic.isGenerating())
            qFatal("the pipeline did not start: %s", qPrintable(model.shell().statusText()));
        const double block = runUntil([&] { return !topic.isGenerating(); });
        if (!model.aiReview().aiReview().isPending())
            qFatal("the pipeline made no proposal");
        if (i > 0) {
            longest.push_back(block);
            whole.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    printStats("pipeline: longest main-thread block (30,000 chars)", statsOf(longest));
    printStats("pipeline: the whole run, three local answers", statsOf(whole));

    // --- the bootstrap prompt
    const QString outline = repeatedChapterText(12000);
    const Stats prompt = timedAfterReset(
        runs * 20, [] {},
        [&] {
            (void)ideaBootstrapPrompt(QStringLiteral("一个守夜人发现寒山城的钟声每晚少响一下"),
                                      QStringLiteral("00_大纲与设定/Synopsis.md"), outline, QStringLiteral("书稿"));
        });
    printStats("bootstrap prompt (12,000-character outline)", prompt, 58, 3);
    return 0;
}
