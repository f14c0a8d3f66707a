// The supervisor's traces on the workflow run in a large book: the router's
// input text (and apart from it the automatic context clues and the chapter
// smart-queue hint it reads), one plan recorded with its save, and a whole
// verdict application (plan, preflight, executing, the started outcome,
// validating and the synchronous result in one save batch), with 120 runs
// in the store; the chapter state gate over a 30,000-character body and 240
// chapter commits; a failure review filed as a hard case. Main-thread time;
// the store write itself runs on the background writer, which is let finish
// between samples (untimed).
//
//   ninja -C build bench_supervisor_dispatch && taskset -c 2 build/bench/bench_supervisor_dispatch [runs]
//
// Targets: the router input <= 120 ms; one plan recording with its save
// <= 25 ms; a whole dispatch p95 <= 120 ms; the chapter state gate p95 <= 5 ms
// (the commit store read once, not again while its file stands); one failure
// review filed <= 5 ms.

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
#include "ai/director/ChapterCommitRecords.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIWorkflowFailureReview.h"
#include "ai/supervisor/AIRouter.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "ai/supervisor/SupervisorHandlers.h"
#include "ai/supervisor/SupervisorServices.h"
#include "ai/supervisor/SupervisorWorkflowPlan.h"
#include "app/BackgroundWriter.h"
#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/MemoryHardCases.h"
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
    // The plan comes from the program's own routing, so the text and facts in the recorded plan
    // are those a real request would get.
    AISupervisorActionPlan makeActionPlan(const AISupervisorRouteDecision &verdict, const QString &instruction,
                                          AISupervisorPlanStatus status) override
    {
        return m_standard->makeActionPlan(verdict, instruction, status);
    }
    // Passed on and not left empty, because recording the plan is part of the dispatch being
    // timed.
    void recordActionPlan(const AISupervisorActionPlan &plan, const QString &instruction) override
    {
        m_standard->recordActionPlan(plan, instruction);
    }
    // Left empty, so no router request goes out through this object and the samples depend on no
    // provider or network.
    void startRouter(const QString &, const AISupervisorRouteDecision &) override {}
    std::optional<QString> chapterStateGateMessage(const QString &lowered) override
    {
        return m_standard->chapterStateGateMessage(lowered);
    }
    // The verdict is accepted but its action is not carried out. The open chapter therefore stays
    // the same from one sample to the next, and the gate further down relies on that chapter.
    void runHandler(const AISupervisorRouteDecision &) override {}
    void sendChat() override {}

private:
    // Held as shared, since ChatTopic keeps its routing in a shared pointer and the wrapped
    // routing must live as long as this wrapper.
    std::shared_ptr<SupervisorRouting> m_standard;
};

// Builds one finished run without a model: the plan facts are given by hand, so the store can be
// written to disk before the application object exists.
AIWorkflowRun storedRun(int index)
{
    AIWorkflowRun run;
    run.instruction = QStringLiteral("写第%1章正文，延续上一章的悬念").arg(index + 1);
    run.routerSource = QStringLiteral("AI 判定");
    run.status = AIWorkflowRunStatus::completed;
    // The day wraps at 28 and is padded to two digits: index 0 gives 2025-01-01, index 27 gives
    // 2025-01-28, index 28 is back at 2025-01-01. No index can produce an invalid date.
    run.createdAt = QStringLiteral("2025-01-%1 10:00").arg(1 + index % 28, 2, 10, QChar(u'0'));
    run.updatedAt = run.createdAt;
    const AISupervisorActionPlan plan = makeSupervisorActionPlan(
        AISupervisorRouteDecision{AISupervisorMode::agent, AIChatScope::currentChapter,
                                  AISupervisorRouteAction::generateChapterDraft, 0.8, QStringLiteral("写正文"),
                                  QStringLiteral("AI 判定")},
        run.instruction, AISupervisorPlanStatus::dispatched, SupervisorPlanFacts{true, true, true, true},
        run.createdAt);
    // The run is made from an empty one through the same function that turns a plan into a run, so
    // it has the shape of a planned run. The status is set afterwards, which makes it completed
    // whatever the plan's own status led to.
    AIWorkflowRun made = supervisorPlanRun(AIWorkflowRun{}, plan, run.instruction, {}, run.createdAt);
    made.status = run.status;
    for (int e = 0; e < 30; ++e) {
        AIWorkflowEvent event;
        event.title = QStringLiteral("模型请求完成");
        // Step 0 has 3 characters and gives 60 after the repeat, step 10 has 4 and gives 80. With
        // 30 such events in each of 120 runs, the store has 3,600 events to load and save.
        event.detail = QStringLiteral("第%1步").arg(e).repeated(20);
        event.createdAt = run.createdAt;
        made.events.append(event);
    }
    return made;
}

// 240 accepted chapters of other numbers, each with its loop closed but
// the last, so the gate reads every one and stops at none.
ChapterCommitStore commitStore()
{
    ChapterCommitStore store;
    for (int k = 0; k < 240; ++k) {
        ChapterCommitRecord commit;
        commit.id = QStringLiteral("C%1").arg(k);
        // Numbers run from 1 to 240, while the open chapter is 1500, so no commit here belongs to
        // the chapter the gate is asked about.
        commit.chapterNumber = 1 + k;
        commit.status = ChapterCommitStatus::applied;
        commit.targetFilePath = QStringLiteral("01_正文卷/第%1章_正文.md").arg(1 + k);
        commit.reviewSummary = QStringLiteral("第%1章已接受").arg(1 + k).repeated(10);
        commit.factDeltas = {QStringLiteral("事实").repeated(30), QStringLiteral("伏笔").repeated(30)};
        commit.projectionStatus.handoff = ChapterCommitProjectionState::done;
        commit.projectionStatus.memory = ChapterCommitProjectionState::skipped;
        // k 239 is the commit of chapter 240, the last one appended; its open projection comes
        // after 239 closed ones.
        commit.projectionStatus.storygraph =
            k == 239 ? ChapterCommitProjectionState::pending : ChapterCommitProjectionState::done;
        commit.createdAt = QStringLiteral("2025-02-01 10:00");
        commit.updatedAt = commit.createdAt;
        store.commits.append(commit);
    }
    return store;
}

void settle(AppModel &model)
{
    // The flush comes before the event loop turns, so events posted by the finished writes are
    // handled in this same call and do not land in the next sample.
    BackgroundWriter::flushAll();
    QCoreApplication::processEvents();
    (void)model;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so a bad argument ends up at 5 runs, as does any
    // number below 5.
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;

    QTemporaryDir data;
    // Set before BenchApp is built, so that data paths taken from this variable point into the
    // temporary folder and not at the user's own data. Both temporary folders are declared before
    // the app object, hence destroyed after it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    VaultGeneratorOptions options;
    options.chapterCount = 3000;
    options.chaptersPerVolume = 300;
    options.companionFiles = true;
    options.storyBibleItems = 400;
    const GeneratedVault vault = generateVault(folder.filePath(QStringLiteral("书稿")), options);

    // The 120 runs reach the model by way of the file: written here, then loaded by
    // loadAIWorkflowRuns once the root is set. A failed write is reported and the bench goes on,
    // so the run count printed at the end shows whether they arrived.
    AIWorkflowRunStore store;
    for (int i = 0; i < 120; ++i)
        store.runs.append(storedRun(i));
    if (!writeJSONFile(store, ProjectVaultPaths(vault.root).aiWorkflowsFile()))
        std::fprintf(stderr, "cannot write the store\n");

    BenchApp bench;
    AppModel &model = bench.model();
    // The root comes first, because the tree refresh, the loading of the runs and the opening of
    // the chapter are all meant for this vault.
    model.vault().projectRoot = vault.root;
    model.vault().hasProjectRootConfigured = true;
    model.vault().refreshFileTree();
    model.aiRuns().loadAIWorkflowRuns();
    // Index 1499 counts from zero, so this is chapter 1500, the middle of the book.
    if (!model.editor().openFile(vault.root + u'/' + vault.chapterRelativePaths.at(1499)))
        std::fprintf(stderr, "could not open a chapter\n");
    ChatTopic &chat = model.chat();
    // The standard routing is wrapped, not replaced: what QuietHandler passes on still works on
    // this model.
    chat.supervisorRouting = std::make_shared<QuietHandler>(standardSupervisorRouting(model));

    const QString request = QStringLiteral("林舟和沈砚在渡口的冲突要怎么推进，先写哪章");
    const AISupervisorRouteDecision local{AISupervisorMode::plan, AIChatScope::projectSettings,
                                          AISupervisorRouteAction::planProject, 0.55, QStringLiteral("问全书路线"),
                                          QStringLiteral("本地兜底")};
    chat.aiChatInput = request;

    // Nothing is reset between samples, so whatever an earlier call has cached may serve the later
    // ones. The figure describes repeated requests over an unchanged book.
    const Stats input = timedAfterReset(runs, [] {}, [&] { (void)aiRouterInputText(model, request, local); });
    // The clues and the hint below are timed in calls of their own, not inside the samples above,
    // so the two figures need not add up to a share of that one.
    const Stats clues = timedAfterReset(runs, [] {}, [&] {
        (void)chat.autoContextClueBlock(request, local.scope, 5);
    });
    const Stats queue = timedAfterReset(runs, [] {}, [&] { (void)chapterSmartQueueHint(model, request); });

    // One counter for the four timed blocks that record something, so a number used in one of them
    // does not come back in another.
    int serial = 0;
    const Stats plan = timedAfterReset(
        runs, [&] { settle(model); },
        [&] {
            // A new instruction each time keeps a sample from recording the same request twice.
            // Building the plan lies inside the timed part, together with its recording.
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
            // Settling first keeps the previous sample's background write from running beside this
            // one. The verdict carries no request text, so a fresh one is put in the chat input
            // before each dispatch.
            settle(model);
            chat.aiChatInput = QStringLiteral("打开本章正文 %1").arg(++serial);
        },
        [&] { applyRouteVerdict(model, verdict); });
    // The write of the last dispatch is finished here, before the gate's files are written and
    // timed.
    settle(model);

    // The chapter state gate: the open chapter 1500 has a body of 30,000
    // non-blank characters (the gate's last step fires), 240 commits stand.
    const QString body = model.editor().selectedURL();
    QString prose;
    // Each line adds 20 characters besides its line break, punctuation included, so 1,500 lines
    // reach 30,000. The whole text is counted again each round, which costs no measured time.
    while (TextUnits::nonBlankCharacterCount(prose) < 30000)
        prose += QStringLiteral("林舟推开渡口的木门，雨声压住了远处的钟。\n");
    if (!TextFile::writeAtomically(body, prose.toUtf8()) ||
        !TextFile::writeAtomically(ProjectVaultPaths(vault.root).chapterCommitsFile(),
                                   chapterCommitStoreBytes(commitStore())))
        std::fprintf(stderr, "cannot write the gate's files\n");
    // Keeps the message of the latest sample. It is printed at the end, so a reader can see which
    // answer of the gate the figure belongs to.
    std::optional<QString> gateMessage;
    const Stats gate = timedAfterReset(runs, [] {}, [&] { gateMessage = chapterStateGateMessage(model, QStringLiteral("写正文")); });
    // A sixth of the samples, but at least 5: 60 runs give 10, 12 runs give 5. The rewrite of the
    // file is in the reset step and is not counted.
    const Stats gateCold = timedAfterReset(
        std::max(5, runs / 6),
        [&] {
            // A commit store that changed is read again.
            if (!TextFile::writeAtomically(ProjectVaultPaths(vault.root).chapterCommitsFile(),
                                           chapterCommitStoreBytes(commitStore()) + "\n"))
                std::fprintf(stderr, "cannot rewrite the commits\n");
        },
        [&] { (void)chapterStateGateMessage(model, QStringLiteral("写正文")); });

    // One failure review filed: a failed run of 24 outcomes, a new case each time.
    AIWorkflowRun failed = model.aiRuns().aiWorkflowRun();
    failed.status = AIWorkflowRunStatus::failed;
    if (!failed.actions.isEmpty()) {
        // The last action keeps the execution it has, or gets a started one if it has none.
        // Outcomes are then filled up to 24; the copy must be written back to the run, or the
        // added outcomes would be lost.
        AIWorkflowActionExecution execution = failed.actions.constLast().actionExecution.value_or(
            AIWorkflowActionExecution::started(failed.createdAt));
        while (execution.outcomes.size() < 24) {
            AIWorkflowActionOutcome outcome;
            outcome.status = AIWorkflowActionOutcomeStatus::started;
            outcome.title = QStringLiteral("handler 已启动");
            outcome.detail = QStringLiteral("当前章");
            execution.outcomes.append(outcome);
        }
        failed.actions.last().actionExecution = execution;
    }
    // The same key stands in each of the four repeats of the failure detail, so the redaction
    // meets the configured key inside the text it scans.
    model.aiProvider().apiKey = QStringLiteral("sk-benchKey0123456789abcdef");
    const QString failureDetail =
        QStringLiteral("动作处理器：openChapterDraft\nAI 请求失败：HTTP 401 Bearer sk-benchKey0123456789abcdef 无效").repeated(4);
    const Stats review = timedAfterReset(
        runs, [&] { settle(model); },
        [&] {
            fileAIWorkflowFailureReview(model, failed, QStringLiteral("openChapterDraft"),
                                        QStringLiteral("handler 执行失败 %1").arg(++serial), failureDetail);
        });
    settle(model);
    // Built once, outside the samples, so the next figure covers the redaction alone. Each result
    // is dropped and each sample scans the same text.
    const QString document =
        aiWorkflowFailureReviewDocument(failed, QStringLiteral("openChapterDraft"), QStringLiteral("handler 执行失败"),
                                        failureDetail);
    const Stats redaction = timedAfterReset(runs, [] {}, [&] { (void)redactAIWorkflowSecrets(model, document); });
    // Files a case directly with the document prepared above, leaving out the building and
    // redacting that fileAIWorkflowFailureReview may add around it.
    const Stats filing = timedAfterReset(
        runs, [&] { settle(model); },
        [&] {
            MemoryHardCaseReport report;
            report.kind = ProjectMemoryHardCaseKind::aiWorkflowFailure;
            report.title = QStringLiteral("AI Workflow 失败 · 只记录 %1").arg(++serial);
            report.detail = failureDetail;
            report.excerpt = document;
            recordMemoryHardCase(model, report);
        });
    settle(model);

    // The 24 outcomes were added to a copy, so they do not show in the counts printed from here.
    const AIWorkflowRun &last = model.aiRuns().aiWorkflowRun();
    std::printf("vault: 3000 chapters with companions, %lld runs stored; last run %lld events, %lld outcomes\n",
                qlonglong(model.aiRuns().aiWorkflowRuns().runs.size()), qlonglong(last.events.size()),
                qlonglong(last.actions.isEmpty() || !last.actions.constLast().actionExecution
                              ? 0
                              : last.actions.constLast().actionExecution->outcomes.size()));
    // Targets are part of the printed labels. No figure is compared with them, and the exit code
    // is 0 even when one is missed.
    printStats("aiRouterInputText (target <= 120 ms)", input);
    printStats("  of which autoContextClueBlock (5 clues)", clues);
    printStats("  of which chapterSmartQueueHint", queue);
    printStats("one plan recorded with its save (target <= 25 ms)", plan);
    printStats("a whole dispatch in one save batch (target p95 <= 120 ms)", dispatch);
    std::printf("gate: %s\n", qPrintable(gateMessage.value_or(QStringLiteral("(none)")).left(40)));
    printStats("chapterStateGateMessage, 30,000 characters, 240 commits (target p95 <= 5 ms)", gate);
    printStats("  the same after the commit store changed (read again)", gateCold);
    printStats("fileAIWorkflowFailureReview, 24 outcomes (target <= 5 ms)", review);
    printStats("  of which the redaction of the review", redaction);
    printStats("  of which recordMemoryHardCase", filing);
    return 0;
}
