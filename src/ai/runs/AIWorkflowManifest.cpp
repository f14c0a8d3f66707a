/*
 * Keeps a run's record within fixed sizes and derives a flat manifest from it.
 * derivedAIWorkflowManifest combines the run's own fields and artifacts with its last action,
 * taking the boundary, gate and risk texts from the helpers here; earlier actions do not influence
 * it. Compacting and merging work on by-value arguments, so the caller must store what they
 * return.
 */
#include "ai/runs/AIWorkflowManifest.h"

#include <algorithm>

#include <QSet>

#include "app/Hashing.h"
#include "app/ListLimits.h"
#include "app/TextUnits.h"

namespace {

// The pointer refers into run.actions, so it is valid only while the run lives and that list is
// unchanged. Null means the run has no action, which callers must check.
const AIWorkflowActionRecord *lastAction(const AIWorkflowRun &run)
{
    return run.actions.isEmpty() ? nullptr : &run.actions.constLast();
}

QString artifactLine(const AIWorkflowArtifact &artifact)
{
    QStringList parts;
    for (const QString &part :
         {rawValue(artifact.kind), rawValue(artifact.status), artifact.title, artifact.relativePath}) {
        // Blank parts are skipped so that no separator is left dangling: without a title the line
        // reads kind · status · path.
        const QString trimmed = TextUnits::trimmed(part);
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(QStringLiteral(" · "));
}

bool hasArtifactWithStatus(const AIWorkflowRun &run, AIWorkflowArtifactStatus status)
{
    for (const AIWorkflowArtifact &artifact : run.artifacts) {
        if (artifact.status == status)
            return true;
    }
    return false;
}

} // namespace

AIWorkflowRun compactedAIWorkflowRun(AIWorkflowRun run)
{
    // Actions are cut first, so the loop below visits only the ones that remain: of 30 actions, 12
    // are left to have their subtasks trimmed.
    keepLast(run.actions, 12);
    keepLast(run.events, 80);
    keepLast(run.artifacts, 24);
    // Whoever wrote them, an execution keeps its newest 24 subtasks.
    for (AIWorkflowActionRecord &action : run.actions) {
        if (action.actionExecution)
            keepLast(action.actionExecution->subtasks, 24);
    }
    return run;
}

// Kind, title and path together identify an artifact. Status is not part of that identity, so
// reporting the same artifact with a new status updates its entry instead of adding a second one.
QList<AIWorkflowArtifact> mergeAIWorkflowArtifacts(QList<AIWorkflowArtifact> existing,
                                                   const QList<AIWorkflowArtifact> &incoming)
{
    for (const AIWorkflowArtifact &artifact : incoming) {
        // The search covers entries appended earlier in this loop, so duplicates within the
        // incoming list collapse too.
        const auto same = std::find_if(existing.begin(), existing.end(), [&artifact](const AIWorkflowArtifact &kept) {
            return kept.kind == artifact.kind && kept.title == artifact.title &&
                   kept.relativePath == artifact.relativePath;
        });
        if (same == existing.end()) {
            existing.append(artifact);
            continue;
        }
        // The incoming record wins except for id and creation time, which stay with the first
        // sighting so that references to the id still resolve. The entry also keeps its place in
        // the list.
        AIWorkflowArtifact merged = artifact;
        merged.id = same->id;
        merged.createdAt = same->createdAt;
        *same = std::move(merged);
    }
    // Trimming follows the merge because only then is the real count known: 23 entries plus 3 new
    // ones make 26, while 3 updates leave 23.
    keepLast(existing, 24);
    return existing;
}

// Order of first appearance is kept, and comparison is case-sensitive on the trimmed text: " a",
// "a", "" and "A" give "a", "A".
QStringList normalizedUniqueTexts(const QStringList &texts)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &text : texts) {
        const QString trimmed = TextUnits::trimmed(text);
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        result.append(trimmed);
    }
    return result;
}

QString aiWorkflowInstructionDigest(const AIWorkflowRun &run)
{
    const QString trimmed = TextUnits::trimmed(run.instruction);
    if (trimmed.isEmpty())
        return {};
    // Trimming beforehand makes surrounding whitespace irrelevant to the digest. The 16 hex digits
    // kept are 64 bits, enough to compare instructions but not to recover one.
    return Hashing::sha256Hex(trimmed).left(16);
}

QString aiWorkflowReadBoundary(AIChatScope scope)
{
    // There is no default label, so a compiler can warn when a new scope is not handled. Such a
    // value would reach the final return, the narrowest boundary.
    switch (scope) {
    case AIChatScope::none:
        break;
    case AIChatScope::currentSelection:
        return QStringLiteral("只读取当前选区及必要写作边界。");
    case AIChatScope::currentEditor:
        return QStringLiteral("读取当前编辑区、当前文件路径和必要规则上下文。");
    case AIChatScope::currentChapter:
        return QStringLiteral("读取当前章三件套、交接记录、Story Bible 摘要和显式关联资料。");
    case AIChatScope::projectSettings:
        return QStringLiteral("读取主纲要、Story Bible、项目规则和设定工作台上下文。");
    case AIChatScope::selectedItems:
        return QStringLiteral("读取作者显式选中的文件或文件夹上下文。");
    }
    return QStringLiteral("只读聊天；不授权读取选区、当前文件或全项目。");
}

QStringList aiWorkflowManifestRiskFlags(const AIWorkflowRun &run)
{
    const AIWorkflowActionRecord *action = lastAction(run);
    QStringList flags;
    // A run without actions gets no contract flag; the flag means that an action exists but
    // carries no contract.
    if (action && !action->actionContract)
        flags.append(QStringLiteral("动作缺少显式合同"));
    if (hasArtifactWithStatus(run, AIWorkflowArtifactStatus::pendingReview))
        flags.append(QStringLiteral("存在待审产物"));
    if (action && action->actionContract && action->actionContract->riskLevel == AIWorkflowActionRiskLevel::canonWrite)
        flags.append(QStringLiteral("Canon 写入风险"));
    // Only an execution that exists and has no outcomes is flagged; an action not yet executed is
    // not.
    if (action && action->actionExecution && action->actionExecution->outcomes.isEmpty())
        flags.append(QStringLiteral("尚未记录执行 outcome"));
    if (run.status == AIWorkflowRunStatus::failed || run.status == AIWorkflowRunStatus::blocked)
        flags.append(QStringLiteral("需要失败复盘"));
    return normalizedUniqueTexts(flags);
}

QString aiWorkflowManifestReviewGate(const AIWorkflowRun &run)
{
    // The order of the checks decides: one pending artifact outweighs any applied ones, and an
    // applied artifact outweighs a read-only contract. A missing action or contract ends at the
    // strict write rule.
    if (hasArtifactWithStatus(run, AIWorkflowArtifactStatus::pendingReview))
        return QStringLiteral("已产生待审产物；必须由作者接受 / 拒绝后才能应用。");
    if (hasArtifactWithStatus(run, AIWorkflowArtifactStatus::applied))
        return QStringLiteral("已有作者确认后的应用记录；继续保留产物和任务链路。");
    const AIWorkflowActionRecord *action = lastAction(run);
    if (action && action->actionContract && action->actionContract->riskLevel == AIWorkflowActionRiskLevel::readOnly)
        return QStringLiteral("只读动作不改真源；如后续产生写入必须升级到待审提案。");
    return QStringLiteral("写入类动作必须先产生候选或差异；不得静默应用。");
}

AIWorkflowRunManifest derivedAIWorkflowManifest(const AIWorkflowRun &run)
{
    const AIWorkflowActionRecord *action = lastAction(run);
    AIWorkflowRunManifest manifest;
    manifest.schemaVersion = 1;
    manifest.runID = run.id;
    manifest.status = run.status;
    manifest.instructionDigest = aiWorkflowInstructionDigest(run);
    manifest.routerSource = run.routerSource;
    manifest.scope = action ? action->scope : AIChatScope::none;
    manifest.readBoundary = aiWorkflowReadBoundary(manifest.scope);
    // This default stands when there is no action, or when the action has neither contract nor
    // execution.
    manifest.writeBoundary = QStringLiteral("未声明写入边界；默认不得直接写正文、Story Bible、Memory 或章节顺序。");
    if (action) {
        manifest.actionName = action->actionName;
        manifest.actionTitle = action->title;
        if (action->actionExecution)
            manifest.phase = action->actionExecution->phase;
        // A contract takes precedence for the write boundary; the execution's rollback policy is
        // used only without one. Requirements and validators come from the contract alone and
        // otherwise stay empty.
        if (action->actionContract) {
            manifest.writeBoundary = action->actionContract->toolPolicy;
            manifest.inputRequirements = action->actionContract->inputRequirements;
            manifest.outputValidators = action->actionContract->outputValidators;
        } else if (action->actionExecution) {
            manifest.writeBoundary = action->actionExecution->rollbackPolicy;
        }
        if (const auto &execution = action->actionExecution) {
            // IDs are gathered from the execution, then its outcomes, then its subtasks.
            // Normalizing drops blanks and repeats: T1, then T1 and "", then T2 gives T1, T2.
            QStringList ids{execution->taskCenterID};
            for (const AIWorkflowActionOutcome &outcome : execution->outcomes)
                ids.append(outcome.taskCenterID);
            for (const AIWorkflowSubtaskRecord &subtask : execution->subtasks)
                ids.append(subtask.taskCenterID);
            manifest.taskCenterIDs = normalizedUniqueTexts(ids);
        }
    }
    for (const AIWorkflowArtifact &artifact : run.artifacts)
        manifest.artifacts.append(artifactLine(artifact));
    // Both calls handle a run without actions, so they stay outside the action block and every
    // manifest gets a gate text.
    manifest.reviewGate = aiWorkflowManifestReviewGate(run);
    manifest.riskFlags = aiWorkflowManifestRiskFlags(run);
    manifest.generatedAt = displayTimestampNow();
    return manifest;
}
