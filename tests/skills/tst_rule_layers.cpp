/*
 * Tests what rule packs add to a prompt and how the packs themselves are changed. Packs either
 * come from disk through loadSkills() or are assigned to the topic as profiles built in memory;
 * the assembled text is then checked by its beginning, its end and the number of times a phrase
 * occurs. The install test goes further, to the sheet on disk, its backup and the profile held in
 * memory. Tests with a vault call loadProjectMetadata() before they use the topic, and init()
 * prepares the application folder in which the base and growth packs lie.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "app/AppPaths.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/InspectionPrompts.h"
#include "skills/RuleLayers.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Holds the blank lines on both sides, so head, marker and tail joined are the complete clipped
// text. Its own length is not counted against the limits.
const QString kMarker = u"\n\n[...中段省略，保留前部调用闸门与末尾终检...]\n\n"_s;

// Builds a pack in memory. The path serves as identity and as location, and the test need not
// write a file there when just the body is used.
SkillProfile profileAt(const QString &path, const QString &name, const QString &body)
{
    SkillProfile profile;
    profile.id = path;
    profile.url = path;
    profile.name = name;
    profile.displayTitle = name;
    profile.body = body;
    return profile;
}

// A further level-2 section with its own fence follows the templates, so a reader that missed the
// end of the section would come upon "不是模板".
QString templatesPack(const QString &blocks)
{
    return u"---\nname: shu-gao-project-skill\n---\n# 本书规则\n\n## Norvelle Prompt Templates\n\n"_s + blocks +
           u"\n## 后记\n\n```text\n不是模板\n```\n"_s;
}

} // namespace

class TestRuleLayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Runs before each data row too. The install test changes a sheet in the application
        // folder and counts its backups, so it depends on this preparation.
        QVERIFY(useFreshApplicationFolder(m_data));
    }

    // ---------------------------------------------------------------- clipping

    void excerptCountsUserPerceivedCharacters_data()
    {
        // Each unit is one user-perceived character, but 字 takes one UTF-16 unit and the joined
        // emoji eight. Counting with QString::size() would come out right for 字 alone.
        QTest::addColumn<QString>("unit");
        QTest::newRow("combining sequence") << u"e\u0301"_s;
        QTest::newRow("surrogate pair") << u"\U0001F600"_s;
        QTest::newRow("Chinese") << u"字"_s;
        QTest::newRow("flag (regional indicator pair)") << u"\U0001F1E8\U0001F1F3"_s;
        QTest::newRow("joined emoji sequence") << u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
        // CR LF is a single grapheme cluster in Unicode, so it counts once and a cut cannot part
        // the two.
        QTest::newRow("CR LF") << u"\r\n"_s;
    }
    void excerptCountsUserPerceivedCharacters()
    {
        QFETCH(QString, unit);
        // 1 + 213 + 1 = 215 characters: a head of 10, a tail of 5 and a slack of 200. This is the
        // longest text that is still kept whole.
        const QString whole = u"头"_s + unit.repeated(10 + 5 + 200 - 2) + u"尾"_s;
        // The ideographic space and the final break are trimmed before counting; if counted, they
        // would make 217 and the text would be clipped.
        QCOMPARE(TextUnits::headTailExcerpt(QString(u"　"_s + whole + u"\n"_s), 10, 5), whole);
        const QString longer = u"头"_s + unit.repeated(10 + 5 + 200 - 1) + u"尾"_s;
        const QString clipped = TextUnits::headTailExcerpt(longer, 10, 5);
        // At 216 characters the head takes 头 and 9 units, the tail 4 units and 尾, and 201 are
        // dropped. Because of the slack, the marker does not replace fewer than that.
        QCOMPARE(clipped, u"头"_s + unit.repeated(9) + kMarker + unit.repeated(4) + u"尾"_s);
    }

    // ---------------------------------------------------------------- the rule layers

    void aVaultWithoutPacksGetsEveryFallback()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // loadSkills() has not been called, so the topic has no packs and the layers fall back to
        // their explanatory texts.
        const QString block = vault.model().skills().ruleLayersPromptBlock(1800, 700, false);
        QVERIFY(block.startsWith(u"### 本书最高约束规则包\n当前 vault 还没有本书规则包。"_s));
        QVERIFY(block.contains(
            u"\n\n### 本书风格规则包\n当前 vault 还没有本书风格规则包；记录人工版本或同步项目风格后会创建 `skills/shu-gao-user-style`。\n\n"_s));
        QVERIFY(block.contains(u"### App 通用去 AI 底座\n说明：当前未加载 app-managed skill 文件"_s));
        // The built-in base rules stand in for the pack file, so the prompt carries them even when
        // nothing was loaded.
        QVERIFY(block.contains(u"规则。\n\n# 去 AI 化基础规则\n"_s));
        // No optimizer feedback: four line breaks before the last layer.
        QVERIFY(block.endsWith(
            u"\n\n\n\n### 当前选择的辅助 / 通用规则\n无额外辅助规则包；当前有效写作规则以本书规则包或默认通用底座为准。"_s));
        QVERIFY(!block.contains(u"### Norvelle 指令优先级"_s));
        // The flag puts the priority text and a blank line in front of the layers.
        const QString withPriority = vault.model().skills().ruleLayersPromptBlock(1800, 700, true);
        QVERIFY(withPriority.startsWith(vault.model().skills().instructionPriorityPromptBlock() +
                                        u"\n\n### 本书最高约束规则包"_s));
        QVERIFY(withPriority.contains(
            u"4. vault 内 `shu-gao-user-style` 是本书风格与本书去 AI 规则，只在当前小说生效。\n"_s));
    }

    void layersNameTheirPacksOnce()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/rules/SKILL.md"_s, u"---\nname: rules\n---\n# 甲规则\n\n本书硬规则。"_s);
        SkillsTopic &skills = vault.model().skills();
        // Besides the sheet written above, the load brings in the style pack and the application's
        // base pack, which the checks below expect although the test did not write them.
        skills.loadSkills();
        QCOMPARE(skills.selectedSkillID(), vault.path(u"skills/rules/SKILL.md"_s));
        const QString block = skills.ruleLayersPromptBlock(6000, 3000, false);
        // The name is taken from the heading 甲规则 and not from "name: rules" in the front matter;
        // the source is shown relative to the vault.
        QVERIFY(block.startsWith(
            u"### 本书最高约束规则包\n名称：甲规则\n来源：skills/rules/SKILL.md\n说明：这是本书主纲要与 vault 项目规则的承载层。"_s));
        // The book rule pack is also the selected one. Counting makes sure that it is not printed
        // again as the auxiliary layer.
        QCOMPARE(block.count(u"本书硬规则。"_s), 1);
        QVERIFY(block.contains(
            u"### 本书风格规则包\n名称：书稿 Project Style\n来源：skills/shu-gao-user-style/SKILL.md\n"_s));
        QVERIFY(block.contains(u"\n\n## 本书去 AI 分层雷达\n# 去 AI 化规则\n\n"_s));
        QVERIFY(block.contains(u"### App 通用去 AI 底座\n名称：Norvelle De-AI Core\n来源："_s + appSupportDirectory() +
                               u"/skills/norvelle-deai-core/SKILL.md"_s));
        QVERIFY(block.endsWith(u"无额外辅助规则包；当前有效写作规则以本书规则包或默认通用底座为准。"_s));

        // An external pack selected by hand is the auxiliary layer, named by its full path, cut without a marker.
        const QString external = m_data.filePath(u"外部/SKILL.md"_s);
        // The external pack is added to a copy of the loaded list, because assigning a list of its
        // own would take the packs of the other layers away.
        QList<SkillProfile> listed = skills.skills();
        listed.append(profileAt(external, u"外部"_s, u"字"_s.repeated(800)));
        skills.skills = listed;
        skills.selectedSkillID = external;
        // The second limit applies to the auxiliary pack: of its 800 characters 500 remain, and
        // the block ends with them.
        const QString withExternal = skills.ruleLayersPromptBlock(6000, 500, false);
        QVERIFY(withExternal.endsWith(
            u"### 当前选择的辅助 / 通用规则\n名称：外部\n来源："_s + external +
            u"\n说明：此层只提供方法、风格或审阅辅助；不得覆盖主纲要、Story Bible、本书规则包和当前章节约束。\n\n"_s +
            u"字"_s.repeated(500)));
    }

    void bookRulePackIsClippedHeadAndTail()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        const QString path = vault.path(u"skills/rules/SKILL.md"_s);
        // Limit 1800: tail = clamp(600, 1200, 3000) = 1200; whole up to 3200 characters.
        const QString exact = u"甲"_s.repeated(3200);
        // Head 1800, tail 1200 and the slack of 200 make 3200, so this body comes out unchanged.
        skills.skills = QList<SkillProfile>{profileAt(path, u"rules"_s, exact)};
        QVERIFY(skills.bookRulesLayerBlock(skills.bookRulesSkillProfile(), 1800).endsWith(u"\n\n"_s + exact));
        // With 3201 characters, 1800 stay in front and 1200 at the back, and 201 are dropped. The
        // single 乙 shows that the tail reaches to the very last character.
        skills.skills = QList<SkillProfile>{profileAt(path, u"rules"_s, exact + u"乙"_s)};
        QVERIFY(skills.bookRulesLayerBlock(skills.bookRulesSkillProfile(), 1800)
                    .endsWith(u"甲"_s.repeated(1800) + kMarker + u"甲"_s.repeated(1199) + u"乙"_s));
    }

    // ---------------------------------------------------------------- inspection

    void deepReviewChecklistIsAddedOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("appended");
        // Taken from the item list itself, so the rows follow when an item is renamed.
        QStringList names;
        for (const DeepReviewChecklistItem &item : deepReviewChecklistItems())
            names.append(item.name);
        QTest::newRow("empty") << QString() << true;
        // The leading blanks show that a text which needs no addition is still returned trimmed.
        QTest::newRow("already there") << u"  请检验。\n\n"_s + deepReviewChecklistBlock() << false;
        // Neither the names nor the heading is enough alone; the checklist counts as present when
        // the heading and all seven names are there. In the next row the partial list is not
        // completed but gets the whole block after it.
        QTest::newRow("seven names without the heading") << names.join(u'，') << true;
        QTest::newRow("six names with the heading") << u"AI 深审固定 7 项："_s + names.mid(0, 6).join(u'，') << true;
    }
    void deepReviewChecklistIsAddedOnce()
    {
        QFETCH(QString, text);
        QFETCH(bool, appended);
        const QString ensured = ensureDeepReviewChecklist(text);
        const QString trimmed = TextUnits::trimmed(text);
        if (!appended)
            QCOMPARE(ensured, trimmed);
        else if (trimmed.isEmpty())
            QCOMPARE(ensured, deepReviewChecklistBlock());
        else
            QCOMPARE(ensured, trimmed + u"\n\n"_s + deepReviewChecklistBlock());
        // The function must recognise its own output, or a prompt that passes through it twice
        // would carry two checklists.
        QCOMPARE(ensureDeepReviewChecklist(ensured), ensured);
        QVERIFY(deepReviewChecklistBlock().contains(u"\n固定 7 项：\n1. 主张缺证据：凡涉及"_s));
    }

    void builtInInspectionNamesNoPackWithoutOne()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        QVERIFY(vault.model().skills().builtInInspectionPrompt().startsWith(
            u"使用当前本书规则包：未选择。\n\n任务：检验当前编辑区文本。"_s));
        // Without a template of its own the inspection carries the fixed seven items.
        QVERIFY(vault.model().skills().promptTemplateTextOrInspection().startsWith(
            vault.model().skills().builtInInspectionPrompt()));
    }

    // ---------------------------------------------------------------- templates section

    void templateLookup_data()
    {
        QTest::addColumn<QString>("blocks");
        QTest::addColumn<QString>("found");
        QTest::newRow("block under its key")
            << u"### revise-current\n说明行\n```text\n  第一行\n第二行\n```\n"_s << u"第一行\n第二行"_s;
        // The block under "other" must not be taken for revise-current, whose own part ends at
        // that heading without a fence.
        QTest::newRow("heading before any fence")
            << u"### revise-current\n### other\n```text\n别的\n```\n"_s << QString();
        // Nothing closes the block inside the section, so it runs on through "## 后记" to the next
        // fence line. That line, meant to open a fence, closes this one, and trimming drops the
        // blank line before it.
        QTest::newRow("unclosed fence runs past the section")
            << u"### revise-current\n```\n直到结尾\n"_s << u"直到结尾\n\n## 后记"_s;
        // A level-2 heading ends the templates section, so a matching key after it is not a
        // template.
        QTest::newRow("section ends before the key")
            << u"## 别的章节\n### revise-current\n```\n外面\n```\n"_s << QString();
        QTest::newRow("blank block") << u"### revise-current\n```\n  \n```\n"_s << QString();
    }
    void templateLookup()
    {
        QFETCH(QString, blocks);
        QFETCH(QString, found);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        const QString path = vault.path(u"skills/rules/SKILL.md"_s);
        skills.skills = QList<SkillProfile>{profileAt(path, u"rules"_s, templatesPack(blocks))};
        // The lookup goes through the topic to the body of the listed pack. An unusable block must
        // give no value, so that callers can turn to their fallback.
        const auto text = skills.promptTemplateText(u"revise-current"_s);
        if (found.isEmpty()) {
            QVERIFY(!text);
        } else {
            QVERIFY(text);
            QCOMPARE(*text, found);
        }
    }

    void placeholdersAndTheLengthBlock()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        const QString path = vault.path(u"skills/rules/SKILL.md"_s);
        // {{chapter_title }} has a blank on one side and must come through as written, while the
        // tight and the evenly spaced forms around it are filled.
        const QString blocks =
            u"### chapter-draft\n```text\n{{skill_name}}|{{ chapter_number }}|{{chapter_title }}|{{current_file}}|"
            u"{{current_file_path}}|{{relative_file_path}}|{{chapter_label}}\n```\n"
            u"### chapter-outline\n```text\n目标 {{chapter_target_length}} {{ chapter_summary_or_fallback }}\n```\n"
            u"### setting-check\n```text\n{{chapter_summary_or_fallback}}\n```\n"
            u"### revise-current\n```text\n{{current_text_excerpt}}\n```\n"_s;
        skills.skills = QList<SkillProfile>{profileAt(path, u"本书规则"_s, templatesPack(blocks))};
        ChapterSpec spec{3, u"夜航"_s, u"  出发  "_s, u" 8000字 "_s};
        // The fallback is handed over as a finished string here. The template serves, so 后备 must
        // not appear in the result.
        const QString draft = skills.promptTemplateTextOr(u"chapter-draft"_s, spec, u"后备"_s);
        QVERIFY(
            draft.startsWith(u"本书规则|3|{{chapter_title }}|未打开文件||未打开文件|第3章《夜航》\n\n### Norvelle"_s));
        QVERIFY(draft.endsWith(
            u"\n\n### Norvelle 本章硬性体量约束\n- 本章字数/体量目标：8000字\n- 生成细纲或正文前先重新读取当前启用的 Skills，并按这个体量拆场面链；不得把完整章节压成短样章，也不要用百科解释灌水。\n- 去 AI 化不得使用短句切片和说教式解释；主题、情绪和设定必须通过情节、对白、具体阻碍、选择和余波推进。"_s));
        // The target is already in the outline: no block.
        QCOMPARE(skills.promptTemplateTextOr(u"chapter-outline"_s, spec, u"后备"_s), u"目标 8000字 出发"_s);
        // In the setting check the summary placeholder brings the length line along; in the
        // outline above it gave just 出发.
        QCOMPARE(skills.promptTemplateTextOrSettingCheck(spec), u"本章字数/体量目标：8000字\n出发"_s);
        // A template that fills to nothing gives the built-in text.
        QVERIFY(skills.promptTemplateTextOrRevision(spec).startsWith(
            u"使用当前本书规则包。\n\n任务：改写当前编辑区文本。"_s));
        // Until now no document was open and the excerpt was empty. These 3200 characters exceed
        // the limit of 3000, so 1500 of the 1600 pairs remain.
        QVERIFY(vault.openDocument(u"01_正文卷/第3章_夜航.md"_s, u"正文"_s.repeated(1600)));
        const QString revision = skills.promptTemplateTextOrRevision(spec);
        QCOMPARE(revision, u"正文"_s.repeated(1500) + u"\n\n[已截断]"_s);
        // File values are taken at the time of the call: the same spec and template gave 未打开文件
        // before the document was opened.
        const QString withFile = skills.promptTemplateTextOr(u"chapter-draft"_s, spec, u"后备"_s);
        QVERIFY(withFile.contains(u"|第3章_夜航.md|"_s + vault.path(u"01_正文卷/第3章_夜航.md"_s) +
                                  u"|01_正文卷/第3章_夜航.md|"_s));
    }

    void installingTheSectionKeepsTheFileItsOwnText()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        const QString growth = appSupportDirectory() + u"/skills/norvelle-common-growth/SKILL.md"_s;
        // Read after loadSkills() and before the install, so it serves as reference for both the
        // new text and the backup.
        const QByteArray before = readTestFile(growth);
        skills.selectSkill(growth);
        skills.installPromptTemplatesIntoSelectedSkill();
        QVERIFY(skills.skillStatus().startsWith(u"已安装模板，备份：SKILL_安装模板前_"_s));
        const QString installed = QString::fromUtf8(readTestFile(growth));
        QCOMPARE(installed, QString::fromUtf8(before) + u"\n\n"_s + builtInPromptTemplatesSection() + u'\n');
        // The profile in memory carries an extra section that the sheet does not. The install has
        // to start from the file's text, or that section would be saved into the sheet.
        QVERIFY(!installed.contains(u"Norvelle 自动载入"_s));
        // In memory the section must still be there after the install, and not twice.
        QCOMPARE(skills.selectedSkillProfile()->body.count(u"## Norvelle 自动载入：App 通用成长规则"_s), 1);
        QVERIFY(skills.selectedSkillHasPromptTemplates());
        // promptTemplateText() gives the template unfilled, so {{skill_name}} is still in it; the
        // promptTemplateTextOr methods do the filling.
        QVERIFY(skills.promptTemplateText(u"setting-check"_s)
                    .value_or(QString())
                    .startsWith(u"使用当前本书规则包：{{skill_name}}。\n\n任务：对以下设定/章节安排做设定校验。"_s));
        // The backup lies beside the sheet and is found by its suffix, because the test knows just
        // the beginning of its name. A count of one relies on a folder without earlier backups.
        const QStringList backups = QDir(deletingLastPath(growth)).entryList({u"*.bak"_s});
        QCOMPARE(backups.size(), 1);
        QCOMPARE(readTestFile(deletingLastPath(growth) + u'/' + backups.first()), before);

        // A second run writes nothing.
        skills.installPromptTemplatesIntoSelectedSkill();
        QCOMPARE(skills.skillStatus(), u"当前规则包已包含 Norvelle 模板"_s);
        // The bytes are compared as well, since the status alone would not reveal a section added
        // twice.
        QCOMPARE(readTestFile(growth), installed.toUtf8());

        // The de-AI base is restored by every load, so the install cannot claim success there.
        const QString core = appSupportDirectory() + u"/skills/norvelle-deai-core/SKILL.md"_s;
        skills.selectSkill(core);
        skills.installPromptTemplatesIntoSelectedSkill();
        QCOMPARE(skills.skillStatus(), u"安装模板失败"_s);
        // The sheet holds the built-in text byte for byte, so the reported failure agrees with
        // what is on disk.
        QCOMPARE(readTestFile(core), deAICoreSkillSheet().toUtf8());

        // An id that belongs to no pack ends like no selection at all, with the request to choose
        // one.
        skills.selectSkill(u"/nowhere/SKILL.md"_s);
        skills.installPromptTemplatesIntoSelectedSkill();
        QCOMPARE(skills.skillStatus(), u"请先选择规则包"_s);
    }

    void ruleFileLines()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/rules/SKILL.md"_s, u"---\nname: rules\ndescription:  写法要点 \n---\n# 甲\n"_s);
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        // The book's own pack stands first after a load, ahead of the application's packs. The
        // blanks around its description are trimmed.
        QCOMPARE(skills.ruleFileOverviewLine(skills.skills().at(0)), u"当前书规则包：写法要点"_s);
        // With no title and no description, the line uses the folder's name, x, and a general
        // explanation in place of the description.
        SkillProfile outside = profileAt(m_data.filePath(u"x/SKILL.md"_s), QString(), QString());
        outside.displayTitle = QString();
        QCOMPARE(skills.ruleFileOverviewLine(outside),
                 u"外部兼容规则：x。AI 会按规则优先级读取；文件位置可用“打开主规则文件”查看。"_s);
    }

private:
    // A plain private function and not a slot, so Qt Test does not run it as a test. It gives the
    // absolute folder of a path, whether or not the file exists.
    static QString deletingLastPath(const QString &path) { return QFileInfo(path).absolutePath(); }

    // Also supplies the paths of the external packs, which therefore lie outside the vault.
    QTemporaryDir m_data;
};

// No GUI application is created, so the tests can run on a machine without a display.
QTEST_GUILESS_MAIN(TestRuleLayers)
#include "tst_rule_layers.moc"
