#include "app/ShellTopic.h"

ShellTopic::ShellTopic(AppModel &model)
    : Topic(model)
{}
