// The supervisor's traces on the workflow run in a large book: the router's
// input text (and apart from it the automatic context clues and the chapter
// smart-queue hint it reads), one plan recorded with its save, and a whole
// verdict application (plan, preflight, executing, the started outcome,
// validating and the synchronous result in one save batch), with 120 runs
// in the store. Main-thread time; the store write itself runs on the
// background writer, which is let finish between samples (untimed).
//
//   ninja -C build bench_supervisor_dispatch && taskset -c 2 build/bench/bench_supervisor_dispatch [runs]
//
// Targets: the router input <= 120 ms; one plan recording with its save
// <= 25 ms; a whole dispatch p95 <= 120 ms.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "ai/chat/ChatServices.h"
#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/AIRouter.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorServices.h"
#include "ai/supervisor/SupervisorWorkflowPlan.h"
#include "app/BackgroundWriter.h"
#include "app/JsonStore.h"
#include "editor/EditorTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// The program's routing, the handler left out: the bench times the dispatch
// around it.
class QuietHandler final : public SupervisorRouting
{
public:
    explicit QuietHandler(std::shared_ptr<SupervisorRouting> standard)
        : m_standard(std::move(standard))
    {
    }
    AISupervisorActionPlan makeActionPlan(const AISupervisorRouteDecision &verdict, const QString &instruction,
                                          AISupervisorPlanStatus status) override
    {
        return m_standard->makeActionPlan(verdict, instruction, status);
    }
    void recordActionPlan(const AISupervisorActionPlan &plan, const QString &instruction) override
    {
        m_standard->recordActionPlan(plan, instruction);
    }
    void startRouter(const QString &, const AISupervisorRouteDecision &) override {}
    std::optional<QString> chapterStateGateMessage(const QString &lowered) override
    {
        return m_standard->chapterStateGateMessage(lowered);
    }
    void runHandler(const AISupervisorRouteDecision &) override {}
    void sendChat() override {}

private:
    std::shared_ptr<SupervisorRouting> m_standard;
};

AIWorkflowRun storedRun(int index)
{
    AIWorkflowRun run;
    run.instruction = QStringLiteral("写第%1章正文，延续上一章的悬念").arg(index + 1);
    run.routerSource = QStringLiteral("AI 判定");
    run.status = AIWorkflowRunStatus::completed;
    run.createdAt = QStringLiteral("2025-01-%1 10:00").arg(1 + index % 28, 2, 10, QChar(u'0'));
    run.updatedAt = run.createdAt;
    const AISupervisorActionPlan plan = makeSupervisorActionPlan(
        AISupervisorRouteDecision{AISupervisorMode::agent, AIChatScope::currentChapter,
                                  AISupervisorRouteAction::generateChapterDraft, 0.8, QStringLiteral("写正文"),
                                  QStringLiteral("AI 判定")},
        run.instruction, AISupervisorPlanStatus::dispatched, SupervisorPlanFacts{true, true, true, true},
        run.createdAt);
    AIWorkflowRun made = supervisorPlanRun(AIWorkflowRun{}, plan, run.instruction, {}, run.createdAt);
    made.status = run.status;
    for (int e = 0; e < 30; ++e) {
        AIWorkflowEvent event;
        event.title = QStringLiteral("模型请求完成");
        event.detail = QStringLiteral("第%1步").arg(e).repeated(20);
        event.createdAt = run.createdAt;
        made.events.append(event);
    }
    return made;
}

void settle(AppModel &model)
{
    BackgroundWriter::flushAll();
    QCoreApplication::processEvents();
    (void)model;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    VaultGeneratorOptions options;
    options.chapterCount = 3000;
    options.chaptersPerVolume = 300;
    options.companionFiles = true;
    options.storyBibleItems = 400;
    const GeneratedVault vault = generateVault(folder.filePath(QStringLiteral("书稿")), options);

    AIWorkflowRunStore store;
    for (int i = 0; i < 120; ++i)
        store.runs.append(storedRun(i));
    if (!writeJSONFile(store, ProjectVaultPaths(vault.root).aiWorkflowsFile()))
        std::fprintf(stderr, "cannot write the store\n");

    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = vault.root;
    model.vault().hasProjectRootConfigured = true;
    model.vault().refreshFileTree();
    model.aiRuns().loadAIWorkflowRuns();
    if (!model.editor().openFile(vault.root + u'/' + vault.chapterRelativePaths.at(1499)))
        std::fprintf(stderr, "could not open a chapter\n");
    ChatTopic &chat = model.chat();
    chat.supervisorRouting = std::make_shared<QuietHandler>(standardSupervisorRouting(model));

    const QString request = QStringLiteral("林舟和沈砚在渡口的冲突要怎么推进，先写哪章");
    const AISupervisorRouteDecision local{AISupervisorMode::plan, AIChatScope::projectSettings,
                                          AISupervisorRouteAction::planProject, 0.55, QStringLiteral("问全书路线"),
                                          QStringLiteral("本地兜底")};
    chat.aiChatInput = request;

    const Stats input = timedAfterReset(runs, [] {}, [&] { (void)aiRouterInputText(model, request, local); });
    const Stats clues = timedAfterReset(runs, [] {}, [&] {
        (void)chat.autoContextClueBlock(request, local.scope, 5);
    });
    const Stats queue = timedAfterReset(runs, [] {}, [&] { (void)chapterSmartQueueHint(model, request); });

    int serial = 0;
    const Stats plan = timedAfterReset(
        runs, [&] { settle(model); },
        [&] {
            const QString instruction = request + QString::number(++serial);
            recordAISupervisorPlan(model,
                                   makeSupervisorActionPlan(model, local, instruction, AISupervisorPlanStatus::routing),
                                   instruction);
        });

    const AISupervisorRouteDecision verdict{AISupervisorMode::agent, AIChatScope::currentChapter,
                                            AISupervisorRouteAction::openChapterDraft, 0.8, QStringLiteral("打开正文"),
                                            QStringLiteral("AI 判定")};
    const Stats dispatch = timedAfterReset(
        runs,
        [&] {
            settle(model);
            chat.aiChatInput = QStringLiteral("打开本章正文 %1").arg(++serial);
        },
        [&] { applyRouteVerdict(model, verdict); });
    settle(model);

    const AIWorkflowRun &last = model.aiRuns().aiWorkflowRun();
    std::printf("vault: 3000 chapters with companions, %lld runs stored; last run %lld events, %lld outcomes\n",
                qlonglong(model.aiRuns().aiWorkflowRuns().runs.size()), qlonglong(last.events.size()),
                qlonglong(last.actions.isEmpty() || !last.actions.constLast().actionExecution
                              ? 0
                              : last.actions.constLast().actionExecution->outcomes.size()));
    printStats("aiRouterInputText (target <= 120 ms)", input);
    printStats("  of which autoContextClueBlock (5 clues)", clues);
    printStats("  of which chapterSmartQueueHint", queue);
    printStats("one plan recorded with its save (target <= 25 ms)", plan);
    printStats("a whole dispatch in one save batch (target p95 <= 120 ms)", dispatch);
    return 0;
}
