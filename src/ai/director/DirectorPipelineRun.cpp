/*
 * Builds and saves the two records of a pipeline run, then ends the director run once the writer
 * has decided on its proposal. createDirectorWorkflowRun goes first, since the id it returns is
 * what createDirectorRuntimeRun takes as workflowRunID to link the records and report its first
 * checkpoint and its start. After that the state lives in the stores behind AIRunsTopic.
 * resolveDirectorProposalReview is given no run id: it looks for a run in waitingReview whose last
 * proposal review names the decided session.
 */
#include "ai/director/DirectorPipelineRun.h"

#include "ai/chat/ChatTopic.h"
#include "ai/director/DirectorChapterRange.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorRuntimeStore.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kPipelineRunTitle = u"AI 总管流水线"_s;
// Shared by the stored action and by the started outcome that createDirectorRuntimeRun reports, so
// both name the same action.
const QString kPipelineActionName = u"aiDirectorPipeline"_s;
const QString kPipelineWriteBoundary = u"最终正文只进入提案差异，接受前不覆盖目标文件。"_s;
const QString kPipelineRollbackPolicy =
    u"拒绝提案即可回滚；接受后依赖 AIEditingSession、文件备份和 Chapter Commit 追踪恢复。"_s;

// For checks and event texts only: the placeholder must not end up as a path, so the artifact
// below keeps targetFilePath as it was passed.
QString pipelineTargetLabel(const QString &path)
{
    const QString trimmed = TextUnits::trimmed(path);
    return trimmed.isEmpty() ? u"未绑定目标文件"_s : trimmed;
}

AISupervisorContractCheck pipelineCheck(const QString &title, AISupervisorContractStatus status, const QString &detail)
{
    AISupervisorContractCheck made;
    made.title = title;
    made.status = status;
    made.detail = detail;
    return made;
}

} // namespace

QString createDirectorWorkflowRun(AppModel &model, const QString &goal, const QString &targetFilePath,
                                  const QString &baseDocumentHash)
{
    const QString now = displayTimestampNow();
    const QString trimmedGoal = TextUnits::trimmed(goal);
    // A goal of nothing but blanks falls back to the pipeline's title, so the run and its
    // interaction event still have a text to show.
    const QString instruction = trimmedGoal.isEmpty() ? kPipelineRunTitle : trimmedGoal;
    const QString label = pipelineTargetLabel(targetFilePath);
    const bool hasTarget = !TextUnits::trimmed(targetFilePath).isEmpty();
    const bool hasHash = !TextUnits::trimmed(baseDocumentHash).isEmpty();
    // Only a missing target is graded blocked, and the same hasTarget decides the status of the
    // action and of the run, so the three agree. A missing hash is graded warning and leaves both
    // dispatched. With a target and a 64-character hash the grades are pass, pass, pass, and the
    // last detail shows just the first 12 characters.
    const QList<AISupervisorContractCheck> checks{
        pipelineCheck(u"写入边界"_s, AISupervisorContractStatus::pass, kPipelineWriteBoundary),
        pipelineCheck(u"目标文件"_s, hasTarget ? AISupervisorContractStatus::pass : AISupervisorContractStatus::blocked,
                      label),
        pipelineCheck(u"基线快照"_s, hasHash ? AISupervisorContractStatus::pass : AISupervisorContractStatus::warning,
                      hasHash ? u"已锁定 baseDocumentHash："_s + baseDocumentHash.left(12)
                              : u"未记录 baseDocumentHash，后续必须重新校验。"_s),
    };

    AIWorkflowActionContract contract;
    contract.inputRequirements = {u"当前目标文件可读取"_s, u"AI 配置已通过运行前检查"_s, u"所有写入类产物必须可追踪"_s};
    contract.outputValidators = {u"最终正文候选必须进入提案差异"_s, u"审校报告必须保留在右侧/任务中心"_s,
                                 u"Chapter Commit、Memory Delta、Storygraph Delta 只能走受控确认"_s};
    contract.rollbackPolicy = kPipelineRollbackPolicy;
    contract.riskLevel = AIWorkflowActionRiskLevel::proposal;
    contract.toolPolicy = u"Director Runtime 只能调用受控 handler；不得绕过提案差异、不得直接写正文或 canon。"_s;

    // The execution repeats the checks, the validators and the rollback policy that the action and
    // its contract carry. They are copied from the values built above; a change made to one copy
    // alone would let the records disagree.
    AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(now);
    execution.phase = AIWorkflowExecutorPhase::preflight;
    execution.statusLine = u"Director Runtime 已创建，正在执行写前检查。"_s;
    execution.preflightChecks = checks;
    execution.validators = contract.outputValidators;
    execution.rollbackPolicy = kPipelineRollbackPolicy;

    AIWorkflowActionRecord action;
    action.title = kPipelineRunTitle;
    action.actionName = kPipelineActionName;
    action.mode = AISupervisorMode::agent;
    action.scope = model.chapters().currentChapterContext() ? AIChatScope::currentChapter : AIChatScope::currentEditor;
    action.status = hasTarget ? AISupervisorPlanStatus::dispatched : AISupervisorPlanStatus::blocked;
    action.expectedOutputs = {u"正文候选"_s, u"去 AI 化候选"_s, u"审校报告"_s, u"提案差异"_s,
                              u"Chapter Commit / 后续投影检查"_s};
    action.contractChecks = checks;
    action.actionContract = contract;
    action.actionExecution = execution;
    action.summary = u"AI 总管按检查点推进，最终只交给提案差异。"_s;
    action.updatedAt = now;

    // The artifact starts as expected because no proposal exists yet. It is added for a blocked
    // run too, then with the blank path it was given.
    AIWorkflowArtifact artifact;
    artifact.kind = AIWorkflowArtifactKind::proposal;
    artifact.status = AIWorkflowArtifactStatus::expected;
    artifact.title = u"AI 总管最终提案"_s;
    artifact.relativePath = targetFilePath;
    artifact.boundary = u"等待提案差异，接受前不写入。"_s;
    artifact.summary = u"Director Runtime 预期产物。今后可从 Workflow / 任务中心 / Director Runtime 反查。"_s;
    artifact.createdAt = now;
    artifact.updatedAt = now;

    AIWorkflowRun run;
    run.instruction = instruction;
    run.routerSource = u"Director Runtime"_s;
    run.status = hasTarget ? AIWorkflowRunStatus::dispatched : AIWorkflowRunStatus::blocked;
    run.createdAt = now;
    run.updatedAt = now;
    run.actions = {action};
    run.events = {makeAIWorkflowEvent(AIWorkflowEventKind::contract, AIWorkflowEventLevel::info,
                                      u"Director Runtime 合同已建立"_s,
                                      u"目标："_s + label +
                                          u"\n写入边界：最终产物只进入提案差异。"
                                          u"\n恢复：检查点落盘到 .norvelle/story_runtime/director_runtime.json。"_s,
                                      now)};
    run.artifacts = {artifact};

    // No id is assigned in this function: the event and the return value read run.id as it stands
    // after the save.
    AIRunsTopic &runs = model.aiRuns();
    runs.saveAIWorkflowRuns(run);
    model.chat().aiSupervisorPlan = directorSupervisorPlan(action, now);
    runs.recordAIInteractionEvent(AIInteractionEventKind::planned, u"Director Runtime 已建立"_s,
                                  instruction + u" · "_s + label, u"AIDirectorRuntime"_s, run.id, QString(), QString());
    return run.id;
}

QString createDirectorRuntimeRun(AppModel &model, const QString &goal, const QString &targetFilePath,
                                 const QString &targetFileHash, const QString &taskCenterID,
                                 const QString &workflowRunID)
{
    const QString now = displayTimestampNow();
    const std::optional<CurrentChapterContext> &context = model.chapters().currentChapterContext();
    // The number of the current chapter context wins. Without a context, or with one that has no
    // number, the name of the file open in the editor is tried; targetFilePath is not consulted
    // for it.
    std::optional<qint64> number;
    if (context && context->chapterNumber)
        number = context->chapterNumber;
    else if (const QString open = model.editor().selectedURL(); !open.isEmpty())
        number = ChapterNames::chapterNumberFromFileName(open);
    // 0 stands for "no chapter", and numbers below 1 are folded into it. For 7, both chapter
    // fields hold 7, the label is 第7章 and the planned list is {7}. For 0, the label falls back to
    // the context's or stays empty, and no planned chapter is set.
    const qint64 chapter = number && *number >= 1 ? *number : 0;

    AIDirectorRuntimeRun run;
    run.id = newUpperUuidString();
    run.schemaVersion = 1;
    run.goal = goal;
    run.targetFilePath = targetFilePath;
    run.targetFileHash = targetFileHash;
    run.chapterNumber = chapter;
    run.targetChapterNumber = chapter;
    run.chapterLabel = chapter >= 1 ? u"第%1章"_s.arg(chapter) : context ? context->chapterDisplayLabel() : QString();
    if (chapter >= 1)
        run.plannedChapterNumbers = {chapter};
    run.status = AIDirectorRuntimeStatus::running;
    run.workflowRunID = workflowRunID;
    run.taskCenterID = taskCenterID;
    run.currentCheckpoint = AIDirectorCheckpointKind::preflight;
    run.nextSafeAction = u"继续生成正文候选；任何写入都必须停在提案差异。"_s;
    run.createdAt = now;
    run.updatedAt = now;
    // Comes after the other fields because makeNewSessionFamily is handed the run as filled in so
    // far; a field set later would not be there for it to read.
    run.sessionFamily = makeNewSessionFamily(run, AIDirectorRuntimeStatus::running, now);

    AIRunsTopic &runs = model.aiRuns();
    // Removing an entry with the same id first keeps this id unique in the list, which the lookups
    // by id rely on.
    runs.aiDirectorRuntime.modify([&run](AIDirectorRuntimeStore &store) {
        store.runs.removeIf([&run](const AIDirectorRuntimeRun &kept) { return kept.id == run.id; });
        store.runs.prepend(run);
    });
    runs.saveDirectorRuntime();

    // The report carries the run's id, not the run, so the run has to be in the store before this
    // is recorded. A completed step leaves a running run running.
    DirectorCheckpointReport report;
    report.runID = run.id;
    report.kind = AIDirectorCheckpointKind::preflight;
    report.status = NORVELLETaskCheckpointStatus::completed;
    report.summary = u"已锁定目标文件、baseDocumentHash 和写入边界。"_s;
    report.recoveryHint = u"可以继续生成正文候选；不要直接写正文。"_s;
    report.taskCenterID = taskCenterID;
    report.workflowRunID = workflowRunID;
    report.targetFilePath = targetFilePath;
    runs.recordDirectorCheckpoint(report);

    recordAIWorkflowOutcome(runs, AIWorkflowActionOutcomeStatus::started, kPipelineActionName, u"AI 总管开始运行"_s,
                            u"Director Runtime 已创建检查点；目标："_s + targetFilePath, std::nullopt, taskCenterID,
                            workflowRunID);
    return run.id;
}

// Handles at most one run: the first match in store order is resolved and the function returns. A
// blank session id or a proposal still pending changes nothing. Any other status than applied
// counts as not accepted, so a new status value would take the blocked path.
void resolveDirectorProposalReview(AppModel &model, const QString &sessionID, AIWorkflowArtifactStatus status)
{
    const QString id = TextUnits::trimmed(sessionID);
    if (id.isEmpty() || status == AIWorkflowArtifactStatus::pendingReview)
        return;
    AIRunsTopic &runs = model.aiRuns();
    for (const AIDirectorRuntimeRun &run : runs.aiDirectorRuntime().runs) {
        if (run.status != AIDirectorRuntimeStatus::waitingReview)
            continue;
        // Searched from the end, so only the latest proposal review counts. A run that has since
        // moved on to a newer proposal is not ended by a decision on an older one.
        const auto waitsOn = std::find_if(run.checkpoints.crbegin(), run.checkpoints.crend(),
                                          [](const AIDirectorRuntimeCheckpoint &checkpoint) {
                                              return checkpoint.kind == AIDirectorCheckpointKind::proposalReview;
                                          });
        if (waitsOn == run.checkpoints.crend() || waitsOn->artifactID != id)
            continue;
        // The id is copied and the iterator turned into an index before the store is modified,
        // since run and waitsOn refer into the list that is about to change. The return after the
        // status update also keeps the loop from going on over it.
        const QString runID = run.id;
        // Turns the reverse iterator into a forward index. With 5 checkpoints and the review at
        // index 3, crend() - waitsOn is 4, and minus 1 gives 3.
        const qsizetype step = run.checkpoints.crend() - waitsOn - 1;
        const bool applied = status == AIWorkflowArtifactStatus::applied;
        // The step that waited on the writer says how it ended; the run's
        // end then closes it.
        runs.aiDirectorRuntime.modify([&](AIDirectorRuntimeStore &store) {
            for (AIDirectorRuntimeRun &stored : store.runs) {
                if (stored.id == runID)
                    stored.checkpoints[step].summary = applied
                                                           ? u"作者已接受提案差异中的最终候选。"_s
                                                           : u"作者未接受提案差异中的最终候选；目标文件未改动。"_s;
            }
        });
        if (applied)
            runs.setDirectorRunStatus(runID, AIDirectorRuntimeStatus::completed,
                                      u"提案已接受；可继续生成 Memory Delta 或 Storygraph Delta 待审项。"_s);
        else {
            // A blocked run still counts as live in activeDirectorQueueRunIndex, so one that has
            // queue chapters can be found again by a plain step request. A completed one is found
            // only when the request names the director.
            runs.setDirectorRunStatus(runID, AIDirectorRuntimeStatus::blocked,
                                      u"提案未被接受；修改指令后重新运行 AI 总管，或改走章节正文候选。"_s);
            // The rejected proposal ends the run's steps with it.
            runs.settleDirectorRunSteps(runID);
        }
        return;
    }
}
