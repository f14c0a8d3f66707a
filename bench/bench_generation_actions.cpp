// "生成提案到审阅" on the 3,000-chapter vault (outline and handoff beside
// every chapter) with a chapter index of 3,000 entries, against a local
// server that answers the candidate and the validator after 40 ms:
//  - the set-up on the main thread: the request snapshot and the chapter
//    contract together, then the whole set-up (instruction, baseline and
//    hash, contract, admission, request, task, checkpoints, plan lines),
//    and one task-log line with the task center save it makes;
//  - an event-loop latency probe during the run: the longest gap between two
//    turns of a zero-interval timer, from the set-up's return to the
//    pending proposal and the outcomes of the ending's background saves
//    (the context prompt is built on the pool).
//
//   ninja -C build bench/bench_generation_actions && build/bench/bench_generation_actions [runs]
//
// Targets: snapshot and contract <= 30 ms; no main-thread step over 16 ms
// during the run.

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchApp.h"
#include "BenchProvider.h"
#include "BenchStats.h"
#include "BenchStores.h"
#include "VaultGenerator.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ChapterCandidateGate.h"
#include "ai/review/ProposalGeneration.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/MemoryKeychain.h"
#include "support/ScriptedHttpServer.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

const QString kGenerationKey = QStringLiteral("sk-bench-Generation0123456789abcdef");

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.companionFiles = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    MemoryKeychain keychain;
    BenchApp bench(&keychain);
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);
    model.taskCenter().taskCenter = benchTaskCenterStore(50);
    model.taskCenter().saveTaskCenter(false);
    QList<ChapterIndexEntry> index;
    for (int i = 1; i <= 3000; ++i) {
        ChapterIndexEntry entry;
        entry.number = i;
        entry.title = QStringLiteral("第%1章").arg(i);
        index.append(entry);
    }
    model.chapters().chapterIndex = index;

    const QString candidate = repeatedChapterText(1200);
    ScriptedHttpServer server;
    server.setResponder([&candidate](const RecordedHttpRequest &request) {
        const bool validator = request.body.contains(QByteArrayLiteral("## 待验收候选正文"));
        ScriptedHttpResponse response = ScriptedHttpResponse::json(
            200, validator ? chatCompletionAnswer(QStringLiteral("{\"passed\": true, \"summary\": \"通过\", \"issues\": []}"))
                           : chatCompletionAnswer(candidate));
        response.delayMs = 40;
        return response;
    });
    if (!server.listen())
        return 1;
    if (!confirmBenchConnection(model.aiProvider(), server, kGenerationKey))
        return 1;

    const ChapterWorkflowFiles files = model.chapters().chapterWorkflowFiles(1500, QString());
    model.editor().openFile(files.draft);
    if (!model.chapters().currentChapterContext()) {
        std::fprintf(stderr, "chapter 1500 did not open as a chapter\n");
        return 1;
    }
    const QString instruction = QStringLiteral("把这一章雨夜追查的段落写得更紧");
    model.shell().promptText = instruction;
    const QString baseline = model.editor().currentEditorPlainText();

    const double snapshotAndContract = medianMilliseconds(runs, [&] {
        (void)makeGenerationRequestSnapshot(model, instruction, baseline);
        (void)makeChapterCandidateContract(model, instruction, baseline);
    });

    // One task-log line as the set-up writes ten of them (each saves the task center).
    const QString benchTask = model.taskCenter().beginTask(NORVELLETaskKind::aiGeneration, QStringLiteral("基准"),
                                                           QString(), QString(), QString(), {});
    const double taskLine = medianMilliseconds(runs, [&] {
        model.taskCenter().appendTaskLog(benchTask, QStringLiteral("一行"), QStringLiteral("基准"),
                                         NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::plan, QString());
    });
    model.taskCenter().completeTask(benchTask, QStringLiteral("基准完成"));

    const ProjectVaultPaths paths(model.vault().projectRoot());
    const QString workflowRuns = paths.aiWorkflowsFile();
    const QString taskCenter = paths.taskCenterFile();
    std::vector<double> setups;
    std::vector<double> stalls;
    for (int i = 0; i <= runs; ++i) {
        model.aiReview().aiReview = AIGenerationReviewStore{};
        QElapsedTimer timer;
        timer.start();
        startProposalGeneration(model, kGenerationKey);
        const double setupMs = double(timer.nsecsElapsed()) / 1e6;
        if (!model.aiRuns().isGenerating()) {
            std::fprintf(stderr, "the set-up did not start a run: %s\n", qPrintable(model.shell().statusText()));
            return 1;
        }
        double longest = 0;
        QElapsedTimer step;
        step.start();
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(step.nsecsElapsed()) / 1e6);
            step.restart();
        });
        ticker.start();
        while (model.aiRuns().isGenerating())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The ending handed its store saves to the background writer: their
        // outcomes (the workflow run's side files and status line) are steps
        // of this run too.
        while (BackgroundWriter::isPending(workflowRuns) || BackgroundWriter::isPending(taskCenter))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        if (!model.aiReview().aiReview().isPending()) {
            std::fprintf(stderr, "no proposal: %s\n", qPrintable(model.aiReview().aiReviewStatus()));
            return 1;
        }
        if (i == 0)
            continue; // warm-up
        setups.push_back(setupMs);
        stalls.push_back(longest);
    }

    std::printf("vault: %d files, chapter index: %lld entries\n", generated.files, qint64(index.size()));
    std::printf("%-58s median %7.2f ms\n", "snapshot and contract (target <= 30 ms)", snapshotAndContract);
    std::printf("%-58s median %7.2f ms\n", "one task-log line with its task center save", taskLine);
    printStats("whole set-up on the main thread", statsOf(setups));
    printStats("longest main-thread step during the run (target <= 16 ms)", statsOf(stalls));
    return 0;
}
