#include "skills/BaseSystemPrompt.h"

#include "app/AppModel.h"
#include "skills/SkillsTopic.h"

QString baseSystemPrompt(AppModel &model)
{
    return model.skills().ruleLayerInstructions(QStringLiteral("你是中文长篇小说写作工作台里的助手。"));
}
