/*
 * Constructs the review topic and builds both service sets from the model.
 */
#include "ai/AIReviewTopic.h"

#include "ai/AIGenerationServices.h"

AIReviewTopic::AIReviewTopic(AppModel &model)
    : Topic(model)
    , services(AIReviewServices::standard(model))
    , generationServices(standardAIGenerationServices(model))
{}
