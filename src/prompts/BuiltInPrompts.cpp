#include "prompts/BuiltInPrompts.h"

#include "app/TextUnits.h"

namespace {

QString commonHead(const QString &rulePackTitle)
{
    return QStringLiteral("使用当前本书规则包：") +
           (rulePackTitle.isEmpty() ? QStringLiteral("未选择") : rulePackTitle);
}

} // namespace

QString chapterOutlineBuiltInPrompt(const ChapterSpec &spec, const QString &rulePackTitle)
{
    const QString target = TextUnits::trimmed(spec.targetLength);
    return commonHead(rulePackTitle) + QStringLiteral("。\n\n任务：为第%1章《").arg(spec.number) + spec.title +
           QStringLiteral("》生成可执行细纲。\n\n总纲给出的本章定位：\n    ") +
           (spec.summary.isEmpty()
                ? QStringLiteral("主纲要未找到本章详细定位，请根据项目大纲和前文顺序补出最稳妥的章节功能。")
                : spec.summary) +
           QStringLiteral("\n\n本章字数 / 体量目标：\n") +
           (target.isEmpty()
                ? QStringLiteral("总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。")
                : target) +
           QStringLiteral(
               "\n\n输出格式：\n- 本章功能\n- 长文统治问题：本章正在检验什么规则、谁误解它、哪个例外会暴露代价\n- "
               "体量目标与场面字数拆分\n- 连续钩子\n- 4到6个场景\n- "
               "每个场景包含：表面动作、真实冲突、信息投放、规则/制度/"
               "文化压力、人物关系变化、代价或选择、结尾钩子、禁止发散\n\n约束：\n- "
               "每章必须有可见压力、旧规则处理、例外暴露、定义争夺、公共/身体/关系/"
               "空间后果；不要只给气氛或主题宣言。\n- "
               "不写正文，不解释理论，不扩设定。");
}
