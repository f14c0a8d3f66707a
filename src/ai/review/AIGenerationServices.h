#pragma once

// What the generation actions ask of other subsystems: the memory pipeline's
// Story Bible summary, the research library's evidence for the open chapter,
// the base prompts (baseSystemPrompt, writingTaskPrompt) and the director's
// runtime contracts and chapter commits. One small interface; AIReviewTopic
// holds one (`generationServices`), the program's own
// (`StandardAIGenerationServices`). Tests put in fakes. Main thread.

#include <functional>
#include <memory>

#include <QList>
#include <QString>

struct ChapterCandidateContract;
struct ResearchItem;
class AppModel;
class QObject;

class AIGenerationServices
{
public:
    virtual ~AIGenerationServices() = default;

    // The structured Story Bible summary for prompts, `size` items per section.
    virtual QString storyBibleSummaryForPrompt(int size) = 0;
    // The research items that belong to the open chapter; empty without one.
    virtual QList<ResearchItem> currentChapterResearchEvidence() = 0;
    // The system prompt of the prompt-box and rewrite generations.
    virtual QString baseSystemPrompt() = 0;
    // The user prompt of a writing task built from `instruction`, with the
    // chapter's memory bridge made for it (`makeWritingTaskMemoryBridge`).
    virtual QString writingTaskPrompt(const QString &instruction, const QString &memoryBridge) = 0;
    // The same on a given text in place of the editor's (its first 10,000
    // characters), without a memory bridge: a step working on a candidate.
    virtual QString writingTaskPromptOn(const QString &instruction, const QString &editorContent) = 0;
    // Creates and stores the story runtime contract of a locked chapter
    // request (vault-relative paths, empty when unknown); its id, or empty
    // when none was created.
    virtual QString createStoryRuntimeContract(const ChapterCandidateContract &contract, const QString &targetPath,
                                               const QString &outlinePath, const QString &handoffPath,
                                               const QString &taskCenterID) = 0;
    // Registers a pending chapter commit for the pending proposal (none when
    // the open review is no longer pending).
    virtual void registerChapterCommitForReview(const QString &runtimeContractID, const QString &taskCenterID) = 0;
};

// The memory bridge of a writing task (the instruction as its focus, limit
// 5), made on the pool and handed to `then` on the main thread unless
// `context` is gone; the caller sees to a vault that changed meanwhile.
void makeWritingTaskMemoryBridge(AppModel &model, QObject *context, const QString &instruction,
                                 std::function<void(const QString &bridge)> then);

// The program's services for `model`.
std::shared_ptr<AIGenerationServices> standardAIGenerationServices(AppModel &model);
