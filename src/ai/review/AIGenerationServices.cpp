/*
 * Connects the generation steps to the subsystems that do the work: each method passes its request
 * on with the stored model and keeps no result. The memory bridge stands apart as a free function
 * because it arrives through a callback; its text is then given to `writingTaskPrompt`.
 */
#include "ai/review/AIGenerationServices.h"

#include "ai/context/AIContextBackgroundBuilder.h"
#include "ai/director/ChapterCommits.h"
#include "ai/director/StoryRuntimeContracts.h"
#include "ai/review/ChapterCandidateContract.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "memory/MemoryBridge.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/BaseSystemPrompt.h"
#include "skills/WritingTaskPrompt.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kWritingTaskBridgeLimit = 5;

// Holds nothing but the model reference.
class StandardAIGenerationServices final : public AIGenerationServices
{
public:
    explicit StandardAIGenerationServices(AppModel &model)
        : m_model(model)
    {}

    // The bridge is passed empty and the given text takes the editor's place. The leading `::` is
    // needed here and below, since the member functions hide the free ones of the same name.
    QString writingTaskPromptOn(const QString &instruction, const QString &editorContent) override
    {
        // The prompt takes the text's first 10,000 characters itself.
        return ::writingTaskPrompt(m_model, instruction, QString(), editorContent);
    }

    QString storyBibleSummaryForPrompt(int size) override
    {
        return m_model.novelSettings().storyBibleSummaryForPrompt(size);
    }

    QList<ResearchItem> currentChapterResearchEvidence() override
    {
        return m_model.research().currentChapterResearchEvidence();
    }

    QString baseSystemPrompt() override { return ::baseSystemPrompt(m_model); }

    QString writingTaskPrompt(const QString &instruction, const QString &bridge) override
    {
        return ::writingTaskPrompt(m_model, instruction, bridge);
    }

    // Only the id is handed on; callers use it to name the contract in
    // `registerChapterCommitForReview`.
    QString createStoryRuntimeContract(const ChapterCandidateContract &contract, const QString &targetPath,
                                       const QString &outlinePath, const QString &handoffPath,
                                       const QString &taskCenterID) override
    {
        return ::createStoryRuntimeContract(m_model, contract, targetPath, outlinePath, handoffPath, taskCenterID).id;
    }

    void registerChapterCommitForReview(const QString &runtimeContractID, const QString &taskCenterID) override
    {
        createChapterCommit(m_model, runtimeContractID, taskCenterID);
    }

private:
    // Not owned: the model must outlive every holder of the shared services.
    AppModel &m_model;
};

} // namespace

void makeWritingTaskMemoryBridge(AppModel &model, QObject *context, const QString &instruction,
                                 std::function<void(const QString &bridge)> then)
{
    makeCurrentChapterMemoryBridge(model, context, instruction, kWritingTaskBridgeLimit, std::move(then));
}

// Each call makes a new object.
std::shared_ptr<AIGenerationServices> standardAIGenerationServices(AppModel &model)
{
    return std::make_shared<StandardAIGenerationServices>(model);
}
