// The supervisor's local routing in a large vault: per request the window's
// facts, the local verdict and the six safety layers (without the chapter
// state gate, which reads files), over the texts of the rule table; and the
// chapter target test with a volume selected in the boards (the cached
// manuscript roots, no listing).
//
//   ninja -C build bench_supervisor_routing && taskset -c 2 build/bench/bench_supervisor_routing [rounds]
//
// Targets: verdict and layers p95 <= 2 ms per request; chapter target <= 0.1 ms.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "ai/chat/ChatTopic.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

namespace {

const QStringList &benchRequests()
{
    static const QStringList requests{
        QStringLiteral("全书 导出 docx"),
        QStringLiteral("导出前 缺什么"),
        QStringLiteral("生成 pdf"),
        QStringLiteral("请导出"),
        QStringLiteral("接受前不要改正文，先生成正文候选"),
        QStringLiteral("先别生成，说说第二场"),
        QStringLiteral("这段该不该改"),
        QStringLiteral("不要启动Director，先看看"),
        QStringLiteral("下一步写什么"),
        QStringLiteral("本章下一步"),
        QStringLiteral("更新 图谱"),
        QStringLiteral("检查 图谱"),
        QStringLiteral("第3章细纲"),
        QStringLiteral("写第3章"),
        QStringLiteral("继续写本章末尾"),
        QStringLiteral("继续写本章末尾，重写本章"),
        QStringLiteral("抽取当前章记忆"),
        QStringLiteral("新建下一章"),
        QStringLiteral("我写到第3章就卡住了"),
        QStringLiteral("今天天气不错"),
        QStringLiteral("帮我润色"),
        QStringLiteral("定稿"),
        QStringLiteral("帮我排期"),
        QStringLiteral("你好"),
        QStringLiteral("人物动机清楚吗？第二场的对白是不是太解释了，节奏要不要再紧一点，结尾的钩子够不够"),
    };
    return requests;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    VaultGeneratorOptions options;
    options.chapterCount = 3000;
    options.chaptersPerVolume = 300;
    options.companionFiles = true;
    const GeneratedVault vault = generateVault(folder.filePath(QStringLiteral("书稿")), options);

    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = vault.root;
    model.vault().refreshFileTree();
    if (!model.editor().openFile(vault.root + u'/' + vault.chapterRelativePaths.at(1499)))
        std::fprintf(stderr, "could not open a chapter\n");
    ChaptersTopic &chapters = model.chapters();
    const QString volume = vault.root + QStringLiteral("/02_第二卷");
    chapters.selectedContainerURL = volume;

    // Verdict and layers, per request.
    std::vector<double> perRequest;
    for (int round = 0; round <= rounds; ++round) {
        for (const QString &request : benchRequests()) {
            QElapsedTimer timer;
            timer.start();
            const SupervisorText text = SupervisorText::of(request);
            const RoutingFacts facts = routingFacts(model);
            const AISupervisorRouteDecision verdict = localRoutePreJudgment(text, facts);
            const AISupervisorRouteDecision final = applyRouteOverrides(verdict, text, facts, nullptr);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (round > 0)
                perRequest.push_back(ms);
            if (final.reason.isEmpty())
                std::fprintf(stderr, "empty reason\n");
        }
    }

    // The chapter target with no chapter bound: the selected volume decides.
    model.chat().aiChatInput = QStringLiteral("生成本章正文");
    chapters.currentChapterContext = std::nullopt;
    std::vector<double> target;
    bool available = true;
    for (int round = 0; round <= rounds * 10; ++round) {
        QElapsedTimer timer;
        timer.start();
        available = isChapterTargetAvailable(model) && available;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (round > 0)
            target.push_back(ms);
    }

    std::printf("vault: %d chapters in %d volumes, companion files; %d phrases in the rule tables\n",
                options.chapterCount, options.chapterCount / options.chaptersPerVolume, routingPhraseCount());
    printStats("verdict + six layers, per request (25 texts)", statsOf(perRequest), 48, 4);
    printStats("chapter target (selected volume)", statsOf(target), 48, 4);
    std::printf("chapter target found: %s\n", available ? "yes" : "NO");
    return 0;
}
