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
#include "skills/SkillsTopic.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kWritingTaskBridgeLimit = 5;

// The memory bridge, the task and the editor's text under their headings, then the output rules.
QString writingTaskPromptText(const QString &bridge, const QString &instruction, const QString &editorText)
{
    return bridge + u"\n\n### 用户任务 / 工作流指令\n"_s + TextUnits::trimmed(instruction) +
           u"\n\n### 当前编辑区内容\n"_s + (TextUnits::isBlank(editorText) ? u"当前编辑区为空。"_s : editorText) +
           u"\n\n### 输出要求\n- 只输出任务要求的结果文本。\n- 不输出分析、标题或解释，除非任务明确要求。"_s;
}

class StandardAIGenerationServices final : public AIGenerationServices
{
public:
    explicit StandardAIGenerationServices(AppModel &model)
        : m_model(model)
    {}

    QString writingTaskPromptOn(const QString &instruction, const QString &editorContent) override
    {
        return writingTaskPromptText(QString(), instruction, TextUnits::graphemePrefix(editorContent, 10000));
    }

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

    // Stands in for skill growth's base prompt: the role line and the
    // vault's rule layers with their priority (no learnt few-shot context yet).
    QString baseSystemPrompt() override
    {
        return m_model.skills().ruleLayerInstructions(
            u"你是 Norvelle 的中文长篇小说写作协作者。遵守本书规则包、项目规则和指令优先级；"
            u"只输出任务要求的文本，不输出额外说明。"_s);
    }

    // Stands in for skill growth's writing task prompt: the chapter's memory
    // bridge, the task and the editor's text under their headings, then the
    // output rules.
    QString writingTaskPrompt(const QString &instruction, const QString &bridge) override
    {
        return writingTaskPromptText(bridge, instruction, m_model.editor().currentEditorPlainText());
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
