#include "ai/review/AIReviewTopic.h"

#include "ai/review/AIGenerationServices.h"

AIReviewTopic::AIReviewTopic(AppModel &model)
    : Topic(model)
    , services(AIReviewServices::standard(model))
    , generationServices(standardAIGenerationServices(model))
{}
