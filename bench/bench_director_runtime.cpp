// The director's operations at the size of a long book, in a vault on disk:
// loading the runtime store of 80 runs × 36 checkpoints (about 2.4 MB), an
// unchanged reload, a save on the main thread, the nine checkpoints of one
// chapter pipeline with their mirrors (task, workflow run, interaction log),
// the chapter cards' memory resolver for 3,000 cards with 240 commits, 1,500
// handoff files and 15 MB of memory evidence (cold, then unchanged), and the
// recovery context and status line.
//
//     bench_director_runtime [--runs N]

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchDirector.h"
#include "BenchStats.h"
#include "BenchStores.h"
#include "ai/chat/ChatServices.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorRecovery.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/BackgroundWriter.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"

namespace {

using namespace DirectorBench;

// The pipeline's run at the front of the store, tied to a task and a workflow run.
AIDirectorRuntimeRun pipelineRun(const QString &task, const QString &workflowRun)
{
    // Both ids have to name records that exist already: the caller begins the task and saves the
    // workflow run first, then passes their ids here.
    AIDirectorRuntimeRun run;
    run.id = newUpperUuidString();
    run.goal = QStringLiteral("整章流水线：第81章");
    // The path is asked for with 80 while the number fields say 81; change them together.
    run.targetFilePath = chapterPath(0, 80);
    run.chapterNumber = 81;
    run.chapterLabel = QStringLiteral("第81章");
    run.targetChapterNumber = 81;
    run.plannedChapterNumbers = {81};
    run.status = AIDirectorRuntimeStatus::running;
    run.workflowRunID = workflowRun;
    run.taskCenterID = task;
    run.createdAt = stamp(9000);
    run.updatedAt = stamp(9000);
    // Comes last because the session family is made from the run itself, so the run's id, target
    // and times are filled in before it is handed over.
    run.sessionFamily = makeNewSessionFamily(run, AIDirectorRuntimeStatus::running, run.createdAt);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 15);
    QTemporaryDir folder;
    const QString root = folder.path() + QStringLiteral("/长夜");
    // QTemporaryDir creates only its own folder; the vault folder inside it has to be made before
    // anything is written there.
    QDir().mkpath(root);
    // Declared after the temporary folder, so the model is destroyed before the folder is removed
    // from disk.
    BenchApp app;
    AppModel &model = app.model();
    // The model is pointed at the vault by hand, without a file tree refresh; the paths used below
    // are built from the same root.
    model.vault().projectRoot = root;
    model.vault().hasProjectRootConfigured = true;
    const ProjectVaultPaths paths(root);
    AIRunsTopic &topic = model.aiRuns();

    // --- the store
    const QByteArray storeBytes = directorRuntimeStoreBytes(bigDirectorStore());
    // The store goes to disk first, so that loading includes reading the file.
    writeFile(paths.directorRuntimeFile(), storeBytes);
    std::printf("director file %.2f MB\n", double(storeBytes.size()) / (1024.0 * 1024.0));
    // Clearing the signature before each run makes the load read and decode the file again. With
    // the signature in place, the second and later runs would measure the unchanged reload of the
    // next row.
    printStats("load the store (80 runs x 36 checkpoints)",
               timedAfterReset(
                   runs, [&] { topic.aiDirectorRuntimeLoadSignature.clear(); }, [&] { topic.loadDirectorRuntime(); }));
    // The rows below build on this store, and the save row edits runs[0], so a failed load stops
    // here with the topic's own status text.
    if (topic.aiDirectorRuntime().runs.size() != 80)
        qFatal("the store did not load: %s", qPrintable(topic.aiDirectorRuntimeStatus()));
    // No reset: the signature of the last load still matches the untouched file, which is the case
    // this row is about.
    printStats("reload, unchanged",
               timedAfterReset(
                   runs, [] {}, [&] { topic.loadDirectorRuntime(); }),
               58, 4);
    int change = 0;
    // Each run first changes the text of the newest run (第1次保存, 第2次保存 …), so that there is always
    // something new to save. The edit belongs to the reset step and is not part of the save's
    // time.
    printStats("save on the main thread",
               timedAfterReset(
                   runs,
                   [&] {
                       topic.aiDirectorRuntime.modify([&change](AIDirectorRuntimeStore &store) {
                           store.runs[0].nextSafeAction = QStringLiteral("第%1次保存").arg(++change);
                       });
                   },
                   [&] { topic.saveDirectorRuntime(); }));

    // --- one pipeline's nine checkpoints with their mirrors
    TaskCenterTopic &center = model.taskCenter();
    center.taskCenter = benchTaskCenterStore(20);
    std::vector<double> pipeline;
    std::vector<double> settled;
    // One pass more than asked for: pass 0 warms up and is not recorded, so 15 runs make 16 passes
    // and 15 samples.
    for (int i = 0; i <= runs; ++i) {
        const QString task = center.beginTask(NORVELLETaskKind::aiGeneration, QStringLiteral("整章流水线"), QString(),
                                              QStringLiteral("m"), QString(), {});
        AIWorkflowRun workflow;
        workflow.id = newUpperUuidString();
        workflow.instruction = QStringLiteral("整章流水线：第81章");
        workflow.status = AIWorkflowRunStatus::dispatched;
        AIWorkflowActionRecord action;
        action.actionName = QStringLiteral("aiDirectorPipeline");
        action.actionExecution = AIWorkflowActionExecution::started(stamp(9000));
        workflow.actions.append(action);
        // The workflow run is stored before the director run that refers to it, so the checkpoints
        // find their mirror.
        topic.saveAIWorkflowRuns(workflow);
        const AIDirectorRuntimeRun run = pipelineRun(task, workflow.id);
        // Each pass puts its own run in front and does not take the earlier ones out. The run of
        // the last pass is the newest one when the recovery rows are reached.
        topic.aiDirectorRuntime.modify([&run](AIDirectorRuntimeStore &store) { store.runs.prepend(run); });
        // Drains the writes of the set-up, so that they neither compete with the timed checkpoints
        // nor count in the settled time.
        BackgroundWriter::flushAll();
        using Kind = AIDirectorCheckpointKind;
        using Step = NORVELLETaskCheckpointStatus;
        // In the order of a real chapter: two stages that report only their completion, three that
        // report running and then completed, and the proposal left pending, 2 + 6 + 1 = 9 reports.
        const std::pair<Kind, Step> steps[] = {
            {Kind::preflight, Step::completed},   {Kind::contract, Step::completed},
            {Kind::generation, Step::running},    {Kind::generation, Step::completed},
            {Kind::humanize, Step::running},      {Kind::humanize, Step::completed},
            {Kind::inspection, Step::running},    {Kind::inspection, Step::completed},
            {Kind::proposalReview, Step::pending}};
        QElapsedTimer timer;
        timer.start();
        for (const auto &[kind, status] : steps) {
            DirectorCheckpointReport report;
            // The run is found by its id, so a report needs no reference into the store.
            report.runID = run.id;
            report.kind = kind;
            report.status = status;
            report.summary = QStringLiteral("第81章：") + rawValue(kind);
            topic.recordDirectorCheckpoint(report);
        }
        // Read before the flush, while the timer keeps running. The settled time below therefore
        // contains this one plus the wait for the background writes.
        const double mainThread = double(timer.nsecsElapsed()) / 1e6;
        BackgroundWriter::flushAll();
        if (i > 0) {
            pipeline.push_back(mainThread);
            settled.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    printStats("nine pipeline checkpoints, main thread", statsOf(pipeline));
    printStats("  and until every mirror is written", statsOf(settled));

    // --- the chapter cards' memory status
    const QList<ContainerCard> cards = bookCards(root);
    writeFile(paths.chapterCommitsFile(), chapterCommitStoreBytes(bigCommitStore(root)));
    writeFile(paths.memoryEngramsFile(), memoryEvidence(cards).toUtf8());
    int handoffs = 0;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        // Cards without a handoff path are passed over, and the counter gives the number of files
        // really written.
        if (cards[i].handoffURL.isEmpty())
            continue;
        ++handoffs;
        // Every third card index gets a handoff with finalized wording, the others one still to be
        // confirmed, so the resolver meets both kinds. The index counts cards, not handoff files.
        writeFile(cards[i].handoffURL, i % 3 == 0 ? QByteArray("# 交接记录\n\n定稿交接：林舟留在寒山城。\n")
                                                  : QByteArray("# 交接记录\n\n待确认。\n"));
    }
    std::printf("%lld cards, %d handoff files, evidence %.1f MB\n", qint64(cards.size()), handoffs,
                double(QFileInfo(paths.memoryEngramsFile()).size()) / (1024.0 * 1024.0));
    ChaptersTopic &chapters = model.chapters();
    qsizetype settledCards = 0;
    // Asks for the resolver and then for the status of every card. The same lambda serves the cold
    // and the unchanged row, so the two differ only in the state of the cache.
    const auto allStatuses = [&] {
        const ChapterMemoryStatusResolver resolver = chapters.chapterCardProjectionInputs(cards);
        settledCards = 0;
        for (const ContainerCard &card : cards)
            settledCards += resolver.status(card).kind == ChapterMemoryStatusKind::projected;
    };
    // Dropping the cache before each run forces the resolver to be made again from the commits,
    // handoffs and evidence on disk.
    printStats("resolver and 3,000 statuses, cold",
               timedAfterReset(
                   runs, [&] { chapters.chapterCardProjectionCache.reset(); }, allStatuses));
    // Must follow the cold row: it relies on the cache which the last cold run left behind.
    printStats("the same, nothing changed", timedAfterReset(
                                                runs, [] {}, allStatuses));
    // The number of resolvers made tells whether the unchanged row was served from the cache: only
    // the cold runs should add to it.
    std::printf("(%lld cards settled, %d resolvers made)\n", qint64(settledCards),
                chapters.chapterCardProjectionBuilds);

    // --- recovery and status
    QString context;
    // Works on the store as the pipeline section left it, with the last run waiting at its
    // proposal review. Moved above that section, it would measure the generated runs instead.
    printStats("recovery context of the newest run",
               timedAfterReset(
                   runs, [] {}, [&] { context = directorRuntimeRecoveryContext(model, QStringLiteral("继续")); }),
               58, 4);
    QString summary;
    printStats("status summary",
               timedAfterReset(
                   runs, [] {}, [&] { summary = directorRuntimeStatusSummaryLine(model); }),
               58, 4);
    // Prints what the last runs returned, with the summary cut to 60 characters, so an empty
    // context or status line is noticed.
    std::printf("(context %lld characters; %s)\n", qint64(context.size()), qPrintable(summary.left(60)));
    return 0;
}
