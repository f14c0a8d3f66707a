#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/Published.h"
#include "app/SharedRecords.h"
#include "bootstrap/BootstrapRecords.h"
#include "chapters/ChapterRecords.h"
#include "skills/RuleLayers.h"
#include "skills/SkillRecords.h"

class AIModelRun;
class TaskCenterTopic;
enum class NovelSettingKind;
struct BookStylePackageContent;

// Few-shot examples, rule and style packs, the rule pack scaffold and novel templates.
class SkillsTopic final : public Topic
{
    Q_OBJECT

public:
    explicit SkillsTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(SkillsTopic)

    // --- Few-shot examples: .norvelle/few_shot_examples.json (FewShotExamples.cpp)

    // Reads the vault's examples unless the file is unchanged since the last
    // load or save. A vault without the file gets the built-in example (in
    // memory only) when the list is empty; the list of another vault is
    // never carried over.
    void loadFewShotExamples();
    // Writes the whole list; a damaged file is set aside first.
    void saveFewShotExamples();
    // Appends an empty example named "示例 <count>" (not saved).
    void addFewShotExample();
    QString fewShotExamplesFileSignature() const;
    // Those with both an input and an output that are not blank.
    static QList<FewShotExample> usableFewShotExamples(const QList<FewShotExample> &examples);
    static QString fewShotExampleBlock(int index, const FewShotExample &example);
    // The first `limit` usable examples as prompt text.
    QString fewShotPromptBlock(int limit) const;
    // Rebuilds fewShotPreviewOutput from the examples and the preview input.
    void refreshFewShotPreview();
    // --- Rule and style packs (SkillLoading.cpp)

    // Installs the app-managed packs, brings the vault's packs into shape,
    // rescans the three skill folders when anything changed, recovers the
    // selection and repairs paths a copied vault still carries.
    void loadSkills();
    // After a refresh the writer asked for: while `announcement` ("正在刷新…")
    // still stands, the load found the folders unchanged and wrote no line;
    // the line then names the loaded selection, as a load does.
    void settleSkillStatusAfterRefresh(const QString &announcement);
    // Selects a pack by id (unchecked) and stores the selection in project.json.
    void selectSkill(const QString &id);

    std::optional<SkillProfile> selectedSkillProfile() const;
    // The selected pack when it is a book rule pack, else the first book rule pack.
    std::optional<SkillProfile> bookRulesSkillProfile() const;
    std::optional<SkillProfile> bookStyleSkillProfile() const;
    // The pack prompts name as the book's rule pack: the book rule pack, else
    // the book-style pack, else the selected one.
    std::optional<SkillProfile> vaultRulePackProfile() const;

    bool isInsideVaultSkillsFolder(const SkillProfile &profile) const;
    bool isBookStyleSkill(const SkillProfile &profile) const;
    bool isBookStyleSkillFile(const QString &file) const;
    bool isBookRulePackFile(const QString &file) const;
    static bool isAppManagedSkill(const SkillProfile &profile);
    static QString appManagedSkillsFolder();

    // The app-managed skills folder, the vault's skills and .skills folders.
    QStringList skillSearchRoots() const;
    QString currentSkillsLoadSignature() const;
    // The book name the pack names derive from.
    QString currentProjectDisplayName() const;
    QString bookRulePackName() const;  // <slug>-project-skill
    QString bookStylePackName() const; // <slug>-user-style
    // The slug of the book `name` of the vault at `root`, as kept with the
    // vault's derived results (projectSlug). Any thread.
    static QString projectSlugOf(const QString &root, const QString &name);
    // Whether the vault's file cache keeps the slug of a book's name made by
    // the present rules (the name itself aside), so that an open need not
    // build the transliteration for it. Reads the cache file when not held.
    static bool keepsProjectSlug(const QString &root);
    static QString skillLoadedStatusText(const SkillProfile &profile);

    void openSelectedSkillFile();
    // "同步本书风格" (RulePackSync.cpp): writes the book's missing style
    // files, brings the book-style pack up to date with them, reloads the
    // packs and the file tree; personalStyleStatus tells how it went (a
    // failure's description also goes to the prompt box). Without a vault
    // nothing is written.
    void syncBookStyleFiles();
    // The book style package (BookStylePackage.cpp). Export: a save panel,
    // then exportBookStylePackageTo (also the retry of its task): the style
    // files, queue and pack brought up to date, the ZIP written on the pool
    // into the chosen place only when complete. Import: an open panel, then
    // importBookStylePackageFrom: the package read and checked on the pool,
    // then installImportedStyleFiles on the main thread (each replaced style
    // file backed up first, the queue merged by id, the pack rebuilt).
    // Both report in personalStyleStatus, a failure's reason also in the
    // prompt box.
    void exportBookStylePackage();
    void exportBookStylePackageTo(const QString &destination);
    void importBookStylePackage();
    void importBookStylePackageFrom(const QString &archive);
    Status installImportedStyleFiles(const BookStylePackageContent &content);
    // The export's retry ("exportBookStylePackage", the path in the payload).
    void registerRetryHandlers(TaskCenterTopic &center);
    // --- Installing the selected pack into the vault (src/bootstrap/RulePackInstallation.cpp)

    // "当前规则包写入项目": copies the selected pack's folder to
    // skills/<rulePackFolderSlug> of the vault and selects the copy. The old
    // SKILL.md and every replaced file are backed up first, a replaced folder
    // is moved aside to "<name>.bak-<time>"; links are never copied (named in
    // the prompt box). Reports in skillStatus; a failure's reason also in the
    // prompt box, what was copied before it stays.
    void installSelectedRulePackIntoProject();
    // The pack folder's top-level items into the vault folder `destination`
    // (vault-relative): ".DS_Store", "*.bak" and moved-aside folders skipped.
    Status copySkillFolderContents(const QString &source, const QString &destination, QStringList &skippedLinks);
    // skillSlugCore: empty for a name of Chinese characters only.
    static QString rulePackFolderSlug(const QString &name);
    // "同步本书规则" (RulePackSync.cpp): adopts the book's older instruction
    // files into AI_指令集 and writes the project-rules index block into the
    // selected pack's SKILL.md (backed up first), for a pack inside the vault.
    void syncProjectRulesIntoSelectedSkill();
    void openGeneratedSkillDirectory();
    void toggleSystemSkillModule(SystemSkillModule module);
    static QStringList systemSkillModuleIDs(const QList<SystemSkillModule> &modules);

    // --- The rule layers every prose prompt carries (RuleLayers.cpp)

    // Book rule pack, book-style digest, app de-AI base, optimizer feedback
    // and the selected auxiliary pack, each cut to its budget; with
    // `withPriority` the instruction-priority block comes first.
    QString ruleLayersPromptBlock(qsizetype bookRulesLimit, qsizetype otherLayersLimit, bool withPriority) const;
    QString ruleLayersPromptBlock(RuleLayerLimits limits, bool withPriority) const
    {
        return ruleLayersPromptBlock(limits.bookRules, limits.otherLayers, withPriority);
    }
    QString instructionPriorityPromptBlock() const;
    std::optional<SkillProfile> appDeAICoreSkillProfile() const;
    // The selected pack unless it already plays one of the other roles.
    std::optional<SkillProfile> auxiliaryRuleSkillProfile() const;
    QString bookRulesLayerBlock(const std::optional<SkillProfile> &profile, qsizetype limit) const;
    QString bookStyleLayerBlock(const std::optional<SkillProfile> &profile, qsizetype limit) const;
    QString appDeAIBaseLayerBlock(const std::optional<SkillProfile> &profile, qsizetype limit) const;
    QString auxiliaryRuleLayerBlock(const std::optional<SkillProfile> &profile, qsizetype limit) const;
    // The book's four style files of 00_大纲与设定, each clipped.
    QString bookStyleFilesDigest(qsizetype styleLimit) const;

    // Opens the user manual (用户手册.md among the program's resources, a
    // "Beta" copy first) in the desktop's application for it; the second
    // form looks under `roots` instead.
    void openUserManual();
    void openUserManual(const QStringList &roots);
    // The manual under the first of `roots` that has one, looked for in each
    // root's "Beta", "Resources/Beta" and the root itself; empty when none has.
    static QString userManualFile(const QStringList &roots);

    // --- Inspection (InspectionPrompts.h holds the fixed checklist)

    // The built-in inspection prompt, naming the vault's rule pack.
    QString builtInInspectionPrompt() const;

    // --- Keeping the vault's packs in step with the vault (SkillPackRepair.cpp)

    // Gives the book-style pack its canonical folder and front-matter name.
    Status normalizeBookStyleSkillPack();
    // Gives a rule pack generated for this book under another slug the book's name.
    Status normalizeBookRulePackName();
    // Rewrites the previous vault root inside the selected book rule pack;
    // true when the file was rewritten.
    bool repairCopiedVaultRulePackPaths(const QString &previousID);
    // Sets the front-matter name of a pack file whose text is `text`, after a
    // backup of the file; nothing is written when the name is already there.
    Status rewriteFrontMatterName(const QString &file, const QString &text, const QString &name);
    QStringList bookStylePackCandidates(const QString &expectedName) const;
    Result<QString> renameProjectSkillFolder(const QString &skillFile, const QString &expectedName) const;
    // --- The prompt templates a rule pack may carry (PromptTemplates.cpp)

    // The pack whose "## Norvelle Prompt Templates" section is read: the book
    // rule pack or the selected pack when it has one, else the vault's rule pack.
    std::optional<SkillProfile> promptTemplateSourceProfile() const;
    // The fenced block under "### <key>" of that section; none when absent or blank.
    std::optional<QString> promptTemplateText(const QString &key) const;
    // Every placeholder ("{{key}}" and "{{ key }}") replaced, in one pass, for
    // the given or current chapter (and the selected or given setting kind).
    QString fillPromptTemplate(const QString &text, const std::optional<ChapterSpec> &spec) const;
    QString fillPromptTemplate(const QString &text, const std::optional<ChapterSpec> &spec,
                               NovelSettingKind kind) const;
    // The pack's template for `key`, filled (with the hard length block for
    // chapter outlines and drafts, the deep review for inspections); else,
    // and for a template that fills to nothing, what `fallback` builds (only
    // then). `kind` fills the setting placeholders (default: the selected kind).
    QString promptTemplateTextWithFallback(const QString &key, const std::optional<ChapterSpec> &spec,
                                           const std::function<QString()> &fallback,
                                           std::optional<NovelSettingKind> kind = std::nullopt) const;
    QString promptTemplateTextOr(const QString &key, const std::optional<ChapterSpec> &spec,
                                 const QString &fallback) const;
    // The pack's "extract-novel-settings" template for `kind`, else the
    // built-in one (novelSettingExtractionPrompt, naming the vault's rule pack).
    QString promptTemplateTextOrSettingExtraction(const std::optional<ChapterSpec> &spec,
                                                  NovelSettingKind kind) const;
    QString promptTemplateTextOrRevision(const std::optional<ChapterSpec> &spec) const;
    QString promptTemplateTextOrSettingCheck(const std::optional<ChapterSpec> &spec) const;
    QString promptTemplateTextOrInspection() const;
    // The prompt of a rule-pack template filled for a chapter, or the built-in chapter outline prompt.
    QString promptTemplateTextOrChapterOutline(const QString &templateID, const ChapterSpec &spec) const;
    // The same for the chapter draft prompt.
    QString promptTemplateTextOrChapterDraft(const QString &templateID, const ChapterSpec &spec) const;
    // The pack's "book-outline" template, else the built-in book outline prompt.
    QString promptTemplateTextOrBookOutline() const;
    // The pack's "humanize-current" template, else the built-in de-AI rewrite prompt.
    QString promptTemplateTextOrDeAIRewrite() const;
    // The pack's memory delta template for the chapter, else the skeleton for `unitLabel`.
    QString promptTemplateTextOrMemoryDelta(const QString &templateID, const std::optional<ChapterSpec> &spec,
                                            const QString &unitLabel) const;
    // The memory delta prompt of the current chapter.
    QString memoryDeltaSkillPrompt() const;
    // Appends the built-in templates section to the selected pack's SKILL.md
    // after a backup copy beside it; reports through skillStatus.
    void installPromptTemplatesIntoSelectedSkill();
    bool selectedSkillHasPromptTemplates() const;
    // The rules page line of a pack: its kind and description.
    QString ruleFileOverviewLine(const SkillProfile &profile) const;
    // The plan of the chapter being worked on: the current chapter's, else the
    // open file's number, else chapter 1.
    ChapterSpec currentChapterSpec() const;

    // --- Rule-pack scaffolding from the system modules (SkillScaffold.cpp)

    // Ticks all twenty modules and puts the five companion file names back.
    void loadSystemInitialModules();
    // A new pack in the app-managed skills folder from the form, then its AI
    // check (or the hint to configure a key). Files a regeneration replaces
    // are copied aside first; the pack arrives in one step.
    void createSkillScaffold();
    // The ticked modules the selected pack lacks: missing companion files and
    // prompt templates; nothing it has is touched.
    void addSystemModulesToSelectedSkill();
    // The ticked modules in catalog order.
    QList<SystemSkillModule> selectedSystemSkillModules() const;
    // A typed file name without the forbidden characters, `fallback` when
    // nothing is left, with ".md" unless it ends so in any case.
    static QString sanitizedSkillFileName(const QString &typed, const QString &fallback);
    // The file name a structure module's field gives (its default when blank).
    QString structureModuleFileName(SystemSkillModule module) const;
    // The main file first, then one companion per ticked structure module.
    QList<std::pair<QString, QString>> skillScaffoldFiles(const QString &identifier, const QString &title,
                                                          const QString &escapedDescription,
                                                          const QString &mainFileName) const;
    // The list lines of the main file's "## Companion Files".
    QString companionFilesListText() const;

    // --- Novel templates (src/bootstrap/NovelTemplates.cpp)

    // "NovelTemplates" under the application's own folder: every *.json file
    // below it (any case, any depth, hidden entries left out) is one template.
    static QString personalNovelTemplatesFolder();
    // The built-in lines (id|version|availability) and the fingerprint of the
    // personal JSON files (of the folder itself when it is missing).
    QString novelTemplatesSignature() const;
    struct PersonalNovelTemplates {
        QList<NovelTemplateManifest> templates; // availability user, by genre then name
        qsizetype invalidCount = 0;
    };
    // Strictly decoded; a file that does not decode, or is over 1 MiB, counts
    // as invalid (the large one unread).
    PersonalNovelTemplates loadPersonalNovelTemplates() const;
    // The built-ins in table order, each replaced by a personal template with
    // its id; other personal templates after them.
    static QList<NovelTemplateManifest> mergeNovelTemplates(const QList<NovelTemplateManifest> &builtIns,
                                                            const QList<NovelTemplateManifest> &personal);
    // Reloads the catalogue unless its signature is unchanged; with the flag
    // the status line says what was loaded (never after an unchanged check).
    void loadNovelTemplates(bool reportStatus);
    // The template of selectedNovelTemplateID, else the first one.
    std::optional<NovelTemplateManifest> selectedNovelTemplate() const;
    // The catalogue entries whose search text holds the trimmed, lower-cased filter.
    QList<NovelTemplateManifest> filteredNovelTemplates() const;
    void selectNovelTemplate(const QString &id);
    void ensureValidNovelTemplateSelection();
    // Creates the personal folder and shows it in the file manager.
    void openPersonalNovelTemplatesFolder();

    // --- The AI check of a generated pack (SkillScaffoldReview.cpp)

    // "AI 检查新模板": the check of the last generated or extended pack.
    void reviewGeneratedSkillScaffold();
    // Starts the check of `folder` as a foreground model run.
    void startSkillScaffoldReview(const QString &folder);
    void setSkillScaffoldStatus(const QString &text);
    // The folder's Markdown files (hidden ones and subfolders left out), in
    // natural file-name order, each under "### <name>", cut after 6000 characters.
    static QString skillScaffoldReviewContent(const QString &folder);
    static QString skillScaffoldReviewTask();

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
    // The filter's lower-cased search texts of the catalogue they were made from.
    struct NovelTemplateSearchCache {
        QList<NovelTemplateManifest> templates;
        QStringList texts;
    };
    mutable NovelTemplateSearchCache novelTemplateSearchCache{};
    // The vault the list in memory belongs to.
    QString fewShotExamplesVaultRoot{};
    // The running check of a generated pack, if any.
    AIModelRun *skillScaffoldReviewRun = nullptr;
    // A vault being made from a template on the pool: a second request does
    // nothing meanwhile.
    bool creatingVaultFromTemplate = false;

private:
    // skillSlug of the book's display name, kept in the vault's file cache.
    QString projectSlug() const;
    // The selection after a load: the stored id or name, searched in the
    // vault's rule packs, its packs, then all packs; then the legacy
    // preference; then the first pack.
    void recoverSkillSelection();
    // Stores the recovered selection in project.json of an existing vault,
    // leaving the file's other fields as they are.
    void saveSkillSelection(const QString &selectedName);
    // "已加载：…" (with the book rule pack that takes precedence), or `missingText`.
    void setSkillStatusFromSelection(const QString &missingText);
    // The same tests against a style pack name worked out once by the caller:
    // the name reads project.json and transliterates the book's name, too
    // dear to repeat for every pack of a list.
    bool isBookStyleSkill(const SkillProfile &profile, const QString &stylePackName) const;
    bool isBookStyleSkillFile(const QString &file, const QString &stylePackName) const;
};
