/*
 * Builds the prompt for the open file and starts a proposal from it. currentFileProposalKind
 * settles the kind from the instruction, then the file's roles, then the editor text, and
 * currentFileProposalPrompt turns that kind into prompt text. Nothing is cached: each call reads
 * the open file and its text from the model again, so the kind and the prompt fit the moment of
 * the call.
 */
#include "ai/review/CurrentFileProposal.h"

#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/SharedRecords.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"

namespace {

// Folds a missing and a blank instruction into nullopt, so callers have one case to test. A given
// one comes back trimmed: "  改写 " yields "改写".
std::optional<QString> givenInstruction(const std::optional<QString> &instruction)
{
    if (!instruction)
        return std::nullopt;
    const QString trimmed = TextUnits::trimmed(*instruction);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString genericPrompt(const AppModel &model)
{
    const std::optional<SkillProfile> pack = model.skills().vaultRulePackProfile();
    return QStringLiteral("使用当前本书规则包：") + (pack ? skillDisplayTitle(*pack) : QStringLiteral("未选择")) +
           QStringLiteral("。\n\n任务：根据当前文件和项目上下文，判断下一步最应该生成什么，并直接输出可粘贴进当前文件的内容。\n"
                          "优先级：细纲不足则补细纲；正文不足则写正文；文本已有则做低解释感改写；定稿后补 Memory Delta。");
}

} // namespace

bool isShortCurrentFileText(const QString &trimmedText)
{
    // The count includes the placeholder sentence itself. With the sentence, 259 graphemes are
    // short and 260 are not; ten characters without it are not short, so a brief text of the
    // writer's gets a revision.
    return trimmedText.isEmpty() ||
           (trimmedText.contains(QStringLiteral("正文从这里开始。")) && TextUnits::graphemeCount(trimmedText) < 260);
}

QString optionalFileRoleLabel(const AppModel &model, const QString &url)
{
    return url.isEmpty() ? QString() : model.chapters().fileRoleLabel(url);
}

CurrentFileProposalKind currentFileProposalKind(const AppModel &model, const std::optional<QString> &instruction)
{
    if (givenInstruction(instruction))
        return CurrentFileProposalKind::instruction;
    const QString open = model.editor().selectedURL();
    const QString role = optionalFileRoleLabel(model, open);
    const QString chapterRole = ChapterText::chapterFileRole(open);
    // The role label and the role derived from the path are both asked, and either one is enough.
    if (role == u"细纲" || chapterRole == u"细纲")
        return CurrentFileProposalKind::chapterOutline;
    if (role == u"交接记录" || chapterRole == u"交接记录")
        return CurrentFileProposalKind::memoryDelta;
    if (role == u"正文" || model.chapters().isChapterBodyFile(open))
        return isShortCurrentFileText(TextUnits::trimmed(model.editor().currentEditorPlainText()))
                   ? CurrentFileProposalKind::chapterDraft
                   : CurrentFileProposalKind::revision;
    return CurrentFileProposalKind::generic;
}

QString currentFileProposalPrompt(const AppModel &model, const std::optional<QString> &instruction)
{
    const SkillsTopic &skills = model.skills();
    switch (currentFileProposalKind(model, instruction)) {
    case CurrentFileProposalKind::instruction:
        // Dereferencing is sound here: the kind is `instruction` only when givenInstruction
        // returned a value for this same argument.
        return *givenInstruction(instruction);
    case CurrentFileProposalKind::chapterOutline:
        return skills.promptTemplateTextOrChapterOutline(QStringLiteral("chapter-outline"), skills.currentChapterSpec());
    case CurrentFileProposalKind::memoryDelta:
        return skills.memoryDeltaSkillPrompt();
    case CurrentFileProposalKind::chapterDraft:
        return skills.promptTemplateTextOrChapterDraft(QStringLiteral("chapter-draft"), skills.currentChapterSpec());
    case CurrentFileProposalKind::revision:
        return skills.promptTemplateTextOrRevision(std::nullopt);
    case CurrentFileProposalKind::generic:
        break;
    }
    return genericPrompt(model);
}

void generateCurrentFileProposal(AppModel &model, const std::optional<QString> &instruction,
                                 const std::function<void()> &started)
{
    if (model.editor().selectedURL().isEmpty()) {
        model.aiProvider().aiStatus = QStringLiteral("没有明确 AI 写入目标");
        model.shell().statusText = QStringLiteral("请先打开正文，或用编辑区章控 / 右侧 AI 输入生成正文候选");
        return;
    }
    // The prompt replaces what the box held, and it must be there before the next call, which is
    // not passed the text.
    model.shell().promptText = currentFileProposalPrompt(model, instruction);
    model.aiReview().generateProposalFromPrompt(started);
}
