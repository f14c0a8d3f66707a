// The router's local context clues: a short recall over the settings,
// memory, chapter cards, collections and Storygraph, on the main thread.

#include <algorithm>
#include <utility>

#include <QSet>

#include "ai/chat/ChatTopic.h"
#include "ai/context/AIAutoContext.h"
#include "ai/context/ContextPack.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/HardCanon.h"
#include "vault/VaultTopic.h"

namespace {

// The tail and setting limits equal those of the prompt's recall query in AIContextSections.cpp,
// so both queries weigh the editor text and settings alike.
constexpr qsizetype kEditorTailLimit = 900;
constexpr int kRelatedSettingLimit = 8;
// An upper bound on the caller's limit: the clue block stays at three items even when more are
// asked for.
constexpr int kClueItemLimit = 3;

using Hits = QList<ProjectContextSearchResult>;

// The same three scopes for which autoContextRecallSection recalls anything; if the two differed,
// the clues and the prompt would disagree on whether recall is on.
bool recallRuns(AIChatScope scope)
{
    return scope == AIChatScope::currentEditor || scope == AIChatScope::currentChapter ||
           scope == AIChatScope::projectSettings;
}

} // namespace

// Builds the query from the live application state, where autoContextQuery works from values
// passed in. The terms run from the question over the chapter, the selected file and the editor's
// tail to the related settings.
QString ChatTopic::autoContextRecallQuery(const QString &question, AIChatScope scope) const
{
    const AppModel &app = model();
    QStringList terms{question};
    if (const auto &chapter = app.chapters().currentChapterContext())
        terms << chapter->chapterDisplayLabel() << chapter->chapterLabel << chapter->documentRole
              << chapter->relativePath;
    if (const QString selected = app.editor().selectedURL(); !selected.isEmpty())
        terms << app.vault().vaultRelativePath(selected) << app.chapters().chapterDisplayTitle(selected);
    if (scope == AIChatScope::currentEditor || scope == AIChatScope::currentChapter) {
        const QString editorText = TextUnits::trimmed(app.editor().currentEditorPlainText());
        if (!editorText.isEmpty())
            terms << TextUnits::graphemeSuffix(editorText, kEditorTailLimit);
    }
    // The source is a callable that may be unset, and the query then simply goes without settings.
    if (const auto &related = contextPackSources().currentChapterRelatedNovelSettings) {
        for (const NovelSettingItem &item : related().mid(0, kRelatedSettingLimit))
            terms << item.title << item.subtitle << item.summary << item.currentState << item.publicState
                  << item.privateTension << item.payoffTarget << item.downstreamConstraint;
    }
    QStringList unique;
    QSet<QString> seen;
    // Keeps the first of equal terms, compared after trimming and with regard to case, so the
    // question stays in front and a path or title repeated by the chapter and the selected file
    // appears once.
    for (const QString &term : std::as_const(terms)) {
        const QString trimmed = TextUnits::trimmed(term);
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        unique.append(trimmed);
    }
    return unique.join(u' ');
}

// Gathers hits from the settings, both memory searches and three optional sources, fuses them and
// turns the best into items. With a limit of 3 the searches ask for 12, 8, 8, 8, 6 and 8 hits,
// fusion keeps up to 6 and at most 3 become items.
AIAutoContextResult ChatTopic::collectAutoContext(const QString &question, AIChatScope scope, int limit) const
{
    AIAutoContextResult result;
    const QString query = autoContextRecallQuery(question, scope);
    // Even when recall is off the result carries a boundary line, which autoContextClueBlock
    // prints in place of clues.
    if (!recallRuns(scope) || TextUnits::isBlank(query)) {
        result.boundaryLine = ContextPack::autoContextDisabledLine(scope);
        return result;
    }

    const AppModel &app = model();
    const ContextPack::Sources &sources = contextPackSources();
    const AIContextRecallServices &recall = sources.recall;
    const QString root = app.vault().projectRoot();
    const NovelSettingsStore &settings = app.novelSettings().novelSettings();
    // A negative limit becomes zero, so the later mid(0, itemLimit) yields no items instead of the
    // whole list.
    const int itemLimit = std::max(limit, 0);
    // The chapter card, collection and Storygraph searches may be unset; calling an empty
    // std::function would throw, so an unset one counts as finding nothing.
    auto search = [&query](const ContextPack::Sources::Search &call, int asked) {
        return call ? call(query, asked) : Hits{};
    };

    Hits hits;
    // The Story Bible settings only: no file is read, no research item searched.
    for (const ProjectContextSearchResult &hit : recalledHits(recall.searchProjectContext, root, query,
                                                              QList<ResearchItem>{}, settings,
                                                              std::max(3 * itemLimit, 12), false, true, false)) {
        if (hit.source == ProjectContextSearchSource::storyBible)
            hits.append(hit);
    }
    hits += recalledHits(recall.recallProjectMemory, root, query, std::max(itemLimit, 8));
    hits += recalledHits(recall.selectHierarchicalMemory, root, query, app.chapters().chapterIndex(), settings,
                         std::max(itemLimit, 8));
    hits += search(sources.searchChapterCardContext, std::max(itemLimit, 8));
    hits += search(sources.searchChapterCollectionContext, std::max(itemLimit, 6));
    hits += search(sources.searchStorygraphContext, std::max(itemLimit, 8));

    const int fusedLimit = 2 * itemLimit;
    // No semantic hits are passed, so fusion ranks only the lists gathered above. The double limit
    // leaves spares for the filter that follows.
    Hits fused = fusedContextHits(recall, hits, {}, query, fusedLimit);
    // The filter runs only when a set of hard canon paths is active, and before the cut to
    // itemLimit, so that hits it removes can be replaced by the spares.
    if (const auto hardCanon = app.intelligence().activeHardCanonRelativePaths())
        fused = filterHardCanonContextHits(fused, *hardCanon);

    for (const ProjectContextSearchResult &hit : fused.mid(0, itemLimit)) {
        AIAutoContextItem item;
        item.source = hit.source;
        item.sourceID = hit.sourceID;
        item.title = hit.title;
        item.subtitle = hit.subtitle;
        item.score = hit.score;
        item.matchReason = hit.matchReason;
        item.matchedTerms = hit.matchedTerms;
        item.retrievalRoute = hit.retrievalRoute;
        result.estimatedCharacters +=
            int(TextUnits::graphemeCount(item.snippet) + TextUnits::graphemeCount(item.title) +
                TextUnits::graphemeCount(item.subtitle) + TextUnits::graphemeCount(item.matchReason));
        result.items.append(item);
    }
    result.boundaryLine = QStringLiteral("自动上下文边界：") + app.intelligence().contextIndexBoundaryNote() + u' ' +
                          ContextPack::autoContextRecallSentence();
    return result;
}

// Returns the clue text for the router and records the status line and size on the topic, which is
// why it is not const. Both are set before the check for an empty result, so a recall without hits
// also replaces the values of the one before.
QString ChatTopic::autoContextClueBlock(const QString &question, AIChatScope scope, int limit)
{
    const AIAutoContextResult recalled = collectAutoContext(question, scope, std::min(limit, kClueItemLimit));
    const QString status = recalled.statusLine();
    aiAutoContextStatus = status;
    aiAutoContextEstimatedCharacters = recalled.estimatedCharacters;
    if (recalled.items.isEmpty())
        return recalled.boundaryLine + QStringLiteral("\n自动上下文：未召回。");
    QStringList lines{recalled.boundaryLine, status};
    for (const AIAutoContextItem &item : recalled.items)
        lines.append(autoContextClueLine(item));
    return lines.join(u'\n');
}
