/*
 * Gathers what the vault, chapter, settings and intelligence topics hold into one
 * StorygraphBuildInput and hands it to the free functions that build or narrow a graph. Both
 * operations collect that input anew on each call, so neither relies on the other having run.
 * Neither publishes or saves its result; the caller gets a store back.
 */
#include "storygraph/StorygraphTopic.h"

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleTrust.h"
#include "storygraph/StorygraphFilters.h"
#include "storygraph/StorygraphProjection.h"
#include "storygraph/StorygraphSources.h"
#include "vault/VaultTopic.h"

StorygraphTopic::StorygraphTopic(AppModel &model)
    : Topic(model)
{}

StorygraphBuildInput StorygraphTopic::storygraphBuildInput()
{
    VaultTopic &vault = model().vault();
    ChaptersTopic &chapters = model().chapters();
    StorygraphBuildInput input;
    input.projectRoot = vault.projectRoot();
    input.metadata = vault.projectMetadata();
    input.mainOutlineRelativePath = vault.mainOutlineRelativePath();
    input.chapterIndex = chapters.chapterIndex();
    input.chapterCards = chapters.chapterCards();
    // The filter below replaces the items of this input only; the settings topic keeps its
    // candidates.
    input.novelSettings = model().novelSettings().novelSettings();
    // The graph projects confirmed material: research candidates stay out until the writer confirms them.
    input.novelSettings.items = withoutUnconfirmedResearchCandidates(input.novelSettings.items);
    const ProjectIntelligenceSnapshot &snapshot = model().intelligence().projectIntelligence();
    input.files = snapshot.files;
    input.tags = snapshot.tags;
    input.references = snapshot.references;
    for (const QString &folder : chapters.manuscriptRootDirectories())
        input.manuscriptRootRelativePaths.append(vault.vaultRelativePath(folder));
    input.textExtensions = vault.textExtensions;
    // The outline detection walks the vault: only when nothing else names the canon.
    if (storygraphDeclaredHardCanonPaths(input).isEmpty())
        input.mainOutlineURL = vault.mainOutlineURL();
    // With declared canon paths, mainOutlineURL leaves here at its default, while
    // mainOutlineRelativePath is set either way.
    return input;
}

StorygraphStore StorygraphTopic::buildStorygraphProjection()
{
    // Raised before the build, so it counts builds begun through this method.
    ++storygraphProjectionBuilds;
    // The leading "::" is needed: unqualified, the name would find this member, which takes no
    // argument.
    return ::buildStorygraphProjection(storygraphBuildInput());
}

StorygraphStore StorygraphTopic::applyStorygraphHardCanonWhitelist(const StorygraphStore &store)
{
    // Narrowing gathers the full input too, including the outline walk when no canon is declared.
    const StorygraphBuildInput input = storygraphBuildInput();
    return ::applyStorygraphHardCanonWhitelist(store, StorygraphSourceSelection(input));
}
