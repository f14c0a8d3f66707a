#include "ai/AIReviewTopic.h"

AIReviewTopic::AIReviewTopic(AppModel &model)
    : Topic(model)
    , services(AIReviewServices::standard(model))
{}
