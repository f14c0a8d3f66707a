#include "ai/AIReviewTopic.h"

AIReviewTopic::AIReviewTopic(AppModel &model)
    : Topic(model)
{}

void AIReviewTopic::prepareAIGenerationReview(const QString &title, const QString &baseText,
                                              const QString &proposedText, const QString &baseHash,
                                              const QString &targetRelativePath)
{
    AIGenerationReviewStore review;
    review.title = title;
    review.baseText = baseText;
    review.proposedText = proposedText;
    review.baseHash = baseHash;
    review.targetRelativePath = targetRelativePath;
    aiReview = review;
}
