/*
 * Runs as a Qt Test program that checks how rule packs (a folder holding a main Markdown file and
 * its companion files) are built, extended and refused. The first tests call the template text
 * functions directly. The later ones set the form fields on a SkillsTopic taken from a
 * VaultFixture, trigger one action, then compare the status strings and the bytes on disk.
 * Expected sheets are assembled from the helpers at the top, so a change in the generated wording
 * has to be made there too. Every test starts from the application folder that init() prepares,
 * and creation tests look for their pack under its skills directory.
 */
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "app/AppPaths.h"
#include "app/ShellTopic.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/PromptTemplateLibrary.h"
#include "skills/SkillPackText.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Filters all modules down to the prompt category, keeping the order of allCases. That order
// matters because the result is used to build the template section that a full sheet is expected
// to end with.
QList<SystemSkillModule> promptModules()
{
    QList<SystemSkillModule> modules;
    for (SystemSkillModule module : allCases<SystemSkillModule>()) {
        if (systemSkillModuleCategory(module) == SystemSkillModuleCategory::prompt)
            modules.append(module);
    }
    return modules;
}

// Lists files and folders, hidden ones included, so a leftover temporary entry makes an exact
// comparison fail. Sorting by name gives a stable order: SKILL.md comes before Synopsis.md because
// 'K' sorts before 'y'. A folder that doesn't exist gives an empty list, not an error.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The head every new SKILL.md starts with, up to its companion list.
QString sheetHead(const QString &identifier, const QString &description, const QString &title)
{
    // The description goes between the quotes as it is, so a caller expecting quotes inside it
    // must pass them already escaped. The text ends with a blank line after the heading, ready for
    // the first list item.
    return u"---\nname: "_s + identifier + u"\ndescription: \""_s + description + u"\"\n---\n\n# "_s + title +
           u"\n\n## Core Use\n\nUse this skill when writing, revising, outlining, reviewing, or maintaining memory "
           u"for this novel project.\n\n## Companion Files\n\n"_s;
}

// Follows directly after the last companion item, which has no line break of its own; the leading
// two breaks close the list. The trailing two leave a blank line before the template section, so
// the pieces can be joined without separators.
const QString kSheetRules =
    u"\n\n## Activation\n\n- Read the companion files before drafting.\n- Follow the chapter stages and canon "
    u"rules.\n- Keep this skill reusable across different novel projects.\n\n## Output Rules\n\n- Start from "
    u"concrete scenes, actions, objects, and choices.\n- Do not turn background research into exposition.\n- "
    u"Preserve locked world rules.\n- For chapter 1, volume openings, and full chapters, keep the intended scale. Do "
    u"not compress the work into a short demo; build weight through 3-5 scene turns, recurring faces, objects, "
    u"procedures, and aftermath.\n- When uncertain, ask for a setting check before expanding canon.\n\n"_s;

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, and its column names and types must match the QFETCH lines there.
class TestSkillScaffold : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and again before every data row, so no row sees a pack made
    // by an earlier one. If the check fails, the test body is not run.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // ---------------------------------------------------------------- the library

    void libraryHasABlockPerPromptModule()
    {
        // The whole library is searched by key below, and each result is compared with the block
        // that is built for a single module, so both ways of reaching a template must agree.
        const QString library = builtInPromptTemplatesSection();
        QStringList keys;
        for (SystemSkillModule module : allCases<SystemSkillModule>()) {
            const auto key = systemSkillModuleTemplateKey(module);
            const auto block = builtInPromptTemplateBlock(module);
            // A key exists exactly for prompt modules, and a block exactly where a key does. The
            // loop therefore has to skip document modules before it dereferences either optional.
            QCOMPARE(key.has_value(), systemSkillModuleCategory(module) == SystemSkillModuleCategory::prompt);
            QCOMPARE(block.has_value(), key.has_value());
            if (!key)
                continue;
            keys.append(*key);
            const auto text = promptTemplateBlock(library, *key);
            QVERIFY2(text, qPrintable(*key));
            // Fixes the block format: a level-3 heading with the key, then a text fence. The
            // lookup returns only what stands between the fences, without the line break before
            // the closing one.
            QCOMPARE(*block, u"### "_s + *key + u"\n```text\n"_s + *text + u"\n```"_s);
        }
        QCOMPARE(keys.size(), 15);
        // Putting the keys in a set drops duplicates, so 15 here as well proves that no two prompt
        // modules share a key.
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), 15);
        // The inspection block keeps its inner heading as part of the template.
        QVERIFY(builtInPromptTemplateBlock(SystemSkillModule::inspectionPrompt)->contains(u"\n### AI 深审固定 7 项\n"_s));
        // Document modules have no template, so a selection made only of them gives an empty
        // string and not a lone section heading.
        QCOMPARE(promptTemplatesSectionText({SystemSkillModule::workflowDoc, SystemSkillModule::checklistDoc}),
                 QString());
        // Inspection is passed first but the outline block is expected first: the section follows
        // module order, not argument order. One blank line separates blocks and a single line
        // break ends the text.
        QCOMPARE(promptTemplatesSectionText({SystemSkillModule::inspectionPrompt, SystemSkillModule::bookOutlinePrompt}),
                 u"## Norvelle Prompt Templates\n\n"_s + *builtInPromptTemplateBlock(SystemSkillModule::bookOutlinePrompt) +
                     u"\n\n"_s + *builtInPromptTemplateBlock(SystemSkillModule::inspectionPrompt) + u'\n');
    }

    void addingMissingBlocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // with B for the inspection block
        QTest::addColumn<QStringList>("added");
        const QStringList inspection{u"审校"_s};
        // The text has no final line break, yet the new section must still be set off by a blank
        // line: "# 包" becomes "# 包", an empty line, the section heading, an empty line and the
        // block.
        QTest::newRow("no section, no final line break")
            << u"# 包"_s << u"# 包\n\n## Norvelle Prompt Templates\n\nB\n"_s << inspection;
        QTest::newRow("section at the end") << u"# 包\n\n## Norvelle Prompt Templates\n\n### x\n```\n甲\n```\n"_s
                                            << u"# 包\n\n## Norvelle Prompt Templates\n\n### x\n```\n甲\n```\n\nB\n"_s
                                            << inspection;
        // The block belongs at the end of the template section, before the next level-2 heading,
        // and not at the end of the file. Otherwise it would land under the following chapter.
        QTest::newRow("section followed by another level-2 section")
            << u"## Norvelle Prompt Templates\n\n### x\n```\n甲\n```\n\n## 后记\n尾\n"_s
            << u"## Norvelle Prompt Templates\n\n### x\n```\n甲\n```\n\nB\n\n## 后记\n尾\n"_s << inspection;
        QTest::newRow("no blank line before the next section")
            << u"## Norvelle Prompt Templates\n### x\n```\n甲\n```\n## 后记\n"_s
            << u"## Norvelle Prompt Templates\n### x\n```\n甲\n```\n\nB\n\n## 后记\n"_s << inspection;
        // The heading text counts as present even in the middle of a sentence, so nothing is added
        // and the text comes back unchanged.
        QTest::newRow("the key named in prose") << u"# 包\n正文提到 ### inspection 一节\n"_s
                                                << u"# 包\n正文提到 ### inspection 一节\n"_s << QStringList();
    }
    void addingMissingBlocks()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QStringList, added);
        const QString block = *builtInPromptTemplateBlock(SystemSkillModule::inspectionPrompt);
        QStringList titles;
        // The checklist module is passed along in every row although it has no template; it must
        // neither change the text nor show up in the titles.
        const QString extended = withMissingPromptTemplates(
            text, {SystemSkillModule::inspectionPrompt, SystemSkillModule::checklistDoc}, &titles);
        // The placeholder is replaced only where B fills a line by itself, so the letter would not
        // be touched inside other words.
        QCOMPARE(extended, QString(expected).replace(u"\nB\n"_s, u'\n' + block + u'\n'));
        QCOMPARE(titles, added);
        if (!added.isEmpty())
            QCOMPARE(promptTemplateBlock(extended, u"inspection"),
                     promptTemplateBlock(builtInPromptTemplatesSection(), u"inspection"));
    }

    // A main file that is not UTF-8 is reported and stays byte for byte.
    void appendingToAFileThatIsNotUtf8()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"SKILL.md"_s);
        // The byte 0xB9 can only continue a UTF-8 sequence, never start one, so this content
        // cannot be decoded as UTF-8.
        const QByteArray gbk("# \xb9\xe6\xd4\xf2\n");
        writeTestFile(file, gbk);
        auto added = appendMissingPromptTemplates(file, {SystemSkillModule::inspectionPrompt});
        QVERIFY(!added);
        QCOMPARE(added.error().message, u"文件不是 UTF-8 文本"_s);
        QCOMPARE(readTestFile(file), gbk);
        // The same undecodable file gives success with an empty list here, because a document
        // module has no template to append and so the encoding doesn't matter.
        added = appendMissingPromptTemplates(file, {SystemSkillModule::workflowDoc});
        QVERIFY(added);
        QVERIFY(added->isEmpty());
        writeTestFile(file, "# 包\n");
        added = appendMissingPromptTemplates(file, {SystemSkillModule::memoryDeltaPrompt});
        QCOMPARE(*added, QStringList{u"记忆增量"_s});
        QVERIFY(promptTemplateBlock(QString::fromUtf8(readTestFile(file)), u"memory-delta"));
    }

    // ---------------------------------------------------------------- the form

    void fileNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("blank") << u"  "_s << u"工作流.md"_s;
        // Removing the forbidden characters leaves only spaces, which counts as blank, so the
        // fallback name is used just as in the row above.
        QTest::newRow("forbidden characters only") << u" /:*?\"<>| "_s << u"工作流.md"_s;
        // The ending is recognised without regard to case and kept as typed, so the result is not
        // "流程.MD.md".
        QTest::newRow("ending kept in any case") << u"流程.MD"_s << u"流程.MD"_s;
        QTest::newRow("ending added") << u"流程"_s << u"流程.md"_s;
        QTest::newRow("characters removed") << u"a/b:c"_s << u"abc.md"_s;
    }
    void fileNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QCOMPARE(SkillsTopic::sanitizedSkillFileName(typed, u"工作流.md"_s), name);
    }

    void initialModules()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        // Each field is moved away from its initial value first, so the checks below can tell a
        // reset from a value that was never changed. The selection and the file name are restored,
        // while the typed skill name stays.
        skills.selectedSystemSkillModuleIDs = QSet<QString>{};
        skills.newSkillWorkflowFileName = u"别的.md"_s;
        skills.newSkillName = u"保留"_s;
        skills.loadSystemInitialModules();
        QCOMPARE(skills.selectedSystemSkillModuleIDs().size(), 20);
        QCOMPARE(skills.newSkillWorkflowFileName(), u"工作流.md"_s);
        QCOMPARE(skills.newSkillName(), u"保留"_s);
        QCOMPARE(skills.skillScaffoldStatus(), u"已装载系统初始模块"_s);
    }

    // ---------------------------------------------------------------- creating

    void createWithAllModules()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        // The surrounding spaces are there to be trimmed. The trimmed name is the sheet's title,
        // and its lower-case form with a hyphen, my-novel, is both the folder name and the
        // identifier in the front matter.
        skills.newSkillName = u" My Novel "_s;
        skills.newSkillDescription = u" 写 \"雨夜\" 的书 "_s;
        skills.createSkillScaffold();
        const QString folder = appSupportDirectory() + u"/skills/my-novel"_s;
        QCOMPARE(entriesOf(folder), (QStringList{u"SKILL.md"_s, u"Synopsis.md"_s, u"参考资料.md"_s, u"工作流.md"_s,
                                                 u"提示词库.md"_s, u"检查清单.md"_s}));
        const QString sheet = QString::fromUtf8(readTestFile(folder + u"/SKILL.md"_s));
        // The whole sheet is compared: head, companion list, fixed rules, then the templates. The
        // list has its own order, with the reference file last, which differs from the sorted
        // directory listing above.
        QCOMPARE(sheet, sheetHead(u"my-novel"_s, u"写 \\\"雨夜\\\" 的书"_s, u"My Novel"_s) +
                            u"- 本书纲要文件：`Synopsis.md`\n- 工作流文件：`工作流.md`\n- 提示词库文件：`提示词库.md`\n"
                            u"- 检查清单文件：`检查清单.md`\n- 参考资料文件：`参考资料.md`"_s +
                            kSheetRules + promptTemplatesSectionText(promptModules()));
        // The reader strips the outer quotes but leaves the backslashes, so the description comes
        // back in its escaped form.
        QCOMPARE(parseSkillFrontMatter(sheet).description, u"写 \\\"雨夜\\\" 的书"_s);
        for (SystemSkillModule module : promptModules())
            QVERIFY(promptTemplateBlock(sheet, *systemSkillModuleTemplateKey(module)));
        QCOMPARE(readTestFile(folder + u"/Synopsis.md"_s), scaffoldBookOutlineText().toUtf8());
        QCOMPARE(readTestFile(folder + u"/工作流.md"_s), scaffoldWorkflowText(u"My Novel"_s).toUtf8());
        QVERIFY(QString::fromUtf8(readTestFile(folder + u"/提示词库.md"_s)).contains(u"- 章节细纲\n"_s));

        QCOMPARE(skills.skillScaffoldStatus(), u"已生成规则包模板：my-novel"_s);
        QCOMPARE(skills.skillStatus(), u"已创建规则包：my-novel"_s);
        // A skill is identified by the full path of its main file, and creating a pack also
        // selects it.
        QCOMPARE(skills.selectedSkillID(), folder + u"/SKILL.md"_s);
        QCOMPARE(skills.generatedSkillDirectoryPath(), folder);
        QCOMPARE(skills.skillReviewResult(), u"已生成模板。配置好 API Key 后，可点击“AI 检查新模板”。"_s);
    }

    // No document module is selected, so SKILL.md is the only file and the companion list holds a
    // placeholder line. No name is typed either, which gives the identifier new-novel-skill. The
    // templates must follow module order, although a QSet has no order of its own.
    void createWithPromptModulesOnly()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        skills.selectedSystemSkillModuleIDs = QSet<QString>{u"inspection_prompt"_s, u"chapter_outline_prompt"_s};
        skills.createSkillScaffold();
        const QString folder = appSupportDirectory() + u"/skills/new-novel-skill"_s;
        QCOMPARE(entriesOf(folder), QStringList{u"SKILL.md"_s});
        QCOMPARE(QString::fromUtf8(readTestFile(folder + u"/SKILL.md"_s)),
                 sheetHead(u"new-novel-skill"_s, u"新小说专用写作技能。"_s, u"new-novel-skill"_s) +
                     u"- 暂未加载结构文件。"_s + kSheetRules +
                     promptTemplatesSectionText({SystemSkillModule::chapterOutlinePrompt, SystemSkillModule::inspectionPrompt}));
    }

    // Creating again under a name of the same identifier keeps what it replaces.
    void creatingAgainKeepsTheReplacedFiles()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        skills.newSkillName = u"My Novel"_s;
        skills.createSkillScaffold();
        const QString folder = appSupportDirectory() + u"/skills/my-novel"_s;
        writeTestFile(folder + u"/SKILL.md"_s, "作者改过的主文件");
        writeTestFile(folder + u"/工作流.md"_s, "作者改过的流程");
        writeTestFile(folder + u"/我的笔记.md"_s, "笔记");
        // Read before the second run, to show later that a file whose content would not change is
        // left as it was.
        const QByteArray checklist = readTestFile(folder + u"/检查清单.md"_s);

        // A different name that reduces to the same identifier: the space becomes a hyphen and the
        // exclamation mark is dropped, so "my novel!" leads to my-novel again and the same folder
        // is reused.
        skills.newSkillName = u"my novel!"_s;
        skills.createSkillScaffold();
        QCOMPARE(skills.skillScaffoldStatus(), u"已生成规则包模板：my-novel；已备份 2 个原文件"_s);
        const QStringList backups = QDir(folder).entryList({u"*.bak"_s}, QDir::Files, QDir::Name);
        // Six pack files are generated but only the two edited ones get a backup. The others match
        // their new content, and the writer's own notes file is not part of the template at all.
        QCOMPARE(backups.size(), 2);
        QList<QByteArray> kept;
        for (const QString &backup : backups)
            kept.append(readTestFile(folder + u'/' + backup));
        QVERIFY(kept.contains("作者改过的主文件"));
        QVERIFY(kept.contains("作者改过的流程"));
        QVERIFY(backups.first().contains(u"_重新生成模板前_"_s));
        QCOMPARE(readTestFile(folder + u"/我的笔记.md"_s), QByteArray("笔记"));
        QCOMPARE(readTestFile(folder + u"/检查清单.md"_s), checklist);
        QVERIFY(readTestFile(folder + u"/SKILL.md"_s).startsWith("---\nname: my-novel\n"));
        // No entry with this name fragment may remain beside the pack once creation has finished.
        QCOMPARE(entriesOf(appSupportDirectory() + u"/skills"_s).filter(u"norvelle-pack"_s), QStringList());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QString>("checklistField");
        QTest::addColumn<QString>("skillStatus");
        QTest::addColumn<QString>("scaffoldStatus");
        // The set's order is unspecified, but the test turns the list back into a set, so it makes
        // no difference.
        const QStringList all = allSystemSkillModuleIDs().values();
        // None of these characters can go into the identifier, which leaves it empty. This is the
        // one row where the skill status changes as well; the others keep the status from before
        // the call.
        QTest::newRow("Chinese characters only") << u"我的小说"_s << all << u"检查清单.md"_s
                                                 << u"Skill 名称不能为空"_s << u"未生成新的规则包模板"_s;
        QTest::newRow("no module") << u"pack"_s << QStringList() << u"检查清单.md"_s << u"未加载 Skill"_s
                                   << u"请至少勾选一个系统模块"_s;
        // Names are compared without regard to case, so "工作流.MD" in the checklist field clashes
        // with the workflow file "工作流.md". The message quotes the name as it was typed.
        QTest::newRow("two fields, one file") << u"pack"_s << all << u"工作流.MD"_s << u"未加载 Skill"_s
                                              << u"文件名重复：工作流.MD"_s;
        QTest::newRow("a companion named like the main file")
            << u"pack"_s << all << u"skill.md"_s << u"未加载 Skill"_s << u"文件名重复：skill.md"_s;
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, modules);
        QFETCH(QString, checklistField);
        QFETCH(QString, skillStatus);
        QFETCH(QString, scaffoldStatus);
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        skills.newSkillName = name;
        skills.selectedSystemSkillModuleIDs = QSet<QString>(modules.cbegin(), modules.cend());
        skills.newSkillChecklistFileName = checklistField;
        const QStringList before = entriesOf(appSupportDirectory() + u"/skills"_s);
        skills.createSkillScaffold();
        QCOMPARE(skills.skillStatus(), skillStatus);
        QCOMPARE(skills.skillScaffoldStatus(), scaffoldStatus);
        QVERIFY(!QFileInfo::exists(appSupportDirectory() + u"/skills/pack"_s));
        // Comparing the whole listing also catches a folder created under some other name, which
        // the check for "pack" alone would miss.
        QCOMPARE(entriesOf(appSupportDirectory() + u"/skills"_s), before);
    }

    // A main file of another name is written, but the list shows only SKILL.md packs.
    void aMainFileOfAnotherName()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        // The missing ending is added as for any other file name, so README is written as
        // README.md.
        skills.newSkillMainFileName = u"README"_s;
        skills.createSkillScaffold();
        const QString folder = appSupportDirectory() + u"/skills/new-novel-skill"_s;
        QVERIFY(QFileInfo::exists(folder + u"/README.md"_s));
        QCOMPARE(skills.skillScaffoldStatus(),
                 u"已生成规则包模板：new-novel-skill；主文件不是 SKILL.md，规则包列表不会显示它"_s);
        QVERIFY(!skills.selectedSkillID().startsWith(folder));
    }

    void aReadOnlyApplicationFolder()
    {
        // Declared before the fixture so that it is destroyed after it. Mounting needs root, and
        // without it the test is skipped instead of failing.
        ScratchFileSystem scratch(1024 * 1024);
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        // Must come before the fixture and the first load, so that the application folder is
        // resolved on the scratch file system.
        qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path()));
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        // The list is taken while the folder is still writable, to show afterwards that a failed
        // creation leaves it untouched.
        const QList<SkillProfile> listed = skills.skills();
        QVERIFY(scratch.remountReadOnly());
        skills.createSkillScaffold();
        // Writing is restored before any result is compared, because a failing QCOMPARE returns at
        // once and would leave the file system read-only.
        QVERIFY(scratch.remountReadWrite());
        QCOMPARE(skills.skillStatus(), u"创建规则包失败"_s);
        QVERIFY(!vault.model().shell().promptText().isEmpty());
        QCOMPARE(skills.skills(), listed);
        QCOMPARE(skills.generatedSkillDirectoryPath(), QString());
        QVERIFY(!QFileInfo::exists(appSupportDirectory() + u"/skills/new-novel-skill"_s));
    }

    // ---------------------------------------------------------------- adding to a pack

    void addingKeepsWhatThePackHas()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // The pack already has its own chapter-outline template and a section after the templates,
        // and a workflow file is written next to it. Of the four modules selected below, only the
        // checklist file and the inspection template are therefore missing.
        const QString own = u"---\nname: shu-gao-project-skill\n---\n# 本书规则\n\n## Norvelle Prompt Templates\n\n"
                            u"### chapter-outline\n```text\n我的细纲模板\n```\n\n## 后记\n尾\n"_s;
        vault.writeText(u"skills/shu-gao-project-skill/SKILL.md"_s, own);
        vault.writeText(u"skills/shu-gao-project-skill/工作流.md"_s, u"我的流程"_s);
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        const QString main = vault.path(u"skills/shu-gao-project-skill/SKILL.md"_s);
        skills.selectSkill(main);
        skills.selectedSystemSkillModuleIDs = QSet<QString>{u"workflow_doc"_s, u"checklist_doc"_s,
                                                            u"chapter_outline_prompt"_s, u"inspection_prompt"_s};
        skills.addSystemModulesToSelectedSkill();
        QCOMPARE(skills.skillScaffoldStatus(), u"已补入：检查清单文件、审校"_s);
        QCOMPARE(readTestFile(vault.path(u"skills/shu-gao-project-skill/工作流.md"_s)), QByteArray("我的流程"));
        QVERIFY(QFileInfo::exists(vault.path(u"skills/shu-gao-project-skill/检查清单.md"_s)));
        const QString extended = QString::fromUtf8(readTestFile(main));
        // Everything before the closing section must survive unchanged, and that section must
        // still end the file, so the new block can only lie between the two.
        QVERIFY(extended.startsWith(own.left(own.indexOf(u"\n## 后记"_s))));
        QVERIFY(extended.endsWith(u"\n\n## 后记\n尾\n"_s));
        // The reader finds the new block, and the writer's own one stays the one used.
        QVERIFY(skills.promptTemplateText(u"inspection"_s));
        QCOMPARE(skills.promptTemplateText(u"chapter-outline"_s), u"我的细纲模板"_s);
        QCOMPARE(skills.generatedSkillDirectoryPath(), vault.path(u"skills/shu-gao-project-skill"_s));

        const QByteArray after = readTestFile(main);
        // Adding the same modules again finds nothing missing: it reports so and leaves the main
        // file byte for byte the same.
        skills.addSystemModulesToSelectedSkill();
        QCOMPARE(skills.skillScaffoldStatus(), u"当前规则包已有标准文件"_s);
        QCOMPARE(readTestFile(main), after);
    }

    void addingRefusals()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        skills.addSystemModulesToSelectedSkill();
        QCOMPARE(skills.skillStatus(), u"请先选择一个规则包"_s);

        const QByteArray gbk("---\nname: shu-gao-project-skill\n---\n# \xb9\xe6\xd4\xf2\n");
        vault.write(u"skills/shu-gao-project-skill/SKILL.md"_s, gbk);
        // The profile is put into the list by hand, with the file path as both id and url, so the
        // test doesn't depend on how loading treats a file in this encoding.
        SkillProfile profile;
        profile.id = profile.url = vault.path(u"skills/shu-gao-project-skill/SKILL.md"_s);
        skills.skills = QList<SkillProfile>{profile};
        skills.selectedSkillID = profile.id;
        skills.selectedSystemSkillModuleIDs = QSet<QString>{};
        skills.addSystemModulesToSelectedSkill();
        QCOMPARE(skills.skillScaffoldStatus(), u"请先勾选系统模块"_s);
        skills.selectedSystemSkillModuleIDs = QSet<QString>{u"checklist_doc"_s, u"inspection_prompt"_s};
        skills.addSystemModulesToSelectedSkill();
        QCOMPARE(skills.skillScaffoldStatus(), u"补系统文件失败：文件不是 UTF-8 文本"_s);
        QCOMPARE(readTestFile(profile.url), gbk);
        // The checklist file could have been written by itself, but a main file that can't be
        // extended makes the whole action fail, and the pack must not end up half completed.
        QVERIFY(!QFileInfo::exists(vault.path(u"skills/shu-gao-project-skill/检查清单.md"_s)));
    }

private:
    QTemporaryDir m_data;
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSkillScaffold)
#include "tst_skill_scaffold.moc"
