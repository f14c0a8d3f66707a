// The acceptance gate, the hard validation of a proposal on its workflow run,
// and the registration and resolution of proposals on runs.

#include "ai/runs/AIWorkflowReview.h"

#include <algorithm>

#include <QFileInfo>

#include "ai/director/DirectorPipelineRun.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowManifest.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/ListLimits.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

namespace {

// Caps the lines of the validation event, not the checks themselves. aiReviewAcceptanceChecks can
// yield up to nine, in which case the event shows the first eight while the action's execution
// keeps the full list.
constexpr qsizetype kEventCheckLines = 8;

AISupervisorContractCheck check(const QString &title, AISupervisorContractStatus status, const QString &detail)
{
    AISupervisorContractCheck result;
    result.title = title;
    result.status = status;
    result.detail = detail;
    return result;
}

// Looks for either label anywhere in the action text, so a longer name that merely contains "记忆增量"
// counts as well.
bool hasMemorySource(const QString &sourceAction)
{
    return sourceAction.contains(u"记忆增量") || sourceAction.contains(u"Memory Delta");
}

// The session's target kind wins over the review's own, which is used only when no editing session
// is attached.
AIEditingTargetKind effectiveTargetKind(const AIGenerationReviewStore &review)
{
    return review.editingSession ? review.editingSession->targetKind : review.targetKind;
}

// The vault-relative path of the open file; empty when none is open.
QString openRelativePath(AppModel &model)
{
    const QString open = model.editor().selectedURL();
    return open.isEmpty() ? QString() : model.vault().vaultRelativePath(open);
}

QString joinedLines(const QStringList &lines)
{
    return joinedNonBlankLines(lines);
}

} // namespace

// ---------------------------------------------------------------- the gate

bool isPathInsideVault(const QString &root, const QString &path)
{
    // Only the trimmed copy is tested, so surrounding blanks do not matter. An empty path and an
    // absolute one are refused before the file system is consulted.
    const QString trimmed = TextUnits::trimmed(path);
    if (trimmed.isEmpty() || trimmed.startsWith(u'/'))
        return false;
    // Compares whole pieces, so "a/../b.md" is refused while "a/v1..2.md" passes this step. Empty
    // pieces from doubled slashes are ignored.
    const QStringList pieces = trimmed.split(u'/', Qt::SkipEmptyParts);
    if (pieces.contains(QStringLiteral("..")))
        return false;
    // An empty root means there is no vault to be inside of, so every path is refused.
    const QString cleanRoot = standardizedPath(root);
    if (cleanRoot.isEmpty())
        return false;
    // Lexically inside is not enough in an imported vault: a link on the way
    // may lead out, and a target that is itself a link would be written through.
    const QString resolved = resolveStoredVaultPath(cleanRoot, trimmed);
    // The root itself is refused too, since a target has to be something below it. An empty result
    // from the resolver counts as outside.
    if (resolved.isEmpty() || resolved == cleanRoot || !isSameOrBelowPath(resolved, cleanRoot))
        return false;
    return !QFileInfo(resolved).isSymLink();
}

// Finds the text a proposal would be applied to. The open editor comes before the disk, so edits
// not yet saved are part of what gets compared with the baseline. Returns nullopt when there is no
// usable path or the file cannot be read, which differs from an empty text.
std::optional<QString> aiReviewTargetText(AppModel &model, const AIGenerationReviewStore &review,
                                          const QString &trimmedTargetPath)
{
    // The comparison is between vault-relative paths, so the caller must pass the target already
    // trimmed and in that same form. Both sides must be non-empty, otherwise "nothing open" would
    // match "no target".
    const QString open = openRelativePath(model);
    if (!open.isEmpty() && !trimmedTargetPath.isEmpty() && open == trimmedTargetPath)
        return model.editor().currentEditorPlainText();
    // A selection proposal carries its own path, so the editor text is found here even when
    // targetFilePath is empty or differs from the open file.
    if (review.selectionTarget && !open.isEmpty() && open == review.selectionTarget->relativePath)
        return model.editor().currentEditorPlainText();
    const QString root = model.vault().projectRoot();
    // The boundary test runs before the read, so a path leading out of the vault is never opened
    // from here.
    if (trimmedTargetPath.isEmpty() || !isPathInsideVault(root, trimmedTargetPath))
        return std::nullopt;
    const auto text = TextFile::readUtf8(resolveStoredVaultPath(root, trimmedTargetPath));
    if (!text)
        return std::nullopt;
    return *text;
}

// Builds the list that decides whether a proposal may land. Blocked entries stop it, as
// hasBlockedCheck finds them; warnings are only shown. The function reads the model and changes
// nothing. Order matters to recordAIArtifactHardValidation, which quotes entries from the front.
QList<AISupervisorContractCheck> aiReviewAcceptanceChecks(AppModel &model, const AIGenerationReviewStore &review,
                                                          AIWorkflowArtifactStatus artifactStatus)
{
    using S = AISupervisorContractStatus;
    QList<AISupervisorContractCheck> checks;
    if (!review.variants.isEmpty())
        checks.append(check(QStringLiteral("提案产物"), S::pass,
                            QString::number(review.variants.size()) + QStringLiteral(" 个候选等待接受或拒绝。")));
    else
        checks.append(check(QStringLiteral("提案产物"), S::blocked, QStringLiteral("没有可审阅候选，不能进入写入流程。")));

    // Either a negative delta or a single risk note is enough for a warning: delta 5 with one note
    // warns, delta 0 with no notes passes. This report never blocks.
    if (const auto &report = review.deAIQualityReport) {
        const bool risky = report->delta < 0 || !report->riskNotes.isEmpty();
        QString detail = report->summary;
        if (!report->riskNotes.isEmpty())
            detail += u' ' + report->riskNotes.join(u' ');
        checks.append(check(QStringLiteral("去 AI 质量报告"), risky ? S::warning : S::pass, detail));
    }

    const AIEditingTargetKind targetKind = effectiveTargetKind(review);
    const QString target = TextUnits::trimmed(review.targetFilePath);
    // The first matching case wins, so exactly one entry comes out of this chain. A missing target
    // kind is reported before an empty path, and an empty path before one that lies outside the
    // vault.
    if (targetKind == AIEditingTargetKind::none)
        checks.append(check(QStringLiteral("写入目标"), S::blocked,
                            QStringLiteral("提案缺少明确目标，不能落地到正文或 canon。")));
    else if (target.isEmpty())
        checks.append(check(QStringLiteral("写入目标"), S::blocked, QStringLiteral("目标路径为空，不能接受提案。")));
    else if (isPathInsideVault(model.vault().projectRoot(), target))
        checks.append(check(QStringLiteral("Vault 边界"), S::pass, QStringLiteral("目标限定在当前 vault：") + target));
    else
        checks.append(
            check(QStringLiteral("Vault 边界"), S::blocked, QStringLiteral("目标路径不在当前 vault 内：") + target));

    // A stored selection must have text in it. Without one, only a target kind of currentSelection
    // is blocked; whole-file proposals get no selection entry at all.
    if (review.selectionTarget) {
        checks.append(
            review.selectionTarget->hasSelectedText()
                ? check(QStringLiteral("选区快照"), S::pass, QStringLiteral("选区文本和上下文已锁定。"))
                : check(QStringLiteral("选区快照"), S::blocked, QStringLiteral("选区提案缺少有效选区快照。")));
    } else if (targetKind == AIEditingTargetKind::currentSelection) {
        checks.append(check(QStringLiteral("选区快照"), S::blocked, QStringLiteral("选区提案缺少有效选区快照。")));
    }

    // Memory proposals add two entries. The first stays a warning while the artifact awaits
    // review, so it does not stop registration. The second blocks when no source file is named,
    // since memory has to be traceable to the text it came from.
    if (hasMemorySource(review.sourceAction)) {
        checks.append(artifactStatus == AIWorkflowArtifactStatus::pendingReview
                          ? check(QStringLiteral("Canon 门禁"), S::warning,
                                  QStringLiteral("Memory Delta 仍是提案，确认前不得写入本书记忆。"))
                          : check(QStringLiteral("Canon 门禁"), S::pass,
                                  QStringLiteral("Memory Delta 已通过接受/拒绝流程处理。")));
        const QString source = TextUnits::trimmed(review.sourceFilePath);
        checks.append(source.isEmpty() ? check(QStringLiteral("记忆来源"), S::blocked,
                                               QStringLiteral("缺少正文来源，不能写入稳定记忆。"))
                                       : check(QStringLiteral("记忆来源"), S::pass, QStringLiteral("正文来源：") + source));
    }

    // A failed chapter gate is only a warning, so the candidate still reaches the user, who
    // decides with the gate's summary in view.
    if (const auto &gate = review.chapterGateReport) {
        checks.append(check(QStringLiteral("章节候选验收"), gate->passed ? S::pass : S::warning, gate->summary));
        checks.append(check(QStringLiteral("正文覆盖边界"),
                            artifactStatus == AIWorkflowArtifactStatus::pendingReview ? S::pass : S::warning,
                            QStringLiteral("章节正文候选必须先停在提案差异，接受前不会覆盖正式正文。")));
    }

    // A review without a recorded hash skips the comparison entirely. Otherwise the current text
    // is hashed again and must equal the trimmed baseline; a single changed character gives
    // another hash and blocks the proposal.
    const QString baseline = TextUnits::trimmed(review.baseDocumentHash);
    if (!baseline.isEmpty()) {
        if (const auto text = aiReviewTargetText(model, review, target)) {
            checks.append(Hashing::sha256Hex(*text) == baseline
                              ? check(QStringLiteral("基线一致性"), S::pass,
                                      QStringLiteral("目标仍匹配生成提案时的 baseDocumentHash。"))
                              : check(QStringLiteral("基线一致性"), S::blocked,
                                      QStringLiteral("目标内容已变化，候选已保留；必须拒绝本轮候选、重新生成，"
                                                     "或恢复对应版本后再应用。")));
        } else if (!target.isEmpty()) {
            checks.append(check(QStringLiteral("基线一致性"), S::blocked,
                                QStringLiteral("无法读取目标文本，不能确认 baseDocumentHash。")));
        }
    }
    return checks;
}

// One blocked entry is enough, and an empty list counts as not blocked.
bool hasBlockedCheck(const QList<AISupervisorContractCheck> &checks)
{
    return std::any_of(checks.cbegin(), checks.cend(), [](const AISupervisorContractCheck &c) {
        return c.status == AISupervisorContractStatus::blocked;
    });
}

// Writes the check results to the run twice: as a readable event and, through
// applyHardValidationToExecution, as the full list on the latest action. The verdict comes in as a
// parameter and is not worked out again, so the caller must derive it from the same checks. An
// empty list leaves the run untouched.
void recordAIArtifactHardValidation(const QList<AISupervisorContractCheck> &checks, AIWorkflowRun &run,
                                    const QString &now, bool blocked)
{
    if (checks.isEmpty())
        return;
    QStringList lines;
    // The bound is the smaller of the two numbers: three checks give three lines, nine give eight.
    for (qsizetype i = 0; i < std::min(checks.size(), kEventCheckLines); ++i) {
        const AISupervisorContractCheck &c = checks.at(i);
        lines.append(c.title + QStringLiteral("：") + rawValue(c.status) + QStringLiteral(" · ") + c.detail);
    }
    AIWorkflowEvent event;
    event.title = QStringLiteral("产物硬校验");
    event.detail = lines.join(u'\n');
    event.createdAt = now;
    if (blocked) {
        event.kind = AIWorkflowEventKind::blocked;
        event.level = AIWorkflowEventLevel::warning;
    } else {
        event.kind = AIWorkflowEventKind::contract;
        // Searches all checks, not just the quoted ones, so a warning past the eighth line still
        // raises the event's level.
        const bool warned = std::any_of(checks.cbegin(), checks.cend(), [](const AISupervisorContractCheck &c) {
            return c.status == AISupervisorContractStatus::warning;
        });
        event.level = warned ? AIWorkflowEventLevel::warning : AIWorkflowEventLevel::info;
    }
    run.events.append(event);
    // Appending comes before trimming, so the newest event stays and the oldest ones give way once
    // the limit is passed.
    keepLast(run.events, kAIWorkflowRunEventLimit);
    applyHardValidationToExecution(checks, blocked, run, now);
}

// Works on the last action of the run, taken as the current one; a run without actions has nowhere
// to keep the result. The execution is copied, changed and stored back, which also covers an
// action that had none yet.
void applyHardValidationToExecution(const QList<AISupervisorContractCheck> &checks, bool blocked,
                                    AIWorkflowRun &run, const QString &now)
{
    if (run.actions.isEmpty())
        return;
    AIWorkflowActionRecord &action = run.actions.last();
    AIWorkflowActionExecution execution = action.actionExecution.value_or(AIWorkflowActionExecution::started(now));
    execution.phase = blocked ? AIWorkflowExecutorPhase::blocked : AIWorkflowExecutorPhase::validating;
    execution.statusLine = blocked ? QStringLiteral("产物硬校验未通过，提案不能落地。")
                                   : QStringLiteral("产物硬校验通过，等待用户接受或拒绝。");
    // Replaces the earlier list instead of adding to it, so the execution shows only the latest
    // validation.
    execution.validationChecks = checks;
    execution.updatedAt = now;
    action.actionExecution = execution;
    // Only failure touches the action's status. A pass leaves it as it was, because the user's
    // decision is still to come.
    if (blocked)
        action.status = AISupervisorPlanStatus::blocked;
}

// ---------------------------------------------------------------- the trace (pure parts)

AIWorkflowArtifactKind aiReviewArtifactKind(const AIGenerationReviewStore &review)
{
    // The memory test comes first, so a memory proposal stays memoryDelta even when it also has a
    // chapter gate report. The choice matters later: it sets the boundary text here and the risk
    // level in workflowRunForAIReview.
    if (review.sourceAction.toLower().contains(u"memory delta") || review.sourceAction.contains(u"记忆增量"))
        return AIWorkflowArtifactKind::memoryDelta;
    // Either sign is enough for a chapter draft: the session's kind, or a gate report on a review
    // that has no session.
    if ((review.editingSession && review.editingSession->kind == AIEditingSessionKind::chapterDraftCandidate) ||
        review.chapterGateReport)
        return AIWorkflowArtifactKind::chapterDraft;
    return AIWorkflowArtifactKind::proposal;
}

// Chapter drafts get no title of their own; like plain proposals they are named by whether they
// target a selection or a file.
QString aiReviewArtifactTitle(const AIGenerationReviewStore &review)
{
    if (aiReviewArtifactKind(review) == AIWorkflowArtifactKind::memoryDelta)
        return QStringLiteral("Memory Delta 提案");
    return review.isSelectionProposal() ? QStringLiteral("选区修改提案") : QStringLiteral("文件修改提案");
}

// Joins only the parts that exist. With no action name, two variants, no session and scores 40 and
// 65 the result is "AI 提案 · 2 个候选 · 去 AI 40->65".
QString aiReviewSummaryTitle(const AIGenerationReviewStore &review)
{
    QString title = (review.sourceAction.isEmpty() ? QStringLiteral("AI 提案") : review.sourceAction) +
                    QStringLiteral(" · ") + QString::number(review.variants.size()) + QStringLiteral(" 个候选");
    if (review.editingSession)
        title += QStringLiteral(" · 会话 ") + rawValue(review.editingSession->kind);
    if (const auto &report = review.deAIQualityReport)
        title += QStringLiteral(" · 去 AI ") + QString::number(report->beforeScore) + QStringLiteral("->") +
                 QString::number(report->afterScore);
    return title;
}

// Creates the artifact from the review alone, without touching a run. No id is assigned here, so
// the artifact keeps the one it is constructed with. Callers replace the short summary set below
// with the longer one from aiReviewArtifactSummary before merging.
AIWorkflowArtifact makeAIReviewArtifact(const AIGenerationReviewStore &review, AIWorkflowArtifactStatus status,
                                        const QString &now)
{
    AIWorkflowArtifact artifact;
    artifact.kind = aiReviewArtifactKind(review);
    artifact.status = status;
    const bool selection = review.isSelectionProposal();
    artifact.title = aiReviewArtifactTitle(review);
    if (review.editingSession)
        artifact.editingSessionID = review.editingSession->id;
    artifact.deAIQualityReport = review.deAIQualityReport;
    artifact.relativePath = review.targetFilePath;
    const QString sessionBoundary =
        review.editingSession ? TextUnits::trimmed(review.editingSession->writeBoundary) : QString();
    // The session's own boundary text has priority. The fallbacks go from memory to selection to
    // file, so a memory proposal made on a selection still promises not to write memory.
    if (!sessionBoundary.isEmpty())
        artifact.boundary = sessionBoundary;
    else if (artifact.kind == AIWorkflowArtifactKind::memoryDelta)
        artifact.boundary = QStringLiteral("接受前不会写入交接记录或本书记忆。");
    else
        artifact.boundary = selection ? QStringLiteral("接受前不会替换选区。") : QStringLiteral("接受前不会覆盖文件。");
    artifact.summary = aiReviewSummaryTitle(review);
    artifact.createdAt = now;
    artifact.updatedAt = now;
    return artifact;
}

// Produces the multi-line text shared by the artifact, the outcomes, the subtask and the event.
// The status appears only in the first line, and the artifact is used only for its boundary, so a
// caller may describe a status the artifact does not have yet.
QString aiReviewArtifactSummary(const AIGenerationReviewStore &review, const AIWorkflowArtifact &artifact,
                                AIWorkflowArtifactStatus status, const QString &stateText)
{
    const std::optional<AIEditingSession> &session = review.editingSession;
    const QString count = QString::number(review.variants.size());
    QString candidate;
    if (review.variants.isEmpty()) {
        candidate = QStringLiteral("候选：") + count + QStringLiteral(" 个版本");
    } else {
        // The applied variant is preferred to the selected one, so after acceptance the summary
        // names what was really used. An id that matches no variant falls back to the first, which
        // exists because the empty case is handled above.
        const QString wanted = TextUnits::trimmed(review.appliedVariantID.value_or(review.selectedVariantID));
        const auto found = std::find_if(review.variants.cbegin(), review.variants.cend(),
                                        [&wanted](const AIGeneratedVariant &v) { return v.id == wanted; });
        const AIGeneratedVariant &variant = found != review.variants.cend() ? *found : review.variants.first();
        candidate = QStringLiteral("候选：") + variant.title + QStringLiteral(" · ") + count + QStringLiteral(" 个版本");
    }
    const QString baseline = TextUnits::trimmed(review.baseDocumentHash);
    // Three levels: the session's boundary, then the artifact's, then a general sentence, so this
    // line is never blank.
    QString boundary = session ? TextUnits::trimmed(session->writeBoundary) : QString();
    if (boundary.isEmpty())
        boundary = TextUnits::trimmed(artifact.boundary);
    if (boundary.isEmpty())
        boundary = QStringLiteral("接受前不写入正文、Memory 或 canon。");
    const QString rollback = session ? TextUnits::trimmed(session->rollbackPolicy) : QString();
    // A backup path on the review wins as soon as it is set, even if blank; the session's path is
    // read only when the review has none.
    const QString backup = TextUnits::trimmed(
        review.backupPath ? *review.backupPath : (session ? session->backupPath.value_or(QString()) : QString()));
    const QString handled = session ? TextUnits::trimmed(session->validationSummary) : QString();
    const QString source = TextUnits::trimmed(review.sourceFilePath);
    // Optional parts are passed as empty strings and rely on joinedLines to leave them out. A
    // missing baseline or target is spelled out instead, so the reader can tell that it was not
    // recorded. The hash is cut to its first 12 characters for display only.
    return joinedLines({
        stateText + QStringLiteral("：") + rawValue(status),
        QStringLiteral("目标：") + (review.isSelectionProposal() ? QStringLiteral("选区") : QStringLiteral("文件")) +
            QStringLiteral(" · ") +
            (TextUnits::isBlank(review.targetFilePath) ? QStringLiteral("未绑定目标") : review.targetFilePath),
        source.isEmpty() ? QString() : QStringLiteral("来源：") + source,
        candidate,
        baseline.isEmpty() ? QStringLiteral("基线：未记录") : QStringLiteral("基线：") + baseline.left(12),
        QStringLiteral("写入边界：") + boundary,
        rollback.isEmpty() ? QString() : QStringLiteral("回滚边界：") + rollback,
        backup.isEmpty() ? QString() : QStringLiteral("备份：") + backup,
        handled.isEmpty() ? QString() : QStringLiteral("处理结果：") + handled,
    });
}

// Gives the run a proposal is recorded on: a copy of the current one if it is in use, otherwise a
// new run with a single action that fits the proposal. It saves nothing, so callers must pass
// their changed copy to saveAIWorkflowRuns.
AIWorkflowRun workflowRunForAIReview(const AIWorkflowRun &current, const AIGenerationReviewStore &review,
                                     const QString &now)
{
    // A run is in use when it has an instruction and is not idle. A completed run qualifies as
    // well and goes back to dispatched, while a blocked one stays blocked so that new activity
    // does not hide the block.
    if (!TextUnits::isBlank(current.instruction) && current.status != AIWorkflowRunStatus::idle) {
        AIWorkflowRun run = current;
        if (run.status != AIWorkflowRunStatus::blocked)
            run.status = AIWorkflowRunStatus::dispatched;
        return run;
    }
    const bool memory = aiReviewArtifactKind(review) == AIWorkflowArtifactKind::memoryDelta;
    const bool selection = review.isSelectionProposal();
    AIWorkflowActionRecord action;
    // Memory is tested before selection, so a memory proposal on a selection gets the extraction
    // action, yet its scope below is still currentSelection.
    if (memory) {
        action.title = QStringLiteral("抽取当前章记忆增量");
        action.actionName = QStringLiteral("extractChapterMemory");
        action.mode = AISupervisorMode::agent;
        action.expectedOutputs = {QStringLiteral("Memory Delta"), QStringLiteral("提案差异")};
    } else if (selection) {
        action.title = QStringLiteral("生成选区修改提案");
        action.actionName = QStringLiteral("editSelection");
        action.mode = AISupervisorMode::edit;
        action.expectedOutputs = {QStringLiteral("提案差异")};
    } else {
        action.title = QStringLiteral("生成当前文件提案");
        action.actionName = QStringLiteral("editCurrentFile");
        action.mode = AISupervisorMode::edit;
        action.expectedOutputs = {QStringLiteral("提案差异")};
    }
    action.scope = selection ? AIChatScope::currentSelection : AIChatScope::currentEditor;
    action.status = AISupervisorPlanStatus::dispatched;
    const QString rollbackPolicy = QStringLiteral("拒绝提案即可回滚；接受后依赖审阅记录和文件备份恢复。");
    // Shared by the contract and the execution, so the rules promised and the rules shown while
    // validating cannot drift apart. The rollback text is shared in the same way.
    const QStringList validators{QStringLiteral("提案状态必须等待确认"), QStringLiteral("接受前不得写入 canon")};
    AIWorkflowActionContract contract;
    contract.inputRequirements = {QStringLiteral("已有 AI 审阅提案"), QStringLiteral("目标文件和写入边界可追踪")};
    contract.outputValidators = validators;
    contract.rollbackPolicy = rollbackPolicy;
    // Memory changes are rated canonWrite because accepting them alters the book's stable memory;
    // other proposals stay at the lower proposal level.
    contract.riskLevel = memory ? AIWorkflowActionRiskLevel::canonWrite : AIWorkflowActionRiskLevel::proposal;
    contract.toolPolicy = QStringLiteral("提案审阅记录只能通过接受/拒绝流程落地。");
    action.actionContract = contract;
    AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(now);
    // The proposal already exists when this run is made, so the execution is moved from its
    // started state straight to validating.
    execution.phase = AIWorkflowExecutorPhase::validating;
    execution.statusLine = QStringLiteral("AI 产物已进入提案差异，等待用户接受或拒绝。");
    execution.validators = validators;
    execution.rollbackPolicy = rollbackPolicy;
    action.actionExecution = execution;
    action.summary = QStringLiteral("AI 产物已进入提案差异");
    action.updatedAt = now;

    AIWorkflowRun run;
    // Falling back to the action's title keeps the instruction non-empty, which the reuse test at
    // the top of this function depends on: a later call can then pick this run up again.
    run.instruction = review.sourceAction.isEmpty() ? action.title : review.sourceAction;
    run.routerSource = QStringLiteral("本地工作流");
    run.status = AIWorkflowRunStatus::dispatched;
    run.createdAt = now;
    run.updatedAt = now;
    run.actions = {action};
    // The manifest copies the run's id and status, so it has to be filled after both are set.
    run.manifest = AIWorkflowRunManifest::empty();
    run.manifest.runID = run.id;
    run.manifest.status = run.status;
    run.manifest.generatedAt = now;
    return run;
}

// Picks the task to link, in order: the given id, then the one kept on the last action's
// execution, then none. A blank id counts as not given, and an empty result tells the caller to
// link nothing.
QString workflowTaskCenterID(const QString &taskCenterID, const AIWorkflowRun &run)
{
    const QString given = TextUnits::trimmed(taskCenterID);
    if (!given.isEmpty())
        return given;
    if (!run.actions.isEmpty() && run.actions.constLast().actionExecution)
        return TextUnits::trimmed(run.actions.constLast().actionExecution->taskCenterID);
    return QString();
}

// Turns the user's decision into the phase and status line of the latest action's execution. The
// action's own status is not changed here. A run without actions is left as it is.
void applyAIReviewResolutionToExecution(const AIGenerationReviewStore &review, AIWorkflowArtifactStatus status,
                                        AIWorkflowRun &run, const QString &now)
{
    if (run.actions.isEmpty())
        return;
    AIWorkflowActionRecord &action = run.actions.last();
    AIWorkflowActionExecution execution = action.actionExecution.value_or(AIWorkflowActionExecution::started(now));
    const QString path = TextUnits::trimmed(review.targetFilePath);
    const QString target = path.isEmpty() ? QStringLiteral("目标未绑定") : QStringLiteral("目标：") + path;
    // Lists every status without a default branch, which lets the compiler warn when an enumerator
    // is added and not handled.
    switch (status) {
    case AIWorkflowArtifactStatus::pendingReview:
        execution.phase = AIWorkflowExecutorPhase::validating;
        execution.statusLine = QStringLiteral("编辑会话仍在提案差异中等待处理，") + target + QStringLiteral("。");
        break;
    case AIWorkflowArtifactStatus::applied: {
        execution.phase = AIWorkflowExecutorPhase::completed;
        // After acceptance the rollback policy is what the user may need next, so it ends the line
        // when the session has one; otherwise the sentence just closes.
        const QString policy =
            review.editingSession ? TextUnits::trimmed(review.editingSession->rollbackPolicy) : QString();
        execution.statusLine = QStringLiteral("编辑会话已接受并应用，") + target +
                               (policy.isEmpty() ? QStringLiteral("。") : QStringLiteral("；") + policy);
        break;
    }
    case AIWorkflowArtifactStatus::skipped:
        // Rejection leaves the original text as it was, hence rollbackReady and not completed.
        execution.phase = AIWorkflowExecutorPhase::rollbackReady;
        execution.statusLine = QStringLiteral("编辑会话已拒绝，原文保持不变，") + target + QStringLiteral("。");
        break;
    case AIWorkflowArtifactStatus::expected:
    case AIWorkflowArtifactStatus::ready:
        execution.phase = AIWorkflowExecutorPhase::validating;
        execution.statusLine =
            QStringLiteral("产物状态已更新：") + rawValue(status) + QStringLiteral("，") + target + QStringLiteral("。");
        break;
    }
    execution.updatedAt = now;
    action.actionExecution = execution;
}

// ---------------------------------------------------------------- registration and resolution

void registerAIReviewArtifact(AppModel &model, const AIGenerationReviewStore &review, const QString &taskCenterID)
{
    // Only open proposals are registered. One without variants has nothing to review, and one
    // already applied or rejected must not return to pending.
    if (review.variants.isEmpty() || review.status == AIEditingSessionStatus::applied ||
        review.status == AIEditingSessionStatus::rejected)
        return;
    AIRunsTopic &runs = model.aiRuns();
    const QString now = displayTimestampNow();
    // From here on the work is done on a local copy, and the run is stored only by the save near
    // the end. The single timestamp gives the entries of this registration the same time.
    AIWorkflowRun run = workflowRunForAIReview(runs.aiWorkflowRun(), review, now);
    AIWorkflowArtifact artifact = makeAIReviewArtifact(review, AIWorkflowArtifactStatus::pendingReview, now);
    // AIModelRun gives up the foreground before its answer arrives, so the
    // caller's task id comes first.
    const QString foreground = runs.activeAITaskCenterID.value_or(QString());
    const QString taskID =
        workflowTaskCenterID(TextUnits::isBlank(taskCenterID) ? foreground : taskCenterID, run);

    // The checks use pendingReview even if they then block, because the proposal has not been
    // decided yet. For a memory proposal this gives the canon warning instead of a pass.
    const QList<AISupervisorContractCheck> checks =
        aiReviewAcceptanceChecks(model, review, AIWorkflowArtifactStatus::pendingReview);
    const bool blocked = hasBlockedCheck(checks);
    const QString summary = blocked ? aiReviewArtifactSummary(review, artifact, AIWorkflowArtifactStatus::skipped,
                                                              QStringLiteral("产物校验已阻止"))
                                    : aiReviewArtifactSummary(review, artifact, AIWorkflowArtifactStatus::pendingReview,
                                                              QStringLiteral("等待提案差异确认"));
    // A blocked proposal is kept as a skipped artifact rather than dropped, so its reason stays on
    // the run. Status and summary must be final before the merge below, which takes the artifact
    // as it is then.
    if (blocked) {
        run.status = AIWorkflowRunStatus::blocked;
        artifact.status = AIWorkflowArtifactStatus::skipped;
    }
    artifact.summary = summary;
    run.artifacts = mergeAIWorkflowArtifacts(run.artifacts, {artifact});

    runs.appendAIWorkflowActionOutcome(
        run, blocked ? AIWorkflowActionOutcomeStatus::failed : AIWorkflowActionOutcomeStatus::producedArtifact,
        blocked ? QStringLiteral("产物校验已阻止") : QStringLiteral("产物已生成"), summary, artifact.id, taskID,
        QString(), now);
    // The subtask key is built from the artifact's id, so registration and resolution of the same
    // id address the same subtask.
    upsertAIWorkflowSubtask(run, blocked ? AIWorkflowSubtaskStatus::failed : AIWorkflowSubtaskStatus::succeeded,
                            QStringLiteral("review-") + artifact.id, QStringLiteral("提案差异登记"),
                            QStringLiteral("登记候选产物并执行硬校验"),
                            {QStringLiteral("proposal"), QStringLiteral("validation_report")},
                            (blocked ? QStringLiteral("产物硬校验阻止落地") : QStringLiteral("产物已进入提案差异")) +
                                u'\n' + summary,
                            artifact.id, taskID, now);
    // A proposal that passes leaves two outcomes, producedArtifact and then waitingReview. A
    // blocked one leaves only failed, since there is nothing to wait for.
    if (!blocked)
        runs.appendAIWorkflowActionOutcome(run, AIWorkflowActionOutcomeStatus::waitingReview,
                                           QStringLiteral("等待提案差异确认"), summary, artifact.id, taskID, QString(),
                                           now);
    AIWorkflowEvent event;
    event.kind = AIWorkflowEventKind::artifact;
    event.level = blocked ? AIWorkflowEventLevel::warning : AIWorkflowEventLevel::info;
    event.title = blocked ? QStringLiteral("产物校验已阻止") : QStringLiteral("产物进入提案差异");
    event.detail = summary;
    event.createdAt = now;
    run.events.append(event);
    keepLast(run.events, kAIWorkflowRunEventLimit);
    // Runs after the outcomes, which move the execution's phase as well, so that the phase and
    // status line of the validation are the ones saved.
    recordAIArtifactHardValidation(checks, run, now, blocked);
    run.updatedAt = now;
    runs.saveAIWorkflowRuns(run);
    // Linking comes after the save, so the task points to a run that has already been handed to
    // the store.
    if (!taskID.isEmpty())
        model.taskCenter().linkTaskToWorkflowRun(taskID, run.id);
}

// Records the user's decision, or another status change, on the run. The title passed in heads the
// outcome, the event, the subtask text and the interaction entry alike.
void recordAIReviewResolution(AppModel &model, const AIGenerationReviewStore &review, AIWorkflowArtifactStatus status,
                              const QString &title)
{
    // Comes before the check for variants, so a director proposal is resolved even when the review
    // has no candidates left and nothing is written to the run.
    if (review.editingSession)
        resolveDirectorProposalReview(model, review.editingSession->id, status);
    if (review.variants.isEmpty())
        return;
    AIRunsTopic &runs = model.aiRuns();
    const QString now = displayTimestampNow();
    AIWorkflowRun run = workflowRunForAIReview(runs.aiWorkflowRun(), review, now);
    AIWorkflowArtifact artifact = makeAIReviewArtifact(review, status, now);
    const QString summary = aiReviewArtifactSummary(review, artifact, status, title);
    artifact.summary = summary;
    // No task id is passed in here, so the foreground task is tried first and then the one stored
    // on the last action.
    const QString taskID = workflowTaskCenterID(runs.activeAITaskCenterID.value_or(QString()), run);
    run.artifacts = mergeAIWorkflowArtifacts(run.artifacts, {artifact});
    applyAIReviewResolutionToExecution(review, status, run, now);

    // These defaults hold for expected and ready, which bring no decision. The other statuses
    // replace both values together, keeping outcome and interaction in step.
    AIWorkflowActionOutcomeStatus outcome = AIWorkflowActionOutcomeStatus::producedArtifact;
    AIInteractionEventKind interaction = AIInteractionEventKind::producedArtifact;
    switch (status) {
    case AIWorkflowArtifactStatus::expected:
    case AIWorkflowArtifactStatus::ready:
        break;
    case AIWorkflowArtifactStatus::pendingReview:
        outcome = AIWorkflowActionOutcomeStatus::waitingReview;
        interaction = AIInteractionEventKind::waitingReview;
        break;
    case AIWorkflowArtifactStatus::applied:
        outcome = AIWorkflowActionOutcomeStatus::applied;
        interaction = AIInteractionEventKind::applied;
        break;
    case AIWorkflowArtifactStatus::skipped:
        outcome = AIWorkflowActionOutcomeStatus::rejected;
        // A rejection is recorded as rejected on the run but as failed in the interaction log, so
        // the two histories use different words for one decision.
        interaction = AIInteractionEventKind::failed;
        break;
    }
    // The outcome moves the phase too; the resolution's own executor line is what stays.
    const std::optional<AIWorkflowActionExecution> resolved =
        run.actions.isEmpty() ? std::nullopt : run.actions.constLast().actionExecution;
    runs.appendAIWorkflowActionOutcome(run, outcome, title, summary, artifact.id, taskID, QString(), now);
    // Puts back only the phase and status line; other changes the outcome made to the execution
    // remain.
    if (resolved && !run.actions.isEmpty() && run.actions.last().actionExecution) {
        run.actions.last().actionExecution->phase = resolved->phase;
        run.actions.last().actionExecution->statusLine = resolved->statusLine;
    }
    upsertAIWorkflowSubtask(run,
                            status == AIWorkflowArtifactStatus::skipped ? AIWorkflowSubtaskStatus::skipped
                                                                        : AIWorkflowSubtaskStatus::succeeded,
                            QStringLiteral("review-") + artifact.id, QStringLiteral("提案差异处理"),
                            QStringLiteral("只通过接受/拒绝流程处理候选产物"),
                            {QStringLiteral("proposal_resolution"), QStringLiteral("validation_report")},
                            title + QStringLiteral("：") + rawValue(status) + u'\n' + summary, artifact.id, taskID, now);
    // Accepting and rejecting both end the run, even one that was blocked before. Other statuses
    // keep the status chosen by workflowRunForAIReview.
    if (status == AIWorkflowArtifactStatus::applied || status == AIWorkflowArtifactStatus::skipped)
        run.status = AIWorkflowRunStatus::completed;
    AIWorkflowEvent event;
    event.kind = AIWorkflowEventKind::artifact;
    event.level =
        status == AIWorkflowArtifactStatus::skipped ? AIWorkflowEventLevel::warning : AIWorkflowEventLevel::info;
    event.title = title;
    event.detail = summary;
    event.createdAt = now;
    run.events.append(event);
    keepLast(run.events, kAIWorkflowRunEventLimit);
    run.updatedAt = now;
    runs.saveAIWorkflowRuns(run);
    // Follows the save, so the interaction entry refers to a run id that has already been passed
    // to the store.
    runs.recordAIInteractionEvent(interaction, title, summary, QStringLiteral("AIReviewResolution"), run.id, taskID,
                                  artifact.id);
}
