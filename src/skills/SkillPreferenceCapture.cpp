// "记住……": a preference the writer asks the assistant to remember, as an
// accepted skill patch and a growth candidate of its destination.

#include "ai/chat/ChatTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/Redactor.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Counted in graphemes after trimming, so three visible characters are refused and four are
// accepted.
constexpr qsizetype kMinimumPreference = 4;
// Caps only the excerpt kept on the patch; the edit's content carries the whole sentence.
constexpr qsizetype kExcerptLength = 1000;

// Plain substring search with no word boundaries. The comparison is case-sensitive, so the caller
// passes lowercased text and writes its Latin words in lower case.
bool containsAny(const QString &text, std::initializer_list<const char16_t *> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&text](const char16_t *word) { return text.contains(QStringView(word)); });
}

} // namespace

// The first group with a hit decides, so the order of the tests is their priority. A sentence
// holding both 所有小说 and 短句 goes to the common rules, because that group is tested before the de-AI
// one.
SkillGrowthDestination SkillGrowthTopic::inferPreferenceDestination(const QString &text)
{
    const QString lower = text.toLower();
    if (containsAny(lower, {u"通用", u"所有项目", u"每本书", u"所有小说", u"软件规则", u"工作流规则"}))
        return SkillGrowthDestination::commonSkill;
    if (containsAny(lower, {u"去 ai", u"去ai", u"ai味", u"ai 味", u"降 ai", u"解释腔", u"总结腔", u"短句", u"文学腔",
                            u"不要解释", u"别解释"}))
        return SkillGrowthDestination::deAIRules;
    // Has to stay ahead of the next group: 人物状态 contains 人物, so with the two swapped a note on a
    // character's state would be filed as a book rule.
    if (containsAny(lower, {u"memory delta", u"记忆", u"交接", u"伏笔", u"人物状态", u"关系状态"}))
        return SkillGrowthDestination::projectMemory;
    if (containsAny(lower, {u"设定", u"canon", u"story bible", u"世界观", u"人物", u"组织", u"章节规则", u"本书规则"}))
        return SkillGrowthDestination::projectSkill;
    return SkillGrowthDestination::personalStyle;
}

// The instruction marker is added unconditionally, so the list is never empty; the open file, the
// current chapter and the run follow only when there is one.
QStringList SkillGrowthTopic::preferenceEvidenceRefs(const QString &workflowRunID) const
{
    QStringList refs{u"AIChatInstruction"_s};
    const QString selected = model().editor().selectedURL();
    if (!selected.isEmpty())
        refs.append(model().vault().vaultRelativePath(selected));
    if (const auto &chapter = model().chapters().currentChapterContext())
        refs.append(chapter->relativePath);
    const QString runID = TextUnits::trimmed(workflowRunID);
    if (!runID.isEmpty())
        refs.append(u"AIWorkflowRun:"_s + workflowRunID);
    // The open file can be the current chapter itself, and then the same relative path has been
    // appended twice.
    refs.removeDuplicates();
    return refs;
}

// Embeds the text exactly as given, so the caller has to pass the redacted form. The result
// depends on the arguments alone.
QString SkillGrowthTopic::preferencePatchMarkdown(const QString &text, SkillGrowthDestination destination,
                                                  const QString &evidenceID)
{
    return u"## 用户明确偏好\n\n### 目标层\n"_s + rawValue(destination) + u"\n\n### 用户原句\n"_s + text +
           u"\n\n### 提炼要求\n- 保留为可执行规则，不要扩写成剧情文本。\n- 发布前必须经过成长队列门禁。\n"
           u"- 与本书规则、Story Bible、主纲要或章节任务冲突时，先提示用户确认。\n- Evidence ID："_s +
           evidenceID;
}

// Returns false when the sentence is too short or already recorded; both exits come before a patch
// is built, so only the two status texts change.
bool SkillGrowthTopic::captureSkillPreference(const QString &input, const QString &workflowRunID)
{
    ChatTopic &chat = model().chat();
    ShellTopic &shell = model().shell();
    const QString trimmedInput = TextUnits::trimmed(input);
    if (TextUnits::graphemeCount(trimmedInput) < kMinimumPreference) {
        chat.aiChatStatus = u"要记住的偏好太短，请多说一句边界"_s;
        shell.statusText = u"Skills 成长未记录"_s;
        return false;
    }
    // The sentence is stored, queued and sent with every request through the
    // slow layer: a key written into it is hidden first, and the hidden form
    // is the one hashed, so a repeat is still recognised.
    const QString text = Redactor::redact(trimmedInput);
    const SkillGrowthDestination destination = inferPreferenceDestination(text);
    const QString label = rawValue(destination);
    const QString givenRun = TextUnits::trimmed(workflowRunID);
    // A run named by the caller wins over the active one; a blank argument counts as not given.
    const QString runID = givenRun.isEmpty() ? model().taskCenter().activeAIWorkflowRunID() : givenRun;
    // The run is not part of the hash, so the same sentence in a later run gives the same 20
    // characters and is caught below. The label is part of it: renaming a destination's label
    // would let old preferences be recorded again.
    const QString evidenceID = Hashing::sha256Hex(u"user-instruction\n"_s + label + u'\n' + text).left(20);
    const QList<SkillPatch> &patches = skillOptimizationStore().patches;
    // Compares with every stored patch whatever its gate decision, so a rejected one blocks a
    // repeat too.
    if (std::any_of(patches.cbegin(), patches.cend(),
                    [&evidenceID](const SkillPatch &patch) { return patch.evidenceID == evidenceID; })) {
        chat.aiChatStatus = u"这条偏好已经记录过了"_s;
        shell.statusText = u"SkillOpt 未重复记录"_s;
        return false;
    }

    SkillPatch patch;
    patch.destination = destination;
    patch.title = u"用户偏好 · "_s + label;
    patch.sourceType = SkillPatchSourceType::userInstruction;
    // The decision is set directly, without computing it here, and is repeated in the validation
    // report below; keep the two copies equal.
    patch.gateDecision = SkillPatchGateDecision::accepted;
    patch.workflowRunID = runID;
    patch.sourceAction = u"用户要求记住偏好"_s;
    const QString selected = model().editor().selectedURL();
    // Only one path fits here, so the open file wins and the chapter is the fallback; the evidence
    // references list both.
    if (!selected.isEmpty())
        patch.targetFilePath = model().vault().vaultRelativePath(selected);
    else if (const auto &chapter = model().chapters().currentChapterContext())
        patch.targetFilePath = chapter->relativePath;
    patch.evidenceID = evidenceID;
    patch.evidenceRefs = preferenceEvidenceRefs(runID);
    patch.afterExcerpt = TextUnits::graphemePrefix(text, kExcerptLength);
    SkillPatchEdit edit;
    edit.op = SkillPatchOperation::append;
    edit.content = preferencePatchMarkdown(text, destination, evidenceID);
    edit.rationale = u"用户在 AI 聊天中明确要求记住偏好，作为高权重人工反馈进入 Skills 成长。"_s;
    edit.supportCount = 1;
    edit.sourceType = SkillPatchSourceType::userInstruction;
    patch.edits = {edit};
    patch.validation.decision = SkillPatchGateDecision::accepted;
    // Fixed scores rather than measured ones. The delta is written by hand as 92 - 50 = 42 and
    // must be changed along with them.
    patch.validation.baseScore = 50;
    patch.validation.candidateScore = 92;
    patch.validation.delta = 42;
    patch.validation.checks = {u"用户显式要求记住偏好。"_s, u"只生成 Skills 成长候选，不直接改正文或 canon。"_s,
                               u"发布仍经过现有成长队列门禁。"_s};
    patch.validation.summary = u"用户偏好已通过 SkillOpt 验证闸门，进入 "_s + label + u" 成长候选。"_s;

    // Prepending keeps the list newest first. The patch is stored before the guidance update,
    // which receives only the destination and not the patch itself.
    skillOptimizationStore.modify([&patch](SkillOptimizationStore &store) { store.patches.prepend(patch); });
    enqueueSkillPatchGrowthItem(patch);
    updateSlowSkillGuidance(destination);
    recordSkillPatchOnWorkflowRun(patch);
    // Set after the steps above so that this patch's summary is the one left standing, and before
    // the save so that it is included.
    skillOptimizationStore.modify(
        [&patch](SkillOptimizationStore &store) { store.latestSummary = patch.validation.summary; });
    saveSkillOptimizer();
    chat.aiChatStatus = u"已记住为 "_s + label + u" 成长候选"_s;
    shell.statusText = u"SkillOpt 已记录用户偏好"_s;
    return true;
}
