#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "backup/BackupTopic.h"
#include "support/HelperChild.h"
#include "support/TestApp.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kJournal = u".norvelle/restore_journal.json"_s;

// The files the test writes, with their bytes, or absent: what an overwrite sets back.
QMap<QString, QByteArray> restoredFilesOf(const QString &root)
{
    QMap<QString, QByteArray> files;
    for (const QString &path : {u"01_正文卷/第1章_开端.md"_s, u"01_正文卷/第2章_出发.md"_s, u"01_正文卷/第3章_新.md"_s,
                                u"00_大纲与设定/大纲.md"_s, u"00_大纲与设定/人物.md"_s, u"笔记.md"_s,
                                u"skills/规则.md"_s}) {
        QFile file(root + u'/' + path);
        files.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)"));
    }
    return files;
}

// What a kill may leave: hidden staging entries in the three places.
QStringList leftoversIn(const QString &root, const QString &backups)
{
    QStringList found;
    const auto add = [&found](const QString &folder, const QStringList &patterns) {
        for (const QString &name : QDir(folder).entryList(patterns, QDir::AllEntries | QDir::Hidden | QDir::System))
            found.append(folder + u'/' + name);
    };
    add(root + u"/.norvelle"_s, {u"restore-incoming-*"_s});
    add(root + u"/导出"_s, {u".*"_s});
    add(backups, {u".*.norvelle-tmp-*"_s});
    add(QFileInfo(root).absolutePath(), {u".restore.norvelle-tmp-*"_s, u".import.norvelle-tmp-*"_s});
    found.removeAll(root + u"/导出/."_s);
    found.removeAll(root + u"/导出/.."_s);
    return found;
}

class Child : public HelperChild
{
public:
    // Starts the helper; the test waits for its first line.
    Child(const QString &folder, const QString &root, const QString &backups, const QString &action, const QString &zip,
          const QString &point)
        : HelperChild(u"staging_kill_child"_s, {folder + u"/child.ini"_s, root, backups, action, zip, point})
    {
    }
};

} // namespace

// A kill anywhere in a staging writer leaves nothing the next open (a new
// process) does not settle or sweep: an overwrite restore is finished or set
// back from its journal, never left mixed; staging folders and temporaries go.
class TestStagingKillRecovery : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString root() const { return m_folder.filePath(u"书稿"_s); }
    QString backups() const { return m_folder.filePath(u"备份"_s); }
    QMap<QString, QByteArray> m_backedUp; // the backup's files
    QString m_zip;

    // The vault as the backup holds it, then changed after it.
    void writeVault()
    {
        QDir(root()).removeRecursively();
        writeTestFile(root() + u"/.norvelle/project.json"_s, "{}");
        writeTestFile(root() + u"/.norvelle/chapter_index.json"_s, "{\"chapters\":[]}");
        writeTestFile(root() + u"/01_正文卷/第1章_开端.md"_s, u"# 第1章\n\n雨夜。"_s.toUtf8());
        writeTestFile(root() + u"/01_正文卷/第2章_出发.md"_s, u"出发。"_s.toUtf8());
        writeTestFile(root() + u"/00_大纲与设定/大纲.md"_s, u"大纲"_s.toUtf8());
        writeTestFile(root() + u"/笔记.md"_s, u"根目录笔记"_s.toUtf8());
        // What no backup holds: an overwrite keeps it (linked into its item).
        writeTestFile(root() + u"/01_正文卷/cover.png"_s, "PNG");
    }
    void changeVault()
    {
        writeTestFile(root() + u"/01_正文卷/第1章_开端.md"_s, u"改写"_s.toUtf8());
        writeTestFile(root() + u"/01_正文卷/第3章_新.md"_s, u"新章"_s.toUtf8());
        QVERIFY(QFile::remove(root() + u"/00_大纲与设定/大纲.md"_s));
        writeTestFile(root() + u"/00_大纲与设定/人物.md"_s, u"人物"_s.toUtf8());
        writeTestFile(root() + u"/笔记.md"_s, u"改过的笔记"_s.toUtf8());
        // A folder the backup does not hold: the overwrite sets it aside
        // (the update check at the next start makes it again, empty).
        writeTestFile(root() + u"/skills/规则.md"_s, u"规则"_s.toUtf8());
    }

    // The next open of `vault`, in a process of its own (after an update:
    // the update check first, as the first start of a new version runs);
    // its status line.
    QString reopen(bool afterAnUpdate = false, QString vault = {})
    {
        if (vault.isEmpty())
            vault = root();
        Child open(m_folder.path(), vault, backups(), u"open"_s, u"-"_s, afterAnUpdate ? u"after-update"_s : u"-"_s);
        if (!open.waitFor("opened:"))
            return u"(no open)"_s;
        // The sweep and the removal of a settled restore's folder run on its pool.
        const bool swept = QTest::qWaitFor([&] { return leftoversIn(vault, backups()).isEmpty(); }, 30000);
        return swept
                   ? open.line().mid(7)
                   : u"(leftovers: "_s + leftoversIn(vault, backups()).join(u", "_s) + u" after " + open.line() + u')';
    }

    // The staged item of the journal's item `relative`, removed.
    static bool loseStagedItem(const QString &vault, const QString &relative)
    {
        const QJsonObject journal = QJsonDocument::fromJson(readTestFile(vault + u'/' + kJournal)).object();
        QString staged;
        for (const QJsonValue item : journal.value(u"items"_s).toArray()) {
            if (item[u"relative"_s].toString() == relative)
                staged = item[u"staged"_s].toString();
        }
        const QString path = vault + u'/' + journal.value(u"incoming"_s).toString() + u'/' + staged;
        return !staged.isEmpty() && (QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        writeVault();
        TestApp app;
        app->vault().projectRoot = root();
        app->vault().hasProjectRootConfigured = true;
        app->backup().backupFolderPath = backups();
        std::optional<BackupResult> made;
        app->backup().createBackup(NORVELLEBackupKind::manual, [&made](const BackupResult &zip) { made = zip; });
        QTRY_VERIFY_WITH_TIMEOUT(made.has_value(), 30000);
        QVERIFY(*made);
        // Kept apart from the before-restore backups each restore adds.
        m_zip = m_folder.filePath(u"备份.zip"_s);
        QVERIFY(QFile::rename(**made, m_zip));
        m_backedUp = restoredFilesOf(root());
    }

    void aKilledOverwriteIsSettledAtTheNextOpen_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("lose"); // the item whose staged copy goes before the open
        QTest::addColumn<bool>("afterAnUpdate");
        QTest::addColumn<bool>("edit"); // the writer edits in 01_正文卷 after the kill
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("restored"); // else: the vault as it was
        const QString finished = u"已完成上次中断的覆盖恢复"_s;
        const QString setBack = u"已撤回上次中断的覆盖恢复"_s;
        QTest::newRow("while unpacking") << u"unpack"_s << QString() << false << false << QString() << false;
        QTest::newRow("while staging") << u"staging"_s << QString() << false << false << QString() << false;
        QTest::newRow("before the first rename") << u"place-1"_s << QString() << false << false << finished << true;
        QTest::newRow("after the first rename") << u"place-2"_s << QString() << false << false << finished << true;
        QTest::newRow("after three renames") << u"place-4"_s << QString() << false << false << finished << true;
        QTest::newRow("after the last rename") << u"placed"_s << QString() << false << false << finished << true;
        QTest::newRow("a staged item lost") << u"place-2"_s << u"01_正文卷"_s << false << false << setBack << false;
        // The update check makes `skills` again, empty, after the kill set it aside.
        QTest::newRow("after an update: three renames")
            << u"place-4"_s << QString() << true << false << finished << true;
        QTest::newRow("after an update: the last rename")
            << u"placed"_s << QString() << true << false << finished << true;
        QTest::newRow("after an update: a staged item lost after the folder went")
            << u"place-4"_s << u"笔记.md"_s << true << false << setBack << false;
        // What the writer changed in a folder that goes into the incoming
        // folder is kept, whichever way the settle goes.
        QTest::newRow("an edit in a folder not yet placed, finished")
            << u"place-1"_s << QString() << false << true << finished << true;
        QTest::newRow("an edit in a placed folder, set back")
            << u"place-3"_s << u"笔记.md"_s << false << true << setBack << false;
    }
    void aKilledOverwriteIsSettledAtTheNextOpen()
    {
        QFETCH(QString, point);
        QFETCH(QString, lose);
        QFETCH(bool, afterAnUpdate);
        QFETCH(bool, edit);
        QFETCH(QString, line);
        QFETCH(bool, restored);
        writeVault();
        changeVault();
        const QMap<QString, QByteArray> before = restoredFilesOf(root());
        QVERIFY(before != m_backedUp);
        {
            Child child(m_folder.path(), root(), backups(), u"overwrite"_s, m_zip, point);
            QVERIFY2(child.waitFor("stopped"), qPrintable(child.line()));
            QVERIFY(child.kill());
        }
        QCOMPARE(QFileInfo::exists(root() + u'/' + kJournal), point.startsWith(u"place"_s));
        if (point == u"staging")
            QVERIFY(!leftoversIn(root(), backups()).isEmpty());
        if (!lose.isEmpty())
            QVERIFY(loseStagedItem(root(), lose));
        QString kept;
        if (edit) {
            kept = keptFolderOf(root());
            QFile chapter(root() + u"/01_正文卷/第2章_出发.md"_s);
            QVERIFY(chapter.open(QIODevice::Append) && chapter.write("后来") == 6);
            chapter.close();
            writeTestFile(root() + u"/01_正文卷/第4章_后来.md"_s, "后来写的");
            line += u"；2 个已改动的文件保留在 "_s + kept + u"：“01_正文卷/第2章_出发.md”、“01_正文卷/第4章_后来.md”"_s;
        }

        // A store the child saved while it restored is its own: settled with
        // the rest, never named as the writer's.
        const QString status = reopen(afterAnUpdate);
        if (line.isEmpty())
            QVERIFY2(!status.contains(u"覆盖恢复"_s), qPrintable(status));
        else
            QCOMPARE(status, line);
        QVERIFY(!QFileInfo::exists(root() + u'/' + kJournal));
        QCOMPARE(restoredFilesOf(root()), restored ? m_backedUp : before);
        QCOMPARE(readTestFile(root() + u"/01_正文卷/cover.png"_s), QByteArray("PNG"));
        if (edit) {
            QCOMPARE(readTestFile(root() + u'/' + kept + u"/01_正文卷/第2章_出发.md"_s), u"出发。后来"_s.toUtf8());
            QCOMPARE(readTestFile(root() + u'/' + kept + u"/01_正文卷/第4章_后来.md"_s), QByteArray("后来写的"));
            QVERIFY(!QFileInfo::exists(root() + u"/01_正文卷/第4章_后来.md"_s));
            QVERIFY(QDir(root() + u'/' + kept).removeRecursively());
        }
    }

    // Where a settle keeps what the incoming folder of the journal of `vault` holds.
    static QString keptFolderOf(const QString &vault)
    {
        const QString incoming =
            QJsonDocument::fromJson(readTestFile(vault + u'/' + kJournal)).object().value(u"incoming"_s).toString();
        return u".norvelle/restore-kept-"_s + incoming.mid(incoming.indexOf(u"incoming-"_s) + 9);
    }

    // A journal written by hand naming the chapters as an item that goes
    // moves nothing at the next open: it is set aside, never executed.
    void aHandWrittenJournalMovesNothing()
    {
        writeVault();
        const QMap<QString, QByteArray> before = restoredFilesOf(root());
        writeTestFile(root() + u"/.norvelle/restore-incoming-0A1B/placeholder"_s, "x");
        writeTestFile(root() + u'/' + kJournal,
                      R"({"incoming":".norvelle/restore-incoming-0A1B","items":[{"relative":"01_正文卷",)"
                      R"("staged":"","aside":"removed-1","device":0,"inode":0,"replaces":true}],"schemaVersion":2})");
        const QString status = reopen(true);
        QVERIFY2(status.startsWith(u"发现一份上次覆盖恢复的记录"_s), qPrintable(status));
        QVERIFY2(!status.contains(u"已完成"_s), qPrintable(status));
        QCOMPARE(restoredFilesOf(root()), before);
        QVERIFY(!QFileInfo::exists(root() + u'/' + kJournal));
        QVERIFY(QFileInfo::exists(root() + u"/.norvelle/restore-kept-0A1B/placeholder"_s));
        // Set aside once: the open after it finds nothing to settle.
        QVERIFY2(!reopen().contains(u"覆盖恢复"_s), "settled again");
    }

    // A vault copied after a kill among the renames (with `cp -a`, or with
    // `cp -al`, whose files are the vault's own): the copy's open moves
    // nothing (what proves the journal this vault's does not travel), keeps
    // the replaced originals and names where they are; the vault it was
    // copied from is still finished from its own journal.
    void aCopiedVaultKeepsItsOriginals_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cp -a") << u"-a"_s;
        QTest::newRow("cp -al") << u"-al"_s;
    }
    void aCopiedVaultKeepsItsOriginals()
    {
        QFETCH(QString, how);
        writeVault();
        changeVault();
        {
            Child child(m_folder.path(), root(), backups(), u"overwrite"_s, m_zip, u"place-3"_s);
            QVERIFY2(child.waitFor("stopped"), qPrintable(child.line()));
            QVERIFY(child.kill());
        }
        const QString copy = m_folder.filePath(u"书稿副本"_s);
        QDir(copy).removeRecursively();
        QCOMPARE(QProcess::execute(u"cp"_s, {how, root(), copy}), 0);
        const QMap<QString, QByteArray> mixed = restoredFilesOf(copy);
        const QString kept = keptFolderOf(copy);

        const QString status = reopen(true, copy);
        QVERIFY2(status.contains(u"未移动或删除任何文件"_s) && status.contains(kept), qPrintable(status));
        QCOMPARE(restoredFilesOf(copy), mixed);
        // The chapters the two placed items replaced, kept where the line says.
        bool chapterKept = false;
        for (const QString &item : QDir(copy + u'/' + kept).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            chapterKept = chapterKept || readTestFile(copy + u'/' + kept + u'/' + item + u"/第1章_开端.md"_s) == "改写";
        QVERIFY(chapterKept);

        QCOMPARE(reopen(true), u"已完成上次中断的覆盖恢复"_s);
        QCOMPARE(restoredFilesOf(root()), m_backedUp);
        QDir(copy).removeRecursively();
    }

    // An export into a folder outside the vault, killed with its output and
    // receipt staged, leaves them there (no open sweeps that folder); the
    // next export into the folder sweeps them before it stages.
    void aFolderTheWriterPickedIsSweptAtItsNextUse()
    {
        writeVault();
        const QString picked = m_folder.filePath(u"桌面"_s);
        QDir(picked).removeRecursively();
        QVERIFY(QDir().mkpath(picked));
        const auto hidden = [&picked] {
            return QDir(picked).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(u"norvelle-tmp"_s);
        };
        {
            Child child(m_folder.path(), root(), backups(), u"export"_s, picked + u"/书.md"_s, u"staged"_s);
            QVERIFY2(child.waitFor("stopped"), qPrintable(child.line()));
            QVERIFY(child.kill());
        }
        QVERIFY(!hidden().isEmpty());
        (void)reopen();
        QVERIFY(!hidden().isEmpty()); // the open does not look there
        Child next(m_folder.path(), root(), backups(), u"export"_s, picked + u"/书.md"_s, u"-"_s);
        QVERIFY2(next.waitFor("finished:"), qPrintable(next.line()));
        QVERIFY2(next.line().contains(u"一致性校验通过"_s), qPrintable(next.line()));
        QCOMPARE(hidden(), QStringList());
        QVERIFY(QFileInfo::exists(picked + u"/书.md"_s));
    }

    // A backup or an export killed at any of its points leaves staging
    // files; the next open removes them.
    void aKilledBackupOrExportLeavesNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("point");
        QTest::newRow("backup: before its walk") << u"backup"_s << u"worker"_s;
        QTest::newRow("backup: its archive written") << u"backup"_s << u"read-back"_s;
        QTest::newRow("export: the book collected") << u"export"_s << u"built"_s;
        QTest::newRow("export: output and receipt staged") << u"export"_s << u"staged"_s;
    }
    void aKilledBackupOrExportLeavesNothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, point);
        writeVault();
        const QMap<QString, QByteArray> before = restoredFilesOf(root());
        {
            Child child(m_folder.path(), root(), backups(), action, u"-"_s, point);
            QVERIFY2(child.waitFor("stopped"), qPrintable(child.line()));
            QVERIFY(child.kill());
        }
        if (point == u"read-back" || point == u"staged")
            QVERIFY(!leftoversIn(root(), backups()).isEmpty());
        const QString status = reopen();
        QVERIFY2(!status.startsWith(u"(leftovers"_s), qPrintable(status));
        QCOMPARE(restoredFilesOf(root()), before);
    }
};

QTEST_GUILESS_MAIN(TestStagingKillRecovery)
#include "tst_staging_kill_recovery.moc"
