/*
 * Builds the text sections that give a chat prompt its chapter, settings, research and recalled
 * context. The automatic recall turns the question, chapter, editor text and matching settings
 * into one query, passes it to the recall services, fuses their hits, drops files that are already
 * explicit context and formats what is left with rules on how to use it. The chapter terms and
 * setting matches made here feed that query, and the research wording is shared by the settings
 * section and the recalled items. The functions keep no state between calls: what they need comes
 * in as arguments, and the searches run through the services object.
 */
#include <algorithm>

#include "ai/context/AIAutoContext.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "memory/MemoryBridge.h"
#include "app/TextUnits.h"
#include "settings/StoryBibleMerge.h"
#include "app/VaultRelativePath.h"

namespace AIContextBackgroundBuilder {

namespace {

// These limits bound how much of the prompt one part can take. The text limits count graphemes, so
// a cut does not split a combined character; the int limits count list entries.
constexpr qsizetype kResearchSummaryLimit = 1200;
constexpr qsizetype kAutoQueryEditorLimit = 900;
constexpr int kSettingLineLimit = 80;
constexpr int kSettingsResearchLimit = 12;
constexpr int kQuerySettingLimit = 8;
constexpr qsizetype kSnippetLimit = 1800;
constexpr int kMatchedTermLimit = 8;

// Used both for research items listed in the project settings and for research hits in the
// automatic recall, so the model is told in the same words that research is read-only evidence and
// not canon.
const QString kResearchEvidenceLine =
    QStringLiteral("证据层级：资料证据 / research evidence（只读，不是 canon 或 Memory 真源）");

QString chapterLabelOrNone(const std::optional<CurrentChapterContext> &chapter)
{
    return chapter ? chapter->chapterDisplayLabel() : QStringLiteral("未打开章节");
}

// The empty check is needed because std::all_of is true for an empty range. QChar::isDigit also
// accepts decimal digits outside ASCII, such as full-width ones.
bool isDigitsOnly(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// Whether `number` occurs in `field` with no digit right before or after it.
bool containsWholeNumber(const QString &field, const QString &number)
{
    // The search goes on one position after a rejected hit, since a later one may stand alone. For
    // "1" in "11-1" the hits at 0 and 1 touch another digit and the one at 3 is accepted; for "2"
    // in "第12章" the only hit follows a digit, so the result is false.
    for (qsizetype at = field.indexOf(number); at >= 0; at = field.indexOf(number, at + 1)) {
        const qsizetype end = at + number.size();
        const bool digitBefore = at > 0 && field.at(at - 1).isDigit();
        const bool digitAfter = end < field.size() && field.at(end).isDigit();
        if (!digitBefore && !digitAfter)
            return true;
    }
    return false;
}

bool chapterFieldHoldsTerm(const QString &field, const QString &term)
{
    // Chapter fields of a setting are often unset, so an empty field or term must count as no
    // match.
    if (field.isEmpty() || term.isEmpty())
        return false;
    // A bare number needs whole-number matching, or chapter "1" would also claim settings of
    // "第12章". Other terms, such as a title or "第1章", match as a substring without regard to case.
    return isDigitsOnly(term) ? containsWholeNumber(field, term) : TextUnits::containsCaseInsensitive(field, term);
}

// Gathers the places where a setting can name a chapter, including each entry of its state
// history, so a setting counts as related even when only an old state change mentions the chapter.
// Blank fields may stay in the list, because chapterFieldHoldsTerm rejects them.
QStringList chapterFields(const NovelSettingItem &item)
{
    QStringList fields{item.links};
    fields << item.startChapter << item.endChapter << item.updatedInChapter << item.lastMentionedIn
           << item.payoffTarget;
    for (const NovelStateHistoryEntry &entry : item.stateHistory)
        fields << entry.chapter;
    return fields;
}

// The last `count` characters of the trimmed text, or nothing for a blank one.
QString trimmedTail(const QString &text, qsizetype count)
{
    const QString trimmed = TextUnits::trimmed(text);
    return trimmed.isEmpty() ? QString() : TextUnits::graphemeSuffix(trimmed, count);
}

} // namespace

// One research item as a Markdown block. Each optional field falls back to "暂无", so the block
// keeps the same lines whatever is filled in. The AI summary is cut before the fallback is chosen,
// and the evidence line comes directly under the title, ahead of the content it qualifies.
QString researchEvidenceBlock(const ResearchItem &item)
{
    return QStringLiteral("#### ") + item.title + u'\n' + kResearchEvidenceLine + QStringLiteral("\n类型：") +
           rawValue(item.sourceType) + QStringLiteral(" · 状态：") + rawValue(item.status) +
           QStringLiteral("\n标签：") + TextUnits::orWhenEmpty(item.tags, QStringLiteral("暂无")) +
           QStringLiteral("\n关联章节：") + TextUnits::orWhenEmpty(item.relatedChapter, QStringLiteral("暂无")) +
           QStringLiteral("\n关联设定：") + TextUnits::orWhenEmpty(item.relatedSettings, QStringLiteral("暂无")) +
           QStringLiteral("\n摘要：") + TextUnits::orWhenEmpty(item.oneLineSummary, QStringLiteral("暂无")) +
           QStringLiteral("\nAI理解：") +
           TextUnits::orWhenEmpty(TextUnits::graphemePrefix(item.aiSummary, kResearchSummaryLimit),
                                  QStringLiteral("暂无"));
}

// The Storygraph section cleans its terms through this function too, so a change here alters both
// the recall query and the Storygraph scoring.
QStringList cleanedTerms(const QStringList &terms)
{
    return uniqueTrimmedStrings(terms);
}

// Chooses where the memory bridge reads from. A snapshot with a project root was already taken
// with the request and is used as it is; the chapter, editor text, index and settings arguments
// are then ignored. Without a root, a snapshot is made here from those arguments.
QString chapterMemoryBridgeSection(const MemoryContextSnapshot &taken, const QString &projectRoot,
                                   const QString &question, const std::optional<CurrentChapterContext> &chapter,
                                   const QString &fileLabel, const QString &editorText,
                                   const QList<ChapterIndexEntry> &chapterIndex,
                                   const NovelSettingsStore &novelSettings, int limit,
                                   const AIContextRecallServices &services)
{
    if (!taken.projectRoot.isEmpty())
        return currentChapterMemoryBridgeText(taken, question, limit, services);
    return currentChapterMemoryBridgeText(
        memoryContextSnapshot(projectRoot, chapter, fileLabel, editorText, chapterIndex, novelSettings), question,
        limit, services);
}

// Settings and research are cut to the first 80 and 12 entries in their stored order, with no
// ranking by the question. Each empty list gets a sentence of its own, so the model reads that
// nothing is recorded instead of meeting a bare heading.
QString projectSettingsContextContent(const AIChatRequestSnapshot &snapshot)
{
    QStringList settingLines;
    for (const NovelSettingItem &item : snapshot.novelSettings.items.mid(0, kSettingLineLimit))
        settingLines.append(QStringLiteral("- ") + rawValue(item.kind) + u'：' + item.title + u'｜' + item.summary);
    QStringList researchBlocks;
    for (const ResearchItem &item : snapshot.researchItems.mid(0, kSettingsResearchLimit))
        researchBlocks.append(researchEvidenceBlock(item));
    // The parentheses around each conditional are required: + binds tighter than ?:, so without
    // them the text joined so far would become part of the condition.
    return QStringLiteral("当前项目：") + snapshot.projectName + QStringLiteral("\n当前章：") +
           chapterLabelOrNone(snapshot.currentChapter) + QStringLiteral("\n\n### Story Bible 工程护栏\n") +
           snapshot.storyBibleSummary + QStringLiteral("\n\n### 结构化小说设定\n") +
           (settingLines.isEmpty() ? QStringLiteral("暂无结构化小说设定。") : settingLines.join(u'\n')) +
           QStringLiteral("\n\n### 写作资料库摘要\n") +
           (researchBlocks.isEmpty() ? QStringLiteral("暂无写作资料。") : researchBlocks.join(QStringLiteral("\n\n")));
}

// The names under which a setting may refer to the chapter. No open chapter gives an empty list,
// and novelSettingMatchesChapter then matches nothing.
QStringList currentChapterTerms(const std::optional<CurrentChapterContext> &chapter)
{
    if (!chapter)
        return {};
    QStringList terms{chapter->chapterDisplayLabel(), chapter->chapterLabel, chapter->relativePath};
    if (chapter->chapterNumber) {
        // The number goes in twice because settings may write it either way: chapter 12 adds
        // "第12章", matched as a substring, and "12", matched as a whole number.
        const QString number = QString::number(*chapter->chapterNumber);
        terms << QStringLiteral("第") + number + QStringLiteral("章") << number;
    }
    terms << chapter->chapterTitle;
    // Labels, path and title can be equal or blank, and cleaning leaves each distinct term once.
    return cleanedTerms(terms);
}

// One field holding one term is enough. With no terms the inner search is false for every field,
// so the setting does not match.
bool novelSettingMatchesChapter(const NovelSettingItem &item, const QStringList &terms)
{
    const QStringList fields = chapterFields(item);
    return std::any_of(fields.cbegin(), fields.cend(), [&terms](const QString &field) {
        return std::any_of(terms.cbegin(), terms.cend(),
                           [&field](const QString &term) { return chapterFieldHoldsTerm(field, term); });
    });
}

QList<NovelSettingItem> settingsMatchingChapter(const QList<NovelSettingItem> &items, const QStringList &terms)
{
    QList<NovelSettingItem> matching;
    for (const NovelSettingItem &item : items) {
        if (novelSettingMatchesChapter(item, terms))
            matching.append(item);
    }
    return matching;
}

// Builds the search text in a fixed order: question, chapter names, file label, editor tail, then
// the fields of related settings. The question comes first so that it keeps its place when a later
// term repeats it.
QString autoContextQuery(const QString &question, AIChatScope scope, const std::optional<CurrentChapterContext> &chapter,
                         const QString &fileLabel, const QString &editorText, const QList<NovelSettingItem> &items)
{
    QStringList terms{question};
    if (chapter)
        terms << chapter->chapterDisplayLabel() << chapter->chapterLabel << chapter->documentRole
              << chapter->relativePath;
    terms << fileLabel;
    // The editor text enters only for the two scopes that are about the open text. Its end is
    // taken, up to 900 characters, so a long chapter does not swamp the question.
    if (scope == AIChatScope::currentEditor || scope == AIChatScope::currentChapter)
        terms << trimmedTail(editorText, kAutoQueryEditorLimit);
    // Matching comes before the cut, so the eight places go to settings of this chapter and not to
    // the first eight of the project.
    const QList<NovelSettingItem> settings =
        settingsMatchingChapter(items, currentChapterTerms(chapter)).mid(0, kQuerySettingLimit);
    for (const NovelSettingItem &item : settings)
        terms << item.title << item.subtitle << item.summary << item.currentState << item.publicState
              << item.privateTension << item.payoffTarget << item.downstreamConstraint;
    return cleanedTerms(terms).join(u' ');
}

// Names what the prompt already holds explicitly, in the forms a file hit's sourceID is compared
// with: the file label, the chapter's relative path and the bare names of its files. The chapter's
// files count only in the currentChapter scope.
QSet<QString> explicitContextPaths(AIChatScope scope, const std::optional<CurrentChapterContext> &chapter,
                                   const QString &fileLabel)
{
    QSet<QString> paths;
    const QString label = TextUnits::trimmed(fileLabel);
    // "未打开文件" is the placeholder label for no open file, not a path.
    if (!label.isEmpty() && label != u"未打开文件")
        paths.insert(label);
    if (scope == AIChatScope::currentChapter && chapter) {
        paths.insert(chapter->relativePath);
        for (const QString &url : {chapter->currentURL, chapter->outlineURL, chapter->draftURL, chapter->handoffURL}) {
            if (!url.isEmpty())
                paths.insert(lastPathComponent(url));
        }
    }
    return paths;
}

QList<ProjectContextSearchResult> excludingExplicitFiles(const QList<ProjectContextSearchResult> &hits,
                                                         const QSet<QString> &paths)
{
    QList<ProjectContextSearchResult> kept;
    for (const ProjectContextSearchResult &hit : hits) {
        // Both conditions are needed. Only file hits carry a file as their sourceID, so a setting
        // or research hit stays even if its ID happens to equal one of the paths.
        if (hit.source == ProjectContextSearchSource::file && paths.contains(hit.sourceID))
            continue;
        kept.append(hit);
    }
    return kept;
}

QString autoContextStatusLine(const QList<ProjectContextSearchResult> &hits, qint64 characterCount)
{
    return autoContextStatusLineOf(hits, characterCount);
}

// One recalled hit as a Markdown block: where it came from, by which route, why it matched, and
// its snippet. The subtitle serves as the source line and falls back to the sourceID, so the
// origin is always given a value from the hit.
QString autoContextItemBlock(const ProjectContextSearchResult &hit)
{
    const QString snippet = TextUnits::trimmed(hit.snippet);
    QString block = QStringLiteral("#### ") + rawValue(hit.source) + u'：' + hit.title + QStringLiteral("\n来源：") +
                    (hit.subtitle.isEmpty() ? hit.sourceID : hit.subtitle) + QStringLiteral("\n路由：") +
                    rawValue(hit.retrievalRoute) + QStringLiteral("\n命中：") + hit.matchReason +
                    QStringLiteral("\n词元：") +
                    (hit.matchedTerms.isEmpty() ? QStringLiteral("无明确词元")
                                                : hit.matchedTerms.mid(0, kMatchedTermLimit).join(u'、')) +
                    u'\n';
    // Research hits get an extra write boundary ahead of the summary, so the model meets the
    // restriction before the content and does not take the item as grounds for a memory or text
    // change.
    if (hit.source == ProjectContextSearchSource::research)
        block += u'\n' + kResearchEvidenceLine +
                 QStringLiteral("\n写入边界：除非同一事实已被作者确认并写入正文、主纲要、Story Bible 或交接记录，"
                                "否则不能作为 Memory Delta operation、正文修改或章节顺序依据。");
    block += QStringLiteral("\n摘要：") +
             (snippet.isEmpty() ? QStringLiteral("无可预览文本") : TextUnits::graphemePrefix(snippet, kSnippetLimit));
    return block;
}

// The whole recall for one prompt: build the query, search, fuse, drop explicit files, cut,
// format. Each way out returns a section with the same kind of heading, so the prompt also says
// when recall was off or found nothing.
QString autoContextRecallSection(const QString &question, AIChatScope scope, const QString &projectRoot,
                                 const std::optional<CurrentChapterContext> &chapter, const QString &fileLabel,
                                 const QString &editorText, const QList<ResearchItem> &researchItems,
                                 const NovelSettingsStore &novelSettings, const QList<ChapterIndexEntry> &chapterIndex,
                                 const ProjectSemanticIndex &semanticIndex, int itemLimit,
                                 const AIContextRecallServices &services)
{
    const QString query = autoContextQuery(question, scope, chapter, fileLabel, editorText, novelSettings.items);
    const bool recallScope = scope == AIChatScope::currentEditor || scope == AIChatScope::currentChapter ||
                             scope == AIChatScope::projectSettings;
    // Scopes other than these three use only what the user supplied explicitly, so the section
    // returns before any service is called.
    if (!recallScope || TextUnits::isBlank(query))
        return QStringLiteral("### 自动上下文召回（本地）\n自动上下文未启用：") + rawValue(scope) +
               QStringLiteral(" 只使用显式授权内容。\n本轮没有召回额外上下文。");

    // The searches ask for more than is shown, so that fusion has a choice. An itemLimit of 6
    // gives wide 18 and narrow 8; an itemLimit of 2 gives the floors, 12 and 8.
    const int wide = std::max(3 * itemLimit, 12);
    const int narrow = std::max(itemLimit, 8);
    QList<ProjectContextSearchResult> hits =
        recalledHits(services.searchProjectContext, projectRoot, query, researchItems, novelSettings, wide, true, true, true);
    hits += recalledHits(services.recallProjectMemory, projectRoot, query, narrow);
    hits += recalledHits(services.selectHierarchicalMemory, projectRoot, query, chapterIndex, novelSettings, narrow);
    // Reranking is skipped when the index has no entries, and fusion then works from the other
    // hits alone.
    const QList<ProjectContextSearchResult> semantic = semanticIndex.entries.isEmpty()
                                                           ? QList<ProjectContextSearchResult>{}
                                                           : recalledHits(services.rerank, query, semanticIndex, wide);
    // Twice the final count is fused to leave spares for the files dropped next. With itemLimit 6,
    // twelve hits are fused, so up to six can be explicit files and the section can still be full.
    const int fusedLimit = 2 * itemLimit;
    QList<ProjectContextSearchResult> fused = fusedContextHits(services, hits, semantic, query, fusedLimit);
    // Exclusion must come before the cut, or explicit files would use up places and then vanish.
    // The clamp to zero matters because QList::mid takes a length of -1 as everything up to the
    // end.
    fused = excludingExplicitFiles(fused, explicitContextPaths(scope, chapter, fileLabel)).mid(0, std::max(itemLimit, 0));

    const QString heading = QStringLiteral("### 自动上下文召回（本地 System-1 + 层级 System-2）\n");
    if (fused.isEmpty())
        return heading +
               QStringLiteral("自动上下文边界：本地关键词、已驻留稀疏语义索引、Story Bible、资料摘要与本书记忆只作为候选补充。"
                              "\n查询：") +
               query + QStringLiteral("\n自动上下文：未召回。");
    // The total covers the full snippet, title, subtitle and reason of each kept hit; the block's
    // labels and the 1800-character cut of the snippet do not enter it.
    qint64 characters = 0;
    QStringList blocks;
    for (const ProjectContextSearchResult &hit : fused) {
        characters += TextUnits::graphemeCount(hit.snippet) + TextUnits::graphemeCount(hit.title) +
                      TextUnits::graphemeCount(hit.subtitle) + TextUnits::graphemeCount(hit.matchReason);
        blocks.append(autoContextItemBlock(hit));
    }
    return heading +
           QStringLiteral("自动上下文边界：本地关键词、已驻留稀疏语义索引、Story Bible、资料摘要与本书记忆只作为候选补充；"
                          "资料类召回只是 research evidence，不是 canon 或 Memory 真源。\n查询：") +
           query + u'\n' + autoContextStatusLine(fused, characters) + QStringLiteral("\n\n") +
           blocks.join(QStringLiteral("\n\n")) +
           QStringLiteral("\n\n约束：自动上下文只作为候选补充；若与当前章文件、主纲、Story Bible 或本书规则包冲突，"
                          "以当前项目 canon 和写入边界为准。");
}

} // namespace AIContextBackgroundBuilder
