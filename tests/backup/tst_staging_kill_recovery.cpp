#include <csignal>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "app/BackgroundWriter.h"
#include "backup/BackupTopic.h"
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
                                u"00_大纲与设定/大纲.md"_s, u"00_大纲与设定/人物.md"_s, u"笔记.md"_s}) {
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

class Child
{
public:
    // Starts the helper and waits for its first line.
    Child(const QString &folder, const QString &root, const QString &backups, const QString &action, const QString &zip,
          const QString &point)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/staging_kill_child"),
                        {folder + u"/child.ini"_s, root, backups, action, zip, point});
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool waitFor(const QByteArray &prefix)
    {
        return QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.startsWith(prefix) && m_output.contains('\n');
            },
            60000);
    }
    bool kill()
    {
        return ::kill(pid_t(m_process.processId()), SIGKILL) == 0 && m_process.waitForFinished(10000) &&
               m_process.exitStatus() == QProcess::CrashExit;
    }
    QString line() const { return QString::fromUtf8(m_output.left(m_output.indexOf('\n'))); }

private:
    QProcess m_process;
    QByteArray m_output;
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
    }

    // The next open, in a process of its own; its status line.
    QString reopen()
    {
        Child open(m_folder.path(), root(), backups(), u"open"_s, u"-"_s, u"-"_s);
        if (!open.waitFor("opened:"))
            return u"(no open)"_s;
        // The sweep and the removal of a settled restore's folder run on its pool.
        const bool swept = QTest::qWaitFor([&] { return leftoversIn(root(), backups()).isEmpty(); }, 30000);
        return swept
                   ? open.line().mid(7)
                   : u"(leftovers: "_s + leftoversIn(root(), backups()).join(u", "_s) + u" after " + open.line() + u')';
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
        QTest::addColumn<bool>("loseAStagedItem");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("restored"); // else: the vault as it was
        QTest::newRow("while unpacking") << u"unpack"_s << false << QString() << false;
        QTest::newRow("while staging") << u"staging"_s << false << QString() << false;
        QTest::newRow("before the first rename") << u"place-1"_s << false << u"已完成上次中断的覆盖恢复"_s << true;
        QTest::newRow("after the first rename") << u"place-2"_s << false << u"已完成上次中断的覆盖恢复"_s << true;
        QTest::newRow("after three renames") << u"place-4"_s << false << u"已完成上次中断的覆盖恢复"_s << true;
        QTest::newRow("after the last rename") << u"placed"_s << false << u"已完成上次中断的覆盖恢复"_s << true;
        QTest::newRow("a staged item lost") << u"place-2"_s << true << u"已撤回上次中断的覆盖恢复"_s << false;
    }
    void aKilledOverwriteIsSettledAtTheNextOpen()
    {
        QFETCH(QString, point);
        QFETCH(bool, loseAStagedItem);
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
        if (loseAStagedItem) {
            // The chapters' staged folder goes: the restore cannot be finished.
            const QJsonObject journal = QJsonDocument::fromJson(readTestFile(root() + u'/' + kJournal)).object();
            QString staged;
            for (const QJsonValue item : journal.value(u"items"_s).toArray()) {
                if (item[u"relative"_s].toString() == u"01_正文卷")
                    staged = item[u"staged"_s].toString();
            }
            QVERIFY(!staged.isEmpty());
            QVERIFY(QDir(root() + u'/' + journal.value(u"incoming"_s).toString() + u'/' + staged).removeRecursively());
        }

        const QString status = reopen();
        if (line.isEmpty())
            QVERIFY2(!status.contains(u"覆盖恢复"_s), qPrintable(status));
        else
            QCOMPARE(status, line);
        QVERIFY(!QFileInfo::exists(root() + u'/' + kJournal));
        QCOMPARE(restoredFilesOf(root()), restored ? m_backedUp : before);
        QCOMPARE(readTestFile(root() + u"/01_正文卷/cover.png"_s), QByteArray("PNG"));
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
