/*
 * Checks backup settings through whole application models rather than isolated helpers. Stored
 * values flow from the preference store into BackupTopic at construction, and a preferences save
 * followed by a restart sends them the other way. The remaining tests use a vault fixture to
 * decide which paths count as inside the vault, then drive the folder chooser with prepared
 * answers to its prompt. Each test body builds its own app or fixture, so data rows share no
 * state.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "backup/BackupTopic.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// The backup policy is read at start-up, each key only when stored and the
// numbers clamped, and written at the end of every preferences save.
class TestBackupSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The three inputs of a row move together, so one row probes the same side of all three
    // ranges: 15 to 1440, 1000 to 500000 and 1 to 100. For example, a stored interval of 100000
    // must load as 1440.
    void storedNumbersAreClamped_data()
    {
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<qint64>("retention");
        QTest::addColumn<int>("expectedInterval");
        QTest::addColumn<int>("expectedThreshold");
        QTest::addColumn<int>("expectedRetention");
        // These values differ from the defaults 60, 10000 and 10, so falling back to the defaults
        // would not pass for keeping a valid value.
        QTest::newRow("inside") << qint64(90) << qint64(20000) << qint64(5) << 90 << 20000 << 5;
        QTest::newRow("below") << qint64(1) << qint64(10) << qint64(0) << 15 << 1000 << 1;
        QTest::newRow("above") << qint64(100000) << qint64(9999999) << qint64(1000) << 1440 << 500000 << 100;
        QTest::newRow("negative") << qint64(-5) << qint64(-5) << qint64(-5) << 15 << 1000 << 1;
    }

    void storedNumbersAreClamped()
    {
        QFETCH(qint64, interval);
        QFETCH(qint64, threshold);
        QFETCH(qint64, retention);
        // The values go in through the constructor's callback because the model reads them while
        // starting; writing them afterwards would leave the defaults in place.
        TestApp app([&](PreferenceStore &p) {
            p.setValue(u"tovi.backup.intervalMinutes"_s, interval);
            p.setValue(u"tovi.backup.changedCharacterThreshold"_s, threshold);
            p.setValue(u"tovi.backup.retentionCount"_s, retention);
        });
        QFETCH(int, expectedInterval);
        QFETCH(int, expectedThreshold);
        QFETCH(int, expectedRetention);
        QCOMPARE(app->backup().backupIntervalMinutes(), expectedInterval);
        QCOMPARE(app->backup().backupChangedCharacterThreshold(), expectedThreshold);
        QCOMPARE(app->backup().backupRetentionCount(), expectedRetention);
    }

    void absentKeysKeepTheDefaults()
    {
        TestApp app;
        BackupTopic &backup = app->backup();
        QCOMPARE(backup.backupFolderPath(), QString());
        QVERIFY(backup.automaticBackupsEnabled());
        QCOMPARE(backup.backupIntervalMinutes(), 60);
        QCOMPARE(backup.backupChangedCharacterThreshold(), 10000);
        QCOMPARE(backup.backupRetentionCount(), 10);
        QCOMPARE(backup.latestBackupAt(), std::nullopt);
        QCOMPARE(backup.backupStatus(), u"未创建备份"_s);
    }

    void everyPreferencesSaveWritesThePolicy()
    {
        TestApp app;
        BackupTopic &backup = app->backup();
        // The trailing space has to survive the round trip: the reload compares with it, so
        // trimming on save or load would fail.
        backup.backupFolderPath = u"/备份 "_s;
        backup.automaticBackupsEnabled = false;
        backup.backupIntervalMinutes = 5;
        backup.backupRetentionCount = 30;
        backup.includeResearchOriginalsInBackups = true;
        backup.lastBackupCoreCharacterCount = 4321;
        const QDateTime at(QDate(2025, 6, 1), QTime(9, 30));
        backup.latestBackupAt = at;
        backup.latestBackupURL = u"/备份/长夜_20250601_093000_manual_4321字.zip"_s;
        app->preferences().savePreferences();
        QCOMPARE(backup.backupIntervalMinutes(), 15); // clamped in place

        // A second model has none of the first one's memory, so what it reports must have come
        // through the store. The reference below points into it, so it has to stay alive until the
        // last check.
        const std::unique_ptr<AppModel> later = app.restart();
        const BackupTopic &loaded = later->backup();
        QCOMPARE(loaded.backupFolderPath(), u"/备份 "_s);
        QVERIFY(!loaded.automaticBackupsEnabled());
        QCOMPARE(loaded.backupIntervalMinutes(), 15);
        QCOMPARE(loaded.backupRetentionCount(), 30);
        QVERIFY(loaded.includeResearchOriginalsInBackups());
        QVERIFY(!loaded.uploadBackupsToWebDAV());
        QCOMPARE(loaded.lastBackupCoreCharacterCount(), 4321);
        QCOMPARE(loaded.latestBackupAt(), std::optional<QDateTime>(at));
        QCOMPARE(loaded.latestBackupURL(), u"/备份/长夜_20250601_093000_manual_4321字.zip"_s);
        // No status was set before saving; the expected text is a fixed prefix plus the last path
        // component of the latest backup's location.
        QCOMPARE(loaded.backupStatus(), u"最近备份：长夜_20250601_093000_manual_4321字.zip"_s);
    }

    // The vault test behind the backup folder's refusal: the vault folder and
    // what lies below it, by the written path or through a link.
    void insideTheVault_data()
    {
        QTest::addColumn<QString>("path"); // "<vault>" and "<outside>" stand for the two folders
        QTest::addColumn<bool>("inside");
        QTest::newRow("the vault itself") << u"<vault>"_s << true;
        // A path that does not exist has no canonical form in Qt, so resolving the whole path at
        // once cannot settle this row.
        QTest::newRow("a folder below, not made yet") << u"<vault>/备份/新"_s << true;
        QTest::newRow("with a trailing slash and a dot") << u"<vault>/./备份/"_s << true;
        // A bare string prefix test would accept this one, since the root's text is followed
        // directly by "-副本" instead of a separator.
        QTest::newRow("a sibling named like the vault") << u"<vault>-副本"_s << false;
        // The written path does not start with the vault root, so only resolving the link reveals
        // where it leads.
        QTest::newRow("a link into the vault") << u"<outside>/进 vault/备份"_s << true;
        QTest::newRow("a plain folder outside") << u"<outside>/备份"_s << false;
        // The text begins with the root but names its sibling, so ".." has to be folded before
        // comparing.
        QTest::newRow("up and out again") << u"<vault>/../外面"_s << false;
    }
    void insideTheVault()
    {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        VaultFixture vault;
        QTemporaryDir outside;
        QVERIFY(QFile::link(vault.root(), outside.filePath(u"进 vault"_s)));
        path.replace(u"<vault>"_s, vault.root()).replace(u"<outside>"_s, outside.path());
        QCOMPARE(vault.vault().isInsideVault(path), inside);
    }

    void nothingIsInsideWithoutAVault()
    {
        VaultFixture vault;
        // An empty root is a prefix of every string, so the missing root must be ruled out before
        // any comparison.
        vault.vault().projectRoot = QString();
        QVERIFY(!vault.vault().isInsideVault(u"/"_s));
        QVERIFY(!vault.vault().isInsideVault(vault.root()));
        // Restoring the root first leaves the flag as the only reason for a negative answer.
        vault.vault().projectRoot = vault.root();
        vault.vault().hasProjectRootConfigured = false;
        QVERIFY(!vault.vault().isInsideVault(vault.root() + u"/备份"_s));
    }

    // The folder choice: a folder in the vault refused, one outside made
    // and saved, a cancelled panel or an unusable folder changes nothing.
    void chooseBackupFolder_data()
    {
        QTest::addColumn<QString>("chosen"); // under the fixture's folder; "-": cancelled
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("accepted");
        const QString refusal = u"不能把备份文件夹放在当前 vault 内，避免递归打包和误删。"_s;
        QTest::newRow("cancelled") << u"-"_s << u"未创建备份"_s << false;
        // The rows name the vault folder literally, relative to its parent, so they hold only
        // while the fixture's root is called 书稿.
        QTest::newRow("the vault itself") << u"书稿"_s << refusal << false;
        QTest::newRow("the vault with a trailing slash") << u"书稿/"_s << refusal << false;
        QTest::newRow("below the vault") << u"书稿/01_正文卷/备份"_s << refusal << false;
        QTest::newRow("a sibling named like the vault") << u"书稿-备份/新的"_s << u"备份文件夹已设置"_s << true;
        // A directory cannot be made beneath a regular file, which forces the creation failure.
        // The expected status ends in a colon because a reason follows it.
        QTest::newRow("parent is a file") << u"挡住/备份"_s << u"备份文件夹不可用："_s << false;
    }

    void chooseBackupFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, status);
        QFETCH(bool, accepted);
        VaultFixture vault;
        const QString base = QFileInfo(vault.root()).path();
        writeTestFile(base + u"/挡住"_s, "a file");
        BackupTopic &backup = vault.model().backup();
        const QString before = base + u"/旧备份"_s;
        // Set in memory without saving, so a rejected choice can be checked twice: this value must
        // remain and the store must still be empty.
        backup.backupFolderPath = before;
        if (chosen == u"-")
            vault.prompt().answerOpen(std::nullopt);
        else
            vault.prompt().answerOpen(QStringList{base + u'/' + chosen});
        // The answer has to be queued before this call, since the results are checked as soon as
        // it returns.
        backup.chooseBackupFolder();

        QCOMPARE(vault.prompt().asked().size(), 1);
        QCOMPARE(vault.prompt().asked().first().title, u"选择 Norvelle 本地备份文件夹"_s);
        QVERIFY(backup.backupStatus().startsWith(status));
        const QString stored = vault.preferences().string(u"tovi.backup.folderPath"_s).value_or(QString());
        if (accepted) {
            const QString folder = QDir::cleanPath(base + u'/' + chosen);
            QCOMPARE(backup.backupFolderPath(), folder);
            QVERIFY(QFileInfo(folder).isDir());
            QCOMPARE(stored, folder);
        } else {
            QCOMPARE(backup.backupFolderPath(), before);
            QVERIFY(stored.isEmpty());
            // In the row below the vault, this shows that refusal comes before the folder is
            // created.
            QVERIFY(!QFileInfo::exists(vault.root() + u"/01_正文卷/备份"_s));
        }
        // A full-width colon marks the failure row, where a prefix match alone would accept an
        // empty reason.
        if (status.endsWith(u'：'))
            QVERIFY(backup.backupStatus().size() > status.size());
    }
};

// Runs on a core application without a GUI, which suffices because the fixture's prompt supplies
// the panel's answers.
QTEST_GUILESS_MAIN(TestBackupSettings)
#include "tst_backup_settings.moc"
