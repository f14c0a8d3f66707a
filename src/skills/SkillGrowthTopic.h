#pragma once

#include <QString>

#include "app/Published.h"
#include "skills/SkillRecords.h"

// The skill growth queue and the skill optimizer store.
class SkillGrowthTopic final : public Topic
{
    Q_OBJECT

public:
    explicit SkillGrowthTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(SkillGrowthTopic)

    void loadSkillGrowthQueue(bool reportStatus);
    void loadSkillOptimizer();

    NV_PUBLISHED(SkillGrowthQueue, skillGrowthQueue);
    NV_PUBLISHED(QString, selectedSkillGrowthItemID);
    NV_PUBLISHED(QString, skillGrowthStatus, QStringLiteral("未加载成长队列"));
    NV_PUBLISHED(QString, skillGrowthCandidateStatus, QStringLiteral("暂无候选规则"));
    NV_PUBLISHED(SkillOptimizationStore, skillOptimizationStore);
    NV_PUBLISHED(QString, skillOptimizerStatus, QStringLiteral("未加载 Skill Optimizer"));

    // Plain working state: caches, signatures, counters and task handles.
    QString skillGrowthQueueLoadSignature{};
    QString skillOptimizationStoreLoadSignature{};
};
