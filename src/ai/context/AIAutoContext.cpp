/*
 * Builds the status lines shown for automatically recalled pieces and for the writer's picked
 * files, and hashes a recalled piece in step with its equality. statusLine answers the empty case
 * itself and sends everything else through the header's template, which flattens the pieces into
 * two label lists for autoContextCountsStatusLine. The item's JSON codec is instantiated here as
 * well.
 */
#include "ai/context/AIAutoContext.h"

#include <algorithm>
#include <map>

#include "app/JsonWriter.h"
#include "app/TextUnits.h"

size_t qHash(const AIAutoContextItem &item, size_t seed)
{
    // 0.0 and -0.0 are equal, so they must hash alike.
    const double score = item.score == 0 ? 0.0 : item.score;
    return qHashMulti(seed, item.id, rawValue(item.source), item.sourceID, item.title, item.subtitle, item.snippet,
                      score, item.matchReason, item.matchedTerms, rawValue(item.retrievalRoute));
}

namespace {

// "label count" per distinct label, in code-point order, joined with " / ".
QString groupCounts(const QStringList &labels)
{
    // The map sorts by code point because QString's own < compares UTF-16 units, which puts
    // surrogate pairs before U+E000 to U+FFFF.
    std::map<QString, int, decltype([](const QString &a, const QString &b) { return TextUnits::codePointLess(a, b); })>
        counts;
    // A new label starts at zero, so the labels b, a, b come out as "a 1 / b 2".
    for (const QString &label : labels)
        ++counts[label];
    QStringList parts;
    for (const auto &[label, count] : counts)
        parts.append(label + u' ' + QString::number(count));
    return parts.join(QStringLiteral(" / "));
}

} // namespace

QString AIAutoContextResult::statusLine() const
{
    if (items.isEmpty())
        return QStringLiteral("自动上下文：未召回");
    return autoContextStatusLineOf(items, estimatedCharacters);
}

QString autoContextCountsStatusLine(const QStringList &sourceLabels, const QStringList &routeLabels,
                                    qint64 characters)
{
    // The total is the length of the source list, so callers must pass one source label per piece,
    // repeats included.
    return QStringLiteral("自动上下文：") + QString::number(sourceLabels.size()) + QStringLiteral(" 条 · ") +
           groupCounts(sourceLabels) + QStringLiteral(" · ") + groupCounts(routeLabels) + QStringLiteral(" · 约 ") +
           QString::number(characters) + QStringLiteral(" 字");
}

QString AIChatContextBudget::summaryLine() const
{
    QStringList parts{
        QStringLiteral("已授权 ") + QString::number(authorizedCount) + QStringLiteral(" 项"),
        QStringLiteral("纳入 ") + QString::number(includedFileCount) + QStringLiteral(" 个文件"),
        QStringLiteral("跳过 ") + QString::number(skippedFileCount) + QStringLiteral(" 个"),
        QStringLiteral("截断 ") + QString::number(truncatedFileCount) + QStringLiteral(" 个"),
        QStringLiteral("约 ") + QString::number(estimatedCharacters) + QStringLiteral(" 字"),
    };
    // The limit notes are added only when reached, so the line has five to seven parts.
    if (reachedFileLimit)
        parts.append(QStringLiteral("已到文件数上限"));
    if (reachedCharacterLimit)
        parts.append(QStringLiteral("已到上下文字数上限"));
    return parts.join(QStringLiteral(" / "));
}

NV_JSON_CODEC_INSTANCE(AIAutoContextItem);
