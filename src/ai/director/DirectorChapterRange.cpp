/*
 * Parses a request for a chapter range and builds a queue record for it. Refusal phrases are
 * tested first; then both ends are read from the text, or just the target, with the start taken
 * from the writer's position. A queue already at work with the same plan is kept, while others are
 * cancelled in favour of the new one. Building runs in a fixed order, because the IDs of the
 * workflow run and the task go into the director run, and that run's ID goes into the checkpoints.
 * The task ends at once, but the director run stays running.
 */
#include "ai/director/DirectorChapterRange.h"

#include <QRegularExpression>

#include "ai/chat/ChatTopic.h"
#include "ai/director/DirectorCheckpoints.h"
#include "ai/director/DirectorRuntimeStore.h"
#include "ai/director/DirectorSaveBatch.h"
#include "ai/director/DirectorSessionFamily.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChapterReadiness.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "tasks/TaskCenterTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Wording that asks, hesitates or forbids the director: no range.
constexpr QStringView kRangeRefusals[] = {
    u"要不要",
    u"是否",
    u"该不该",
    u"能不能",
    u"可不可以",
    u"只是问",
    u"只问",
    u"只分析",
    u"先分析",
    u"不要推进",
    u"别推进",
    u"不要写",
    u"别写",
    u"不要生成",
    u"别生成",
    u"只回答",
    u"只读回答",
    u"不要生成提案",
    u"不生成提案",
    u"别生成提案",
    u"不要启动 director",
    u"不启动 director",
    u"别启动 director",
    u"不要启动director",
    u"不启动director",
    u"别启动director",
};
// The count is pinned, so adding or removing a phrase fails the build until this number is changed
// with it.
static_assert(std::size(kRangeRefusals) == 26);

constexpr QStringView kRangeTriggers[] = {
    u"推进到", u"推进至",   u"写到",   u"写至", u"做到",   u"做到第",
    u"一直写", u"连续推进", u"连续写", u"多章", u"写到第", u"推进至第",
};
static_assert(std::size(kRangeTriggers) == 12);

template <std::size_t N>
bool containsRangePhrase(QStringView text, const QStringView (&phrases)[N])
{
    // A plain substring test without case folding: callers pass lowered text, which is how
    // "Director" in a request meets the lower-case phrases.
    return std::any_of(std::begin(phrases), std::end(phrases), [text](QStringView p) { return text.contains(p); });
}

// The words that make a named span a request to write it.
constexpr QStringView kSpanWritingWords[] = {u"写", u"推进", u"生成", u"起草", u"完成", u"做完", u"搞定"};

// Wording that asks about the chapters instead.
constexpr QStringView kSpanQuestionWords[] = {u"怎么样", u"如何", u"为什么", u"什么", u"哪些", u"哪里",
                                              u"有没有", u"多少",   u"对不对"};

// One chapter number of a span: 1–4 ASCII or full-width digits, or Chinese numerals.
std::optional<qint64> spanChapterNumber(const QString &text)
{
    // Compatibility normalization turns full-width digits into ASCII, so "１２" becomes "12" and is
    // read as 12. Text that is not purely digits goes on to the Chinese numeral reader in its
    // original form.
    const QString digits = text.normalized(QString::NormalizationForm_KC);
    if (!digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return ChapterText::decimalInteger(digits);
    return ChapterNames::chineseNumeralValue(text);
}

// These two strings are written into stored records: the first as the source of the plan and the
// workflow run, the second as the source of the interaction event.
const QString kRangeRouterSource = u"Director Runtime"_s;
const QString kRangeEventSource = u"AIDirectorRuntime"_s;

QString rangeLabel(qint64 start, qint64 target)
{
    return u"第%1章-第%2章"_s.arg(start).arg(target);
}

QString rangeQueueLabel(qint64 start, qint64 target)
{
    return u"章节队列："_s + rangeLabel(start, target);
}

} // namespace

// Works in three stages: a trigger phrase must occur, then the digit patterns are tried in order,
// then the general chapter reader is asked. A phrase such as "多章" passes the first stage, but the
// result is still empty if no chapter number is found.
std::optional<qint64> directorRangeTargetChapter(const QString &request)
{
    const QString trimmed = TextUnits::trimmed(request);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lowered = trimmed.toLower();
    qsizetype firstTrigger = -1;
    // Keeps the earliest position over all phrases, not the first phrase in the table that
    // matches, so the order of the table does not matter.
    for (const QStringView trigger : kRangeTriggers) {
        const qsizetype at = lowered.indexOf(trigger);
        if (at >= 0 && (firstTrigger < 0 || at < firstTrigger))
            firstTrigger = at;
    }
    if (firstTrigger < 0)
        return std::nullopt;
    // \d stays ASCII: no Unicode-properties option.
    static const QRegularExpression patterns[] = {
        QRegularExpression(u"(?:推进到|推进至|写到|写至|做到|到|至)\\s*第\\s*(\\d{1,4})\\s*章"_s,
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(u"(?:推进到|推进至|写到|写至|做到|到|至)\\s*(\\d{1,4})\\s*章"_s,
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(u"(?:through|to)\\s*chapter\\s*(\\d{1,4})"_s, QRegularExpression::CaseInsensitiveOption),
    };
    // In "从第3章到第8章，连续写" the trigger is "连续写", and the first pattern finds "到第8章" and gives 8. The
    // bare 到 and 至 can match here because the trigger has already been required.
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(trimmed);
        if (!match.hasMatch())
            continue;
        const qint64 number = match.captured(1).toLongLong();
        // A chapter 0 is not accepted as a target; the search goes on with the next pattern and
        // then the general reader.
        if (number > 0)
            return number;
    }
    // "从第3章写到第十章": the chapter after the up-to wording is the target,
    // not the first one the request names.
    if (const std::optional<qint64> after = ChapterText::chapterNumberFromText(lowered.mid(firstTrigger)))
        return after;
    // Last resort for a chapter named before the trigger phrase, where the text from the trigger
    // on holds no number.
    return ChapterText::chapterNumberFromText(trimmed);
}

std::optional<DirectorChapterSpan> directorRequestedChapterSpan(const QString &request)
{
    const QString trimmed = TextUnits::trimmed(request);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lowered = trimmed.toLower();
    // A question ending, a question word or the lack of a writing word each rules the span out,
    // even if two chapter numbers are present. The phrase tables are tested against the lowered
    // text, the endings against the trimmed one.
    if (trimmed.endsWith(u'？') || trimmed.endsWith(u'?') || trimmed.endsWith(u'吗') || trimmed.endsWith(u'呢') ||
        containsRangePhrase(lowered, kSpanQuestionWords) || !containsRangePhrase(lowered, kSpanWritingWords))
        return std::nullopt;
    // 第5到6章, 第五章至第六章, 第5-6章, 第5～6章, 第3章写到第十章.
    static const QRegularExpression pattern(
        u"第\\s*([0-9０-９]{1,4}|[一二三四五六七八九十百〇零两]+)\\s*章?\\s*"
        u"(?:写到|写至|推进到|推进至|到|至|-|－|—|–|~|～|〜)\\s*"
        u"第?\\s*([0-9０-９]{1,4}|[一二三四五六七八九十百〇零两]+)\\s*章"_s);
    // Only the first span in the text is read. The 章 after the first number is optional but the
    // one after the second is required: "第5到6章" gives 5 and 6, while "第5到6" gives nothing.
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<qint64> first = spanChapterNumber(match.captured(1));
    const std::optional<qint64> last = spanChapterNumber(match.captured(2));
    // Equal ends pass, so a span may be a single chapter. A reversed one such as 6 to 5 is
    // refused, not swapped.
    if (!first || !last || *first < 1 || *last < *first)
        return std::nullopt;
    return DirectorChapterSpan{*first, *last};
}

// With the writer at chapter 4 and target 8, the start is 5 if the handoff of chapter 4 is
// finalized and 4 if not. With the writer at chapter 9 and target 8 it returns 9, above the
// target.
qint64 directorRangeStartChapter(AppModel &model, qint64 target)
{
    ChaptersTopic &chapters = model.chapters();
    const QString open = model.editor().selectedURL();
    std::optional<qint64> current;
    // The chapter context wins; the name of the open file is read only when the context has no
    // chapter number.
    if (const std::optional<CurrentChapterContext> &context = chapters.currentChapterContext();
        context && context->chapterNumber) {
        current = context->chapterNumber;
    } else if (!open.isEmpty()) {
        current = ChapterNames::chapterNumberFromFileName(open);
    }
    if (current && *current > 0) {
        const QString handoff = chapters.chapterWorkflowFiles(*current, open).handoff;
        // The state is recognised by its display label, so this literal has to stay identical to
        // the one handoffStateLabel returns. If the two differ, a finalized chapter is queued
        // again instead of the one after it.
        if (!handoff.isEmpty() && ChapterReadiness::handoffStateLabel(handoff) == u"已定稿交接")
            return *current < target ? *current + 1 : *current;
        return *current;
    }
    const qint64 latest = chapters.latestChapterNumber();
    // With highest chapter 5 and target 8 the start is 6; with highest chapter 12 it is held to 8,
    // so a queue of one chapter remains. A book without chapters starts at 1.
    return latest >= 1 ? std::min(latest + 1, target) : 1;
}

QList<qint64> directorRangePlannedChapters(qint64 start, qint64 target)
{
    QList<qint64> planned;
    // Both ends are included: 5 to 6 gives two chapters, 1 to 60 stops at 50, and a start above
    // the target gives an empty list.
    for (qint64 n = start; n <= std::min(start + kMaxDirectorRangeChapters - 1, target); ++n)
        planned.append(n);
    return planned;
}

QString directorRangeQueueSummary(qint64 start, qint64 target, const QList<qint64> &planned)
{
    QStringList chapters;
    for (const qint64 n : planned)
        chapters.append(u"第%1章"_s.arg(n));
    const qint64 span = target - start + 1;
    QString summary = u"从第%1章推进到第%2章；队列："_s.arg(start).arg(target) +
                      (chapters.isEmpty() ? u"暂无"_s : chapters.join(u" / "_s));
    // For 1 to 60 the span is 60 and the plan holds 50, so the note names both numbers. When the
    // plan covers the whole span it is left out.
    if (planned.size() < span)
        summary += u"；目标跨度 %1 章，本轮先建立前 %2 章队列"_s.arg(span).arg(planned.size());
    return summary + u"。"_s;
}

// Copies the action's fields one by one into the shape the chat panel keeps; only the source and
// the creation time come from elsewhere. A field newly added to both records has to be added here
// too, or the plan will lack it.
AISupervisorActionPlan directorSupervisorPlan(const AIWorkflowActionRecord &action, const QString &now)
{
    AISupervisorActionPlan plan;
    plan.title = action.title;
    plan.summary = action.summary;
    plan.mode = action.mode;
    plan.scope = action.scope;
    plan.actionName = action.actionName;
    plan.source = kRangeRouterSource;
    plan.status = action.status;
    plan.expectedOutputs = action.expectedOutputs;
    plan.contractChecks = action.contractChecks;
    plan.actionContract = action.actionContract;
    plan.actionExecution = action.actionExecution;
    plan.createdAt = now;
    return plan;
}

QString createChapterRangeWorkflowRun(AppModel &model, const QString &goal, qint64 start, qint64 target,
                                      const QList<qint64> &planned, qint64 span)
{
    Q_UNUSED(span);
    // One timestamp is taken for the action, artifact, event and run, so the records of one queue
    // agree on their time.
    const QString now = displayTimestampNow();
    const QString summary = directorRangeQueueSummary(start, target, planned);
    // An empty plan still produces a full record, but the queue check, the action and the run are
    // marked blocked instead of passed or dispatched.
    const bool empty = planned.isEmpty();

    AISupervisorContractCheck queueCheck;
    queueCheck.title = u"章节队列"_s;
    queueCheck.status = empty ? AISupervisorContractStatus::blocked : AISupervisorContractStatus::pass;
    queueCheck.detail = summary;
    AISupervisorContractCheck boundaryCheck;
    boundaryCheck.title = u"写入边界"_s;
    boundaryCheck.detail = u"每章只能产出候选和提案差异；接受前不写正文。"_s;
    const QList<AISupervisorContractCheck> checks{queueCheck, boundaryCheck};

    AIWorkflowActionContract contract;
    contract.inputRequirements = {u"用户自然语言要求推进到目标章节"_s, u"当前 vault 章节结构可读取"_s,
                                  u"每章必须逐章确认章纲、合同、正文候选和交接状态"_s};
    contract.outputValidators = {u"不得一次性生成多章正文"_s, u"每章正文必须进入提案差异"_s,
                                 u"Memory Delta 与 Storygraph Delta 只能在章节接受/定稿后提出"_s};
    contract.rollbackPolicy = u"章节队列本身只记录计划；每章写入由提案差异和 Chapter Commit 分别回滚。"_s;
    contract.riskLevel = AIWorkflowActionRiskLevel::proposal;
    contract.toolPolicy = u"多章节 Director 只能编排受控 handler；不能绕过章节工作流直接写连续正文。"_s;

    // The execution repeats the checks, validators and rollback text of the contract, so the
    // contract has to be filled in before this point.
    AIWorkflowActionExecution execution = AIWorkflowActionExecution::started(now);
    execution.phase = AIWorkflowExecutorPhase::planned;
    execution.statusLine = u"多章节 Director 队列已建立，等待 AI 判断第%1章最小下一步。"_s.arg(start);
    execution.preflightChecks = checks;
    execution.validators = contract.outputValidators;
    execution.rollbackPolicy = contract.rollbackPolicy;

    AIWorkflowActionRecord action;
    action.title = u"多章节 Director"_s;
    action.actionName = u"aiDirectorChapterRange"_s;
    action.mode = AISupervisorMode::agent;
    action.scope = AIChatScope::currentChapter;
    action.status = empty ? AISupervisorPlanStatus::blocked : AISupervisorPlanStatus::dispatched;
    action.expectedOutputs = {u"章节推进队列"_s, u"每章最小下一步"_s, u"提案差异"_s, u"Chapter Commit"_s,
                              u"Memory / Storygraph Delta 待审"_s};
    action.contractChecks = checks;
    action.actionContract = contract;
    action.actionExecution = execution;
    action.summary = summary;
    action.updatedAt = now;

    AIWorkflowArtifact artifact;
    artifact.kind = AIWorkflowArtifactKind::runtimeContract;
    artifact.status = AIWorkflowArtifactStatus::ready;
    artifact.title = u"多章节 Director 队列"_s;
    // Holds a label such as "第5章-第6章", not a file path; the artifact stands for the queue and has
    // no file of its own here.
    artifact.relativePath = rangeLabel(start, target);
    artifact.boundary = u"只记录队列和恢复上下文，不直接写正文。"_s;
    artifact.summary = summary;
    artifact.createdAt = now;
    artifact.updatedAt = now;

    AIWorkflowRun run;
    run.instruction = goal;
    run.routerSource = kRangeRouterSource;
    run.status = empty ? AIWorkflowRunStatus::blocked : AIWorkflowRunStatus::dispatched;
    run.createdAt = now;
    run.updatedAt = now;
    run.actions = {action};
    run.events = {makeAIWorkflowEvent(AIWorkflowEventKind::contract, AIWorkflowEventLevel::info,
                                      u"多章节 Director 合同已建立"_s,
                                      summary + u"\n写入边界：逐章候选 -> 提案差异 -> 接受/拒绝 -> Chapter Commit。"
                                                u"\n不新增面板；右侧 AI 解释和推进下一步。"_s,
                                      now)};
    run.artifacts = {artifact};

    AIRunsTopic &runs = model.aiRuns();
    runs.saveAIWorkflowRuns(run);
    // Replaces whatever supervisor plan the chat was showing with the one for this queue.
    model.chat().aiSupervisorPlan = directorSupervisorPlan(action, now);
    runs.recordAIInteractionEvent(AIInteractionEventKind::planned, u"多章节 Director 队列已建立"_s, summary,
                                  kRangeEventSource, run.id, QString(), QString());
    return run.id;
}

QString createChapterRangeDirectorRun(AppModel &model, const QString &goal, qint64 start, qint64 target,
                                      const QList<qint64> &planned, qint64 span, const QString &taskCenterID,
                                      const QString &workflowRunID)
{
    Q_UNUSED(span);
    const QString now = displayTimestampNow();
    AIDirectorRuntimeRun run;
    run.id = newUpperUuidString();
    run.schemaVersion = 1;
    run.goal = goal;
    // The queue label fills the file path field, since the run covers several chapters and no
    // single file. Code reading this field must not assume that it can be opened.
    run.targetFilePath = rangeQueueLabel(start, target);
    // The run's chapter number begins at the first planned chapter, while the end of the range is
    // kept separately in the target number.
    run.chapterNumber = start;
    run.chapterLabel = u"第%1章 -> 第%2章"_s.arg(start).arg(target);
    run.targetChapterNumber = target;
    run.plannedChapterNumbers = planned;
    run.status = AIDirectorRuntimeStatus::running;
    run.workflowRunID = workflowRunID;
    run.taskCenterID = taskCenterID;
    run.currentCheckpoint = AIDirectorCheckpointKind::chapterQueue;
    run.requiredArtifacts = {AIWorkflowArtifactKind::runtimeContract, AIWorkflowArtifactKind::proposal,
                             AIWorkflowArtifactKind::chapterCommit, AIWorkflowArtifactKind::memoryDelta,
                             AIWorkflowArtifactKind::storygraphDelta};
    run.nextSafeAction = u"从第%1章开始，先判断章纲/合同是否齐备；不得跳章连续写正文。"_s.arg(start);
    run.createdAt = now;
    run.updatedAt = now;
    // The session family is made from the run itself, so this comes after the goal, range, IDs and
    // times are set.
    run.sessionFamily = makeNewSessionFamily(run, AIDirectorRuntimeStatus::running, now);

    AIRunsTopic &runs = model.aiRuns();
    // The run is put into the store before its checkpoint is recorded below, because the
    // checkpoint refers to it by ID only.
    runs.aiDirectorRuntime.modify([&run](AIDirectorRuntimeStore &store) { store.runs.prepend(run); });
    runs.saveDirectorRuntime();

    DirectorCheckpointReport report;
    report.runID = run.id;
    report.kind = AIDirectorCheckpointKind::chapterQueue;
    report.status = NORVELLETaskCheckpointStatus::completed;
    report.summary = directorRangeQueueSummary(start, target, planned);
    report.recoveryHint = u"从第%1章开始逐章推进；每章都必须经过提案差异和后续投影确认。"_s.arg(start);
    // Built from the bounds alone, for example "chapter-range-5-6", so two queues over the same
    // range share this ID although their run IDs differ.
    report.artifactID = u"chapter-range-%1-%2"_s.arg(start).arg(target);
    report.artifactKind = AIWorkflowArtifactKind::runtimeContract;
    report.taskCenterID = taskCenterID;
    report.workflowRunID = workflowRunID;
    report.targetFilePath = run.targetFilePath;
    runs.recordDirectorCheckpoint(report);
    return run.id;
}

bool startDirectorChapterRange(AppModel &model, const QString &request)
{
    // 1. Asking, hesitating or forbidding the director.
    if (containsRangePhrase(request.toLower(), kRangeRefusals))
        return false;
    // 2–3. The target and the start: both named ("把第5到6章都写完"), or the
    // target alone with the start where the writer stands.
    qint64 t = 0;
    qint64 u = 0;
    // A named span skips the look at the writer's position. For "把第5到6章都写完" the start is 5 and the
    // target 6, wherever the writer stands.
    if (const std::optional<DirectorChapterSpan> named = directorRequestedChapterSpan(request)) {
        u = named->first;
        t = named->last;
    } else {
        const std::optional<qint64> target = directorRangeTargetChapter(request);
        if (!target)
            return false;
        t = *target;
        u = directorRangeStartChapter(model, t);
    }
    // Catches a writer who is already past the target, such as a start of 9 for target 8. Nothing
    // has been written yet, so returning false leaves the request free for other handling.
    if (u < 1 || t < u)
        return false;
    // 4. The span and the plan.
    const qint64 span = t - u + 1;
    const QList<qint64> planned = directorRangePlannedChapters(u, t);
    // 5. The same queue is already being worked, whatever ran since (a
    // whole-chapter pipeline is no queue); another queue at work is
    // replaced below, so no queue is left at work that nothing drives.
    AIRunsTopic &runs = model.aiRuns();
    // A copy taken before the new run exists, so the sort leaves the store's order alone and the
    // new run cannot end up among those to cancel.
    QList<AIDirectorRuntimeRun> stored = runs.aiDirectorRuntime().runs;
    sortDirectorRunsNewestFirst(stored);
    QStringList replaced;
    for (const AIDirectorRuntimeRun &run : std::as_const(stored)) {
        const bool atWork =
            run.status == AIDirectorRuntimeStatus::running || run.status == AIDirectorRuntimeStatus::waitingReview;
        if (!atWork || !isDirectorQueueRun(run))
            continue;
        // The plan is compared as well as the target: a queue of 5 to 8 is not the same once the
        // writer's start has moved to 6. Only the newest queue at work can match, because an older
        // one is found after another has been put on the list, and then both are replaced. No run
        // has been changed when this returns.
        if (replaced.isEmpty() && run.targetChapterNumber == t && run.plannedChapterNumbers == planned)
            return true;
        replaced.append(run.id);
    }
    // 6–8. The workflow run, the task and the director run.
    const QString trimmed = TextUnits::trimmed(request);
    const QString goal = trimmed.isEmpty() ? u"推进到第%1章"_s.arg(t) : trimmed;
    TaskCenterTopic &center = model.taskCenter();
    // The task, the runs and the three checkpoints reach their files in one write each.
    TaskCenterTopic::SaveBatch saves(center);
    // The batches are named locals so that they last to the end of the function and cover every
    // call below. As unnamed temporaries they would end with their own statement.
    AIRunsTopic::SaveBatch runSaves(runs);
    DirectorRuntimeSaveBatch directorSaves(runs);
    // The workflow run comes first and the task second, because the director run is created with
    // the IDs of both.
    const QString workflowRunID = createChapterRangeWorkflowRun(model, goal, u, t, planned, span);
    QStringList plannedText;
    for (const qint64 n : planned)
        plannedText.append(QString::number(n));
    // The range is also stored as text values on the task; for 5 to 6 the planned chapters read
    // "5,6".
    const QString taskID = center.beginTask(NORVELLETaskKind::aiDirector, u"Director 多章节推进"_s, rangeLabel(u, t),
                                            model.aiProvider().modelName(), QString(),
                                            {{u"startChapter"_s, QString::number(u)},
                                             {u"targetChapter"_s, QString::number(t)},
                                             {u"plannedChapters"_s, plannedText.join(u',')}});
    const QString runID = createChapterRangeDirectorRun(model, goal, u, t, planned, span, taskID, workflowRunID);
    // Old queues are cancelled only after the new run is in place, and the reason text names the
    // range that takes over.
    for (const QString &id : std::as_const(replaced))
        runs.setDirectorRunStatus(id, AIDirectorRuntimeStatus::cancelled,
                                  u"已由第%1章到第%2章的新队列接替；这条队列不再推进。"_s.arg(u).arg(t));
    // 9. The first chapter's checkpoint.
    DirectorCheckpointReport report;
    report.runID = runID;
    report.kind = AIDirectorCheckpointKind::outline;
    // Pending, in contrast to the completed queue checkpoint recorded with the run: the queue
    // exists, but work on its first chapter has not begun.
    report.status = NORVELLETaskCheckpointStatus::pending;
    report.summary = u"下一步先处理第%1章：确认章纲、章节合同和正文候选入口。"_s.arg(u);
    report.recoveryHint = u"让 AI Router 先判断第%1章最小下一步；不要跳过提案差异连续写多章。"_s.arg(u);
    report.taskCenterID = taskID;
    report.workflowRunID = workflowRunID;
    report.targetFilePath = rangeQueueLabel(u, t);
    runs.recordDirectorCheckpoint(report);
    // 10–11. The task is the whole queue: finished at once.
    const QString message =
        planned.size() < span
            ? u"已建立第%1章到第%2章推进队列；本轮先跟踪前 %3 章，剩余章节等前段稳定后续接。"_s.arg(u).arg(t).arg(
                  planned.size())
            : u"已建立第%1章到第%2章推进队列；下一步从第%1章开始。"_s.arg(u).arg(t);
    // The task covers only the building of the queue, so it completes here while the director run
    // stays running. The event, the subtask and the status line carry the same message.
    center.completeTask(taskID, message);
    center.recordTaskWorkflowEvent(taskID, AIWorkflowActionOutcomeStatus::producedArtifact, u"任务完成"_s, message);
    center.updateTaskSubtask(taskID, AIWorkflowSubtaskStatus::succeeded, message);
    // Set after the other task calls, so this is the status text the function leaves behind.
    center.taskCenterStatus = u"任务完成："_s + message;
    return true;
}
