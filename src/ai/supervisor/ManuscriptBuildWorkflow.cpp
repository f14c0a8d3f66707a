/*
 * Records a local manuscript build as a workflow run that callers carry by its id. Beginning the
 * build saves a dispatched run and links its task to it. Each registered artifact then loads the
 * run as a local copy, adds an artifact, an outcome, a subtask and an event, and saves it again.
 * The registration that completes the run sets its final status; ending the build acts only on a
 * run still dispatched or routing, so it does nothing after that.
 */
#include "ai/supervisor/ManuscriptBuildWorkflow.h"

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowManifest.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ListLimits.h"
#include "app/TextUnits.h"
#include "tasks/TaskCenterTopic.h"

namespace {

// Shared by the action record and the failed outcome, so both name the same action.
const QString kBuildActionName = QStringLiteral("buildManuscript");

// The fixed texts of one artifact kind: `boundary` is stored on the artifact, `subtaskLabel` on
// its subtask.
struct BuildKind {
    QString boundary;
    QString subtaskLabel;
};

// Doubles as the filter of accepted kinds: no value makes the registration return before it loads
// or changes a run.
std::optional<BuildKind> buildKind(AIWorkflowArtifactKind kind)
{
    switch (kind) {
    case AIWorkflowArtifactKind::manuscriptAssembly:
        return BuildKind{QStringLiteral("成书编排清单是只读投影，不是真源；不能通过修改清单伪造成书完成度。"),
                         QStringLiteral("导出前编排检查")};
    case AIWorkflowArtifactKind::manuscriptExport:
        return BuildKind{QStringLiteral("手稿导出产物是外部交付文件；正文修改必须回到正文、提案差异或 canon Delta。"),
                         QStringLiteral("本地手稿导出")};
    case AIWorkflowArtifactKind::manuscriptExportReceipt:
        return BuildKind{
            QStringLiteral("导出收据只证明 manifest、导出产物和 hash 的对应关系；不能替代正文或 Story Bible 真源。"),
            QStringLiteral("导出一致性收据")};
    // A kind added to the enum later lands here and is ignored until it gets its own case.
    default:
        return std::nullopt;
    }
}

// Builds the action as already under way: dispatched as a plan, executing as an execution. `now`
// comes from the caller so that the action, the run and its first event carry one timestamp.
AIWorkflowActionRecord buildActionRecord(const QString &taskID, const QString &outputName, const QString &now)
{
    AIWorkflowActionRecord action;
    action.title = QStringLiteral("手稿成书构建");
    action.actionName = kBuildActionName;
    action.mode = AISupervisorMode::agent;
    action.scope = AIChatScope::projectSettings;
    action.status = AISupervisorPlanStatus::dispatched;
    action.expectedOutputs = {QStringLiteral("成书编排清单"), QStringLiteral("手稿导出产物"),
                              QStringLiteral("手稿导出收据")};
    AIWorkflowActionContract contract;
    contract.inputRequirements = {QStringLiteral("当前 vault"), QStringLiteral("手稿导出选项"),
                                  QStringLiteral("用户确认的保存位置")};
    contract.outputValidators = {QStringLiteral("成书编排清单必须写入 .norvelle"),
                                 QStringLiteral("manifest 与导出产物必须一致"), QStringLiteral("导出收据必须记录 hash"),
                                 QStringLiteral("导出不修改正文 canon")};
    contract.rollbackPolicy =
        QStringLiteral("删除导出产物即可回退；正文、Memory、Story Bible 和 Storygraph 不因导出直接改变。");
    // Read-only because the contract has the export produce files and leave the manuscript's own
    // text alone; the policy texts around it say the same and should change with it.
    contract.riskLevel = AIWorkflowActionRiskLevel::readOnly;
    contract.toolPolicy = QStringLiteral(
        "本地导出只生成只读清单和外部产物，不直接写正文、Memory、Story Bible 或 Storygraph canon。");
    action.actionContract = contract;

    AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(now);
    execution.phase = AIWorkflowExecutorPhase::executing;
    // With the output name "book.docx" the line ends in "：book.docx"; without one it is a closed
    // sentence, so no colon is left dangling.
    execution.statusLine = outputName.isEmpty()
                               ? QStringLiteral("正在生成成书编排清单和手稿导出产物。")
                               : QStringLiteral("正在生成成书编排清单和手稿导出产物：") + outputName;
    execution.validators = {QStringLiteral("编排清单 readiness"), QStringLiteral("导出产物存在"),
                            QStringLiteral("manifest / 产物 / 收据一致性"), QStringLiteral("任务中心产物路径可打开")};
    execution.rollbackPolicy = QStringLiteral("删除导出文件；如需改正文，必须回到章节提案差异或正文编辑。");
    // Points from the action back to the task; the link from the task to the run is made
    // separately once the run is saved.
    execution.taskCenterID = taskID;
    action.actionExecution = execution;
    action.summary = QStringLiteral("本地手稿构建已进入任务中心追踪。");
    action.updatedAt = now;
    return action;
}

// The stored build run of that id, if any.
std::optional<AIWorkflowRun> buildRun(AIRunsTopic &runs, const QString &workflowRunID)
{
    // Blank ids end here, so callers treat "no id" and "unknown id" alike.
    const QString id = TextUnits::trimmed(workflowRunID);
    if (id.isEmpty())
        return std::nullopt;
    return runs.findAIWorkflowRun(id);
}

} // namespace

// Can be called again for the same task: once the task is linked, the same run id comes back and
// nothing new is saved.
QString beginManuscriptBuildWorkflow(AppModel &model, const QString &taskCenterID, ManuscriptExportFormat format,
                                     const QString &outputName)
{
    const QString taskID = TextUnits::trimmed(taskCenterID);
    if (taskID.isEmpty())
        return {};
    TaskCenterTopic &center = model.taskCenter();
    // A retried or repeated call reuses the run of its task.
    if (const std::optional<NORVELLETaskRecord> task = center.taskRecordWithID(taskID)) {
        // The linked id is returned without loading the run, and the format and output name of
        // this call are then ignored.
        if (const QString linked = TextUnits::trimmed(task->workflowRunID); !linked.isEmpty())
            return linked;
    }
    const QString now = displayTimestampNow();
    const QString output = TextUnits::trimmed(outputName);
    const QString formatText = rawValue(format);

    AIWorkflowRun run;
    run.instruction = QStringLiteral("导出手稿：") + formatText;
    run.routerSource = QStringLiteral("本地成书编排");
    run.status = AIWorkflowRunStatus::dispatched;
    run.createdAt = now;
    run.updatedAt = now;
    // The one action of the run. The completing registration updates the last entry of this list,
    // so an action appended later would receive the completion instead.
    run.actions = {buildActionRecord(taskID, output, now)};
    run.events = {makeAIWorkflowEvent(AIWorkflowEventKind::dispatch, AIWorkflowEventLevel::info,
                            QStringLiteral("手稿构建 Workflow 已创建"),
                            joinedNonBlankLines({QStringLiteral("格式：") + formatText,
                                                 output.isEmpty() ? QString() : QStringLiteral("目标：") + output,
                                                 QStringLiteral("边界：导出只生成产物，不直接修改正文 canon。")}),
                            now)};
    // Saved before it is linked, so the task does not point at a run the store has yet to receive.
    model.aiRuns().saveAIWorkflowRuns(run);
    center.linkTaskToWorkflowRun(taskID, run.id);
    return run.id;
}

void recordManuscriptBuildArtifact(AppModel &model, const QString &workflowRunID, const QString &taskCenterID,
                                   AIWorkflowArtifactKind kind, const QString &title, const QString &path,
                                   const QString &summary, AIWorkflowArtifactStatus status, bool completesRun)
{
    // Both checks come before any change, so an ignored call leaves no partial record.
    const std::optional<BuildKind> boundary = buildKind(kind);
    if (!boundary)
        return;
    AIRunsTopic &runs = model.aiRuns();
    std::optional<AIWorkflowRun> found = buildRun(runs, workflowRunID);
    if (!found)
        return;
    AIWorkflowRun run = std::move(*found);
    const QString now = displayTimestampNow();
    const QString taskID = TextUnits::trimmed(taskCenterID);
    // The trimmed path is both stored and compared with the run's artifacts below; blanks around
    // it do not hide a twin. The title is compared as given.
    const QString relativePath = TextUnits::trimmed(path);
    // Decides three things together: a rejected outcome, a skipped subtask and a warning event.
    // Every other status is recorded as produced.
    const bool skipped = status == AIWorkflowArtifactStatus::skipped;

    AIWorkflowArtifact artifact;
    artifact.kind = kind;
    artifact.status = status;
    artifact.title = title;
    artifact.relativePath = relativePath;
    artifact.boundary = boundary->boundary;
    artifact.summary = summary;
    artifact.createdAt = now;
    artifact.updatedAt = now;
    // Merged before the id is looked up: if the run already holds a twin, the id of the new
    // `artifact` is not the one to refer to.
    run.artifacts = mergeAIWorkflowArtifacts(run.artifacts, {artifact});
    // A twin of the same kind, title and path is refreshed in place and keeps
    // its id: the outcome and the subtask name the artifact the run holds.
    QString artifactID = artifact.id;
    // `std::as_const` keeps the range loop from detaching the implicitly shared Qt list.
    for (const AIWorkflowArtifact &kept : std::as_const(run.artifacts)) {
        if (kept.kind == kind && kept.title == title && kept.relativePath == relativePath) {
            artifactID = kept.id;
            break;
        }
    }

    runs.appendAIWorkflowActionOutcome(
        run, skipped ? AIWorkflowActionOutcomeStatus::rejected : AIWorkflowActionOutcomeStatus::producedArtifact, title,
        summary, artifactID, taskID, QString(), now);
    // The subtask id derives from the id the run kept, so registering the same artifact again
    // updates its subtask rather than adding a second.
    upsertAIWorkflowSubtask(run, skipped ? AIWorkflowSubtaskStatus::skipped : AIWorkflowSubtaskStatus::succeeded,
                            QStringLiteral("manuscript-") + artifactID, title, boundary->subtaskLabel,
                            {QStringLiteral("artifact"), QStringLiteral("validation_summary"),
                             QStringLiteral("no_direct_write")},
                            summary, artifactID, taskID, now);
    run.events.append(makeAIWorkflowEvent(
        AIWorkflowEventKind::artifact, skipped ? AIWorkflowEventLevel::warning : AIWorkflowEventLevel::info,
        QStringLiteral("手稿产物已登记"),
        joinedNonBlankLines({title, rawValue(kind),
                             relativePath.isEmpty() ? QString() : QStringLiteral("路径：") + relativePath, summary}),
        now));
    // Trimmed after the append, so the new event counts towards the limit and the oldest ones go.
    keepLast(run.events, kAIWorkflowRunEventLimit);

    // Independent of the artifact's status: a skipped last artifact completes the run too.
    if (completesRun) {
        run.status = AIWorkflowRunStatus::completed;
        if (!run.actions.isEmpty()) {
            AIWorkflowActionRecord &action = run.actions.last();
            action.status = AISupervisorPlanStatus::dispatched;
            // This is a copy of the execution, or a fresh one if the action has none; it has to be
            // assigned back below to take effect.
            AIWorkflowActionExecution execution =
                action.actionExecution.value_or(AIWorkflowActionExecution::started(now));
            execution.phase = AIWorkflowExecutorPhase::completed;
            execution.statusLine =
                QStringLiteral("手稿构建已完成，导出产物和收据可从任务中心或 Workflow 产物记录反查。");
            execution.updatedAt = now;
            action.actionExecution = execution;
        }
    }
    run.updatedAt = now;
    // The run was edited as a local copy; without this save the new event and the completed status
    // would be lost.
    runs.saveAIWorkflowRuns(run);
}

void finishManuscriptBuildWorkflow(AppModel &model, const QString &workflowRunID, const QString &taskCenterID,
                                   ManuscriptBuildEnd end, const QString &message)
{
    AIRunsTopic &runs = model.aiRuns();
    std::optional<AIWorkflowRun> found = buildRun(runs, workflowRunID);
    // Keeps a late call from turning a completed run into a failed or cancelled one.
    if (!found || (found->status != AIWorkflowRunStatus::dispatched && found->status != AIWorkflowRunStatus::routing))
        return;
    // The failure is recorded through the run's id, not on the copy loaded here. Returning at once
    // keeps the cancellation below from saving that older copy over it.
    if (end == ManuscriptBuildEnd::failed) {
        recordAIWorkflowOutcome(runs, AIWorkflowActionOutcomeStatus::failed, kBuildActionName,
                                QStringLiteral("手稿导出失败"), message, std::nullopt, taskCenterID, found->id);
        return;
    }
    AIWorkflowRun run = std::move(*found);
    const QString now = displayTimestampNow();
    run.status = AIWorkflowRunStatus::cancelled;
    run.events.append(makeAIWorkflowEvent(AIWorkflowEventKind::cancelled, AIWorkflowEventLevel::warning,
                                QStringLiteral("手稿构建已取消"),
                                joinedNonBlankLines({TextUnits::trimmed(message),
                                                     TextUnits::isBlank(taskCenterID)
                                                         ? QString()
                                                         : QStringLiteral("任务：") + TextUnits::trimmed(taskCenterID)}),
                                now));
    keepLast(run.events, kAIWorkflowRunEventLimit);
    run.updatedAt = now;
    runs.saveAIWorkflowRuns(run);
}
