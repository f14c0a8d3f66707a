/*
 * Runs the sweep of staging leftovers on real folders and checks what is gone afterwards. The
 * first test makes one entry per row, dates it on one side of a cut-off, calls
 * sweepStagingLeftovers directly and looks again. The second does the same beside a journal that
 * does not parse. The third reaches the sweep through its users, an import and a restore into a
 * picked folder, with leftovers dated before the start of the process. Wherever a time is set,
 * that happens after the contents are written, because adding to a folder changes the folder's own
 * time.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "backup/BackupTopic.h"
#include "backup/OverwriteJournal.h"
#include "backup/ProjectMigration.h"
#include "backup/StagingLeftovers.h"
#include "platform/ZipArchive.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Sets the modification time of `path` itself (a link not followed).
bool setChanged(const QString &path, const QDateTime &when)
{
    // Splits the milliseconds into whole seconds and the rest in nanoseconds: 1500 ms becomes 1 s
    // and 500 * 1000000 = 500000000 ns. The first entry is the access time, the second the
    // modification time.
    const qint64 ms = when.toMSecsSinceEpoch();
    const timespec times[2] = {{time_t(ms / 1000), long(ms % 1000) * 1000000},
                               {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    // Without the flag the time would land on the link's target, and the link would keep its time
    // of creation and count as new.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

// The open's sweep takes the staging writers' own leftovers older than the
// process, and nothing else: not another name, not a link, not what a
// journal still needs.
class TestStagingLeftovers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows that share a path differ in age or in kind alone, so they show that one property
    // deciding. The old rows that stay show what else keeps an entry: its name, the folder it lies
    // in, being a link, or being named by the journal.
    void sweepsOnlyTheWritersLeftovers_data()
    {
        // Paths below the test folder, which holds the vault "书稿" and the backup folder "备份".
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind"); // "file", "folder" or "link"
        QTest::addColumn<bool>("old");     // changed before the cut-off
        QTest::addColumn<bool>("swept");
        const QString incoming = u"书稿/.norvelle/restore-incoming-0A1B"_s;
        QTest::newRow("an incoming folder") << incoming << u"folder"_s << true << true;
        QTest::newRow("an incoming folder of now") << incoming << u"folder"_s << false << false;
        QTest::newRow("an incoming folder a journal needs")
            << u"书稿/.norvelle/restore-incoming-JOURNAL"_s << u"folder"_s << true << false;
        QTest::newRow("an incoming-like name elsewhere")
            << u"书稿/01_正文卷/restore-incoming-0A1B"_s << u"folder"_s << true << false;
        QTest::newRow("an export's temporary")
            << u"书稿/导出/.书.docx.norvelle-tmp-0123456789ab"_s << u"file"_s << true << true;
        QTest::newRow("an export's temporary of now")
            << u"书稿/导出/.书.docx.norvelle-tmp-0123456789ab"_s << u"file"_s << false << false;
        // Lies one level below 导出, so the sweep has to go down into subfolders to find it.
        QTest::newRow("a PDF compiled in a subfolder")
            << u"书稿/导出/卷一/.compiling-书.pdf"_s << u"file"_s << true << true;
        QTest::newRow("a PDF compile as a link") << u"书稿/导出/.compiling-书.pdf"_s << u"link"_s << true << false;
        QTest::newRow("an export") << u"书稿/导出/书.docx"_s << u"file"_s << true << false;
        QTest::newRow("a chapter's temporary outside 导出")
            << u"书稿/01_正文卷/.第1章.md.norvelle-tmp-0123456789ab"_s << u"file"_s << true << false;
        QTest::newRow("a backup's temporary archive")
            << u"备份/.archive.zip.norvelle-tmp-0123456789ab"_s << u"file"_s << true << true;
        QTest::newRow("a backup") << u"备份/书稿_20250102-0304_manual.zip"_s << u"file"_s << true << false;
        // Carries the same suffix as the temporary archive above, but on another file's name: in
        // the backup folder the suffix alone is not enough.
        QTest::newRow("another temporary in the backup folder")
            << u"备份/.笔记.txt.norvelle-tmp-0123456789ab"_s << u"file"_s << true << false;
        QTest::newRow("a restore's staging beside the vault")
            << u".restore.norvelle-tmp-0123456789ab"_s << u"folder"_s << true << true;
        QTest::newRow("an import's staging beside the vault")
            << u".import.norvelle-tmp-0123456789ab"_s << u"folder"_s << true << true;
        QTest::newRow("a restore's staging in the backup folder")
            << u"备份/.restore.norvelle-tmp-0123456789ab"_s << u"folder"_s << true << true;
        QTest::newRow("a staging name as a link")
            << u".restore.norvelle-tmp-0123456789ab"_s << u"link"_s << true << false;
        QTest::newRow("another hidden folder beside the vault")
            << u".cache.norvelle-tmp-0123456789ab"_s << u"folder"_s << true << false;
    }
    void sweepsOnlyTheWritersLeftovers()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(bool, old);
        QFETCH(bool, swept);
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        writeTestFile(root + u"/.norvelle/project.json"_s, "{}");
        QVERIFY(QDir().mkpath(folder.filePath(u"备份"_s)));
        // A readable journal stands in the vault for every row. It names the JOURNAL folder alone,
        // so the old 0A1B folder still has to go while this journal is there.
        OverwriteJournal journal;
        journal.incoming = u".norvelle/restore-incoming-JOURNAL"_s;
        QVERIFY(writeOverwriteJournal(root, journal));

        const QString target = folder.filePath(path);
        // The entry's parent has to exist before a link can be created in it.
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        if (kind == u"folder") {
            // The folder gets contents, so sweeping it takes a recursive delete; a plain rmdir
            // would fail on it.
            writeTestFile(target + u"/item-1/第1章.md"_s, "旧");
        } else if (kind == u"file") {
            writeTestFile(target, "staged");
        } else {
            // The link points at a file that exists, so that a sweep which followed the link would
            // show up as a missing file below.
            writeTestFile(folder.filePath(u"别处"_s), "别处");
            QVERIFY(QFile::link(folder.filePath(u"别处"_s), target));
        }
        // The cut-off is a minute ago. An old entry is dated 3600 s before that, a new one 30 s
        // after it, which is still 30 s in the past, so no row depends on a time in the future.
        const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-60);
        QVERIFY(setChanged(target, old ? cutoff.addSecs(-3600) : cutoff.addSecs(30)));

        sweepStagingLeftovers({root, folder.filePath(u"备份"_s)}, cutoff);
        // exists() follows a link and is false when its target is gone, so isSymLink() is asked as
        // well to see the link itself.
        QCOMPARE(QFileInfo::exists(target) || QFileInfo(target).isSymLink(), !swept);
        // Counts for the link row alone; the other kinds never create this file, and the second
        // half is true for them.
        QVERIFY(QFileInfo::exists(folder.filePath(u"别处"_s)) || kind != u"link");
        QVERIFY(QFileInfo::exists(root + u"/.norvelle/restore_journal.json"_s));
    }

    // While a journal stands that cannot be read, no incoming folder goes.
    void anUnreadableJournalKeepsEveryIncomingFolder()
    {
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        // Cut short on purpose: the file exists but does not parse, so it cannot tell which
        // incoming folder is still needed.
        writeTestFile(root + u"/.norvelle/restore_journal.json"_s, "{not json");
        const QString incoming = root + u"/.norvelle/restore-incoming-0A1B"_s;
        writeTestFile(incoming + u"/item-1/第1章.md"_s, "旧");
        const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-60);
        QVERIFY(setChanged(incoming, cutoff.addSecs(-3600)));
        sweepStagingLeftovers({root, QString()}, cutoff);
        QVERIFY(QFileInfo::exists(incoming + u"/item-1/第1章.md"_s));
    }

    // A folder the writer picked is swept at its next use of what a writer
    // a kill cut off left there (no open looks there): an import's or a
    // restore's destination loses old unpack folders, and nothing else.
    void aPickedFolderIsSweptAtItsNextUse_data()
    {
        QTest::addColumn<QString>("use");
        QTest::newRow("an import") << u"import"_s;
        QTest::newRow("a restore as a new project") << u"restore"_s;
    }
    void aPickedFolderIsSweptAtItsNextUse()
    {
        QFETCH(QString, use);
        QTemporaryDir picked;
        // An hour before the process began, so these folders cannot belong to a writer running
        // now.
        const QDateTime beforeThisProcess = processStartTime().addSecs(-3600);
        const QStringList killed{u".import.norvelle-tmp-0123456789ab"_s, u".restore.norvelle-tmp-0123456789ab"_s};
        for (const QString &name : killed) {
            writeTestFile(picked.filePath(name + u"/书稿/01_正文卷/第1章.md"_s), "半");
            QVERIFY(setChanged(picked.filePath(name), beforeThisProcess));
        }
        // Another hidden folder, and one of this process's own: they stay.
        writeTestFile(picked.filePath(u".import.keep/x.md"_s), "x");
        // Just as old as the two leftovers, so its name is what keeps it.
        QVERIFY(setChanged(picked.filePath(u".import.keep"_s), beforeThisProcess));
        // Has the full form of a leftover's name but is written now, so its age is what keeps it.
        writeTestFile(picked.filePath(u".import.norvelle-tmp-fedcba987654/x.md"_s), "x");

        VaultFixture vault;
        vault.writeText(u".norvelle/project.json"_s, u"{}"_s);
        vault.writeText(u"01_正文卷/第1章_开端.md"_s, u"雨夜。"_s);
        BackupTopic &backup = vault.model().backup();
        // The archive and the backup folder go here, outside the picked folder, so they do not add
        // to the entries counted at the end.
        QTemporaryDir out;
        if (use == u"import") {
            const QString zip = out.filePath(u"包.zip"_s);
            QVERIFY(makeZipArchive(vault.root(), zip));
            QVERIFY(importProjectMigrationArchive(zip, picked.path()));
        } else {
            backup.backupFolderPath = out.filePath(u"备份"_s);
            std::optional<BackupResult> made;
            // The result comes through a callback, so the test waits for it. The outer optional
            // says that it came, the inner value whether the backup succeeded and, if so, the path
            // used below.
            backup.createBackup(NORVELLEBackupKind::manual, [&made](const BackupResult &zip) { made = zip; });
            QTRY_VERIFY_WITH_TIMEOUT(made.has_value(), 20000);
            QVERIFY(*made);
            // The restore asks twice, first for the backup and then for the destination. Both
            // answers have to be queued in that order before it starts.
            vault.prompt().answerOpen(QStringList{**made});
            vault.prompt().answerOpen(QStringList{picked.path()});
            backup.restoreBackupAsNewProject();
            QTRY_VERIFY_WITH_TIMEOUT(!backup.isRestoreRunning(), 20000);
            QVERIFY2(backup.restoreStatus().startsWith(u"已恢复为新项目："_s), qPrintable(backup.restoreStatus()));
        }
        // The names begin with a dot, so without QDir::Hidden the list would leave them out and
        // the checks for the killed ones would pass for nothing.
        const QStringList left = QDir(picked.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : killed)
            QVERIFY2(!left.contains(name), qPrintable(left.join(u", "_s)));
        QVERIFY(left.contains(u".import.keep"_s));
        QVERIFY(left.contains(u".import.norvelle-tmp-fedcba987654"_s));
        // The two folders that stay, and the one project the import or restore put there.
        QCOMPARE(left.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestStagingLeftovers)
#include "tst_staging_leftovers.moc"
