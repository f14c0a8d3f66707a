#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "app/Published.h"
#include "app/SharedRecords.h"
#include "bootstrap/BootstrapRecords.h"
#include "chapters/ChapterRecords.h"
#include "skills/SkillRecords.h"

// Few-shot examples, rule and style packs, the rule pack scaffold and novel templates.
class SkillsTopic final : public Topic
{
    Q_OBJECT

public:
    explicit SkillsTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(SkillsTopic)

    void loadFewShotExamples();
    void refreshFewShotPreview();
    void loadSkills();
    // The prompt of a rule-pack template filled for a chapter, or the built-in chapter outline prompt.
    QString promptTemplateTextOrChapterOutline(const QString &templateID, const ChapterSpec &spec) const;
    // The same for the chapter draft prompt.
    QString promptTemplateTextOrChapterDraft(const QString &templateID, const ChapterSpec &spec) const;
    // The memory delta prompt of the current chapter (the skeleton while the
    // rule pack has no template of its own).
    QString memoryDeltaSkillPrompt() const;
    // The plan of the chapter being worked on: the current chapter's, else the
    // open file's number, else chapter 1.
    ChapterSpec currentChapterSpec() const;

    NV_PUBLISHED(QList<FewShotExample>, fewShotExamples);
    NV_PUBLISHED(QString, fewShotStatus, QStringLiteral("未配置 few-shot"));
    NV_PUBLISHED(QString, fewShotPreviewInput);
    NV_PUBLISHED(QString, fewShotPreviewOutput);
    NV_PUBLISHED(QList<SkillProfile>, skills);
    NV_PUBLISHED(QString, selectedSkillID);
    NV_PUBLISHED(QString, skillStatus, QStringLiteral("未加载 Skill"));
    NV_PUBLISHED(QList<NovelTemplateManifest>, novelTemplates, builtInNovelTemplates());
    NV_PUBLISHED(QString, selectedNovelTemplateID, novelTemplates->isEmpty() ? QString() : novelTemplates->first().id);
    NV_PUBLISHED(QString, novelTemplateFilterText);
    NV_PUBLISHED(QString, novelTemplateStatus, QStringLiteral("未加载小说模板集"));
    NV_PUBLISHED(QString, newSkillName, QStringLiteral("new-novel-skill"));
    NV_PUBLISHED(QString, newSkillDescription, QStringLiteral("新小说专用写作技能。"));
    NV_PUBLISHED(QString, newSkillMainFileName, QStringLiteral("SKILL.md"));
    NV_PUBLISHED(QString, newSkillOutlineFileName, QStringLiteral("Synopsis.md"));
    NV_PUBLISHED(QString, newSkillWorkflowFileName, QStringLiteral("工作流.md"));
    NV_PUBLISHED(QString, newSkillPromptsFileName, QStringLiteral("提示词库.md"));
    NV_PUBLISHED(QString, newSkillChecklistFileName, QStringLiteral("检查清单.md"));
    NV_PUBLISHED(QString, newSkillReferencesFileName, QStringLiteral("参考资料.md"));
    NV_PUBLISHED(QSet<QString>, selectedSystemSkillModuleIDs, allSystemSkillModuleIDs());
    NV_PUBLISHED(QString, skillScaffoldStatus, QStringLiteral("未生成新的规则包模板"));
    NV_PUBLISHED(QString, skillReviewResult);
    NV_PUBLISHED(QString, generatedSkillDirectoryPath);
    NV_PUBLISHED(QString, personalStyleStatus, QStringLiteral("未同步本书风格"));

    // Plain working state: caches, signatures, counters and task handles.
    QString skillsLoadSignature{};
    QString novelTemplatesLoadSignature{};
    QString fewShotExamplesLoadSignature{};
};
