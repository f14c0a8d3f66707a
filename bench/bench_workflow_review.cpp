// The acceptance gate of a proposal for a 3,000-character chapter on disk and
// for a 500,000-character open file; a registration and a resolution on the
// run (the store save left out: no vault is bound); the timeline of a run at
// the store's limits (12 actions with 24 subtasks each, 80 events, 24
// artifacts: 418 items); the run card, status line and recovery notice; the
// stale-plan check when a file opens.
//
//     ninja -C build bench/bench_workflow_review && build/bench/bench_workflow_review 200

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowPresentation.h"
#include "ai/runs/AIWorkflowReview.h"
#include "app/Hashing.h"
#include "app/TextFile.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Builds a pending proposal that changes nothing: the candidate text and the text behind the base
// hash are the same string. The caller must pass exactly what the target file or the editor holds,
// or the hash will describe a different document.
AIGenerationReviewStore reviewOf(const QString &relative, const QString &text)
{
    AIGenerationReviewStore review;
    AIGeneratedVariant variant;
    variant.title = QStringLiteral("原始生成");
    variant.text = text;
    // Three copies of one object carry one id, so the selected id set next matches each of them.
    review.variants = {variant, variant, variant};
    review.selectedVariantID = variant.id;
    review.sourceAction = QStringLiteral("生成提案到审阅");
    review.status = AIEditingSessionStatus::pending;
    review.targetKind = AIEditingTargetKind::currentFile;
    review.targetFilePath = relative;
    review.baseDocumentHash = Hashing::sha256Hex(text);
    AIEditingSession session;
    session.targetKind = AIEditingTargetKind::currentFile;
    review.editingSession = session;
    return review;
}

// Fills the lists of one run in memory: 12 actions with 24 subtasks each give 288 subtasks, and
// the outcomes add another 288.
AIWorkflowRun runAtTheLimits()
{
    AIWorkflowRun run;
    run.instruction = QStringLiteral("改写第12章的开头");
    run.status = AIWorkflowRunStatus::dispatched;
    // Ties the manifest to the run it sits in; both must carry the same id.
    run.manifest.runID = run.id;
    for (int a = 0; a < 12; ++a) {
        AIWorkflowActionRecord action;
        action.title = QStringLiteral("动作 %1").arg(a);
        action.actionName = QStringLiteral("editCurrentFile");
        // The minute is padded to two digits (action 3 gets 09:03), so comparing the stamps as
        // text gives the same order as comparing them by time.
        action.updatedAt = QStringLiteral("2026-12-17 09:%1").arg(a, 2, 10, QChar(u'0'));
        AIWorkflowActionExecution execution;
        execution.updatedAt = action.updatedAt;
        for (int s = 0; s < 24; ++s) {
            AIWorkflowSubtaskRecord subtask;
            subtask.role = QStringLiteral("子任务 %1").arg(s);
            subtask.summary = QStringLiteral("摘要");
            subtask.allowedOutputs = {QStringLiteral("candidate"), QStringLiteral("report")};
            subtask.updatedAt = action.updatedAt;
            execution.subtasks.append(subtask);
        }
        for (int o = 0; o < 24; ++o) {
            AIWorkflowActionOutcome outcome;
            outcome.title = QStringLiteral("结果 %1").arg(o);
            execution.outcomes.append(outcome);
        }
        // Assigned only after both lists are filled, because the action receives a copy and later
        // appends to the local would not reach it.
        action.actionExecution = execution;
        run.actions.append(action);
    }
    for (int e = 0; e < 80; ++e) {
        AIWorkflowEvent event;
        event.title = QStringLiteral("事件 %1").arg(e);
        event.detail = QStringLiteral("细节");
        // Minutes wrap at 60, so events 60 to 79 repeat the stamps of events 0 to 19: the list
        // holds duplicate times and is not in time order.
        event.createdAt = QStringLiteral("2026-12-17 10:%1").arg(e % 60, 2, 10, QChar(u'0'));
        run.events.append(event);
    }
    for (int i = 0; i < 24; ++i) {
        AIWorkflowArtifact artifact;
        artifact.kind = AIWorkflowArtifactKind::proposal;
        // Even indexes are applied and odd ones pending, 12 of each.
        artifact.status = i % 2 ? AIWorkflowArtifactStatus::pendingReview : AIWorkflowArtifactStatus::applied;
        artifact.title = QStringLiteral("文件修改提案 %1").arg(i);
        artifact.relativePath = QStringLiteral("01_正文卷/第%1章.md").arg(i);
        run.artifacts.append(artifact);
    }
    return run;
}

// The target is only printed beside the figures; a slower result does not change the exit code.
void print(const char *what, const Stats &stats, double target)
{
    std::printf("%-52s median %.3f ms, p95 %.3f ms, max %.3f ms (target %.1f ms)\n", what, stats.median, stats.p95,
                stats.max, target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to the minimum of 5 passes; without an
    // argument there are 200.
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 200;
    // Declared before the bench model and so destroyed after it: the folder exists for as long as
    // the model does.
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).filePath(QStringLiteral("书稿"));
    QDir().mkpath(root + QStringLiteral("/01_正文卷"));
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = root;

    const QString small = repeatedChapterText(3000);
    const QString smallPath = QStringLiteral("01_正文卷/第1章.md");
    const QString large = repeatedChapterText(500000);
    const QString largePath = QStringLiteral("01_正文卷/第2章.md");
    // The order matters: both chapters must be on disk before the large one is opened. The small
    // one is never opened, which keeps its gate measurement on the disk path.
    if (!TextFile::writeUtf8Atomically(root + u'/' + smallPath, small) ||
        !TextFile::writeUtf8Atomically(root + u'/' + largePath, large) ||
        !model.editor().openFile(root + u'/' + largePath)) {
        std::fprintf(stderr, "could not prepare the chapters\n");
        return 1;
    }
    const AIGenerationReviewStore smallReview = reviewOf(smallPath, small);
    // Uses the text read back from the editor rather than the generated string, so the base hash
    // fits the open document whatever loading did to it.
    const AIGenerationReviewStore largeReview =
        reviewOf(largePath, model.editor().currentEditorPlainText());

    print("gate, 3,000-character chapter on disk",
          statsOf(sortedMilliseconds(runs, [&] {
              // A blocked check ends the program, so the figures can only come from proposals that
              // the gate lets through.
              if (hasBlockedCheck(aiReviewAcceptanceChecks(model, smallReview, AIWorkflowArtifactStatus::pendingReview)))
                  std::abort();
          })),
          1);
    print("gate, 500,000-character open file",
          statsOf(sortedMilliseconds(runs, [&] {
              if (hasBlockedCheck(aiReviewAcceptanceChecks(model, largeReview, AIWorkflowArtifactStatus::pendingReview)))
                  std::abort();
          })),
          10);

    // No vault bound: the run store keeps the run in memory, so only the
    // registration's own work is timed.
    model.vault().hasProjectRootConfigured = false;
    print("registration (without the store save)", statsOf(sortedMilliseconds(runs, [&] {
              // Each pass starts from an empty run; otherwise later passes would register into a
              // run that already holds the artifact. The reset is part of the measured time.
              model.aiRuns().aiWorkflowRun = AIWorkflowRun{};
              registerAIReviewArtifact(model, smallReview);
          })),
          2);
    // Works on the run left by the last registration pass, so this must come after it. Nothing is
    // reset between passes: from the second on, the run has already been through a resolution.
    print("resolution (without the store save)", statsOf(sortedMilliseconds(runs, [&] {
              recordAIReviewResolution(model, smallReview, AIWorkflowArtifactStatus::applied,
                                       QStringLiteral("提案已应用"));
          })),
          2);

    const AIWorkflowRun full = runAtTheLimits();
    qsizetype items = 0;
    print("timeline of a run at the limits", statsOf(sortedMilliseconds(runs, [&] {
              // The size is kept so that the item count can be printed after the timing.
              items = aiWorkflowTimeline(full, &full).size();
          })),
          3);
    std::printf("  (%lld items)\n", qint64(items));
    print("run card", statsOf(sortedMilliseconds(runs, [&] { (void)aiWorkflowRunCard(full); })), 0.5);
    print("run status line", statsOf(sortedMilliseconds(runs, [&] { (void)aiWorkflowRunStatusLine(full); })), 0.5);
    // The notice functions take the model instead of a run, so the full run has to be placed there
    // first.
    model.aiRuns().aiWorkflowRun = full;
    print("recovery notice (headline and detail)", statsOf(sortedMilliseconds(runs, [&] {
              (void)hasAIRecoveryNotice(model);
              (void)aiRecoveryHeadline(model);
              (void)aiRecoveryDetail(model);
          })),
          0.5);

    AISupervisorActionPlan plan;
    plan.title = QStringLiteral("改写计划");
    plan.status = AISupervisorPlanStatus::dispatched;
    const QString opened = root + u'/' + smallPath;
    // Artifacts of files not open: every call folds the plan away.
    AIWorkflowRun stale = full;
    // The prefix is needed because artifact 1 has the path 01_正文卷/第1章.md, the very file passed as
    // opened below. With it, no artifact path matches that file.
    for (AIWorkflowArtifact &artifact : stale.artifacts)
        artifact.relativePath = QStringLiteral("资料/") + artifact.relativePath;
    std::vector<double> collapses;
    // Makes one pass more than asked for and drops the first as a warm-up: 200 runs mean 201
    // passes and 200 samples.
    for (int i = 0; i <= runs; ++i) {
        // The plan and run are put back before the timer starts, since the call folds the plan
        // away; without this, later passes would find nothing to collapse.
        model.chat().aiSupervisorPlan = plan;
        model.aiRuns().aiWorkflowRun = stale;
        QElapsedTimer timer;
        timer.start();
        model.aiRuns().collapseStaleAIPlan(opened);
        if (i > 0)
            collapses.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Looks at the state after the last pass only, and reports on stderr without changing the exit
    // code.
    if (model.chat().aiSupervisorPlan().isActive())
        std::fprintf(stderr, "the plan was kept\n");
    print("stale-plan check on open", statsOf(collapses), 1);
    return 0;
}
