/*
 * Builds the fixed texts that ask a model for a logic review of seven items. One list of names and
 * descriptions supplies both the numbered lines of the section and the test for whether a prompt
 * already has it. A prompt is built or supplied first, then passed through
 * ensureDeepReviewChecklist, which returns it trimmed and with the section present.
 */
#include "skills/InspectionPrompts.h"

#include <algorithm>

#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

// Must stay identical to the heading text inside deepReviewChecklistBlock. If the two drift apart,
// the section is no longer recognised and gets appended again on each pass.
const QString kChecklistHeading = u"AI 深审固定 7 项"_s;

} // namespace

// The names double as search keys, so renaming one makes prompts that hold the old name count as
// incomplete. The number 7 is also written out in the surrounding texts and does not follow this
// list.
QList<DeepReviewChecklistItem> deepReviewChecklistItems()
{
    return {
        {u"主张缺证据"_s,
         u"凡涉及世界规则、历史责任、人物动机、制度后果、数字、价值判断或解释性结论，必须指出正文里的证据载体；没有证据就标出。"_s},
        {u"重复论述无递进"_s,
         u"同一观点跨段或跨场景重复出现时，检查是否新增证据、责任人、代价、反例、误判或行动后果；没有递进就标出。"_s},
        {u"逻辑跳跃"_s,
         u"相邻段落或段内推理必须有时间、因果、转折、举证、反证、决定、流程触发、物件转移或信息抵达；缺连接就标出。"_s},
        {u"因果倒置"_s, u"检查是否把结果写成原因，或先给结论再把后文材料硬解释成证据；倒置就标出。"_s},
        {u"概念定义与使用断层"_s,
         u"概念首次出现要有定义域、使用者、场景和接口；后文换义、偷换范围或忽略定义变化就标出。"_s},
        {u"论证链断裂"_s,
         u"默认顺序是证据 -> 推断 -> 选择 -> 后果；结论先于论据、跳过中间环或只有判断没有推导就标出。"_s},
        {u"AI式元评论/防御性写法"_s,
         u"检查需要指出的是、值得注意的是、这并不意味着、不能简单理解为、严格来说、从某种意义上、换句话说、更准确地说、并非完全、不是为了证明、这不是答案等句式；若不是公文/会议/角色自辩且不改变权力关系，就标出。"_s},
    };
}

QStringList deepReviewChecklistLines(const QList<DeepReviewChecklistItem> &items)
{
    QStringList lines;
    for (qsizetype i = 0; i < items.size(); ++i)
        lines.append(QString::number(i + 1) + u". "_s + items.at(i).name + u'：' + items.at(i).description);
    return lines;
}

QString deepReviewChecklistBlock()
{
    return u"### AI 深审固定 7 项\n\n必须逐项检查，不能合并成一句“整体没问题”。每一项都按同一格式输出：\n- 结论：通过 "
           u"/ 有风险 / "
           u"明确问题\n- 原句或段落：引用最短必要片段；没有问题写“未发现”\n- 为什么：说明链条在哪里成立或断开\n- "
           u"最小修法：给出可执行改法，不要重写全文\n\n固定 7 项：\n"_s +
           deepReviewChecklistLines(deepReviewChecklistItems()).join(u'\n') +
           u"\n\n输出格式：\n1. 本地报警理解：说明正则命中的词句只是报警，不等于最终判罪。\n2. AI 深审固定 7 "
           u"项：逐项输出上面的 7 项。\n3. 最小修复顺序：按影响正文理解的严重程度排序。\n4. "
           u"可保留项：指出哪些看似高危但因有物理来源、证据载体或角色自辩而可以保留。"_s;
}

QString ensureDeepReviewChecklist(const QString &text)
{
    const QString trimmed = TextUnits::trimmed(text);
    const QList<DeepReviewChecklistItem> items = deepReviewChecklistItems();
    // Needs the heading and every name, each as a plain substring. A prompt that lost one item
    // gets the whole section appended rather than the missing line. Running the function on its
    // own result changes nothing.
    const bool complete =
        trimmed.contains(kChecklistHeading) &&
        std::all_of(items.cbegin(), items.cend(), [&trimmed](const auto &item) { return trimmed.contains(item.name); });
    if (complete)
        return trimmed;
    return trimmed.isEmpty() ? deepReviewChecklistBlock() : trimmed + u"\n\n"_s + deepReviewChecklistBlock();
}

// Mentions the seven items without the exact heading, so ensureDeepReviewChecklist still appends
// the full section to this prompt.
QString builtInInspectionPromptFor(const QString &rulePackTitle)
{
    return u"使用当前本书规则包："_s + rulePackTitle +
           u"。\n\n任务：检验当前编辑区文本。不要重写全文，不要写入正文。\n\n输出：\n1. 设定/连续性问题\n2. "
           u"场景推进问题\n3. AI味和解释过量\n4. 逻辑深审：必须按固定 7 项逐项输出\n5. 缺少的具体动作或制度压力\n6. "
           u"最小修复建议"_s;
}
