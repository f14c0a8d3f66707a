#include "app/AppModel.h"

#include "ai/chat/ChatTopic.h"
#include "ai/director/WholeChapterPipeline.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/IdeaBootstrap.h"
#include "app/BackgroundWriter.h"
#include "app/FileContentCache.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "chapters/ChapterIdentity.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatusTopic.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/LocalCheckTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "tasks/TaskCenterTopic.h"
#include "typst/TypstTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

AppModel::AppModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_shell(std::make_unique<ShellTopic>(*this))
    , m_vault(std::make_unique<VaultTopic>(*this))
    , m_chapters(std::make_unique<ChaptersTopic>(*this))
    , m_editor(std::make_unique<EditorTopic>(*this))
    , m_typst(std::make_unique<TypstTopic>(*this))
    , m_preferences(std::make_unique<PreferencesTopic>(*this))
    , m_aiProvider(std::make_unique<AIProviderTopic>(*this))
    , m_webDAV(std::make_unique<WebDAVTopic>(*this))
    , m_chat(std::make_unique<ChatTopic>(*this))
    , m_aiRuns(std::make_unique<AIRunsTopic>(*this))
    , m_aiReview(std::make_unique<AIReviewTopic>(*this))
    , m_localCheck(std::make_unique<LocalCheckTopic>(*this))
    , m_skills(std::make_unique<SkillsTopic>(*this))
    , m_skillGrowth(std::make_unique<SkillGrowthTopic>(*this))
    , m_history(std::make_unique<HistoryTopic>(*this))
    , m_novelSettings(std::make_unique<NovelSettingsTopic>(*this))
    , m_storygraph(std::make_unique<StorygraphTopic>(*this))
    , m_research(std::make_unique<ResearchTopic>(*this))
    , m_intelligence(std::make_unique<IntelligenceTopic>(*this))
    , m_manuscript(std::make_unique<ManuscriptTopic>(*this))
    , m_taskCenter(std::make_unique<TaskCenterTopic>(*this))
    , m_backup(std::make_unique<BackupTopic>(*this))
    , m_bookStatus(std::make_unique<BookStatusTopic>(*this))
{
    Q_ASSERT(m_services.preferences && m_services.prompt && m_services.keychain);
    m_aiReview->registerRetryHandlers(*m_taskCenter);
    m_aiReview->followAIWriteStateInputs();
    registerChapterWorkflowRetryHandlers(*this, *m_taskCenter);
    registerIdeaBootstrapRetryHandler(*this, *m_taskCenter);
    registerWholeChapterPipelineRetryHandler(*this, *m_taskCenter);
    m_novelSettings->registerRetryHandlers(*m_taskCenter);
    m_skillGrowth->registerRetryHandlers(*m_taskCenter);
    m_skills->registerRetryHandlers(*m_taskCenter);
    m_research->registerRetryHandlers(*m_taskCenter);
    m_manuscript->registerRetryHandlers(*m_taskCenter);
    m_manuscript->followDeliveryStateInputs();
    // The outline prompt's build: the engineering files and the book's rule
    // pack from the main outline.
    m_vault->projectBootstrap = [this] { return autoBuildProjectFromDetectedOutline(*this); };
    runStartupSequence();
}

AppModel::~AppModel()
{
    // The write state reads many topics: it stops following them before the first goes.
    m_aiReview->stopFollowingAIWriteStateInputs();
    m_manuscript->stopFollowingDeliveryStateInputs();
    // A manuscript preview build on the pool stops at its next file; one
    // that is writing its stores ends that write first (bounded).
    m_manuscript->finishManuscriptBuildPreviewRefresh(10000);
    // The process may end right after the model: identity reconciliations
    // that have not started are dropped, and the one running may finish its
    // store write (bounded, so a stuck disk cannot hold the quit forever).
    finishBackgroundChapterIdentityReconciliations(10000);
    // What the run learnt of the vault's files since the last save of the
    // file cache is kept for the next launch, which need not learn it again;
    // the outcomes of the stores' last writes, which note what they wrote
    // there, come in first.
    BackgroundWriter::flushAll();
    if (m_vault->hasProjectRootConfigured())
        (void)FileContentCache::saveVaultIfChanged(m_vault->projectRoot());
    // Saves handed to the background writer land, with their outcomes, while
    // the topics that asked for them are still here.
    BackgroundWriter::flushAll();
}
