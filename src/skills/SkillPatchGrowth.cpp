// An accepted skill patch as a ready candidate of the growth queue.

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "skills/DeAIRadar.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Limits only the item's source excerpt, in graphemes; the item's content is kept in full.
constexpr qsizetype kGrowthExcerptLength = 900;

QString issueLabels(const QList<DeAIIssueReport> &issues)
{
    QStringList labels;
    // The first five issues are taken before empty labels are dropped, so with two empty ones
    // among them three labels appear, even if a sixth issue has one.
    for (const DeAIIssueReport &issue : issues.mid(0, 5)) {
        if (!issue.label.isEmpty())
            labels.append(issue.label);
    }
    return labels.isEmpty() ? u"无明确项"_s : labels.join(u" / "_s);
}

QString deAIFeedbackBlock(const SkillPatch &patch)
{
    // No report, no block: the empty string lets trajectoryText append the result without a test.
    if (!patch.deAIQualityReport)
        return {};
    const DeAIQualityReport &report = *patch.deAIQualityReport;
    // Starts with a line feed because the bullet before it already ends in one; together they give
    // the blank line in front of the heading.
    return u"\n### 去 AI 质量反馈\n- 本次质量变化："_s + deAIScoreChange(report) + u"。\n- 后续同类任务优先延续已改善项："_s +
           issueLabels(report.fixedIssues) + u"。\n- 仍需避免或继续修："_s + issueLabels(report.remainingIssues) +
           u"。"_s;
}

// Wording for a preference the user stated outright. The quote goes in unchanged, and each
// destination adds its own limits on where the preference may apply.
QString instructionText(SkillGrowthDestination destination, const QString &quoted)
{
    switch (destination) {
    case SkillGrowthDestination::commonSkill:
        return u"## SkillOpt 候选：用户明确的通用方法偏好\n\n- 用户明确要求记住："_s + quoted +
               u"\n- 只有当这条偏好不含项目专名、剧情事实、人物关系或本书风格时，才可发布到通用层。\n"
               u"- 若包含当前小说信息，应改入本书规则或本书风格。\n\n### 边界\n- 通用规则必须题材中立。\n"
               u"- 发布前仍需人工确认。"_s;
    case SkillGrowthDestination::personalStyle:
        return u"## SkillOpt 候选：用户明确偏好的本书风格\n\n- 用户明确要求记住："_s + quoted +
               u"\n- 后续生成、改写、润色和续写应把这条偏好作为当前 vault 的风格边界；不确定时先生成小提案让用户确认。\n"
               u"- 只学习可执行写法，不复制一次性文本，不向其他小说外溢。\n\n### 边界\n- 不自动改正文。\n"
               u"- 发布时仍以用户偏好原句作为证据。"_s;
    case SkillGrowthDestination::deAIRules:
        return u"## SkillOpt 候选：用户明确偏好的去 AI 规则\n\n- 用户明确要求记住："_s + quoted +
               u"\n- 后续同类写作、改写、润色和去 AI 任务必须优先遵守这条偏好；如果和当前章节任务冲突，先提出冲突，不要直接落实。\n"
               u"- 这条偏好只在当前 vault 生效，发布前仍需经过成长队列门禁。\n\n### 边界\n- 不自动改正文。\n"
               u"- 不把偏好扩写成剧情事实或 canon。"_s;
    case SkillGrowthDestination::projectSkill:
        return u"## SkillOpt 候选：用户明确的本书规则\n\n- 用户明确要求记住："_s + quoted +
               u"\n- 后续涉及本书设定、章节推进、角色边界或工作流时，应优先检查这条规则是否适用。\n"
               u"- 如果它会改变 Story Bible、主纲要或已定稿内容，只能进入候选，不自动升格为 canon。\n\n### 边界\n"
               u"- 不自动改正文、设定库或交接记录。\n- 与已有本书规则冲突时，先提示用户确认。"_s;
    // Leaves the switch for the shared return below. There is no default label, so a compiler that
    // checks enum switches can point out a destination added later.
    case SkillGrowthDestination::projectMemory:
        break;
    }
    return u"## SkillOpt 候选：用户明确的记忆偏好\n\n- 用户明确要求记住："_s + quoted +
           u"\n- 后续 Memory Delta 抽取时，应把这条偏好作为判断“记录 / 跳过 / 保留候选”的参考。\n"
           u"- 只有存在正文、交接记录或 Story Bible 证据时，才能写入稳定记忆。\n\n### 边界\n- 不自动新增 canon。\n"
           u"- 不把用户一句偏好直接写入本书记忆，除非用户再次确认。"_s;
}

// Wording for an accepted AI proposal. It gets the action's name and the quality feedback but not
// the accepted text, so a one-off passage can't slip into the rule.
QString trajectoryText(SkillGrowthDestination destination, const QString &action, const QString &deAI)
{
    switch (destination) {
    case SkillGrowthDestination::commonSkill:
        return u"## SkillOpt 候选：通用方法轨迹\n\n- 用户接受「"_s + action +
               u"」后，只能提炼跨项目可复用的方法：小步修改、证据绑定、提案差异、可回滚和拒绝反馈。\n"
               u"- 不得写入项目名、人物名、世界观、剧情事实、结局方向或当前小说风格。\n\n### 边界\n"
               u"- 通用规则必须题材中立；证据不足时不要发布。"_s;
    // Only this destination and deAIRules use the quality feedback; the others ignore the
    // argument.
    case SkillGrowthDestination::personalStyle:
        return u"## SkillOpt 候选：用户接受的风格方向\n\n- 用户接受「"_s + action +
               u"」说明该方向相对贴合当前小说；后续同类任务应保持相近的修改粒度、句子节奏和解释密度。\n"
               u"- 优先学习“为什么被接受”：更具体、更少旁白解释、更贴近人物当下动作，而不是复制本次候选文本。\n"
               u"- 若后续输出不确定是否贴合本书风格，先进入提案差异，让用户选择。\n"_s +
               deAI +
               u"\n\n### 边界\n- 这不是跨项目风格，也不是 canon；只在当前 vault 生效。\n"
               u"- 不把 AI 片段当作人工样本自证，发布时仍以接受/拒绝轨迹和人工判断为准。"_s;
    case SkillGrowthDestination::deAIRules:
        return u"## SkillOpt 候选：已验证去 AI 修改方向\n\n- 当用户接受「"_s + action +
               u"」产生的候选时，后续同类改写应优先保留具体动作、场景压力、人物选择和留白，不要把修改扩成解释、总结或漂亮但空的文学腔。\n"
               u"- 修改必须小步、可回滚；不确定用户想要“改多少”时，先给局部提案，不直接整段重写。\n"
               u"- 若去 AI 分数改善但仍有风险，下一轮优先修剩余风险，不重复已经被接受的结构。\n"_s +
               deAI +
               u"\n\n### 边界\n- 这条规则来自用户接受行为和本地质量报告，只作为当前 vault 的去 AI 规则候选。\n"
               u"- 不保存一次性剧情文本，不改变 canon。"_s;
    case SkillGrowthDestination::projectSkill:
        return u"## SkillOpt 候选：本书工作流规则\n\n- 用户接受「"_s + action +
               u"」后，后续同类章节/文件动作可以沿用这次的执行顺序：先识别目标边界，再产出候选，再等待提案差异确认。\n"
               u"- 任何会改变剧情事实、章节任务、设定边界或交接记录的内容，都不能因为一次接受就自动升格为 canon。\n"
               u"- 如果本书规则、Story Bible、章节细纲与本次轨迹冲突，以稳定项目资料为准。\n\n### 边界\n"
               u"- 这条规则只描述工作流和约束，不保存候选正文。\n- 项目规则发布仍需要稳定来源或人工确认。"_s;
    // As in instructionText, the memory destination uses the return after the switch.
    case SkillGrowthDestination::projectMemory:
        break;
    }
    return u"## SkillOpt 候选：记忆抽取流程\n\n- 用户接受「"_s + action +
           u"」后，后续 Memory Delta 仍必须保持来源正文、交接记录目标和基线版本可追踪。\n"
           u"- 只记录已确认的 canon 变化、人物状态、伏笔和下一步约束；弱推断继续写成候选或 SKIP。\n"
           u"- 记忆写入后若用户拒绝同类表达，下一轮优先缩小抽取范围，不扩大解释。\n\n### 边界\n"
           u"- 这条候选只优化记忆抽取流程，不自动新增 canon。\n- 未定稿正文、AI 猜测和无证据推断不得发布为稳定记忆。"_s;
}

} // namespace

QString SkillGrowthTopic::skillPatchGrowthContent(const SkillPatch &patch)
{
    // An instruction is itself the evidence, so its excerpt is quoted; any other source type is
    // described by its action.
    if (patch.sourceType == SkillPatchSourceType::userInstruction)
        return instructionText(patch.destination, patch.afterExcerpt);
    const QString action = TextUnits::trimmed(patch.sourceAction);
    // The action is trimmed first, so a blank one also gets the general wording.
    return trajectoryText(patch.destination, action.isEmpty() ? u"本轮 AI 提案"_s : action, deAIFeedbackBlock(patch));
}

void SkillGrowthTopic::enqueueSkillPatchGrowthItem(const SkillPatch &patch)
{
    // Patches that wait for review stop here without a status message. The check for edits also
    // makes the later first() valid.
    if (patch.gateDecision != SkillPatchGateDecision::accepted || patch.edits.isEmpty())
        return;
    // This reference is only for the duplicate check; the queue is changed further down, after its
    // last use.
    const QList<SkillGrowthItem> &items = skillGrowthQueue().items;
    if (std::any_of(items.cbegin(), items.cend(), [&patch](const SkillGrowthItem &item) {
            // The evidence ID is compared as well as the patch ID, so a second patch made from the
            // same evidence is not queued twice, even for another destination.
            return item.skillPatchID == patch.id || item.sourceChecksum == patch.evidenceID;
        })) {
        skillGrowthStatus = u"SkillOpt 轨迹已存在于成长队列，未重复加入"_s;
        return;
    }
    const bool instruction = patch.sourceType == SkillPatchSourceType::userInstruction;
    // Only the first edit is carried over; further edits of the patch don't reach the item.
    const QString content = patch.edits.first().content;
    SkillGrowthItem item;
    item.destination = patch.destination;
    item.status = SkillGrowthStatus::candidate;
    item.title = patch.title;
    item.source = u"SkillPatch:"_s + patch.id;
    item.content = content;
    // The item holds both texts: content is the raw edit, while this is the rule wording built
    // from the patch.
    item.aiSummary = skillPatchGrowthContent(patch);
    // The user's own words count as human evidence with full weight; an accepted AI proposal is
    // only an observation, with 0.78.
    item.evidenceKind = instruction ? SkillGrowthEvidenceKind::humanRevision : SkillGrowthEvidenceKind::systemObservation;
    item.evidenceWeight = instruction ? 1.0 : 0.78;
    // The item's own source is added behind the patch's references, so the list is never empty and
    // leads back to the patch.
    item.evidenceRefs = patch.evidenceRefs + QStringList{item.source};
    item.sourceExcerpt = TextUnits::graphemePrefix(content, kGrowthExcerptLength);
    // Holds the evidence ID, not a computed checksum. The duplicate check above compares against
    // this field, so the two must stay in step.
    item.sourceChecksum = patch.evidenceID;
    item.driftAudit = skillGrowthGateText(patch.destination);
    item.skillPatchID = patch.id;
    item.workflowRunID = patch.workflowRunID;
    item.validationSummary = patch.validation.summary;
    // Prepended, so the newest item comes first. The selection is set afterwards, when the ID it
    // names is already in the queue.
    skillGrowthQueue.modify([&item](SkillGrowthQueue &queue) { queue.items.prepend(item); });
    selectedSkillGrowthItemID = item.id;
    // Without a vault the candidate stays in this session: nothing is
    // written under a folder that is not a vault.
    if (model().vault().hasProjectRootConfigured())
        saveSkillGrowthQueue();
}
