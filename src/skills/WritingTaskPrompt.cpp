/*
 * Joins labelled sections into the text given to a writing task, in a fixed order and with length
 * limits on the editor and style text. The full prompt reads chapter, rule pack, settings and
 * editor from the model and embeds the style text, which can also be requested alone. One read
 * scope, opened first, lives until the joined string is returned, so it covers the rule layers and
 * the style text alike.
 */
#include "skills/WritingTaskPrompt.h"

#include <QStringList>

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInRuleTexts.h"
#include "settings/NovelSettingsTopic.h"
#include "skills/BaseSystemPrompt.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kEditorTextLength = 10000;
constexpr qsizetype kDeAIBaseLength = 12000;
constexpr int kFewShotExamples = 3;
constexpr int kStoryBibleEntries = 6;

// `head` and `tail` are the lengths kept from the two ends of a file: with 3000 and 6000, a text
// of 20,000 loses its middle 11,000. The four rows together allow 36,500, on top of the base's
// 12,000.
struct StyleFile {
    QStringView heading;
    QStringView name;
    qsizetype head;
    qsizetype tail;
};

// In the order the prompt shows them; the ends of the two files that grow
// (rules and samples are appended) always reach the prompt.
constexpr StyleFile kStyleFiles[] = {
    {u"## 当前项目个人写作风格", u"用户写作风格.md", 3000, 6000},
    {u"## 当前项目去 AI 化规则", u"去AI化规则.md", 10000, 2500},
    {u"## 当前项目长文风格与逻辑", u"长文风格与逻辑.md", 4500, 2500},
    {u"## 最近人工样本摘录", u"用户写作风格样本.md", 2000, 6000},
};

// A task that already quotes the rule layers gets this note instead of a second copy.
bool carriesRuleLayers(const QString &instruction)
{
    // A plain substring test: one of these headings anywhere in the task is enough, so the
    // literals must match the inlined headings exactly.
    return instruction.contains(u"### 本书最高约束规则包") || instruction.contains(u"### App 通用去 AI 底座") ||
           instruction.contains(u"### Norvelle 指令优先级");
}

QString currentFileLabel(AppModel &model)
{
    // The chapter wins; the editor's selected file counts only without one, and the fixed label
    // only when that path is empty too.
    if (const auto &chapter = model.chapters().currentChapterContext(); chapter)
        return chapter->relativePath;
    const QString open = model.editor().selectedURL();
    if (!open.isEmpty())
        return model.vault().vaultRelativePath(open);
    return u"未打开文件"_s;
}

} // namespace

QString chapterContextPromptLines(const CurrentChapterContext &chapter)
{
    return u"当前章："_s + chapter.chapterDisplayLabel() + u"\n当前章类型："_s + chapter.documentRole +
           u"\n当前章标签："_s + chapter.chapterLabel + u"\n当前章文件："_s + chapter.relativePath;
}

QString bookStylePromptText(AppModel &model)
{
    const SkillGrowthTopic &growth = model.skillGrowth();
    QString text = u"## Norvelle 去 AI 基础底座\n"_s + TextUnits::graphemePrefix(deAIBaseRulesText(), kDeAIBaseLength);
    for (const StyleFile &file : kStyleFiles) {
        const QString name = file.name.toString();
        std::optional<QString> excerpt = growth.bookStyleFileExcerpt(name, file.head, file.tail);
        if (!excerpt && name == u"长文风格与逻辑.md")
            excerpt = TextUnits::headTailExcerpt(defaultLongFormStyleText(), file.head, file.tail);
        // The heading goes in even when there is no excerpt, so the sections keep their order and
        // number. An excerpt that is present but empty stays empty; only an absent one can bring
        // in the long-form default.
        text += u"\n\n";
        text += file.heading;
        text += u'\n';
        text += excerpt.value_or(QString());
    }
    return text;
}

QString writingTaskPrompt(AppModel &model, const QString &instruction, const QString &memoryBridge,
                          const std::optional<QString> &editorText)
{
    // The rule layers and the style memory read the same style files.
    const SkillFileReads::Scope reads;
    SkillsTopic &skills = model.skills();
    const auto pack = skills.vaultRulePackProfile();
    const auto &chapter = model.chapters().currentChapterContext();
    // Only the rule layers give way to the note; the style text below is added in both cases.
    const QString ruleBlock =
        carriesRuleLayers(instruction)
            ? u"### 当前启用的 Skills / 规则\n用户任务中已内联规则上下文；仍以系统提示中的本书规则包、本书风格规则包和 App "
              u"通用去 AI 底座为准。"_s
            : skills.ruleLayersPromptBlock(kWritingTaskRuleLayers, false);
    // An `editorText` that is present but empty still counts, so passing one keeps the open
    // editor's text out of the prompt.
    const QString editor =
        TextUnits::graphemePrefix(editorText ? *editorText : model.editor().currentEditorPlainText(), kEditorTextLength);
    return u"当前本书规则包："_s + (pack ? skillDisplayTitle(*pack) : u"未选择"_s) + u"\n当前文件："_s +
           currentFileLabel(model) + u'\n' + (chapter ? chapterContextPromptLines(*chapter) : u"未打开章节"_s) +
           u"\n\n"_s + ruleBlock + u"\n\n"_s + model.novelSettings().storyBibleSummaryForPrompt(kStoryBibleEntries) +
           u"\n\n"_s + memoryBridge + u"\n\n### 用户任务 / 工作流指令\n"_s + instruction +
           u"\n\n### 当前编辑区内容\n"_s + editor + u"\n\n### 用户写作风格记忆\n"_s + bookStylePromptText(model) +
           u"\n\n### few-shot 示例\n"_s + skills.fewShotPromptBlock(kFewShotExamples) +
           u"\n\n### 输出要求\n- 如果任务是细纲，只输出可直接放入细纲文件的内容。\n- "
           u"如果任务是正文，只输出可直接放入正文文件的小说文本。\n- 如果任务是审校，只输出问题和改法。\n- "
           u"不要解释你在做什么，不要写元说明。\n- 遵守主纲要、本书规则包、Story Bible 和 vault "
           u"内项目设定边界，不沿用其他小说设定。"_s;
}
