#pragma once

#include <QString>

// Every path inside a vault and its hidden .norvelle folder, built from the
// vault root. Computing a path touches nothing on disk; no other code spells
// the store names.
class ProjectVaultPaths
{
public:
    explicit ProjectVaultPaths(QString root);

    const QString &root() const { return m_root; }

    // Top-level folders.
    QString outlineAndSettingsFolder() const; // 00_大纲与设定
    QString manuscriptFolder() const;         // 01_正文卷
    QString aiInstructionsFolder() const;     // AI_指令集
    QString skillsFolder() const;             // skills
    QString hiddenSkillsFolder() const;       // .skills
    QString exportFolder() const;             // 导出
    QString norvelleFolder() const;           // .norvelle

    // Stores of .norvelle.
    QString projectMetadataFile() const;
    QString vaultOpenMarkerFile() const;
    QString chapterIndexFile() const;
    QString templateManifestFile() const;
    // The SHA-256 of each file of a template's starter chapter as the template wrote it.
    QString templateStarterChapterFile() const;
    QString binderOrderFile() const;
    QString binderOrderBackupsFolder() const;
    QString chapterIdentityFile() const;
    QString chapterCardsFile() const;
    QString chapterCollectionsFile() const;
    QString outlinerBatchActionsFile() const;
    QString editorSessionFile() const;
    QString autosaveFolder() const;
    QString richTextFolder() const;
    QString fileSnapshotsFolder() const;
    QString fileSnapshotIndexFile() const;
    QString fewShotExamplesFile() const;
    QString promptHistoryFile() const;
    QString taskCenterFile() const;
    QString smokeTestReportFile() const;
    QString aiRuntimeFile() const;
    QString aiInteractionsFile() const;
    QString aiWorkflowsFile() const;
    QString aiWorkflowsFolder() const;
    QString aiWorkflowArtifactIndexFile() const;
    QString aiWorkflowsCorruptFolder() const;
    QString storyRuntimeFolder() const;
    QString directorRuntimeFile() const;
    QString runtimeContractsFile() const;
    QString chapterCommitsFile() const;
    QString memoryFolder() const;
    QString memoryEpisodesFile() const;
    QString memoryEngramsFile() const;
    QString memoryHardCasesFile() const;
    QString memoryGrowthFile() const;
    QString memoryDeltaJournalFile() const;
    QString restoreJournalFile() const; // an overwrite restore's, while its renames run
    QString legacyImportJournalFile() const;
    QString legacyImportHistoryFile() const;
    QString memoryHierarchyFile() const;
    QString settingsFolder() const;
    QString novelSettingsFile() const;
    QString storygraphFolder() const;
    QString storygraphFile() const;
    QString storygraphViewsFile() const;
    QString storygraphDeltaLogFile() const;
    QString storygraphPendingDeltaFile() const;
    QString storygraphStateFile() const;
    QString assetsFolder() const;
    QString mapsFolder() const;
    QString researchFolder() const;
    QString researchIndexFile() const;
    QString researchItemsFolder() const;
    QString researchItemFolder(const QString &itemID) const;
    QString researchExtractedTextFile(const QString &itemID) const;
    QString researchAISummaryFile(const QString &itemID) const;
    QString researchOriginalHTMLFile(const QString &itemID) const;
    QString researchWebSearchFile(const QString &itemID) const;
    QString researchDigestFile() const;
    // The SHA-256 of the digest's bytes as last written.
    QString researchDigestRecordFile() const;
    // The kept copy of a digest edited by hand: 写作资料总汇.<name>.md.
    QString researchDigestCopyFile(const QString &name) const;
    // The digest's visible copy, 00_大纲与设定/写作资料总汇.md, and the SHA-256
    // of its bytes as last written (写作资料总汇.visible.written beside the digest).
    QString visibleResearchDigestFile() const;
    QString visibleResearchDigestRecordFile() const;
    QString semanticIndexFile() const;
    QString projectIntelligenceFile() const;
    QString manuscriptAssemblyFile() const;
    QString typstPackagesFolder() const;
    QString typstCacheFolder() const;
    // The working copies of Typst sources while they compile.
    QString typstWorkingFolder() const;
    QString typstPreviewFolder() const;
    QString exportTypstFolder() const;
    QString skillGrowthQueueFile() const;
    QString skillGrowthPublicationJournalFile() const;
    QString skillOptimizerFile() const;
    QString importCandidatesFolder() const;
    QString importReportFile() const;
    QString projectRulesFile() const;

private:
    QString inRoot(const QString &relative) const;
    QString inNorvelle(const QString &relative) const;

    QString m_root;
};
