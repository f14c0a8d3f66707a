/*
 * Builds, measures, encodes and decodes the records of AI runs. makePromptHistoryEntry is the way
 * in: it redacts and cuts the texts, or swaps most of them for fixed notices, while the token
 * estimate is taken from the raw texts. The encode and decode functions carry a record to one
 * compact JSON line and back. restorablePromptHistoryOutput later reads a stored output and
 * recognises the privacy notice by the same constant that wrote it. The functions share constants
 * but keep no state between calls.
 */
#include "prompts/PromptHistoryRecords.h"

#include <QJsonDocument>

#include "app/Clock.h"
#include "app/JsonWriter.h"
#include "app/Redactor.h"
#include "app/TextUnits.h"
#include "app/Uuid.h"

namespace {

const QString kTruncatedMarker = QStringLiteral("\n\n[已截断]");
// Written into stored records and compared again on restore. If this wording changes, notices
// already on disk no longer match and would be offered as real output.
const QString kOutputNotice = QStringLiteral("隐私模式：未保存 output。");
constexpr qsizetype kFullTextLimit = 40000;
constexpr qsizetype kPrivateErrorLimit = 1200;

// A key is never history, whatever the privacy mode: the text is redacted
// first, then cut (a cut key would leave its start).
QString cut(const QString &unredacted, qsizetype limit)
{
    const QString text = Redactor::redact(unredacted);
    // Grapheme counting is only needed once the UTF-16 length could exceed the limit.
    if (text.size() <= limit || TextUnits::graphemeCount(text) <= limit)
        return text;
    // The marker comes on top of the limit, so a cut text is longer than `limit` graphemes.
    return TextUnits::graphemePrefix(text, limit) + kTruncatedMarker;
}

bool isCJKIdeograph(char32_t ch)
{
    // Characters outside these three blocks, such as kana, still count through the word and length
    // measures of the estimate.
    return (ch >= 0x4E00 && ch <= 0x9FFF) || (ch >= 0x3400 && ch <= 0x4DBF) || (ch >= 0xF900 && ch <= 0xFAFF);
}

} // namespace

std::optional<PromptHistoryUsageSummary> PromptHistoryUsageSummary::fromEstimates(qint64 prompt, qint64 request,
                                                                                  qint64 output)
{
    if (prompt == 0 && request == 0 && output == 0)
        return std::nullopt;
    PromptHistoryUsageSummary summary;
    summary.promptTokenEstimate = prompt;
    summary.requestTokenEstimate = request;
    summary.outputTokenEstimate = output;
    // The prompt estimate is kept but not added: prompt 900, request 1000 and output 300 give a
    // total of 1300, tier 中.
    summary.totalTokenEstimate = request + output;
    if (summary.totalTokenEstimate < 1200)
        summary.costTier = QStringLiteral("轻");
    else if (summary.totalTokenEstimate < 5000)
        summary.costTier = QStringLiteral("中");
    else
        summary.costTier = QStringLiteral("高");
    return summary;
}

qint64 estimatedTokenCount(const QString &text)
{
    const QString trimmed = TextUnits::trimmed(text);
    if (trimmed.isEmpty())
        return 0;
    qint64 cjk = 0;
    qint64 words = 0;
    bool inWord = false;
    // Walks code points, not UTF-16 units, so a surrogate pair is one character here. The quarter
    // below still uses the UTF-16 length.
    for (const char32_t ch : QStringView(trimmed).toUcs4()) {
        if (isCJKIdeograph(ch))
            ++cjk;
        const bool separator = TextUnits::isWhitespace(ch) || TextUnits::isLineBreak(ch);
        if (!separator && !inWord)
            ++words;
        // Ideographs are not separators, so an unbroken run of them is one word. "hello world" has
        // 2 words and 11 units, (11 + 3) / 4 = 3, so the estimate is 3.
        inWord = !separator;
    }
    const qint64 quarter = (trimmed.size() + 3) / 4;
    return std::max({cjk, words, quarter, qint64(1)});
}

std::optional<PromptHistoryUsageSummary> promptHistoryUsageSummary(const QString &prompt, const QString &input,
                                                                   const QString &output)
{
    return PromptHistoryUsageSummary::fromEstimates(estimatedTokenCount(prompt), estimatedTokenCount(input),
                                                    estimatedTokenCount(output));
}

PromptHistoryEntry makePromptHistoryEntry(const QString &action, const QString &prompt, const QString &input,
                                          const QString &output, const QString &error, const PromptRunStart &start,
                                          bool preserveFullText, const QDateTime &now)
{
    PromptHistoryEntry entry;
    entry.id = newUpperUuidString();
    entry.date = displayTimestamp(now);
    entry.action = action;
    entry.filePath = start.filePath;
    entry.model = start.model;
    entry.status = error.isEmpty() ? QStringLiteral("成功") : QStringLiteral("失败");
    // An invalid start time, or a clock set back during the run, gives 0 rather than a negative
    // duration.
    entry.durationMS = start.startedAt.isValid() ? std::max<qint64>(0, start.startedAt.msecsTo(now)) : 0;
    if (preserveFullText) {
        entry.prompt = cut(prompt, kFullTextLimit);
        entry.input = cut(input, kFullTextLimit);
        entry.output = cut(output, kFullTextLimit);
        entry.error = cut(error, kFullTextLimit);
    } else {
        entry.prompt = QStringLiteral("隐私模式：未保存 prompt。");
        entry.input = QStringLiteral("隐私模式：未保存 input。");
        // An empty output stays empty, so a run that produced nothing can be told from one whose
        // output was withheld.
        entry.output = output.isEmpty() ? QString() : kOutputNotice;
        // The error text is kept in privacy mode too, redacted and with the shorter limit.
        entry.error = cut(error, kPrivateErrorLimit);
    }
    entry.usageSummary = promptHistoryUsageSummary(prompt, input, output);
    return entry;
}

std::optional<PromptHistoryEntry> decodePromptHistoryLine(QByteArrayView line)
{
    if (!line.isValidUtf8())
        return std::nullopt;
    auto entry = json::fromJsonBytes<PromptHistoryEntry>(line.toByteArray());
    if (!entry)
        return std::nullopt;
    return std::move(entry).value();
}

QByteArray encodePromptHistoryLine(const PromptHistoryEntry &entry)
{
    const auto object = json::toJsonObject(entry);
    // Compact JSON escapes line feeds inside the texts, which keeps a record on one line. An empty
    // result means that the record could not be encoded.
    return object ? QJsonDocument(*object).toJson(QJsonDocument::Compact) : QByteArray();
}

std::optional<QString> restorablePromptHistoryOutput(const PromptHistoryEntry &entry)
{
    const QString output = TextUnits::trimmed(entry.output);
    if (output.isEmpty() || output == kOutputNotice)
        return std::nullopt;
    return output;
}

NV_JSON_CODEC_INSTANCE(PromptHistoryEntry);
