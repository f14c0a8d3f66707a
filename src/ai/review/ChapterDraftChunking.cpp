/*
 * Builds a long chapter from several model calls, one per segment, and joins the answers. The free
 * functions pick a segment plan, build the prompts, derive length bounds and clean answers; the
 * run object strings them together, one call in flight at a time. start() prepares the plan and
 * context once, then sending and answering alternate until the plan is used up. Finished segments
 * feed the next prompt and its bounds, so their order matters. The joined text then goes through
 * at most two length repairs if the contract has a range. Each path sets its result fields before
 * the finished signal.
 */
#include "ai/review/ChapterDraftChunking.h"

#include <cmath>

#include "ai/gateway/ModelCall.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/ChapterCandidateGate.h"
#include "ai/review/ChapterCandidateParsing.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "skills/SkillsTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"

using namespace Qt::StringLiterals;

namespace {

// A segment prompt is the context block, the previous segment's tail (1400
// characters at most), the segment's duty and its length block.
constexpr qsizetype kSegmentPromptLimit = 30000;
// The 2000 held back cover what follows the context block: up to 1400 for the previous segment's
// tail, which leaves about 600 for headings, the segment's duty and its length block. Lengthening
// any of those texts means raising this reserve.
constexpr qsizetype kContextBlockLimit = kSegmentPromptLimit - 2000;

// The plans are built once and handed out by reference. The size of the list is the segment count
// used in the prompts, the progress text and the length bounds, so adding or removing an entry
// changes all of them together.
const QList<ChapterDraftSegment> &sixSegmentPlan()
{
    static const QList<ChapterDraftSegment> plan = {
        {u"开场与接口"_s,
         u"写出章节入口、核心人物进入场景、公共系统/战争或章节主冲突的第一层压力。必须立住本章钩子，不急着解释答案。"_s},
        {u"公开动作落地"_s,
         u"推进第一轮公共说明、系统改排、人物误判和现场阻力。让公开动作先改变人的路径，再暴露问题。"_s},
        {u"链条重排"_s, u"对照公开版、维护端残留和原始顺序，让证据账成形。必须写出至少一处被拆平的关键连接。"_s},
        {u"熟人余波"_s,
         u"把系统口径落到一个熟人、队列、复查、航路、学校或健康中心接口上。不要煽情，写具体损失和责任压力。"_s},
        {u"选择代价"_s, u"让核心人物在正式反馈、离线保存、提交或暂缓之间付出权限、关系或现场后果。"_s},
        {u"章末钩子"_s, u"收束到本章必须继承的记录、字段、低频、名单或权限变化，把下一章要处理的对象交出去。"_s},
    };
    return plan;
}

const QList<ChapterDraftSegment> &fiveSegmentPlan()
{
    static const QList<ChapterDraftSegment> plan = {
        {u"开场与制度压力"_s,
         u"写出章节入口、核心人物进入场景、公共系统或章节主冲突的第一层压力。必须立住本章钩子，不急着解释答案。"_s},
        {u"公开动作落地"_s, u"推进说明、告知、系统改排或任务执行的具体变化，让人物先被迫处理现实阻力。"_s},
        {u"侧窗与错误选择"_s,
         u"推进细纲中段的具体行动、阻断、争执和责任分摊。必须让主角做出一次会产生后果的错误选择。"_s},
        {u"证据落点"_s, u"把本章最重的证据、名单、签字、回执或旧账写到镜头里。"_s},
        {u"余波钩子"_s, u"收束到章末推进，留下下一章必须接住的对象。"_s},
    };
    return plan;
}

const QList<ChapterDraftSegment> &threeSegmentPlan()
{
    static const QList<ChapterDraftSegment> plan = {
        {u"开场钩子"_s, u"按细纲进入本章现场，立住人物动作、物理场景和第一层冲突。不要写成摘要。"_s},
        {u"核心碰撞"_s, u"推进本章主要冲突，让选择、责任和死亡账/证据账具体落地。"_s},
        {u"余波钩子"_s, u"完成本章章末推进，留下下一章要争夺或复核的对象。"_s},
    };
    return plan;
}

QString chapterHeading(const ChapterCandidateContract &contract)
{
    return contract.chapterDisplayLabel();
}

} // namespace

// Chooses by the upper end of the length range and by the outline's length in graphemes. A range
// of 5400-6600 gives five segments, since 6600 is above 5999 but not above 7599; with an outline
// of 6500 graphemes or more the same range gives six.
QList<ChapterDraftSegment> chunkedDraftSegmentPlan(const QString &outlineText, const ChapterCandidateContract &contract)
{
    // The range read from the outline only helps to choose the plan. It is not written back to the
    // contract, so the length bounds and the repair still treat such a chapter as having no range.
    std::optional<TargetLengthRange> range = contract.targetLengthRange;
    if (!range)
        range = targetLengthRange(outlineText);
    // Without a range only the outline's length decides, and the three-segment plan is out of
    // reach: a short outline alone does not prove a short chapter.
    const qsizetype outlineLength = TextUnits::graphemeCount(outlineText);
    if (!range)
        return outlineLength >= 6500 ? sixSegmentPlan() : fiveSegmentPlan();
    if (range->upper > 7599 || outlineLength >= 6500)
        return sixSegmentPlan();
    if (range->upper > 5999)
        return fiveSegmentPlan();
    // Three segments need both a modest range and a short outline. A range of 2700-3300 with an
    // outline of 3000 graphemes gets three, with one of 5500 graphemes it gets five.
    if (outlineLength < 5000)
        return threeSegmentPlan();
    return fiveSegmentPlan();
}

// Builds the part shared by all segment prompts of a run. Sections with a fixed cut are shortened
// up front; the outline and the writer's instruction are then cut further if the whole is still
// over the limit.
QString chunkedDraftContextBlock(const ChapterCandidateContract &contract, const QString &outlineText,
                                 const QString &handoffText)
{
    const QString handoff =
        TextUnits::isBlank(handoffText) ? u"暂无交接记录。"_s : TextUnits::graphemePrefix(handoffText, 3000);
    // A lambda, because the block is assembled a second time after a cut; only the task and the
    // outline differ between the two passes.
    const auto block = [&](const QString &task, const QString &outline) -> QString {
        return u"# 分段长章生成上下文\n\n## 章节\n- "_s + chapterHeading(contract) + u"\n- 体量目标："_s +
               contract.targetLength + u"\n\n## 本轮任务\n"_s + task + u"\n\n## 当前章细纲\n"_s + outline +
               u"\n\n## 交接记录\n"_s + handoff + u"\n\n## 必须推进或继承\n"_s +
               dashedLines(contract.requiredBeats, u"- 以章节细纲为准。"_s) + u"\n\n## 禁止项与红线\n"_s +
               dashedLines(contract.forbiddenMoves,
                           u"- 不改 canon；不写短句切片；不解释主题、情绪和设定；不输出标题、清单或元说明。"_s) +
               u"\n\n## Story Bible 摘要\n"_s + TextUnits::graphemePrefix(contract.storyBibleSnapshot, 1600) +
               u"\n\n## 本书规则 / 风格 / 去 AI 快照\n"_s + TextUnits::graphemePrefix(contract.canonSnapshot, 2200) +
               u"\n\n## 本书风格补充\n"_s + TextUnits::graphemePrefix(contract.styleSnapshot, 1800) +
               u"\n\n## 当前正文末段\n"_s + contract.currentExcerpt;
    };
    // Every segment prompt must stay within kSegmentPromptLimit: when the
    // block with everything at its cut would leave no room for the previous
    // segment's tail and the length block, the outline gives way first, then
    // the writer's instruction.
    QString outline = TextUnits::graphemePrefix(outlineText, 12000);
    QString task = contract.userPrompt;
    QString text = block(task, outline);
    // Measured in graphemes like the cuts below, so that the excess can be subtracted directly
    // from a section's length.
    qsizetype excess = TextUnits::graphemeCount(text) - kContextBlockLimit;
    if (excess > 0) {
        const qsizetype outlineLength = TextUnits::graphemeCount(outline);
        // With 3000 graphemes too many and an outline of 12000, the outline shrinks to 9000 and
        // the instruction stays whole. With an outline of only 2000 it becomes empty and the
        // remaining 1000 come off the end of the instruction.
        outline = TextUnits::graphemePrefix(outline, std::max<qsizetype>(0, outlineLength - excess));
        // Subtracts what was really removed, which is less than the excess when the outline was
        // too short to absorb it.
        excess -= outlineLength - TextUnits::graphemeCount(outline);
        if (excess > 0)
            task = TextUnits::graphemePrefix(task, std::max<qsizetype>(0, TextUnits::graphemeCount(task) - excess));
        text = block(task, outline);
    }
    return text;
}

// The segment number counts from 1. The instruction priority block comes before the segment rules.
QString chunkedSegmentSystemPrompt(int segment, int segmentCount, const QString &instructionPriority)
{
    return u"你是 Norvelle 的长章分段正文生成器。你正在写完整章节的第 "_s + QString::number(segment) + u'/' +
           QString::number(segmentCount) + u" 段。\n\n"_s + instructionPriority +
           u"\n\n分段规则：\n"
           u"- 只输出本段小说正文，不输出标题、清单、解释、代码块或“第几段”字样。\n"
           u"- 本段必须能和上一段自然接续；如果是第一段，直接进入正文现场。\n"
           u"- 不要把整章压缩成摘要；用场面、动作、对白、物件、名单、回执、签字、波形和身体反应推进。\n"
           u"- 不用短句切片制造克制感；自然段要承载连续动作、误判、阻力和余波。\n"
           u"- 不向读者解释主题、情绪和设定；把判断写成具体后果。\n"
           u"- 如果本章涉及死亡，死亡必须有镜头、责任分摊和后续字段，不写成空泛数字。\n"
           u"- 输出本段后停下，等待下一段继续。"_s;
}

// Spreads what is left of the chapter over the segments still to write, counting what the finished
// ones really hold, so a long or short segment is evened out by the later ones. None when the
// contract has no range.
std::optional<SegmentLengthBounds> chunkedSegmentLengthBounds(const ChapterCandidateContract &contract,
                                                              const QStringList &finished, int segmentCount)
{
    if (!contract.targetLengthRange)
        return std::nullopt;
    const qint64 lo = contract.targetLengthRange->lower;
    const qint64 hi = contract.targetLengthRange->upper;
    // Blank characters are not counted, so the separator used for joining has no influence on the
    // figure.
    const qint64 written = TextUnits::nonBlankCharacterCount(finished.join(u"\n\n"_s));
    const qint64 remaining = segmentCount - finished.size();
    // Keeps the division below valid even when the finished segments already fill the plan.
    const qint64 remainingAtLeastOne = std::max<qint64>(1, remaining);
    const qint64 mid = std::max<qint64>(1, (lo + hi) / 2);
    // Rounds up, so the shares together reach the midpoint: 2221 characters over two segments give
    // 1111 each. Once the text has passed the midpoint the share is 0 and the floor of 120 takes
    // over.
    const qint64 share = (std::max<qint64>(0, mid - written) + remainingAtLeastOne - 1) / remainingAtLeastOne;
    const bool last = remaining <= 1;
    // Segments before the last aim at 78 % of their share, which keeps room in hand; the last one
    // aims at everything still missing.
    const double factor = last ? 1.0 : 0.78;
    const qint64 aim = std::max<qint64>(120, qint64(std::floor(factor * double(share))));
    const qint64 slack = last ? 220 : 150;
    // For 2700-3300 in three segments, the first has a share of 1000, an aim of 780 and so bounds
    // of 630-930. If 2000 are written before the last, its aim is 1000, but the lower bound drops
    // from 780 to 700, which is exactly what the chapter still needs to reach 2700.
    const qint64 lower = std::max<qint64>(120, std::min(aim - slack, std::max<qint64>(0, lo - written)));
    // The upper bound is held to the room left under the chapter's maximum, yet stays at least 80
    // above the lower one so the span never collapses or turns around. With 3400 of 3300 already
    // written, the last segment still gets 120-200.
    const qint64 upper = std::max(lower + 80, std::min(aim + slack, std::max(hi - written, lower + 80)));
    return SegmentLengthBounds{lower, upper, written, remainingAtLeastOne};
}

// States the bounds as a hard contract, or gives only general advice when there are none.
QString chunkedSegmentLengthBlock(const ChapterCandidateContract &contract, const QStringList &finished,
                                  int segmentCount)
{
    const std::optional<SegmentLengthBounds> bounds = chunkedSegmentLengthBounds(contract, finished, segmentCount);
    if (!bounds) {
        return u"- 写成正式小说正文片段，建议 1500—2300 个中文字符；目标较长的章节不要压缩成短样章。\n"
               u"- 如果细纲信息密度高，可以写到本轮 token 上限附近，但必须在服务商 120 秒网关限制内返回。\n"
               u"- 不要为了省字数跳过人物动作、对白冲突、死亡账或证据账。"_s;
    }
    // Dereferencing needs no check of its own: bounds exist only when the contract has a range.
    const TargetLengthRange &range = *contract.targetLengthRange;
    return u"- 整章目标："_s + contract.targetLength + u"；本地验收允许 "_s + QString::number(range.lower) + u'-' +
           QString::number(range.upper) + u" 个非空白字符，超出即视为没有遵循目标设定。\n- 当前已生成约 "_s +
           QString::number(bounds->written) + u" 个非空白字符，剩余 "_s + QString::number(bounds->remaining) +
           u" 段。\n- 本段硬性长度合约："_s + QString::number(bounds->lower) + u'-' + QString::number(bounds->upper) +
           u" 个非空白中文字符；超过上限就是失败，宁可少写，也不要把后续场面提前写完。\n"
           u"- 最后一段必须把整章总量收束到验收范围内，不要为了完整性额外展开新场面。\n"
           u"- 即使细纲信息密度高，也必须优先满足整章字数目标。\n"
           u"- 不要为了省字数跳过人物动作、对白冲突、死亡账或证据账。"_s;
}

// The segment counts from 1 and must lie within the plan. Only the end of the latest segment is
// carried over, not the earlier text, so the prompt does not grow with the chapter.
QString chunkedSegmentPrompt(const QString &contextBlock, const QStringList &finished, int segment,
                             const QList<ChapterDraftSegment> &plan, const QString &lengthBlock)
{
    const QString tail =
        finished.isEmpty() ? u"无，当前是第一段。"_s : TextUnits::graphemeSuffix(finished.last(), 1400);
    const ChapterDraftSegment &part = plan.at(segment - 1);
    return contextBlock + u"\n\n## 已完成片段数量\n"_s + QString::number(finished.size()) + u"\n\n## 上一片段末尾\n"_s +
           tail + u"\n\n## 本轮片段职责\n- 片段："_s + QString::number(segment) + u'/' + QString::number(plan.size()) +
           u"\n- 名称："_s + part.name + u"\n- 任务："_s + part.task + u"\n\n## 输出长度\n"_s + lengthBlock;
}

// The first paragraph keeps its "　　" indent like every other one: trimming
// it off would put each segment's opening at the margin.
QString cleanChunkedModelOutput(const QString &answer)
{
    QString text = TextUnits::trimmedKeepingIndent(answer);
    // Fences are removed throughout the text, but only when the answer opens with one. The test
    // looks past the indent, which the text itself keeps.
    if (TextUnits::trimmedView(text).startsWith(u"```"_s)) {
        // The longer marker has to go first; otherwise removing the bare fence would leave the
        // word "markdown" in the chapter.
        text.replace(u"```markdown"_s, QString());
        text.replace(u"```"_s, QString());
        text = TextUnits::trimmedKeepingIndent(text);
    }
    // Each prefix is tested once, in list order, against the text left by the previous ones. An
    // answer starting with a "以下是…" line followed by a "第2段" line therefore loses both.
    for (const QString &prefix :
         {u"以下是"_s, u"根据你的要求"_s, u"本段正文"_s, u"第1段"_s, u"第2段"_s, u"第3段"_s, u"第4段"_s}) {
        if (!TextUnits::trimmedView(text).startsWith(prefix))
            continue;
        const qsizetype lineBreak = text.indexOf(u'\n');
        // Without a line break the opening words and the prose share one line, so the answer is
        // left as it is rather than emptied.
        if (lineBreak >= 0)
            text = TextUnits::trimmedKeepingIndent(QStringView(text).mid(lineBreak + 1));
    }
    return text;
}

// Segments that trim to nothing are skipped, so they leave no extra blank lines. An empty result
// tells the callers that nothing usable was written.
QString joinChunkedSegments(const QStringList &segments)
{
    QStringList kept;
    for (const QString &segment : segments) {
        const QString trimmed = TextUnits::trimmedKeepingIndent(segment);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(u"\n\n"_s);
}

QString chapterLengthRepairSystemPrompt()
{
    return u"你是 Norvelle 的章节长度合约修复器。你的唯一目标是把候选正文改到指定字数范围内。\n"
           u"只输出完整小说正文。不要输出标题、说明、分析、项目符号或代码块。\n"
           u"字数目标是硬约束，超过或低于范围都视为失败。"_s;
}

// Meant for a count outside the range: above the upper end it asks for cutting, otherwise for
// expanding. The model is aimed at the midpoint, 3000 for 2700-3300, to leave a margin on both
// sides.
QString chapterLengthRepairPrompt(const ChapterCandidateContract &contract, const QString &text, qint64 count)
{
    const TargetLengthRange range = contract.targetLengthRange.value_or(TargetLengthRange{});
    const QString task = count > range.upper ? u"压缩"_s : u"扩写"_s;
    return u"# 长度合约修复\n\n## 章节\n- "_s + chapterHeading(contract) + u"\n- 原始体量目标："_s +
           contract.targetLength + u"\n- 本地验收范围："_s + QString::number(range.lower) + u'-' +
           QString::number(range.upper) + u" 个非空白字符\n- 当前候选："_s + QString::number(count) +
           u" 个非空白字符\n- 本轮任务："_s + task + u"为约 "_s + QString::number((range.lower + range.upper) / 2) +
           u" 个非空白字符，必须落入验收范围\n\n## 修复规则\n"
           u"- 只输出修复后的完整小说正文，不输出标题、清单、解释、代码块或“以下是”。\n"
           u"- 不改变 canon、人物关系、证据落点、章末钩子和本章核心事件顺序。\n"
           u"- 如果需要压缩，优先合并解释性句子、删掉重复动作和重复心理说明，保留关键对白与证据。\n"
           u"- 如果需要扩写，只补必要动作、对白阻力和物件细节，不新增支线。\n"
           u"- 输出必须是完整章节候选，不能只输出修改说明或差异。\n\n## 当前候选正文\n"_s +
           TextUnits::graphemePrefix(text, 18000);
}

// Works on a copy, so the client used for the segments keeps its own limits. The time allowed
// grows with the token budget: 4800 tokens give about 142, 8000 about 200.
OpenAIResponsesClient chapterLengthRepairClient(const OpenAIResponsesClient &client, int effectiveMaxOutputTokens)
{
    OpenAIResponsesClient repair = client;
    const qint64 budget = std::clamp<qint64>(effectiveMaxOutputTokens, 4800, 8000);
    repair.maxOutputTokens = budget;
    repair.requestTimeoutOverride = std::min(std::max(double(budget) / 55.0 + 55.0, 45.0), 240.0);
    return repair;
}

// ---- The run

ChunkedChapterDraftRun::ChunkedChapterDraftRun(AppModel &model, ChapterCandidateContract contract,
                                               OpenAIResponsesClient client, CancellationToken token, QString taskID,
                                               PromptRunStart requestStart, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_contract(std::move(contract))
    , m_client(std::move(client))
    , m_token(std::move(token))
    , m_taskID(std::move(taskID))
    , m_requestStart(std::move(requestStart))
{}

// The plan must exist before the first send, which reads its first entry. Outline, handoff and
// instruction priority are read once here, so all segments work from the same state even if the
// project changes during the run.
void ChunkedChapterDraftRun::start()
{
    const QString outline = currentChapterOutlineText(m_model);
    const QString handoff = currentChapterHandoffText(m_model);
    m_plan = chunkedDraftSegmentPlan(outline, m_contract);
    m_contextBlock = chunkedDraftContextBlock(m_contract, outline, handoff);
    m_instructionPriority = m_model.skills().instructionPriorityPromptBlock();
    sendSegment();
}

// The segment number follows from the count of finished answers; there is no separate counter to
// keep in step. At least one plan entry must still be open when this is called.
void ChunkedChapterDraftRun::sendSegment()
{
    const int segment = int(m_finished.size()) + 1;
    const int count = int(m_plan.size());
    const ChapterDraftSegment &part = m_plan.at(segment - 1);
    const QString progress =
        u"长章分段生成 "_s + QString::number(segment) + u'/' + QString::number(count) + u'：' + part.name;
    m_model.aiRuns().heartbeatActiveAIModelRequest(progress);
    const int shownLimit = std::clamp(m_model.aiRuns().effectiveMaxOutputTokens(), 1000, 1200);
    m_model.taskCenter().appendTaskLog(
        m_taskID, progress + u"，输出上限 "_s + QString::number(shownLimit) + u" token。"_s, u"分段生成"_s,
        NORVELLETaskLogLevel::info, NORVELLETaskEventPhase::execute, QString());
    // The prompt and the start mark are kept as members because the history entry is written only
    // when the answer arrives.
    m_prompt = chunkedSegmentPrompt(m_contextBlock, m_finished, segment, m_plan,
                                    chunkedSegmentLengthBlock(m_contract, m_finished, count));
    m_callStart = m_model.history().promptRunStart();
    m_call = m_client.send(chunkedSegmentSystemPrompt(segment, count, m_instructionPriority), m_prompt, m_token, this);
    connect(m_call, &ModelCall::finished, this, &ChunkedChapterDraftRun::segmentEnded);
}

// Handles the answer to one segment: a failure ends the run, a success is recorded and leads to
// the next segment or to assembly.
void ChunkedChapterDraftRun::segmentEnded()
{
    // The result is taken out before the call object is released. deleteLater is used because this
    // slot runs from that object's own signal.
    const Expected<ModelAnswer, GatewayError> result = m_call->result();
    m_call->deleteLater();
    m_call = nullptr;
    // Computed before the answer is appended; afterwards it would name the next segment.
    const int segment = int(m_finished.size()) + 1;
    if (!result) {
        // Marks a stop by the user apart from a real failure, whether it shows in the token or in
        // the error.
        m_stopped = m_token.isCancelled() || result.error().isCancellation();
        const GatewayError &error = result.error();
        // An error in segment 4 still delivers segments 1 to 3 as a partial result. The run counts
        // as failed only when nothing readable has been written yet.
        const QString partial = joinChunkedSegments(m_finished);
        if (partial.isEmpty()) {
            m_error = error;
            m_errorMessage = error.displayText();
            return end(Ending::failed);
        }
        m_partialText = partial;
        m_errorMessage = u"分段生成 "_s + QString::number(segment) + u'/' + QString::number(m_plan.size()) +
                         u" 失败："_s + m_model.aiProvider().describeAIProviderError(error);
        return end(Ending::partial);
    }
    const QString cleaned = cleanChunkedModelOutput(result->text);
    m_model.history().appendPromptHistory(u"章节分段生成 "_s + QString::number(segment) + u'/' +
                                              QString::number(m_plan.size()),
                                          m_plan.at(segment - 1).task, m_prompt, cleaned, QString(), m_callStart);
    // An answer that cleans to nothing still counts as a finished segment
    // and drops out at assembly.
    m_finished.append(cleaned);
    // The token is checked here only while segments are still to be sent. After the last one,
    // assembly decides whether a stop still matters.
    if (m_finished.size() < m_plan.size()) {
        if (m_token.isCancelled())
            return stopWithFinishedSegments();
        return sendSegment();
    }
    assemble();
}

// Stop between two segments: what was written is kept, nothing more is sent.
void ChunkedChapterDraftRun::stopWithFinishedSegments()
{
    m_stopped = true;
    m_partialText = joinChunkedSegments(m_finished);
    m_errorMessage = u"分段生成 "_s + QString::number(m_finished.size() + 1) + u'/' + QString::number(m_plan.size()) +
                     u" 失败：用户已停止生成"_s;
    // Finished segments can all have cleaned to nothing; then there is no partial text to offer
    // and the stop is reported as a cancellation error.
    if (m_partialText.isEmpty()) {
        m_error = GatewayError(CancellationError{});
        m_errorMessage = m_error.displayText();
        return end(Ending::failed);
    }
    end(Ending::partial);
}

// Completes at once when there is no range or the count already fits, even if a stop has come in
// meanwhile, since no further call is needed. A stop matters only when a repair would have to be
// sent.
void ChunkedChapterDraftRun::assemble()
{
    const QString assembled = joinChunkedSegments(m_finished);
    if (!m_contract.targetLengthRange)
        return complete(assembled);
    m_range = *m_contract.targetLengthRange;
    m_repairText = assembled;
    m_repairCount = TextUnits::nonBlankCharacterCount(assembled);
    if (m_range.contains(m_repairCount))
        return complete(assembled);
    if (m_token.isCancelled())
        return stopWithFinishedSegments();
    m_repairAttempt = 1;
    sendLengthRepair();
}

// Serves both attempts. It reads the current text and count, so the second attempt works on the
// result of the first and may ask for the opposite, expanding what was cut too far.
void ChunkedChapterDraftRun::sendLengthRepair()
{
    const QString attempt = QString::number(m_repairAttempt);
    m_model.taskCenter().appendTaskLog(
        m_taskID,
        u"长度合约修复 "_s + attempt + u"/2：当前 "_s + QString::number(m_repairCount) + u"，目标 "_s +
            QString::number((m_range.lower + m_range.upper) / 2) + u"，允许 "_s + QString::number(m_range.lower) +
            u'-' + QString::number(m_range.upper) + u"。"_s,
        u"长度合约"_s, NORVELLETaskLogLevel::warning, NORVELLETaskEventPhase::execute, QString());
    m_prompt = chapterLengthRepairPrompt(m_contract, m_repairText, m_repairCount);
    m_callStart = m_model.history().promptRunStart();
    const OpenAIResponsesClient client =
        chapterLengthRepairClient(m_client, m_model.aiRuns().effectiveMaxOutputTokens());
    m_call = client.send(chapterLengthRepairSystemPrompt(), m_prompt, m_token, this);
    connect(m_call, &ModelCall::finished, this, &ChunkedChapterDraftRun::lengthRepairEnded);
}

// Ends the run after a stop, a failed call, a fitting text or the second attempt; only a first
// attempt that misses the range leads to another send.
void ChunkedChapterDraftRun::lengthRepairEnded()
{
    const Expected<ModelAnswer, GatewayError> result = m_call->result();
    m_call->deleteLater();
    m_call = nullptr;
    const QString attempt = QString::number(m_repairAttempt) + u"/2"_s;
    // Stop keeps the assembled chapter as a partial result; it is never thrown away.
    if (m_token.isCancelled() || (!result && result.error().isCancellation())) {
        m_stopped = true;
        m_partialText = m_repairText;
        m_errorMessage = u"长度合约修复 "_s + attempt + u" 已停止：用户已停止生成"_s;
        return end(Ending::partial);
    }
    // A failed repair (a gateway time-out outlasting the provider, say)
    // keeps the text from before the attempt, with a warning.
    if (!result) {
        const QString message = m_model.aiProvider().describeAIProviderError(result.error());
        m_model.taskCenter().appendTaskLog(m_taskID, u"长度合约修复 "_s + attempt + u" 失败："_s + message,
                                           u"长度合约"_s, NORVELLETaskLogLevel::warning,
                                           NORVELLETaskEventPhase::execute, QString());
        m_lengthRepairFailure = message;
        return complete(m_repairText);
    }
    const QString cleaned = cleanChunkedModelOutput(result->text);
    // Must be read before the count is updated below, because it describes what this attempt was
    // asked to do.
    const QString task = m_repairCount > m_range.upper ? u"压缩"_s : u"扩写"_s;
    m_model.history().appendPromptHistory(u"章节长度合约修复 "_s + attempt,
                                          task + u"到 "_s + QString::number(m_range.lower) + u'-' +
                                              QString::number(m_range.upper),
                                          m_prompt, cleaned, QString(), m_callStart);
    // A blank answer leaves the previous text in place. The recount then gives the same figure,
    // still out of range, so a blank first answer leads to the second attempt.
    if (!TextUnits::isBlank(cleaned))
        m_repairText = cleaned;
    m_repairCount = TextUnits::nonBlankCharacterCount(m_repairText);
    if (m_repairAttempt == 1 && !m_range.contains(m_repairCount)) {
        if (m_token.isCancelled()) {
            m_stopped = true;
            m_partialText = m_repairText;
            m_errorMessage = u"长度合约修复 2/2 已停止：用户已停止生成"_s;
            return end(Ending::partial);
        }
        m_repairAttempt = 2;
        return sendLengthRepair();
    }
    // Reached with a fitting text or after the second attempt; in the latter case the text is
    // delivered whatever its length.
    complete(m_repairText);
}

// Records the whole chapter as one more history entry beside those of the single calls. It uses
// the start mark handed to the constructor, not that of the latest call.
void ChunkedChapterDraftRun::complete(const QString &text)
{
    m_text = text;
    m_model.history().appendPromptHistory(u"章节分段合成"_s, u"合成 "_s + chapterHeading(m_contract) + u"正文候选"_s,
                                          m_contextBlock, text, QString(), m_requestStart);
    end(Ending::completed);
}

// The one exit of the run. The ending and all result fields must be set before the signal, as
// receivers may read them right away, and callers return directly afterwards so that nothing more
// is sent.
void ChunkedChapterDraftRun::end(Ending ending)
{
    m_ending = ending;
    Q_EMIT finished();
}
