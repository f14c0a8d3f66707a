/*
 * Tests how skill packs, folders that hold a SKILL.md, are found, named, repaired, sorted and
 * selected when a vault loads. The first cases feed plain strings to the text helpers for front
 * matter, headings and paths. Most later ones build a VaultFixture, load its project metadata,
 * write pack files into it, call loadSkills() and compare the listed profiles, the selection and
 * the status with the files on disk. That order matters, since the book's name and the stored
 * selection come from the metadata. Repeated loads and restarts then show that settled files are
 * neither rewritten nor read more often than needed.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "BuildPaths.h"
#include "app/AppModel.h"
#include "app/AppPaths.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "platform/PreferenceStore.h"
#include "skills/SkillPackText.h"
#include "skills/SkillSlug.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectRecords.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The fixture vault folder is 书稿, so the book's packs are named after "shu-gao".
const QString kRulePack = u"shu-gao-project-skill"_s;
// Serves as folder name and as front-matter name: a load gives the book's own packs these names in
// both places, unless the target folder is already taken.
const QString kStylePack = u"shu-gao-user-style"_s;

// Builds the smallest complete SKILL.md. With name "a" and title "T" it gives a front matter of
// name and description, a blank line, "# T" and another blank line; `rest` follows as body text,
// so a "name:" line put there lies outside the front matter.
QString sheet(const QString &name, const QString &title, const QString &rest = QString())
{
    return u"---\nname: "_s + name + u"\ndescription: 说明\n---\n\n# "_s + title + u"\n\n"_s + rest;
}

// Keeps the order of the profiles, which lets a case check membership by file path where titles
// could be equal.
QStringList ids(const QList<SkillProfile> &profiles)
{
    QStringList result;
    for (const SkillProfile &profile : profiles)
        result.append(profile.id);
    return result;
}

// Goes through skillDisplayTitle(), so one comparison covers both the order of the list and the
// title each pack ends up with.
QStringList titles(const QList<SkillProfile> &profiles)
{
    QStringList result;
    for (const SkillProfile &profile : profiles)
        result.append(skillDisplayTitle(profile));
    return result;
}

// Hidden entries are listed too, so a leftover dot folder cannot escape a check, and sorting by
// name makes the result independent of the order the file system returns.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The snapshot files of the vault that hold one of `texts`.
QStringList snapshotsHolding(const QString &root, const QList<QByteArray> &texts)
{
    // A snapshot counts only if its whole content equals one of the texts. Two snapshots of the
    // same text are both returned, so checking the size of the list also catches a needless second
    // copy.
    QStringList found;
    QDirIterator it(root + u"/.norvelle/file_snapshots"_s, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (texts.contains(readTestFile(file)))
            found.append(file);
    }
    return found;
}

} // namespace

// Qt Test runs the private slots as test cases. A slot ending in _data fills the table for the
// slot it is named after, which then runs once per row and reads its values with QFETCH.
class TestSkillPacks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row as well, not just before each function, so packs one
    // row leaves in the application folder never reach the next. A failure here skips the test
    // body.
    void init()
    {
        // The app-managed packs live in the application folder: a fresh one per case.
        QVERIFY(useFreshApplicationFolder(m_data));
    }

    void systemSkillModules()
    {
        QCOMPARE(systemSkillModuleFromID(u"book_outline_doc"_s), SystemSkillModule::bookOutlineDoc);
        QCOMPARE(systemSkillModuleTitle(SystemSkillModule::bookOutlineDoc), u"本书纲要文件"_s);
        QCOMPARE(systemSkillModuleCategory(SystemSkillModule::bookOutlineDoc), SystemSkillModuleCategory::structure);
        // Ids are matched with their exact case; one that matches no module gives an empty result
        // and no fallback module.
        QVERIFY(!systemSkillModuleFromID(u"Book_Outline_Doc"_s));
        QStringList categories;
        for (SystemSkillModule module : allCases<SystemSkillModule>())
            categories.append(rawValue(systemSkillModuleCategory(module)));
        // Checks order as well as number: five structure modules first, then fifteen prompt
        // modules. A module added or moved across the two groups has to be reflected here, and in
        // the total of 20 expected below.
        QCOMPARE(categories, QStringList(5, u"结构文件"_s) + QStringList(15, u"提示模块"_s));
        QCOMPARE(systemSkillModuleDetail(SystemSkillModule::worldbuildingProsePrompt),
                 u"把设定融进场景、物件、人物反应和冲突，不写成说明书。"_s);
        QCOMPARE(
            SkillsTopic::systemSkillModuleIDs({SystemSkillModule::inspectionPrompt, SystemSkillModule::workflowDoc}),
            (QStringList{u"inspection_prompt"_s, u"workflow_doc"_s}));

        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        // A new vault starts with all modules selected, 5 + 15 = 20, so the first toggle removes
        // one and the second puts it back.
        QCOMPARE(skills.selectedSystemSkillModuleIDs().size(), 20);
        skills.toggleSystemSkillModule(SystemSkillModule::inspectionPrompt);
        QVERIFY(!skills.selectedSystemSkillModuleIDs().contains(u"inspection_prompt"_s));
        skills.toggleSystemSkillModule(SystemSkillModule::inspectionPrompt);
        QCOMPARE(skills.selectedSystemSkillModuleIDs().size(), 20);
    }

    void frontMatterAndTitle_data()
    {
        // An empty expected value means nothing was found. QString compares null and empty as
        // equal, so the parsers may return either.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("heading");
        // The quotes around the values are dropped and the spaces around b are trimmed. The second
        // name line replaces the 'a' read from the first.
        QTest::newRow("quoted values, later line wins")
            << u"---\nname: 'a'\ndescription: \"说明\"\nname:  b \n---\n# 标题\n"_s << u"b"_s << u"说明"_s << u"标题"_s;
        // Neither the "#" line between the dashes nor the level-two heading counts, so the title
        // comes from the last line, trimmed on both sides.
        QTest::newRow("heading inside the front matter is skipped")
            << u"---\nname: a\n# 不是标题\n---\n\n## 二级\n#  真标题 \n"_s << u"a"_s << QString() << u"真标题"_s;
        QTest::newRow("no front matter") << u"# 只有标题\nname: x\n"_s << QString() << QString() << u"只有标题"_s;
        // Without closing dashes there is no block to read fields from, and the heading below the
        // open block is not found either: all three results are empty.
        QTest::newRow("unclosed front matter") << u"---\nname: a\n# 标题"_s << QString() << QString() << QString();
        QTest::newRow("CR LF lines") << u"---\r\nname: a\r\n---\r\n# 标题\r\n"_s << u"a"_s << QString() << u"标题"_s;
        QTest::newRow("an empty heading is passed over") << u"# \n# 真标题\n"_s << QString() << QString() << u"真标题"_s;
        QTest::newRow("an indented heading counts") << u"前言\n   # 缩进的标题  \n"_s << QString() << QString()
                                                  << u"缩进的标题"_s;
        // The last line holds a full-width space after the "#", which has to be trimmed like an
        // ordinary one or it would become the title.
        QTest::newRow("only empty headings") << u"#   \n#\n# 　\n"_s << QString() << QString() << QString();
        // The closing marker is recognised in the middle of a line too. The block ends after 上, so
        // the name line below it already belongs to the body and the name stays empty.
        QTest::newRow("dashes in a description end the front matter")
            << u"---\ndescription: 上---下\nname: 后\n---\n# 标题\n"_s << QString() << u"上"_s << u"标题"_s;
    }
    void frontMatterAndTitle()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, heading);
        // Both functions get the same raw text. firstLevelOneHeading() is not handed a stripped
        // body, so it has to step over the front matter by itself.
        const SkillFrontMatter parsed = parseSkillFrontMatter(text);
        QCOMPARE(parsed.name, name);
        QCOMPARE(parsed.description, description);
        QCOMPARE(firstLevelOneHeading(text), heading);
    }

    void frontMatterName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");
        // Both name lines in the block are rewritten, with or without a space after the colon. The
        // third one comes after the closing dashes and must stay.
        QTest::newRow("only the front matter's name lines")
            << u"---\nname: a\nname:b\n---\nname: b\n"_s << u"---\nname: E\nname: E\n---\nname: b\n"_s;
        // The trap is an empty value: whitespace matching that runs past the line break would take
        // the description line for the name and drop it. The body's own name line must survive as
        // well.
        QTest::newRow("an empty name line takes no other line")
            << u"---\nname:\ndescription: 我的风格\n---\n\n# 我的风格\n\nname: 林黛玉\n"_s
            << u"---\nname: E\ndescription: 我的风格\n---\n\n# 我的风格\n\nname: 林黛玉\n"_s;
        // With no name line to rewrite, one is inserted directly below the opening dashes, ahead
        // of the other fields.
        QTest::newRow("after the opening line")
            << u"---\ndescription: d\n---\n"_s << u"---\nname: E\ndescription: d\n---\n"_s;
        QTest::newRow("a template block's name line stays")
            << u"---\ndescription: d\n---\n## Norvelle Prompt Templates\n### memory-delta\n```text\nname: 模板\n```\n"_s
            << u"---\nname: E\ndescription: d\n---\n## Norvelle Prompt Templates\n### memory-delta\n```text\nname: 模板\n```\n"_s;
        QTest::newRow("CR LF lines keep their breaks")
            << u"---\r\nname:\r\ndescription: d\r\n---\r\nname: x\r\n"_s
            << u"---\r\nname: E\r\ndescription: d\r\n---\r\nname: x\r\n"_s;
        // The inserted line copies CR LF from the opening line, so the file does not end up with
        // mixed line breaks.
        QTest::newRow("added with the opening line's break")
            << u"---\r\ndescription: d\r\n---\r\n"_s << u"---\r\nname: E\r\ndescription: d\r\n---\r\n"_s;
        // The dashes in a---b close the block, just as the parser sees it. The line name: x is
        // therefore body text, and a new name line is added above the description instead of
        // rewriting it.
        QTest::newRow("a description with dashes ends the front matter")
            << u"---\ndescription: a---b\nname: x\n---\n"_s << u"---\nname: E\ndescription: a---b\nname: x\n---\n"_s;
        QTest::newRow("a name on the opening line") << u"---name: x---\n# 标题"_s << u"---name: E---\n# 标题"_s;
        // Six dashes are an opening and a closing marker with nothing between them. The name is
        // placed between the two with plain line feeds, while the CR LF after the closing marker
        // is kept.
        QTest::newRow("opening and closing dashes on one line")
            << u"------\r\nname: x\r\n"_s << u"---\nname: E\n---\r\nname: x\r\n"_s;
        QTest::newRow("whole block in front") << u"# 标题\n"_s << u"---\nname: E\n---\n\n# 标题\n"_s;
        // A block that never closes is treated as having no front matter: a complete block goes in
        // front, and the old text, its opening dashes included, becomes the body.
        QTest::newRow("unclosed front matter")
            << u"---\nname: a\n# 标题"_s << u"---\nname: E\n---\n\n---\nname: a\n# 标题"_s;
    }
    void frontMatterName()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        QCOMPARE(ensureFrontMatterName(text, u"E"_s), named);
        // Naming an already named text must return it unchanged. Otherwise repeated runs could
        // keep adding lines or blocks to the same file.
        QCOMPARE(ensureFrontMatterName(named, u"E"_s), named);
        // The name has to be readable by the parser too, so the writer and the reader must agree
        // on where the block ends.
        QCOMPARE(parseSkillFrontMatter(named).name, u"E"_s);
    }

    // The seeds of the front-matter fuzz target, the input that once lost a
    // line among them, keep what the target checks.
    void frontMatterNameFuzzSeeds()
    {
        // The seeds are read from the source tree at run time, so a file added to the corpus is
        // covered here without any change to the test.
        const QString corpus = QStringLiteral(NORVELLE_SOURCE_DIR "/tests/fuzz/corpus/skill_front_matter");
        const QStringList seeds = QDir(corpus).entryList(QDir::Files, QDir::Name);
        // Guards the loop below: with a missing or empty corpus folder it would run zero times and
        // the case would pass without checking anything.
        QVERIFY(seeds.contains(u"empty-name-line-swallows-the-next.md"_s));
        for (const QString &seed : seeds) {
            const QString text = QString::fromUtf8(readTestFile(corpus + u'/' + seed));
            const QString named = ensureFrontMatterName(text, u"vault-user-style"_s);
            QCOMPARE(parseSkillFrontMatter(named).name, u"vault-user-style"_s);
            // Four is the most a call may add: opening dashes, name line, closing dashes and a
            // blank line, as for a text with no front matter. Rewriting an existing name line adds
            // none.
            QCOMPARE(named.count(u'\n') - text.count(u'\n') <= 4, true);
            // Together with the marker checks below this catches a swallowed line: the number of
            // line breaks may not shrink, and known body text may neither vanish nor appear.
            QVERIFY2(named.count(u'\n') >= text.count(u'\n'), qPrintable(seed));
            QVERIFY2(named.contains(u"林黛玉"_s) == text.contains(u"林黛玉"_s), qPrintable(seed));
            QVERIFY2(named.contains(u"name: 模板里的行"_s) == text.contains(u"name: 模板里的行"_s), qPrintable(seed));
        }
    }

    void pathOccurrencesEndAtPathBoundaries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("repaired");
        QTest::newRow("inside the old vault") << u"见 /home/ann/书/skills/a.md"_s << u"见 /new/书/skills/a.md"_s;
        // 书2 begins with the same characters as the old root but is another folder. A plain
        // substring replacement would turn it into /new/书2 and point the text at a folder that was
        // never meant.
        QTest::newRow("sibling folder stays")
            << u"/home/ann/书2/x 与 /home/ann/书"_s << u"/home/ann/书2/x 与 /new/书"_s;
        // Closing quotes, brackets and backticks end a path, so the root is still found where a
        // pack's Markdown wraps it in punctuation.
        QTest::newRow("quoted and bracketed")
            << u"\"/home/ann/书\" (/home/ann/书) `/home/ann/书`"_s << u"\"/new/书\" (/new/书) `/new/书`"_s;
        QTest::newRow("end of line and full-width space")
            << u"/home/ann/书\n/home/ann/书　下"_s << u"/new/书\n/new/书　下"_s;
        QTest::newRow("longer name untouched") << u"/home/ann/书稿/skills"_s << u"/home/ann/书稿/skills"_s;
    }
    void pathOccurrencesEndAtPathBoundaries()
    {
        QFETCH(QString, text);
        QFETCH(QString, repaired);
        QCOMPARE(replacingPathOccurrences(text, u"/home/ann/书"_s, u"/new/书"_s), repaired);
        // The two functions must agree on what an occurrence is: the search finds one exactly when
        // the replacement changes the text. This works as a check because the old and the new root
        // differ.
        QCOMPARE(containsPathOccurrence(text, u"/home/ann/书"_s), text != repaired);
    }

    void previousRoots_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("roots");
        // The leading space is trimmed, then everything before /skills/ is taken as the root of
        // the vault the id came from.
        QTest::newRow("skills folder") << u" /Volumes/Old/Book/skills/a/SKILL.md"_s
                                       << QStringList{u"/Volumes/Old/Book"_s};
        QTest::newRow("hidden skills folder") << u"/a/b/.skills/x/SKILL.md"_s << QStringList{u"/a/b"_s};
        // Both spellings are returned, the one written first and the cleaned one second, since
        // text that mentions the old vault may hold either: /a/./c/../b and /a/b.
        QTest::newRow("standardized form too")
            << u"/a/./c/../b/skills/x/SKILL.md"_s << QStringList{u"/a/./c/../b"_s, u"/a/b"_s};
        QTest::newRow("relative id") << u"Book/skills/a/SKILL.md"_s << QStringList{};
        // Nothing stands before /skills here. An empty root would name no vault, so the list is
        // empty, as it is for a relative id.
        QTest::newRow("root itself") << u"/skills/a/SKILL.md"_s << QStringList{};
    }
    void previousRoots()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, roots);
        QCOMPARE(previousVaultRoots(id), roots);
    }

    void appManagedPacksAreListedWithoutVaultPacks()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        // The style pack is made from the book's style files; the two app packs follow it.
        QCOMPARE(titles(skills.skills()),
                 (QStringList{u"书稿 Project Style"_s, u"Norvelle Common Growth"_s, u"Norvelle De-AI Core"_s}));
        // Loading does more than read: it also puts the book's style files into the vault when
        // they are not there yet.
        QVERIFY(QFileInfo::exists(vault.path(u"00_大纲与设定/去AI化规则.md"_s)));
        const SkillProfile &core = skills.skills().at(2);
        QVERIFY(SkillsTopic::isAppManagedSkill(core));
        // The body of a profile holds more than SKILL.md itself: a companion text is appended
        // after it under its own heading, and the blank lines between them are part of the
        // expected result.
        QVERIFY(core.body.contains(u"\n\n\n## Norvelle 自动载入：App 通用去 AI 底座\n\n# 去 AI 化基础规则"_s));
        QVERIFY(skills.bookStyleSkillProfile());
        QVERIFY(!skills.bookRulesSkillProfile());
        // With no rule pack in the vault, the lookup for the vault's rule pack falls back to the
        // style pack and does not come back empty.
        QCOMPARE(skills.vaultRulePackProfile()->id, skills.bookStyleSkillProfile()->id);
        QCOMPARE(skills.selectedSkillID(), skills.skills().first().id);
        QCOMPARE(skills.skillStatus(), u"已加载：书稿 Project Style"_s);
    }

    void packsSortByGroupThenTitleAndKeepDiscoveryOrder()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/b/SKILL.md"_s, sheet(u"b"_s, u"乙规则"_s));
        vault.writeText(u"skills/a/SKILL.md"_s, sheet(u"a"_s, u"甲规则"_s));
        // Has the same title as skills/a, so only the order of discovery can decide between them:
        // skills is searched before .skills.
        vault.writeText(u".skills/c/SKILL.md"_s, sheet(u"c"_s, u"甲规则"_s));
        // With neither a name nor a heading to go by, the pack is titled after its folder,
        // "plain".
        vault.writeText(u"skills/plain/SKILL.md"_s, u"没有前言，也没有标题。"_s);
        vault.writeText(u"skills/bad/SKILL.md"_s, QString());
        // The bytes ff fe are not valid UTF-8, so this pack has to be left out of the list without
        // disturbing the others.
        vault.write(u"skills/bad/SKILL.md"_s, QByteArray("---\nname: \xff\xfe\n---\n"));
        // A dot folder inside skills is skipped, although .skills itself is one of the places
        // searched.
        vault.writeText(u"skills/.hidden/SKILL.md"_s, sheet(u"h"_s, u"隐藏"_s));
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        QStringList vaultTitles = titles(skills.skills()).mid(0, 4);
        // The order is not that of the code points, which would put plain first and 乙规则 ahead of
        // 甲规则. The two equal titles must keep the order they were found in, so the sort has to be
        // stable.
        QCOMPARE(vaultTitles, (QStringList{u"甲规则"_s, u"甲规则"_s, u"乙规则"_s, u"plain"_s}));
        QCOMPARE(skills.skills().at(0).id, vault.path(u"skills/a/SKILL.md"_s));
        QCOMPARE(skills.skills().at(1).id, vault.path(u".skills/c/SKILL.md"_s));
        QVERIFY(!ids(skills.skills()).contains(vault.path(u"skills/bad/SKILL.md"_s)));
        QVERIFY(!ids(skills.skills()).contains(vault.path(u"skills/.hidden/SKILL.md"_s)));
        // The style pack follows all the other packs of the vault whatever its title, because the
        // group is compared before the title.
        QCOMPARE(skills.skills().at(4).name, kStylePack);
        QCOMPARE(skills.skillStatus(), u"已加载：甲规则"_s);
    }

    void olderStylePackGivesWayToTheCanonicalOne()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/old-user-style/SKILL.md"_s, sheet(u"old-user-style"_s, u"旧风格"_s));
        vault.writeText(u"skills/other-user-style/SKILL.md"_s, sheet(u"other-user-style"_s, u"另一个"_s));
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        // The first older pack became the canonical one; the second stays but is not listed.
        QVERIFY(QFileInfo::exists(vault.path(u"skills/"_s + kStylePack + u"/SKILL.md"_s)));
        QVERIFY(!QFileInfo::exists(vault.path(u"skills/old-user-style"_s)));
        QVERIFY(QFileInfo::exists(vault.path(u"skills/other-user-style/SKILL.md"_s)));
        int stylePacks = 0;
        // Counts over the whole list, since looking up the style pack would return one even if
        // other-user-style were still listed beside it.
        for (const SkillProfile &profile : skills.skills())
            stylePacks += skills.isBookStyleSkill(profile) ? 1 : 0;
        QCOMPARE(stylePacks, 1);
        QCOMPARE(skills.bookStyleSkillProfile()->name, kStylePack);
    }

    // The writer's own style pack survives the load: only its front-matter
    // name is set, after a snapshot of what it held; the second load changes nothing.
    void aWritersStylePackIsNeverReplacedAtLoad()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // Holds both traps at once: an empty name line directly above the description, and a line
        // of dialogue in the body that looks like a name field.
        const QString own =
            u"---\nname:\ndescription: 我的风格\n---\n\n# 我的风格\n\n人物口吻：\nname: 林黛玉\n"_s;
        const QString file = vault.path(u"skills/"_s + kStylePack + u"/SKILL.md"_s);
        vault.writeText(u"skills/"_s + kStylePack + u"/SKILL.md"_s, own);
        vault.writeText(u"skills/"_s + kStylePack + u"/我的补充.md"_s, u"补充"_s);
        vault.writeText(u"00_大纲与设定/用户写作风格.md"_s, u"# 我的写作风格\n"_s);
        // Differs from the style file it is a copy of, so the load has to overwrite it and must
        // keep the edited text as a snapshot first.
        vault.writeText(u"skills/"_s + kStylePack + u"/用户写作风格.md"_s, u"改过的副本"_s);
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        const QString named =
            u"---\nname: "_s + kStylePack + u"\ndescription: 我的风格\n---\n\n# 我的风格\n\n人物口吻：\nname: 林黛玉\n"_s;
        QCOMPARE(QString::fromUtf8(readTestFile(file)), named);
        QCOMPARE(readTestFile(vault.path(u"skills/"_s + kStylePack + u"/我的补充.md"_s)), QByteArray("补充"));
        // The copy follows the style file; the writer's edits of both files are kept as snapshots.
        QCOMPARE(readTestFile(vault.path(u"skills/"_s + kStylePack + u"/用户写作风格.md"_s)),
                 QByteArray("# 我的写作风格\n"));
        const QStringList kept = snapshotsHolding(vault.root(), {own.toUtf8(), QByteArray("改过的副本")});
        // One snapshot for the sheet and one for the edited copy. The writer's additional file is
        // not touched and needs none.
        QCOMPARE(kept.size(), 2);
        QCOMPARE(skills.bookStyleSkillProfile()->displayTitle, u"我的风格"_s);
        // No entry with norvelle-pack in its name may remain beside the packs; hidden names are
        // included in the listing.
        QCOMPARE(entriesOf(vault.path(u"skills"_s)).filter(u"norvelle-pack"_s), QStringList());

        const QByteArray after = readTestFile(file);
        // A matching signature lets loadSkills() skip the scan, and then the comparisons below
        // would prove nothing. Clearing it forces the whole load to run again over the files.
        skills.skillsLoadSignature.clear();
        skills.loadSkills();
        QCOMPARE(readTestFile(file), after);
        // Still two: a load that finds nothing to change must not take further snapshots of the
        // same texts.
        QCOMPARE(snapshotsHolding(vault.root(), {own.toUtf8(), QByteArray("改过的副本")}).size(), 2);
    }

    // A missing style pack is written whole, its SKILL.md from the built-in sheet.
    void aMissingStylePackIsWrittenWhole()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.model().skills().loadSkills();
        const QString pack = vault.path(u"skills/"_s + kStylePack);
        // The comparison is exact, so a file too many fails as much as a missing one: the sheet
        // plus four companion files.
        QCOMPARE(entriesOf(pack), (QStringList{u"SKILL.md"_s, u"去AI化规则.md"_s, u"用户写作风格.md"_s,
                                               u"用户写作风格样本.md"_s, u"长文风格与逻辑.md"_s}));
        const QString sheetText = QString::fromUtf8(readTestFile(pack + u"/SKILL.md"_s));
        QCOMPARE(parseSkillFrontMatter(sheetText).name, kStylePack);
        QCOMPARE(firstLevelOneHeading(sheetText), u"书稿 Project Style"_s);
        QCOMPARE(readTestFile(pack + u"/用户写作风格样本.md"_s), QByteArray("# 用户写作风格样本\n"));
    }

    // A rule pack renamed after the book keeps its body's name lines.
    void aRenamedRulePackKeepsItsBody()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // Naming the book in the body is what marks this pack as belonging to it and lets the load
        // rename it. The name line after that is ordinary text.
        const QString own = sheet(u"old-project-skill"_s, u"规则"_s, u"本包服务于《书稿》。\nname: 林黛玉\n"_s);
        vault.writeText(u"skills/old-project-skill/SKILL.md"_s, own);
        vault.model().skills().loadSkills();
        const QString moved = vault.path(u"skills/"_s + kRulePack + u"/SKILL.md"_s);
        QCOMPARE(QString::fromUtf8(readTestFile(moved)),
                 sheet(kRulePack, u"规则"_s, u"本包服务于《书稿》。\nname: 林黛玉\n"_s));
        // Rewriting the front matter and moving the folder together leave one snapshot of the old
        // text, not one per step.
        QCOMPARE(snapshotsHolding(vault.root(), {own.toUtf8()}).size(), 1);
    }

    void selectionRecovery_data()
    {
        // The number in front of a row's title is its place in the order of recovery. A row fails
        // if a later source is asked before an earlier one or if a source is ignored.
        QTest::addColumn<QString>("storedID");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("preferenceID");
        QTest::addColumn<QString>("selected");
        const QString rules = u"skills/rules/SKILL.md"_s;
        const QString other = u"skills/other/SKILL.md"_s;
        const QString style = u"skills/"_s + kStylePack + u"/SKILL.md"_s;
        // The target is the second pack on purpose. 甲规则 sorts first and would be chosen by the
        // final fallback, so selecting it would not show that the stored id was used.
        QTest::newRow("1 stored id of a rule pack") << other << QString() << QString() << other;
        QTest::newRow("2 stored name of a rule pack") << u"/gone/SKILL.md"_s << u"乙规则"_s << QString() << other;
        // The stored id matches an existing pack and still loses: both rule pack lookups, by id
        // and by name, come before anything about the style pack.
        QTest::newRow("2 rule pack name beats style id") << style << u"乙规则"_s << QString() << other;
        QTest::newRow("3 stored id of the style pack") << style << QString() << QString() << style;
        QTest::newRow("4 stored name of the style pack") << QString() << kStylePack << QString() << style;
        QTest::newRow("5 stored id of an app pack") << u"@core"_s << QString() << QString() << u"@core"_s;
        QTest::newRow("6 stored name of an app pack")
            << QString() << u"Norvelle De-AI Core"_s << QString() << u"@core"_s;
        // Neither the stored id nor the stored name matches a pack, so the id in the preferences
        // is asked next, before falling back to the first pack.
        QTest::newRow("7 legacy preference") << u"/gone/SKILL.md"_s << u"无此包"_s << u"@core"_s << u"@core"_s;
        QTest::newRow("8 first pack") << u"/gone/SKILL.md"_s << u"无此包"_s << u"/gone/x"_s << rules;
    }
    void selectionRecovery()
    {
        QFETCH(QString, storedID);
        QFETCH(QString, storedName);
        QFETCH(QString, preferenceID);
        QFETCH(QString, selected);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/rules/SKILL.md"_s, sheet(u"rules"_s, u"甲规则"_s));
        vault.writeText(u"skills/other/SKILL.md"_s, sheet(u"other"_s, u"乙规则"_s));
        const QString core = appSupportDirectory() + u"/skills/norvelle-deai-core/SKILL.md"_s;
        // Turns the table's short forms into real paths. This cannot happen in the table itself:
        // the application folder is made anew for each row and the vault exists only once the
        // fixture does. Absolute and empty ids pass through unchanged.
        auto resolve = [&](const QString &id) {
            if (id.startsWith(u"@core"))
                return core;
            return id.startsWith(u'/') || id.isEmpty() ? id : vault.path(id);
        };
        if (!preferenceID.isEmpty())
            vault.preferences().setValue(u"tovi.selectedSkillID"_s, resolve(preferenceID));
        // Goes between the two loads: loading the metadata later would replace these values, and
        // loadSkills() has to find them in place when it recovers the selection.
        vault.vault().projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) {
            metadata.selectedSkillID = resolve(storedID);
            metadata.selectedSkillName = storedName;
        });
        vault.model().skills().loadSkills();
        QCOMPARE(vault.model().skills().selectedSkillID(), resolve(selected));
    }

    void statusNamesTheRulePackThatTakesPrecedence()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/rules/SKILL.md"_s, sheet(u"rules"_s, u"甲规则"_s));
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        QCOMPARE(skills.skillStatus(), u"已加载：甲规则"_s);
        skills.selectSkill(skills.bookStyleSkillProfile()->id);
        // Selecting the style pack does not switch off the rule pack. The status names the
        // selected pack first and then the rule pack that still takes precedence.
        QCOMPARE(skills.skillStatus(), u"已加载：书稿 Project Style；项目规则优先：甲规则"_s);
        QCOMPARE(vault.vault().projectMetadata().selectedSkillID, skills.bookStyleSkillProfile()->id);
        // An id that matches no pack is accepted as the selection and shown as not loaded. The
        // stored name is left as it was, which the next load depends on.
        skills.selectSkill(u"/nowhere/SKILL.md"_s);
        QCOMPARE(skills.skillStatus(), u"未加载 Skill"_s);
        QCOMPARE(skills.selectedSkillID(), u"/nowhere/SKILL.md"_s);
        // The next load recovers a real pack: the stored name still names the style pack.
        skills.loadSkills();
        QCOMPARE(skills.selectedSkillID(), skills.bookStyleSkillProfile()->id);
    }

    void anUnchangedSecondLoadChangesNothing()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/old-project-skill/SKILL.md"_s,
                        sheet(u"old-project-skill"_s, u"书稿规则"_s, u"由 Norvelle 从主纲生成，跟随 vault 迁移"_s));
        vault.writeText(u"skills/old-user-style/SKILL.md"_s, sheet(u"old-user-style"_s, u"旧风格"_s));
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        // The first load renamed both packs after the book.
        const QString rules = vault.path(u"skills/"_s + kRulePack + u"/SKILL.md"_s);
        QCOMPARE(parseSkillFrontMatter(QString::fromUtf8(readTestFile(rules))).name, kRulePack);
        QCOMPARE(skills.selectedSkillID(), rules);
        QCOMPARE(vault.vault().projectMetadata().selectedSkillName, u"书稿规则"_s);

        const QString root = vault.root();
        // Records content and modification time, so rewriting a file with the same bytes shows up
        // as a change too. It covers the files in the three folders and one level below them, not
        // deeper ones.
        auto snapshot = [&root]() {
            QMap<QString, std::pair<QByteArray, QDateTime>> files;
            for (const QString &folder : QStringList{root + u"/skills"_s, root + u"/00_大纲与设定"_s, root + u"/.norvelle"_s}) {
                QDir dir(folder);
                for (const QFileInfo &info :
                     dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
                    if (info.isDir()) {
                        for (const QFileInfo &inner : QDir(info.filePath()).entryInfoList(QDir::Files | QDir::Hidden))
                            files.insert(inner.filePath(), {readTestFile(inner.filePath()), inner.lastModified()});
                    } else {
                        files.insert(info.filePath(), {readTestFile(info.filePath()), info.lastModified()});
                    }
                }
            }
            return files;
        };
        const auto before = snapshot();
        const QList<SkillProfile> listed = skills.skills();
        const QString status = skills.skillStatus();
        int announced = 0;
        // Counts announcements of the three published values this case is about; changes to other
        // properties of the topic are ignored.
        QObject::connect(&skills, &Topic::changed, &skills, [&announced, &skills](const PublishedBase *property) {
            if (property == &skills.skills || property == &skills.skillStatus || property == &skills.selectedSkillID)
                ++announced;
        });
        skills.loadSkills();
        // This load still scans the vault, but with nothing left to rename or fill in, it must not
        // write to a file.
        QCOMPARE(snapshot(), before);
        QCOMPARE(skills.skills(), listed);
        QCOMPARE(skills.skillStatus(), status);
        // The first load stored the pack's title as the selected name, which the
        // second load's signature took in; from then on nothing is rescanned.
        announced = 0;
        skills.loadSkills();
        QCOMPARE(snapshot(), before);
        QCOMPARE(announced, 0);
    }

    // A later start on an unchanged vault opens every pack file (SKILL.md
    // and the companions loaded with it, the book's style files) at most
    // once, however many steps of the load look at it; the semantic index
    // and the overview the open refreshes on the pool take them from what
    // the earlier starts kept.
    void anUnchangedOpenReadsEachSkillFileOnce()
    {
        QTemporaryDir folder;
        // The folder is named 书稿 because the pack names derive from the book's name; kStylePack
        // would not match under another one.
        const QString root = folder.filePath(u"书稿"_s);
        writeTestFile(root + u"/skills/old-user-style/SKILL.md"_s, sheet(u"old-user-style"_s, u"旧风格"_s).toUtf8());
        writeTestFile(root + u"/skills/rules/SKILL.md"_s, sheet(u"rules"_s, u"甲规则"_s).toUtf8());
        // The project root is set in the preferences before the model starts, so the start itself
        // opens the vault and loads the packs.
        TestApp first([&root](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); });
        QCOMPARE(first->skills().bookStyleSkillProfile()->id, root + u"/skills/"_s + kStylePack + u"/SKILL.md"_s);
        QTest::qWait(200); // every file settled: its stamp can be trusted
        // The first start's index refresh, begun before the files settled,
        // ends before the next start's: it would replace the next one's
        // index with its own, which can be trusted for no later start.
        QVERIFY(waitForPoolTasks(20000));
        // A second start, so that the vault's file cache knows every file as
        // it now stands (the outline scan reads the files it does not know)
        // and the semantic index is stored from settled files.
        {
            // The inner scope destroys this model before the watches are set, so its file accesses
            // cannot be counted as those of the start being measured.
            const std::unique_ptr<AppModel> again = first.restart();
            QTRY_VERIFY(again->intelligence().projectSemanticIndexStatus().startsWith(u"已后台更新上下文索引"_s));
            // The index refreshes of both starts have read the vault.
            QVERIFY(waitForPoolTasks(20000));
        }

        // Non-blocking, so the read loop further down ends when the queue is empty and does not
        // wait for another event. The watches come after the earlier starts have finished, which
        // leaves one start to be counted.
        const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watcher >= 0);
        // An event carries the number of its watch and a bare file name. This map gives back the
        // folder, so the counts can be kept by full path.
        QHash<int, QString> folders;
        for (const QString &parent : QStringList{root + u"/skills"_s, appSupportDirectory() + u"/skills"_s}) {
            // An inotify watch covers the direct entries of one folder and not its subfolders, so
            // each pack folder needs its own.
            for (const QString &pack : QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                folders.insert(::inotify_add_watch(watcher, QFile::encodeName(parent + u'/' + pack).constData(),
                                                   IN_OPEN),
                               parent + u'/' + pack);
        }
        folders.insert(::inotify_add_watch(watcher, QFile::encodeName(root + u"/00_大纲与设定"_s).constData(), IN_OPEN),
                       root + u"/00_大纲与设定"_s);
        // inotify_add_watch() returns -1 on failure. Without this check, a folder that could not
        // be watched would look like one whose files were never opened.
        QVERIFY(!folders.contains(-1));

        const std::unique_ptr<AppModel> second = first.restart();
        // The open's follow-ups on the main thread end with the pipeline
        // that starts its refreshes.
        QSignalSpy ran(second.get(), &AppModel::projectOpenPipelineRan);
        // Waits for an emission of the signal and fails after 20 seconds. The events may be
        // counted only when this and the pool's work are over, or late reads would be missed.
        QVERIFY(ran.wait(20000));
        QTRY_VERIFY(second->intelligence().projectSemanticIndexStatus().startsWith(u"已后台更新上下文索引"_s));
        // The project snapshot's background builds (the cache load's, the
        // open pipeline's, …) take every unchanged, settled file from the
        // results the earlier starts' builds kept, so they read none; let
        // them end.
        QVERIFY(waitForPoolTasks(20000));
        // Few opens would prove little if packs were missing, so the list must be as long as after
        // the first start.
        QCOMPARE(second->skills().skills().size(), first->skills().skills().size());

        QHash<QString, int> opened;
        // The kernel writes variable-length records into the buffer and the loop reads them
        // through an inotify_event pointer, which requires the alignment of that type.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            // One read can return many events. On the empty non-blocking queue it returns -1,
            // which ends the loop.
            const ssize_t length = ::read(watcher, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                // Events without a name concern the watched folder itself, and IN_ISDIR marks the
                // opening of a folder. Neither is a file being read, so they are not counted.
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    ++opened[folders.value(event->wd) + u'/' + QString::fromUtf8(event->name)];
                // The next record starts after the fixed header plus the name field. That field's
                // length includes padding, so stepping by the header size alone would land inside
                // the name.
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watcher);
        // The semantic index is the one the second start stored: its
        // refresh reads no text file of the vault.
        QCOMPARE(opened.value(root + u"/skills/"_s + kStylePack + u"/SKILL.md"_s), 1);
        // The document the open shows (here the first Markdown file, a style
        // file) is read by the editor too.
        const QString shown = second->editor().selectedURL();
        QStringList openedAgain;
        for (auto it = opened.cbegin(); it != opened.cend(); ++it) {
            // A file may be opened once; the document shown in the editor may be opened twice,
            // once for the load and once for the editor.
            if (it.value() > (it.key() == shown ? 2 : 1))
                openedAgain.append(it.key() + u" × "_s + QString::number(it.value()));
        }
        openedAgain.sort();
        // The message lists the paths with their counts, sorted, since a hash has no fixed order
        // and the text would otherwise vary between runs.
        QVERIFY2(openedAgain.isEmpty(), qPrintable(openedAgain.join(u", "_s)));
    }

    void copiedVaultPathsAreRepairedBesideASiblingPath()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        const QString old = u"/Volumes/Old/书稿"_s;
        // One path lies inside the old vault, the other in its neighbour 书稿2. The first has to be
        // moved to the new root and the second must keep its old one.
        const QString text =
            sheet(kRulePack, u"本书规则"_s,
                  u"主纲：" + old + u"/00_大纲与设定/Synopsis.md\n旁边：" + old + u"2/别的书/Synopsis.md\n"_s);
        vault.writeText(u"skills/"_s + kRulePack + u"/SKILL.md"_s, text);
        // The stored id is how the old location becomes known. Cutting it at /skills/ gives
        // /Volumes/Old/书稿, which is then looked for in the pack's text.
        vault.vault().projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) {
            metadata.selectedSkillID = old + u"/skills/"_s + kRulePack + u"/SKILL.md"_s;
            metadata.selectedSkillName = u"本书规则"_s;
        });
        SkillsTopic &skills = vault.model().skills();
        skills.loadSkills();
        const QString file = vault.path(u"skills/"_s + kRulePack + u"/SKILL.md"_s);
        const QString repaired = QString::fromUtf8(readTestFile(file));
        QVERIFY(repaired.contains(u"主纲：" + vault.root() + u"/00_大纲与设定/Synopsis.md"_s));
        QVERIFY(repaired.contains(u"旁边：" + old + u"2/别的书/Synopsis.md"_s));
        QVERIFY(skills.skillStatus().endsWith(u"；已修正复制 Vault 的规则包路径"_s));
        // The old id matches no file here, so the selection moves to the pack at the same place in
        // this vault.
        QCOMPARE(skills.selectedSkillID(), file);
        // The pack as it was is kept among the file's snapshots.
        const FileSnapshotIndex index = vault.model().history().loadFileSnapshotIndex();
        // One repair makes one record, although the pack's text, the selection and the status were
        // all updated.
        QCOMPARE(index.records.size(), 1);
        QCOMPARE(readTestFile(vault.path(index.records.first().snapshotRelativePath)), text.toUtf8());
        // Nothing is left to repair the next time.
        skills.loadSkills();
        QCOMPARE(readTestFile(file), repaired.toUtf8());
    }

    void pathRepairLeavesOtherPacksAlone_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::newRow("app-managed pack") << u"app"_s;
        QTest::newRow("book-style pack") << u"style"_s;
        QTest::newRow("relative previous id") << u"relative"_s;
    }
    void pathRepairLeavesOtherPacksAlone()
    {
        QFETCH(QString, selected);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        const QString old = u"/Volumes/Old/书稿"_s;
        vault.writeText(u"skills/"_s + kRulePack + u"/SKILL.md"_s, sheet(kRulePack, u"本书规则"_s, old));
        SkillsTopic &skills = vault.model().skills();
        // No id from another vault is stored at this point, so this load repairs nothing and the
        // old path is still in the rule pack for the direct call below.
        skills.loadSkills();
        const QString core = appSupportDirectory() + u"/skills/norvelle-deai-core/SKILL.md"_s;
        const QString style = vault.path(u"skills/"_s + kStylePack + u"/SKILL.md"_s);
        const QByteArray coreBefore = readTestFile(core);
        QString target = selected == u"app" ? core : selected == u"style" ? style : QString();
        // For the relative row the rule pack itself is selected, which could be repaired. Only the
        // previous id, which gives no absolute root, is then left as a reason to refuse.
        if (target.isEmpty())
            target = vault.path(u"skills/"_s + kRulePack + u"/SKILL.md"_s);
        skills.selectedSkillID = target;
        const QString previous =
            selected == u"relative" ? u"Old/书稿/skills/x/SKILL.md"_s : old + u"/skills/x/SKILL.md"_s;
        // The false result alone would not be enough: the checks after it make sure that neither
        // the app's pack nor the unselected rule pack was written to.
        QVERIFY(!skills.repairCopiedVaultRulePackPaths(previous));
        QCOMPARE(readTestFile(core), coreBefore);
        QVERIFY(QString::fromUtf8(readTestFile(vault.path(u"skills/"_s + kRulePack + u"/SKILL.md"_s))).contains(old));
    }

    void rulePackGeneratedForThisBookTakesItsName_data()
    {
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("renamed");
        // Either sign is enough by itself: the book's title in the text, or the sentence left by
        // the generator. The last row has neither, so the pack keeps its folder.
        QTest::newRow("mentions the book") << u"本包服务于《书稿》。"_s << true;
        QTest::newRow("generator mark") << u"由 Norvelle 从主纲要生成，跟随 vault 迁移"_s << true;
        QTest::newRow("neither") << u"通用写法。"_s << false;
    }
    void rulePackGeneratedForThisBookTakesItsName()
    {
        QFETCH(QString, rest);
        QFETCH(bool, renamed);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/old-project-skill/SKILL.md"_s, sheet(u"old-project-skill"_s, u"规则"_s, rest));
        vault.model().skills().loadSkills();
        const QString moved = vault.path(u"skills/"_s + kRulePack + u"/SKILL.md"_s);
        QCOMPARE(QFileInfo::exists(moved), renamed);
        // Exactly one of the two places holds the pack afterwards, which tells a move from a copy.
        QCOMPARE(QFileInfo::exists(vault.path(u"skills/old-project-skill/SKILL.md"_s)), !renamed);
    }

    void theBookSlugIsKeptOnlyForItsNameAndRules_data()
    {
        QTest::addColumn<QString>("note"); // empty: none kept
        QTest::addColumn<QString>("stylePack");
        QTest::newRow("none kept") << QString() << kStylePack;
        // A note has three lines: the version of the slug rules, the book's name and the slug.
        // Here the name is another book's, so the slug is worked out afresh as shu-gao.
        QTest::newRow("kept for another name") << skillSlugRulesVersion() + u"\n别的书\nbie-de-shu"_s << kStylePack;
        QTest::newRow("kept under other rules") << u"icu-0\n书稿\nshu-gao-old"_s << kStylePack;
        // The slug kept-slug could not be derived from 书稿, so seeing it in the pack name proves
        // that the note was used.
        QTest::newRow("kept for this name and rules")
            << skillSlugRulesVersion() + u"\n书稿\nkept-slug"_s << u"kept-slug-user-style"_s;
    }
    void theBookSlugIsKeptOnlyForItsNameAndRules()
    {
        QFETCH(QString, note);
        QFETCH(QString, stylePack);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        const auto cache = FileContentCache::forVault(vault.root());
        // Has to be written before the pack name is first asked for, since that call reads the
        // note or replaces it.
        if (!note.isEmpty())
            cache->setNote(u"projectSlug"_s, note);
        QCOMPARE(vault.model().skills().bookStylePackName(), stylePack);
        // What is kept afterwards belongs to this name and these rules.
        QVERIFY(cache->note(u"projectSlug"_s)->startsWith(skillSlugRulesVersion() + u"\n书稿\n"_s));
    }

    // 长 in 长河 reads "chang"; a vault whose packs were made under the
    // character-by-character reading ("zhang-he") keeps those folders.
    void existingPackFoldersKeepTheirNames_data()
    {
        QTest::addColumn<QString>("existing"); // empty: none
        QTest::addColumn<QString>("rulePack");
        QTest::addColumn<QString>("stylePack");
        QTest::newRow("a new book") << QString() << u"chang-he-project-skill"_s << u"chang-he-user-style"_s;
        QTest::newRow("a rule pack of the old reading")
            << u"zhang-he-project-skill"_s << u"zhang-he-project-skill"_s << u"zhang-he-user-style"_s;
        // One existing folder settles the slug for both packs. The style pack alone is enough to
        // keep zhang-he for a rule pack that does not exist yet.
        QTest::newRow("a style pack of the old reading")
            << u"zhang-he-user-style"_s << u"zhang-he-project-skill"_s << u"zhang-he-user-style"_s;
        QTest::newRow("packs of the word reading") << u"chang-he-project-skill"_s << u"chang-he-project-skill"_s
                                                   << u"chang-he-user-style"_s;
    }
    void existingPackFoldersKeepTheirNames()
    {
        QFETCH(QString, existing);
        QFETCH(QString, rulePack);
        QFETCH(QString, stylePack);
        VaultFixture vault;
        // The metadata file is written before it is loaded, so the book is called 长河 although the
        // fixture's folder is still 书稿.
        QVERIFY(writeJSONFile(NORVELLEProjectMetadata::create(u"长河"_s),
                              ProjectVaultPaths(vault.root()).projectMetadataFile()));
        vault.vault().loadProjectMetadata();
        // The sheet has no front matter, so the reading can be recognised from the folder's name
        // alone.
        if (!existing.isEmpty())
            vault.writeText(u"skills/"_s + existing + u"/SKILL.md"_s, u"# 长河\n"_s);
        SkillsTopic &skills = vault.model().skills();
        QCOMPARE(skills.bookRulePackName(), rulePack);
        QCOMPARE(skills.bookStylePackName(), stylePack);
    }

    void renameNeverReplacesAnExistingFolder()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/old-project-skill/SKILL.md"_s, sheet(u"old-project-skill"_s, u"旧"_s, u"书稿"_s));
        // Takes the name the rule pack would move to. The folder holds no SKILL.md, so it is not a
        // pack, but the writer's note in it must not be lost.
        vault.writeText(u"skills/"_s + kRulePack + u"/笔记.md"_s, u"已有的文件夹"_s);
        vault.model().skills().loadSkills();
        // The front matter follows the book; the folder stays where it was, nothing is lost.
        const QString old = vault.path(u"skills/old-project-skill/SKILL.md"_s);
        QCOMPARE(parseSkillFrontMatter(QString::fromUtf8(readTestFile(old))).name, kRulePack);
        QCOMPARE(readTestFile(vault.path(u"skills/"_s + kRulePack + u"/笔记.md"_s)), u"已有的文件夹"_s.toUtf8());
        // The selection points to the place where the pack really is, not to the folder it would
        // have been moved to.
        QCOMPARE(vault.vault().projectMetadata().selectedSkillID, standardizedPath(old));
    }

    void aLinkLoopInTheSkillsFolderIsNotFollowed()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/rules/SKILL.md"_s, sheet(u"rules"_s, u"甲规则"_s));
        // The link leads back to the folder above it. Following it would find the same sheet again
        // as skills/rules/loop/rules/SKILL.md, and so on without end.
        QVERIFY(QFile::link(vault.path(u"skills"_s), vault.path(u"skills/rules/loop"_s)));
        vault.model().skills().loadSkills();
        int rules = 0;
        for (const SkillProfile &profile : vault.model().skills().skills())
            rules += profile.name == u"rules" ? 1 : 0;
        QCOMPARE(rules, 1);
    }

    void aReadOnlyVaultStillLoads()
    {
        ScratchFileSystem scratch(1024 * 1024);
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        const QString root = scratch.path() + u"/书稿"_s;
        // The fixture's own vault stays writable, so the root is pointed at the scratch file
        // system once the metadata is loaded. The pack has to be written there before the remount,
        // after which nothing can be.
        vault.vault().projectRoot = root;
        const QString older = root + u"/skills/old-user-style/SKILL.md"_s;
        writeTestFile(older, sheet(u"old-user-style"_s, u"旧风格"_s).toUtf8());
        QVERIFY(scratch.remountReadOnly());
        vault.model().skills().loadSkills();
        QVERIFY(scratch.remountReadWrite());
        // Nothing could be renamed or created; the pack is still there and listed.
        QCOMPARE(readTestFile(older), sheet(u"old-user-style"_s, u"旧风格"_s).toUtf8());
        QVERIFY(titles(vault.model().skills().skills()).contains(u"旧风格"_s));
        // The load would normally create this folder for the style files. Its absence confirms
        // that the file system really refused the writes.
        QVERIFY(!QFileInfo::exists(root + u"/00_大纲与设定"_s));
    }

    void healthCheckFindsTheLoadedPack()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/rules/SKILL.md"_s, sheet(u"rules"_s, u"甲规则"_s));
        // Runs the whole health check anew at each call, so the two calls below compare the state
        // before and after loading.
        auto findings = [&vault] {
            QStringList result;
            for (const VaultHealthIssue &issue : vault.model().backup().runVaultHealthCheck(u"加载 Vault"_s).issues)
                result.append(issue.title);
            return result;
        };
        // The rule pack is already on disk here. The check goes by the loaded profiles, so it
        // reports the pack as missing until loadSkills() has run.
        QVERIFY(findings().contains(u"缺少项目级规则包"_s)); // nothing loaded yet
        vault.model().skills().loadSkills();
        QVERIFY(!findings().contains(u"缺少项目级规则包"_s));
    }

    void theSelectionSurvivesAReopen()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"skills/rules/SKILL.md"_s, sheet(u"rules"_s, u"甲规则"_s));
        vault.writeText(u"skills/other/SKILL.md"_s, sheet(u"other"_s, u"乙规则"_s));
        vault.model().skills().loadSkills();
        // Selects the pack that sorts second. The first one would be chosen without any stored
        // selection, so finding it after the reopen would prove nothing.
        vault.model().skills().selectSkill(vault.path(u"skills/other/SKILL.md"_s));
        // Read from the file, not from the model: the selection must be on disk as soon as
        // selectSkill() returns, with no later save needed.
        const QByteArray stored = vault.read(u".norvelle/project.json"_s);
        QCOMPARE(QJsonDocument::fromJson(stored).object().value(u"selectedSkillID").toString(),
                 vault.path(u"skills/other/SKILL.md"_s));
        QCOMPARE(QJsonDocument::fromJson(stored).object().value(u"selectedSkillName").toString(), u"乙规则"_s);
        vault.model().openVaultAtLaunch();
        QCOMPARE(vault.model().skills().selectedSkillID(), vault.path(u"skills/other/SKILL.md"_s));
        // The reopen must not replace the stored id either, for instance with that of the first
        // pack.
        QCOMPARE(QJsonDocument::fromJson(vault.read(u".norvelle/project.json"_s)).object().value(u"selectedSkillID"),
                 vault.path(u"skills/other/SKILL.md"_s));
    }

private:
    // Holds the application folder of the current case and is handed over by init(). A
    // QTemporaryDir deletes its folder when destroyed, so it has to be a member and not a local of
    // init().
    QTemporaryDir m_data;
};

// Runs the cases under a QCoreApplication: no display is needed, but there is an event loop for
// QTRY_VERIFY and QSignalSpy to wait on. The moc output is included below because the Q_OBJECT
// class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestSkillPacks)
#include "tst_skill_packs.moc"
