/*
 * Joins fixed Chinese text with a chapter's fields, a rule pack title or a unit label to make
 * prompts and the starting texts of Markdown files. The four prompts open with the same head line,
 * and the two chapter prompts also share the heading and the length block. The handoff and memory
 * delta texts end their unit line with the same canon bullets. Nothing is kept between calls, so
 * the functions can be called in any order.
 */
#include "prompts/BuiltInPrompts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "app/ChapterText.h"
#include "app/TextUnits.h"

namespace {

// Ends without punctuation: each caller's next literal begins with "。" and closes the sentence.
QString commonHead(const QString &rulePackTitle)
{
    return QStringLiteral("使用当前本书规则包：") +
           (rulePackTitle.isEmpty() ? QStringLiteral("未选择") : rulePackTitle);
}

// Brings its own blank line in front and no line break at the end, so the text before it must not
// end in one and the text after it must start with its own.
QString lengthTargetBlock(const ChapterSpec &spec)
{
    // Emptiness is tested after trimming, so a target of nothing but blanks also gets the fallback
    // sentence.
    const QString target = TextUnits::trimmed(spec.targetLength);
    return QStringLiteral("\n\n本章字数 / 体量目标：\n") +
           (target.isEmpty()
                ? QStringLiteral("总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。")
                : target);
}

// The text as a JSON string literal without its quotes.
QString jsonEscaped(const QString &text)
{
    // A QJsonDocument takes an array or an object, not a bare string, hence the array of one. The
    // label a"b becomes ["a\"b"], 8 bytes; dropping two at each end leaves the 4 bytes a\"b. An
    // empty text gives [""] and so an empty result.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // ["…"]
    return QString::fromUtf8(array.mid(2, array.size() - 4));
}

// Starts with a line feed so that it can follow the unit line directly. The seven bullets stand in
// the same order as the JSON fields from "confirmed_canon" to "exclusions" in
// memoryDeltaSkeleton(); keep the two in step.
QString canonBullets()
{
    return QStringLiteral("\n- 已确认 canon：\n- 已变更 canon：\n- 人物状态：\n- 关系状态：\n- 下一章钩子：\n"
                          "- 下一章约束：\n- 明确排除项：");
}

// The one source of the chapter's name for prompts, file titles and handoff records, so that they
// agree.
QString chapterHeading(const ChapterSpec &spec)
{
    return ChapterText::numberedChapterTitle(spec.number, spec.title);
}

} // namespace

// The summary is tested without trimming, unlike the length target: one made of blanks is inserted
// as it is. The four spaces before it indent only its first line. Without a summary the prompt
// asks for the chapter's function to be worked out from the book outline and the chapter order.
QString chapterOutlineBuiltInPrompt(const ChapterSpec &spec, const QString &rulePackTitle)
{
    return commonHead(rulePackTitle) + QStringLiteral("。\n\n任务：为") + chapterHeading(spec) +
           QStringLiteral("生成可执行细纲。\n\n总纲给出的本章定位：\n    ") +
           (spec.summary.isEmpty()
                ? QStringLiteral("主纲要未找到本章详细定位，请根据项目大纲和前文顺序补出最稳妥的章节功能。")
                : spec.summary) +
           lengthTargetBlock(spec) +
           QStringLiteral(
               "\n\n输出格式：\n- 本章功能\n- 长文统治问题：本章正在检验什么规则、谁误解它、哪个例外会暴露代价\n- "
               "体量目标与场面字数拆分\n- 连续钩子\n- 4到6个场景\n- "
               "每个场景包含：表面动作、真实冲突、信息投放、规则/制度/"
               "文化压力、人物关系变化、代价或选择、结尾钩子、禁止发散\n\n约束：\n- "
               "每章必须有可见压力、旧规则处理、例外暴露、定义争夺、公共/身体/关系/"
               "空间后果；不要只给气氛或主题宣言。\n- "
               "不写正文，不解释理论，不扩设定。");
}

// Here the fallback for a missing summary points to the chapter's detailed outline as well as the
// book outline. Rule 5 asks for 3 to 5 scene turns in a first chapter, the same range as rule 11
// of the rewrite prompt below, so change both together.
QString chapterDraftBuiltInPrompt(const ChapterSpec &spec, const QString &rulePackTitle)
{
    return commonHead(rulePackTitle) + QStringLiteral("。\n\n任务：为") + chapterHeading(spec) +
           QStringLiteral("写正文初稿。\n\n总纲给出的本章定位：\n") +
           (spec.summary.isEmpty() ? QStringLiteral("主纲要未找到本章详细定位，请根据当前细纲和项目大纲续写。")
                                   : spec.summary) +
           lengthTargetBlock(spec) +
           QStringLiteral(
               "\n\n要求：\n"
               "1. 先对照已启用的 Skill、项目规则、细纲或章节任务、风格与去 AI 化文件校准本章，遵循本章细纲和总纲，不扩写设定。\n"
               "2. 按“可见压力 -> 旧规则处理 -> 例外暴露 -> 定义争夺 -> 公共/身体/关系/空间后果 -> "
               "下一章可行动空间”推进。\n"
               "3. 优先写具体场面、动作、制度细节、身体反应和关系压力。\n"
               "4. 每段承重对话都要有利害，对话结束时局面要发生变化。\n"
               "5. 按体量目标拆分场面链；完整章节、首章或卷首要用 3 到 5 个场面转折撑起，不要写成短样章。\n"
               "6. 细纲里一行承载过多任务时，拆成情节节点，不要硬塞进一个短章。\n"
               "7. 先让外部世界为何如此成立，再写视角人物在其中的感受。\n"
               "8. 不要切成碎短句，普通叙述用自然段落。\n"
               "9. 人物不讲解设定，叙述不解释主题或情绪。\n"
               "10. 每个实质判断都要有证据载体，结论不要先于依据。\n"
               "11. 不模仿任何作者的声音、人名、设定、情节或措辞，只借鉴长篇的逻辑骨架。\n"
               "12. 不输出分析，只输出正文。");
}

// Depends on no chapter, so it has neither heading nor length block. It speaks of the user's
// material without containing it.
QString bookOutlineBuiltInPrompt(const QString &rulePackTitle)
{
    return commonHead(rulePackTitle) +
           QStringLiteral("。\n\n任务：整理主纲要 / 总纲设定。\n\n输出建议结构：\n- 故事一句话\n- 核心命题\n- 世界规则\n"
                          "- 人物阵列\n- 主线\n- 支线\n- 埋点与回收计划\n- 卷结构\n- 明确禁写项\n\n要求：\n"
                          "1. 若资料之间有冲突，先标出冲突。\n2. 不要把未确认脑洞直接写成正式设定。\n"
                          "3. 如果用户要求修订，给最小修改方案。");
}

// Names the editor's text but does not include it. The diagnosis is asked for as a working step
// only: both the opening and rule 17 limit the output to the rewritten text. The two lists are
// numbered separately, 9 traces and then 17 rules.
QString deAIRewriteBuiltInPrompt(const QString &rulePackTitle)
{
    return commonHead(rulePackTitle) +
           QStringLiteral(
               "。\n\n任务：对当前编辑区文本做“去 AI 化”改写。\n\n先诊断再改写，但最终只输出改写后的完整文本。\n\n"
               "优先处理这些 AI 痕迹：\n"
               "1. 结构痕迹：均匀分段、每段都以总结句收尾、三段式排比、总结式结尾。\n"
               "2. 词汇痕迹：抽象情绪词、万能氛围词、“仿佛”“似乎”“某种”堆叠、高频成语。\n"
               "3. 句法痕迹：短句切片、对称句、“不是……而是……”、连续破折号和排比。\n"
               "4. 人物痕迹：标签化人设、情绪直说、人物替作者说话、人人过分理性。\n"
               "5. 对话痕迹：问答流水账、对白宣讲设定、每句都完整工整、没有打断和闲话。\n"
               "6. 情节痕迹：误会推动、无代价转折、巧合解围、冲突刚起就被化解。\n"
               "7. 长篇痕迹：人物状态和前文事实断开、伏笔无人回收、每章重复同一种收尾。\n"
               "8. 论证痕迹：主张缺证据、结论先于论据、用抽象判断代替可见事实。\n"
               "9. 长文逻辑痕迹：段落之间跳逻辑、因果倒置、概念定义和使用断开、只有气氛没有推进。\n\n"
               "改写要求：\n"
               "1. 保留剧情事实、章节功能、人物关系和 canon，不新增设定。\n"
               "2. 心理通过动作、停顿、习惯、感官和物件承载。\n"
               "3. 保留人物的缺点和偏差，不把人物写得完美。\n"
               "4. 转折要有动机、前兆、阻力和余波。\n"
               "5. 对白贴合身份，允许打断、答非所问和闲话。\n"
               "6. 叙述贴近人物视角，减少作者判词。\n"
               "7. 不写短句切片，普通叙述用自然段落。\n"
               "8. 保持目标体量；完整章节或长篇开篇不要压成样章。\n"
               "9. 有明确字数目标或“鸿篇巨制开篇”要求时不得删短，用场面链补足，不用百科式解释灌水。\n"
               "10. 先判断本章的情绪立场，不要默认把每章都写得阴郁、唯美或文艺。\n"
               "11. 第一章保留或补出 3 到 5 个场面转折。\n"
               "12. 实质主张落到可见证据上，或改成人物的推测。\n"
               "13. 相邻段落用时间、因果、转折、证明、反证、决定、程序、物件转移或新到信息之一连接。\n"
               "14. 删除“需要指出的是”“这并不意味着”“不能简单理解为”“从某种意义上”“更准确地说”等元评论，"
               "除非它是改变场面的角色台词。\n"
               "15. 深度来自推进，不来自姿态。\n"
               "16. 只做必要改写，保留用户文字里有生气的粗糙处。\n"
               "17. 不承诺通过任何 AI 检测，不输出说明。");
}

// The label goes in twice, unescaped: 第一章 gives the heading "# 第一章交接记录" and the line "- 单元：第一章".
// It must be a single line, or the heading would break in two.
QString chapterHandoffRecordText(const QString &chapterLabel)
{
    return QStringLiteral("# ") + chapterLabel + QStringLiteral("交接记录\n\nMemory Delta\n\n- 单元：") + chapterLabel +
           canonBullets();
}

// With no ChapterSpec to take a title from, the label is the bare chapter number.
QString firstChapterHandoffSkeleton()
{
    return chapterHandoffRecordText(QStringLiteral("第一章"));
}

// The label appears three times: as plain text in the heading and the unit line, and escaped
// inside the JSON string, where a raw quote or backslash would make the block unparsable.
QString memoryDeltaSkeleton(const QString &unitLabel)
{
    return QStringLiteral("# ") + unitLabel + QStringLiteral(" Memory Delta\n\n- 单元：") + unitLabel +
           canonBullets() + QStringLiteral("\n\n```json\n{\n  \"memory_delta\": {\n    \"unit\": \"") +
           jsonEscaped(unitLabel) +
           QStringLiteral("\",\n    \"operations\": [\n      {\n"
                          "        \"operation\": \"INSERT\",\n"
                          "        \"memory_key\": \"\",\n"
                          "        \"memory_class\": \"project_canon\",\n"
                          "        \"statement\": \"\",\n"
                          "        \"confirmed_canon\": \"\",\n"
                          "        \"changed_canon\": \"\",\n"
                          "        \"character_state\": \"\",\n"
                          "        \"relationship_state\": \"\",\n"
                          "        \"next_hook\": \"\",\n"
                          "        \"next_constraint\": \"\",\n"
                          "        \"exclusions\": \"\"\n"
                          "      }\n    ]\n  }\n}\n```");
}

// A missing summary leaves a note to fill in, not the instruction that the outline prompt uses.
// Only the first scene is laid out; further ones repeat its bullets.
QString chapterOutlineFileSkeleton(const ChapterSpec &spec)
{
    return QStringLiteral("# ") + chapterHeading(spec) + QStringLiteral("细纲\n\n## 大纲定位\n\n") +
           (spec.summary.isEmpty() ? QStringLiteral("待根据总纲补充。") : spec.summary) +
           QStringLiteral("\n\n## 体量目标\n\n") + spec.targetLengthPromptLine() +
           QStringLiteral("\n\n## 场景安排\n\n### 场景1：\n\n- 表面动作：\n- 实际冲突：\n- 投放信息：\n- 人物关系变化：\n"
                          "- 代价或选择：\n- 结尾钩子：\n- 禁止发散：");
}

// The length line follows "> " and so shows as a Markdown quote under the title. This text ends
// with a line feed, unlike the other skeletons here.
QString chapterDraftFileSkeleton(const ChapterSpec &spec)
{
    return QStringLiteral("# ") + chapterHeading(spec) + QStringLiteral("\n\n> ") + spec.targetLengthPromptLine() +
           QStringLiteral("\n\n正文从这里开始。\n");
}

// Same layout as the first chapter's skeleton, with the full chapter heading as the label.
QString chapterHandoffFileSkeleton(const ChapterSpec &spec)
{
    return chapterHandoffRecordText(chapterHeading(spec));
}
