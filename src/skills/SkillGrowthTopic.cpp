/*
 * Construction only hands the model to the Topic base; no queue is loaded.
 */
#include "skills/SkillGrowthTopic.h"

SkillGrowthTopic::SkillGrowthTopic(AppModel &model)
    : Topic(model)
{}
