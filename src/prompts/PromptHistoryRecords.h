#pragma once

// One AI run of .norvelle/prompt_history.jsonl (one record per line) and its
// optional token estimate.

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "app/Json.h"

struct PromptHistoryUsageSummary {
    qint64 promptTokenEstimate = 0;
    qint64 requestTokenEstimate = 0;
    qint64 outputTokenEstimate = 0;
    qint64 totalTokenEstimate = 0;
    QString costTier;

    friend bool operator==(const PromptHistoryUsageSummary &, const PromptHistoryUsageSummary &) = default;

    // Total = request + output; tier 轻 below 1200, 中 to 4999, 高 from 5000.
    // No summary when all three estimates are zero.
    static std::optional<PromptHistoryUsageSummary> fromEstimates(qint64 prompt, qint64 request, qint64 output);

    template <typename R = PromptHistoryUsageSummary>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("promptTokenEstimate", &R::promptTokenEstimate),
                          json::field("requestTokenEstimate", &R::requestTokenEstimate),
                          json::field("outputTokenEstimate", &R::outputTokenEstimate),
                          json::field("totalTokenEstimate", &R::totalTokenEstimate),
                          json::field("costTier", &R::costTier)};
    }
};

struct PromptHistoryEntry {
    QString id;
    QString date;
    QString action;
    QString filePath;
    QString model;
    QString status;
    qint64 durationMS = 0;
    QString prompt;
    QString input;
    QString output;
    QString error;
    std::optional<PromptHistoryUsageSummary> usageSummary;

    friend bool operator==(const PromptHistoryEntry &, const PromptHistoryEntry &) = default;

    template <typename R = PromptHistoryEntry>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("date", &R::date),
                          json::field("action", &R::action),
                          json::field("filePath", &R::filePath),
                          json::field("model", &R::model),
                          json::field("status", &R::status),
                          json::field("durationMS", &R::durationMS),
                          json::field("prompt", &R::prompt),
                          json::field("input", &R::input),
                          json::field("output", &R::output),
                          json::field("error", &R::error),
                          json::field("usageSummary", &R::usageSummary)};
    }
};

// The estimate of one text: the largest of its CJK ideograph count, its word
// count and a quarter of its UTF-16 length (rounded up); 0 for a blank text.
qint64 estimatedTokenCount(const QString &text);
// The estimates of a run's texts; none when all three are zero.
std::optional<PromptHistoryUsageSummary> promptHistoryUsageSummary(const QString &prompt, const QString &input,
                                                                   const QString &output);

// What a run's record names, taken when its request starts: the vault whose
// history it joins, the open file (vault-relative, "未打开文件" when none),
// the configured model and the start time.
struct PromptRunStart {
    QString vaultRoot;
    QString filePath;
    QString model;
    QDateTime startedAt;
};

// The record of a run as it is stored: the privacy rule, the redactor and
// then the cuts applied to the texts (full history included), the estimate
// made from the texts as passed in.
PromptHistoryEntry makePromptHistoryEntry(const QString &action, const QString &prompt, const QString &input,
                                          const QString &output, const QString &error, const PromptRunStart &start,
                                          bool preserveFullText, const QDateTime &now);
// One stored line (no line feed); none when the line is not valid UTF-8 or
// not a whole record.
std::optional<PromptHistoryEntry> decodePromptHistoryLine(QByteArrayView line);
QByteArray encodePromptHistoryLine(const PromptHistoryEntry &entry);

// The output a record can give back as a candidate: trimmed, not blank and
// not the privacy notice.
std::optional<QString> restorablePromptHistoryOutput(const PromptHistoryEntry &entry);

// Codecs compiled once, in PromptHistoryRecords.cpp.
NV_JSON_CODEC(PromptHistoryEntry);
