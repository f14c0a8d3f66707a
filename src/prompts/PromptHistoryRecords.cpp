#include "prompts/PromptHistoryRecords.h"

std::optional<PromptHistoryUsageSummary> PromptHistoryUsageSummary::fromEstimates(qint64 prompt, qint64 request,
                                                                                  qint64 output)
{
    if (prompt == 0 && request == 0 && output == 0)
        return std::nullopt;
    PromptHistoryUsageSummary summary;
    summary.promptTokenEstimate = prompt;
    summary.requestTokenEstimate = request;
    summary.outputTokenEstimate = output;
    summary.totalTokenEstimate = request + output;
    if (summary.totalTokenEstimate < 1200)
        summary.costTier = QStringLiteral("轻");
    else if (summary.totalTokenEstimate < 5000)
        summary.costTier = QStringLiteral("中");
    else
        summary.costTier = QStringLiteral("高");
    return summary;
}
