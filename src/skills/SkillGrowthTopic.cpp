#include "skills/SkillGrowthTopic.h"

SkillGrowthTopic::SkillGrowthTopic(AppModel &model)
    : Topic(model)
{}

void SkillGrowthTopic::loadSkillOptimizer() {}

// The optimizer learns from accepted and rejected proposals once it is
// built; until then it has nothing to report.
QString SkillGrowthTopic::skillOptimizerFeedbackBlock(qsizetype limit) const
{
    Q_UNUSED(limit);
    return {};
}
