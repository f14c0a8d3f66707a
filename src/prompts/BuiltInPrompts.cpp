#include "prompts/BuiltInPrompts.h"

#include "app/TextUnits.h"

namespace {

QString commonHead(const QString &rulePackTitle)
{
    return QStringLiteral("使用当前本书规则包：") +
           (rulePackTitle.isEmpty() ? QStringLiteral("未选择") : rulePackTitle);
}

QString lengthTargetBlock(const ChapterSpec &spec)
{
    const QString target = TextUnits::trimmed(spec.targetLength);
    return QStringLiteral("\n\n本章字数 / 体量目标：\n") +
           (target.isEmpty()
                ? QStringLiteral("总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。")
                : target);
}

QString chapterHeading(const ChapterSpec &spec)
{
    return QStringLiteral("第%1章《").arg(spec.number) + spec.title + u'》';
}

} // namespace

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

QString memoryDeltaSkeleton(const QString &unitLabel)
{
    return QStringLiteral("# ") + unitLabel + QStringLiteral(" Memory Delta\n\n- 单元：") + unitLabel +
           QStringLiteral("\n- 已确认 canon：\n- 已变更 canon：\n- 人物状态：\n- 关系状态：\n- 下一章钩子：\n"
                          "- 下一章约束：\n- 明确排除项：\n\n```json\n{\n  \"memory_delta\": {\n    \"unit\": \"") +
           unitLabel +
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

QString chapterOutlineFileSkeleton(const ChapterSpec &spec)
{
    return QStringLiteral("# ") + chapterHeading(spec) + QStringLiteral("细纲\n\n## 大纲定位\n\n") +
           (spec.summary.isEmpty() ? QStringLiteral("待根据总纲补充。") : spec.summary) +
           QStringLiteral("\n\n## 体量目标\n\n") + spec.targetLengthPromptLine() +
           QStringLiteral("\n\n## 场景安排\n\n### 场景1：\n\n- 表面动作：\n- 实际冲突：\n- 投放信息：\n- 人物关系变化：\n"
                          "- 代价或选择：\n- 结尾钩子：\n- 禁止发散：");
}

QString chapterDraftFileSkeleton(const ChapterSpec &spec)
{
    return QStringLiteral("# ") + chapterHeading(spec) + QStringLiteral("\n\n> ") + spec.targetLengthPromptLine() +
           QStringLiteral("\n\n正文从这里开始。\n");
}

QString chapterHandoffFileSkeleton(const ChapterSpec &spec)
{
    return QStringLiteral("# ") + chapterHeading(spec) + QStringLiteral("交接记录\n\nMemory Delta\n\n- 单元：") +
           chapterHeading(spec) +
           QStringLiteral("\n- 已确认 canon：\n- 已变更 canon：\n- 人物状态：\n- 关系状态：\n- 下一章钩子：\n"
                          "- 下一章约束：\n- 明确排除项：");
}
