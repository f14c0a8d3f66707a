/*
 * Turns the numbers stored in run records into display texts and picks the record to show. The
 * list summary adds up the stored estimates and durations and passes the average to the duration
 * formatter. The usage texts print a stored summary as it is, so nothing is estimated again.
 */
#include "prompts/PromptHistorySummary.h"

QString formatPromptHistoryDuration(qint64 milliseconds)
{
    if (milliseconds < 1000)
        return QString::number(milliseconds) + QStringLiteral("ms");
    // 999 stays "999ms", 1000 becomes "1.0s" and 61234 becomes "61.2s".
    return QString::asprintf("%.1fs", double(milliseconds) / 1000.0);
}

QString promptHistorySummaryText(const QList<PromptHistoryEntry> &records)
{
    if (records.isEmpty())
        return QStringLiteral("暂无记录");
    qint64 tokens = 0;
    qint64 duration = 0;
    for (const PromptHistoryEntry &record : records) {
        // A record without an estimate adds no tokens, but still counts in the number of records
        // and the average duration.
        if (record.usageSummary)
            tokens += record.usageSummary->totalTokenEstimate;
        duration += record.durationMS;
    }
    const QString count = QString::number(records.size());
    // The early return for an empty list keeps this division from dividing by zero. Fractions of a
    // millisecond are dropped.
    const QString average = formatPromptHistoryDuration(duration / records.size());
    if (tokens <= 0)
        return count + QStringLiteral(" 条 · 平均 ") + average;
    const QString tokenText =
        tokens <= 999 ? QString::number(tokens) : QString::asprintf("%.1fk", double(tokens) / 1000.0);
    return count + QStringLiteral(" 条 · 约 ") + tokenText + QStringLiteral(" token · 平均 ") + average;
}

QString promptHistoryUsageRowText(const PromptHistoryUsageSummary &usage)
{
    return QStringLiteral("约 ") + QString::number(usage.totalTokenEstimate) + QStringLiteral(" token · ") +
           usage.costTier + QStringLiteral("成本");
}

QString promptHistoryUsageDetailText(const PromptHistoryUsageSummary &usage)
{
    return QStringLiteral("提示约 ") + QString::number(usage.promptTokenEstimate) + QStringLiteral(" token · 请求约 ") +
           QString::number(usage.requestTokenEstimate) + QStringLiteral(" token · 输出约 ") +
           QString::number(usage.outputTokenEstimate) + QStringLiteral(" token · 总计约 ") +
           QString::number(usage.totalTokenEstimate) + QStringLiteral(" token · ") + usage.costTier +
           QStringLiteral("成本");
}

const PromptHistoryEntry *selectedPromptHistoryEntry(const QList<PromptHistoryEntry> &records,
                                                     const QString &selectedID)
{
    if (!selectedID.isEmpty()) {
        for (const PromptHistoryEntry &record : records) {
            if (record.id == selectedID)
                return &record;
        }
    }
    // An empty or no longer present id falls back to the first record. The pointer leads into the
    // caller's list, so it holds only while that list lives unchanged.
    return records.isEmpty() ? nullptr : &records.first();
}
