// Feedback from reviewed proposals: one scored patch per accept or reject,
// and every patch's trace on its workflow run.

#include "skills/SkillOptimizerFeedback.h"

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/Redactor.h"
#include "app/TextUnits.h"
#include "skills/DeAIRadar.h"
#include "skills/SkillGrowthTopic.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Counted in graphemes, not UTF-16 units, so a cut never splits a visible character.
constexpr qsizetype kExcerptLength = 1000;
// Also in graphemes, and applied to accepted text; a rejected proposal is recorded however short
// it is.
constexpr qsizetype kMinimumAcceptedText = 20;
// Limits for one run's lists, where new entries go to the end and the oldest are dropped from the
// front.
constexpr qsizetype kKeptArtifacts = 24;
constexpr qsizetype kKeptEvents = 80;

QString issueLabels(const QList<DeAIIssueReport> &issues)
{
    QStringList labels;
    // At most four labels are shown; shorter lists are used whole, and an empty one leaves the
    // line blank after its caption.
    for (const DeAIIssueReport &issue : issues.mid(0, 4))
        labels.append(issue.label);
    return labels.join(u" / "_s);
}

QString deAIQualitySignalBlock(const DeAIQualityReport &report)
{
    return u"\n### 去 AI 质量信号\n- 分数："_s + deAIScoreChange(report) + u"\n- 摘要："_s + report.summary + u"\n- 已修复："_s +
           issueLabels(report.fixedIssues) + u"\n- 仍需注意："_s + issueLabels(report.remainingIssues);
}

} // namespace

// The applied variant goes before the selected one, and an id that matches no variant falls back
// to the first. Null means that the review has no variants. The pointer leads into the review,
// which must outlive it.
const AIGeneratedVariant *resolvedReviewVariant(const AIGenerationReviewStore &review)
{
    if (review.variants.isEmpty())
        return nullptr;
    const QString wanted = TextUnits::trimmed(review.appliedVariantID.value_or(review.selectedVariantID));
    if (!wanted.isEmpty()) {
        for (const AIGeneratedVariant &variant : review.variants) {
            if (variant.id == wanted)
                return &variant;
        }
    }
    return &review.variants.first();
}

// The order of the tests decides. A selection proposal that carries a quality report goes to the
// de-AI rules, because that test comes before the one for selections; a memory delta goes to
// memory even with a report. Latin words are compared in lower case, so "Memory Delta" matches
// too.
SkillGrowthDestination inferSkillPatchDestination(const AIGenerationReviewStore &review)
{
    const QString action = review.sourceAction;
    const QString lower = action.toLower();
    if (lower.contains(u"memory delta"_s) || action.contains(u"记忆增量"_s))
        return SkillGrowthDestination::projectMemory;
    // "选区改写" lands here too: "改写" is one of the de-AI words.
    if (lower.contains(u"de-ai"_s) || lower.contains(u"humanize"_s) || action.contains(u"去 AI"_s) ||
        action.contains(u"去AI"_s) || action.contains(u"润色"_s) || action.contains(u"改写"_s) ||
        review.deAIQualityReport)
        return SkillGrowthDestination::deAIRules;
    if (review.isSelectionProposal())
        return SkillGrowthDestination::personalStyle;
    return SkillGrowthDestination::projectSkill;
}

// The same verdict on the same text, action, target and base document gives the same id, which is
// how the caller spots repeats. The verdict is part of the hash, so accepting and later rejecting
// one text gives two records. The separator keeps the joined fields apart, and the first 20 hex
// digits are kept.
QString skillPatchEvidenceID(const AIGenerationReviewStore &review, const QString &text, bool accepted)
{
    const QString joined = QStringList{accepted ? u"applied"_s : u"rejected"_s, review.sourceAction,
                                       review.targetFilePath, review.baseDocumentHash, text}
                               .join(u"\n---\n"_s);
    return Hashing::sha256Hex(joined).left(20);
}

QString skillPatchTitle(const AIGenerationReviewStore &review, SkillGrowthDestination destination, bool accepted)
{
    // Trimmed before the cut, so leading blanks do not use up the 36 graphemes. An action that is
    // empty after trimming is replaced by the general label.
    const QString action = TextUnits::graphemePrefix(TextUnits::trimmed(review.sourceAction), 36);
    return (accepted ? u"已接受"_s : u"已拒绝"_s) + u"轨迹 · "_s + rawValue(destination) + u" · "_s +
           TextUnits::orWhenEmpty(action, u"AI 提案"_s);
}

QStringList skillPatchEvidenceRefs(const AIGenerationReviewStore &review)
{
    QStringList refs;
    if (!TextUnits::isBlank(review.targetFilePath))
        refs.append(review.targetFilePath);
    // The source is left out when it is the same path as the target, so a file edited in place is
    // listed once.
    if (!TextUnits::isBlank(review.sourceFilePath) && !refs.contains(review.sourceFilePath))
        refs.append(review.sourceFilePath);
    if (const auto &session = review.editingSession) {
        const QString runID = TextUnits::trimmed(session->workflowRunID.value_or(QString()));
        if (!runID.isEmpty())
            refs.append(u"AIWorkflowRun:"_s + runID);
        if (!TextUnits::isBlank(session->id))
            refs.append(u"AIEditingSession:"_s + TextUnits::trimmed(session->id));
    }
    return refs;
}

// Reads the excerpts, evidence id, run id and report from the patch, so the caller must fill those
// in first. Empty fields print a placeholder instead of a bare caption, and the quality block
// appears just when there is a report.
QString skillPatchEvidenceMarkdown(const SkillPatch &patch, const QString &variantTitle, bool accepted)
{
    return u"## SkillOpt 轨迹证据\n\n### 结果\n- 用户动作："_s + (accepted ? u"接受并应用"_s : u"拒绝，原文未改动"_s) +
           u"\n- 候选版本："_s + variantTitle + u"\n- 来源动作："_s +
           TextUnits::orWhenEmpty(patch.sourceAction, u"未记录"_s) + u"\n- 目标："_s +
           TextUnits::orWhenEmpty(patch.targetFilePath, u"未绑定文件"_s) + u"\n- Workflow："_s +
           TextUnits::orWhenEmpty(patch.workflowRunID, u"未绑定"_s) + u"\n- Evidence ID："_s + patch.evidenceID +
           u"\n\n### 原始片段\n"_s + TextUnits::orWhenEmpty(patch.beforeExcerpt, u"无"_s) + u"\n\n### 用户"_s +
           (accepted ? u"接受"_s : u"拒绝"_s) + u"的 AI 片段\n"_s +
           TextUnits::orWhenEmpty(patch.afterExcerpt, u"无"_s) + u"\n"_s +
           (patch.deAIQualityReport ? deAIQualitySignalBlock(*patch.deAIQualityReport) : QString()) +
           u"\n\n### 提炼要求\n- 从这次轨迹提炼可复用规则，不要直接保存剧情文本。\n"
           u"- 若是本书风格或去 AI 化规则，只写当前 vault 生效的执行方法。\n"
           u"- 若是本书规则或记忆，只保留已确认边界；推断必须写成候选。\n"
           u"- 被拒绝轨迹只能作为反例：说明以后不要怎样写、应该先问什么、如何缩小修改粒度。"_s;
}

// Works on its own copy of the list and returns it. An artifact with the same id, or a skill patch
// with the same path, is replaced where it stands; any other is added at the end. With 24 kept, a
// new one makes 25 and the oldest is removed.
QList<AIWorkflowArtifact> upsertSkillPatchArtifact(QList<AIWorkflowArtifact> artifacts, const AIWorkflowArtifact &artifact)
{
    const auto found = std::find_if(artifacts.begin(), artifacts.end(), [&artifact](const AIWorkflowArtifact &kept) {
        return kept.id == artifact.id ||
               (kept.kind == AIWorkflowArtifactKind::skillPatch && kept.relativePath == artifact.relativePath);
    });
    if (found != artifacts.end())
        *found = artifact;
    else
        artifacts.append(artifact);
    if (artifacts.size() > kKeptArtifacts)
        artifacts.remove(0, artifacts.size() - kKeptArtifacts);
    return artifacts;
}

// Builds one patch from the reviewed variant, validates it, stores it and leaves a trace on its
// workflow run. An empty result means that nothing was recorded: every early return comes before
// the first change to the store.
std::optional<SkillPatch> SkillGrowthTopic::recordSkillOptimizerFeedback(const AIGenerationReviewStore &review,
                                                                         bool accepted)
{
    if (accepted && review.status != AIEditingSessionStatus::applied &&
        review.status != AIEditingSessionStatus::rejected)
        return std::nullopt;
    const AIGeneratedVariant *variant = resolvedReviewVariant(review);
    if (!variant)
        return std::nullopt;
    // The length is measured before secrets are hidden, so the redactor's replacements cannot move
    // a text across the limit.
    const QString trimmedText = TextUnits::trimmed(variant->text);
    if (accepted && TextUnits::graphemeCount(trimmedText) < kMinimumAcceptedText)
        return std::nullopt;
    // Excerpts are stored and reach every prompt through the slow layer: a
    // secret in them is hidden before anything is kept or hashed.
    const QString text = Redactor::redact(trimmedText);
    const SkillGrowthDestination destination = inferSkillPatchDestination(review);
    const QString evidenceID = skillPatchEvidenceID(review, text, accepted);
    const QList<SkillPatch> &patches = skillOptimizationStore().patches;
    // A repeat stops here, before it can add a second patch, queue entry or trace. The id was made
    // from the redacted text, so the comparison needs that form too.
    if (std::any_of(patches.cbegin(), patches.cend(),
                    [&evidenceID](const SkillPatch &patch) { return patch.evidenceID == evidenceID; }))
        return std::nullopt;

    SkillPatch patch;
    patch.destination = destination;
    patch.title = skillPatchTitle(review, destination, accepted);
    patch.sourceType = accepted ? SkillPatchSourceType::acceptedReview : SkillPatchSourceType::rejectedReview;
    const std::optional<AIEditingSession> &session = review.editingSession;
    const QString sessionRunID = session ? TextUnits::trimmed(session->workflowRunID.value_or(QString())) : QString();
    // The session's own run is preferred; the active run is a fallback for reviews without one.
    // This may still be empty, in which case the patch is stored without a trace.
    patch.workflowRunID = sessionRunID.isEmpty() ? model().taskCenter().activeAIWorkflowRunID() : sessionRunID;
    patch.editingSessionID = session ? session->id : QString();
    patch.artifactID = session ? session->artifactID.value_or(QString()) : QString();
    patch.sourceAction = review.sourceAction;
    patch.targetFilePath = review.targetFilePath;
    patch.evidenceID = evidenceID;
    patch.evidenceRefs = skillPatchEvidenceRefs(review);
    // Hidden first and cut afterwards: cutting first could leave half a secret at the edge, which
    // the redactor might no longer recognise.
    patch.beforeExcerpt =
        TextUnits::graphemePrefix(Redactor::redact(TextUnits::trimmed(review.baseText)), kExcerptLength);
    patch.afterExcerpt = TextUnits::graphemePrefix(text, kExcerptLength);
    patch.deAIQualityReport = review.deAIQualityReport;
    SkillPatchEdit edit;
    edit.op = SkillPatchOperation::append;
    // Built from the patch, so it must follow the fields set above; the edit is then put into the
    // patch before validation, which receives the patch as a whole.
    edit.content = skillPatchEvidenceMarkdown(patch, variant->title, accepted);
    edit.rationale = accepted ? u"用户接受的提案可作为正向轨迹。"_s
                              : u"用户拒绝的提案进入负反馈缓冲，后续提炼时避免重复。"_s;
    edit.supportCount = 1;
    edit.sourceType = patch.sourceType;
    patch.edits = {edit};
    patch.validation = validateSkillPatch(patch, accepted);
    patch.gateDecision = patch.validation.decision;

    // Newest first.
    skillOptimizationStore.modify([&patch](SkillOptimizationStore &store) { store.patches.prepend(patch); });
    // The user's verdict and the gate's decision are separate. Accepted text enters the growth
    // queue only if the gate also accepts it; otherwise it stays in the store as a patch. Rejected
    // text goes to the rejection buffer whatever the gate decides.
    if (accepted) {
        if (patch.gateDecision == SkillPatchGateDecision::accepted)
            enqueueSkillPatchGrowthItem(patch);
    } else {
        bufferRejectedSkillPatch(patch);
    }
    // Runs after the patch has been stored and buffered, so the guidance for this destination is
    // refreshed with the new patch already in place.
    updateSlowSkillGuidance(destination);
    recordSkillPatchOnWorkflowRun(patch);
    // Set after the other steps, so that the summary saved next is this patch's own. The single
    // save below covers all the changes to the store.
    skillOptimizationStore.modify(
        [&patch](SkillOptimizationStore &store) { store.latestSummary = patch.validation.summary; });
    saveSkillOptimizer();
    return patch;
}

// Adds an artifact and an event to the patch's run and then records the outcome. A missing run is
// no error: the patch has its own store, and just the trace is skipped.
void SkillGrowthTopic::recordSkillPatchOnWorkflowRun(const SkillPatch &patch)
{
    const QString runID = TextUnits::trimmed(patch.workflowRunID);
    if (runID.isEmpty())
        return;
    AIRunsTopic &runs = model().aiRuns();
    std::optional<AIWorkflowRun> found = runs.findAIWorkflowRun(runID);
    // The run found must carry exactly the id that was asked for, so the trace cannot land on
    // another run.
    if (!found || found->id != runID)
        return;
    // Follows the gate and not the user: an accepted proposal that the gate turned down is also
    // shown as negative feedback.
    const bool rejected = patch.gateDecision == SkillPatchGateDecision::rejected;
    const QString now = displayTimestampNow();
    // The run's own save and the outcome's land in one write.
    AIRunsTopic::SaveBatch batch(runs);
    AIWorkflowRun run = std::move(*found);

    AIWorkflowArtifact artifact;
    // Sharing the patch's id means that recording the same patch again replaces its artifact
    // instead of adding another.
    artifact.id = patch.id;
    artifact.kind = AIWorkflowArtifactKind::skillPatch;
    artifact.status = rejected ? AIWorkflowArtifactStatus::skipped : AIWorkflowArtifactStatus::ready;
    artifact.title = rejected ? u"SkillOpt 负反馈"_s : u"SkillOpt 成长轨迹"_s;
    artifact.deAIQualityReport = patch.deAIQualityReport;
    // A label made from the patch id, not a place on disk; upsertSkillPatchArtifact also matches
    // on it.
    artifact.relativePath = u"SkillPatch:"_s + patch.id;
    artifact.boundary = u"只记录学习轨迹和成长候选，不直接改正文、Story Bible、Memory 或 Skills。"_s;
    artifact.summary = patch.validation.summary;
    artifact.createdAt = patch.createdAt;
    artifact.updatedAt = now;
    run.artifacts = upsertSkillPatchArtifact(run.artifacts, artifact);

    AIWorkflowEvent event;
    event.kind = AIWorkflowEventKind::artifact;
    event.level = rejected ? AIWorkflowEventLevel::warning : AIWorkflowEventLevel::info;
    event.title = rejected ? u"SkillOpt rejected-edit buffer"_s : u"SkillOpt patch 已验证"_s;
    QStringList lines;
    // The target and gate lines have captions and are never blank, so the test can drop just the
    // title or the summary.
    for (const QString &line : QStringList{patch.title, u"目标："_s + rawValue(patch.destination),
                                           u"闸门："_s + rawValue(patch.gateDecision), patch.validation.summary}) {
        if (!TextUnits::isBlank(line))
            lines.append(line);
    }
    event.detail = lines.join(u'\n');
    event.createdAt = now;
    run.events.append(event);
    // The new event is already at the end, so 81 events lose the first one and the new one stays.
    if (run.events.size() > kKeptEvents)
        run.events.remove(0, run.events.size() - kKeptEvents);
    run.updatedAt = now;
    // The outcome below is given the run's id and not this local copy, so the new artifact and
    // event have to be saved first.
    runs.saveAIWorkflowRuns(run);

    // Any decision other than rejected or waiting for review counts as a produced artifact.
    const AIWorkflowActionOutcomeStatus outcome =
        rejected ? AIWorkflowActionOutcomeStatus::rejected
        : patch.gateDecision == SkillPatchGateDecision::waitingReview ? AIWorkflowActionOutcomeStatus::waitingReview
                                                                      : AIWorkflowActionOutcomeStatus::producedArtifact;
    recordAIWorkflowOutcome(runs, outcome, u"captureSkillFeedback"_s,
                            rejected ? u"SkillOpt 负反馈已记录"_s : u"SkillOpt 成长轨迹已记录"_s,
                            patch.validation.summary,
                            AIWorkflowOutcomeArtifact{artifact.id, artifact.kind, artifact.status, artifact.title,
                                                      artifact.summary, artifact.relativePath},
                            QString(), runID);
}
