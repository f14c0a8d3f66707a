/*
 * Turns the built-in modules into the ids, titles, descriptions and categories the rest of the
 * program asks for, and compiles the JSON codecs of four record types. Ids travel through rawValue
 * and enumFromRawValue, which rest on the case table in the header, while titles and descriptions
 * come from two switches here and the category from the position in the enum. A new module
 * therefore needs an enumerator in the right place, a row in the table and a case in both
 * switches. The functions keep no state, so they can be called in any order.
 */
#include "skills/SkillRecords.h"

#include "app/JsonWriter.h"

// Collects raw ids such as "book_outline_doc", not the titles shown to the writer. A set has no
// order, so it cannot be used to list the modules in sequence.
QSet<QString> allSystemSkillModuleIDs()
{
    QSet<QString> ids;
    for (SystemSkillModule module : allCases<SystemSkillModule>())
        ids.insert(rawValue(module));
    return ids;
}

// The switch has no default, which lets the compiler warn when a new enumerator lacks a title.
QString systemSkillModuleTitle(SystemSkillModule module)
{
    switch (module) {
    case SystemSkillModule::bookOutlineDoc:
        return QStringLiteral("本书纲要文件");
    case SystemSkillModule::workflowDoc:
        return QStringLiteral("工作流文件");
    case SystemSkillModule::promptLibraryDoc:
        return QStringLiteral("提示词库文件");
    case SystemSkillModule::checklistDoc:
        return QStringLiteral("检查清单文件");
    case SystemSkillModule::referencesDoc:
        return QStringLiteral("参考资料文件");
    case SystemSkillModule::bookOutlinePrompt:
        return QStringLiteral("本书纲要");
    case SystemSkillModule::chapterOutlinePrompt:
        return QStringLiteral("章节细纲");
    case SystemSkillModule::chapterDraftPrompt:
        return QStringLiteral("正文初稿");
    case SystemSkillModule::revisePrompt:
        return QStringLiteral("改写当前");
    case SystemSkillModule::humanizePrompt:
        return QStringLiteral("去 AI 化");
    case SystemSkillModule::inspectionPrompt:
        return QStringLiteral("审校");
    case SystemSkillModule::memoryDeltaPrompt:
        return QStringLiteral("记忆增量");
    case SystemSkillModule::settingCheckPrompt:
        return QStringLiteral("设定校验");
    case SystemSkillModule::extractNovelSettingsPrompt:
        return QStringLiteral("设定提取");
    case SystemSkillModule::originalAnalysisPrompt:
        return QStringLiteral("原文分析");
    case SystemSkillModule::rewriteOutlinePrompt:
        return QStringLiteral("改写大纲");
    case SystemSkillModule::characterBioPrompt:
        return QStringLiteral("人物小传");
    case SystemSkillModule::rewritePlanPrompt:
        return QStringLiteral("重构方案");
    case SystemSkillModule::rewriteDraftPrompt:
        return QStringLiteral("改写正文");
    case SystemSkillModule::worldbuildingProsePrompt:
        return QStringLiteral("世界观入文");
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum; the
    // caller then gets an empty title.
    return {};
}

// Must list the same modules as systemSkillModuleTitle; a module missing here would have a title
// but an empty description.
QString systemSkillModuleDetail(SystemSkillModule module)
{
    switch (module) {
    case SystemSkillModule::bookOutlineDoc:
        return QStringLiteral("整理整本书的核心设定、主支线和禁写项。");
    case SystemSkillModule::workflowDoc:
        return QStringLiteral("固定这本小说的协作阶段和推进方式。");
    case SystemSkillModule::promptLibraryDoc:
        return QStringLiteral("记录可复用的提示词说明与风格边界。");
    case SystemSkillModule::checklistDoc:
        return QStringLiteral("把起草前、定稿前的必查项写死。");
    case SystemSkillModule::referencesDoc:
        return QStringLiteral("标记哪些资料可引用，哪些只可校验。");
    case SystemSkillModule::bookOutlinePrompt:
        return QStringLiteral("让 AI 整理或修订本书纲要。");
    case SystemSkillModule::chapterOutlinePrompt:
        return QStringLiteral("让 AI 生成章节细纲。");
    case SystemSkillModule::chapterDraftPrompt:
        return QStringLiteral("让 AI 写正文初稿。");
    case SystemSkillModule::revisePrompt:
        return QStringLiteral("让 AI 按当前文本做结构性改写。");
    case SystemSkillModule::humanizePrompt:
        return QStringLiteral("从结构、词汇、句法、人物、对话和长篇连续性上降低 AI 味。");
    case SystemSkillModule::inspectionPrompt:
        return QStringLiteral("让 AI 做问题审校，不直接重写。");
    case SystemSkillModule::memoryDeltaPrompt:
        return QStringLiteral("让 AI 记录章节 canon 变化和钩子。");
    case SystemSkillModule::settingCheckPrompt:
        return QStringLiteral("让 AI 做常识、设定和逻辑校验。");
    case SystemSkillModule::extractNovelSettingsPrompt:
        return QStringLiteral("让 AI 从文本中抽取人物、主线、支线等。");
    case SystemSkillModule::originalAnalysisPrompt:
        return QStringLiteral("按六维分析原文，提取故事、人物、世界观、结构、风格和市场风险。");
    case SystemSkillModule::rewriteOutlinePrompt:
        return QStringLiteral("基于原文分析生成改写总纲、章节规划和每章 8 项细纲。");
    case SystemSkillModule::characterBioPrompt:
        return QStringLiteral("为重要角色建立小传、功能、弧光、关系和细节档案。");
    case SystemSkillModule::rewritePlanPrompt:
        return QStringLiteral("在保留精髓的前提下重构大纲、细纲和角色关系。");
    case SystemSkillModule::rewriteDraftPrompt:
        return QStringLiteral("依据新大纲和人物小传逐章扩写正文。");
    case SystemSkillModule::worldbuildingProsePrompt:
        return QStringLiteral("把设定融进场景、物件、人物反应和冲突，不写成说明书。");
    }
    return {};
}

// Compares positions in the enum: referencesDoc is 4, so values 0 to 4 are structure files, and
// bookOutlinePrompt, which is 5, is the first prompt module. A structure file added after
// referencesDoc would be counted as a prompt.
SystemSkillModuleCategory systemSkillModuleCategory(SystemSkillModule module)
{
    return int(module) <= int(SystemSkillModule::referencesDoc) ? SystemSkillModuleCategory::structure
                                                                : SystemSkillModuleCategory::prompt;
}

// Expects the raw id: "workflow_doc" finds a module, while its title 工作流文件 gives nullopt.
std::optional<SystemSkillModule> systemSkillModuleFromID(const QString &id)
{
    return enumFromRawValue<SystemSkillModule>(id);
}

// Each line here pairs with an NV_JSON_CODEC line in the header. Records nested inside these four,
// such as SkillPatchEdit, have no line of their own.
NV_JSON_CODEC_INSTANCE(SkillGrowthItem);
NV_JSON_CODEC_INSTANCE(SkillGrowthQueue);
NV_JSON_CODEC_INSTANCE(SkillPatch);
NV_JSON_CODEC_INSTANCE(SkillOptimizationStore);
