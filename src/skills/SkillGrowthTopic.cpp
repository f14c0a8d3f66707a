#include "skills/SkillGrowthTopic.h"

SkillGrowthTopic::SkillGrowthTopic(AppModel &model)
    : Topic(model)
{}

void SkillGrowthTopic::loadSkillGrowthQueue(bool reportStatus)
{
    Q_UNUSED(reportStatus);
}

void SkillGrowthTopic::loadSkillOptimizer() {}
