#include "ai/review/AIGenerationServices.h"

#include "ai/context/AIContextBackgroundBuilder.h"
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

class StandardAIGenerationServices final : public AIGenerationServices
{
public:
    explicit StandardAIGenerationServices(AppModel &model)
        : m_model(model)
    {}

    QString storyBibleSummaryForPrompt(int size) override
    {
        return m_model.novelSettings().storyBibleSummaryForPrompt(size);
    }

    // Stands in for the research library's evidence lookup: the items whose
    // chapter link, title or tags name the open chapter (its label, "第N章",
    // its title); the related setting names come with the library.
    QList<ResearchItem> currentChapterResearchEvidence() override
    {
        const std::optional<CurrentChapterContext> &chapter = m_model.chapters().currentChapterContext();
        if (!chapter)
            return {};
        QStringList terms{chapter->chapterDisplayLabel(), chapter->chapterTitle};
        if (chapter->chapterNumber)
            terms << u"第"_s + QString::number(*chapter->chapterNumber) + u"章"_s;
        terms = AIContextBackgroundBuilder::cleanedTerms(terms);
        QList<ResearchItem> found;
        for (const ResearchItem &item : m_model.research().researchLibrary().items) {
            const QString fields = item.relatedChapter + u'\n' + item.title + u'\n' + item.tags;
            if (std::any_of(terms.cbegin(), terms.cend(),
                            [&fields](const QString &term) { return TextUnits::containsCaseInsensitive(fields, term); }))
                found.append(item);
        }
        return found;
    }

    QString baseSystemPrompt() override { return ::baseSystemPrompt(m_model); }

    QString writingTaskPrompt(const QString &instruction, const QString &bridge) override
    {
        return ::writingTaskPrompt(m_model, instruction, bridge);
    }

    // Stands in for the director's runtime contracts: none is created, so
    // the run is held to its chapter contract alone.
    QString createStoryRuntimeContract(const ChapterCandidateContract &, const QString &, const QString &,
                                       const QString &, const QString &) override
    {
        return {};
    }

    // Stands in for the director's chapter commits: nothing is registered.
    void registerChapterCommitForReview(const QString &, const QString &) override {}

private:
    AppModel &m_model;
};

} // namespace

void makeWritingTaskMemoryBridge(AppModel &model, QObject *context, const QString &instruction,
                                 std::function<void(const QString &bridge)> then)
{
    makeCurrentChapterMemoryBridge(model, context, instruction, kWritingTaskBridgeLimit, std::move(then));
}

std::shared_ptr<AIGenerationServices> standardAIGenerationServices(AppModel &model)
{
    return std::make_shared<StandardAIGenerationServices>(model);
}
