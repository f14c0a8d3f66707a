/*
 * Turns a project search hit into a card of the research library, or opens the card that already
 * stands for it. The first topic method looks for a card whose notes hold the hit's mapping line;
 * failing that, it gathers a text according to the hit's source and hands it to the import method,
 * which writes the text to a file and then saves the card. Neither returns a result: success and
 * failure are told through the status texts of the search and research topics. The mapping line
 * written into the notes is what lets a later click on the same hit find its card.
 */
#include "intelligence/SearchHitsToResearch.h"

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/VaultSearchSources.h"
#include "intelligence/WorkbenchContextSearch.h"
#include "memory/ProjectMemoryRecords.h"
#include "research/ResearchLinks.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultTopic.h"

namespace SearchHitsToResearch {

QString projectSearchMappingLine(const ProjectContextSearchResult &hit)
{
    // This line is the card's identity for the hit: a source ID of "notes/a.md" ends it with
    // "#notes/a.md". If the prefix or the source label changed, cards saved earlier would no
    // longer match and the same hit would be added a second time.
    return QStringLiteral("[搜索映射] ") + rawValue(hit.source) + u'#' + hit.sourceID;
}

bool notesHoldMappingLine(const QString &notes, const QString &mappingLine)
{
    // Compares whole lines, not substrings, so the line for ID "ch1" is not found inside the one
    // for "ch10". A mapping line the user has edited no longer matches either.
    return TextUnits::splitLines(notes).contains(mappingLine);
}

QString storyBibleEntrySummary(const NovelSettingItem &item)
{
    // Text of nothing but whitespace counts as unfilled, yet filled text is written as it is,
    // untrimmed.
    const auto filled = [](const QString &text) { return !TextUnits::trimmed(text).isEmpty(); };
    const QString kind = rawValue(item.kind);
    QStringList lines;
    lines.append(QStringLiteral("# ") + (filled(item.title) ? item.title : kind));
    lines.append(QStringLiteral("- 类型：") + kind);
    lines.append(QStringLiteral("- 状态：") + item.status);
    if (filled(item.subtitle))
        lines.append(QStringLiteral("- 副标题：") + item.subtitle);
    if (filled(item.links))
        lines.append(QStringLiteral("- 关联：") + item.links);
    // One filled end is enough for the line: a start of "3" with an empty end gives "3 ~ 未填".
    if (filled(item.startChapter) || filled(item.endChapter))
        lines.append(QStringLiteral("- 章节范围：") +
                     (item.startChapter.isEmpty() ? QStringLiteral("未填") : item.startChapter) +
                     QStringLiteral(" ~ ") + (item.endChapter.isEmpty() ? QStringLiteral("未填") : item.endChapter));
    // The leading line break, added to the one from the join, leaves a blank line above the
    // heading.
    if (filled(item.summary))
        lines.append(QStringLiteral("\n## 摘要\n") + item.summary);
    if (filled(item.notes))
        lines.append(QStringLiteral("\n## 备注\n") + item.notes);
    if (filled(item.sourceOfTruth))
        lines.append(QStringLiteral("\n## 证据来源\n") + item.sourceOfTruth);
    return lines.join(u'\n');
}

} // namespace SearchHitsToResearch

using namespace SearchHitsToResearch;

namespace {

// Builds the card text from the hit alone, for the sources where no file or stored record is read.
// The empty string sets the snippet off with a blank line.
QString structuralCardText(const ProjectContextSearchResult &hit, const QString &origin)
{
    QStringList lines{QStringLiteral("# ") + hit.title,
                      QStringLiteral("来源：") + origin,
                      QStringLiteral("路由：") + rawValue(hit.retrievalRoute),
                      QStringLiteral("结构：") + hit.subtitle,
                      QStringLiteral("命中：") + hit.matchReason,
                      QString(),
                      hit.snippet};
    // The notice becomes part of the stored text, so it stays with the card after the search is
    // gone.
    if (hit.source == ProjectContextSearchSource::storygraph)
        lines << QString()
              << QStringLiteral("边界：Storygraph 是只读投影，不能作为正文、Story Bible、Memory Delta 或 canon "
                                "的直接写入来源。");
    return lines.join(u'\n');
}

QString titleOr(const QString &title, const QString &fallback)
{
    return TextUnits::trimmed(title).isEmpty() ? fallback : title;
}

} // namespace

void IntelligenceTopic::addProjectSearchResultToResearch(const ProjectContextSearchResult &hit)
{
    ResearchTopic &research = model().research();
    // Comes first because both the duplicate check below and the read-failure check in the import
    // work on the library this leaves in memory.
    research.loadResearchLibrary(true);

    const QString mappingLine = projectSearchMappingLine(hit);
    for (const ResearchItem &item : research.researchLibrary().items) {
        if (!notesHoldMappingLine(item.userNotes, mappingLine))
            continue;
        // A copy, so that the title used after the calls below does not depend on the library's
        // list staying unchanged.
        const ResearchItem found = item;
        research.selectResearchItem(found);
        model().shell().showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
        projectSearchStatus = QStringLiteral("已定位资料库中的同源资料：") + found.title;
        research.researchStatus = QStringLiteral("这条检索结果已在资料库");
        return;
    }

    const QString root = model().vault().projectRoot();
    // Each case returns by itself and there is no default, so a source added to the enum without a
    // case here would do nothing and leave the status as it was.
    switch (hit.source) {
    case ProjectContextSearchSource::file: {
        const QString file = WorkbenchContextSearch::searchHitFile(root, hit.sourceID);
        if (file.isEmpty()) {
            projectSearchStatus = QStringLiteral("文件不存在：") + hit.sourceID;
            return;
        }
        const Result<QString> text = TextFile::readUtf8(file, VaultSearchSources::kMaxFileBytes);
        if (!text) {
            projectSearchStatus = QStringLiteral("文件无法读取：") + hit.sourceID;
            return;
        }
        if (TextUnits::trimmed(*text).isEmpty()) {
            projectSearchStatus = QStringLiteral("文件内容为空：") + hit.sourceID;
            return;
        }
        // The path is stored as searchHitFile gave it, whereas the memory case stores a
        // vault-relative one.
        importProjectSearchResultAsResearch(hit, mappingLine, *text, titleOr(hit.title, QFileInfo(file).completeBaseName()),
                                            ResearchSourceType::file, file);
        return;
    }
    case ProjectContextSearchSource::storyBible: {
        for (const NovelSettingItem &item : model().novelSettings().novelSettings().items) {
            if (item.id != hit.sourceID)
                continue;
            const NovelSettingItem found = item;
            // The card keeps the entry as it reads now. Later edits of the entry do not reach it,
            // and adding the hit again only opens this card.
            importProjectSearchResultAsResearch(hit, mappingLine, storyBibleEntrySummary(found),
                                                titleOr(found.title, rawValue(found.kind)), ResearchSourceType::text,
                                                QString());
            return;
        }
        projectSearchStatus = QStringLiteral("设定条目不存在");
        return;
    }
    case ProjectContextSearchSource::research: {
        // The hit is itself a card, so it is found by its ID and opened. The mapping check above
        // does not cover this, since a card need not name itself in its notes.
        for (const ResearchItem &item : research.researchLibrary().items) {
            if (item.id != hit.sourceID)
                continue;
            const ResearchItem found = item;
            research.selectResearchItem(found);
            model().shell().showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
            projectSearchStatus = QStringLiteral("这条结果本来就在资料库：") + found.title;
            research.researchStatus = QStringLiteral("无需重复加入，已定位现有资料卡");
            return;
        }
        projectSearchStatus = QStringLiteral("资料卡不存在");
        return;
    }
    case ProjectContextSearchSource::memory: {
        const std::optional<QString> file = projectMemoryFileURL(root, hit.sourceID);
        const std::optional<QString> preview = projectMemoryPreview(root, hit.sourceID);
        // Both are needed: the preview is the card's text, the file gives its source path and the
        // fallback title.
        if (!file || !preview) {
            projectSearchStatus = QStringLiteral("记忆条目不存在：") + hit.sourceID;
            return;
        }
        importProjectSearchResultAsResearch(hit, mappingLine, *preview,
                                            titleOr(hit.title, QFileInfo(*file).completeBaseName()),
                                            ResearchSourceType::text, model().vault().vaultRelativePath(*file));
        return;
    }
    case ProjectContextSearchSource::hierarchicalMemory:
        importProjectSearchResultAsResearch(hit, mappingLine, structuralCardText(hit, QStringLiteral("层级记忆")),
                                            hit.title, ResearchSourceType::text, QString());
        return;
    case ProjectContextSearchSource::storygraph:
        importProjectSearchResultAsResearch(hit, mappingLine, structuralCardText(hit, QStringLiteral("Storygraph")),
                                            hit.title, ResearchSourceType::text, QString());
        return;
    }
}

void IntelligenceTopic::importProjectSearchResultAsResearch(const ProjectContextSearchResult &hit,
                                                            const QString &mappingLine, const QString &text,
                                                            const QString &title, ResearchSourceType sourceType,
                                                            const QString &sourceURL)
{
    ResearchTopic &research = model().research();
    // Puts the same failure message in both topics, so it shows in the search and in the research
    // panel alike.
    const auto refuse = [this, &research](const QString &reason) {
        projectSearchStatus = QStringLiteral("加入资料库失败：") + reason;
        research.researchStatus = projectSearchStatus();
    };
    // The library in memory stands in for an index that did not read; saving
    // it would put one card in the place of all the others.
    if (research.researchLibraryReadFailure) {
        refuse(*research.researchLibraryReadFailure);
        return;
    }

    // Nothing below sets the ID, so the text file and the card both go by the one a new
    // ResearchItem comes with.
    ResearchItem item;
    const std::optional<QString> firstLine = firstNonEmptyLine(text);
    // The text's first non-empty line wins over the title passed in, which serves only when there
    // is none. A line of 60 characters is cut to 48; the passed title is not cut.
    item.title = firstLine ? TextUnits::graphemePrefix(*firstLine, kTitleLength) : title;
    item.sourceType = sourceType;
    item.status = ResearchStatus::reference;
    item.sourceURL = sourceURL;
    item.tags = mergeResearchListText(item.tags, {QStringLiteral("搜索入库"), rawValue(hit.source)});
    const QString snippet = TextUnits::trimmed(hit.snippet);
    // The snippet is preferred because it shows the matched passage; a blank one gives way to the
    // start of the text.
    item.oneLineSummary = TextUnits::graphemePrefix(snippet.isEmpty() ? TextUnits::trimmed(text) : snippet,
                                                    kSummaryLength);
    // The mapping line has to stand on a line of its own, exactly as built, or
    // notesHoldMappingLine will not find it.
    QStringList notes{mappingLine};
    // This is the query at the time of adding, not one kept with the hit.
    if (const QString query = TextUnits::trimmed(projectSearchQuery()); !query.isEmpty())
        notes.append(QStringLiteral("检索词：") + query);
    if (!TextUnits::trimmed(hit.subtitle).isEmpty())
        notes.append(QStringLiteral("检索元信息：") + hit.subtitle);
    if (!TextUnits::trimmed(hit.matchReason).isEmpty())
        notes.append(QStringLiteral("命中说明：") + hit.matchReason);
    item.userNotes = notes.join(u'\n');

    const ResearchLibraryFileStore files{ProjectVaultPaths(model().vault().projectRoot())};
    // The text is written before the card is saved because the card needs the resulting path. A
    // failure here leaves the library as it was.
    const Result<QString> written = files.writeResearchExtractedText(text, item.id);
    if (!written) {
        refuse(written.error().message);
        return;
    }
    item.extractedTextRelativePath = *written;
    research.storeResearchTextCacheEntry(text, item, *written);
    // Runs before the upsert, so that anything it sets on the card is saved with it.
    research.researchStoryBibleLinks(item, text, item.title);
    if (const Status saved = research.upsertResearchItem(item); !saved) {
        refuse(saved.error().message);
        return;
    }
    // From here on the card is saved; the input text, the panel and the success messages change
    // only after that.
    research.researchTextInput = text;
    model().shell().showRightPanel(RightPanelMode::research, QStringLiteral("已打开资料面板"));
    // The title comes from the research draft rather than from the item, so the message relies on
    // the draft being the saved card by now.
    projectSearchStatus = QStringLiteral("已加入资料库：") + research.researchDraft().title;
    research.researchStatus = QStringLiteral("已从左侧搜索加入资料库");
    model().shell().statusText = QStringLiteral("资料库已更新");
}
