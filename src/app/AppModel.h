#pragma once

#include <memory>

#include <QObject>
#include <QString>

class Keychain;
class PreferenceStore;
class UserPrompt;

class ShellTopic;
class VaultTopic;
class ChaptersTopic;
class EditorTopic;
class TypstTopic;
class PreferencesTopic;
class AIProviderTopic;
class WebDAVTopic;
class ChatTopic;
class AIRunsTopic;
class AIReviewTopic;
class LocalCheckTopic;
class SkillsTopic;
class SkillGrowthTopic;
class HistoryTopic;
class NovelSettingsTopic;
class StorygraphTopic;
class ResearchTopic;
class IntelligenceTopic;
class ManuscriptTopic;
class TaskCenterTopic;
class BackupTopic;
class BookStatusTopic;

// The one state object of the application.
//
// AppModel owns one component per topic (the vault, the editor, the task
// center, ...); each holds its own published and plain state and its own
// operations, and reaches the others through this hub. Views observe the
// topics they show through each topic's `changed` signal. Everything here
// lives on the main thread; background work receives value snapshots and
// hands results back there.
//
// Constructing the model assigns every initial value and then runs the
// start-up sequence: preferences in their fixed order, then the remembered
// vault (or the waiting state), then the onboarding decision.
class AppModel final : public QObject
{
    Q_OBJECT

public:
    // What the model needs from the platform. All must outlive the model.
    struct Services {
        PreferenceStore *preferences = nullptr;
        UserPrompt *prompt = nullptr;
        Keychain *keychain = nullptr;
    };

    explicit AppModel(Services services, QObject *parent = nullptr);
    ~AppModel() override;
    Q_DISABLE_COPY_MOVE(AppModel)

    PreferenceStore &preferenceStore() const { return *m_services.preferences; }
    UserPrompt &userPrompt() const { return *m_services.prompt; }
    Keychain &keychain() const { return *m_services.keychain; }

    ShellTopic &shell() const { return *m_shell; }
    VaultTopic &vault() const { return *m_vault; }
    ChaptersTopic &chapters() const { return *m_chapters; }
    EditorTopic &editor() const { return *m_editor; }
    TypstTopic &typst() const { return *m_typst; }
    PreferencesTopic &preferences() const { return *m_preferences; }
    AIProviderTopic &aiProvider() const { return *m_aiProvider; }
    WebDAVTopic &webDAV() const { return *m_webDAV; }
    ChatTopic &chat() const { return *m_chat; }
    AIRunsTopic &aiRuns() const { return *m_aiRuns; }
    AIReviewTopic &aiReview() const { return *m_aiReview; }
    LocalCheckTopic &localCheck() const { return *m_localCheck; }
    SkillsTopic &skills() const { return *m_skills; }
    SkillGrowthTopic &skillGrowth() const { return *m_skillGrowth; }
    HistoryTopic &history() const { return *m_history; }
    NovelSettingsTopic &novelSettings() const { return *m_novelSettings; }
    StorygraphTopic &storygraph() const { return *m_storygraph; }
    ResearchTopic &research() const { return *m_research; }
    IntelligenceTopic &intelligence() const { return *m_intelligence; }
    ManuscriptTopic &manuscript() const { return *m_manuscript; }
    TaskCenterTopic &taskCenter() const { return *m_taskCenter; }
    BackupTopic &backup() const { return *m_backup; }
    BookStatusTopic &bookStatus() const { return *m_bookStatus; }

    // Loads every store of the vault at projectRoot in the fixed order,
    // chooses the first document, then starts the project open pipeline.
    // Runs at start-up, after every vault switch and after a restore over the
    // current project.
    void openVaultAtLaunch();
    void startProjectOpenPipeline();
    // The body of the pipeline task; a stale generation or root does nothing.
    void runProjectOpenPipeline(int generation, const QString &root);

Q_SIGNALS:
    // The open pipeline of `generation` passed its guards and started its refreshes.
    void projectOpenPipelineRan(int generation);

private:
    void runStartupSequence();
    void chooseFirstDocumentAndPrompt();

    Services m_services;
    std::unique_ptr<ShellTopic> m_shell;
    std::unique_ptr<VaultTopic> m_vault;
    std::unique_ptr<ChaptersTopic> m_chapters;
    std::unique_ptr<EditorTopic> m_editor;
    std::unique_ptr<TypstTopic> m_typst;
    std::unique_ptr<PreferencesTopic> m_preferences;
    std::unique_ptr<AIProviderTopic> m_aiProvider;
    std::unique_ptr<WebDAVTopic> m_webDAV;
    std::unique_ptr<ChatTopic> m_chat;
    std::unique_ptr<AIRunsTopic> m_aiRuns;
    std::unique_ptr<AIReviewTopic> m_aiReview;
    std::unique_ptr<LocalCheckTopic> m_localCheck;
    std::unique_ptr<SkillsTopic> m_skills;
    std::unique_ptr<SkillGrowthTopic> m_skillGrowth;
    std::unique_ptr<HistoryTopic> m_history;
    std::unique_ptr<NovelSettingsTopic> m_novelSettings;
    std::unique_ptr<StorygraphTopic> m_storygraph;
    std::unique_ptr<ResearchTopic> m_research;
    std::unique_ptr<IntelligenceTopic> m_intelligence;
    std::unique_ptr<ManuscriptTopic> m_manuscript;
    std::unique_ptr<TaskCenterTopic> m_taskCenter;
    std::unique_ptr<BackupTopic> m_backup;
    std::unique_ptr<BookStatusTopic> m_bookStatus;
};
