/*
 * Follows a prompt from the templates section of a book rule pack to the finished text. The first
 * tests call free functions on plain strings: find the fenced block under a key, remove the
 * section, fill placeholders. The later ones put a pack into the model and use the SkillsTopic
 * methods, where lookup, filling, the chapter length block and the built-in prompt follow one
 * another. Values come from the chapter spec passed in and from the document open in the fixture,
 * so a test has to open its document before it asks for the prompt.
 */
#include <QTest>

#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/SettingExtraction.h"
#include "skills/InspectionPrompts.h"
#include "skills/PromptTemplateLibrary.h"
#include "skills/SkillsTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The leading blank line belongs to the block, so it can be joined straight onto a filled
// template; the target's value follows the colon.
const QString kLengthBlockStart = u"\n\n### Norvelle 本章硬性体量约束\n- 本章字数/体量目标："_s;

// The section heading stands last, so the blocks run to the end of the text unless a row closes
// the section itself.
QString section(const QString &blocks)
{
    return u"---\nname: rules\n---\n# 本书规则\n\n## Norvelle Prompt Templates\n\n"_s + blocks;
}

// A vault whose book rule pack carries `blocks` in its templates section.
void usePack(VaultFixture &vault, const QString &blocks)
{
    // The profile goes straight into the model: no sheet is written and no selection is set.
    // Assigning the list replaces the packs that were in it.
    SkillProfile profile;
    profile.id = profile.url = vault.path(u"skills/rules/SKILL.md"_s);
    profile.name = profile.displayTitle = u"本书规则"_s;
    profile.body = section(blocks);
    vault.model().skills().skills = QList<SkillProfile>{profile};
}

} // namespace

class TestPromptTemplates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found"); // empty: none
        // Lines between the heading and the fence are skipped. The block is trimmed as a whole, so
        // the outer blanks go and the inner line break stays.
        QTest::newRow("block under its key")
            << section(u"### memory-delta\n说明\n```text\n  第一行\n第二行 \n```\n"_s) << u"第一行\n第二行"_s;
        QTest::newRow("missing key") << section(u"### inspection\n```text\n审\n```\n"_s) << QString();
        QTest::newRow("blank block") << section(u"### memory-delta\n```text\n \n\t\n```\n"_s) << QString();
        // The next level-3 heading ends the search under memory-delta; otherwise it would pick up
        // the block that belongs to inspection.
        QTest::newRow("heading before the fence")
            << section(u"### memory-delta\n### inspection\n```text\n审\n```\n"_s) << QString();
        // Fences of other keys are not tracked, so "## 小节" counts as a heading even inside one. A
        // template with a level-2 line therefore hides the keys that come after it.
        QTest::newRow("level-2 heading inside another block ends the section")
            << section(u"### inspection\n```text\n## 小节\n```\n### memory-delta\n```text\n增量\n```\n"_s) << QString();
        // For the same reason a key line inside another block is accepted; the next fence line
        // then opens the block that holds "里面".
        QTest::newRow("the key's heading inside another block counts")
            << section(u"### inspection\n```text\n### memory-delta\n```text\n里面\n```\n"_s) << u"里面"_s;
        QTest::newRow("first of two blocks decides")
            << section(u"### memory-delta\n```text\n第一\n```\n### memory-delta\n```text\n第二\n```\n"_s)
            << u"第一"_s;
        QTest::newRow("CR LF lines")
            << u"## Norvelle Prompt Templates\r\n### memory-delta\r\n```text\r\n甲\r\n乙\r\n```\r\n"_s << u"甲\n乙"_s;
        QTest::newRow("CR lines") << u"## Norvelle Prompt Templates\r### memory-delta\r```\r甲\r乙\r```\r"_s
                                  << u"甲\n乙"_s;
        // Once the wanted block is open, headings are plain text. With no closing fence, the end
        // of the text ends the block.
        QTest::newRow("unclosed fence runs to the end")
            << section(u"### memory-delta\n```text\n直到\n## 结尾\n"_s) << u"直到\n## 结尾"_s;
        QTest::newRow("indented lines are tested trimmed")
            << section(u"  ### memory-delta \n\t```text\n块\n  ```\n"_s) << u"块"_s;
        QTest::newRow("no section") << u"### memory-delta\n```text\n外面\n```\n"_s << QString();
    }
    void reader()
    {
        QFETCH(QString, text);
        QFETCH(QString, found);
        const auto block = promptTemplateBlock(text, u"memory-delta");
        QCOMPARE(block.value_or(QString()), found);
        // value_or() makes no block and an empty block look alike; this line tells them apart, so
        // a blank block must give no value at all.
        QCOMPARE(block.has_value(), !found.isEmpty());
    }

    // The section goes from its heading to the line the reader stops at.
    void withoutTheSection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::newRow("no section") << u"# 规则\n## 原则\n- 甲\n"_s << u"# 规则\n## 原则\n- 甲\n"_s;
        // A level-1 line such as "# 第1章" inside a template does not end the section; the removal
        // runs on to the next level-2 heading or to the end.
        QTest::newRow("at the end")
            << u"# 规则\n- 甲\n## Norvelle Prompt Templates\n### chapter-draft\n```text\n# 第1章\n```\n"_s
            << u"# 规则\n- 甲\n"_s;
        QTest::newRow("in the middle, up to the next section")
            << u"# 规则\n## Norvelle Prompt Templates\n\n### inspection\n```text\n# 第1章 审\n```\n\n## 禁用表达\n- 乙\n"_s
            << u"# 规则\n## 禁用表达\n- 乙\n"_s;
        // The reader turns CR LF into LF, but the removal leaves the breaks of the remaining text
        // as they were.
        QTest::newRow("indented heading, CR LF lines")
            << u"前\r\n  ## Norvelle Prompt Templates \r\n### a\r\n## 后\r\n"_s << u"前\r\n## 后\r\n"_s;
    }
    void withoutTheSection()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QCOMPARE(withoutPromptTemplates(text), kept);
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filled");
        QTest::newRow("tight and one space") << u"{{skill_name}}|{{ skill_name }}"_s << u"V|V"_s;
        // The blanks have to match on both sides, none or exactly one. Other spacings pass through
        // as ordinary text and raise no error.
        QTest::newRow("two spaces or one side stay")
            << u"{{  skill_name  }}|{{ skill_name}}|{{skill_name }}"_s
            << u"{{  skill_name  }}|{{ skill_name}}|{{skill_name }}"_s;
        QTest::newRow("unknown names stay") << u"{{other}}{{Skill_Name}}{{}}"_s << u"{{other}}{{Skill_Name}}{{}}"_s;
        // The inner pair of braces is matched, and one brace is left over on each side.
        QTest::newRow("extra braces") << u"{{{skill_name}}}"_s << u"{V}"_s;
        QTest::newRow("values are not filled again") << u"{{current_file}}"_s << u"{{skill_name}}"_s;
    }
    void placeholders()
    {
        QFETCH(QString, text);
        QFETCH(QString, filled);
        QList<qsizetype> asked;
        // Index 0 stands for skill_name; any other index answers with text that looks like a
        // placeholder, so a second pass over the result would show. The recorded indices reveal a
        // value asked for twice, as the first row could do with its two skill_name marks.
        const QString result = fillPromptTemplatePlaceholders(text, [&asked](qsizetype index) {
            asked.append(index);
            return index == 0 ? u"V"_s : u"{{skill_name}}"_s;
        });
        QCOMPARE(result, filled);
        // Each value once, and only for the names present.
        QCOMPARE(QSet<qsizetype>(asked.cbegin(), asked.cend()).size(), asked.size());
    }

    void excerptCut_data()
    {
        QTest::addColumn<int>("graphemes");
        QTest::addColumn<bool>("cut");
        QTest::newRow("3000 whole") << 3000 << false;
        QTest::newRow("3001 cut") << 3001 << true;
    }
    // The cut never splits the emoji that stands at it.
    void excerptCut()
    {
        QFETCH(int, graphemes);
        QFETCH(bool, cut);
        VaultFixture vault;
        usePack(vault, u"### revise-current\n```text\n{{current_text_excerpt}}\n```\n"_s);
        const QString family = u"👨‍👩‍👧"_s;
        // The emoji is character 3000. A count of 3000 adds no 尾 and 3001 adds one. The emoji
        // takes 8 UTF-16 units, so a cut at 3000 units would split its first surrogate pair.
        const QString text = u"字"_s.repeated(2999) + family + u"尾"_s.repeated(graphemes - 3000);
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, text));
        const QString prompt = vault.model().skills().promptTemplateTextOrRevision(std::nullopt);
        // The notice is not counted against the limit: the cut text keeps its full 3000 characters
        // and the notice follows.
        QCOMPARE(prompt, cut ? u"字"_s.repeated(2999) + family + u"\n\n[已截断]"_s : text);
    }

    void valuesOfTheOpenFileAndChapter()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        usePack(vault, u"### chapter-draft\n```text\n{{current_file}}|{{current_file_path}}|{{relative_file_path}}|"
                       u"{{chapter_label}}|{{chapter_summary}}|{{chapter_number}}\n```\n"
                       u"### revise-current\n```text\n{{current_text_excerpt}} {{project_root}}\n```\n"
                       u"### setting-check\n```text\n{{chapter_summary_or_fallback}}\n```\n"
                       u"### memory-delta\n```text\n{{chapter_summary_or_fallback}} / {{chapter_target_length}}\n```\n"
                       u"### extract-novel-settings\n```text\n{{setting_kind}}：{{setting_hint}}\n```\n"_s);
        SkillsTopic &skills = vault.model().skills();
        // The summary has outer blanks to tell chapter_summary, which keeps them, from
        // chapter_summary_or_fallback, which trims them. The null target keeps the length block
        // off the drafts.
        const ChapterSpec spec{7, u"雨夜"_s, u"  出发  "_s, QString()};
        QCOMPARE(skills.promptTemplateTextOrChapterDraft(u"chapter-draft"_s, spec),
                 u"未打开文件||未打开文件|第7章《雨夜》|  出发  |7"_s);
        // The same placeholder fills differently by caller: the setting check puts a length line
        // before the summary, while the memory delta below gives the summary alone.
        QCOMPARE(skills.promptTemplateTextOrSettingCheck(spec),
                 u"本章字数/体量目标：总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。\n出发"_s);
        // The empty target leaves "出发 / ", and trimming the filled text gives "出发 /".
        QCOMPARE(skills.promptTemplateTextOrMemoryDelta(u"memory-delta"_s, spec, u"第7章"_s), u"出发 /"_s);
        QCOMPARE(skills.promptTemplateTextOrSettingExtraction(spec, NovelSettingKind::world),
                 u"地点/组织：地点、组织、制度、技术或世界规则，以及它们的边界、代价、禁忌和影响人物。"_s);

        // An editor text holding a placeholder stays literal: no local path reaches the prompt through it.
        QVERIFY(vault.openDocument(u"01_正文卷/第7章_雨夜.md"_s, u"正文 {{project_root}}"_s));
        QCOMPARE(skills.promptTemplateTextOrRevision(spec), u"正文 {{project_root}} "_s + vault.root());
        // With a file open, the label is that file's display title and no longer built from the
        // spec; summary and number still come from the spec.
        QCOMPARE(skills.promptTemplateTextOrChapterDraft(u"chapter-draft"_s, spec),
                 u"第7章_雨夜.md|"_s + vault.path(u"01_正文卷/第7章_雨夜.md"_s) + u"|01_正文卷/第7章_雨夜.md|"_s +
                     vault.chapters().chapterDisplayTitle(vault.editor().selectedURL()) + u"|  出发  |7"_s);
    }

    void resolution()
    {
        VaultFixture vault;
        usePack(vault, u"### chapter-draft\n```text\n写第{{chapter_number}}章\n```\n"
                       u"### chapter-outline\n```text\n目标 {{chapter_target_length}}\n```\n"
                       u"### inspection\n```text\n只看节奏\n```\n"
                       u"### humanize-current\n```text\n{{chapter_title}}\n```\n"_s);
        SkillsTopic &skills = vault.model().skills();
        const ChapterSpec withTarget{3, u"夜航"_s, u"出发"_s, u" 8000字 "_s};
        const ChapterSpec withoutTarget{3, u"夜航"_s, u"出发"_s, QString()};
        const QString draft = skills.promptTemplateTextOrChapterDraft(u"chapter-draft"_s, withTarget);
        // The template does not mention the target, so the length block is appended, with " 8000字
        // " trimmed to "8000字".
        QVERIFY(draft.startsWith(u"写第3章"_s + kLengthBlockStart + u"8000字\n"_s));
        QCOMPARE(skills.promptTemplateTextOrChapterDraft(u"chapter-draft"_s, withoutTarget), u"写第3章"_s);
        // The template prints the target itself: no block.
        QCOMPARE(skills.promptTemplateTextOrChapterOutline(u"chapter-outline"_s, withTarget), u"目标 8000字"_s);
        // The pack's own inspection text lacks the checklist, so it is added behind it; a custom
        // template cannot drop the fixed items.
        QCOMPARE(skills.promptTemplateTextOrInspection(), ensureDeepReviewChecklist(u"只看节奏"_s));
        QVERIFY(skills.promptTemplateTextOrInspection().endsWith(deepReviewChecklistBlock()));

        // The fallback is built only when no template serves.
        int built = 0;
        // The counter is captured by reference, so the test sees whether the callback ran and not
        // just which text came back.
        const auto fallback = [&built] {
            ++built;
            return u"内置"_s;
        };
        // Four characters are enough to recognise the template; the length block comes after them.
        QCOMPARE(skills.promptTemplateTextWithFallback(u"chapter-draft"_s, withTarget, fallback).left(4),
                 u"写第3章"_s);
        QCOMPARE(built, 0);
        // The pack has no book-outline key, so the callback runs. Its text comes back bare: a
        // fallback gets no length block, although the spec has a target.
        QCOMPARE(skills.promptTemplateTextWithFallback(u"book-outline"_s, withTarget, fallback), u"内置"_s);
        QCOMPARE(built, 1);
    }

    // A template that fills to nothing is no template, also for a chapter
    // with a target: the built-in prompt serves, not the length block alone.
    void blankFilledTemplateGivesTheBuiltIn()
    {
        VaultFixture vault;
        usePack(vault, u"### chapter-draft\n```text\n{{chapter_title}}\n```\n"_s);
        SkillsTopic &skills = vault.model().skills();
        // The null title makes the template fill to nothing. The target matters too: if the length
        // block were added before the test for emptiness, the result would no longer look blank.
        const ChapterSpec spec{4, QString(), u"出发"_s, u"6000字"_s};
        const QString prompt = skills.promptTemplateTextOrChapterDraft(u"chapter-draft"_s, spec);
        QVERIFY2(prompt.startsWith(u"使用当前本书规则包："_s), qPrintable(prompt));
        QVERIFY(!prompt.contains(u"### Norvelle 本章硬性体量约束"_s));
        // The built-in prompt states the target in its own words, so nothing is lost without the
        // length block.
        QVERIFY(prompt.contains(u"6000字"_s));
    }

    void builtInSettingExtraction()
    {
        VaultFixture vault;
        const QString prompt =
            vault.model().skills().promptTemplateTextOrSettingExtraction(std::nullopt, NovelSettingKind::characters);
        // With neither pack nor chapter the method must give exactly the text of the free
        // function; the checks below then pin parts of its wording.
        QCOMPARE(prompt, novelSettingExtractionPrompt(NovelSettingKind::characters, QString()));
        QVERIFY(prompt.startsWith(u"使用当前本书规则包：未选择。\n\n任务：从项目大纲、当前文件和当前编辑区内容中提取「人物」设定。"
                                  u"\n\n提取重点：\n人物、别名、身份"_s));
        // The kind's name also goes into the requested output format, not just into the task
        // sentence.
        QVERIFY(prompt.contains(u"- kind：固定为 \"人物\"\n- title：名称\n"_s));
    }
};

QTEST_GUILESS_MAIN(TestPromptTemplates)
#include "tst_prompt_templates.moc"
