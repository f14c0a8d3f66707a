/*
 * Turns the gathered chapter sources into the contract a candidate is held to, and renders that
 * contract as the Markdown block its prompts share. Building picks beats and prohibitions out of
 * the sources by keyword and cuts the longer texts to fixed lengths. Rendering only joins the
 * stored fields and puts default lines where a list is empty. The sources arrive as plain text, so
 * no file is read here.
 */
#include "ai/review/ChapterCandidateContract.h"

#include <algorithm>

#include "ai/review/ChapterCandidateParsing.h"
#include "app/ChapterText.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

QString dashedLines(const QStringList &items, const QString &whenEmpty)
{
    if (items.isEmpty())
        return whenEmpty;
    QStringList lines;
    for (const QString &item : items)
        lines.append(u"- "_s + item);
    return lines.join(u'\n');
}

QString ChapterCandidateContract::promptMarkdown() const
{
    return u"# 章节候选合约\n\n## 章节定位\n- 章节："_s + chapterDisplayLabel() + u"\n- 字数 / 体量目标："_s +
           targetLength + u"\n\n## 本轮任务\n"_s + userPrompt + u"\n\n## 必须推进或继承\n"_s +
           dashedLines(requiredBeats, u"- 暂无明确提取项；以章节细纲、主纲要和当前正文末段为准。"_s) +
           u"\n\n## 禁止项与红线\n"_s +
           dashedLines(forbiddenMoves,
                       u"- 不改 canon；不写短句切片；不解释主题、情绪和设定；不输出标题、清单或元说明。"_s) +
           u"\n\n## Story Bible 摘要\n"_s + storyBibleSnapshot + u"\n\n## 本书规则 / 风格 / 去 AI 快照\n"_s +
           canonSnapshot + u"\n\n## 本书风格补充\n"_s + styleSnapshot + u"\n\n## 当前正文末段\n"_s + currentExcerpt +
           u"\n\n## few-shot\n"_s + fewShotSnapshot;
}

QString ChapterCandidateContract::chapterDisplayLabel() const
{
    const QString title = TextUnits::trimmed(chapterTitle);
    return title.isEmpty() ? chapterLabel : chapterLabel + u"《"_s + title + u"》"_s;
}

QStringList contractBeatKeywords()
{
    return {u"必须"_s,   u"推进"_s, u"出现"_s,     u"落实"_s,     u"回收"_s, u"继承"_s,
            u"下一章"_s, u"钩子"_s, u"人物状态"_s, u"关系状态"_s, u"代价"_s, u"选择"_s};
}

QStringList contractProhibitionKeywords()
{
    return {u"禁止"_s, u"不得"_s, u"不能"_s,   u"不要"_s,     u"禁写"_s,
            u"排除"_s, u"红线"_s, u"不输出"_s, u"不写短句"_s, u"不向读者解释"_s};
}

QStringList extractContractLines(const QString &text, const QStringList &keywords, qsizetype limit)
{
    QStringList kept;
    // Lines are taken in text order, however many keywords they hold, so the order in which the
    // caller joins its sources decides what survives the limit.
    for (const QString &line : TextUnits::splitLines(text)) {
        if (kept.size() >= limit)
            break;
        const QString trimmed = TextUnits::trimmed(line);
        if (trimmed.isEmpty())
            continue;
        const bool matches = std::any_of(keywords.begin(), keywords.end(), [&trimmed](const QString &keyword) {
            return TextUnits::containsCaseInsensitive(trimmed, keyword);
        });
        if (matches)
            kept.append(TextUnits::graphemePrefix(trimmed, 220));
    }
    return kept;
}

ChapterCandidateContract buildChapterCandidateContract(const ChapterContractSources &sources)
{
    ChapterCandidateContract contract;
    contract.chapterLabel = u"第"_s + QString::number(sources.chapterNumber) + u"章"_s;
    // An untitled chapter is "第N章" alone, never 第N章《第N章》.
    if (!ChapterText::isUntitledChapter(sources.chapterNumber, sources.chapterTitle))
        contract.chapterTitle = sources.chapterTitle;
    const TargetLengthText target =
        chapterTargetLengthText(TextUnits::trimmed(sources.specTargetLength), sources.prompt, sources.outlineText);
    contract.targetLength = target.text;
    contract.targetLengthRange = target.range;
    contract.userPrompt = TextUnits::trimmed(sources.prompt);
    // With 10 matching lines in the summary and 5 in the outline, all 10 and the outline's first 2
    // fill the 12 places, and the handoff adds none.
    const QString sourceText = sources.chapterSummary + u'\n' + sources.outlineText + u'\n' + sources.handoffText;
    contract.requiredBeats = extractContractLines(sourceText, contractBeatKeywords(), 12);
    // The canon text is searched for prohibitions only, and last, so the chapter's own
    // prohibitions get the 12 places first.
    contract.forbiddenMoves =
        extractContractLines(sourceText + u'\n' + sources.canonText, contractProhibitionKeywords(), 12);
    contract.canonSnapshot = TextUnits::graphemePrefix(sources.canonText, 6000);
    contract.styleSnapshot = sources.styleMemoryText ? TextUnits::graphemePrefix(*sources.styleMemoryText, 9000)
                                                     : u"当前 vault 尚未形成本书风格规则包。"_s;
    contract.storyBibleSnapshot = TextUnits::graphemePrefix(sources.storyBibleText, 3000);
    const QString current = TextUnits::trimmed(sources.currentText);
    // Cut from the end, unlike the snapshots above: the prompt presents this as the closing
    // stretch of the current text.
    contract.currentExcerpt = current.isEmpty() ? u"当前正文为空。"_s : TextUnits::graphemeSuffix(current, 3000);
    contract.fewShotSnapshot = sources.fewShotBlock;
    contract.createdAt = sources.createdAt;
    return contract;
}
