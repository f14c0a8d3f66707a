#pragma once

#include <optional>

#include <QString>

#include "app/Published.h"
#include "tasks/TaskRecords.h"

// The task center and the built-in smoke test.
class TaskCenterTopic final : public Topic
{
    Q_OBJECT

public:
    explicit TaskCenterTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(TaskCenterTopic)

    void loadTaskCenter(bool force);

    NV_PUBLISHED(NORVELLETaskCenterStore, taskCenter);
    NV_PUBLISHED(std::optional<QString>, selectedTaskID);
    NV_PUBLISHED(QString, taskCenterStatus, QStringLiteral("未加载任务中心"));
    NV_PUBLISHED(QString, smokeTestStatus, QStringLiteral("未运行烟测"));
    NV_PUBLISHED(std::optional<NORVELLESmokeTestResult>, lastSmokeTestResult);

    // Plain working state: caches, signatures, counters and task handles.
    QString taskCenterLoadSignature{};
};
