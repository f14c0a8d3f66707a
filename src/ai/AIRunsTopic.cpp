#include "ai/AIRunsTopic.h"

AIRunsTopic::AIRunsTopic(AppModel &model)
    : Topic(model)
{}

void AIRunsTopic::loadAIInteractionKernel() {}

void AIRunsTopic::loadAIWorkflowRuns() {}

void AIRunsTopic::loadDirectorRuntime() {}

void AIRunsTopic::loadAIModelRuntime() {}
