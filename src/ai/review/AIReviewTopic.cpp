/*
 * Builds the review topic with its generation and review services, and tells whether a run that
 * ends in the pending review is still going.
 */
#include "ai/review/AIReviewTopic.h"

#include "ai/review/AIGenerationServices.h"
#include "ai/runtime/AIModelRun.h"
#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"

AIReviewTopic::AIReviewTopic(AppModel &model)
    : Topic(model)
    , generationServices(standardAIGenerationServices(model))
    , services(AIReviewServices::standard(model))
{}

bool AIReviewTopic::isReviewRunUnderWay() const
{
    for (const QPointer<AIModelRun> &run :
         {proposalRun, rewriteRun, selectionRewriteRun, model().chapters().chapterOutlineCompletionRun}) {
        // A QPointer turns null once its run is deleted, so a run that is gone counts as ended.
        if (run && run->ending() == AIModelRun::Ending::running)
            return true;
    }
    return false;
}
