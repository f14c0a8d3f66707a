#include "tasks/TaskCenterTopic.h"

TaskCenterTopic::TaskCenterTopic(AppModel &model)
    : Topic(model)
{}

void TaskCenterTopic::loadTaskCenter(bool force)
{
    Q_UNUSED(force);
}
