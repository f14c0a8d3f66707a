/*
 * Drives the installation of a rule pack from the application's skills folder into a vault's
 * skills/ folder, through the three actions that can start it: installing, syncing the project
 * rules and preparing the project skeleton. A test lays out pack and vault on disk, sets the
 * selection where one is needed, runs the action on the model and then reads back status texts and
 * files. The selection is the link between the steps: it names the source beforehand and points to
 * the vault copy after a successful installation, so a second installation from the application
 * needs a new selection.
 */
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/FileTimes.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// The parent folders come first because opening a QFile does not create them. A failed QVERIFY
// here records the failure but returns only from this helper, so the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Selects a pack by hand, as the loaded list would hold it.
void selectPack(AppModel &model, const QString &sheet, const QString &name)
{
    SkillProfile profile;
    profile.id = sheet;
    profile.url = sheet;
    profile.name = name;
    // Unlike any sheet on disk in these tests, so an installation that wrote the loaded text in
    // place of the file's would be noticed.
    profile.body = u"# 载入时的正文"_s;
    model.skills().skills = {profile};
    // The sheet's path doubles as the profile's id, so this value picks the one profile just put
    // in the list.
    model.skills().selectedSkillID = sheet;
}

// Snapshots and backup copies in the vault whose name carries `label`.
int backupsLabelled(const QString &root, const QString &label)
{
    int count = 0;
    // Hidden is needed to enter .norvelle, whose name starts with a dot.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    // Looks at the last path component alone: a labelled folder counts once, and the files inside
    // it do not count again through their path.
    while (it.hasNext())
        count += it.next().section(u'/', -1).contains(label) ? 1 : 0;
    return count;
}

// Sorted by name, so results can be compared with a literal list. Hidden and System bring in dot
// files and broken links, so an "is empty" check overlooks neither.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

} // namespace

class TestRulePackInstallation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row, so packs written by one do not reach the
    // next. If the folder cannot be set up, that test is not run.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void slug_data()
    {
        // Letters are lowered, a run of spaces becomes one hyphen and other characters drop out,
        // so "My Rule  Pack!" gives my-rule-pack. Hyphens and underscores stay inside a name but
        // not at its ends: "_a-b_9_" gives a-b_9. A name with no usable character gives an empty
        // slug.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("latin") << u"My Rule  Pack!"_s << u"my-rule-pack"_s;
        QTest::newRow("kept characters") << u"_a-b_9_"_s << u"a-b_9"_s;
        QTest::newRow("chinese only") << u"本书规则"_s << QString();
        QTest::newRow("mixed") << u"甲Pack乙"_s << u"pack"_s;
    }
    void slug()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(SkillsTopic::rulePackFolderSlug(name), slug);
    }

    void refusals_data()
    {
        // The second row has a valid selection, but its name yields an empty slug and so no folder
        // to install into.
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::newRow("no selection") << false << u"pack"_s << u"请先选择规则包"_s;
        QTest::newRow("chinese-only name") << true << u"规则包"_s << u"Skill 名称无法生成项目目录"_s;
    }
    void refusals()
    {
        QFETCH(bool, select);
        QFETCH(QString, name);
        QFETCH(QString, status);
        VaultFixture vault;
        const QString sheet = SkillsTopic::appManagedSkillsFolder() + u"/pack/SKILL.md"_s;
        // The sheet exists in both rows, so a missing file cannot be what causes the refusal.
        writeFile(sheet, "# 应用规则包");
        if (select)
            selectPack(vault.model(), sheet, name);
        vault.model().skills().installSelectedRulePackIntoProject();
        QCOMPARE(vault.model().skills().skillStatus(), status);
        // Hidden entries count too, so not even a .norvelle folder may have been created.
        QVERIFY(namesIn(vault.root()).isEmpty());
    }

    // The vault copy itself: selected, and no file touched.
    void theVaultCopyItselfChangesNothing()
    {
        VaultFixture vault;
        vault.writeText(u"skills/rule-pack/SKILL.md"_s, u"# 本书副本"_s);
        vault.writeText(u"skills/rule-pack/附件.md"_s, u"附件"_s);
        const timespec before = modifiedTimeOf(vault.path(u"skills/rule-pack/SKILL.md"_s));
        // "Rule Pack" gives the slug rule-pack, so source and target are the same folder.
        selectPack(vault.model(), vault.path(u"skills/rule-pack/SKILL.md"_s), u"Rule Pack"_s);
        vault.model().skills().installSelectedRulePackIntoProject();
        QCOMPARE(vault.model().skills().skillStatus(), u"当前规则包已在项目内：skills/rule-pack/"_s);
        QCOMPARE(vault.read(u"skills/rule-pack/SKILL.md"_s), u"# 本书副本"_s.toUtf8());
        const timespec after = modifiedTimeOf(vault.path(u"skills/rule-pack/SKILL.md"_s));
        QCOMPARE(after.tv_sec, before.tv_sec);
        QCOMPARE(after.tv_nsec, before.tv_nsec);
        // Only the selection is stored (.norvelle/project.json).
        QCOMPARE(namesIn(vault.root()), (QStringList{u".norvelle"_s, u"skills"_s}));
        // No backup or folder moved aside may turn up next to the two files either.
        QCOMPARE(namesIn(vault.path(u"skills/rule-pack"_s)), (QStringList{u"SKILL.md"_s, u"附件.md"_s}));
    }

    // An application pack over an earlier vault copy: every replaced file
    // backed up, a replaced folder moved aside whole, skipped names and links
    // never copied.
    void anApplicationPackReplacesAnEarlierCopy()
    {
        VaultFixture vault;
        QTemporaryDir privateFolder;
        const QString app = SkillsTopic::appManagedSkillsFolder() + u"/rule-pack"_s;
        writeFile(app + u"/SKILL.md"_s, "# 新规则包\n");
        writeFile(app + u"/notes.md"_s, "新附注");
        writeFile(app + u"/.DS_Store"_s, "x");
        writeFile(app + u"/x.bak"_s, "旧");
        writeFile(app + u"/examples/one.md"_s, "新示例");
        writeFile(privateFolder.path() + u"/secret.md"_s, "私密");
        // One link at the top of the pack and one in a subfolder, as both levels are copied and
        // each has to leave links out.
        QVERIFY(QFile::link(privateFolder.path() + u"/secret.md"_s, app + u"/secret.md"_s));
        QVERIFY(QFile::link(privateFolder.path() + u"/secret.md"_s, app + u"/examples/linked.md"_s));

        vault.writeText(u"skills/rule-pack/SKILL.md"_s, u"# 旧副本\n"_s);
        vault.writeText(u"skills/rule-pack/notes.md"_s, u"旧附注"_s);
        // The new pack has no mine.md, so this file tells a folder moved aside from one merged or
        // deleted.
        vault.writeText(u"skills/rule-pack/examples/mine.md"_s, u"作者笔记"_s);

        selectPack(vault.model(), app + u"/SKILL.md"_s, u"Rule Pack"_s);
        vault.model().skills().installSelectedRulePackIntoProject();
        QCOMPARE(vault.model().skills().skillStatus(), u"已完整复制到项目：skills/rule-pack/"_s);
        QCOMPARE(vault.model().skills().selectedSkillID(), vault.path(u"skills/rule-pack/SKILL.md"_s));
        QCOMPARE(vault.read(u"skills/rule-pack/SKILL.md"_s), QByteArray("# 新规则包\n"));
        QCOMPARE(vault.read(u"skills/rule-pack/notes.md"_s), u"新附注"_s.toUtf8());
        QCOMPARE(vault.read(u"skills/rule-pack/examples/one.md"_s), u"新示例"_s.toUtf8());
        // The sheet and the other entries use separate labels. The first is not contained in the
        // second, since 附件 stands before 前 there, so the two counts do not overlap.
        QCOMPARE(backupsLabelled(vault.root(), u"覆盖项目Skill前"_s), 1);
        QCOMPARE(backupsLabelled(vault.root(), u"覆盖项目Skill附件前"_s), 2);

        const QStringList names = namesIn(vault.path(u"skills/rule-pack"_s));
        QVERIFY2(!names.contains(u".DS_Store"_s) && !names.contains(u"x.bak"_s) && !names.contains(u"secret.md"_s),
                 qPrintable(names.join(u',')));
        QVERIFY(!QFileInfo::exists(vault.path(u"skills/rule-pack/examples/linked.md"_s)));
        // The suffix depends on the time of the run, so the folder is found by its prefix; exactly
        // one may exist.
        const QStringList aside = names.filter(u"examples.bak-"_s);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(vault.read(u"skills/rule-pack/"_s + aside.first() + u"/mine.md"_s), u"作者笔记"_s.toUtf8());
        // Links left out are named to the user by their path in the vault, the nested one
        // included.
        const QString prompt = vault.model().shell().promptText();
        QVERIFY2(prompt.contains(u"skills/rule-pack/secret.md"_s) &&
                     prompt.contains(u"skills/rule-pack/examples/linked.md"_s),
                 qPrintable(prompt));

        // A folder moved aside that sits in the source pack is not copied.
        const QString old = u"examples.bak-20200101-000000"_s;
        // Moves the folder out of the vault into the source pack, under a fixed name of the same
        // form. The vault then has no such folder, and finding one later would mean it was copied.
        QVERIFY(QDir().rename(vault.path(u"skills/rule-pack/"_s + aside.first()), app + u'/' + old));
        // The first installation moved the selection to the vault copy; without this the second
        // would find the pack already in the project and copy nothing.
        selectPack(vault.model(), app + u"/SKILL.md"_s, u"Rule Pack"_s);
        vault.model().skills().installSelectedRulePackIntoProject();
        QCOMPARE(vault.model().skills().skillStatus(), u"已完整复制到项目：skills/rule-pack/"_s);
        QVERIFY(!QFileInfo::exists(vault.path(u"skills/rule-pack/"_s + old)));
    }

    // "同步本书规则" on an application pack: installed first, the block then
    // written into the vault copy; a failed installation writes nothing else.
    void theSyncInstallsFirst_data()
    {
        QTest::addColumn<QString>("skills"); // how the vault's skills folder stands
        QTest::newRow("installed") << u"folder"_s;
        QTest::newRow("read-only skills") << u"read-only"_s;
        QTest::newRow("skills linked out of the vault") << u"link"_s;
    }
    void theSyncInstallsFirst()
    {
        QFETCH(QString, skills);
        if (skills == u"read-only"_s && geteuid() == 0)
            QSKIP("root writes into read-only folders");
        VaultFixture vault;
        QTemporaryDir outside;
        const QString app = SkillsTopic::appManagedSkillsFolder() + u"/rule-pack"_s;
        writeFile(app + u"/SKILL.md"_s, "# 应用规则包\n");
        writeFile(app + u"/notes.md"_s, "附注");
        // An installation that followed this link would write outside the vault, so the row
        // expects a failure and an empty target folder.
        if (skills == u"link"_s)
            QVERIFY(QFile::link(outside.path(), vault.path(u"skills"_s)));
        else
            vault.makeFolder(u"skills"_s);
        if (skills == u"read-only"_s)
            QVERIFY(QFile::setPermissions(vault.path(u"skills"_s), QFile::ReadOwner | QFile::ExeOwner));
        selectPack(vault.model(), app + u"/SKILL.md"_s, u"Rule Pack"_s);
        vault.model().skills().syncProjectRulesIntoSelectedSkill();
        // Restored before any check can return early, so the temporary vault is not left with a
        // folder that cannot be emptied.
        if (skills == u"read-only"_s)
            QFile::setPermissions(vault.path(u"skills"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Holds in all rows: the sync leaves the application's pack alone and puts its block into
        // the vault copy.
        QCOMPARE(readTestFile(app + u"/SKILL.md"_s), QByteArray("# 应用规则包\n"));
        if (skills != u"folder"_s) {
            QCOMPARE(vault.model().skills().skillStatus(), u"本书规则包安装失败"_s);
            QVERIFY(!vault.model().shell().promptText().isEmpty());
            // The sync writes project documents of its own. The missing folder shows that it
            // stopped at the failed installation.
            QVERIFY(!QFileInfo::exists(vault.path(u"AI_指令集"_s)));
            QVERIFY(namesIn(outside.path()).isEmpty());
            return;
        }
        QCOMPARE(vault.model().skills().skillStatus(), u"项目规则索引已同步到当前规则包"_s);
        QCOMPARE(vault.model().skills().selectedSkillID(), vault.path(u"skills/rule-pack/SKILL.md"_s));
        const QString text = QString::fromUtf8(vault.read(u"skills/rule-pack/SKILL.md"_s));
        // The block follows the sheet's own text after a blank line, and that text comes from the
        // file, not from the body held in the loaded profile.
        QVERIFY2(text.startsWith(u"# 应用规则包\n\n<!-- norvelle-project-rules:start -->\n"_s), qPrintable(text));
        QCOMPARE(vault.read(u"skills/rule-pack/notes.md"_s), u"附注"_s.toUtf8());
    }

    // "准备项目骨架": missing entry documents written, existing ones kept,
    // the selected pack installed; a metadata write failure reported.
    void theSkeleton_data()
    {
        QTest::addColumn<bool>("selectPack");
        QTest::addColumn<bool>("metadataBlocked");
        QTest::newRow("with a pack") << true << false;
        QTest::newRow("no pack") << false << false;
        QTest::newRow("metadata write fails") << true << true;
    }
    void theSkeleton()
    {
        QFETCH(bool, selectPack);
        QFETCH(bool, metadataBlocked);
        VaultFixture vault;
        const QString app = SkillsTopic::appManagedSkillsFolder() + u"/rule-pack"_s;
        writeFile(app + u"/SKILL.md"_s, "# 应用规则包\n");
        vault.writeText(u"00_大纲与设定/世界与制度总表.md"_s, u"作者的世界"_s);
        vault.writeText(u"00_大纲与设定/交接记录.md"_s, u"作者的交接"_s);
        // A folder with content in the place of project.json cannot be replaced by a file, so
        // saving the metadata fails even for root.
        if (metadataBlocked)
            vault.makeFolder(u".norvelle/project.json/占位"_s);
        // The fetched bool hides the helper of the same name; the leading :: reaches the function.
        if (selectPack)
            ::selectPack(vault.model(), app + u"/SKILL.md"_s, u"Rule Pack"_s);
        vault.model().backup().prepareProjectSkeleton();

        // These checks apply to all rows. The entry documents are already in place when the
        // metadata write fails, and the two that existed keep the author's text.
        QCOMPARE(vault.read(u"00_大纲与设定/世界与制度总表.md"_s), u"作者的世界"_s.toUtf8());
        QCOMPARE(vault.read(u"00_大纲与设定/交接记录.md"_s), u"作者的交接"_s.toUtf8());
        QCOMPARE(QString::fromUtf8(vault.read(u"00_大纲与设定/人物系统总表.md"_s)),
                 u"# 人物系统总表\n\n## 主要人物\n\n## 人物关系与弧光\n\n## 正文边界\n"_s);
        if (metadataBlocked) {
            QVERIFY2(vault.model().backup().migrationStatus().startsWith(u"准备项目骨架失败："_s),
                     qPrintable(vault.model().backup().migrationStatus()));
            QCOMPARE(vault.model().shell().statusText(), u"项目骨架准备失败"_s);
            // A pack was selected in this row, so its absence shows that the failure ends the
            // preparation before the installation.
            QVERIFY(!QFileInfo::exists(vault.path(u"skills/rule-pack"_s)));
            return;
        }
        QCOMPARE(vault.model().backup().migrationStatus(), u"项目骨架已准备"_s);
        QCOMPARE(vault.model().shell().statusText(), u"项目已具备迁移结构"_s);
        // Having no pack selected is not an error: the preparation succeeds and installs nothing.
        QCOMPARE(QFileInfo::exists(vault.path(u"skills/rule-pack/SKILL.md"_s)), selectPack);
    }

private:
    // A member, so that the application folder outlasts init() and is there for the whole test.
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestRulePackInstallation)
#include "tst_rule_pack_installation.moc"
