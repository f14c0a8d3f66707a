/*
 * Takes the open document through three model calls (draft, rewrite, inspection) and hands the
 * rewrite to the proposal review. runWholeChapterPipeline makes the checks, asks the writer, locks
 * the base text with its hash and path, opens the shared AIModelRun and queues a
 * WholeChapterPipelineRun. From there control is a chain: runStep sends a prompt, the answer
 * reaches stepAnswered, and that starts the next step or goes on to finish. The later steps read
 * what earlier ones stored in m_candidate and m_finalText, so their order is fixed. A started run
 * leaves through end(), which closes the AIModelRun and schedules the object's deletion.
 */
#include "ai/director/WholeChapterPipeline.h"

#include <QFileInfo>

#include "ai/chat/ChatTopic.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorPipelineRun.h"
#include "ai/director/DirectorSaveBatch.h"
#include "ai/gateway/GatewayError.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIGenerationServices.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runs/AIWorkflowReview.h"
#include "ai/runtime/AIModelRequestRenewal.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Hashing.h"
#include "app/SharedRecords.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "skills/DeAIRadar.h"
#include "skills/InspectionPrompts.h"
#include "skills/LocalAlarm.h"
#include "skills/LocalCheckTopic.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kPipelineTaskTitle = u"AI 总管"_s;
const QString kPipelineGoal = u"AI 总管流水线"_s;
const QString kPipelineStopped = u"用户已停止 AI 总管"_s;
// The step numbers double as row indexes into the table of pipelineStep(), so the constants and
// the rows must change together.
constexpr int kGeneration = 0;
constexpr int kHumanize = 1;
constexpr int kInspection = 2;

// The fixed texts of one step. historyAction names the step both in the prompt history and in the
// renewal of the model request; stage labels its task log lines.
struct PipelineStep {
    AIDirectorCheckpointKind kind;
    QString startSummary;
    QString startHint;
    QString logMessage;
    QString stage;
    QString historyAction;
};

// The index is not range-checked: pass one of the three step constants. The table is built on the
// first call and lives until the program ends, so callers may hold the returned reference.
const PipelineStep &pipelineStep(int step)
{
    static const PipelineStep steps[] = {
        {AIDirectorCheckpointKind::generation, u"生成 Agent 已开始；结果只保留为候选，不写入编辑区。"_s,
         u"等待生成完成；如失败，修复配置/网络后重新进入 AI 总管。"_s, u"生成 Agent 开始"_s, u"生成"_s,
         u"AI 总管/生成"_s},
        {AIDirectorCheckpointKind::humanize, u"去 AI 化 Agent 已开始；只处理内存候选。"_s,
         u"等待去 AI 化完成；中断后应重新生成候选并进入提案差异。"_s, u"去 AI 化"_s, u"去AI化"_s,
         u"AI 总管/去 AI 化"_s},
        {AIDirectorCheckpointKind::inspection, u"检验 Agent 已开始；检查候选风险和本地报警。"_s,
         u"等待审校完成；审校结果只作为提案说明。"_s, u"检验 Agent 开始"_s, u"检验"_s, u"AI 总管/检验"_s},
    };
    return steps[step];
}

// The id is derived from the text alone: the prefix plus the first 12 hex digits of its SHA-256.
// The same text under the same prefix gives the same id again, which waitBehindPendingReview
// relies on to name the rewrite a second time.
QString artifactIDOf(const QString &prefix, const QString &answer)
{
    return prefix + Hashing::sha256Hex(answer).left(12);
}

// What a run locks at its start, on the main thread.
struct PipelineValues {
    // The text the draft is prompted with and the base the proposal is compared against. Edits
    // made in the editor during the run do not reach it.
    QString baseText;
    // Hash of baseText, taken from that same string, so the two describe one state of the
    // document.
    QString baseDocumentHash;
    QString targetPath;
    QString workflowRunID;
    QString directorRunID;
    QString taskID;
};

// One run of the pipeline: three calls in turn on one AIModelRun.
class WholeChapterPipelineRun final : public QObject
{
public:
    // The chat topic becomes the parent, so a run still waiting for an answer is destroyed with
    // it.
    WholeChapterPipelineRun(AppModel &model, AIModelRun *run, PipelineValues values)
        : QObject(&model.chat())
        , m_model(model)
        , m_run(run)
        , m_values(std::move(values))
    {
        // From here the AIModelRun belongs to this object and is deleted with it. Until this line
        // the creator has to delete it.
        m_run->setParent(this);
    }

    void start()
    {
        // Read once and sent with all three calls, so a change of the system prompt during the run
        // does not split the steps between two versions.
        m_systemPrompt = m_model.aiReview().generationServices->baseSystemPrompt();
        runStep(kGeneration);
    }

private:
    // Fills in the ids and the target path locked at the start, so a checkpoint lands on this run
    // even if the writer has opened another file since. Without an artifact the id stays empty and
    // the kind unset.
    void checkpoint(AIDirectorCheckpointKind kind, NORVELLETaskCheckpointStatus status, const QString &summary,
                    const QString &hint, const QString &artifactID = {},
                    std::optional<AIWorkflowArtifactKind> artifactKind = std::nullopt)
    {
        DirectorCheckpointReport report;
        report.runID = m_values.directorRunID;
        report.kind = kind;
        report.status = status;
        report.summary = summary;
        report.recoveryHint = hint;
        report.artifactID = artifactID;
        report.artifactKind = artifactKind;
        report.taskCenterID = m_values.taskID;
        report.workflowRunID = m_values.workflowRunID;
        report.targetFilePath = m_values.targetPath;
        m_model.aiRuns().recordDirectorCheckpoint(report);
    }
    void log(const QString &message, const QString &stage, NORVELLETaskLogLevel level, NORVELLETaskEventPhase phase)
    {
        m_model.taskCenter().appendTaskLog(m_values.taskID, message, stage, level, phase, QString());
    }
    void appendAgentLog(const QString &line) { m_model.chat().appendAgentLog(line); }

    // Builds the step's prompt, records the start, then sends. The prompt and start time go into
    // members because stepAnswered and finish write them to the history when the answer arrives;
    // that works because one call is in flight at a time.
    void runStep(int step)
    {
        AIGenerationServices &services = *m_model.aiReview().generationServices;
        SkillsTopic &skills = m_model.skills();
        switch (step) {
        case kGeneration:
            m_instruction = directorGenerationInstruction(m_model);
            m_userPrompt = services.writingTaskPromptOn(m_instruction, m_values.baseText);
            break;
        case kHumanize:
            // The radar is given the draft itself, and the same draft is the text the prompt asks
            // to rewrite.
            m_instruction = appendLocalDeAIRadar(skills.promptTemplateTextOrDeAIRewrite(), m_candidate);
            m_userPrompt = services.writingTaskPromptOn(m_instruction, m_candidate);
            break;
        // Inspection lands here. It reads the rewrite, not the draft, so m_finalText must be set
        // before this step starts.
        default:
            m_instruction = ensureDeepReviewChecklist(skills.promptTemplateTextOrInspection());
            m_userPrompt = services.writingTaskPromptOn(m_instruction, m_finalText);
            break;
        }
        // Taken before sending; the history entry written on the answer, or on a refusal for size,
        // is given this start.
        m_stepStart = m_model.history().promptRunStart();
        const PipelineStep &info = pipelineStep(step);
        checkpoint(info.kind, NORVELLETaskCheckpointStatus::running, info.startSummary, info.startHint);
        log(info.logMessage, info.stage, NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute);
        // The three calls share one request: each renews its hard limit.
        renewAIModelRequestForNextCall(m_model.aiRuns(), m_run->requestID(), info.historyAction);
        ModelCall *call = m_run->client().send(m_systemPrompt, m_userPrompt, m_run->token(), this);
        // With this object as context the handler is dropped if the run is destroyed first. The
        // step number is captured by value, so the answer is handled as the step that asked for
        // it.
        connect(call, &ModelCall::finished, this, [this, call, step] {
            // A step's checkpoints (and the next step's start) reach the store's file in one write.
            DirectorRuntimeSaveBatch directorSaves(m_model.aiRuns());
            AIRunsTopic::SaveBatch runSaves(m_model.aiRuns());
            // The batches are named locals so that they last until the handler returns.
            // stepAnswered and the runStep it calls execute inside that scope.
            TaskCenterTopic::SaveBatch taskSaves(m_model.taskCenter());
            // Copied out before the call is released. The release is deferred because the call is
            // still emitting its signal here.
            const Expected<ModelAnswer, GatewayError> result = call->result();
            call->deleteLater();
            // Tested before the result, so an answer for a closed vault is dropped: no checkpoint,
            // history entry or status text is written, and the run just ends as cancelled.
            if (m_run->belongsToClosedVault())
                return end([this] { m_run->endCancelled(); });
            if (!result) {
                // The token is consulted along with the error, so a stop by the user takes the
                // cancelled path and does not show up as a failure.
                if (isCancellationError(result.error(), m_run->token()))
                    return stopped();
                return failed([this, error = result.error()] { m_run->endFailed(error); });
            }
            stepAnswered(step, result->text);
        });
    }

    // Inspection leaves first, so the size limit and the candidate bookkeeping below apply to the
    // draft and the rewrite alone.
    void stepAnswered(int step, const QString &answer)
    {
        if (step == kInspection)
            return finish(answer);
        const PipelineStep &info = pipelineStep(step);
        // The draft and its rewrite become the candidate: past the bound they
        // are refused as they arrive.
        if (const std::optional<QString> refusal = oversizedCandidateRefusal(answer)) {
            // A refused answer is not stored: the history gets an empty output and the refusal in
            // the error position.
            m_model.history().appendPromptHistory(info.historyAction, m_instruction, m_userPrompt, QString(),
                                                  *refusal, m_stepStart);
            return failed([this, message = *refusal] { m_run->endFailed(message); });
        }
        // Must come before runStep, which overwrites the instruction, the prompt and the start
        // time with those of the next step.
        m_model.history().appendPromptHistory(info.historyAction, m_instruction, m_userPrompt, answer, QString(),
                                              m_stepStart);
        const QString count = QString::number(TextUnits::graphemeCount(answer));
        if (step == kGeneration) {
            m_candidate = answer;
            appendAgentLog(u"生成Agent：已生成内存候选，未写入编辑区"_s);
            checkpoint(info.kind, NORVELLETaskCheckpointStatus::completed,
                       u"生成 Agent 完成："_s + count + u" 字符；候选未写入编辑区。"_s,
                       u"下一步执行去 AI 化；不要直接应用生成候选。"_s, artifactIDOf(u"director-generation-"_s, answer),
                       AIWorkflowArtifactKind::chapterDraft);
            log(u"生成 Agent 完成："_s + count + u" 字符；候选保留在内存中"_s, info.stage,
                NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::artifact);
            m_model.aiProvider().aiStatus = u"去 AI 化 Agent 运行中..."_s;
            return runStep(kHumanize);
        }
        m_finalText = answer;
        // Compares the draft with its rewrite, so m_candidate must still hold the draft. The
        // report goes into the checkpoint and log here and later into the review input.
        m_report = makeDeAIQualityReport(m_candidate, answer);
        appendAgentLog(u"去 AI 化 Agent：已生成内存改写候选，未写入编辑区"_s);
        checkpoint(info.kind, NORVELLETaskCheckpointStatus::completed,
                   u"去 AI 化 Agent 完成："_s + count + u" 字符；"_s + m_report.summary,
                   u"下一步必须审校并进入提案差异。"_s, artifactIDOf(u"director-humanized-"_s, answer),
                   AIWorkflowArtifactKind::chapterDraft);
        log(u"去 AI 化 Agent 完成："_s + count + u" 字符；结果将进入提案差异"_s, info.stage,
            NORVELLETaskLogLevel::success, NORVELLETaskEventPhase::artifact);
        // A negative delta is logged as a warning, zero or more as information: -2 warns, 0 does
        // not. The run continues either way.
        log(m_report.summary, u"去AI质量"_s,
            m_report.delta < 0 ? NORVELLETaskLogLevel::warning : NORVELLETaskLogLevel::info,
            NORVELLETaskEventPhase::checkpoint);
        // Nothing to review: a blank final text ends the run as failed.
        if (TextUnits::isBlank(answer))
            return failed([this] { m_run->endFailed(u"AI 返回为空，无法审阅"_s); });
        // Set before the step starts, so the status line already names the inspection while its
        // request is being prepared.
        m_model.aiProvider().aiStatus = u"检验Agent运行中..."_s;
        runStep(kInspection);
    }

    void finish(const QString &inspection)
    {
        ShellTopic &shell = m_model.shell();
        m_model.history().appendPromptHistory(pipelineStep(kInspection).historyAction, m_instruction, m_userPrompt,
                                              inspection, QString(), m_stepStart);
        // The prompt box now holds the deep review; what it held stays in the task.
        if (const QString replaced = shell.promptText(); !TextUnits::isBlank(replaced))
            log(u"提示词框原内容已由 AI 深审替换：\n"_s + replaced, u"提示词框"_s, NORVELLETaskLogLevel::info,
                NORVELLETaskEventPhase::checkpoint);
        shell.promptText = inspection;
        LocalCheckTopic &check = m_model.localCheck();
        // The local alarms check the rewrite, not the model's review of it. They are published
        // before the pending-review test below, so the writer sees them even when the proposal has
        // to wait.
        const QList<CheckIssue> issues = localAlarmIssues(m_finalText);
        check.issues = issues;
        check.localCheckHasRun = true;
        check.localCheckStatus = u"本地报警完成："_s + QString::number(issues.size()) + u" 项；AI 深审已写入提示词框"_s;
        checkpoint(AIDirectorCheckpointKind::inspection, NORVELLETaskCheckpointStatus::completed,
                   u"检验 Agent 完成；本地报警 "_s + QString::number(issues.size()) + u" 项，AI 深审已进入右侧内容。"_s,
                   u"下一步把最终候选交给提案差异，等待作者确认。"_s, artifactIDOf(u"director-review-"_s, inspection),
                   AIWorkflowArtifactKind::answer);

        // A review that arrived while the run was under way stays: the final
        // text does not replace it.
        if (m_model.aiReview().aiReview().isPending())
            return waitBehindPendingReview();

        // The review gets the text, hash and path locked at the start instead of the editor's
        // present content, so the difference is taken against what the model was given.
        AIGenerationReviewInput input;
        input.sourceAction = kPipelineGoal;
        input.baseText = m_values.baseText;
        input.output = m_finalText;
        input.baseDocumentHash = m_values.baseDocumentHash;
        input.targetFilePath = m_values.targetPath;
        input.offerAppendPreview = true;
        input.deAIQualityReport = m_report;
        input.taskCenterID = m_values.taskID;
        AIReviewTopic &review = m_model.aiReview();
        review.prepareAIGenerationReview(input);
        // Read after the preparation above, which is what may set a session. If there is none, the
        // checkpoint is written with an empty artifact id.
        const std::optional<AIEditingSession> &session = review.aiReview().editingSession;
        checkpoint(AIDirectorCheckpointKind::proposalReview, NORVELLETaskCheckpointStatus::pending,
                   u"最终候选已进入提案差异，等待作者接受或拒绝。"_s,
                   u"请先处理提案差异；接受前不要再次覆盖生成同一目标。"_s, session ? session->id : QString(),
                   AIWorkflowArtifactKind::proposal);
        // No chapter contract is bound to this run, so its commit step is closed as skipped;
        // nothing here will complete it later.
        checkpoint(AIDirectorCheckpointKind::chapterCommit, NORVELLETaskCheckpointStatus::skipped,
                   u"本次 AI 总管未绑定章节合同；Chapter Commit 将由章节正文候选/提案接受流程继续追踪。"_s,
                   u"如果这是正式章节，请优先走“生成章节正文候选”，以便建立章节合同和 Chapter Commit。"_s);
        shell.showRightPanel(RightPanelMode::aiReview, QString());
        appendAgentLog(u"检验Agent：已完成审校，最终文本进入提案差异"_s);

        const QString summary = u"AI 总管完成：生成、去 AI 化和检验已结束，最终文本等待提案差异确认"_s;
        // Only the kind is filled in. The task id and workflow run id passed below tie the outcome
        // to this run.
        AIWorkflowOutcomeArtifact artifact;
        artifact.kind = AIWorkflowArtifactKind::proposal;
        recordAIWorkflowOutcome(m_model.aiRuns(), AIWorkflowActionOutcomeStatus::waitingReview, u"aiDirectorPipeline"_s,
                                u"AI 总管结果等待审阅"_s, u"生成、去 AI 化和检验已完成；最终文本已进入提案差异。"_s,
                                artifact, m_values.taskID, m_values.workflowRunID);
        m_model.aiRuns().setDirectorRunStatus(
            m_values.directorRunID, AIDirectorRuntimeStatus::waitingReview,
            u"等待作者在提案差异中接受或拒绝；Memory Delta 与 Storygraph Delta 只能在接受后继续生成待审项。"_s);
        // Sampled before end() closes the run's registration. A superseded run still completes its
        // own records, but leaves the shared status lines to the run that replaced it.
        const bool ours = !m_run->isSuperseded();
        // Capturing summary by reference works because end() calls the function before it returns.
        end([this, &summary] { m_run->endAnswered(summary); });
        if (ours) {
            m_model.aiProvider().aiStatus = u"总管Agent完成"_s;
            shell.statusText = u"AI 总管完成，结果已进入提案差异"_s;
        }
    }

    // The finish when another review is pending: the final text stays out of
    // the proposal diff; the run's commit step keeps it (its artifact id)
    // with the line saying why it waits and how to get it back.
    void waitBehindPendingReview()
    {
        ShellTopic &shell = m_model.shell();
        const QString pending = aiReviewArtifactTitle(m_model.aiReview().aiReview());
        const QString count = QString::number(TextUnits::graphemeCount(m_finalText));
        // Decides which way back is offered: with full history kept, the rewrite can be restored
        // from its own history entry; otherwise the text is not stored there and the writer is
        // told to run the pipeline again.
        const bool kept = m_model.preferences().preserveFullAIHistory();
        const QString recovery = kept
                                     ? u"处理完当前提案后，可在 AI 运行记录中从“AI 总管/去 AI 化”恢复到提案差异。"_s
                                     : u"AI 运行记录未保存完整输出（隐私模式）；处理完当前提案后请重新运行 AI 总管。"_s;
        const QString waits = u"已有待审提案（"_s + pending + u"），AI 总管的最终候选（"_s + count +
                              u" 字符）未替换它，在本次运行中等待。"_s;
        // The two last steps swap roles compared with finish: there the proposal is pending and
        // the commit skipped, here the proposal is skipped and the commit pending.
        checkpoint(AIDirectorCheckpointKind::proposalReview, NORVELLETaskCheckpointStatus::skipped,
                   u"已有待审提案（"_s + pending + u"）：最终候选未进入提案差异，原提案保持不变。"_s,
                   u"先接受或拒绝当前待审提案。"_s);
        // Hashing m_finalText under the rewrite's prefix gives the id already recorded by the
        // completed humanize checkpoint, so both checkpoints point to the same artifact.
        checkpoint(AIDirectorCheckpointKind::chapterCommit, NORVELLETaskCheckpointStatus::pending, waits, recovery,
                   artifactIDOf(u"director-humanized-"_s, m_finalText), AIWorkflowArtifactKind::chapterDraft);
        log(waits + recovery, u"提案差异"_s, NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::checkpoint);
        appendAgentLog(u"检验Agent：已完成审校；已有待审提案，最终文本未进入提案差异"_s);

        const QString summary = u"AI 总管完成：生成、去 AI 化和检验已结束；已有待审提案，最终候选等待处理"_s;
        AIWorkflowOutcomeArtifact artifact;
        artifact.kind = AIWorkflowArtifactKind::chapterDraft;
        // The outcome is rejected because no proposal came of it, while the model run below still
        // ends as answered: all three calls succeeded.
        recordAIWorkflowOutcome(m_model.aiRuns(), AIWorkflowActionOutcomeStatus::rejected, u"aiDirectorPipeline"_s,
                                u"AI 总管结果未进入提案差异"_s, waits, artifact, m_values.taskID,
                                m_values.workflowRunID);
        m_model.aiRuns().setDirectorRunStatus(m_values.directorRunID, AIDirectorRuntimeStatus::blocked,
                                              u"先处理当前待审提案；"_s + recovery);
        const bool ours = !m_run->isSuperseded();
        end([this, &summary] { m_run->endAnswered(summary); });
        if (ours) {
            m_model.aiProvider().aiStatus = u"总管Agent完成"_s;
            shell.statusText = u"AI 总管完成：已有待审提案，最终候选未替换它"_s;
        }
    }

    // Ends the model run first, then closes the director run and the subtask as cancelled or
    // skipped. Those records are written even when a newer run has taken over; the status texts
    // are not.
    void stopped()
    {
        const bool ours = !m_run->isSuperseded();
        end([this] { m_run->endCancelled(); });
        appendAgentLog(kPipelineStopped);
        checkpoint(AIDirectorCheckpointKind::recovery, NORVELLETaskCheckpointStatus::skipped, u"用户已停止 AI 总管。"_s,
                   u"需要继续时重新发起 AI 总管或让 AI Router 判断下一步；旧候选不会直接写入。"_s);
        m_model.aiRuns().setDirectorRunStatus(m_values.directorRunID, AIDirectorRuntimeStatus::cancelled,
                                              u"用户已取消；需要继续时重新发起受控动作。"_s);
        TaskCenterTopic &center = m_model.taskCenter();
        center.recordTaskWorkflowEvent(m_values.taskID, AIWorkflowActionOutcomeStatus::failed, u"任务已取消"_s,
                                       kPipelineStopped);
        // Closes the subtask of this task as skipped, matching the recovery checkpoint above.
        center.updateTaskSubtask(m_values.taskID, AIWorkflowSubtaskStatus::skipped, kPipelineStopped);
        if (!ours)
            return;
        center.taskCenterStatus = kPipelineStopped;
        m_model.aiProvider().aiStatus = u"总管Agent已取消"_s;
        m_model.shell().statusText = u"已停止 AI 总管"_s;
    }

    // The caller supplies how the run ends, with a gateway error or a plain message, and the rest
    // of the failure handling is shared.
    void failed(const std::function<void()> &endRun)
    {
        const bool ours = !m_run->isSuperseded();
        end(endRun);
        // Read after end(), since endRun is what gives the run its failure. The run object is
        // still valid because its deletion is only scheduled.
        const QString message = m_run->failureMessage();
        appendAgentLog(u"错误："_s + message);
        checkpoint(AIDirectorCheckpointKind::recovery, NORVELLETaskCheckpointStatus::failed,
                   u"AI 总管失败："_s + message,
                   u"先修复网络、配置、输入或模型问题，再重新进入受控动作；不要使用中间候选直接写正文。"_s);
        m_model.aiRuns().setDirectorRunStatus(m_values.directorRunID, AIDirectorRuntimeStatus::failed,
                                              u"修复失败原因后重试 AI 总管；所有产物仍必须进入提案差异。"_s);
        if (!ours)
            return;
        // The prompt box shows the error only if no newer run took over, so a late failure cannot
        // overwrite text that belongs to that run.
        m_model.shell().promptText = message;
        m_model.aiProvider().aiStatus = u"总管Agent失败"_s;
        m_model.shell().statusText = u"AI 总管失败"_s;
    }

    // Closes the run's own request, task and registration, and lets this go.
    void end(const std::function<void()> &endRun)
    {
        // Called synchronously, so callers may pass lambdas that refer to their locals.
        endRun();
        // Deferred, because the callers go on using the members after end() returns. No further
        // step may be started from then on.
        deleteLater();
    }

    AppModel &m_model;
    // Owned as a child of this object.
    AIModelRun *m_run;
    PipelineValues m_values;
    QString m_systemPrompt;
    QString m_instruction;
    QString m_userPrompt;
    PromptRunStart m_stepStart;
    // The draft: input of the rewrite and baseline of the quality report.
    QString m_candidate;
    // The rewrite: what the inspection reads and what becomes the proposal. The inspection's
    // answer never replaces it.
    QString m_finalText;
    DeAIQualityReport m_report;
};

// Why the open document cannot be the pipeline's target, if it cannot.
std::optional<QString> pipelineTargetRefusal(AppModel &model, const QString &url)
{
    EditorTopic &editor = model.editor();
    // Without a preview renderer the editor shows rich text, whose layout and
    // pictures a plain-text proposal would drop; a .txt file is plain text.
    if (!editor.effectivePreviewRenderer() && QFileInfo(url).suffix().toLower() != u"txt")
        return u"整章流水线只处理 Markdown、Typst 或纯文本文件"_s;
    // The path must resolve inside the project root; the run later records it relative to the
    // vault.
    if (!VaultFiles::resolve(model.vault().projectRoot(), url))
        return u"当前文件不在本书 Vault 内，AI 总管不会生成提案"_s;
    // Tested here so that no calls are spent on a result that would have to wait. finish tests it
    // again, because a review can arrive while the calls are running.
    if (model.aiReview().aiReview().isPending())
        return u"已有待审提案：请先接受或拒绝，再运行 AI 总管"_s;
    return std::nullopt;
}

} // namespace

// Picks the instruction by the kind of file, first match wins: outline, chapter body, handover
// record, then a general instruction for anything else.
QString directorGenerationInstruction(AppModel &model)
{
    const QString url = model.editor().selectedURL();
    SkillsTopic &skills = model.skills();
    ChaptersTopic &chapters = model.chapters();
    const std::optional<SkillProfile> pack = skills.vaultRulePackProfile();
    // Appears in the two instructions written out here; the templates from the skills topic are
    // not given it.
    const QString packTitle = pack ? skillDisplayTitle(*pack) : u"未选择"_s;
    const QString role = ChapterText::chapterFileRole(url);
    if (role == u"细纲") {
        // An outline whose file name yields a chapter number gets the template with that chapter's
        // spec; without a number the general outline instruction below is used.
        if (const std::optional<qint64> number = ChapterNames::chapterNumberFromFileName(url))
            return skills.promptTemplateTextOrChapterOutline(u"chapter-outline"_s, chapters.chapterSpec(*number));
        return u"使用当前本书规则包："_s + packTitle + u"。\n任务：为当前章节生成可执行细纲。不写正文。"_s;
    }
    if (chapters.isChapterBodyFile(url)) {
        // Surrounding white space does not count. With 80 characters or more the chapter is
        // revised; with 79 or fewer it counts as not yet written and gets the draft instruction.
        if (TextUnits::graphemeCount(TextUnits::trimmed(model.editor().currentEditorPlainText())) > 79)
            return skills.promptTemplateTextOrRevision(std::nullopt);
        return skills.promptTemplateTextOrChapterDraft(u"chapter-draft"_s, skills.currentChapterSpec());
    }
    if (role == u"交接记录")
        return skills.memoryDeltaSkillPrompt();
    return u"使用当前本书规则包："_s + packTitle +
           u"。\n任务：根据当前文件和项目上下文，生成下一步最应该进入当前文件的内容。"_s;
}

bool confirmWholeChapterPipeline(AppModel &model, const QString &message, const QString &informativeText)
{
    // The alert returns the index of the chosen button, and 0 is the first in the list. Swapping
    // the two labels would turn cancelling into consent.
    return model.userPrompt().alert(UserPrompt::Alert{
               message, informativeText, {u"继续运行"_s, u"取消"_s}, UserPrompt::AlertStyle::Warning}) == 0;
}

// The order matters: everything that can refuse comes before the first record is created, so an
// early return leaves at most a status text behind.
void runWholeChapterPipeline(AppModel &model)
{
    AIRunsTopic &runs = model.aiRuns();
    AIProviderTopic &provider = model.aiProvider();
    ShellTopic &shell = model.shell();
    // 1–2. Admission and the preflight say why themselves.
    if (!runs.admitAIModelRequest(AIModelRuntimePurpose::defaultGeneration, kPipelineTaskTitle))
        return;
    const std::optional<QString> key = provider.preflightOnlineAIRequest(kPipelineTaskTitle, {});
    // No value and an empty key both stop the start here; the key is needed to open the run
    // further down.
    if (!key || key->isEmpty())
        return;
    // 3. The target.
    const QString url = model.editor().selectedURL();
    if (url.isEmpty()) {
        provider.aiStatus = u"没有明确 AI 写入目标"_s;
        shell.statusText = u"请先打开正文，或用编辑区章控 / 右侧 AI 输入生成正文候选"_s;
        return;
    }
    if (const std::optional<QString> refusal = pipelineTargetRefusal(model, url)) {
        provider.aiStatus = *refusal;
        shell.statusText = *refusal;
        return;
    }
    // 4. The writer confirms.
    if (!confirmWholeChapterPipeline(
            model, u"运行整章流水线？"_s,
            u"这个功能会连续执行生成、去 AI 化和检查。结果会进入提案差异，接受前不会写入当前文件。\n\n"
            u"发布级写作流程建议优先使用右侧 AI 自然语言指令；整章流水线适合你明确需要一次性串起生成、去 AI 和审校时使用。"_s)) {
        shell.statusText = u"已取消整章流水线"_s;
        return;
    }
    // 5–6. The base and the workflow run.
    PipelineValues values;
    // Read after the confirmation, so the base is what the editor holds once the writer has
    // agreed.
    values.baseText = model.editor().currentEditorPlainText();
    values.baseDocumentHash = Hashing::sha256Hex(values.baseText);
    values.targetPath = model.vault().vaultRelativePath(url);
    // Created before the model run is opened, so that a failed opening still has a workflow run to
    // record its rejection on.
    values.workflowRunID = createDirectorWorkflowRun(model, kPipelineGoal, values.targetPath, values.baseDocumentHash);
    // 7. The state.
    model.chat().agentLog = QStringList();
    // Kept so that a failed opening restores the former value instead of clearing a flag that was
    // already set.
    const bool wasGenerating = runs.isGenerating();
    runs.isGenerating = true;
    provider.aiStatus = u"总管Agent运行中..."_s;
    shell.statusText = u"AI 总管运行中，正文不会被直接改写"_s;
    // 8, 10. The request, the task and the foreground registration, one for the three calls.
    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::defaultGeneration;
    request.title = kPipelineTaskTitle;
    request.taskKind = NORVELLETaskKind::aiDirector;
    request.relatedPath = values.targetPath;
    // Must equal the name under which registerWholeChapterPipelineRetryHandler registers its
    // handler, or a retry of this task would not lead back here.
    request.retryAction = u"aiDirector"_s;
    request.linkToWorkflowRun = true;
    request.cancelledMessage = kPipelineStopped;
    request.stoppedStatus = u"已停止 AI 总管"_s;
    request.failedTaskTitle = u"AI 总管失败"_s;
    request.describesProviderErrors = true;
    auto *run = new AIModelRun(model, std::move(request));
    if (!run->open(*key)) {
        // No pipeline object has taken the run over yet, so it is deleted by hand.
        delete run;
        runs.isGenerating = wasGenerating;
        // The status line's present text serves as the reason, and the task id is empty because
        // the opening did not succeed.
        recordAIWorkflowOutcome(runs, AIWorkflowActionOutcomeStatus::rejected, u"aiDirectorPipeline"_s,
                                u"AI 总管未启动"_s, shell.statusText(), std::nullopt, QString(), values.workflowRunID);
        return;
    }
    // Available only once the run is open. The director run created next needs it, as does each
    // later log line and checkpoint.
    values.taskID = run->taskCenterID();
    // 9. The director run.
    values.directorRunID = createDirectorRuntimeRun(model, kPipelineGoal, values.targetPath, values.baseDocumentHash,
                                                    values.taskID, values.workflowRunID);
    // 11. The body, from the next turn of the event loop.
    auto *job = new WholeChapterPipelineRun(model, run, std::move(values));
    // The steps start later, so this function returns to its caller before the first prompt is
    // built.
    startTask(job, [job] { job->start(); });
}

void registerWholeChapterPipelineRetryHandler(AppModel &model, TaskCenterTopic &center)
{
    // The model is captured by reference and must outlive the handler. The empty return value is
    // given whether or not the new run got past its checks, which report their refusals through
    // the status texts.
    center.registerRetryHandler(u"aiDirector"_s, [&model](const NORVELLETaskRecord &) {
        runWholeChapterPipeline(model);
        return std::optional<QString>();
    });
}
