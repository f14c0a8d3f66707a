// What action handlers report into their workflow run: the task link, the
// handler subtasks and the task center's outcomes.

#include "ai/runs/AIWorkflowOutcomes.h"

#include <algorithm>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowFailureReview.h"
#include "ai/runs/AIWorkflowManifest.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ListLimits.h"
#include "app/TextUnits.h"

namespace {

// Turns what action handlers and the task center report into changes of a stored workflow run. A
// report first resolves its run, where a blank id stands for the current one, then works on a
// moved-out value of that run, so nothing persists until saveAIWorkflowRuns is called. Executions,
// outcomes and subtasks belong to the last action of the run, while events and artifacts belong to
// the run itself. When the run is the current one, the changed execution is also copied into the
// chat's supervisor plan. Outcome and configuration reports then record an interaction event after
// the save, and a failed handler outcome also files a failure review.
constexpr qsizetype kMaxOutcomes = 24;
constexpr qsizetype kMaxSubtasks = 24;
// Counted in code points, not in QString's UTF-16 units, because the cut is made on a UCS-4 list.
constexpr qsizetype kMaxSubtaskIDLength = 120;
constexpr qsizetype kMaxAllowedOutputs = 8;

// Fallback for an action name without its own text, and for a run that has no action yet.
QString generalRetryPolicy()
{
    return QStringLiteral("重试策略：优先修复输入、配置、网络或产物校验；再次由 AI Router 判断动作，不新增按钮路径。");
}

QString failureLearningLine()
{
    return QStringLiteral("失败会进入 hard case / Skill Growth；只提炼流程规则，不把正文或资料内容升格为 canon。");
}

// Maps an outcome to the phase its execution is in afterwards. `failed` leaves the switch and ends
// in `blocked`, which also catches a value outside the enum. There is no default label, so a
// compiler that checks enum switches can point out a new status here.
AIWorkflowExecutorPhase phaseAfter(AIWorkflowActionOutcomeStatus status)
{
    switch (status) {
    case AIWorkflowActionOutcomeStatus::started:
        return AIWorkflowExecutorPhase::executing;
    case AIWorkflowActionOutcomeStatus::producedArtifact:
    case AIWorkflowActionOutcomeStatus::waitingReview:
        return AIWorkflowExecutorPhase::validating;
    case AIWorkflowActionOutcomeStatus::applied:
        return AIWorkflowExecutorPhase::completed;
    case AIWorkflowActionOutcomeStatus::rejected:
        return AIWorkflowExecutorPhase::rollbackReady;
    case AIWorkflowActionOutcomeStatus::failed:
        break;
    }
    return AIWorkflowExecutorPhase::blocked;
}

// Coarser than the run's own events: `rejected` and `failed` both become `failed` here, while
// outcomeEvent keeps a rejection as a warning on an artifact.
AIInteractionEventKind interactionKindOf(AIWorkflowActionOutcomeStatus status)
{
    switch (status) {
    case AIWorkflowActionOutcomeStatus::started:
        return AIInteractionEventKind::running;
    case AIWorkflowActionOutcomeStatus::producedArtifact:
        return AIInteractionEventKind::producedArtifact;
    case AIWorkflowActionOutcomeStatus::waitingReview:
        return AIInteractionEventKind::waitingReview;
    case AIWorkflowActionOutcomeStatus::applied:
        return AIInteractionEventKind::applied;
    case AIWorkflowActionOutcomeStatus::rejected:
    case AIWorkflowActionOutcomeStatus::failed:
        break;
    }
    return AIInteractionEventKind::failed;
}

// Builds the event but does not append it; the caller does that and trims the list. The headline
// carries the raw status, so the reported title moves to the first line of the detail. With title
// "X", a blank detail, no artifact and task "T1", the detail is "X" followed by "任务：T1".
AIWorkflowEvent outcomeEvent(AIWorkflowActionOutcomeStatus status, const QString &title, const QString &detail,
                             const QString &artifactID, const QString &taskID, const QString &timestamp)
{
    AIWorkflowEvent event;
    event.title = QStringLiteral("动作结果 · ") + rawValue(status);
    event.detail = joinedNonBlankLines({title, detail,
                                        artifactID.isEmpty() ? QString() : QStringLiteral("产物记录：") + artifactID,
                                        taskID.isEmpty() ? QString() : QStringLiteral("任务：") + taskID});
    switch (status) {
    // Kind and level are set together in each case: a start is a dispatch, results are artifact
    // events, and just a rejection or failure rises above info level.
    case AIWorkflowActionOutcomeStatus::started:
        event.kind = AIWorkflowEventKind::dispatch;
        event.level = AIWorkflowEventLevel::info;
        break;
    case AIWorkflowActionOutcomeStatus::producedArtifact:
    case AIWorkflowActionOutcomeStatus::waitingReview:
    case AIWorkflowActionOutcomeStatus::applied:
        event.kind = AIWorkflowEventKind::artifact;
        event.level = AIWorkflowEventLevel::info;
        break;
    case AIWorkflowActionOutcomeStatus::rejected:
        event.kind = AIWorkflowEventKind::artifact;
        event.level = AIWorkflowEventLevel::warning;
        break;
    case AIWorkflowActionOutcomeStatus::failed:
        event.kind = AIWorkflowEventKind::blocked;
        event.level = AIWorkflowEventLevel::error;
        break;
    }
    event.createdAt = timestamp;
    return event;
}

QString subtaskStatusLabel(AIWorkflowSubtaskStatus status)
{
    return rawValue(status);
}

// Lower-cased with every U+0020 removed: how the canon-write wishes are compared.
QString comparisonForm(const QString &text)
{
    QString form = text.toLower();
    form.remove(u' ');
    return form;
}

} // namespace

QString aiWorkflowRetryPolicy(const AIWorkflowRun &run)
{
    // The emptiness check must come first, since constLast() may not be called on an empty list.
    // An empty name matches none of the cases below and ends in the general policy.
    const QString name = run.actions.isEmpty() ? QString() : TextUnits::trimmed(run.actions.constLast().actionName);
    // Names are compared exactly, including case, after trimming. An action renamed elsewhere
    // without a change here silently falls back to the general policy.
    if (name == u"chat")
        return QStringLiteral("重试策略：保持只读问答上下文；修复配置或网络后重新发送。");
    if (name == u"bootstrapNovelFromIdea")
        return QStringLiteral("重试策略：保留 IDEA，不直接写正文；重新生成工程化预览并进入提案差异。");
    if (name == u"editSelection" || name == u"editCurrentFile")
        return QStringLiteral("重试策略：重新校验选区/文件基线；基线变化时重新生成提案。");
    if (name == u"extractChapterMemory")
        return QStringLiteral("重试策略：确认章节已定稿和交接记录存在；重新抽取 Memory Delta，确认前不写 canon。");
    if (name == u"updateStorygraph")
        return QStringLiteral(
            "重试策略：从正文、Story Bible、Memory Delta 重建候选投影；只生成 Storygraph Delta 待审。");
    if (name == u"aiDirectorPipeline")
        return QStringLiteral("重试策略：重新构建章节合同、上下文包和候选正文；产物仍进入提案差异。");
    return generalRetryPolicy();
}

AIWorkflowEvent makeAIWorkflowEvent(AIWorkflowEventKind kind, AIWorkflowEventLevel level, const QString &title,
                                    const QString &detail, const QString &now)
{
    AIWorkflowEvent event;
    event.kind = kind;
    event.level = level;
    event.title = title;
    event.detail = detail;
    event.createdAt = now;
    return event;
}

// Callers pass an empty QString for a part that does not apply, and it leaves no blank line
// behind. Kept texts are joined as they are, untrimmed; if all are blank the result is empty.
QString joinedNonBlankLines(const QStringList &texts)
{
    QStringList kept;
    for (const QString &text : texts) {
        if (!TextUnits::isBlank(text))
            kept.append(text);
    }
    return kept.join(u'\n');
}

QString sanitizedAIWorkflowSubtaskID(const QString &id)
{
    // Works on code points, so a letter outside the BMP is judged as one character. As UTF-16 it
    // would be two surrogates, neither of them a letter, and would be replaced.
    QList<uint> scalars = id.toUcs4();
    for (uint &scalar : scalars) {
        // Letters and digits of any script stay, so Chinese ids survive. Other characters become
        // an underscore one for one: "a/b c" turns into "a_b_c".
        if (!QChar::isLetterOrNumber(scalar) && scalar != U'-' && scalar != U'_' && scalar != U'.')
            scalar = U'_';
    }
    const QString trimmed = TextUnits::trimmedOf(
        QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()), scalars.size()), u"._-");
    // Converted again because the length limit applies to what is left after trimming. Cutting the
    // UCS-4 list cannot split a surrogate pair, which QString::left() could do.
    const QList<uint> kept = trimmed.toUcs4();
    const QString cut = QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()),
                                          std::min(kept.size(), kMaxSubtaskIDLength));
    // An id with nothing left gets a fresh UUID. Two reports with such ids therefore make two
    // subtasks instead of updating one, and the caller learns the id only from the returned
    // record.
    return cut.isEmpty() ? newUpperUuidString() : cut;
}

// Filters the outputs a handler asks for: entries are trimmed, blanks dropped, and those that wish
// to write into the text or canon removed as a whole. The order of the rest is kept, and so are
// repeats.
QStringList sanitizedAIWorkflowAllowedOutputs(const QStringList &outputs)
{
    // Built once, on the first call, and shared by later calls; initialisation of a function-local
    // static is thread-safe in C++11 and later.
    static const QStringList forbidden = [] {
        QStringList phrases{
            QStringLiteral("直接写正文"),      QStringLiteral("写入正文"),      QStringLiteral("覆盖正文"),
            QStringLiteral("写入memory"),      QStringLiteral("写入记忆"),      QStringLiteral("写入story bible"),
            QStringLiteral("story bible写入"), QStringLiteral("写入canon"),     QStringLiteral("canon写入"),
            QStringLiteral("写入交接记录"),    QStringLiteral("升格为稳定记忆")};
        // The phrases need the same form as the outputs they are compared with. "写入story bible"
        // becomes "写入storybible"; left with its space it could never be found in an output whose
        // spaces are gone.
        for (QString &phrase : phrases)
            phrase = comparisonForm(phrase);
        return phrases;
    }();
    QStringList kept;
    for (const QString &output : outputs) {
        const QString trimmed = TextUnits::trimmed(output);
        if (trimmed.isEmpty())
            continue;
        const QString form = comparisonForm(trimmed);
        // A phrase counts anywhere inside the output, not only as the whole of it. "先写入 Canon 再汇报"
        // has the form "先写入canon再汇报", contains "写入canon" and is dropped.
        const bool wishesCanonWrite =
            std::any_of(forbidden.cbegin(), forbidden.cend(), [&form](const QString &p) { return form.contains(p); });
        if (!wishesCanonWrite)
            kept.append(trimmed);
    }
    // Applies both to an empty list and to one where each entry was refused, so a subtask is not
    // left without a permitted output. With the marker added below, this fallback gives four
    // entries.
    if (kept.isEmpty())
        kept = {QStringLiteral("candidate"), QStringLiteral("report"), QStringLiteral("validation_summary")};
    if (!kept.contains(QStringLiteral("no_direct_write")))
        kept.append(QStringLiteral("no_direct_write"));
    if (kept.size() > kMaxAllowedOutputs)
        kept.resize(kMaxAllowedOutputs);
    return kept;
}

// For display in events only; the stored list keeps the raw names. Unknown outputs appear
// unchanged, so {"candidate", "no_direct_write", "outline"} reads "候选 / 不直接写正文 / outline".
QString aiWorkflowAllowedOutputsText(const QStringList &outputs)
{
    QStringList labels;
    for (const QString &output : outputs) {
        if (output == u"artifact")
            labels.append(QStringLiteral("产物记录"));
        else if (output == u"candidate")
            labels.append(QStringLiteral("候选"));
        else if (output == u"report")
            labels.append(QStringLiteral("报告"));
        else if (output == u"validation_summary")
            labels.append(QStringLiteral("校验摘要"));
        else if (output == u"no_direct_write")
            labels.append(QStringLiteral("不直接写正文"));
        else
            labels.append(output);
    }
    return labels.join(QStringLiteral(" / "));
}

// Inserts or replaces one subtask in the execution of the run's last action and returns the record
// as stored, with its cleaned id and kept creation time. Changes just the passed run: saving,
// events and the mirror into the plan are up to the caller. `allowedOutputs` is stored as given,
// so it has to be sanitized beforehand. Without an action there is nowhere to put the subtask, and
// the result is empty.
std::optional<AIWorkflowSubtaskRecord> upsertAIWorkflowSubtask(AIWorkflowRun &run, AIWorkflowSubtaskStatus status,
                                                               const QString &id, const QString &role,
                                                               const QString &capability,
                                                               const QStringList &allowedOutputs,
                                                               const QString &summary, const QString &artifactID,
                                                               const QString &taskCenterID, const QString &now)
{
    if (run.actions.isEmpty())
        return std::nullopt;
    AIWorkflowSubtaskRecord subtask;
    subtask.id = sanitizedAIWorkflowSubtaskID(id);
    subtask.role = role;
    subtask.capability = capability;
    subtask.status = status;
    subtask.allowedOutputs = allowedOutputs;
    subtask.writeBoundary = defaultAIWorkflowSubtaskWriteBoundary();
    subtask.summary = summary;
    subtask.artifactID = artifactID;
    subtask.taskCenterID = taskCenterID;
    subtask.createdAt = now;
    subtask.updatedAt = now;

    AIWorkflowActionRecord &action = run.actions.last();
    // A copy, or a newly started execution if the action has none yet. The changes count only once
    // it is assigned back below.
    AIWorkflowActionExecution execution = action.actionExecution.value_or(AIWorkflowActionExecution::started(now));
    // Compared by the cleaned id, so reports for "a/b" and "a_b" land in the same subtask.
    const auto same = std::find_if(execution.subtasks.begin(), execution.subtasks.end(),
                                   [&subtask](const AIWorkflowSubtaskRecord &s) { return s.id == subtask.id; });
    if (same != execution.subtasks.end()) {
        // The new record replaces the old one completely, apart from the creation time. An empty
        // summary, artifact or task in a later report therefore clears the earlier value. The
        // subtask also keeps its place in the list, so the limit below goes by first report, not
        // by last update.
        subtask.createdAt = same->createdAt;
        *same = subtask;
    } else {
        execution.subtasks.append(subtask);
    }
    keepLast(execution.subtasks, kMaxSubtasks);
    execution.updatedAt = now;
    action.actionExecution = execution;
    return subtask;
}

// ---------------------------------------------------------------- the topic's reports

std::optional<AIWorkflowRun> AIRunsTopic::targetAIWorkflowRun(const QString &workflowRunID) const
{
    // A blank id means the current run, but only if that run has an instruction and is not idle;
    // otherwise a report without an id would be written into a run that was never started.
    QString id = TextUnits::trimmed(workflowRunID);
    if (id.isEmpty()) {
        const AIWorkflowRun &current = aiWorkflowRun();
        if (TextUnits::isBlank(current.instruction) || current.status == AIWorkflowRunStatus::idle)
            return std::nullopt;
        id = current.id;
    }
    return findAIWorkflowRun(id);
}

// Copies just the execution and leaves the plan's own status alone. `wasCurrent` is worked out by
// the callers before they save, so the decision rests on the run that was current when the report
// came in.
void AIRunsTopic::mirrorExecutionIntoPlan(const AIWorkflowActionExecution &execution, bool wasCurrent)
{
    if (!wasCurrent)
        return;
    model().chat().aiSupervisorPlan.modify(
        [&execution](AISupervisorActionPlan &plan) { plan.actionExecution = execution; });
}

// Records one outcome in the last action and in the events of `run`. It does not save and does not
// touch run.updatedAt; both are left to the caller, which may change the run further first. A run
// without actions stays unchanged.
void AIRunsTopic::appendAIWorkflowActionOutcome(AIWorkflowRun &run, AIWorkflowActionOutcomeStatus status,
                                                const QString &title, const QString &detail, const QString &artifactID,
                                                const QString &taskCenterID, const QString &handler,
                                                const QString &timestamp)
{
    if (run.actions.isEmpty())
        return;
    const bool wasCurrent = aiWorkflowRun().id == run.id;
    AIWorkflowActionRecord &action = run.actions.last();
    AIWorkflowActionExecution execution =
        action.actionExecution.value_or(AIWorkflowActionExecution::started(timestamp));
    const QString taskID = TextUnits::trimmed(taskCenterID);
    const bool failed = status == AIWorkflowActionOutcomeStatus::failed;
    // Taken from the last action's name, and empty for other outcomes, where neither the policy
    // nor the review is filled in.
    const QString retryPolicy = failed ? aiWorkflowRetryPolicy(run) : QString();
    const QString handlerLine = handler.isEmpty() ? QString() : QStringLiteral("动作处理器：") + handler;

    AIWorkflowActionOutcome outcome;
    outcome.status = status;
    outcome.title = title;
    outcome.detail = detail;
    outcome.artifactID = artifactID;
    outcome.taskCenterID = taskID;
    outcome.createdAt = timestamp;
    // Both texts go into the outcome itself, so they stay with the execution even after the event
    // that repeats them has been trimmed from the run.
    if (failed) {
        outcome.retryPolicy = retryPolicy;
        outcome.failureReview = joinedNonBlankLines(
            {handlerLine,
             QStringLiteral(
                 "失败复盘：进入 hard case / Skill Growth；只提炼流程规则，不把正文或资料内容升格为 canon。"),
             retryPolicy});
    }
    execution.outcomes.append(outcome);
    keepLast(execution.outcomes, kMaxOutcomes);

    const QString trimmedDetail = TextUnits::trimmed(detail);
    // The latest outcome replaces the whole status line. The detail is trimmed here but kept as
    // given in the outcome, and a blank one leaves no dangling separator.
    execution.statusLine = QStringLiteral("动作执行结果：") + rawValue(status) + QStringLiteral(" · ") + title +
                           (trimmedDetail.isEmpty() ? QString() : QStringLiteral(" · ") + trimmedDetail);
    // An outcome without a task keeps the link made earlier, for example by
    // linkAIWorkflowActionToTask.
    if (!taskID.isEmpty())
        execution.taskCenterID = taskID;
    execution.phase = phaseAfter(status);
    execution.updatedAt = timestamp;
    action.actionExecution = execution;

    // Only a failure changes the status of the action and the run here; after other outcomes just
    // the execution's phase moves on.
    if (failed) {
        action.status = AISupervisorPlanStatus::blocked;
        // A run that is already blocked or cancelled keeps that status, as a late failure must not
        // hide why it stopped.
        if (run.status != AIWorkflowRunStatus::blocked && run.status != AIWorkflowRunStatus::cancelled)
            run.status = AIWorkflowRunStatus::failed;
        AIWorkflowEvent registration;
        registration.kind = AIWorkflowEventKind::blocked;
        registration.level = AIWorkflowEventLevel::warning;
        registration.title = QStringLiteral("失败复盘已登记");
        registration.detail = joinedNonBlankLines({title, detail, handlerLine, retryPolicy, failureLearningLine()});
        registration.createdAt = timestamp;
        run.events.append(registration); // the outcome event right after trims
    }
    // A failure thus adds two events, the registered review as a warning and then the outcome as
    // an error, and a single trim afterwards covers both.
    run.events.append(outcomeEvent(status, title, detail, artifactID, taskID, timestamp));
    keepLast(run.events, kAIWorkflowRunEventLimit);

    // Happens before the caller saves the run, so the plan is already up to date when the save
    // runs.
    mirrorExecutionIntoPlan(execution, wasCurrent);
}

void AIRunsTopic::linkAIWorkflowActionToTask(const QString &taskCenterID, const QString &workflowRunID)
{
    // Without a task id there is nothing to link; a link once made cannot be cleared this way.
    const QString taskID = TextUnits::trimmed(taskCenterID);
    if (taskID.isEmpty())
        return;
    std::optional<AIWorkflowRun> found = targetAIWorkflowRun(workflowRunID);
    if (!found || found->actions.isEmpty())
        return;
    AIWorkflowRun run = std::move(*found);
    AIWorkflowActionRecord &action = run.actions.last();
    const QString timestamp = displayTimestampNow();
    AIWorkflowActionExecution execution =
        action.actionExecution.value_or(AIWorkflowActionExecution::started(timestamp));
    // A repeated link to the same task ends here, before the event, the new timestamps and the
    // save, so handlers may report it more than once.
    if (execution.taskCenterID == taskID)
        return;
    execution.taskCenterID = taskID;
    // Filled in only when blank, so the line left by an earlier outcome is not overwritten by the
    // waiting text.
    if (TextUnits::isBlank(execution.statusLine))
        execution.statusLine = QStringLiteral("动作已关联任务中心，等待 handler 产物回报。");
    execution.updatedAt = timestamp;
    action.actionExecution = execution;

    AIWorkflowEvent event;
    event.kind = AIWorkflowEventKind::dispatch;
    event.level = AIWorkflowEventLevel::info;
    event.title = QStringLiteral("动作任务已关联");
    event.detail = QStringLiteral("动作：") + action.actionName + u'\n' + QStringLiteral("任务：") + taskID;
    event.createdAt = timestamp;
    run.events.append(event);
    keepLast(run.events, kAIWorkflowRunEventLimit);
    run.updatedAt = timestamp;

    const bool wasCurrent = aiWorkflowRun().id == run.id;
    saveAIWorkflowRuns(run);
    mirrorExecutionIntoPlan(execution, wasCurrent);
}

void AIRunsTopic::recordAIWorkflowSubtaskStatus(AIWorkflowSubtaskStatus status, const QString &id, const QString &role,
                                                const QString &capability, const QStringList &allowedOutputs,
                                                const QString &summary, const QString &artifactID,
                                                const QString &taskCenterID, const QString &workflowRunID)
{
    std::optional<AIWorkflowRun> found = targetAIWorkflowRun(workflowRunID);
    if (!found)
        return;
    AIWorkflowRun run = std::move(*found);
    const QString timestamp = displayTimestampNow();
    const bool wasCurrent = aiWorkflowRun().id == run.id;

    // Empty when the run has no action. Event, sidecar and mirror are then skipped, but the run
    // below still gets its new update time and is saved.
    if (const auto upserted = upsertAIWorkflowSubtask(run, status, id, role, capability,
                                                      sanitizedAIWorkflowAllowedOutputs(allowedOutputs), summary,
                                                      artifactID, taskCenterID, timestamp)) {
        const AIWorkflowSubtaskRecord &subtask = *upserted;
        // The dereference holds because the upsert has just set this execution. The reference
        // stays valid as long as run.actions is not changed; appending to run.events does not
        // affect it.
        const AIWorkflowActionExecution &execution = *run.actions.constLast().actionExecution;
        AIWorkflowEvent event;
        event.title = QStringLiteral("子任务 · ") + subtaskStatusLabel(status);
        event.detail = joinedNonBlankLines(
            {role, capability, summary,
             QStringLiteral("允许产物：") + aiWorkflowAllowedOutputsText(subtask.allowedOutputs), subtask.writeBoundary,
             taskCenterID.isEmpty() ? QString() : QStringLiteral("任务：") + taskCenterID,
             artifactID.isEmpty() ? QString() : QStringLiteral("产物记录：") + artifactID});
        // A failed subtask is marked in the events only: unlike a failed outcome, it leaves the
        // status of the action and the run as they are.
        event.kind =
            status == AIWorkflowSubtaskStatus::failed ? AIWorkflowEventKind::blocked : AIWorkflowEventKind::dispatch;
        event.level = status == AIWorkflowSubtaskStatus::failed    ? AIWorkflowEventLevel::error
                      : status == AIWorkflowSubtaskStatus::skipped ? AIWorkflowEventLevel::warning
                                                                   : AIWorkflowEventLevel::info;
        event.createdAt = timestamp;
        run.events.append(event);
        keepLast(run.events, kAIWorkflowRunEventLimit);
        // Takes the stored record rather than the arguments, so the sidecar carries the same
        // cleaned id and original creation time as the run.
        saveAIWorkflowSubtaskSidecar(subtask, run.id);
        mirrorExecutionIntoPlan(execution, wasCurrent);
    }
    run.updatedAt = timestamp;
    saveAIWorkflowRuns(run);
}

void AIRunsTopic::recordAIWorkflowTaskOutcome(AIWorkflowActionOutcomeStatus status, const QString &title,
                                              const QString &detail, const QString &artifactID,
                                              const QString &taskCenterID, const QString &workflowRunID)
{
    std::optional<AIWorkflowRun> found = targetAIWorkflowRun(workflowRunID);
    if (!found)
        return;
    AIWorkflowRun run = std::move(*found);
    const QString timestamp = displayTimestampNow();
    // The empty handler drops the handler line from the failure texts. If the run has no action
    // this call changes nothing, yet the run is still saved and the interaction event still
    // recorded.
    appendAIWorkflowActionOutcome(run, status, title, detail, artifactID, taskCenterID, QString(), timestamp);
    run.updatedAt = timestamp;
    saveAIWorkflowRuns(run);
    recordAIInteractionEvent(interactionKindOf(status), title, detail, QStringLiteral("AIWorkflowActionOutcome"),
                             run.id, taskCenterID, artifactID);
}

// Records a missing AI connection as something to set up, not as a breakdown. It fills the
// execution itself because appendAIWorkflowActionOutcome would set the phase and the action to
// blocked and normally mark the run as failed.
void AIRunsTopic::recordAIWorkflowNeedsConfiguration(const QString &title, const QString &detail,
                                                     const QString &workflowRunID)
{
    std::optional<AIWorkflowRun> found = targetAIWorkflowRun(workflowRunID);
    if (!found || found->actions.isEmpty())
        return;
    AIWorkflowRun run = std::move(*found);
    const QString timestamp = displayTimestampNow();
    const QString name = TextUnits::trimmed(title);
    // A provider's report may echo what it was sent.
    const QString text = redactAIWorkflowSecrets(model(), TextUnits::trimmed(detail));
    const bool wasCurrent = aiWorkflowRun().id == run.id;

    AIWorkflowActionRecord &action = run.actions.last();
    AIWorkflowActionExecution execution =
        action.actionExecution.value_or(AIWorkflowActionExecution::started(timestamp));
    AIWorkflowActionOutcome outcome;
    // The outcome counts as failed but carries no retry policy or failure review; the phase set
    // below goes back to preflight, from where the action can be retried.
    outcome.status = AIWorkflowActionOutcomeStatus::failed;
    outcome.title = name.isEmpty() ? QStringLiteral("需要配置 AI 连接") : name + QStringLiteral(" 需要配置 AI 连接");
    outcome.detail = text;
    // This report has no task of its own, so it takes over the link the execution already has,
    // which may be empty.
    outcome.taskCenterID = execution.taskCenterID;
    outcome.createdAt = timestamp;
    execution.outcomes.append(outcome);
    keepLast(execution.outcomes, kMaxOutcomes);
    execution.phase = AIWorkflowExecutorPhase::preflight;
    execution.statusLine = QStringLiteral("需要配置：") + (name.isEmpty() ? QStringLiteral("AI 连接") : name) +
                           QStringLiteral("；本地写作可继续，配置完成后可重试。");
    execution.updatedAt = timestamp;
    action.status = AISupervisorPlanStatus::needsConfiguration;
    action.actionExecution = execution;

    run.status = AIWorkflowRunStatus::needsConfiguration;
    run.updatedAt = timestamp;
    run.events.append(makeAIWorkflowEvent(
        AIWorkflowEventKind::contract, AIWorkflowEventLevel::warning, QStringLiteral("需要配置 AI 连接"),
        joinedNonBlankLines(
            {name, text, QStringLiteral("这不是安全拦截；本地写作、章节管理、资料库、备份和导出仍可继续。")}),
        timestamp));
    keepLast(run.events, kAIWorkflowRunEventLimit);
    saveAIWorkflowRuns(run);

    recordAIInteractionEvent(AIInteractionEventKind::waitingConfig,
                             name.isEmpty() ? QStringLiteral("等待 AI 配置") : name + QStringLiteral(" 等待 AI 配置"),
                             text, QStringLiteral("AIWorkflowConfiguration"), run.id, execution.taskCenterID,
                             QString());
    // Sets the plan's status together with the execution, which mirrorExecutionIntoPlan would not
    // do.
    if (wasCurrent) {
        model().chat().aiSupervisorPlan.modify([&execution](AISupervisorActionPlan &plan) {
            plan.status = AISupervisorPlanStatus::needsConfiguration;
            plan.actionExecution = execution;
        });
    }
}

// ---------------------------------------------------------------- handlers' general report

namespace {

// Empty means that the outcome says nothing about an artifact, as for a mere start. Rejected and
// failed both end in `skipped`.
std::optional<AIWorkflowArtifactStatus> artifactStatusAfter(AIWorkflowActionOutcomeStatus status)
{
    switch (status) {
    case AIWorkflowActionOutcomeStatus::started:
        return std::nullopt;
    case AIWorkflowActionOutcomeStatus::producedArtifact:
        return AIWorkflowArtifactStatus::ready;
    case AIWorkflowActionOutcomeStatus::waitingReview:
        return AIWorkflowArtifactStatus::pendingReview;
    case AIWorkflowActionOutcomeStatus::applied:
        return AIWorkflowArtifactStatus::applied;
    case AIWorkflowActionOutcomeStatus::rejected:
    case AIWorkflowActionOutcomeStatus::failed:
        break;
    }
    return AIWorkflowArtifactStatus::skipped;
}

// Resolves the run like targetAIWorkflowRun, but also compares the id of the run found, so a
// lookup that answers with another run counts as not found.
std::optional<AIWorkflowRun> outcomeTargetRun(const AIRunsTopic &runs, const QString &workflowRunID)
{
    QString id = TextUnits::trimmed(workflowRunID);
    if (id.isEmpty()) {
        const AIWorkflowRun &current = runs.aiWorkflowRun();
        if (TextUnits::isBlank(current.instruction) || current.status == AIWorkflowRunStatus::idle)
            return std::nullopt;
        id = current.id;
    }
    std::optional<AIWorkflowRun> run = runs.findAIWorkflowRun(id);
    if (run && run->id != id)
        return std::nullopt;
    return run;
}

// The artifact of the report in the run: found by id or kind (the last one),
// else added; its id, or empty when the outcome leaves the artifacts alone.
QString synchroniseArtifact(AIWorkflowRun &run, AIWorkflowActionOutcomeStatus outcome,
                            const AIWorkflowOutcomeArtifact &artifact, const QString &title, const QString &detail,
                            const QString &timestamp)
{
    // A status given by the handler wins over the one derived from the outcome. With it, even a
    // `started` report updates an artifact; without it, such a report ends here.
    const std::optional<AIWorkflowArtifactStatus> status = artifact.status ? artifact.status : artifactStatusAfter(outcome);
    if (!status)
        return {};
    const QString id = TextUnits::trimmed(artifact.id);
    const QString path = TextUnits::trimmed(artifact.relativePath);
    const QString artifactTitle = TextUnits::isBlank(artifact.title) ? title : artifact.title;
    const QString summary = TextUnits::isBlank(artifact.summary) ? detail : artifact.summary;
    // Walks from the newest to the oldest and takes the first artifact with the reported id or the
    // same kind. The id returned is that of the artifact found and may differ from the one
    // reported.
    for (qsizetype k = run.artifacts.size() - 1; k >= 0; --k) {
        AIWorkflowArtifact &existing = run.artifacts[k];
        if ((!id.isEmpty() && existing.id == id) || existing.kind == artifact.kind) {
            existing.status = *status;
            // Blank title, summary or path leave the earlier value in place, so a bare status
            // report does not erase what is known. Id, kind, boundary and creation time are not
            // changed.
            if (!TextUnits::isBlank(artifactTitle))
                existing.title = artifactTitle;
            if (!TextUnits::isBlank(summary))
                existing.summary = summary;
            if (!path.isEmpty())
                existing.relativePath = path;
            existing.updatedAt = timestamp;
            return existing.id;
        }
    }
    AIWorkflowArtifact added;
    // Without a reported id the one the new record was constructed with stays.
    if (!id.isEmpty())
        added.id = id;
    added.kind = artifact.kind;
    added.status = *status;
    added.title = artifactTitle;
    added.relativePath = path;
    added.boundary = QStringLiteral("动作执行结果同步产物状态；写入仍以提案差异、Delta 接受或显式确认流程为准。");
    added.summary = summary;
    added.createdAt = timestamp;
    added.updatedAt = timestamp;
    run.artifacts = mergeAIWorkflowArtifacts(run.artifacts, {added});
    // The merge decides which id an artifact ends up with, so it is read back by the same three
    // fields the merge compares. as_const keeps the loop from detaching the implicitly shared
    // list.
    for (const AIWorkflowArtifact &kept : std::as_const(run.artifacts)) {
        if (kept.kind == added.kind && kept.title == added.title && kept.relativePath == added.relativePath)
            return kept.id;
    }
    return added.id;
}

} // namespace

// Takes the full report of a handler: outcome, then artifact, then one save that covers both, then
// the interaction event. Returns the run's id and the artifact's id; the latter is empty if no
// artifact was reported or touched, and both are empty if no run was found.
AIWorkflowArtifactRef recordAIWorkflowOutcome(AIRunsTopic &runs, AIWorkflowActionOutcomeStatus status,
                                              const QString &handler, const QString &title, const QString &detail,
                                              const std::optional<AIWorkflowOutcomeArtifact> &artifact,
                                              const QString &taskCenterID, const QString &workflowRunID)
{
    std::optional<AIWorkflowRun> found = outcomeTargetRun(runs, workflowRunID);
    if (!found)
        return {};
    AIWorkflowRun run = std::move(*found);
    const QString timestamp = displayTimestampNow();
    const QString name = TextUnits::trimmed(handler);
    // What a handler reports may quote a request or a provider's answer: the
    // run keeps it only redacted.
    AppModel &model = runs.model();
    QString heading = redactAIWorkflowSecrets(model, TextUnits::trimmed(title));
    // Ensures a heading in any case. It also serves as the title of an artifact that was reported
    // without one, just as the text below stands in for a missing summary.
    if (heading.isEmpty())
        heading = QStringLiteral("动作执行结果：") + rawValue(status);
    const QString text = joinedNonBlankLines({name.isEmpty() ? QString() : QStringLiteral("动作处理器：") + name,
                                              redactAIWorkflowSecrets(model, TextUnits::trimmed(detail))});
    // The outcome is written before the artifact is matched and so holds the id as reported. The
    // interaction event and the result use the id from synchroniseArtifact.
    const QString givenID = artifact ? TextUnits::trimmed(artifact->id) : QString();
    runs.appendAIWorkflowActionOutcome(run, status, heading, text, givenID, taskCenterID, name, timestamp);
    QString artifactID;
    if (artifact)
        artifactID = synchroniseArtifact(run, status, *artifact, heading, text, timestamp);
    run.updatedAt = timestamp;
    runs.saveAIWorkflowRuns(run);
    runs.recordAIInteractionEvent(interactionKindOf(status), heading, text,
                                  name.isEmpty() ? QStringLiteral("AIWorkflowHandler") : name, run.id, taskCenterID,
                                  artifactID);
    // Comes after the save, and the run passed on already holds the failed outcome and the
    // artifact's new status.
    if (status == AIWorkflowActionOutcomeStatus::failed)
        fileAIWorkflowFailureReview(model, run, name, heading, text);
    return {run.id, artifactID};
}

// Returns whether the artifact exists in exactly that run, not whether something changed. An empty
// reference, an unknown run and an artifact no longer kept in it give false.
bool setAIWorkflowArtifactStatus(AIRunsTopic &runs, const AIWorkflowArtifactRef &artifact,
                                 AIWorkflowArtifactStatus status)
{
    if (artifact.isEmpty())
        return false;
    std::optional<AIWorkflowRun> found = runs.findAIWorkflowRun(artifact.workflowRunID);
    if (!found || found->id != artifact.workflowRunID)
        return false;
    AIWorkflowRun run = std::move(*found);
    for (AIWorkflowArtifact &kept : run.artifacts) {
        if (kept.id != artifact.artifactID)
            continue;
        // Already in that status: true without a save, so a repeated call leaves the timestamps as
        // they were.
        if (kept.status == status)
            return true;
        kept.status = status;
        kept.updatedAt = displayTimestampNow();
        // Reuses the artifact's timestamp, so both carry the same time instead of two readings of
        // the clock.
        run.updatedAt = kept.updatedAt;
        runs.saveAIWorkflowRuns(run);
        return true;
    }
    return false;
}
