#include "skills/SkillsTopic.h"

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "prompts/BuiltInPrompts.h"

SkillsTopic::SkillsTopic(AppModel &model)
    : Topic(model)
{}

// Few-shot examples and rule packs come with the skills subsystem.
void SkillsTopic::loadFewShotExamples() {}

void SkillsTopic::refreshFewShotPreview() {}

void SkillsTopic::loadSkills() {}

QString SkillsTopic::promptTemplateTextOrChapterOutline(const QString &templateID, const ChapterSpec &spec) const
{
    Q_UNUSED(templateID);
    return chapterOutlineBuiltInPrompt(spec, QString());
}

ChapterSpec SkillsTopic::currentChapterSpec() const
{
    AppModel &app = model();
    qint64 number = 1;
    if (const auto &context = app.chapters().currentChapterContext(); context && context->chapterNumber)
        number = *context->chapterNumber;
    return app.chapters().chapterSpec(number);
}
