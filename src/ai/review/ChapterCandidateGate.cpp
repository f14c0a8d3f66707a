/*
 * Gathers a chapter contract from the app's topics, writes the validator and repair prompts, and
 * takes a candidate through at most two model validations with one repair between them. The run is
 * a chain of asynchronous calls: start() validates, validationEnded() finishes or sends the
 * repair, repairEnded() validates the repaired text, and every ending goes through finish().
 * m_step tells validationEnded() which of the two validations has ended, so it must be set before
 * each one. Local hard checks run before each model validation and go into its prompt. Chunked and
 * partial drafts get a report without a model call, and that report never passes.
 */
#include "ai/review/ChapterCandidateGate.h"

#include <QFileInfo>

#include "ai/chat/PromptIntent.h"
#include "ai/gateway/ModelCall.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/ChapterCandidateParsing.h"
#include "app/AppModel.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInRuleTexts.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/InspectionPrompts.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillsTopic.h"
#include "skills/WritingTaskPrompt.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kGateStage = u"验收门"_s;

// No path and an unreadable file both give an empty text, so a chapter without an outline or
// handoff record still gets a contract, only with fewer lines to extract from.
QString readTextOrEmpty(const QString &path)
{
    if (path.isEmpty())
        return {};
    return TextFile::readUtf8(path).valueOr(QString());
}

bool anyBlocking(const QList<ChapterCandidateGateIssue> &issues)
{
    return std::any_of(issues.begin(), issues.end(),
                       [](const ChapterCandidateGateIssue &issue) { return isBlockingLevel(issue.level); });
}

} // namespace

// ---- The contract

QString currentChapterOutlineText(AppModel &model)
{
    const std::optional<CurrentChapterContext> &context = model.chapters().currentChapterContext();
    return context ? readTextOrEmpty(context->outlineURL) : QString();
}

QString currentChapterHandoffText(AppModel &model)
{
    const std::optional<CurrentChapterContext> &context = model.chapters().currentChapterContext();
    return context ? readTextOrEmpty(context->handoffURL) : QString();
}

// The open file decides first: without one the gate is off whatever the prompt says, and with a
// chapter body open it is on whatever the prompt says. Only for other files does the prompt count,
// so “生成新章” typed over an open outline turns the gate on.
bool shouldUseChapterCandidateGate(AppModel &model, const QString &prompt)
{
    const QString selected = model.editor().selectedURL();
    if (selected.isEmpty())
        return false;
    if (model.chapters().isChapterBodyFile(selected))
        return true;
    if (classifyPromptIntent(prompt))
        return true;
    return TextUnits::containsCaseInsensitive(prompt, u"生成新章") ||
           TextUnits::containsCaseInsensitive(prompt, u"完整章节");
}

static QString storyBibleSummaryForPrompt(AppModel &model, int limit)
{
    return model.novelSettings().storyBibleSummaryForPrompt(limit);
}

ChapterContractSources chapterContractSources(AppModel &model, const QString &prompt, const QString &currentText)
{
    // The rule layers and the style memory read the same style files.
    const SkillFileReads::Scope reads;
    SkillsTopic &skills = model.skills();
    const ChapterSpec spec = skills.currentChapterSpec();
    ChapterContractSources sources;
    sources.chapterNumber = spec.number;
    sources.chapterTitle = spec.title;
    sources.chapterSummary = spec.summary;
    sources.specTargetLength = spec.targetLength;
    sources.outlineText = currentChapterOutlineText(model);
    sources.handoffText = currentChapterHandoffText(model);
    sources.storyBibleText = storyBibleSummaryForPrompt(model, 5);
    sources.canonText =
        skills.instructionPriorityPromptBlock() + u"\n\n"_s + skills.ruleLayersPromptBlock(3600, 2200, false);
    const QList<SkillProfile> &packs = skills.skills();
    const bool hasStylePack = std::any_of(
        packs.begin(), packs.end(), [&skills](const SkillProfile &pack) { return skills.isBookStyleSkill(pack); });
    // Left as none without a style pack, which is not the same as an empty text: the contract then
    // states that the vault has no style rules yet instead of showing a blank section.
    if (hasStylePack)
        sources.styleMemoryText = bookStylePromptText(model);
    sources.fewShotBlock = skills.fewShotPromptBlock(3);
    sources.prompt = prompt;
    sources.currentText = currentText;
    sources.createdAt = displayTimestampNow();
    return sources;
}

ChapterCandidateContract makeChapterCandidateContract(AppModel &model, const QString &prompt,
                                                      const QString &currentText)
{
    return buildChapterCandidateContract(chapterContractSources(model, prompt, currentText));
}

// Puts the three locks of a chapter request on the task's record, each with the path it concerns:
// the outline, the handoff record and the target file. The counts come from the finished contract,
// so it must be built first. With 3 beats and no prohibition the first entry ends in “当前锁定 3
// 个必须节点、使用默认禁区。”
void recordChapterContractCheckpoints(AppModel &model, const QString &taskID, const ChapterCandidateContract &contract,
                                      const QString &targetPath, const QString &outlinePath, const QString &handoffPath)
{
    TaskCenterTopic &center = model.taskCenter();
    const QString stage = u"章节门禁"_s;
    const QString label = contract.chapterDisplayLabel();
    const QString beats = contract.requiredBeats.isEmpty()
                              ? u"未提取到明确必须节点"_s
                              : QString::number(contract.requiredBeats.size()) + u" 个必须节点"_s;
    const QString prohibitions = contract.forbiddenMoves.isEmpty()
                                     ? u"使用默认禁区"_s
                                     : QString::number(contract.forbiddenMoves.size()) + u" 条禁区"_s;
    center.appendTaskCheckpoint(taskID, u"章节细纲已检查"_s, stage, label, outlinePath,
                                NORVELLETaskCheckpointStatus::completed,
                                u"已进入固定链路：细纲 -> 上下文 -> 候选 -> 验收 -> 提案差异；当前锁定 "_s + beats +
                                    u"、"_s + prohibitions + u"。"_s);
    center.appendTaskCheckpoint(
        taskID, u"上下文真源已锁定"_s, stage, label, handoffPath, NORVELLETaskCheckpointStatus::completed,
        u"已纳入当前正文末段、Story Bible、本书规则、风格 / 去 AI、few-shot 与交接上下文；资料库只做证据和排雷，不直接升格为 canon。"_s);
    center.appendTaskCheckpoint(
        taskID, u"写入边界已锁定"_s, stage, label, targetPath, NORVELLETaskCheckpointStatus::completed,
        u"目标正文已锁定；AI 输出只能作为候选进入提案差异，作者接受前不改正文、Memory、Storygraph 或章节顺序。"_s);
}

// ---- Prompts and reports

QString chapterCandidateValidatorSystemPrompt()
{
    // The answer to this schema is handed to parseChapterCandidateValidatorAnswer, so check that
    // function before renaming a key or a level here.
    static const QString schema =
        u"{\n"
        u"  \"passed\": true,\n"
        u"  \"summary\": \"一句话说明\",\n"
        u"  \"issues\": [{\"level\": \"fail|warn\", \"category\": \"字数|canon|风格|去AI|章节任务|格式\", \"detail\": "
        u"\"具体问题\"}],\n"
        u"  \"logic_deep_review\": [{\"type\": "
        u"\"主张缺证据|重复论述无递进|逻辑跳跃|因果倒置|概念定义与使用断层|论证链断裂|AI式元评论/防御性写法\", "
        u"\"status\": \"pass|warn|fail\", \"quote\": \"原句或片段；没有则留空\", \"problem\": "
        u"\"为什么有问题；通过则说明未发现\", "
        u"\"fix\": \"最小改法；通过则留空\"}],\n"
        u"  \"repair_instructions\": \"如果 passed=false，写给修复器的定向修复要求；如果 passed=true 留空\"\n"
        u"}"_s;
    // The checklist lines come from the shared deep-review list, but the number 7 in this text and
    // the seven type names in the schema are written by hand. A change to the shared list has to
    // be carried into both.
    return u"你是 Norvelle 的章节候选验收门。你只验收，不续写。\n\n依据同一份章节合约检查候选是否可以交给作者审阅：\n"
           u"- 字数 / 体量是否落在目标范围内；没有明确数字时，检查是否像正式章节而不是短样章。\n"
           u"- 是否违背 Story Bible、本书规则、章节细纲、交接记录或当前正文继承状态。\n"
           u"- 是否出现 AI 味：短句切片、总结式情绪、解释主题、设定论文、空泛形容、模板段落。\n"
           u"- 是否偏离章节任务，或缺少必须推进的剧情点。\n"
           u"- 是否包含标题、清单、解释、占位符、元叙述、代码块。\n"
           u"- 生成后必须按 AI 深审固定 7 项逐项检查候选文本：\n"_s +
           deepReviewChecklistLines(deepReviewChecklistItems()).join(u'\n') +
           u"\n\n只输出 JSON，不要输出 Markdown。JSON schema：\n"_s + schema;
}

QString chapterCandidateValidatorPrompt(const ChapterCandidateContract &contract, const QString &candidate,
                                        const QList<ChapterCandidateGateIssue> &localIssues)
{
    // The validator is shown what the local checks already found, or told that they found nothing,
    // so that it judges the candidate with those results at hand.
    const QString local = localIssues.isEmpty() ? u"本地硬检查暂未发现阻断项。"_s : gateIssueLines(localIssues);
    return contract.promptMarkdown() + u"\n\n## 本地硬检查\n"_s + local + u"\n\n## 待验收候选正文\n"_s +
           TextUnits::trimmed(candidate);
}

QString chapterCandidateRepairSystemPrompt()
{
    return u"你是 Norvelle 的章节候选定向修复器。只允许一次定向修复。\n"
           u"按验收失败清单修正文稿；保留可用内容，不重开一章，不推翻章节任务，不新增未经授权的 canon。\n"
           u"修复时必须运行章节合约里的本书规则 / 风格 / 去 AI "
           u"快照：不要短句切片，不要解释主题、情绪和设定，不要把完整章节压成短样章；删掉模型腔后必须补回场面推进、对话"
           u"来回、关系变化、现场阻力和余波。\n"
           u"只输出修复后的正文候选，不输出解释、标题、清单或 Markdown 代码块。"_s;
}

QString chapterCandidateRepairPrompt(const ChapterCandidateContract &contract, const QString &candidate,
                                     const ChapterCandidateGateReport &report)
{
    const QString issues =
        report.issues.isEmpty() ? u"- 验收器未给出结构化问题；按摘要修复。"_s : gateIssueLines(report.issues);
    // A verdict can fail without saying how to repair; its summary then stands in, so the section
    // on what to repair does not go out blank merely because the instructions are.
    const QString instructions =
        TextUnits::isBlank(report.repairInstructions) ? report.summary : report.repairInstructions;
    return contract.promptMarkdown() + u"\n\n## 验收失败清单\n"_s + issues + u"\n\n## 定向修复要求\n"_s + instructions +
           u"\n\n## 原候选正文\n"_s + TextUnits::trimmed(candidate) +
           u"\n\n## 输出要求\n只输出修复后的正文候选。不要标题、清单、解释、代码块或验收报告。"_s;
}

// The report of a chapter drafted in chunks, for which the model validation is skipped. It carries
// a fail entry saying so and never passes, even when the local checks find nothing, so the author
// has to look at the candidate.
ChapterCandidateGateReport chunkedChapterCandidateGateReport(const QString &candidate,
                                                             const ChapterCandidateContract &contract,
                                                             const QString &lengthRepairFailure)
{
    const QList<ChapterCandidateGateIssue> local = chapterCandidateHardChecks(candidate, contract);
    // Taken from the local issues alone, before the entry about the skipped validation is added.
    // Asked of the full list, the answer would also reflect that entry, and the two summaries
    // below could no longer tell a local problem from a skipped check.
    const bool blocking = anyBlocking(local);
    ChapterCandidateGateReport report;
    report.issues = local;
    report.issues.append(makeGateIssue(
        u"fail"_s, kGateStage,
        u"本轮为长章分段生成，已跳过耗时 AI 二次验收以规避服务商 120 秒网关限制；不能标记为自动验收通过，请在提案差异中人工复核或再运行 AI 深审。"_s));
    if (!lengthRepairFailure.isEmpty())
        report.issues.append(makeGateIssue(u"warn"_s, u"字数"_s, u"长度合约修复失败："_s + lengthRepairFailure));
    // Local warnings that do not block stay in the issue list but give no repair instructions.
    report.repairInstructions = blocking ? gateIssuesAsInstructions(local) : QString();
    report.passed = false;
    report.repairedOnce = false;
    report.summary = blocking ? u"分段候选已生成，本地硬检查发现阻断项，请人工复核。"_s
                              : u"分段候选已生成，本地硬检查通过；AI 二次验收已跳过，因此本轮不能自动通过。"_s;
    report.logicDeepReviewSummary =
        u"长章分段生成未运行 AI 二次深审。请在提案差异中人工复核，或点击“审校当前文本 / AI 深审”按固定 7 项补跑。"_s;
    return report;
}

// The report of a draft that broke off between chunks. The interruption comes first in the list,
// ahead of the hard checks, because those measure the partial text against the contract of the
// whole chapter and their findings have to be read in that light.
ChapterCandidateGateReport partialChapterCandidateGateReport(const QString &interruption, const QString &partialText,
                                                             const ChapterCandidateContract &contract)
{
    ChapterCandidateGateReport report;
    report.issues.append(makeGateIssue(u"warn"_s, u"分段生成"_s,
                                       u"本轮只保留已完成分段，后续分段未返回："_s + interruption +
                                           u"。可先审阅可用部分，正式接受前建议重试补齐整章。"_s));
    report.issues.append(chapterCandidateHardChecks(partialText, contract));
    report.passed = false;
    report.repairedOnce = false;
    report.summary = u"分段生成中断，已保留部分正文候选；这不是完整章节。"_s;
    report.repairInstructions = u"重试未完成分段，或基于已完成部分继续生成剩余正文；正式接受前必须确认整章完整。"_s;
    report.logicDeepReviewSummary = u"部分候选仅供审阅和恢复，不标记为自动验收通过。"_s;
    return report;
}

// ---- The gate run

ChapterCandidateGateRun::ChapterCandidateGateRun(AppModel &model, QString candidate, ChapterCandidateContract contract,
                                                 OpenAIResponsesClient client, CancellationToken token, QString taskID,
                                                 QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_candidate(std::move(candidate))
    , m_contract(std::move(contract))
    , m_client(std::move(client))
    , m_token(std::move(token))
    , m_taskID(std::move(taskID))
{}

// Connect to finished() before calling this. With a token that is already cancelled, validate()
// goes straight to stop() and the signal is emitted before start() returns.
void ChapterCandidateGateRun::start()
{
    m_step = Step::firstValidation;
    validate(m_candidate, false);
}

// Sends one validation and returns; validationEnded() takes over when the call ends. The text, the
// local issues, the prompt and the start mark are kept in members because the answer is judged and
// recorded against exactly these.
void ChapterCandidateGateRun::validate(const QString &text, bool repairPass)
{
    if (m_token.isCancelled())
        return stop(text, repairPass);
    m_validatedText = text;
    m_localIssues = chapterCandidateHardChecks(text, m_contract);
    m_prompt = chapterCandidateValidatorPrompt(m_contract, text, m_localIssues);
    m_model.taskCenter().appendTaskLog(m_taskID,
                                       repairPass ? u"修复后再验收：检查字数、canon、去 AI、章节任务和格式。"_s
                                                  : u"章节候选验收门：检查字数、canon、去 AI、章节任务和格式。"_s,
                                       kGateStage, NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::checkpoint,
                                       QString());
    m_callStart = m_model.history().promptRunStart();
    m_call = m_client.send(chapterCandidateValidatorSystemPrompt(), m_prompt, m_token, this);
    connect(m_call, &ModelCall::finished, this, &ChapterCandidateGateRun::validationEnded);
}

void ChapterCandidateGateRun::validationEnded()
{
    const bool repairPass = m_step == Step::secondValidation;
    // The result is copied out before the call is let go. The call is the sender of the signal
    // being handled, so it is deleted later from the event loop, and m_call is cleared because the
    // repair below stores a new call in it.
    const Expected<ModelAnswer, GatewayError> result = m_call->result();
    m_call->deleteLater();
    m_call = nullptr;
    // A stop outranks an answer that arrived just before it: the verdict is dropped and nothing is
    // recorded in the prompt history.
    if (m_token.isCancelled() || (!result && result.error().isCancellation()))
        return stop(m_validatedText, repairPass);

    const qsizetype count = TextUnits::nonBlankCharacterCount(TextUnits::trimmed(m_validatedText));
    ChapterCandidateGateReport report;
    if (result) {
        m_model.history().appendPromptHistory(repairPass ? u"章节候选修复后验收"_s : u"章节候选自动验收"_s,
                                              u"章节候选验收门"_s, m_prompt, result->text, QString(), m_callStart);
        report = parseChapterCandidateValidatorAnswer(result->text, m_localIssues, repairPass);
        m_model.taskCenter().appendTaskCheckpoint(m_taskID, repairPass ? u"修复后验收完成"_s : u"章节候选验收完成"_s,
                                                  kGateStage, m_contract.chapterDisplayLabel(), QString(),
                                                  report.passed ? NORVELLETaskCheckpointStatus::completed
                                                                : NORVELLETaskCheckpointStatus::failed,
                                                  report.summaryLine(count));
    } else {
        // A failed call counts as a failed verdict, not as the end of the run. In the first
        // validation the repair still follows, with the local issues and the call's error as its
        // failure list.
        report.issues = m_localIssues;
        report.issues.append(
            makeGateIssue(u"fail"_s, kGateStage,
                          u"自动验收调用失败："_s + m_model.aiProvider().describeAIProviderError(result.error())));
        report.passed = false;
        report.repairedOnce = repairPass;
        report.summary = u"自动验收失败，候选不能直接进入快捷应用。"_s;
        report.repairInstructions = u"请人工复核候选是否符合章节合约。"_s;
        m_model.taskCenter().appendTaskCheckpoint(m_taskID, repairPass ? u"修复后验收失败"_s : u"章节候选验收失败"_s,
                                                  kGateStage, m_contract.chapterDisplayLabel(), QString(),
                                                  NORVELLETaskCheckpointStatus::failed, report.summaryLine(count));
    }

    // The second validation ends the run whatever it says, which bounds a run to three model
    // calls: validation, repair, validation. If the last one fails, the repaired text is still
    // handed over, with a report that did not pass.
    if (repairPass || report.passed)
        return finish(m_validatedText, std::move(report));

    // One targeted repair against the failure list.
    m_firstReport = std::move(report);
    m_model.taskCenter().appendTaskLog(m_taskID, u"章节候选验收未通过，按失败清单进行一次定向修复。"_s, kGateStage,
                                       NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::checkpoint, QString());
    m_step = Step::repair;
    m_prompt = chapterCandidateRepairPrompt(m_contract, m_candidate, m_firstReport);
    m_callStart = m_model.history().promptRunStart();
    m_call = m_client.send(chapterCandidateRepairSystemPrompt(), m_prompt, m_token, this);
    connect(m_call, &ModelCall::finished, this, &ChapterCandidateGateRun::repairEnded);
}

void ChapterCandidateGateRun::repairEnded()
{
    const Expected<ModelAnswer, GatewayError> result = m_call->result();
    m_call->deleteLater();
    m_call = nullptr;
    if (m_token.isCancelled() || (!result && result.error().isCancellation())) {
        // A repaired text that arrived is kept; nothing more is sent.
        if (result && !TextUnits::isBlank(result->text))
            return stop(result->text, true);
        // Without a usable repair the original candidate is handed back and marked as not
        // repaired.
        return stop(m_candidate, false);
    }
    if (!result) {
        // Starts from the first verdict so that the reasons for the repair stay listed beside the
        // repair's own failure.
        ChapterCandidateGateReport report = m_firstReport;
        report.issues.append(
            makeGateIssue(u"fail"_s, u"定向修复"_s,
                          u"定向修复调用失败："_s + m_model.aiProvider().describeAIProviderError(result.error())));
        report.passed = false;
        report.repairedOnce = false;
        report.summary = u"验收未通过，且定向修复失败，需人工复核。"_s;
        return finish(m_candidate, std::move(report));
    }
    // Recorded before the blank check, so an empty answer leaves a trace in the prompt history
    // too.
    m_model.history().appendPromptHistory(u"章节候选定向修复"_s, u"按章节候选验收失败清单修复；只允许一次定向修复。"_s,
                                          m_prompt, result->text, QString(), m_callStart);
    // An empty repair never replaces the chapter: review preparation would
    // refuse the blank text and the candidate would be lost.
    if (TextUnits::isBlank(result->text)) {
        ChapterCandidateGateReport report = m_firstReport;
        report.issues.append(makeGateIssue(u"warn"_s, u"定向修复"_s, u"定向修复返回为空"_s));
        return finish(m_candidate, std::move(report));
    }
    // Must come before validate(): validationEnded() reads the step to know that the repair is
    // spent. Still at the repair step, a second failed verdict would send another repair, and so
    // on.
    m_step = Step::secondValidation;
    validate(result->text, true);
}

// Stop ends the run where it stands: no further call, the text reached so
// far, and a report that cannot pass.
void ChapterCandidateGateRun::stop(const QString &text, bool repaired)
{
    // Set before finish(), whose signal may lead a listener to ask at once whether the run was
    // stopped.
    m_stopped = true;
    ChapterCandidateGateReport report;
    // The hard checks need no model, so even a stopped run reports what they find in the text it
    // hands back.
    report.issues = chapterCandidateHardChecks(text, m_contract);
    report.issues.append(makeGateIssue(u"fail"_s, kGateStage, u"验收已被用户停止"_s));
    report.passed = false;
    report.repairedOnce = repaired;
    report.summary = u"验收已被用户停止，候选未完成自动验收。"_s;
    report.repairInstructions = gateIssuesAsInstructions(report.issues);
    m_model.taskCenter().appendTaskLog(m_taskID, u"验收已被用户停止。"_s, kGateStage, NORVELLETaskLogLevel::warning,
                                       NORVELLETaskEventPhase::checkpoint, QString());
    finish(text, std::move(report));
}

// The one way out of the run. Text, report and the finished flag are in place before the signal,
// since directly connected slots run inside the emit and may read them there.
void ChapterCandidateGateRun::finish(const QString &text, ChapterCandidateGateReport report)
{
    m_finalText = text;
    m_report = std::move(report);
    m_finished = true;
    Q_EMIT finished();
}
