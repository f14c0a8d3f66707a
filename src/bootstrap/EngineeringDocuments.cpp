/*
 * Builds Markdown in memory by two routes. Fixed line tables with named places go through
 * composed(), which fills in the project title, source path, purpose or outline extract. The
 * consolidated tables are instead appended block by block from what the prepared outline returns
 * for each block specification. engineeringDocuments() ties both together: it prepares the outline
 * once, hands the same object to every builder that needs it, lists thirteen documents and then
 * adds the topic documents. The only shared state is constant tables and lists built once on first
 * use, so adding a document or block means editing data rather than control flow.
 */
#include "bootstrap/EngineeringDocuments.h"

#include <span>

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Every document is one table of lines, joined with LF. A line may hold the
// places "{title}", "{source}", "{purpose}" and "{extract}", filled in one
// pass (what is filled in is never read for places again).
using Lines = std::span<const QStringView>;

// Values for one composed() call. Callers use designated initializers, which must follow this
// field order, and a field they leave out stays an empty string, so its place disappears from the
// output.
struct Places {
    QString title;
    QString source;
    QString purpose;
    QString extract;
};

// Copies each line piece by piece, swapping known places for their values. The line feed goes
// before every line but the first, so the result ends without one unless the last line is empty:
// {"# {title}", ""} with title "T" gives "# T" plus one line feed.
QString composed(Lines lines, const Places &places)
{
    // Maps each token to the Places field that replaces it. A new place needs both a field and an
    // entry here; a token without an entry is copied to the output as ordinary text. Every token
    // ends in "}", so none is a prefix of another and the order of entries does not matter.
    static constexpr std::pair<QStringView, QString Places::*> kPlaces[] = {
        {u"{title}", &Places::title},
        {u"{source}", &Places::source},
        {u"{purpose}", &Places::purpose},
        {u"{extract}", &Places::extract},
    };
    QString text;
    bool first = true;
    for (const QStringView line : lines) {
        if (!first)
            text.append(u'\n');
        first = false;
        // Everything before `from` has already been copied or replaced. It only moves forward, and
        // each round of the loop passes at least the brace it found, so the loop ends.
        qsizetype from = 0;
        while (from < line.size()) {
            const qsizetype open = line.indexOf(u'{', from);
            if (open < 0)
                break;
            bool filled = false;
            for (const auto &[token, member] : kPlaces) {
                if (line.sliced(open).startsWith(token)) {
                    // The value goes straight to the output and the scan resumes behind the token
                    // in the template line. A title of "A{source}" therefore appears literally,
                    // and braces inside an outline extract cannot trigger another replacement.
                    text.append(line.sliced(from, open - from)).append(places.*member);
                    from = open + token.size();
                    filled = true;
                    break;
                }
            }
            // An unknown brace is copied alone, and the search continues right behind it instead
            // of at the next "}". In "{x}{title}" the first round copies "{", the second finds the
            // brace at index 3, copies "x}" and fills in the title.
            if (!filled) {
                text.append(line.sliced(from, open + 1 - from));
                from = open + 1;
            }
        }
        // Copies what follows the last place, or the whole line when it has none. After a place at
        // the very end `from` equals the line size, which sliced() accepts and answers with an
        // empty view.
        text.append(line.sliced(from));
    }
    return text;
}

// ---------------------------------------------------------------- fixed documents

constexpr QStringView kEntryOverviewLines[] = {
    u"# 项目入口总览",
    u"",
    u"项目：{title}",
    u"来源主纲要：`{source}`",
    u"",
    u"> 主纲要功能是可进化的。每次补细主纲要后，都可以把新增的规则、阶段目标、章节参数和题材护栏同步到当前 vault "
    u"的集中设定入口。",
    u"",
    u"## 当前入口",
    u"",
    u"- 主纲要：`{source}`",
    u"- 世界 / 制度 / 日常入口：`00_大纲与设定/世界与制度总表.md`",
    u"- 人物 / 关系 / 弧光入口：`00_大纲与设定/人物系统总表.md`",
    u"- 人物关系索引：`00_大纲与设定/人物关系图谱.md`",
    u"- 章节状态与继承：`00_大纲与设定/交接记录.md`",
    u"",
    u"## 执行提醒",
    u"",
    u"- 先补主纲要，再同步集中设定入口和本书规则包；不要让临时摘录文件重新成为 canon。",
    u"- 设定入口属于主纲要的同步层，不是新的独立 canon；权威仍然在主纲要、作者确认和本书规则包。",
    u"- 资料库只作核对来源，不能自动升格成正文设定。",
};

// The title is the only place here, so the outline has no influence on this text. Each lone "- "
// is an empty list item to be filled in later.
constexpr QStringView kHandoffLines[] = {
    u"# {title} 交接记录",
    u"",
    u"## 已确认 canon",
    u"",
    u"- ",
    u"",
    u"## 未回收钩子",
    u"",
    u"- ",
    u"",
    u"## 人物状态",
    u"",
    u"- ",
    u"",
    u"## 下一步约束",
    u"",
    u"- ",
};

// Like the handoff record and the chapter template, this depends on the project title alone; the
// same title gives the same text for any outline.
constexpr QStringView kResearchLibraryLines[] = {
    u"# 资料库说明",
    u"",
    u"项目：{title}",
    u"",
    u"> 资料库不是 canon，也不是超大 "
    u"`SKILL.md`；只有被作者确认并写入主纲要、设定入口、交接记录或正文的内容，才算进入小说。",
    u"",
    u"## 待整理",
    u"",
    u"暂无写作资料。请从左侧活动栏“资料库”导入 PDF、图片、网页、文本或剪贴板资料。",
    u"",
    u"## 可参考",
    u"",
    u"- ",
    u"",
    u"## 候选设定",
    u"",
    u"- ",
    u"",
    u"## 已吸收",
    u"",
    u"- ",
    u"",
    u"## 暂存",
    u"",
    u"- ",
};

constexpr QStringView kChapterTemplateLines[] = {
    u"# {title} 章节模板",
    u"",
    u"## 细纲模板",
    u"",
    u"- 本章功能：",
    u"- 目标字数 / 体量目标：",
    u"- 连续钩子：",
    u"- 场景安排：",
    u"- 信息投放：",
    u"- 人物关系变化：",
    u"- 代价或选择：",
    u"- 禁止发散：",
    u"",
    u"## 正文模板",
    u"",
    u"正文只写场景，不解释设定。",
    u"",
    u"## 交接模板",
    u"",
    u"- 已确认 canon：",
    u"- 已变更 canon：",
    u"- 人物状态：",
    u"- 关系状态：",
    u"- 下一章钩子：",
    u"- 下一章约束：",
    u"- 明确排除项：",
};

// ---------------------------------------------------------------- keyword sheets

struct KeywordSheet {
    // Both fields are views of constexpr arrays that live as long as the program, so a sheet owns
    // nothing and can be copied freely. An array given to a sheet must have static storage too.
    Lines lines; // head, "{extract}", tail
    Lines keywords;
};

// Passed to linesForKeywords() for all four keyword sheets; changing it changes each of them.
constexpr qsizetype kKeywordSheetLimit = 3200;

// "{extract}" stands alone on its line with an empty line on both sides. An extract of several
// lines thus stays apart from the headings around it, which the other sheets rely on as well.
constexpr QStringView kRelationshipLines[] = {
    u"# 人物关系图谱",
    u"",
    u"## 从主纲要抽取",
    u"",
    u"{extract}",
    u"",
    u"## 人物关系表",
    u"",
    u"| 人物 A | 关系 | 人物 B | 证据 / 章节 | 当前状态 | 后续变化 |",
    u"| --- | --- | --- | --- | --- | --- |",
    u"|  |  |  |  |  |  |",
    u"",
    u"## 关系图草稿",
    u"",
    u"```mermaid",
    u"graph TD",
    u"  A[人物A] -->|关系| B[人物B]",
    u"```",
    u"",
    u"## 人工确认",
    u"",
    u"- ",
};
constexpr QStringView kRelationshipKeywords[] = {u"人物", u"角色", u"主角", u"关系", u"阵营",
                                                 u"动机", u"欲望", u"亲属", u"同盟", u"敌对"};
constexpr KeywordSheet kRelationshipSheet = {kRelationshipLines, kRelationshipKeywords};

constexpr QStringView kConstraintLines[] = {
    u"# AI 约束清单",
    u"",
    u"## 从主纲要抽取的禁区",
    u"",
    u"{extract}",
    u"",
    u"## 通用约束",
    u"",
    u"- 不擅自把参考资料写成 canon。",
    u"- 不擅自扩展世界规则、人物关系和结局方向。",
    u"- 不用设定论文替代场景。",
    u"- 不让角色用台词解释作者设定。",
    u"- 不用短句切片制造克制感；普通叙述必须用自然段承载动作、观察、误判和后果。",
    u"- 不用解释性、说教式旁白替读者归纳主题、情绪和设定；必须通过情节、对白、具体阻碍、选择和余波推动。",
    u"- 第一章、卷首章和完整章节不能写成短样章；去掉解释后要用场面、关系变化、熟脸、物件和余波补足叙事重量。",
    u"- 不用跨城上帝视角、未来角色闪现、导师档案或百科段落来假装宏大，除非主纲要明确要求。",
    u"- 不输出“当然、以下是、总之”等工作说明。",
};
constexpr QStringView kConstraintKeywords[] = {u"禁", u"不要", u"不能", u"禁止", u"边界", u"风险", u"防跑偏", u"排除"};
constexpr KeywordSheet kConstraintSheet = {kConstraintLines, kConstraintKeywords};

// The checklist names files that are produced further down, such as `章节任务与锚点.md` from the topic
// list. Renaming one of those documents means changing its name here too, since nothing links the
// two.
constexpr QStringView kDraftingLines[] = {
    u"# 正文执行清单",
    u"",
    u"## 从主纲要抽取的施工规则",
    u"",
    u"{extract}",
    u"",
    u"## 起草前",
    u"",
    u"- [ ] 已重新读取当前启用的 Skills、项目规则、主纲/章节任务和风格/去 AI 文件。",
    u"- [ ] 已读取主纲要、`世界与制度总表.md`、`人物系统总表.md`、`章节任务与锚点.md` 和交接记录。",
    u"- [ ] 已确认本章目标字数 / 体量目标；如果主纲要未给出，先补一个字数范围再生成正文。",
    u"- [ ] 已确认本章功能和禁止发散项。",
    u"- [ ] 已确认本章只投放必要信息。",
    u"- [ ] 若是第一章或卷首章，已确认 3 到 5 个可继承的场面转折、反复人脸、物件、制度压力和下一章状态。",
    u"",
    u"## 定稿前",
    u"",
    u"- [ ] 场景推动了关系或代价。",
    u"- [ ] 没有解释腔和设定堆叠。",
    u"- [ ] 没有短句切片节奏。",
    u"- [ ] 解释性/说教式内容已转成情节、对白、具体阻碍、选择和余波。",
    u"- [ ] 完整章节没有被改成短小、干净但单薄的展示稿。",
    u"- [ ] 已更新交接记录或记忆增量。",
};
constexpr QStringView kDraftingKeywords[] = {u"每章", u"施工", u"场景", u"细纲", u"正文", u"钩子",
                                             u"推进", u"文风", u"视角", u"字数", u"体量", u"目标字数"};
constexpr KeywordSheet kDraftingSheet = {kDraftingLines, kDraftingKeywords};

constexpr QStringView kReviewLines[] = {
    u"# 改稿审查模板",
    u"",
    u"## 从主纲要抽取的文风要求",
    u"",
    u"{extract}",
    u"",
    u"## 审查维度",
    u"",
    u"1. 设定连续性",
    u"2. 人物动机",
    u"3. 场景推进",
    u"4. AI 味和解释腔",
    u"5. 项目边界与设定入口一致性",
    u"6. 下一章交接",
};
constexpr QStringView kReviewKeywords[] = {u"文风", u"风格", u"叙事", u"语气", u"视角", u"节奏", u"表达"};
constexpr KeywordSheet kReviewSheet = {kReviewLines, kReviewKeywords};

// Turns the static views into owned strings, because linesForKeywords() is given a QStringList
// both here and for topics. The cast is needed since a span's size is unsigned while Qt sizes are
// signed.
QStringList wordList(Lines words)
{
    QStringList list;
    list.reserve(qsizetype(words.size()));
    for (const QStringView word : words)
        list.append(word.toString());
    return list;
}

// The four sheets differ only in their two tables, so this one function serves them all. Only the
// extract is set: a "{title}" added to a sheet would come out empty unless the title is passed in
// here as well.
QString keywordSheet(const KeywordSheet &sheet, const PreparedOutline &outline)
{
    return composed(sheet.lines, {.extract = outline.linesForKeywords(wordList(sheet.keywords), kKeywordSheetLimit)});
}

// ---------------------------------------------------------------- the supervision checklist

constexpr qsizetype kSupervisionChecklistLimit = 8000;

constexpr QStringView kSupervisionChecklistLines[] = {
    u"# 章节监督清单",
    u"",
    u"{extract}",
    u"",
    u"## 监督问题",
    u"",
    u"- [ ] 这一章有没有推进主线、支线、关系线、世界规则或关键埋点中的至少一项。",
    u"- [ ] 这一章有没有兑现体量目标，而不是被压成短样章或展示稿。",
    u"- [ ] 这一章是否出现了具体动作、公共系统反馈、物件回返、熟脸压力或关系变化。",
    u"- [ ] 新设定是否真正落在场景里，而不是只留在解释段。",
    u"- [ ] 主题、情绪和设定是否通过情节、对白、具体阻碍、选择和余波推动，而不是由旁白讲给读者。",
    u"- [ ] 关键物件、关键埋点和回收位置是否仍在连续线上。",
    u"- [ ] 本章结尾是否留下下一章可继承的状态，而不是把场景擦干净。",
    u"- [ ] 这一章有没有触碰项目禁区、误读风险或题材护栏。",
};

// Combines the subjects of the four supervision table blocks into a single block, so the checklist
// gets one extract under one heading. The four names in the first list equal the headings used in
// supervisionEngineeringBlocks(); a renamed heading has to be changed in both places.
const EngineeringBlockSpec &supervisionChecklistBlock()
{
    static const EngineeringBlockSpec block{
        u"监督重点"_s,
        {u"五层战争与钉子清单"_s, u"影视化爆破点总表"_s, u"结尾锁点"_s, u"红线"_s},
        {u"五层战争"_s, u"爆破点"_s, u"结尾锁点"_s, u"红线"_s},
    };
    return block;
}

// ---------------------------------------------------------------- consolidated tables

struct ConsolidatedTable {
    QStringView name;
    QStringView note;
    // Handed whole to the call for every block, not divided among them: the blueprint table passes
    // 16000 five times, once per block.
    qsizetype limit = 0;
    // A function rather than the list itself, so defining a table at namespace scope does not
    // build the list. That happens at the first call, independent of the order in which globals
    // are initialized.
    const QList<EngineeringBlockSpec> &(*blocks)();
    Lines tail; // after a blank line, when there is one
};

// Fixed text for the end of the blueprint table, the one consolidated table with a tail. It holds
// no places, which is why it can be composed with empty values.
constexpr QStringView kBlueprintTail[] = {
    u"## 单章执行模板",
    u"",
    u"- 本章目标字数 / 体量目标：",
    u"- 外部目标：",
    u"- 当面对手 / 主要阻力：",
    u"- 双方都有理处：",
    u"- 不可逆改变：",
    u"- 物件 / 埋点 / 回收：",
    u"- 本章小胜：",
    u"- 胜利代价：",
    u"- 下一章继承状态：",
    u"",
    u"## 监督提醒",
    u"",
    u"- 新章节或完整章节起草前，是否已经重新读取当前启用的 Skills、项目规则、主纲/章节任务和风格/去 AI 文件。",
    u"- 本章是否兑现了主纲要承诺，而不是只交代设定。",
    u"- 本章是否留下了身体、关系、制度或物件层面的余波。",
    u"- 本章删掉解释后，是否用情节动作、对话冲突、关系变化、人物选择和余波补回场面重量，而不是继续向读者解释。",
};

// The aggregate is filled by position: name, note, limit, block function, tail. The empty braces
// at the end give an empty span, which consolidatedTable() takes to mean that nothing follows the
// blocks.
const ConsolidatedTable kWorldTable{
    u"世界与制度总表",
    u"> 这份文件服务重型主纲要。它把混合在正文总纲里的世界底盘、制度日常、势力层级和解释边界重新归档，方便 "
    u"AI、监督和本书规则包读取。",
    9000,
    &worldEngineeringBlocks,
    {},
};
const ConsolidatedTable kCharacterTable{
    u"人物系统总表",
    u"> 这份文件把人物总览、人物扩展卡、制度入口人物、受益者、死者和终局余味集中到一处，避免程序只抓到第一张人物表。",
    10000,
    &characterEngineeringBlocks,
    {},
};
const ConsolidatedTable kBlueprintTable{
    u"章节执行蓝图",
    u"> "
    u"这份文件把同一批章节信息的多视图层合并到一个执行入口里。主纲要里的章级索引、价值转折、冲突字段不是重复，而是同一"
    u"章的不同读取面。",
    16000,
    &blueprintEngineeringBlocks,
    kBlueprintTail,
};
const ConsolidatedTable kSupervisionTable{
    u"监督总表",
    u"> 这份文件专门服务监督层和导演层。它把战线、爆破点、结尾锁点和红线集中起来，供章节监督清单、AI "
    u"约束和本书规则包共读。",
    10000,
    &supervisionEngineeringBlocks,
    {},
};

// Writes heading, note and blocks, with one empty line between neighbours. For the world table and
// title "T" the first line is "# T 世界与制度总表". The title is concatenated directly and never passes
// through composed(), so braces in it are harmless here too.
QString consolidatedTable(const ConsolidatedTable &table, const PreparedOutline &outline, const QString &projectTitle)
{
    QString text = u"# "_s + projectTitle + u' ' + table.name + u"\n\n"_s + table.note + u"\n\n"_s;
    bool first = true;
    for (const EngineeringBlockSpec &block : table.blocks()) {
        // The header already ends with an empty line, so a separator before the first block would
        // double it.
        if (!first)
            text.append(u"\n\n"_s);
        first = false;
        text.append(outline.sectionsOrKeywordLines(block, table.limit));
    }
    // Checked first so that tables without a tail do not end in a stray empty line.
    if (!table.tail.empty())
        text.append(u"\n\n"_s).append(composed(table.tail, {}));
    return text;
}

// ---------------------------------------------------------------- topic documents

constexpr qsizetype kTopicDocumentLimit = 3200;

// The two trailing empty entries matter: joined, they leave the head ending in two line feeds, to
// which the caller adds another. With a purpose, two empty lines therefore precede the body; the
// shorter head below yields one.
constexpr QStringView kTopicHeadWithPurpose[] = {u"# {title}", u"## 用途", u"", u"{purpose}", u"", u""};
constexpr QStringView kTopicHeadWithoutPurpose[] = {u"# {title}", u""};
constexpr QStringView kTopicBody[] = {
    u"## 从主纲要抽取", u"", u"{extract}", u"", u"## 已确认规则", u"", u"- ", u"", u"## 待确认 / 风险", u"", u"- ",
};

// The folder prefix is also written out in the entry overview's lines, which point to documents
// built with this function. Changing the folder here alone would leave those references behind.
QString settingsPath(const QString &file)
{
    return u"00_大纲与设定/"_s + file;
}

} // namespace

// ---------------------------------------------------------------- tables

const QList<EngineeringBlockSpec> &worldEngineeringBlocks()
{
    // Built on the first call and then shared; initialization of a local static is thread-safe, so
    // concurrent first calls are fine. Each entry holds a heading, a list of section names and a
    // list of keywords, and the order of entries is the order of blocks in the document.
    static const QList<EngineeringBlockSpec> blocks{
        {u"核心世界契约"_s,
         {u"核心规则"_s, u"时间单位边界"_s, u"命名边界"_s},
         {u"核心规则"_s, u"时间单位"_s, u"命名"_s}},
        {u"社会制度与日常生活"_s, {u"社会制度与日常生活"_s}, {u"制度"_s, u"日常"_s, u"家庭联系人"_s, u"回执"_s}},
        {u"经济资源与分发网络"_s,
         {u"经济资源与分发网络"_s},
         {u"资源"_s, u"分发"_s, u"能源"_s, u"保险"_s, u"交通"_s, u"配给"_s, u"数据"_s, u"水源"_s}},
        {u"势力与内部派系"_s,
         {u"势力与内部派系"_s, u"阵营结构"_s, u"组织结构"_s, u"反抗谱系"_s},
         {u"势力"_s, u"执行结构"_s, u"派系"_s, u"谱系"_s}},
        {u"世界背景与历史"_s,
         {u"世界背景"_s, u"历史背景"_s, u"文明背景"_s},
         {u"物理底盘"_s, u"历史"_s, u"编年史"_s, u"文明"_s}},
        {u"深层规则与历史回声"_s,
         {u"深层规则"_s, u"历史回声"_s, u"底层真相"_s},
         {u"代价"_s, u"历史创伤"_s, u"先行者"_s, u"深层规则"_s}},
        {u"视角与叙事声音"_s, {u"视角与叙事声音"_s}, {u"视角"_s, u"声音"_s, u"广播"_s, u"模型"_s}},
    };
    return blocks;
}

const QList<EngineeringBlockSpec> &characterEngineeringBlocks()
{
    // The heading and the section names may differ: the last entry is headed 角色边界说明 but names the
    // section 角色合并边界. Changing one does not call for changing the other.
    static const QList<EngineeringBlockSpec> blocks{
        {u"主要人物与关系"_s, {u"主要人物与关系"_s}, {u"人物"_s, u"关系"_s}},
        {u"人物群像设定"_s, {u"人物群像设定"_s}, {u"人物群像"_s, u"噪声"_s}},
        {u"人物主动议程"_s, {u"人物主动议程"_s}, {u"主动议程"_s, u"争夺物"_s, u"场面压力"_s}},
        {u"高冲突情感线"_s, {u"高冲突情感线"_s}, {u"情感线"_s, u"爱情线"_s, u"亲密"_s}},
        {u"核心人物"_s, {u"核心人物"_s}, {u"核心人物"_s, u"卷内弧线"_s}},
        {u"制度入口与受益者"_s,
         {u"制度入口"_s, u"制度代表"_s, u"受益者与下一代"_s},
         {u"制度入口"_s, u"受益者"_s, u"下一代"_s}},
        {u"死者与过去"_s, {u"死者与过去"_s}, {u"死者"_s, u"过去"_s}},
        {u"人物终局与视觉母题"_s,
         {u"人物终局"_s, u"主动行为与视觉母题"_s},
         {u"人物终局"_s, u"视觉母题"_s, u"私人日志"_s}},
        {u"角色边界说明"_s, {u"角色合并边界"_s}, {u"边界"_s, u"家人边界"_s, u"早期暴露边界"_s}},
    };
    return blocks;
}

const QList<EngineeringBlockSpec> &blueprintEngineeringBlocks()
{
    // Three of the section names include their numbering (6.5, 6.5.1 and 6.6), while the headings
    // leave it out.
    static const QList<EngineeringBlockSpec> blocks{
        {u"章节基本单位"_s, {u"章节基本单位"_s}, {u"场面钉子"_s, u"争夺物"_s, u"不可逆改变"_s, u"冲突句"_s}},
        {u"正文结构"_s, {u"6.5 正文结构"_s}, {u"正文结构"_s, u"全书任务链"_s, u"章级结构"_s}},
        {u"章级索引"_s, {u"6.5.1 章级索引"_s}, {u"章级索引"_s, u"章末继承状态"_s}},
        {u"章级价值转折表"_s, {u"6.6 章级价值转折表"_s}, {u"价值转折表"_s, u"沉默回声"_s}},
        {u"每章冲突字段"_s, {u"每章冲突字段"_s}, {u"本章外部目标"_s, u"当面对手"_s, u"本章小胜"_s, u"胜利代价"_s}},
    };
    return blocks;
}

const QList<EngineeringBlockSpec> &supervisionEngineeringBlocks()
{
    // The headings also serve as section names here, and supervisionChecklistBlock() lists the
    // same four.
    static const QList<EngineeringBlockSpec> blocks{
        {u"五层战争与钉子清单"_s, {u"五层战争与钉子清单"_s}, {u"五层战争"_s, u"钉子清单"_s}},
        {u"影视化爆破点总表"_s, {u"影视化爆破点总表"_s}, {u"爆破点总表"_s, u"主爆破点"_s}},
        {u"结尾锁点"_s, {u"结尾锁点"_s}, {u"结尾锁点"_s, u"本轮归类未完成"_s, u"今天疼"_s}},
        {u"红线"_s, {u"红线"_s}, {u"红线"_s, u"写作规则"_s, u"表达强度"_s}},
    };
    return blocks;
}

const QList<EngineeringTopicSpec> &engineeringTopicSpecs()
{
    // Derives path and title from one file name, so the two cannot drift apart. chopped(3) drops
    // the last three characters unchecked, so every name must end in ".md": "关键埋点.md" gives the
    // title 关键埋点 and the path 00_大纲与设定/关键埋点.md.
    const auto topic = [](const QString &file, const QStringList &keywords, const QString &purpose) {
        return EngineeringTopicSpec{settingsPath(file), file.chopped(3), keywords, purpose};
    };
    static const QList<EngineeringTopicSpec> topics{
        topic(u"创作定位与核心体验.md"_s,
              {u"创作定位"_s, u"核心体验"_s, u"一句话"_s, u"题材"_s, u"读者"_s, u"爽点"_s, u"情绪"_s, u"核心体验"_s},
              u"定义这本书的阅读承诺、情绪基调和读者体验。"_s),
        topic(u"核心矛盾与对立答案.md"_s,
              {u"核心矛盾"_s, u"对立答案"_s, u"命题"_s, u"冲突"_s, u"主题"_s, u"价值"_s, u"两难"_s},
              u"把主题命题拆成可落地的冲突和人物选择。"_s),
        topic(u"核心承诺与终局兑现.md"_s,
              {u"核心承诺"_s, u"终局"_s, u"结局"_s, u"兑现"_s, u"完结"_s, u"收束"_s, u"最后状态"_s},
              u"记录结尾必须兑现的读者承诺和不能违背的收束条件。"_s),
        topic(u"版本原则与题材护栏.md"_s,
              {u"版本原则"_s, u"题材护栏"_s, u"禁区"_s, u"红线"_s, u"不要"_s, u"不能"_s, u"风险"_s, u"边界"_s},
              u"记录项目边界、禁写项和防跑偏规则。"_s),
        topic(u"章节任务与锚点.md"_s,
              {u"章节"_s, u"章级"_s, u"每章"_s, u"锚点"_s, u"场面钉子"_s, u"目标字数"_s, u"体量"_s, u"推进"_s},
              u"把主纲要中的章级任务、体量目标和场面锚点集中起来。"_s),
        topic(u"关键埋点.md"_s, {u"伏笔"_s, u"埋点"_s, u"回收"_s, u"钩子"_s, u"暗线"_s, u"线索"_s, u"延迟兑现"_s},
              u"记录伏笔、首次出现、读者应感知的信息和回收计划。"_s),
        topic(u"关键物件与回收.md"_s,
              {u"物件"_s, u"道具"_s, u"遗物"_s, u"回收"_s, u"反复出现"_s, u"视觉母题"_s, u"证物"_s},
              u"记录能承载设定、关系和回收的物件线索。"_s),
        topic(u"社会制度与日常生活.md"_s,
              {u"社会制度"_s, u"日常生活"_s, u"制度"_s, u"流程"_s, u"家庭"_s, u"交通"_s, u"食物"_s, u"居住"_s,
               u"公共服务"_s},
              u"把世界观转成日常可见的公共流程、物件、生活阻力和场景细节。"_s),
        topic(u"经济资源与分发网络.md"_s,
              {u"经济"_s, u"资源"_s, u"分发"_s, u"能源"_s, u"配给"_s, u"货币"_s, u"交易"_s, u"网络"_s, u"供应"_s},
              u"记录资源如何被生产、分配、争夺和限制。"_s),
        topic(u"势力设计与内部派系.md"_s,
              {u"势力"_s, u"阵营"_s, u"派系"_s, u"组织"_s, u"权力"_s, u"执行结构"_s, u"反抗"_s, u"内部矛盾"_s},
              u"记录组织结构、阵营差异、内部派系和权力运作。"_s),
        topic(u"视角与叙事声音.md"_s, {u"视角"_s, u"叙事声音"_s, u"文风"_s, u"语气"_s, u"叙述"_s, u"POV"_s, u"表达"_s},
              u"记录 POV、叙述距离、语言声线和文风边界。"_s),
        topic(u"组织流程压力.md"_s,
              {u"流程"_s, u"制度"_s, u"编号"_s, u"预约"_s, u"回执"_s, u"名单"_s, u"审查"_s, u"审批"_s, u"服务"_s,
               u"评分"_s},
              u"把组织与制度压力拆成具体流程、等待、名单、权限和失败后果。"_s),
    };
    return topics;
}

// ---------------------------------------------------------------- builders

QString projectEntryOverviewDocument(const QString &projectTitle, const QString &sourcePath)
{
    // No outline is needed: the document only points to the source and to the other entries. The
    // source path appears twice in the text, and both are filled from the same value.
    return composed(kEntryOverviewLines, {.title = projectTitle, .source = sourcePath});
}

QString relationshipMapDocument(const PreparedOutline &outline)
{
    return keywordSheet(kRelationshipSheet, outline);
}

QString aiConstraintListDocument(const PreparedOutline &outline)
{
    return keywordSheet(kConstraintSheet, outline);
}

QString draftExecutionChecklistDocument(const PreparedOutline &outline)
{
    return keywordSheet(kDraftingSheet, outline);
}

QString revisionReviewTemplateDocument(const PreparedOutline &outline)
{
    return keywordSheet(kReviewSheet, outline);
}

QString chapterSupervisionChecklistDocument(const PreparedOutline &outline)
{
    // Asks for one block covering all supervision subjects, where the supervision table asks for
    // four separate ones, and uses its own limit of 8000.
    return composed(kSupervisionChecklistLines, {.extract = outline.sectionsOrKeywordLines(
                                                     supervisionChecklistBlock(), kSupervisionChecklistLimit)});
}

QString engineeringTopicDocument(const QString &title, const PreparedOutline &outline, const QStringList &keywords,
                                 const QString &purpose)
{
    // Used only to decide which head applies. A purpose of nothing but whitespace counts as none,
    // which avoids a 用途 heading with no text below it; otherwise the purpose is inserted as it was
    // given.
    const QString trimmedPurpose = TextUnits::trimmed(purpose);
    const Places places{
        .title = title, .purpose = purpose, .extract = outline.linesForKeywords(keywords, kTopicDocumentLimit)};
    // Lines is named explicitly because the two arrays differ in length and so in type; the
    // conditional needs a common type for both branches.
    const QString head =
        composed(trimmedPurpose.isEmpty() ? Lines(kTopicHeadWithoutPurpose) : Lines(kTopicHeadWithPurpose), places);
    // composed() puts no line feed after its last line, so the one that separates head and body is
    // added here.
    return head + u'\n' + composed(kTopicBody, places);
}

QList<EngineeringDocument> engineeringTopicDocuments(const PreparedOutline &outline)
{
    QList<EngineeringDocument> documents;
    // Runs a separate keyword search per topic on the same prepared outline. A line that suits
    // several topics can therefore appear in more than one document.
    for (const EngineeringTopicSpec &topic : engineeringTopicSpecs())
        documents.append(
            {topic.relativePath, engineeringTopicDocument(topic.title, outline, topic.keywords, topic.purpose)});
    return documents;
}

QList<EngineeringDocument> engineeringTopicDocuments(const QString &outline)
{
    // The explicit conversion selects the overload above. Passing the string itself would choose
    // this function again and recurse without end.
    return engineeringTopicDocuments(PreparedOutline(outline));
}

QList<EngineeringDocument> engineeringDocuments(const QString &outline, const QString &sourcePath,
                                                const QString &projectTitle)
{
    // Prepared once and passed by reference to every builder below, the topic documents included,
    // instead of being prepared again for each document.
    const PreparedOutline prepared(outline);
    const Places titled{.title = projectTitle};
    // Nothing here depends on what the outline contains, so an empty outline still gives every
    // entry. Only the handoff record sets the third field; the others keep its default, false.
    // Paths outside the settings folder are written in full.
    QList<EngineeringDocument> documents{
        {settingsPath(u"主纲要抽取总览.md"_s), projectEntryOverviewDocument(projectTitle, sourcePath)},
        {settingsPath(u"人物关系图谱.md"_s), relationshipMapDocument(prepared)},
        {settingsPath(u"世界与制度总表.md"_s), consolidatedTable(kWorldTable, prepared, projectTitle)},
        {settingsPath(u"人物系统总表.md"_s), consolidatedTable(kCharacterTable, prepared, projectTitle)},
        {settingsPath(u"交接记录.md"_s), composed(kHandoffLines, titled), true},
        {settingsPath(u"写作资料总汇.md"_s), composed(kResearchLibraryLines, titled)},
        {u"01_正文卷/章节模板.md"_s, composed(kChapterTemplateLines, titled)},
        {u"01_正文卷/章节执行蓝图.md"_s, consolidatedTable(kBlueprintTable, prepared, projectTitle)},
        {u"AI_指令集/AI约束清单.md"_s, aiConstraintListDocument(prepared)},
        {u"AI_指令集/正文执行清单.md"_s, draftExecutionChecklistDocument(prepared)},
        {u"AI_指令集/改稿审查模板.md"_s, revisionReviewTemplateDocument(prepared)},
        {u"AI_指令集/章节监督清单.md"_s, chapterSupervisionChecklistDocument(prepared)},
        {u"AI_指令集/监督总表.md"_s, consolidatedTable(kSupervisionTable, prepared, projectTitle)},
    };
    // Topics come last, in the order of their specifications, bringing thirteen entries to
    // twenty-five.
    documents.append(engineeringTopicDocuments(prepared));
    return documents;
}

QList<EngineeringDocument> engineeringDocuments(const AppModel &model, const QString &outlinePath,
                                                const QString &outline, const QString &projectTitle)
{
    // The path is used only for the source reference in the entry overview. The outline text comes
    // from the caller and is not loaded from that path.
    return engineeringDocuments(outline, model.vault().vaultRelativePath(outlinePath), projectTitle);
}
