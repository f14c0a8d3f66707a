/*
 * Drives the export, the import and the WebDAV copy of a project's migration package, mostly
 * through the actions of BackupTopic. Panels and alerts are answered in advance by the fixture's
 * prompt, so answers must be queued before the action starts. The actions finish later, so the
 * tests wait on a status line or a busy flag and then inspect the ZIP, the unpacked tree, the open
 * vault and the temporary folder. The clock and the time zone are fixed once for the whole run,
 * because package names carry a timestamp. Failure cases also check that the earlier state
 * survived and that no partial result is left.
 */
#include <ctime>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ai/gateway/NetworkErrors.h"
#include "app/AppPaths.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "backup/ProjectMigration.h"
#include "backup/UpdateContinuity.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "platform/ZipArchive.h"
#include "platform/rtf/RichTextFiles.h"
#include "skills/SkillsTopic.h"
#include "support/FileTree.h"
#include "support/HandMadeZip.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "support/WebDAVServer.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Appears in package names as 20261228_101500.
const QDateTime kNow(QDate(2026, 12, 28), QTime(10, 15, 0));

// The smallest book the tests share. Its first chapter is the file that later checks look up by
// path, and its outline folder has to exist before a link can be placed in it.
void writeBook(VaultFixture &vault)
{
    vault.writeText(u".norvelle/project.json"_s, u"{\"name\":\"书稿\"}"_s);
    vault.writeText(u".norvelle/chapter_index.json"_s, u"{\"chapters\":[]}"_s);
    vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"# 第1章\n\n雨夜。"_s);
    vault.writeText(u"00_大纲与设定/大纲.md"_s, u"大纲"_s);
}

// The package written through the export action; empty when it failed.
QString exportPackage(VaultFixture &vault, const QString &destination)
{
    // The old status is cleared first, since the outcome line of an earlier export would end the
    // wait at once. Both outcome lines contain the awaited word, so the wait ends on success and
    // on failure; only the success prefix returns the path. A timeout gives an empty string as
    // well.
    BackupTopic &backup = vault.model().backup();
    backup.migrationStatus = QString();
    vault.prompt().answerSave(destination);
    backup.exportProjectMigrationPackage();
    if (!QTest::qWaitFor([&] { return backup.migrationStatus().contains(u"导出"_s); }, 20000))
        return {};
    return backup.migrationStatus().startsWith(u"已导出："_s) ? destination : QString();
}

// The import action with both panels answered, until its outcome line.
void importPackage(VaultFixture &vault, const QString &package, const QString &parent)
{
    // The two answers are used up in the order of the panels: first the package, then the folder
    // to put it in. The wait ends as soon as the busy flag is down, so it relies on the action
    // raising the flag before it returns.
    BackupTopic &backup = vault.model().backup();
    vault.prompt().answerOpen(QStringList{package});
    vault.prompt().answerOpen(QStringList{parent});
    backup.importProjectMigrationPackage();
    QVERIFY(QTest::qWaitFor([&] { return !backup.isImportingProjectMigration(); }, 20000));
}

// Reads the names with the separate unzip tool, so the archive is also judged by a reader other
// than the program's own. When the tool fails, the marker entry stands in for an empty list, which
// would otherwise satisfy checks that a name is absent.
QStringList zipListing(const QString &zip)
{
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-Z1"_s, zip});
    if (!unzip.waitForFinished(20000) || unzip.exitCode() != 0)
        return {u"<unzip failed>"_s};
    QStringList lines = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// The folder is deleted on return, but the map already holds the file contents. A failed
// extraction gives an empty map, so a caller that looks up a file gets no bytes.
QMap<QString, QByteArray> unpackedTree(const QString &zip)
{
    QTemporaryDir out;
    if (!extractZipArchive(zip, out.path(), {}))
        return {};
    return fileTreeOf(out.path());
}

// Sorted by name so the result can be compared with a literal list, and hidden entries are
// included so leftovers with a dot name count.
QStringList entriesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestProjectMigration : public QObject
{
    Q_OBJECT

private:
    // Optional because the override has to begin in initTestCase(), after the time zone is set,
    // and then last for all tests of this object.
    std::optional<Clock::Override> m_clock;

private Q_SLOTS:
    void initTestCase()
    {
        // The C library caches the zone, so tzset() must follow the change of TZ and come before
        // the clock is fixed.
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
        m_clock.emplace(kNow);
    }

    void packageFileName()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        const QString plain = u"书稿-Norvelle-v"_s + appShortVersionString() + u"-迁移包-20261228_101500.zip"_s;
        QCOMPARE(backup.projectMigrationPackageFileName(false), plain);
        // The unique form inserts a hyphen and eight uppercase hexadecimal digits before the
        // extension; chopped(4) takes the .zip off the plain name to build that pattern.
        const QString unique = backup.projectMigrationPackageFileName(true);
        QVERIFY2(QRegularExpression(u"^"_s + QRegularExpression::escape(plain.chopped(4)) + u"-[0-9A-F]{8}\\.zip$"_s)
                     .match(unique)
                     .hasMatch(),
                 qPrintable(unique));
        // Only the path is set, no such folder is made. Its last part consists of characters a
        // file name may not keep, so nothing is left of it and the fixed project name takes over.
        vault.vault().projectRoot = QFileInfo(vault.root()).absolutePath() + u"/*:?"_s;
        QVERIFY(backup.projectMigrationPackageFileName(false).startsWith(u"NorvelleProject-Norvelle-v"_s));
    }

    // What travels: by entry name at every depth, only folders and regular files.
    void whatThePackageHolds_data()
    {
        // A path may begin with a marker that the test strips: <link> plants a link to something
        // outside the vault, <cover> writes the file and names it as cover in the project
        // metadata. Without a marker an ordinary file is written.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("packed");
        QTest::newRow("chapter") << u"01_正文卷/第2章.md"_s << true;
        QTest::newRow("a store") << u".norvelle/settings/novel_settings.json"_s << true;
        QTest::newRow(".skills") << u".skills/我的包/SKILL.md"_s << true;
        // Names are compared whole: the file tmp.md travels, while a folder called tmp does not.
        QTest::newRow("a name that only starts like one left out") << u"01_正文卷/tmp.md"_s << true;
        QTest::newRow(".git") << u".git/config"_s << false;
        QTest::newRow("Backups") << u"Backups/书稿_1.zip"_s << false;
        QTest::newRow("导出") << u"导出/全书.pdf"_s << false;
        QTest::newRow("chapter folder tmp") << u"01_正文卷/tmp/草稿.md"_s << false;
        QTest::newRow(".DS_Store at depth") << u"01_正文卷/卷一/.DS_Store"_s << false;
        QTest::newRow("build output in the store folder") << u".norvelle/node_modules/a.js"_s << false;
        QTest::newRow("prompt history") << u".norvelle/prompt_history.jsonl"_s << false;
        QTest::newRow("task center") << u".norvelle/task_center.json"_s << false;
        QTest::newRow("smoke-test report") << u".norvelle/smoke_test_report.json"_s << false;
        QTest::newRow("semantic index") << u".norvelle/semantic_index.json"_s << false;
        QTest::newRow("an overwrite restore's incoming folder")
            << u".norvelle/restore-incoming-0A1B/item-2/第1章_开端.md"_s << false;
        QTest::newRow("an overwrite restore's journal") << u".norvelle/restore_journal.json"_s << false;
        // The incoming folder of a restore is left out inside .norvelle only. The same name among
        // the chapters is the writer's own and travels.
        QTest::newRow("an incoming-like chapter folder") << u"01_正文卷/restore-incoming-0A1B/第9章.md"_s << true;
        // Hidden folders stay behind unless they are known: .norvelle and .skills travel, this one
        // does not.
        QTest::newRow("another hidden folder") << u".obsidian/app.json"_s << false;
        QTest::newRow("link to a key file outside") << u"<link>00_大纲与设定/key.txt"_s << false;
        QTest::newRow("link to a folder outside") << u"<link>ssh"_s << false;
        // The cover the project metadata names travels wherever it lies.
        QTest::newRow("the cover") << u"<cover>.norvelle/assets/cover.png"_s << true;
        // The folder 导出 is otherwise left out, as the PDF row shows; being named as the cover
        // overrides that rule.
        QTest::newRow("the cover in a folder that stays behind") << u"<cover>导出/封面.png"_s << true;
    }
    void whatThePackageHolds()
    {
        // QFETCH makes a local copy, so the marker can be cut off below: <link> is 6 characters
        // long and <cover> is 7.
        QFETCH(QString, path);
        QFETCH(bool, packed);
        VaultFixture vault;
        writeBook(vault);
        // Stands for private data next to the vault. Links from the vault lead here, and its bytes
        // must never reach a package.
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"id_ed25519"_s), "PRIVATE KEY");
        if (path.startsWith(u"<link>"_s)) {
            path = path.mid(6);
            // One row links to a single file and the other to a whole folder, since following
            // either would pull in foreign content.
            const QString target = path.endsWith(u".txt"_s) ? outside.filePath(u"id_ed25519"_s) : outside.path();
            QVERIFY(QFile::link(target, vault.path(path)));
        } else if (path.startsWith(u"<cover>"_s)) {
            path = path.mid(7);
            vault.write(path, "\x89PNG");
            vault.vault().projectMetadata.modify(
                [&path](NORVELLEProjectMetadata &metadata) { metadata.coverImageRelativePath = path; });
        } else {
            vault.write(path, "内容");
        }
        QTemporaryDir out;
        const QString zip = exportPackage(vault, out.filePath(u"书稿.zip"_s));
        QVERIFY2(!zip.isEmpty(), qPrintable(vault.model().backup().migrationStatus()));
        const QStringList listing = zipListing(zip);
        QCOMPARE(listing.contains(u"书稿/"_s + path), packed);
        // A chapter that must be present keeps the rows expecting an absence from passing on an
        // empty package.
        QVERIFY(listing.contains(u"书稿/01_正文卷/第1章_开端.md"_s));
        for (const QString &entry : listing)
            QVERIFY2(entry.startsWith(u"书稿/"_s), qPrintable(entry));
        // Names alone are not enough: a followed folder link would be listed as 书稿/ssh/id_ed25519,
        // which the lookup of 书稿/ssh does not match. Searching the contents catches that, and also
        // a file link packed as its target.
        const auto tree = unpackedTree(zip);
        for (const QByteArray &bytes : tree)
            QVERIFY(!bytes.contains("PRIVATE KEY"));
        // Nothing of the build stays in the temporary folder.
        QCOMPARE(QDir(QDir::tempPath()).entryList({u"NorvelleMigration-*"_s}, QDir::Dirs), QStringList());
    }

    // Export here, import elsewhere: the same tree minus what stays behind.
    void roundTrip()
    {
        VaultFixture vault;
        writeBook(vault);
        vault.write(u".skills/我的包/SKILL.md"_s, "# 包");
        // These three files stay behind for different reasons: a store that is not carried, a
        // hidden folder, and a build folder among the chapters.
        vault.write(u".norvelle/task_center.json"_s, "{}");
        vault.write(u".git/HEAD"_s, "ref");
        vault.write(u"01_正文卷/tmp/草稿.md"_s, "草稿");
        QTemporaryDir out;
        const QString zip = exportPackage(vault, out.filePath(u"包.zip"_s));
        QVERIFY(!zip.isEmpty());
        QCOMPARE(vault.model().backup().migrationStatus(), u"已导出：包.zip"_s);
        QCOMPARE(vault.model().shell().statusText(), u"迁移包已导出"_s);
        // Reduces each entry to its first path part. After duplicates are dropped one name must
        // remain, so the package unpacks into a single folder.
        QStringList tops;
        for (const QString &entry : zipListing(zip))
            tops.append(entry.section(u'/', 0, 0));
        tops.removeDuplicates();
        QCOMPARE(tops, QStringList{u"书稿"_s});

        // fileTreeOf() has a key for each folder as well as each file, so an excluded folder is
        // removed together with its content: .git and .git/HEAD.
        auto expected = fileTreeOf(vault.root());
        for (const QString &gone : {u".norvelle/task_center.json"_s, u".git"_s, u".git/HEAD"_s, u"01_正文卷/tmp"_s,
                                    u"01_正文卷/tmp/草稿.md"_s})
            expected.remove(gone);
        QTemporaryDir elsewhere;
        // Calls the import function directly, with no panels and no vault being opened, so the
        // tree can be compared before anything else changes it.
        const auto imported = importProjectMigrationArchive(zip, elsewhere.path());
        QVERIFY2(imported, qPrintable(imported ? QString() : imported.error()));
        // The name comes from the folder inside the package, not from the ZIP, which is called 包.
        QCOMPARE(*imported, elsewhere.filePath(u"书稿"_s));
        // The package says what it left on this machine; the vault here has no such record.
        auto importedTree = fileTreeOf(*imported);
        // take() returns the record and also removes it from the map, which is why the remaining
        // tree can equal the expected one. The manifest needs no such step: the import does not
        // leave it in the vault.
        const QJsonObject origin = QJsonDocument::fromJson(importedTree.take(u".norvelle/migration_origin.json"_s)).object();
        QVERIFY(origin.value(u"leftBehind"_s).toArray().contains(u"导出"_s));
        QVERIFY(!QFileInfo::exists(vault.path(u".norvelle/migration_origin.json"_s)));
        QCOMPARE(importedTree, expected);
        QCOMPARE(entriesIn(elsewhere.path()), QStringList{u"书稿"_s});
        // The same rule copies the vault into a folder.
        QTemporaryDir copy;
        // Compared with nothing taken out, so this copy must not contain the origin record that
        // the import showed.
        QVERIFY(vault.model().backup().copyVaultForPackage(vault.root(), copy.filePath(u"书稿"_s)));
        QCOMPARE(fileTreeOf(copy.filePath(u"书稿"_s)), expected);
    }

    // The editor's unsaved text goes into the package; the vault and the
    // editor stay as they were.
    void unsavedEditsArePacked_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("Markdown chapter") << u"01_正文卷/第3章.md"_s;
        QTest::newRow("RTF chapter") << u"01_正文卷/第4章.rtf"_s;
        // Ten characters are cut off later, the marker and its slash, leaving 外部.md as the name in
        // a folder beside the vault.
        QTest::newRow("outside the vault") << u"<outside>/外部.md"_s;
    }
    void unsavedEditsArePacked()
    {
        QFETCH(QString, document);
        VaultFixture vault;
        writeBook(vault);
        QTemporaryDir outside;
        const bool out = document.startsWith(u"<outside>"_s);
        const QString file = out ? outside.filePath(document.mid(10)) : vault.path(document);
        const bool rtf = file.endsWith(u".rtf"_s);
        // The file must exist before it can be opened, and an RTF chapter has to be real RTF, so
        // it is written by the library instead of as plain bytes.
        if (rtf)
            QVERIFY(RichText::writeRtfFile(file, RichText::AttributedText::fromPlainText(u"旧文"_s)));
        else
            writeTestFile(file, "旧文");
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(file));
        if (rtf) {
            // Rich text takes two steps: the bridge gets the new content, then the editor is told
            // that the text changed. The Markdown branch hands its source over in one call.
            editor.richTextBridge.setContentFromEditor(RichText::AttributedText::fromPlainText(u"新写的一段"_s));
            editor.richTextDidChange(editor.richTextBridge.plainText());
        } else {
            editor.editorSourceTextDidChange(u"新写的一段"_s);
        }
        QVERIFY(editor.hasUnsavedWork());
        // Read after the edit but before the export, so the comparison below shows whether the
        // export itself wrote to the file.
        const QByteArray onDisk = readTestFile(file);

        QTemporaryDir target;
        const QString zip = exportPackage(vault, target.filePath(u"包.zip"_s));
        QVERIFY2(!zip.isEmpty(), qPrintable(vault.model().backup().migrationStatus()));
        // The export must neither save the document nor drop its unsaved mark, although the
        // package carries the new text.
        QVERIFY(editor.hasUnsavedWork());
        QCOMPARE(readTestFile(file), onDisk);
        auto packed = unpackedTree(zip);
        if (out) {
            // Only what the vault holds, nothing extra.
            QStringList names = packed.keys();
            for (QString &name : names)
                name = name.mid(3);
            QVERIFY(!names.contains(u"外部.md"_s));
            // An open document from elsewhere must not bring a rich text store into the package
            // either.
            QVERIFY(!packed.contains(u"书稿/.norvelle/richtext"_s));
            return;
        }
        const QByteArray copy = packed.value(u"书稿/"_s + document);
        // RTF surrounds the text with markup, so the bytes cannot be compared directly. The packed
        // copy is written out, parsed again and reduced to plain text.
        if (rtf) {
            QTemporaryDir check;
            writeTestFile(check.filePath(u"a.rtf"_s), copy);
            const auto text = RichText::readRtfFile(check.filePath(u"a.rtf"_s));
            QVERIFY(text);
            QCOMPARE(RichText::plainTextReplacingAttachments(*text), u"新写的一段"_s);
        } else {
            QCOMPARE(copy, QByteArray("新写的一段"));
        }
    }

    // A pack from the application's folder is copied into the vault first,
    // so the vault and the package both carry it.
    void theSelectedPackTravels()
    {
        VaultFixture vault;
        writeBook(vault);
        // This folder is given by the application, not by the fixture, so the pack starts outside
        // the vault and the sheet has to be removed by hand at the end.
        const QString sheet = SkillsTopic::appManagedSkillsFolder() + u"/迁移测试/SKILL.md"_s;
        writeTestFile(sheet, "# 规则包\n");
        // The profile is put into the topic directly, without a scan of the folder. The selection
        // is made by id, so id and selectedSkillID must be the same path.
        SkillProfile profile;
        profile.id = sheet;
        profile.url = sheet;
        profile.name = u"Rule Pack"_s;
        vault.model().skills().skills = {profile};
        vault.model().skills().selectedSkillID = sheet;
        QTemporaryDir out;
        const QString zip = exportPackage(vault, out.filePath(u"包.zip"_s));
        QVERIFY2(!zip.isEmpty(), qPrintable(vault.model().backup().migrationStatus()));
        // The folder in the vault is named after the profile, Rule Pack becoming rule-pack, and
        // not after the source folder 迁移测试.
        QCOMPARE(vault.read(u"skills/rule-pack/SKILL.md"_s), QByteArray("# 规则包\n"));
        QCOMPARE(unpackedTree(zip).value(u"书稿/skills/rule-pack/SKILL.md"_s), QByteArray("# 规则包\n"));
        QFile::remove(sheet);
    }

    // A failed export leaves an earlier file at the chosen path as it was.
    void aFailedExportKeepsTheEarlierFile()
    {
        VaultFixture vault;
        writeBook(vault);
        // A run of one byte deflates to very little, so the chapter's size alone would not exhaust
        // the disk; fill() below uses up what is left.
        vault.write(u"01_正文卷/长章.md"_s, QByteArray(600 * 1024, 'x'));
        ScratchFileSystem disk(512 * 1024);
        if (!disk.isMounted())
            QSKIP("needs a scratch file system (root)");
        const QString earlier = disk.path() + u"/包.zip"_s;
        // Written before the disk is filled, as there would be no room for it afterwards.
        writeTestFile(earlier, "earlier package");
        QVERIFY(disk.fill());
        // The steps of exportPackage() are done by hand here because the test needs the failure
        // line itself, not just an empty result.
        vault.prompt().answerSave(earlier);
        BackupTopic &backup = vault.model().backup();
        backup.exportProjectMigrationPackage();
        QTRY_VERIFY_WITH_TIMEOUT(backup.migrationStatus().startsWith(u"导出失败："_s), 20000);
        QCOMPARE(vault.model().shell().statusText(), u"迁移包导出失败"_s);
        QCOMPARE(readTestFile(earlier), QByteArray("earlier package"));
        // Besides the earlier package only the filler is there, so no partly written ZIP remains
        // next to it.
        QCOMPARE(entriesIn(disk.path()), (QStringList{u".filler"_s, u"包.zip"_s}));
    }

    // --- the import

    void importOpensTheVault()
    {
        VaultFixture source;
        writeBook(source);
        // A book whose main outline is chosen: opening it asks nothing.
        QVERIFY(source.vault().setMainOutline(source.path(u"00_大纲与设定/大纲.md"_s)));
        QTemporaryDir out;
        const QString zip = exportPackage(source, out.filePath(u"包.zip"_s));
        QVERIFY(!zip.isEmpty());

        // The imported vaults' folder outlives the model that has them open.
        QTemporaryDir parent;
        VaultFixture vault;
        writeBook(vault);
        // The same package goes into the same parent twice. The first import takes the plain name,
        // the second finds it taken and gets the suffix, and each time the open vault moves to the
        // new folder.
        for (const QString &name : {u"书稿"_s, u"书稿-导入2"_s}) {
            importPackage(vault, zip, parent.path());
            BackupTopic &backup = vault.model().backup();
            QCOMPARE(backup.migrationStatus(), u"已导入："_s + name + u"。API Key 需要在本机设置里填写。"_s);
            QCOMPARE(vault.model().shell().statusText(), u"迁移包已导入"_s);
            QCOMPARE(vault.vault().projectRoot(), parent.filePath(name));
            QCOMPARE(readTestFile(parent.filePath(name) + u"/01_正文卷/第1章_开端.md"_s),
                     QByteArray("# 第1章\n\n雨夜。"));
        }
        // Panels are recorded in order across both imports. Entries 0 and 1 belong to the first
        // one, made while the fixture's own vault was open, so the suggested folder is the one
        // holding that vault.
        const auto &panels = vault.prompt().openPanels();
        QCOMPARE(panels.value(0).title, u"导入 Norvelle 迁移包"_s);
        QCOMPARE(panels.value(0).message, u"选择从另一台电脑导出的 Norvelle 迁移包"_s);
        QCOMPARE(panels.value(1).title, u"选择导入位置"_s);
        QCOMPARE(panels.value(1).message, u"选择新小说项目要放入的文件夹"_s);
        QCOMPARE(panels.value(1).startFolder, QFileInfo(vault.root()).absolutePath());
        QCOMPARE(entriesIn(parent.path()), (QStringList{u"书稿"_s, u"书稿-导入2"_s}));
    }

    // Packages made elsewhere: the folder's name, a vault at the top, no project.json.
    void importNames_data()
    {
        QTest::addColumn<QString>("top");    // the archive's top folder; empty: the vault at the top
        QTest::addColumn<bool>("project");   // whether it holds .norvelle/project.json
        QTest::addColumn<QString>("folder"); // the imported folder's name
        QTest::newRow("plain") << u"长夜"_s << true << u"长夜"_s;
        // Every character of this name is removed, which leaves nothing to call the folder, so the
        // fixed import name is used.
        QTest::newRow("only removed characters") << u"**??"_s << true << u"Norvelle-Imported-Project"_s;
        QTest::newRow("no project.json") << u"旧书"_s << false << u"旧书"_s;
        // With no top folder to take a name from, the folder is called after the ZIP, 别处的包.zip
        // without its extension.
        QTest::newRow("the vault at the top") << QString() << true << u"别处的包"_s;
    }
    void importNames()
    {
        QFETCH(QString, top);
        QFETCH(bool, project);
        QFETCH(QString, folder);
        QList<HandEntry> entries;
        // An empty prefix puts the entries straight at the top of the archive; otherwise they all
        // sit below one folder.
        const QByteArray prefix = top.isEmpty() ? QByteArray() : top.toUtf8() + '/';
        if (project)
            entries.append({prefix + ".norvelle/project.json", "{}"});
        entries.append({prefix + "01_正文卷/第1章.md", "正文"});
        QTemporaryDir out;
        const QString zip = out.filePath(u"别处的包.zip"_s);
        writeTestFile(zip, handMadeZip(entries));

        QTemporaryDir parent;
        // Starts without a vault, unlike VaultFixture, so the import has to configure the first
        // one. It is declared after parent and therefore destroyed before the folder it has open.
        TestApp app;
        app.prompt().answerOpen(QStringList{zip});
        app.prompt().answerOpen(QStringList{parent.path()});
        app->backup().importProjectMigrationPackage();
        QTRY_VERIFY_WITH_TIMEOUT(!app->backup().isImportingProjectMigration(), 20000);
        QCOMPARE(app->backup().migrationStatus(), u"已导入："_s + folder + u"。API Key 需要在本机设置里填写。"_s);
        QCOMPARE(entriesIn(parent.path()), QStringList{folder});
        QCOMPARE(readTestFile(parent.filePath(folder) + u"/01_正文卷/第1章.md"_s), QByteArray("正文"));
        // Opening the folder gives it a project.json when it had none.
        QVERIFY(QFileInfo::exists(parent.filePath(folder) + u"/.norvelle/project.json"_s));
        // No vault was configured before: the imported one is, for the next start too.
        QVERIFY(app->vault().hasProjectRootConfigured());
        // The stored preference is checked apart from the live vault, because it is what a later
        // start reads.
        QCOMPARE(app.preferences().value(u"tovi.projectRoot"_s).toString(), parent.filePath(folder));
    }

    // A package moves a book to another computer. Its manifest lets the
    // program's own package of a long chapter of one repeated line (which
    // deflates far below a hundredth) unpack, and checks every file as it
    // is written; a package made before packages had one keeps the ratio's
    // budget, and its refusal says why.
    void aPackageUnpacksWithinItsManifest_data()
    {
        QTest::addColumn<qint64>("chapterBytes"); // a chapter of one repeated line; 0: none
        QTest::addColumn<QString>("change");      // what is done to the package after the export
        QTest::addColumn<QString>("refusal");     // a part of the line; empty: imported
        QTest::newRow("its own package of a 30 MB chapter") << qint64(30'000'000) << QString() << QString();
        // The chapter is the same as in the row above. Only the manifest is taken out, so the
        // refusal must come from the budget based on the size of the ZIP.
        QTest::newRow("one made before packages had a manifest")
            << qint64(30'000'000) << u"no manifest"_s
            << u"，未解压任何文件（这个迁移包由较早的版本导出，不带文件清单，只能按压缩包大小的倍数解压；请在原电脑上用新版本重新导出）"_s;
        QTest::newRow("a chapter rewritten in the package")
            << qint64(0) << u"rewritten"_s
            << u"中的“书稿/01_正文卷/第1章_开端.md”与包内文件清单不符（SHA-256 不同），未解压任何文件"_s;
    }
    void aPackageUnpacksWithinItsManifest()
    {
        QFETCH(qint64, chapterBytes);
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        ScratchFileSystem disk(2'000'000'000);
        if (!disk.isMounted())
            QSKIP("needs a scratch file system (root)");
        VaultFixture vault;
        writeBook(vault);
        QByteArray chapter;
        // Whole lines of 52 bytes are added until the target is reached, then the excess is cut:
        // 576,924 lines make 30,000,048 bytes, so 48 go. That may split a character, which does
        // not matter because the chapter is compared as bytes. For a target of 0 the loop never
        // runs and no second chapter is written.
        while (chapter.size() < chapterBytes)
            chapter += "　　雨一直下，城南的旧巷里没有人。\n";
        chapter.truncate(chapterBytes);
        if (chapterBytes > 0)
            writeTestFile(vault.path(u"01_正文卷/第2章_长雨.md"_s), chapter);
        QTemporaryDir out;
        QString zip = exportPackage(vault, out.filePath(u"书稿.zip"_s));
        QVERIFY2(!zip.isEmpty(), qPrintable(vault.model().backup().migrationStatus()));
        // Proves that the row tests what it claims: the ratio's budget for this ZIP is smaller
        // than the chapter, so only the manifest can let it unpack.
        QVERIFY(QFileInfo(zip).size() * kZipUnpackRatio < chapterBytes || chapterBytes == 0);
        if (!change.isEmpty()) {
            QTemporaryDir unpacked;
            // The test's own unpacking needs a budget of 4,294,967,296 bytes given outright, since
            // the ratio would refuse the long chapter here as well.
            QVERIFY(extractZipArchive(zip, unpacked.path(), ZipUnpackBudget::vouched(QString(), 1LL << 32)));
            const QString top = unpacked.filePath(u"书稿"_s);
            // The rewritten chapter has 雪 in place of 雨, three bytes for three bytes. The size in
            // the manifest still matches, so only the checksum can tell the two apart.
            if (change == u"no manifest")
                QVERIFY(QFile::remove(top + u"/.norvelle/migration_manifest.json"_s));
            else
                writeTestFile(top + u"/01_正文卷/第1章_开端.md"_s, u"# 第1章\n\n雪夜。"_s.toUtf8());
            // A new name keeps the altered package apart from the export, and the refusal is
            // expected to quote it.
            zip = out.filePath(u"改过.zip"_s);
            QVERIFY(makeZipArchive(top, zip));
        }
        importPackage(vault, zip, disk.path());
        BackupTopic &backup = vault.model().backup();
        if (refusal.isEmpty()) {
            QVERIFY2(backup.migrationStatus().startsWith(u"已导入：书稿。"_s), qPrintable(backup.migrationStatus()));
            QCOMPARE(readTestFile(disk.path() + u"/书稿/01_正文卷/第2章_长雨.md"_s), chapter);
            // The manifest describes the package on its way and does not become part of the
            // imported vault.
            QVERIFY(!QFileInfo::exists(disk.path() + u"/书稿/.norvelle/migration_manifest.json"_s));
            return;
        }
        QVERIFY2(backup.migrationStatus().startsWith(u"导入失败：项目迁移包“改过.zip”"_s),
                 qPrintable(backup.migrationStatus()));
        QVERIFY2(backup.migrationStatus().contains(refusal), qPrintable(backup.migrationStatus()));
        // The refusal says that no file was unpacked, so the folder must be empty and the earlier
        // vault still open.
        QCOMPARE(entriesIn(disk.path()), QStringList());
        QCOMPARE(vault.vault().projectRoot(), vault.root());
    }

    // Bad packages and a full disk: the reason, the current vault open, nothing left.
    void importFailures_data()
    {
        QTest::addColumn<QString>("package"); // "text", "escaping", "link", "full disk"
        QTest::addColumn<QString>("reason");  // the start of the text after "导入失败："
        QTest::newRow("not a ZIP") << u"text"_s << u"ditto 解压失败"_s;
        QTest::newRow("an entry leaving the folder") << u"escaping"_s << u"压缩包含不安全条目："_s;
        QTest::newRow("a link") << u"link"_s << u"压缩包含不安全条目："_s;
        // The reason is left empty because this row checks only the common prefix of the failure
        // line.
        QTest::newRow("full disk") << u"full disk"_s << QString();
    }
    void importFailures()
    {
        QFETCH(QString, package);
        QFETCH(QString, reason);
        QTemporaryDir out;
        const QString zip = out.filePath(u"包.zip"_s);
        // The escaping and link archives begin with an ordinary chapter, which must not be left
        // behind either. The escaping entry climbs two levels from 书, one above the target folder.
        // The link entry carries the mode of a symbolic link, with its target path as data. The
        // last archive holds a chapter of 409,600 bytes.
        if (package == u"text")
            writeTestFile(zip, "这不是压缩包");
        else if (package == u"escaping")
            writeTestFile(zip, handMadeZip({{"书/第1章.md", "正文"}, {"书/../../逃出.md", "x"}}));
        else if (package == u"link")
            writeTestFile(zip,
                          handMadeZip({{"书/第1章.md", "正文"}, {"书/钥匙", "/root/.ssh/id_rsa", S_IFLNK | 0777}}));
        else
            writeTestFile(zip, handMadeZip({{"书/.norvelle/project.json", "{}"},
                                            {"书/01_正文卷/第1章.md", QByteArray(400 * 1024, 'a')}}));
        // Mounted only for the full-disk row, so the other rows run without that right. Its
        // 262,144 bytes are too few for the chapter.
        std::optional<ScratchFileSystem> disk;
        QTemporaryDir folder;
        QString parent = folder.path();
        if (package == u"full disk") {
            disk.emplace(256 * 1024);
            if (!disk->isMounted())
                QSKIP("needs a scratch file system (root)");
            parent = disk->path();
        }

        VaultFixture vault;
        writeBook(vault);
        importPackage(vault, zip, parent);
        BackupTopic &backup = vault.model().backup();
        QVERIFY2(backup.migrationStatus().startsWith(u"导入失败："_s + reason), qPrintable(backup.migrationStatus()));
        QCOMPARE(vault.model().shell().statusText(), u"迁移包导入失败"_s);
        QCOMPARE(vault.vault().projectRoot(), vault.root());
        // Checked for each kind of failure: neither the new folder nor any staging entry may
        // remain where the user wanted the vault.
        QCOMPARE(entriesIn(parent), QStringList());
    }

    // Unsaved edits of the open document: the switch asks first; a cancel
    // keeps the current vault and the imported folder.
    void unsavedEditsAtTheImport()
    {
        VaultFixture source;
        writeBook(source);
        QTemporaryDir out;
        const QString zip = exportPackage(source, out.filePath(u"包.zip"_s));
        QVERIFY(!zip.isEmpty());

        QTemporaryDir parent;
        VaultFixture vault;
        writeBook(vault);
        QVERIFY(vault.editor().openFile(vault.path(u"01_正文卷/第1章_开端.md"_s)));
        vault.editor().editorSourceTextDidChange(u"没保存的字"_s);
        // Queued before the import, because the question about the open document comes up while
        // the action runs, after the two panels.
        vault.prompt().answerAlert(u"取消"_s);
        importPackage(vault, zip, parent.path());
        const auto &asked = vault.prompt().asked();
        // Searches all alerts instead of relying on a position, so another question asked along
        // the way would not disturb the check.
        QVERIFY(
            std::any_of(asked.cbegin(), asked.cend(), [](const auto &a) { return a.title == u"当前文件未保存"_s; }));
        // The cancel stops only the switch. By then the package is unpacked, so the status names
        // the folder, which is checked to exist below, while the edited text stays in the editor.
        QCOMPARE(vault.model().backup().migrationStatus(), u"已导入到：书稿；已取消切换 Vault"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已取消切换 Vault"_s);
        QCOMPARE(vault.vault().projectRoot(), vault.root());
        QVERIFY(vault.editor().hasUnsavedWork());
        QCOMPARE(vault.editor().currentEditorSourceText(), u"没保存的字"_s);
        QVERIFY(QFileInfo::exists(parent.filePath(u"书稿/01_正文卷/第1章_开端.md"_s)));
    }

    // --- the migration copy on WebDAV (Apache's mod_dav on 127.0.0.1)

    void migrationCopy_data()
    {
        // Each row gives the settings as typed, the button pressed in the dry run and the three
        // status texts expected afterwards. The confirmed rows also name the remote folder where
        // the ZIP must be found.
        QTest::addColumn<QString>("folder"); // the remote folder as typed
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("answer"); // the dry run's button; empty: nothing asked
        QTest::addColumn<QString>("webDAV"); // webDAVStatus; "<name>" stands for the ZIP's name
        QTest::addColumn<QString>("migration");
        QTest::addColumn<QString>("status"); // statusText; empty: unchanged
        QTest::addColumn<QString>("stored"); // the remote folder of the copy; empty: nothing stored
        const QString password = u"pw-迁移-0417"_s;
        QTest::newRow("confirmed") << QString() << password << u"上传副本"_s << u"已上传迁移包副本：<name>"_s
                                   << u"迁移包副本已上传到 WebDAV"_s << u"WebDAV 上传完成"_s << u"Norvelle"_s;
        // Blanks and outer slashes are stripped and the inner slash is kept, giving 书稿/迁移. An
        // empty folder, as in the row above, becomes Norvelle.
        QTest::newRow("folder with slashes and a blank")
            << u" /书稿/迁移/ "_s << password << u"上传副本"_s << u"已上传迁移包副本：<name>"_s
            << u"迁移包副本已上传到 WebDAV"_s << u"WebDAV 上传完成"_s << u"书稿/迁移"_s;
        QTest::newRow("declined") << QString() << password << u"取消"_s << u"已取消上传迁移包副本"_s
                                  << u"迁移包已生成预览后取消上传"_s << u"WebDAV 上传已取消"_s << QString();
        // Incomplete settings are noticed before any packing: no dry run is shown and the status
        // line of the window does not change.
        QTest::newRow("no password") << QString() << QString() << QString() << u"未完整配置 WebDAV"_s
                                     << u"请先完整配置 WebDAV"_s << QString() << QString();
        // The dry run comes before the first contact with the server, so this row confirms it and
        // learns of the wrong password only from the upload.
        QTest::newRow("refused by the server")
            << QString() << u"wrong"_s << u"上传副本"_s << u"上传失败：WebDAV 返回 HTTP 401："_s + httpStatusPhrase(401)
            << u"WebDAV 上传失败"_s << u"WebDAV 上传失败"_s << QString();
    }
    void migrationCopy()
    {
        QFETCH(QString, folder);
        QFETCH(QString, password);
        QFETCH(QString, answer);
        QFETCH(QString, webDAV);
        QFETCH(QString, migration);
        QFETCH(QString, status);
        QFETCH(QString, stored);
        if (!WebDAVServer::isAvailable())
            QSKIP("needs apache2 (apache2-bin)");
        WebDAVServer dav({u"writer"_s, u"pw-迁移-0417"_s, false});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        VaultFixture vault;
        writeBook(vault);
        WebDAVTopic &settings = vault.model().webDAV();
        settings.webDAVBaseURL = dav.baseURL().toString();
        settings.webDAVUsername = u"writer"_s;
        settings.webDAVPassword = password;
        settings.webDAVRemoteFolder = folder;
        // A placeholder that no outcome uses, so an action that forgot to set this status would be
        // noticed.
        settings.webDAVStatus = u"<unchanged>"_s;
        vault.model().shell().statusText = u"就绪"_s;
        if (!answer.isEmpty())
            vault.prompt().answerAlert(answer);
        // Other ZIPs of this pattern may already lie in the shared temporary folder, so the later
        // check compares with this list and does not expect an empty one.
        const QStringList tempBefore = QDir(QDir::tempPath()).entryList({u"*-迁移包-*.zip"_s}, QDir::Files);

        BackupTopic &backup = vault.model().backup();
        backup.uploadProjectMigrationCopyToWebDAV();
        // Without a dry run the action has finished when it returns, and the result is read at
        // once. Otherwise it has only announced the packing, and the outcome is awaited.
        if (answer.isEmpty()) {
            QCOMPARE(backup.migrationStatus(), migration);
        } else {
            QCOMPARE(backup.migrationStatus(), u"正在打包并上传迁移包副本到 WebDAV..."_s);
            QCOMPARE(settings.webDAVStatus(), u"准备上传..."_s);
            QTRY_COMPARE_WITH_TIMEOUT(backup.migrationStatus(), migration, 20000);
        }
        const auto &asked = vault.prompt().asked();
        QCOMPARE(asked.size(), answer.isEmpty() ? 0 : 1);
        QString name;
        if (!answer.isEmpty()) {
            // The dry run's message is read by line. The package name follows three leading
            // characters on the third line; it is needed below because the ZIP's name is not known
            // beforehand.
            const QStringList lines = asked.at(0).message.split(u'\n');
            QCOMPARE(lines.value(1), u"类型：迁移包副本"_s);
            name = lines.value(2).mid(3);
            QVERIFY2(name.startsWith(u"书稿-Norvelle-v"_s) && name.endsWith(u".zip"_s), qPrintable(name));
            QCOMPARE(lines.value(4), u"远端目录："_s + (folder.isEmpty() ? u"Norvelle"_s : u"书稿/迁移"_s));
        }
        // replace() changes the string it is called on, so a copy of the expected text receives
        // the name.
        QCOMPARE(settings.webDAVStatus(), QString(webDAV).replace(u"<name>"_s, name));
        QCOMPARE(vault.model().shell().statusText(), status.isEmpty() ? u"就绪"_s : status);
        // Opens the file as the server stored it, so a damaged upload would show up as a failed
        // listing.
        if (!stored.isEmpty()) {
            const QString copy = dav.storedFile(stored + u'/' + name);
            QStringList tops;
            for (const QString &entry : zipListing(copy))
                tops.append(entry.section(u'/', 0, 0));
            tops.removeDuplicates();
            QCOMPARE(tops, QStringList{u"书稿"_s});
        }
        // A declined or incomplete upload must not send a single request, not even to probe the
        // server.
        const QStringList log = dav.requestLog();
        if (answer != u"上传副本"_s)
            QCOMPARE(log, QStringList());
        // The temporary ZIP and the scratch folder are gone whatever happened.
        QCOMPARE(QDir(QDir::tempPath()).entryList({u"*-迁移包-*.zip"_s}, QDir::Files), tempBefore);
        QCOMPARE(QDir(QDir::tempPath()).entryList({u"NorvelleMigration-*"_s}, QDir::Dirs), QStringList());
        // An error text could repeat the credentials it was sent with, so the status is searched
        // for the password.
        QVERIFY(!settings.webDAVStatus().contains(u"pw-迁移-0417"_s));
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include that follows is required
// because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestProjectMigration)
#include "tst_project_migration.moc"
