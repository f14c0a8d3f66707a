#include "skills/SkillsTopic.h"

#include "app/AppModel.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInPrompts.h"

SkillsTopic::SkillsTopic(AppModel &model)
    : Topic(model)
{}

// Few-shot examples and rule packs come with the skills subsystem.
void SkillsTopic::loadFewShotExamples() {}

void SkillsTopic::refreshFewShotPreview() {}

void SkillsTopic::loadSkills() {}

// Rule-pack templates come with the skills subsystem; until then every
// resolution falls back to the built-in text.
QString SkillsTopic::promptTemplateTextOrChapterOutline(const QString &templateID, const ChapterSpec &spec) const
{
    Q_UNUSED(templateID);
    return chapterOutlineBuiltInPrompt(spec, QString());
}

QString SkillsTopic::promptTemplateTextOrChapterDraft(const QString &templateID, const ChapterSpec &spec) const
{
    Q_UNUSED(templateID);
    return chapterDraftBuiltInPrompt(spec, QString());
}

QString SkillsTopic::memoryDeltaSkillPrompt() const
{
    AppModel &app = model();
    QString label = QStringLiteral("当前章节");
    if (const auto &context = app.chapters().currentChapterContext())
        label = context->chapterLabel;
    else if (const QString open = app.editor().selectedURL(); !open.isEmpty())
        label = app.chapters().chapterDisplayTitle(open);
    return memoryDeltaSkeleton(label);
}

ChapterSpec SkillsTopic::currentChapterSpec() const
{
    AppModel &app = model();
    ChaptersTopic &chapters = app.chapters();
    if (const auto &context = chapters.currentChapterContext(); context && context->chapterNumber)
        return chapters.chapterSpec(*context->chapterNumber);
    if (const QString open = app.editor().selectedURL(); !open.isEmpty()) {
        if (const auto number = ChapterNames::chapterNumberFromFileName(lastPathComponent(open)))
            return chapters.chapterSpec(*number);
    }
    return chapters.chapterSpec(1);
}
