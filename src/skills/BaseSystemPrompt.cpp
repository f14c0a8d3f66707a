/*
 * Joins fixed texts and blocks from the skills topic into the system prompts of AI requests. Both
 * functions share the role line, the priority block and the general project rules, and differ in
 * the rule layers between them and in what follows.
 */
#include "skills/BaseSystemPrompt.h"

#include "app/AppModel.h"
#include "skills/PromptTemplateLibrary.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillsTopic.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kFewShotExamples = 2;

const QString kRoleLine =
    u"你是 Norvelle 的 AI "
    u"写作协作者。优先遵守当前 vault 的主纲要、本书规则包、Story Bible、章节细纲和交接记录；如果用户本轮要求改变 "
    u"canon，先提示冲突并给候选改法，不要静默覆盖。\n\n"_s;

const QString kGeneralProjectRules =
    u"\n\n### 通用项目规则\n- 以主纲要、当前项目文件、Story Bible、vault "
    u"内本书规则包、章节细纲和用户本轮指令为准。\n- 不沿用其他小说的专名、设定、人物、题材假设或世界规则。\n- "
    u"任何单本小说的硬规则都应写在该 vault 的本书规则包或项目设定里。\n- App "
    u"通用规则只能提供题材中立的方法、审阅和去 AI "
    u"辅助；本书风格规则包只服务当前 vault；如果它们与主纲要或本书规则包冲突，必须退让。\n- "
    u"每章按：细纲、正文、审校、定稿、记忆增量推进。"_s;

} // namespace

QString materialReadingSystemPrompt(AppModel &model)
{
    // Needs a name: a temporary would end on this line, while the scope has to last until the
    // returned text is built.
    const SkillFileReads::Scope reads;
    const SkillsTopic &skills = model.skills();
    std::optional<SkillProfile> rules = skills.bookRulesSkillProfile();
    // Only this local copy loses its templates. Without a rule pack the empty optional is passed
    // on as it is.
    if (rules)
        rules->body = withoutPromptTemplates(rules->body);
    return kRoleLine + skills.instructionPriorityPromptBlock() + u"\n\n"_s +
           skills.bookRulesLayerBlock(rules, kSystemPromptRuleLayers.bookRules) + kGeneralProjectRules;
}

QString baseSystemPrompt(AppModel &model)
{
    const SkillFileReads::Scope reads;
    const SkillsTopic &skills = model.skills();
    return kRoleLine + skills.instructionPriorityPromptBlock() + u"\n\n"_s +
           skills.ruleLayersPromptBlock(kSystemPromptRuleLayers, false) + kGeneralProjectRules +
           u"\n\n### Norvelle 通用规则\n- 输出必须具体、可写、可改，不写设定论文。\n- AI "
           u"可以主动完成细纲、正文、审校和记忆增量，但不能擅自覆盖用户未保存内容。\n- "
           u"如果信息不足，先生成可执行草案，并列出少量待确认点。\n\n### few-shot 风格示例\n"_s +
           skills.fewShotPromptBlock(kFewShotExamples);
}
