/*
 * Builds the paths of a vault's layout from one cleaned root, as text only: nothing here looks at
 * the disk or creates a folder, so whoever uses a path has to see to its folder. Methods go
 * through one of two joiners, for entries directly in the root or for those under .norvelle; a few
 * start from another path method instead. The names are the layout of vaults already on disk, so
 * changing one here leaves existing data behind under the old name.
 */
#include "vault/ProjectVaultPaths.h"

#include <QDir>

// cleanPath drops trailing and doubled slashes and resolves "." and "..", so "/a/Book/" and
// "/a//Book" give the same paths. It works on the text alone: a relative root stays relative and
// links are not followed.
ProjectVaultPaths::ProjectVaultPaths(QString root)
    : m_root(QDir::cleanPath(std::move(root)))
{}

// After cleaning, only a file system root such as "/" still ends in a slash. Testing for it gives
// "/skills" there and "/a/Book/skills" for "/a/Book", with no doubled slash.
QString ProjectVaultPaths::inRoot(const QString &relative) const
{
    if (m_root.endsWith(u'/'))
        return m_root + relative;
    return m_root + u'/' + relative;
}

// The relative part must not begin with a slash, as the prefix already ends in one: "project.json"
// under "/a/Book" gives "/a/Book/.norvelle/project.json".
QString ProjectVaultPaths::inNorvelle(const QString &relative) const
{
    return inRoot(QStringLiteral(".norvelle/") + relative);
}

// The visible research digest is placed in this folder too, so a new name here moves that file as
// well.
QString ProjectVaultPaths::outlineAndSettingsFolder() const
{
    return inRoot(QStringLiteral("00_大纲与设定"));
}
QString ProjectVaultPaths::manuscriptFolder() const
{
    return inRoot(QStringLiteral("01_正文卷"));
}
QString ProjectVaultPaths::aiInstructionsFolder() const
{
    return inRoot(QStringLiteral("AI_指令集"));
}
QString ProjectVaultPaths::skillsFolder() const
{
    return inRoot(QStringLiteral("skills"));
}
// Lies directly in the vault root beside the skills folder, not under .norvelle.
QString ProjectVaultPaths::hiddenSkillsFolder() const
{
    return inRoot(QStringLiteral(".skills"));
}
QString ProjectVaultPaths::exportFolder() const
{
    return inRoot(QStringLiteral("导出"));
}
// The folder name is written here and again in the .norvelle joiner; the two must stay the same.
QString ProjectVaultPaths::norvelleFolder() const
{
    return inRoot(QStringLiteral(".norvelle"));
}

QString ProjectVaultPaths::projectMetadataFile() const
{
    return inNorvelle(QStringLiteral("project.json"));
}
QString ProjectVaultPaths::vaultOpenMarkerFile() const
{
    return inNorvelle(QStringLiteral("project.lock.json"));
}
// The path text is also the key under which a prepared read is kept, so a load finds it only when
// it builds the same text from the same root. This holds for the other prepared stores too.
QString ProjectVaultPaths::chapterIndexFile() const
{
    return inNorvelle(QStringLiteral("chapter_index.json"));
}
QString ProjectVaultPaths::templateManifestFile() const
{
    return inNorvelle(QStringLiteral("template_manifest.json"));
}
QString ProjectVaultPaths::templateStarterChapterFile() const
{
    return inNorvelle(QStringLiteral("template_starter_chapter.json"));
}
QString ProjectVaultPaths::binderOrderFile() const
{
    return inNorvelle(QStringLiteral("binder_order.json"));
}
// A sibling of the order file, not a folder around it.
QString ProjectVaultPaths::binderOrderBackupsFolder() const
{
    return inNorvelle(QStringLiteral("binder_order_backups"));
}
QString ProjectVaultPaths::chapterIdentityFile() const
{
    return inNorvelle(QStringLiteral("chapter_identity.json"));
}
QString ProjectVaultPaths::chapterCardsFile() const
{
    return inNorvelle(QStringLiteral("chapter_cards.json"));
}
QString ProjectVaultPaths::chapterCollectionsFile() const
{
    return inNorvelle(QStringLiteral("chapter_collections.json"));
}
QString ProjectVaultPaths::outlinerBatchActionsFile() const
{
    return inNorvelle(QStringLiteral("outliner_batch_actions.json"));
}
QString ProjectVaultPaths::editorSessionFile() const
{
    return inNorvelle(QStringLiteral("editor_session.json"));
}
QString ProjectVaultPaths::autosaveFolder() const
{
    return inNorvelle(QStringLiteral("autosave"));
}
QString ProjectVaultPaths::richTextFolder() const
{
    return inNorvelle(QStringLiteral("richtext"));
}
QString ProjectVaultPaths::fileSnapshotsFolder() const
{
    return inNorvelle(QStringLiteral("file_snapshots"));
}
// Lies inside the snapshots folder, whose name is spelled out again here; renaming the folder
// means changing both. The other nested paths below follow the same pattern.
QString ProjectVaultPaths::fileSnapshotIndexFile() const
{
    return inNorvelle(QStringLiteral("file_snapshots/index.json"));
}
QString ProjectVaultPaths::fewShotExamplesFile() const
{
    return inNorvelle(QStringLiteral("few_shot_examples.json"));
}
QString ProjectVaultPaths::promptHistoryFile() const
{
    return inNorvelle(QStringLiteral("prompt_history.jsonl"));
}
QString ProjectVaultPaths::taskCenterFile() const
{
    return inNorvelle(QStringLiteral("task_center.json"));
}
QString ProjectVaultPaths::smokeTestReportFile() const
{
    return inNorvelle(QStringLiteral("smoke_test_report.json"));
}
QString ProjectVaultPaths::aiRuntimeFile() const
{
    return inNorvelle(QStringLiteral("ai_runtime.json"));
}
QString ProjectVaultPaths::aiInteractionsFile() const
{
    return inNorvelle(QStringLiteral("ai_interactions.json"));
}
QString ProjectVaultPaths::aiWorkflowsFile() const
{
    return inNorvelle(QStringLiteral("ai_workflows.json"));
}
// A folder beside the file ai_workflows.json; only the ending tells the two names apart.
QString ProjectVaultPaths::aiWorkflowsFolder() const
{
    return inNorvelle(QStringLiteral("ai_workflows"));
}
QString ProjectVaultPaths::aiWorkflowArtifactIndexFile() const
{
    return inNorvelle(QStringLiteral("ai_workflows/index.json"));
}
// Nested in the workflows folder, so a walk of that folder meets this one and the index file as
// well.
QString ProjectVaultPaths::aiWorkflowsCorruptFolder() const
{
    return inNorvelle(QStringLiteral("ai_workflows/corrupt"));
}
QString ProjectVaultPaths::storyRuntimeFolder() const
{
    return inNorvelle(QStringLiteral("story_runtime"));
}
QString ProjectVaultPaths::directorRuntimeFile() const
{
    return inNorvelle(QStringLiteral("story_runtime/director_runtime.json"));
}
QString ProjectVaultPaths::runtimeContractsFile() const
{
    return inNorvelle(QStringLiteral("story_runtime/runtime_contracts.json"));
}
QString ProjectVaultPaths::chapterCommitsFile() const
{
    return inNorvelle(QStringLiteral("story_runtime/chapter_commits.json"));
}
QString ProjectVaultPaths::memoryFolder() const
{
    return inNorvelle(QStringLiteral("memory"));
}
QString ProjectVaultPaths::memoryEpisodesFile() const
{
    return inNorvelle(QStringLiteral("memory/episodes.yaml"));
}
QString ProjectVaultPaths::memoryEngramsFile() const
{
    return inNorvelle(QStringLiteral("memory/engrams.yaml"));
}
QString ProjectVaultPaths::memoryHardCasesFile() const
{
    return inNorvelle(QStringLiteral("memory/hard_cases.json"));
}
QString ProjectVaultPaths::memoryGrowthFile() const
{
    return inNorvelle(QStringLiteral("memory/growth.json"));
}
// The file name differs from the method's: look for memory_delta_confirmation.json on disk, not
// for a journal.
QString ProjectVaultPaths::memoryDeltaJournalFile() const
{
    return inNorvelle(QStringLiteral("memory/memory_delta_confirmation.json"));
}
QString ProjectVaultPaths::restoreJournalFile() const
{
    return inNorvelle(QStringLiteral("restore_journal.json"));
}
QString ProjectVaultPaths::legacyImportJournalFile() const
{
    return inNorvelle(QStringLiteral("legacy_import_journal.json"));
}
QString ProjectVaultPaths::legacyImportHistoryFile() const
{
    return inNorvelle(QStringLiteral("legacy_imports.json"));
}
// Belongs to the memory folder with the files further up, though it stands apart from them here.
QString ProjectVaultPaths::memoryHierarchyFile() const
{
    return inNorvelle(QStringLiteral("memory/hierarchy.json"));
}
QString ProjectVaultPaths::settingsFolder() const
{
    return inNorvelle(QStringLiteral("settings"));
}
QString ProjectVaultPaths::novelSettingsFile() const
{
    return inNorvelle(QStringLiteral("settings/novel_settings.json"));
}
QString ProjectVaultPaths::storygraphFolder() const
{
    return inNorvelle(QStringLiteral("storygraph"));
}
QString ProjectVaultPaths::storygraphFile() const
{
    return inNorvelle(QStringLiteral("storygraph/storygraph.json"));
}
QString ProjectVaultPaths::storygraphViewsFile() const
{
    return inNorvelle(QStringLiteral("storygraph/storygraph_views.json"));
}
QString ProjectVaultPaths::storygraphDeltaLogFile() const
{
    return inNorvelle(QStringLiteral("storygraph/storygraph_delta.jsonl"));
}
QString ProjectVaultPaths::storygraphPendingDeltaFile() const
{
    return inNorvelle(QStringLiteral("storygraph/storygraph_pending_delta.json"));
}
QString ProjectVaultPaths::storygraphStateFile() const
{
    return inNorvelle(QStringLiteral("storygraph/storygraph_state.json"));
}
QString ProjectVaultPaths::assetsFolder() const
{
    return inNorvelle(QStringLiteral("assets"));
}
// Part of the assets folder, so copying or removing that folder takes the maps along.
QString ProjectVaultPaths::mapsFolder() const
{
    return inNorvelle(QStringLiteral("assets/maps"));
}
QString ProjectVaultPaths::researchFolder() const
{
    return inNorvelle(QStringLiteral("research"));
}
QString ProjectVaultPaths::researchIndexFile() const
{
    return inNorvelle(QStringLiteral("research/index.json"));
}
QString ProjectVaultPaths::researchItemsFolder() const
{
    return inNorvelle(QStringLiteral("research/items"));
}
// The id is joined as given and has to be a plain folder name: "A1" gives research/items/A1. An
// empty id gives the items folder itself with a slash at its end.
QString ProjectVaultPaths::researchItemFolder(const QString &itemID) const
{
    return inNorvelle(QStringLiteral("research/items/") + itemID);
}
// This and the three item files after it start from the item's folder, so they move together when
// that folder's place changes.
QString ProjectVaultPaths::researchExtractedTextFile(const QString &itemID) const
{
    return researchItemFolder(itemID) + QStringLiteral("/extracted.txt");
}
QString ProjectVaultPaths::researchAISummaryFile(const QString &itemID) const
{
    return researchItemFolder(itemID) + QStringLiteral("/ai_summary.md");
}
QString ProjectVaultPaths::researchOriginalHTMLFile(const QString &itemID) const
{
    return researchItemFolder(itemID) + QStringLiteral("/original.html");
}
QString ProjectVaultPaths::researchWebSearchFile(const QString &itemID) const
{
    return researchItemFolder(itemID) + QStringLiteral("/web_search.md");
}
QString ProjectVaultPaths::researchDigestFile() const
{
    return inNorvelle(QStringLiteral("research/写作资料总汇.md"));
}
QString ProjectVaultPaths::researchDigestRecordFile() const
{
    return inNorvelle(QStringLiteral("research/写作资料总汇.written"));
}
// The name goes between the stem and the ending: "old" gives 写作资料总汇.old.md. It brings its own dot,
// so the name needs none.
QString ProjectVaultPaths::researchDigestCopyFile(const QString &name) const
{
    return inNorvelle(QStringLiteral("research/写作资料总汇.") + name + QStringLiteral(".md"));
}
// Has the same file name as the digest under .norvelle, so the two can be told apart only by their
// folders.
QString ProjectVaultPaths::visibleResearchDigestFile() const
{
    return outlineAndSettingsFolder() + QStringLiteral("/写作资料总汇.md");
}
// Stays in the hidden research folder although its digest is in a visible one. The ".visible" part
// keeps it from sharing a path with the record of the hidden digest.
QString ProjectVaultPaths::visibleResearchDigestRecordFile() const
{
    return inNorvelle(QStringLiteral("research/写作资料总汇.visible.written"));
}
QString ProjectVaultPaths::semanticIndexFile() const
{
    return inNorvelle(QStringLiteral("semantic_index.json"));
}
QString ProjectVaultPaths::projectIntelligenceFile() const
{
    return inNorvelle(QStringLiteral("project_intelligence.json"));
}
QString ProjectVaultPaths::manuscriptAssemblyFile() const
{
    return inNorvelle(QStringLiteral("manuscript_assembly.json"));
}
// Packages, cache and working folder share the parent "typst", so clearing that parent clears all
// three.
QString ProjectVaultPaths::typstPackagesFolder() const
{
    return inNorvelle(QStringLiteral("typst/packages"));
}
QString ProjectVaultPaths::typstCacheFolder() const
{
    return inNorvelle(QStringLiteral("typst/cache"));
}
QString ProjectVaultPaths::typstWorkingFolder() const
{
    return inNorvelle(QStringLiteral("typst/working"));
}
// A sibling of the "typst" folder, not a child of it; clearing one leaves the other in place.
QString ProjectVaultPaths::typstPreviewFolder() const
{
    return inNorvelle(QStringLiteral("typst-preview"));
}
// Not the export folder in the vault root: this one lies under .norvelle.
QString ProjectVaultPaths::exportTypstFolder() const
{
    return inNorvelle(QStringLiteral("export-typst"));
}
QString ProjectVaultPaths::skillGrowthQueueFile() const
{
    return inNorvelle(QStringLiteral("skill_growth_queue.json"));
}
QString ProjectVaultPaths::skillGrowthPublicationJournalFile() const
{
    return inNorvelle(QStringLiteral("skill_growth_publication.json"));
}
QString ProjectVaultPaths::skillOptimizerFile() const
{
    return inNorvelle(QStringLiteral("skill_optimizer.json"));
}
QString ProjectVaultPaths::importCandidatesFolder() const
{
    return inNorvelle(QStringLiteral("import_candidates"));
}
QString ProjectVaultPaths::importReportFile() const
{
    return inNorvelle(QStringLiteral("import_report.md"));
}
// Kept directly in .norvelle, apart from the settings folder and the AI instructions folder in the
// root.
QString ProjectVaultPaths::projectRulesFile() const
{
    return inNorvelle(QStringLiteral("project_rules.md"));
}
