/*
 * Exercises the writing of a book's generated skill folder under skills/ in a vault, together with
 * the functions that build its documents. writeProjectSkillPack gets the folder name, book title,
 * outline text and outline path, and appends what it changed to a string list; the tests read that
 * list to tell a written file from one left alone, then compare the files themselves. The document
 * builders are also called directly and checked as plain strings, with no vault involved.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/ProjectSkillPack.h"
#include "skills/SkillsTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The heading 雨夜书 differs from the title 书稿 passed alongside, so a text that took its name from
// the outline would fail the checks for 书稿.
const QString kOutline = u"# 雨夜书\n\n## 人物\n\n林舟，投递员。\n"_s;
const QString kSource = u"00_大纲与设定/主纲要.md"_s;

// A minimal SKILL.md under the old name. The marker sentence is the one part that varies, as it
// decides whether the pack counts as generated.
QString generatedSkill(const QString &marker)
{
    return u"---\nname: old-project-skill\n---\n\n"_s + marker + u"\n"_s;
}

} // namespace

// The book's generated rule pack: its texts, the rename of an older pack, and
// what a rewrite leaves alone.
class TestProjectSkillPack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anOlderPackIsRenamedOnlyWhenSafe_data()
    {
        // A rename needs both a generation marker, in either wording, and a free target folder.
        // The third row lacks the first and the fourth lacks the second, so in both the old pack
        // stays.
        QTest::addColumn<QString>("oldSkill");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("moved");
        QTest::newRow("generated") << generatedSkill(u"由 Norvelle 从主纲要生成，跟随 vault 迁移。"_s) << false << true;
        QTest::newRow("older wording") << generatedSkill(u"由 Norvelle 从主纲生成，跟随 vault 迁移。"_s) << false << true;
        QTest::newRow("hand-made, no marker") << generatedSkill(u"我的规则"_s) << false << false;
        QTest::newRow("target already there") << generatedSkill(u"由 Norvelle 从主纲要生成，跟随 vault 迁移。"_s) << true
                                              << false;
    }
    void anOlderPackIsRenamedOnlyWhenSafe()
    {
        QFETCH(QString, oldSkill);
        QFETCH(bool, targetExists);
        QFETCH(bool, moved);
        VaultFixture vault;
        vault.writeText(u"skills/old-project-skill/SKILL.md"_s, oldSkill);
        // Differs from the generated text, so after a rename this file has to be rewritten and
        // listed.
        vault.writeText(u"skills/old-project-skill/工作流.md"_s, u"旧工作流"_s);
        if (targetExists)
            vault.writeText(u"skills/new-project-skill/笔记.md"_s, u"我的笔记"_s);
        vault.model().skills().selectedSkillID = vault.path(u"skills/old-project-skill/SKILL.md"_s);

        QStringList written;
        QVERIFY(writeProjectSkillPack(vault.model(), u"new-project-skill"_s, u"书稿"_s, kOutline, kSource, written));
        QCOMPARE(QFileInfo::exists(vault.path(u"skills/old-project-skill"_s)), !moved);
        // A rename is listed as one "old → new" entry, ahead of the files written afterwards.
        QCOMPARE(written.contains(u"skills/old-project-skill → skills/new-project-skill"_s), moved);
        if (moved) {
            QCOMPARE(written.constFirst(), u"skills/old-project-skill → skills/new-project-skill"_s);
            // The moved companion was compared, found different, and rewritten.
            QVERIFY(written.contains(u"skills/new-project-skill/工作流.md"_s));
        } else {
            QCOMPARE(vault.read(u"skills/old-project-skill/SKILL.md"_s), oldSkill.toUtf8());
        }
        if (targetExists)
            QCOMPARE(vault.read(u"skills/new-project-skill/笔记.md"_s), u"我的笔记"_s.toUtf8());
        // The new pack is written in all four rows, even where the rename was refused.
        QVERIFY(vault.read(u"skills/new-project-skill/SKILL.md"_s).startsWith("---\nname: new-project-skill\n"));
    }

    void aRewriteListsOnlyWhatChanged()
    {
        VaultFixture vault;
        QStringList first;
        QVERIFY(writeProjectSkillPack(vault.model(), u"shu-gao-project-skill"_s, u"书稿"_s, kOutline, kSource, first));
        // A fresh vault gets six files. The template layering document is not among them, as no
        // template was set up here.
        QCOMPARE(first.size(), 6);
        QVERIFY(!QFileInfo::exists(vault.path(u"skills/shu-gao-project-skill/模板规则分层.md"_s)));
        const QString skill = QString::fromUtf8(vault.read(u"skills/shu-gao-project-skill/SKILL.md"_s));
        QVERIFY(skill.startsWith(u"---\nname: shu-gao-project-skill\ndescription: \"书稿 专属写作系统。由 Norvelle 从主纲要生成，跟随 vault 迁移。\"\n---\n"_s));
        // Without a template its entry is empty and leaves a blank line in the list;
        // templateLayersFallBackWhenEmpty shows the same place filled.
        QVERIFY(skill.contains(u"- AI 约束清单：`AI_指令集/AI约束清单.md`\n\n- 原始资料库："_s));
        QVERIFY(skill.contains(u"- `检查清单.md`\n\n- `参考资料.md`"_s));
        QVERIFY(skill.endsWith(u"```"_s));
        QVERIFY(skill.contains(u"\n\n## Norvelle Prompt Templates\n"_s));
        // The trailing space in the pattern keeps deeper headings such as #### out of the count.
        QCOMPARE(skill.count(u"\n### "_s), 16);

        // A hand edit of a companion is backed up and replaced; unchanged ones are not listed.
        // SKILL.md is rewritten whatever it holds, a hand edit kept in its backup.
        vault.writeText(u"skills/shu-gao-project-skill/参考资料.md"_s, u"我改过"_s);
        vault.writeText(u"skills/shu-gao-project-skill/SKILL.md"_s, u"我改过的规则包"_s);
        QStringList second;
        QVERIFY(writeProjectSkillPack(vault.model(), u"shu-gao-project-skill"_s, u"书稿"_s, kOutline, kSource, second));
        // Comparing the whole list shows that the other four of the six files were not rewritten,
        // and that companions come before SKILL.md.
        QCOMPARE(second, (QStringList{u"skills/shu-gao-project-skill/参考资料.md"_s, u"skills/shu-gao-project-skill/SKILL.md"_s}));
        QVERIFY(vault.read(u"skills/shu-gao-project-skill/参考资料.md"_s).startsWith("# 参考资料\n\n## 书稿 资料使用原则\n"));
        QCOMPARE(QString::fromUtf8(vault.read(u"skills/shu-gao-project-skill/SKILL.md"_s)), skill);
        // Backups are looked for by content, which leaves their names and place below .norvelle
        // open. Hidden entries are included, and the walk ends at the first match.
        for (const QByteArray &edit : {u"我改过"_s.toUtf8(), u"我改过的规则包"_s.toUtf8()}) {
            bool kept = false;
            QDirIterator it(vault.path(u".norvelle"_s), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext() && !kept) {
                QFile file(it.next());
                kept = file.open(QIODevice::ReadOnly) && file.readAll() == edit;
            }
            QVERIFY2(kept, edit.constData());
        }
    }

    void synopsisHeader_data()
    {
        // The outline's own heading is quoted only when it says something new. 雨夜书 differs from
        // the book title 书稿 and is quoted; a heading equal to the title, or an empty one, drops
        // the quoted line.
        QTest::addColumn<QString>("outlineTitle");
        QTest::addColumn<QString>("header");
        QTest::newRow("own heading") << u"雨夜书"_s
                                     << u"# 书稿 总纲\n\n来源主纲要：`a.md`\n\n> 主纲要原始标题：`雨夜书`\n\n\n> 这个文件"_s;
        QTest::newRow("no level-1 heading") << u"书稿"_s << u"# 书稿 总纲\n\n来源主纲要：`a.md`\n\n\n> 这个文件"_s;
        QTest::newRow("empty") << QString() << u"# 书稿 总纲\n\n来源主纲要：`a.md`\n\n\n> 这个文件"_s;
    }
    void synopsisHeader()
    {
        QFETCH(QString, outlineTitle);
        QFETCH(QString, header);
        const QString text = synopsisMirrorDocument(u"正文"_s, u"a.md"_s, u"书稿"_s, outlineTitle);
        QVERIFY2(text.startsWith(header), qPrintable(text));
        // The outline body must come last and unchanged, right after the note.
        QVERIFY(text.endsWith(u"标准总纲入口。\n\n正文"_s));
    }

    void templateLayersFallBackWhenEmpty()
    {
        // The manifest's lists stay empty, so each section must show its fallback. The count of 3
        // covers plain bullets; "- [ ] 待补充" does not match because the checkbox stands between
        // dash and text, and the section on AI questions has a sentence of its own.
        NovelTemplateManifest manifest;
        manifest.id = u"xianxia"_s;
        manifest.version = u"1.0"_s;
        manifest.displayName = u"仙侠长篇"_s;
        manifest.genre = u"仙侠"_s;
        const QString text = templateRuleLayeringDocument(manifest);
        QVERIFY(text.startsWith(u"# 模板规则分层\n\n来源模板：仙侠长篇（xianxia v1.0）\n\n> "_s));
        QCOMPARE(text.count(u"\n- 待补充\n"_s), 3);
        QVERIFY(text.contains(u"## 仙侠 专属规则层\n\n- 待补充\n"_s));
        QVERIFY(text.contains(u"## 必须由作者补齐\n\n- [ ] 待补充\n"_s));
        QVERIFY(text.contains(u"## AI 追问与丰富策略\n\n- 缺项时先追问作者或生成待确认候选。\n\n## 执行边界"_s));

        // The checkbox's own space plus the item's leading one gives the two spaces expected.
        manifest.requiredUserInputs = {u" 境界体系"_s};
        QVERIFY(templateRuleLayeringDocument(manifest).contains(u"- [ ]  境界体系\n"_s)); // items untrimmed
        // With a manifest given, the template entry fills the line that is blank without one, in
        // both lists.
        const QString skill = projectSkillDocument(u"p-project-skill"_s, u"书"_s, u"a.md"_s, &manifest);
        QVERIFY(skill.contains(u"- AI 约束清单：`AI_指令集/AI约束清单.md`\n- 模板规则分层：`模板规则分层.md`"_s));
        QVERIFY(skill.contains(u"再叠加 `仙侠` 专属规则"_s));
        QVERIFY(skill.contains(u"- `检查清单.md`\n- `模板规则分层.md`\n- `参考资料.md`"_s));
    }

    // The obstacle must be found before anything is written. Companions are otherwise listed ahead
    // of SKILL.md, so a late check would leave Synopsis.md behind and entries in the list.
    void aFolderAtSkillFileFails()
    {
        VaultFixture vault;
        vault.makeFolder(u"skills/shu-gao-project-skill/SKILL.md"_s);
        QStringList written;
        const Status status =
            writeProjectSkillPack(vault.model(), u"shu-gao-project-skill"_s, u"书稿"_s, kOutline, kSource, written);
        QVERIFY(!status);
        QCOMPARE(status.error().message, u"skills/shu-gao-project-skill/SKILL.md 是文件夹，未写入"_s);
        QVERIFY(written.isEmpty());
        QVERIFY(QFileInfo(vault.path(u"skills/shu-gao-project-skill/SKILL.md"_s)).isDir());
        QVERIFY(!QFileInfo::exists(vault.path(u"skills/shu-gao-project-skill/Synopsis.md"_s)));
    }
};

QTEST_GUILESS_MAIN(TestProjectSkillPack)
#include "tst_project_skill_pack.moc"
