#pragma once

// The texts the run-record viewer shows about records: durations, the
// summary line of the list and the usage lines.

#include <QList>
#include <QString>

#include "prompts/PromptHistoryRecords.h"

// "850ms" below a second, else seconds with one decimal ("61.2s").
QString formatPromptHistoryDuration(qint64 milliseconds);
// "暂无记录"; "3 条 · 约 1.5k token · 平均 1.5s"; "2 条 · 平均 900ms" when no record has tokens.
QString promptHistorySummaryText(const QList<PromptHistoryEntry> &records);
// "约 1834 token · 中成本".
QString promptHistoryUsageRowText(const PromptHistoryUsageSummary &usage);
// "提示约 … token · 请求约 … token · 输出约 … token · 总计约 … token · 中成本".
QString promptHistoryUsageDetailText(const PromptHistoryUsageSummary &usage);
// The record with `selectedID`, else the newest; null for an empty list.
const PromptHistoryEntry *selectedPromptHistoryEntry(const QList<PromptHistoryEntry> &records,
                                                     const QString &selectedID);
