// The chapter outline completion on the 3,000-chapter vault with a task
// center of 200 tasks, against a local server that answers after 40 ms:
//  - the start on the main thread (preflight with its configuration save and
//    disk check, admission, the outline read, the task opened and saved, the
//    prompts, the status lines);
//  - the finish: the main-thread step in which the answer becomes the
//    pending proposal (history record, review preparation, task completed
//    and saved, request finished);
//  - the longest other main-thread step while the call runs;
//  - the user prompt and the system prompt built alone.
//
//   ninja -C build bench/bench_chapter_outline_completion && build/bench/bench_chapter_outline_completion [runs]

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchApp.h"
#include "BenchProvider.h"
#include "BenchStats.h"
#include "BenchStores.h"
#include "VaultGenerator.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "chapters/ChapterOutlineCompletion.h"
#include "chapters/ChaptersTopic.h"
#include "support/MemoryKeychain.h"
#include "support/ScriptedHttpServer.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

const QString kKey = QStringLiteral("sk-bench-Outline0123456789abcdefgh");

QByteArray answerBody()
{
    QString outline = QStringLiteral("# 第1500章细纲\\n\\n## 本章功能\\n\\n");
    for (int i = 1; i <= 5; ++i)
        outline += QStringLiteral("### 场景%1\\n- 表面动作：雨夜追查\\n- 真实冲突：旧案翻出\\n- 结尾钩子：码头灯灭\\n\\n").arg(i);
    return QStringLiteral("{\"choices\":[{\"message\":{\"content\":\"%1\"}}]}").arg(outline).toUtf8();
}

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
    TaskCenterTopic &center = model.taskCenter();
    center.taskCenter = benchTaskCenterStore(50);
    center.saveTaskCenter(false);

    ScriptedHttpServer server;
    server.setResponder([](const RecordedHttpRequest &) {
        ScriptedHttpResponse response = ScriptedHttpResponse::json(200, answerBody());
        response.delayMs = 40;
        return response;
    });
    if (!server.listen())
        return 1;
    if (!confirmBenchConnection(model.aiProvider(), server, kKey))
        return 1;

    ChaptersTopic &chapters = model.chapters();
    const ChapterWorkflowFiles files = chapters.chapterWorkflowFiles(1500, QString());
    const QString instruction = QStringLiteral("把第1500章细纲补齐");
    std::vector<double> starts;
    std::vector<double> finishes;
    std::vector<double> stalls;
    for (int i = 0; i <= runs; ++i) {
        model.aiReview().aiReview = AIGenerationReviewStore{};
        QElapsedTimer timer;
        timer.start();
        const ChapterOutlineCompletionStart start = chapters.startChapterOutlineCompletion(files, instruction);
        const double startMs = double(timer.nsecsElapsed()) / 1e6;
        if (!start.started()) {
            std::fprintf(stderr, "the start was refused: %s\n", qPrintable(start.refusal));
            return 1;
        }
        // Every turn of the event loop is one main-thread step; the one in
        // which the run lets go is the finish.
        double finishMs = -1;
        double longestOther = 0;
        QElapsedTimer step;
        step.start();
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = double(step.nsecsElapsed()) / 1e6;
            step.restart();
            if (finishMs < 0 && !chapters.chapterOutlineCompletionRun)
                finishMs = gap;
            else
                longestOther = std::max(longestOther, gap);
        });
        ticker.start();
        while (finishMs < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        if (!model.aiReview().aiReview().isPending()) {
            std::fprintf(stderr, "no proposal: %s\n", qPrintable(model.aiReview().aiReviewStatus()));
            return 1;
        }
        if (i == 0)
            continue; // warm-up
        starts.push_back(startMs);
        finishes.push_back(finishMs);
        stalls.push_back(longestOther);
    }

    const QString base = repeatedChapterText(2990);
    const double prompt =
        medianMilliseconds(runs, [&] { (void)chapterOutlineCompletionPrompt(files.spec, base, instruction); });
    const double system = medianMilliseconds(runs, [&] { (void)chapters.chapterOutlineCompletionSystemPrompt(); });

    std::printf("vault: %d files, task center: %lld tasks\n", generated.files,
                qint64(center.taskCenter().tasks.size()));
    printStats("start (preflight, admission, read, task saved, prompts)", statsOf(starts));
    printStats("finish (history, review, task saved, request closed)", statsOf(finishes));
    printStats("longest other main-thread step during the call", statsOf(stalls));
    std::printf("user prompt (3000 characters of outline): %.3f ms; system prompt: %.3f ms\n", prompt, system);
    return 0;
}
