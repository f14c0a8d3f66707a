#pragma once

#include <QString>

#include "app/Published.h"
#include "overview/BookStatusRecords.h"

// Book status overview and the AI / Memory trust presentations.
class BookStatusTopic final : public Topic
{
    Q_OBJECT

public:
    explicit BookStatusTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(BookStatusTopic)

    NV_PUBLISHED(BookStatusOverview, cachedBookStatusOverview);
    NV_PUBLISHED(AITrustSummaryPresentation, cachedAITrustSummaryPresentation);
    NV_PUBLISHED(MemoryTrustInspectorPresentation, cachedMemoryTrustInspectorPresentation);

    // Plain working state: caches, signatures, counters and task handles.
    QString bookStatusOverviewCacheSignature{};
    // Moves on with each rebuild the signature asked for; a build waiting
    // for the outline's chapter plans is dropped when it moved on.
    int bookStatusOverviewRefreshGeneration{};
    QString assistantTrustPresentationCacheSignature{};
    int assistantTrustPresentationRefreshGeneration{};
};
