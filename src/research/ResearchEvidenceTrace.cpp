/*
 * Builds and renders the provenance record of a research card: where it came from, how its text
 * was extracted, how far it may be trusted. buildResearchEvidenceTrace derives a trace from the
 * card, its text, an optional extraction result and a lookup for the original file, with the
 * helpers each supplying one part. mergeResearchEvidenceTrace combines an older trace with a fresh
 * one, so that knowledge from import time is not lost. The trail block renders a stored trace, or
 * builds a temporary one; the boundary line never builds one. Nothing is stored here: callers
 * decide what to do with the result.
 */
#include "research/ResearchEvidenceTrace.h"

#include <algorithm>
#include <cmath>

#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "settings/StoryBibleMerge.h"

using namespace Qt::StringLiterals;

namespace {

// These limits apply to the rendered block, not to the trace itself. A trace built here has at
// most seven signals and three references, so they cut only longer lists that a stored trace may
// carry. Ten signals would show as eight lines, with no note about the rest.
constexpr qsizetype kShownSignals = 8;
constexpr qsizetype kShownRefs = 6;

QString sourceRoute(const ResearchItem &item)
{
    // The web address wins when a card has both an address and an original file.
    const QString source = TextUnits::trimmed(item.sourceURL.isEmpty() ? item.originalRelativePath : item.sourceURL);
    const auto orElse = [&source](const QString &missing) { return source.isEmpty() ? missing : source; };
    switch (item.sourceType) {
    case ResearchSourceType::webpage:
        return u"网页导入："_s + orElse(u"未记录 URL"_s);
    case ResearchSourceType::webSearch:
        return u"联网检索导入："_s + orElse(u"未记录来源"_s);
    case ResearchSourceType::text:
        // A text card with no source was typed or pasted in. One that has a source is described
        // like any other local copy, by the return after the switch.
        if (source.isEmpty())
            return u"手动录入 / 剪贴板资料"_s;
        break;
    case ResearchSourceType::pdf:
    case ResearchSourceType::image:
    case ResearchSourceType::file:
        break;
    }
    return u"本地资料库副本："_s + orElse(u"未记录原件"_s);
}

struct ExtractionRows {
    QString extractionRoute;
    QString markItDownStatus;
};

// Picks the most direct evidence available. An extraction result tells what really happened during
// an import; without one, the route is inferred from the source type, and then from the original's
// extension and whether a text path is recorded.
ExtractionRows extractionRows(const ResearchItem &item, const std::optional<ResearchTextExtractionResult> &extraction,
                              const ResearchOriginalFileLookup &originalFile)
{
    if (extraction) {
        // Tested before the fallback note, so a successful conversion is reported as such. An
        // empty converter name is shown as MarkItDown.
        if (extraction->usedMarkItDown) {
            const QString converter = extraction->converter.isEmpty() ? u"MarkItDown"_s : extraction->converter;
            return {converter + u" -> Markdown -> 资料提取文本"_s, converter + u" 已成功转换"_s};
        }
        if (extraction->fallbackNote)
            return {u"MarkItDown 未完成 -> 本地提取 / 保留原件"_s, extraction->fallbackNote->detail};
        return {u"本地提取 -> 资料提取文本"_s, u"无需 MarkItDown 或已走本地提取"_s};
    }
    // Web cards are settled by their type alone, before the file lookup, so a stored copy of a
    // page is not offered for conversion.
    if (item.sourceType == ResearchSourceType::webSearch)
        return {u"联网检索结果 Markdown -> 资料提取文本"_s, u"联网检索资料不需要 MarkItDown"_s};
    if (item.sourceType == ResearchSourceType::webpage)
        return {u"网页 HTML 清洗 -> 资料提取文本"_s, u"网页资料不需要 MarkItDown"_s};
    const bool hasTextPath = !TextUnits::isBlank(item.extractedTextRelativePath);
    // The lookup may be an empty std::function, and calling that would throw, hence the test. An
    // empty lookup and a file that was not found both fall through to the last return.
    if (const std::optional<QString> original = originalFile ? originalFile(item) : std::nullopt) {
        if (const QString extension = lowerPathExtension(*original);
            markItDownSupportedExtensions().contains(extension))
            return {hasTextPath ? u"本地提取文本已保存；可按需重试 MarkItDown"_s
                                : u"原件已保留；可重试 MarkItDown / OCR / 手动摘录"_s,
                    u"支持 MarkItDown：."_s + extension};
    }
    return {hasTextPath ? u"本地提取文本已保存"_s : u"尚无提取文本"_s, u"当前资料类型无需 MarkItDown"_s};
}

// The AI summary is mentioned but not quoted, and the text is given only as a character count,
// which keeps the signals short. The order here is the order in which the block lists them.
QStringList matchSignals(const ResearchItem &item, qsizetype textLength)
{
    QStringList candidates;
    if (!item.tags.isEmpty())
        candidates << u"标签："_s + item.tags;
    if (!item.relatedChapter.isEmpty())
        candidates << u"关联章节："_s + item.relatedChapter;
    if (!item.relatedSettings.isEmpty())
        candidates << u"关联设定："_s + item.relatedSettings;
    if (item.suggestedSettingKind)
        candidates << u"建议归档："_s + rawValue(*item.suggestedSettingKind);
    if (!item.suggestedSettingReason.isEmpty())
        candidates << u"建议理由："_s + item.suggestedSettingReason;
    if (!TextUnits::isBlank(item.aiSummary))
        candidates << u"已有 AI 理解摘要"_s;
    if (textLength >= 1)
        candidates << u"提取文本："_s + QString::number(textLength) + u" 字"_s;
    return uniqueTrimmedStrings(candidates);
}

// Adds a fixed amount for each kind of evidence present. A card with a one-line summary and
// extracted text gets 0.37 + 0.18 = 0.55. With everything present the sum is 0.97, which the cap
// brings down to 0.95, so no trace claims certainty.
double confidence(const ResearchItem &item, qsizetype textLength)
{
    double value = TextUnits::isBlank(item.oneLineSummary) ? 0.25 : 0.37;
    // Either the text itself or a recorded path is enough, and having both counts once. A card
    // whose text was not passed in is therefore not marked down for it.
    if (textLength >= 1 || !TextUnits::isBlank(item.extractedTextRelativePath))
        value += 0.18;
    if (!TextUnits::isBlank(item.relatedChapter))
        value += 0.12;
    if (!TextUnits::isBlank(item.relatedSettings))
        value += 0.12;
    if (item.suggestedSettingKind)
        value += 0.10;
    if (!TextUnits::isBlank(item.aiSummary))
        value += 0.08;
    return clampedResearchConfidence(value, kResearchTraceConfidenceCap);
}

QString confidenceText(double value)
{
    // Clamped to 1.0 and not to the storage cap, because this also shows values from stored
    // traces. 1.7 prints as "1.00" and NaN as "0.00", which keeps the "/1.00" in the block
    // meaningful.
    return QString::number(clampedResearchConfidence(value, 1.0), 'f', 2);
}

QString trustStatusText(ResearchStatus status)
{
    switch (status) {
    case ResearchStatus::inbox:
        return u"待整理"_s;
    case ResearchStatus::reference:
        return u"可参考"_s;
    case ResearchStatus::candidate:
        return u"候选设定待确认"_s;
    case ResearchStatus::absorbed:
        return u"已吸收仍需以正文/Story Bible 为真源"_s;
    case ResearchStatus::archived:
        return u"暂存"_s;
    }
    // Reached only for a value outside the enumerators, since each case returns.
    return {};
}

} // namespace

double clampedResearchConfidence(double value, double ceiling)
{
    // Must come before the clamp, which would pass NaN through. Infinity also becomes 0 and not
    // the ceiling. `ceiling` must not be negative, because std::clamp needs its lower bound to be
    // no greater than its upper one.
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, ceiling);
}

ResearchEvidenceTrace buildResearchEvidenceTrace(const ResearchItem &item, const std::optional<QString> &text,
                                                 const std::optional<ResearchTextExtractionResult> &extraction,
                                                 const ResearchOriginalFileLookup &originalFile)
{
    // Missing text and text of only whitespace both count as length 0, so neither adds a text
    // signal. The length is measured once and shared by the signals and the confidence.
    const qsizetype textLength = text ? TextUnits::graphemeCount(TextUnits::trimmed(*text)) : 0;
    ExtractionRows rows = extractionRows(item, extraction, originalFile);
    ResearchEvidenceTrace trace;
    trace.schemaVersion = 1;
    trace.sourceRoute = sourceRoute(item);
    trace.extractionRoute = std::move(rows.extractionRoute);
    trace.retrievalRoute = u"本地筛选读取标题、标签、摘要、提取文本和原件路径；AI 读取只在 AI 理解 / AI OCR / AI "
                           u"精炼资料总汇等显式动作中发生。"_s;
    trace.matchSignals = matchSignals(item, textLength);
    trace.sourceRefs =
        uniqueTrimmedStrings({item.sourceURL, item.originalRelativePath, item.extractedTextRelativePath});
    trace.markItDownStatus = std::move(rows.markItDownStatus);
    trace.aiReadBoundary = u"AI 只能读取当前授权资料卡和明确检索结果；不得静默读取整个资料库。"_s;
    trace.canonBoundary = u"资料证据不是 canon；确认前不得写正文、Story Bible、Memory 或章节顺序。"_s;
    trace.confidence = confidence(item, textLength);
    trace.updatedAt = displayTimestampNow();
    return trace;
}

// Starts from the fresh trace and takes back what only the old one can know. A trace rebuilt
// without an extraction result infers its route from the card, so "MarkItDown -> Markdown ->
// 资料提取文本" would otherwise turn into a generic note that local text is saved.
ResearchEvidenceTrace mergeResearchEvidenceTrace(const ResearchEvidenceTrace &old, const ResearchEvidenceTrace &fresh)
{
    ResearchEvidenceTrace merged = fresh;
    merged.schemaVersion = old.schemaVersion;
    // A blank old value holds no knowledge, so the fresh one stays. The boundaries further down
    // have no such test and are copied from the old trace even when blank.
    if (!TextUnits::isBlank(old.extractionRoute))
        merged.extractionRoute = old.extractionRoute;
    if (!TextUnits::isBlank(old.markItDownStatus))
        merged.markItDownStatus = old.markItDownStatus;
    merged.aiReadBoundary = old.aiReadBoundary;
    merged.canonBoundary = old.canonBoundary;
    // Clamped again because `fresh` can come from any caller, not only from the builder above.
    merged.confidence = clampedResearchConfidence(fresh.confidence, kResearchTraceConfidenceCap);
    merged.updatedAt = displayTimestampNow();
    return merged;
}

QString researchEvidenceTrailBlock(const ResearchItem &item, const std::optional<QString> &text,
                                   const ResearchOriginalFileLookup &originalFile)
{
    // A stored trace is rendered as it stands, even if the card has changed since. Only a card
    // without one uses `text` and `originalFile`.
    const ResearchEvidenceTrace trace =
        item.evidenceTrace ? *item.evidenceTrace : buildResearchEvidenceTrace(item, text, std::nullopt, originalFile);
    QStringList lines{u"### 证据轨迹"_s,
                      u"- 来源路径："_s + trace.sourceRoute,
                      u"- 提取路径："_s + trace.extractionRoute,
                      u"- 检索路径："_s + trace.retrievalRoute,
                      u"- MarkItDown："_s + trace.markItDownStatus,
                      u"- 可信度："_s + confidenceText(trace.confidence) + u"/1.00"_s};
    // An empty list gets a placeholder line, so the block always says something about signals; the
    // references below are treated the same way. mid() accepts a list shorter than the limit.
    if (trace.matchSignals.isEmpty())
        lines << u"- 命中信号：暂无"_s;
    for (const QString &signal : trace.matchSignals.mid(0, kShownSignals))
        lines << u"- 命中信号："_s + signal;
    if (trace.sourceRefs.isEmpty())
        lines << u"- 来源引用：未记录"_s;
    for (const QString &reference : trace.sourceRefs.mid(0, kShownRefs))
        lines << u"- 来源引用："_s + reference;
    lines << u"- AI 读取边界："_s + trace.aiReadBoundary << u"- Canon 边界："_s + trace.canonBoundary;
    return lines.join(u'\n');
}

// Source and extraction are read from the card's current fields, while the confidence comes from
// the stored trace alone. An example is "证据：来源已记录 · 提取文本可用 · 可参考 · 可信度 0.55 · 不是 canon"; without a
// trace the figure reads 待生成.
QString researchEvidenceBoundaryLine(const ResearchItem &item)
{
    const QString source = !TextUnits::isBlank(item.originalRelativePath) || !TextUnits::isBlank(item.sourceURL)
                               ? u"来源已记录"_s
                               : u"来源待补"_s;
    const QString extraction =
        TextUnits::isBlank(item.extractedTextRelativePath) ? u"提取文本待补"_s : u"提取文本可用"_s;
    const QString confidence = item.evidenceTrace ? confidenceText(item.evidenceTrace->confidence) : u"待生成"_s;
    return u"证据："_s + source + u" · "_s + extraction + u" · "_s + trustStatusText(item.status) + u" · 可信度 "_s +
           confidence + u" · 不是 canon"_s;
}
