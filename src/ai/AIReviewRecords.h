#pragma once

#include <optional>

#include <QString>

#include "app/SharedRecords.h"

// The pending AI review of the open file; the default value is the empty review.
struct AIGenerationReviewStore {
    QString title;
    QString baseText;
    QString proposedText;
    QString baseHash;
    QString targetRelativePath;
    std::optional<DeAIQualityReport> deAIQualityReport;
    friend bool operator==(const AIGenerationReviewStore &, const AIGenerationReviewStore &) = default;

    bool isEmpty() const { return proposedText.isEmpty() && targetRelativePath.isEmpty(); }
};
