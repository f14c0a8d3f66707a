// AI refinement of a growth entry: one background model request distils the
// entry's evidence into a candidate rule of its destination. Refining writes
// the queue only: no rule file, skill, style file or memory.

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/TextUnits.h"
#include "skills/SkillGrowthTopic.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Admission, preflight and the run itself all get this one title, so each step names the task
// alike.
const QString kTaskTitle = u"AI 提炼 Skills 成长候选"_s;
// Stored on the request and used again by registerRetryHandlers. A task kept under another name
// would no longer find its handler.
const QString kRetryAction = u"refineSkillGrowth"_s;
const QString kHistoryAction = u"Skills/自动成长提炼"_s;
const QString kStopped = u"已停止 Skills 成长提炼"_s;
const QString kSucceeded = u"Skill 成长候选已生成"_s;
const QString kDropped = u"成长项已发布、归档或已切换 Vault，AI 提炼结果已丢弃"_s;
const QString kVaultSwitched = u"切换 Vault 前已停止 Skills 成长提炼"_s;
// Counted in graphemes, not UTF-16 units. Evidence beyond it is cut from the prompt without a
// notice, while the stored entry keeps its full text.
constexpr qsizetype kEvidenceLength = 12000;
// A candidate rule is at most this many characters: it is appended to a rule
// or style file that every later prompt carries. Its answer's body (escaped,
// with whatever else the provider sends) is received up to the purpose's
// byte bound (maxAnswerBodyBytes).
constexpr qsizetype kCandidateLength = 20000;

// A candidate still counts as pending, so it can be refined again and its text replaced. Any other
// status, such as published or archived, closes the entry to an answer.
bool isPending(const SkillGrowthItem &item)
{
    return item.status == SkillGrowthStatus::pendingAI || item.status == SkillGrowthStatus::candidate;
}

// Null, empty and whitespace-only values all give the fallback; other text is returned untrimmed.
QString storedOr(const std::optional<QString> &value, const QString &fallback)
{
    const QString text = value.value_or(QString());
    return TextUnits::isBlank(text) ? fallback : text;
}

} // namespace

QString SkillGrowthTopic::skillGrowthRefinementRoleLine(SkillGrowthDestination destination)
{
    switch (destination) {
    case SkillGrowthDestination::commonSkill:
        return u"你是 Norvelle 的通用规则成长维护器。只提炼题材中立、跨项目可复用的软件级写作方法、审阅方法和去 AI "
               u"基础方法；不得保留个人文风、人物名、世界观、情节、组织名、地名或单本小说 canon。输出 "
               u"Markdown，必须具体、可执行。"_s;
    case SkillGrowthDestination::personalStyle:
        return u"你是 Norvelle 的本书写作风格提炼器。只提炼当前 vault "
               u"这本小说可执行的写法规则、句子节奏、留白方式、场景压力和表达禁区；不要把样本剧情直接写成 "
               u"canon。输出 Markdown，必须具体、可执行。"_s;
    case SkillGrowthDestination::deAIRules:
        return u"你是 Norvelle 的本书去 AI 化规则提炼器。提炼当前 vault "
               u"这本小说需要的删除、替换、降解释、增强动作和保留留白规则。可以贴合本书气质，但不要覆盖主纲要和 "
               u"Story Bible。输出 Markdown，必须可直接放进规则文件。"_s;
    case SkillGrowthDestination::projectSkill:
        return u"你是 Norvelle 的本书规则维护器。只提炼当前 vault "
               u"专属的设定边界、风格约束、工作流和禁区。可以保留本书专名，但不要写成 App 通用规则。输出 Markdown。"_s;
    // Book memory leaves the switch for the return at the end, which also gives a value outside
    // the enum a role.
    case SkillGrowthDestination::projectMemory:
        break;
    }
    return u"你是 Norvelle 的本书记忆维护器。提炼当前 vault 的 canon "
           u"变化、人物状态、伏笔、时间线和下一步约束。输出 Markdown，适合写入交接记录。"_s;
}

QString SkillGrowthTopic::skillGrowthRefinementRequest(const SkillGrowthItem &item)
{
    return u"将这条成长证据提炼成「"_s + rawValue(item.destination) + u"」候选规则。\n来源："_s + item.source +
           u"\n标题："_s + item.title;
}

// Kind, weight and audit come from the effective getters, so an entry with nothing stored still
// shows its defaults. A weight of 0.5 reads "0.50/1.00". The previous candidate goes along, which
// lets a second refinement build on the first; on a first one that section is normally empty.
QString SkillGrowthTopic::skillGrowthRefinementPrompt(const SkillGrowthItem &item) const
{
    return u"### 目标\n"_s + rawValue(item.destination) + u"\n\n### 来源\n"_s + item.source +
           u"\n\n### 证据护栏\n- 证据类型："_s + rawValue(effectiveEvidenceKind(item)) + u"\n- 证据权重："_s +
           QString::number(effectiveEvidenceWeight(item), 'f', 2) + u"/1.00\n- 证据 ID："_s +
           skillGrowthEvidenceID(item) + u"\n- 证据来源："_s + skillGrowthEvidenceSources(item).join(u" / "_s) +
           u"\n- 反漂移审计："_s + skillGrowthDriftAuditText(item) + u"\n- SkillOpt Patch："_s +
           storedOr(item.skillPatchID, u"无"_s) + u"\n- SkillOpt 验证："_s +
           storedOr(item.validationSummary, u"无"_s) + u"\n\n### SkillOpt 轨迹上下文\n"_s +
           skillOptimizerGuidanceBlock(item.destination) + u"\n\n### 来源片段\n"_s +
           skillGrowthSourceExcerpt(item) + u"\n\n### 原始证据\n"_s +
           TextUnits::graphemePrefix(item.content, kEvidenceLength) + u"\n\n### 已有候选\n"_s + item.aiSummary +
           u"\n\n### 输出要求\n- 只输出可发布的 Markdown。\n- "
           u"通用规则必须跨项目复用，不能混入本书风格或本书专有设定。\n- 本书风格、去 AI "
           u"化规则、本书规则和本书记忆都只服务当前 vault。\n- "
           u"每条规则都必须能被上面的来源证据支持；证据不足时写成“暂不发布/需要更多人工样本”，不要自我脑补。\n- AI "
           u"输出只能做候选，不可自证为用户风格；人工样本和人工修订优先。\n- "
           u"候选要保留可回滚、可审查的表达，不要把推断写成既成事实。\n- 规则要能指导下一次写作，不要空泛形容词。"_s;
}

// Works on the selection and passes its checks from cheap to costly: an entry, no running
// refinement of it, admission, then the key. The run is created only after all four, so an early
// return leaves nothing to clean up.
void SkillGrowthTopic::refineSkillGrowthCandidates()
{
    const std::optional<SkillGrowthItem> selected = selectedSkillGrowthItem();
    if (!selected) {
        skillGrowthStatus = u"暂无可提炼内容"_s;
        return;
    }
    // Refers to the local copy, so the entry read here stays the same even if the queue changes
    // during the calls below.
    const SkillGrowthItem &item = *selected;
    // The lookup gives null for an unknown id. A run that has ended but is still in the map does
    // not block a new one.
    if (const AIModelRun *running = skillGrowthRefinementRuns.value(item.id);
        running && running->ending() == AIModelRun::Ending::running) {
        skillGrowthStatus = u"该成长项正在提炼"_s;
        return;
    }
    AppModel &app = model();
    AIRunsTopic &runs = app.aiRuns();
    if (!runs.admitAIModelRequest(AIModelRuntimePurpose::skillGrowth, kTaskTitle))
        return;
    const std::optional<QString> key =
        app.aiProvider().preflightOnlineAIRequest(kTaskTitle, [this](const QString &text) { skillGrowthStatus = text; });
    if (!key)
        return;

    AIModelRunRequest request;
    request.purpose = AIModelRuntimePurpose::skillGrowth;
    request.title = kTaskTitle;
    request.instructions = skillGrowthRefinementRoleLine(item.destination);
    request.input = skillGrowthRefinementPrompt(item);
    request.taskKind = NORVELLETaskKind::aiGeneration;
    request.retryAction = kRetryAction;
    // A retry reads only the id back; the destination then comes from the entry as it stands in
    // the queue at that time.
    request.taskPayload = {{u"skillGrowthID"_s, item.id}, {u"destination"_s, rawValue(item.destination)}};
    request.sentLog = {u"Skills 成长"_s, u"已发送 Skills 成长提炼请求"_s};
    request.cancelledMessage = kStopped;
    request.historyAction = kHistoryAction;
    request.historyPrompt = skillGrowthRefinementRequest(item);
    // A blank answer would publish the raw evidence as a rule later on.
    request.blankAnswerError = u"AI 返回为空，未生成成长候选"_s;
    // Measures the trimmed text, the same form applySkillGrowthRefinement stores, so surrounding
    // whitespace never causes a refusal.
    request.answerRefusal = [](const ModelAnswer &answer) -> std::optional<QString> {
        const QString text = TextUnits::trimmed(answer.text);
        // A character is one UTF-16 unit at least: a short text needs no count.
        if (text.size() <= kCandidateLength)
            return std::nullopt;
        // Reached only above 20,000 UTF-16 units. For example, 20,000 separate emoji of two units
        // each have size 40,000 but count as 20,000 and pass; one more is refused.
        const qsizetype characters = TextUnits::graphemeCount(text);
        if (characters <= kCandidateLength)
            return std::nullopt;
        return u"AI 返回的成长候选过长（%1 字，上限 %2 字），未保存"_s.arg(characters).arg(kCandidateLength);
    };
    request.failedTaskTitle = u"Skills 成长提炼失败"_s;
    request.describesProviderErrors = true;
    // What the answer became, for the task's summary.
    const auto outcome = std::make_shared<QString>();
    // The callbacks outlive this call, so they hold the id by value and look the entry up again
    // when the answer arrives.
    const QString itemID = item.id;
    request.answerHandler = [this, itemID, outcome](const ModelAnswer &answer) {
        *outcome = applySkillGrowthRefinement(itemID, answer.text);
    };
    // Shares the string the answer handler fills, so a dropped answer is summarised as dropped. It
    // depends on the handler having run first.
    request.completionSummary = [outcome](const ModelAnswer &) { return *outcome; };

    auto *run = new AIModelRun(app, std::move(request), this);
    // Connected before launch, so an ending cannot be missed. An answered run has already set the
    // status lines through its handler; every other ending is reported here.
    connect(run, &AIModelRun::finished, this, [this, run, itemID] {
        if (run->ending() != AIModelRun::Ending::answered)
            handleSkillGrowthRefinementFailure(*run, itemID);
        // A newer run of the same entry may have taken this slot, because an ended run does not
        // block one. Removing by id alone would drop the newer run from the map.
        if (skillGrowthRefinementRuns.value(itemID) == run)
            skillGrowthRefinementRuns.remove(itemID);
        // The run is still emitting its signal here, so its deletion must wait for the event loop.
        run->deleteLater();
    });
    // A run that did not start is not in the map yet and can be deleted directly. Without an error
    // text the status line stays as it was.
    if (!run->launch(*key)) {
        if (!run->errorText().isEmpty())
            skillGrowthStatus = run->errorText();
        delete run;
        return;
    }
    skillGrowthRefinementRuns.insert(itemID, run);
    runs.recordAIModelRequestHeartbeat(run->requestID(), u"后台 Skills 成长提炼已注册"_s);
    app.aiProvider().aiStatus = u"AI 正在提炼 Skill 成长候选..."_s;
    skillGrowthStatus = u"AI 正在提炼："_s + item.title;
}

QString SkillGrowthTopic::applySkillGrowthRefinement(const QString &itemID, const QString &answer)
{
    // The entry as it is now: a publication or an archiving during the call
    // wins over the answer, and an entry removed meanwhile stays removed.
    std::optional<SkillGrowthItem> current;
    for (const SkillGrowthItem &entry : skillGrowthQueue().items) {
        if (entry.id == itemID) {
            current = entry;
            break;
        }
    }
    if (!current || !isPending(*current)) {
        skillGrowthStatus = kDropped;
        return kDropped;
    }
    // Starts from the queue's current entry, not the one that was sent, so changes made to other
    // fields during the call survive.
    SkillGrowthItem refined = *current;
    refined.aiSummary = TextUnits::trimmed(answer);
    refined.status = SkillGrowthStatus::candidate;
    // Fixes the weight in the entry: a missing one becomes the kind's default, and a stored 1.4
    // becomes 1.0.
    refined.evidenceWeight = effectiveEvidenceWeight(refined);
    // Identifies the evidence, not the answer: the first 16 hex digits of its SHA-256. A checksum
    // already stored is kept.
    if (!refined.sourceChecksum)
        refined.sourceChecksum = Hashing::sha256Hex(refined.content).left(16);
    refined.driftAudit = skillGrowthDriftAuditText(refined);
    // Built after status, weight, checksum and audit are set, so the manifest is made from the
    // completed entry.
    refined.trustManifest = makeSkillGrowthTrustManifest(refined);
    refined.updatedAt = displayTimestampNow();
    // This also moves the selection to the refined entry, even if the writer picked another one
    // during the call.
    upsertSkillGrowthItem(refined);
    model().aiProvider().aiStatus = kSucceeded;
    skillGrowthStatus = u"已生成候选，等待加入 Skills 成长"_s;
    return kSucceeded;
}

// Only a failed run goes on past the switch to restore the selection; the other endings return
// inside it.
void SkillGrowthTopic::handleSkillGrowthRefinementFailure(const AIModelRun &run, const QString &itemID)
{
    switch (run.ending()) {
    case AIModelRun::Ending::refused:
        if (!run.errorText().isEmpty())
            skillGrowthStatus = run.errorText();
        return;
    case AIModelRun::Ending::cancelled:
        if (run.belongsToClosedVault()) {
            // The queue in memory is the new vault's now.
            skillGrowthStatus = kDropped;
            return;
        }
        model().aiProvider().aiStatus = u"Skill 成长提炼已取消"_s;
        skillGrowthStatus = kStopped;
        model().taskCenter().taskCenterStatus = kStopped;
        return;
    case AIModelRun::Ending::failed:
        model().aiProvider().aiStatus = u"规则成长提炼失败"_s;
        skillGrowthStatus = run.failureMessage();
        break;
    // Nothing to report: the caller filters out answered runs, and a running one has not ended.
    case AIModelRun::Ending::answered:
    case AIModelRun::Ending::running:
        return;
    }
    // The task center files the failure as a sample of its own, and the
    // enqueue selects it; the entry just refined stays the selected one.
    for (const SkillGrowthItem &entry : skillGrowthQueue().items) {
        // An entry published, archived or removed meanwhile is not selected again; the selection
        // then stays where it is.
        if (entry.id == itemID && isPending(entry)) {
            selectedSkillGrowthItemID = itemID;
            return;
        }
    }
}

void SkillGrowthTopic::cancelSkillGrowthRefinementsBeforeVaultSwitch()
{
    AIRunsTopic &runs = model().aiRuns();
    for (const AIModelRun *run : std::as_const(skillGrowthRefinementRuns)) {
        // Runs that have already ended are skipped; their finished handler takes them out of the
        // map.
        if (run && run->ending() == AIModelRun::Ending::running)
            runs.cancelBackgroundAIRuntimeTask(run->requestID(), run->taskCenterID(), kVaultSwitched);
    }
}

void SkillGrowthTopic::registerRetryHandlers(TaskCenterTopic &center)
{
    // The handler captures this topic, so it may be called only while the topic lives. A returned
    // text is the reason for refusing the retry.
    center.registerRetryHandler(kRetryAction, [this](const NORVELLETaskRecord &task) -> std::optional<QString> {
        const QString id = task.payload.value(u"skillGrowthID"_s);
        const bool known = !id.isEmpty() && std::any_of(skillGrowthQueue().items.cbegin(), skillGrowthQueue().items.cend(),
                                                        [&id](const SkillGrowthItem &item) { return item.id == id; });
        if (!known)
            return u"无法重试：Skills 成长项不存在"_s;
        // Must come first, because refineSkillGrowthCandidates takes its entry from the selection,
        // not from an argument.
        selectedSkillGrowthItemID = id;
        refineSkillGrowthCandidates();
        // Means only that the retry was handed on. If the entry is already being refined, for
        // instance, that is told in skillGrowthStatus.
        return std::nullopt;
    });
}
