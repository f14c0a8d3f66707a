// The start-up sequence and the per-vault loading order.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ai/director/ChapterCommits.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/LaunchHold.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "backup/BackupTopic.h"
#include "backup/StagingLeftovers.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/VaultSearchSources.h"
#include "manuscript/ManuscriptRecords.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/MemoryDeltaConfirm.h"
#include "platform/FreedMemory.h"
#include "platform/PreferenceStore.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillSlug.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "typst/TypstCompiler.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/RecordFolderLink.h"
#include "vault/SnapshotRecords.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

namespace {

// What the open's refreshes keep while any of them is still at work: the
// open's hold of the texts it read. The last one done lets the texts go, and
// the memory the open freed by then is handed back on the pool.
struct OpenRefreshesHold {
    explicit OpenRefreshesHold(std::shared_ptr<TextFile::ReadHold> held)
        : reads(std::move(held))
    {}
    ~OpenRefreshesHold()
    {
        reads.reset();
        startBackgroundTask([](const TaskHandle &) { returnFreedMemoryToSystem(); }, TaskPriority::background);
    }
    Q_DISABLE_COPY_MOVE(OpenRefreshesHold)
    std::shared_ptr<TextFile::ReadHold> reads;
};

QString standardizedRoot(const QString &path)
{
    return QDir::cleanPath(path);
}

// Whether new files can be made in `folder` (a read-only mount or missing
// write permission says no).
bool folderIsWritable(const QString &folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

} // namespace

// Synchronous, on the main thread, before the first frame: the application-wide
// preferences in their fixed order, then the remembered vault (or the waiting
// state, which a remembered vault whose folder is gone also gets), then the
// onboarding decision. No step stops the sequence; each
// reports its own problems in its status line.
void AppModel::runStartupSequence()
{
    // The update check installs the app-managed packs the vault load reads again.
    const SkillFileReads::Scope skillFileReads;
    (void)preferenceStore().removeLeftoverSaveCopies();
    m_preferences->loadPreferences();
    m_backup->loadBackupSettings();
    m_vault->loadProjectRootPreference();
    // Without a vault the first prompt names the style pack of the default
    // book: the transliteration its slug needs is built meanwhile. A vault's
    // open asks for it only when its file cache keeps no slug.
    if (!m_vault->hasProjectRootConfigured())
        startBackgroundTask([](const TaskHandle &) { prepareSkillSlugTransliteration(); }, TaskPriority::utility);
    m_backup->runUpdateContinuityCheck();
    // After the update check, which records the remembered path as missing.
    const bool rememberedVaultMissing = m_vault->setAsideMissingRememberedVault();
    m_aiProvider->loadAIConfigurationDefaults();
    m_webDAV->loadWebDAVConfiguration();
    m_skills->loadFewShotExamples();
    m_skills->refreshFewShotPreview();

    if (m_vault->hasProjectRootConfigured()) {
        openVaultAtLaunch();
    } else {
        m_vault->projectMetadata = NORVELLEProjectMetadata::create(QFileInfo(m_vault->projectRoot()).fileName());
        m_vault->projectMetadataStatus = QStringLiteral("等待选择小说 Vault");
        m_vault->mainOutlineStatus = QStringLiteral("未选择主纲要");
        m_shell->promptText = m_skills->promptTemplateTextOrChapterOutline(QStringLiteral("chapter-outline"),
                                                                           m_skills->currentChapterSpec());
        if (rememberedVaultMissing) {
            m_vault->projectMetadataStatus = VaultTopic::missingVaultLine(m_vault->missingVaultRoot());
            m_shell->statusText = m_vault->projectMetadataStatus();
        }
    }

    m_shell->shouldShowBetaOnboarding =
        !m_preferences->betaOnboardingCompleted() || !m_vault->hasProjectRootConfigured();
}

void AppModel::openVaultAtLaunch()
{
    // The open's readers (outline detection, chapter index, identities, and
    // the refreshes of the pipeline below) share one read of each file.
    const std::shared_ptr<TextFile::ReadHold> openReads = TextFile::ReadHold::below(m_vault->projectRoot());
    // The loaders, the first document and its prompt share one read of each skill file.
    const SkillFileReads::Scope skillFileReads;
    // An overwrite restore a kill cut off: finished or set back before any
    // store is read.
    const QString settledRestore = m_backup->settleInterruptedOverwriteOfOpenVault();
    // Until this vault's Storygraph cache is loaded, the chapter index's hook
    // (run by the file tree below) leaves the Storygraph alone.
    m_storygraph->storygraphStartupCacheRoot.clear();
    // A record folder linked out of the vault keeps no records this session:
    // noted before any store is read, so the open says it once.
    RecordFolderLink::noteOpenedVault(m_vault->projectRoot(), RecordFolderLink::leavesVault(m_vault->projectRoot()));
    // An old-manuscript import a kill cut off is finished or taken back
    // before anything lists or reads the vault.
    const QString settledImport = m_backup->settleInterruptedLegacyImport();
    // The vault's file cache is the open's first need after the tree's
    // listing: it is read on the pool meanwhile (a reader asking for it
    // before it is in waits for that read).
    // Building the transliteration of the book's name for its slug costs
    // more than the rest of the cache's read: only when none is kept.
    startBackgroundTask(
        [root = m_vault->projectRoot()](const TaskHandle &) {
            if (!SkillsTopic::keepsProjectSlug(root))
                prepareSkillSlugTransliteration();
        },
        TaskPriority::userInitiated);
    // A flow that wrote this vault on the pool may have listed and scanned it there.
    m_vault->beginPreparedOpen();
    // Else the chapter stores are read on the pool while the tree is listed
    // once here for the open's walks of the vault.
    m_vault->readOpenStoresAhead();
    m_vault->listFileTreeForOpen();
    m_vault->loadProjectMetadata();
    m_aiProvider->restoreSelectedAIProfile();
    m_vault->writeVaultOpenMarker();
    m_chapters->loadChapterIndex();
    m_chapters->loadChapterCardProjection();
    m_chapters->loadChapterCollections();
    m_skills->loadSkills();
    m_skills->loadFewShotExamples();
    m_vault->refreshFileTree();
    m_history->loadPromptHistory(80);
    m_novelSettings->loadNovelSettings(true);
    m_research->loadResearchLibrary(true);
    m_skillGrowth->loadSkillGrowthQueue(true);
    m_skillGrowth->loadSkillOptimizer();
    m_taskCenter->loadTaskCenter(true);
    m_aiRuns->loadAIInteractionKernel();
    m_aiRuns->loadAIWorkflowRuns();
    m_aiRuns->loadDirectorRuntime();
    // A review pending at quit is gone: its chapter commit stops waiting.
    recoverChapterCommitsAfterRestart(*this);
    // Nothing a director run had in flight outlived the quit.
    m_aiRuns->settleDirectorRunsLeftOpen();
    m_aiRuns->loadAIModelRuntime();
    m_editor->restoreEditorSession();
    m_storygraph->generateStructureGraphDrafts();
    m_storygraph->loadStorygraphStartupCacheInBackground();
    m_intelligence->loadProjectIntelligenceCache(true);
    m_backup->runVaultHealthCheck(QStringLiteral("加载 Vault"));
    m_vault->endPreparedOpen();
    chooseFirstDocumentAndPrompt();
    // With the vault loaded and its first document open: a Memory Delta
    // confirmation a kill cut off is finished now (a text it cannot place
    // goes to the prompt box, which the first document has filled already).
    const QString finishedConfirmation = finishInterruptedMemoryDeltaConfirmation(*this);
    // And a growth publication cut off after its rule block.
    const QString finishedPublication = m_skillGrowth->finishInterruptedSkillGrowthPublication();
    startProjectOpenPipeline();
    QStringList settled;
    for (const QString &line : {settledRestore, settledImport, finishedConfirmation, finishedPublication}) {
        if (!line.isEmpty())
            settled.append(line);
    }
    if (!settled.isEmpty())
        m_shell->statusText = settled.join(QStringLiteral("；"));
}

void AppModel::chooseFirstDocumentAndPrompt()
{
    const bool reopenLastFile = m_preferences->openLastFileOnLaunch();
    if (reopenLastFile && m_editor->selectedURL().isEmpty())
        m_vault->openInitialDocument();
    if (reopenLastFile && !m_editor->selectedURL().isEmpty())
        return;
    m_shell->promptText =
        m_skills->promptTemplateTextOrChapterOutline(QStringLiteral("chapter-outline"), m_skills->currentChapterSpec());
}

void AppModel::startProjectOpenPipeline()
{
    if (!m_vault->hasProjectRootConfigured()) {
        m_vault->projectOpenPipelineStatus = QStringLiteral("未打开 vault");
        return;
    }
    const QString root = standardizedRoot(m_vault->projectRoot());
    if (RecordFolderLink::isWithheld(QDir(root).filePath(QStringLiteral(".norvelle")))) {
        m_vault->projectOpenPipelineStatus =
            RecordFolderLink::outsideVaultLine() +
            QStringLiteral("；项目总览、上下文索引和成稿预览后台刷新中；Storygraph 启动只加载缓存。");
        m_shell->statusText = RecordFolderLink::outsideVaultLine();
    } else if (folderIsWritable(root)) {
        m_vault->projectOpenPipelineStatus = QStringLiteral(
            "Vault 已打开，编辑器可写；项目总览、上下文索引和成稿预览后台刷新中；Storygraph 启动只加载缓存。");
        m_shell->statusText = QStringLiteral("Vault 已打开，编辑器可写；后台刷新项目总览和索引");
    } else {
        m_vault->projectOpenPipelineStatus = QStringLiteral(
            "Vault 已打开，但文件夹只读，保存会失败；项目总览、上下文索引和成稿预览后台刷新中；Storygraph "
            "启动只加载缓存。");
        m_shell->statusText = QStringLiteral("Vault 已打开，但文件夹只读，保存会失败");
    }
    const int generation = ++m_vault->projectOpenPipelineGeneration;
    // Copies an atomic write, a snapshot package or a Typst compile left
    // when the app was killed mid-way, and what the staging writers left
    // (restores, imports, backups, exports); off the main thread, since it
    // walks the whole vault.
    startBackgroundTask(
        [root, places = LeftoverPlaces{root, TextUnits::trimmed(m_backup->backupFolderPath())}](const TaskHandle &) {
            TextFile::removeLeftoverTemporaries(root);
            removeSnapshotLeftovers(root);
            removeLeftoverTypstFiles(root);
            sweepStagingLeftovers(places, processStartTime());
        },
        TaskPriority::background);
    // Snapshot copies a kill left before their record are taken into the
    // index (found on the pool, adopted here while this open is current).
    startDetachedTask<QList<FileSnapshotRecord>>(
        this, [root](const TaskHandle &) { return orphanSnapshotRecords(root, processStartTime()); },
        [this, root, generation](const QList<FileSnapshotRecord> &orphans) {
            if (m_vault->projectOpenPipelineGeneration == generation && standardizedRoot(m_vault->projectRoot()) == root)
                m_history->adoptOrphanSnapshots(orphans);
        },
        TaskPriority::background);
    // The refreshes start once the first window has its first frame.
    // The texts the open has read so far stay held until the pipeline runs.
    startTask(this, [this, generation, root, reads = TextFile::ReadHold::below(root)] {
        LaunchHold::whenReleased(this, [this, generation, root, reads] { runProjectOpenPipeline(generation, root); });
    });
}

void AppModel::runProjectOpenPipeline(int generation, const QString &root)
{
    if (m_vault->projectOpenPipelineGeneration != generation)
        return;
    if (standardizedRoot(m_vault->projectRoot()) != root)
        return;
    if (!m_vault->hasProjectRootConfigured())
        return;
    // The three refreshes ask the same walk of the vault with a stamp per
    // file, one of them also for the export receipts beside the files: it
    // is taken once for all, after the last was asked for. A refresh
    // superseded meanwhile leaves the walk to the others.
    const auto walk =
        std::make_shared<VaultSearchSources::SharedWalk>(m_vault->projectRoot(), exportReceiptPath(QString()));
    // The refreshes read what the open read before them: the texts stay
    // held until the last of them is done with the walk. Then the open has
    // settled, and what it freed (the held texts, the stores and files the
    // refreshes read and decoded) goes back to the system.
    walk->keepAlive(std::make_shared<const OpenRefreshesHold>(TextFile::ReadHold::below(root)));
    m_intelligence->refreshProjectIntelligenceInBackground(true, walk);
    m_intelligence->refreshProjectSemanticIndexInBackground(QStringLiteral("打开 Vault"), walk);
    m_manuscript->refreshManuscriptBuildPreview(false, false, {}, walk);
    walk->release();
    Q_EMIT projectOpenPipelineRan(generation);
}
