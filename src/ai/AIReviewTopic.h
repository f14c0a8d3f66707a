#pragma once

#include "ai/AIReviewRecords.h"
#include "app/Published.h"

// Pending AI proposals, their review and the comparison sheet.
class AIReviewTopic final : public Topic
{
    Q_OBJECT

public:
    explicit AIReviewTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(AIReviewTopic)

    // Makes the texts the pending review of the open file. Nothing is written
    // until the writer accepts. (The selection, variants and gate report of
    // AI runs come with the proposal subsystem; a snapshot restore has none.)
    void prepareAIGenerationReview(const QString &title, const QString &baseText, const QString &proposedText,
                                   const QString &baseHash, const QString &targetRelativePath);

    NV_PUBLISHED(AIGenerationReviewStore, aiReview);
    NV_PUBLISHED(AIGenerationReviewStore, lastRejectedAIReview);
    NV_PUBLISHED(AIGenerationReviewStore, lastAppliedAIReview);
    NV_PUBLISHED(QString, aiReviewStatus, QStringLiteral("暂无待审阅 AI 结果"));
    NV_PUBLISHED(bool, showingAIReviewQuickSheet);
    NV_PUBLISHED(QString, comparisonUserText);
    NV_PUBLISHED(QString, comparisonResult);
    NV_PUBLISHED(QString, comparisonStatus, QStringLiteral("等待人工版本"));
    NV_PUBLISHED(bool, isComparisonSheetPresented);
    NV_PUBLISHED(QString, comparisonTargetPath);
    NV_PUBLISHED(QString, comparisonTargetStatus, QStringLiteral("未选择章节"));
};
