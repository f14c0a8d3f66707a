#include <atomic>
#include <climits>
#include <ctime>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupPolicy.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using BackupPolicy::AutomaticBackupStep;

Q_DECLARE_METATYPE(BackupPolicy::AutomaticBackupStep)

namespace {

constexpr int kNone = INT_MIN;
const QDateTime kNow(QDate(2026, 3, 1), QTime(21, 30, 0));

// Lets every count and delivery already started on the pool arrive.
void drainPool()
{
    taskThreadPool().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

QStringList zipsIn(const QString &folder)
{
    return QDir(folder).entryList({u"*.zip"_s}, QDir::Files, QDir::Name);
}

} // namespace

class TestBackupTrigger : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    QDateTime m_now = kNow;
    std::optional<Clock::Override> m_clock;

    QString backupFolder() const { return m_scratch.filePath(u"备份"_s); }

    // A vault with a chapter open and the backup folder set; the check's
    // decisions land in `steps`.
    void prepare(VaultFixture &vault, QList<AutomaticBackupStep> &steps)
    {
        BackupTopic &backup = vault.model().backup();
        backup.backupFolderPath = backupFolder();
        backup.automaticCheckObserver = [&steps](AutomaticBackupStep step) { steps.append(step); };
        QVERIFY(vault.openDocument(u"01_正文卷/第1章_开端.md"_s, u"雨夜。"_s));
    }

    static void typeAndSave(VaultFixture &vault, const QString &text)
    {
        EditorTopic &editor = vault.editor();
        editor.editorSourceTextDidChange(editor.currentEditorSourceText() + text);
        editor.saveCurrentFile();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
        m_clock.emplace([this] { return m_now; });
    }

    void init() { m_now = kNow; }
    void cleanup()
    {
        drainPool();
        QDir(backupFolder()).removeRecursively();
    }

    void decision_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<qint64>("recorded");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<int>("minutesSinceLatest"); // kNone: no backup recorded
        QTest::addColumn<int>("minutesSinceFailure"); // kNone: no failure
        QTest::addColumn<AutomaticBackupStep>("step");
        QTest::addColumn<qint64>("change");
        using S = AutomaticBackupStep;
        QTest::newRow("never backed up, any change") << 60 << 10000 << qint64(0) << qint64(3) << kNone << kNone
                                                     << S::backUp << qint64(3);
        QTest::newRow("no recorded count, not due") << 60 << 10000 << qint64(0) << qint64(3) << 10 << kNone
                                                    << S::waitForInterval << qint64(3);
        QTest::newRow("below the threshold") << 30 << 1000 << qint64(50000) << qint64(50400) << kNone << kNone
                                             << S::nothing << qint64(400);
        QTest::newRow("at the threshold, interval equal") << 30 << 1000 << qint64(50000) << qint64(51000) << 30
                                                          << kNone << S::backUp << qint64(1000);
        QTest::newRow("at the threshold, not due") << 30 << 1000 << qint64(50000) << qint64(51000) << 29 << kNone
                                                   << S::waitForInterval << qint64(1000);
        QTest::newRow("deleting counts like adding") << 30 << 1000 << qint64(50000) << qint64(48800) << 45 << kNone
                                                     << S::backUp << qint64(1200);
        QTest::newRow("interval 5 as 15, after 10") << 5 << 1000 << qint64(50000) << qint64(52000) << 10 << kNone
                                                    << S::waitForInterval << qint64(2000);
        QTest::newRow("interval 5 as 15, after 15") << 5 << 1000 << qint64(50000) << qint64(52000) << 15 << kNone
                                                    << S::backUp << qint64(2000);
        QTest::newRow("latest backup in the future") << 60 << 1000 << qint64(50000) << qint64(52000) << -120
                                                     << kNone << S::backUp << qint64(2000);
        QTest::newRow("failed within the interval") << 30 << 1000 << qint64(0) << qint64(52000) << kNone << 10
                                                    << S::nothing << qint64(52000);
        QTest::newRow("failed an interval ago") << 30 << 1000 << qint64(0) << qint64(52000) << kNone << 30
                                                << S::backUp << qint64(52000);
        QTest::newRow("failure stamped in the future") << 30 << 1000 << qint64(0) << qint64(52000) << kNone << -60
                                                       << S::backUp << qint64(52000);
    }

    void decision()
    {
        QFETCH(int, interval);
        QFETCH(int, threshold);
        QFETCH(qint64, recorded);
        QFETCH(qint64, current);
        QFETCH(int, minutesSinceLatest);
        QFETCH(int, minutesSinceFailure);
        BackupPolicy::AutomaticBackupFacts facts;
        facts.intervalMinutes = interval;
        facts.changedCharacterThreshold = threshold;
        facts.recordedCount = recorded;
        facts.currentCount = current;
        facts.now = kNow;
        if (minutesSinceLatest != kNone)
            facts.latestBackupAt = kNow.addSecs(-60 * qint64(minutesSinceLatest));
        if (minutesSinceFailure != kNone)
            facts.lastFailureAt = kNow.addSecs(-60 * qint64(minutesSinceFailure));
        const auto decision = BackupPolicy::decideAutomaticBackup(facts);
        QTEST(decision.step, "step");
        QTEST(decision.change, "change");
    }

    // Nothing to decide: the status stays and no count is started.
    void guardsLeaveEverything_data()
    {
        QTest::addColumn<QString>("guard");
        QTest::newRow("automatic backups off") << u"off"_s;
        QTest::newRow("folder blank") << u"blank"_s;
        QTest::newRow("no vault") << u"vault"_s;
    }

    void guardsLeaveEverything()
    {
        QFETCH(QString, guard);
        VaultFixture vault;
        QList<AutomaticBackupStep> steps;
        prepare(vault, steps);
        BackupTopic &backup = vault.model().backup();
        if (guard == u"off")
            backup.automaticBackupsEnabled = false;
        else if (guard == u"blank")
            backup.backupFolderPath = u" \n\t"_s;
        else
            vault.vault().hasProjectRootConfigured = false;
        typeAndSave(vault, u"风起。"_s);
        drainPool();
        QVERIFY(steps.isEmpty());
        QCOMPARE(backup.backupStatus(), u"未创建备份"_s);
        QVERIFY(!backup.isBackupRunning());
        QVERIFY(zipsIn(backupFolder()).isEmpty());
    }

    // The first save backs up in the background; the saves after it make no
    // second backup (the change below the threshold, then one above it
    // within the interval).
    void saveBacksUpOnceInTheBackground()
    {
        VaultFixture vault;
        QList<AutomaticBackupStep> steps;
        prepare(vault, steps);
        BackupTopic &backup = vault.model().backup();
        backup.backupChangedCharacterThreshold = 1000;
        std::atomic<int> written{0};
        backup.backupWorkerGate = [&written] { ++written; };

        typeAndSave(vault, u"风起。"_s);
        // The save has returned; the count and the backup come after it.
        QCOMPARE(backup.backupStatus(), u"未创建备份"_s);
        QVERIFY(!vault.editor().hasUnsavedWork());
        QTRY_VERIFY_WITH_TIMEOUT(backup.backupStatus().startsWith(u"已自动备份："_s), 20000);
        QCOMPARE(vault.model().shell().statusText(), u"自动备份完成"_s);
        const QStringList zips = zipsIn(backupFolder());
        QCOMPARE(zips.size(), 1);
        QVERIFY(zips.first().contains(u"_auto_"_s));
        QCOMPARE(backup.backupStatus(), u"已自动备份："_s + zips.first());
        QCOMPARE(qint64(backup.lastBackupCoreCharacterCount()), backup.estimateCoreCharacters(vault.root()));

        typeAndSave(vault, u"又"_s);
        QTRY_COMPARE(steps.size(), 2);
        QCOMPARE(steps.at(1), AutomaticBackupStep::nothing);
        QCOMPARE(backup.backupStatus(), u"已自动备份："_s + zips.first());

        m_now = kNow.addSecs(10 * 60);
        typeAndSave(vault, QString(1200, u'字'));
        QTRY_COMPARE(steps.size(), 3);
        QCOMPARE(steps.at(2), AutomaticBackupStep::waitForInterval);
        QCOMPARE(backup.backupStatus(), u"已累计约 1201 字变化，等待最小备份间隔。"_s);
        drainPool();
        QCOMPARE(written.load(), 1);
        QCOMPARE(zipsIn(backupFolder()).size(), 1);
    }

    // A failing backup is tried again only an interval after the failure;
    // its line stays meanwhile, and a manual backup is not held back.
    void failureWaitsAnInterval()
    {
        VaultFixture vault;
        QList<AutomaticBackupStep> steps;
        prepare(vault, steps);
        BackupTopic &backup = vault.model().backup();
        backup.backupIntervalMinutes = 5;
        writeTestFile(m_scratch.filePath(u"挡住"_s), "a file");
        backup.backupFolderPath = m_scratch.filePath(u"挡住/备份"_s);

        typeAndSave(vault, u"一"_s);
        QTRY_COMPARE(steps.size(), 1);
        QCOMPARE(steps.at(0), AutomaticBackupStep::backUp);
        QTRY_VERIFY(backup.backupStatus().startsWith(u"自动备份失败："_s));
        const QString failed = backup.backupStatus();
        QVERIFY(!backup.latestBackupAt());

        m_now = kNow.addSecs(14 * 60);
        typeAndSave(vault, u"二"_s);
        QTRY_COMPARE(steps.size(), 2);
        QCOMPARE(steps.at(1), AutomaticBackupStep::nothing);
        QCOMPARE(backup.backupStatus(), failed);

        m_now = kNow.addSecs(15 * 60);
        typeAndSave(vault, u"三"_s);
        QTRY_COMPARE(steps.size(), 3);
        QCOMPARE(steps.at(2), AutomaticBackupStep::backUp);
        QTRY_VERIFY(!backup.isBackupRunning());

        backup.backupFolderPath = backupFolder();
        backup.createManualBackup();
        QTRY_VERIFY_WITH_TIMEOUT(backup.backupStatus().startsWith(u"已创建手动备份："_s), 20000);
    }

    // A backup's own save of the open document runs the check, which then
    // starts nothing: one ZIP written, no decision taken.
    void backupsOwnSaveStartsNoSecond_data()
    {
        QTest::addColumn<NORVELLEBackupKind>("kind");
        QTest::newRow("manual") << NORVELLEBackupKind::manual;
        QTest::newRow("automatic") << NORVELLEBackupKind::automatic;
        QTest::newRow("before a restore") << NORVELLEBackupKind::preflight;
    }

    void backupsOwnSaveStartsNoSecond()
    {
        QFETCH(NORVELLEBackupKind, kind);
        VaultFixture vault;
        QList<AutomaticBackupStep> steps;
        prepare(vault, steps);
        BackupTopic &backup = vault.model().backup();
        std::atomic<int> written{0};
        backup.backupWorkerGate = [&written] { ++written; };
        vault.editor().editorSourceTextDidChange(u"雨夜。未存的一句。"_s);
        QVERIFY(vault.editor().hasUnsavedWork());

        std::optional<BackupResult> outcome;
        backup.createBackup(kind, [&outcome](const BackupResult &result) { outcome = result; });
        QVERIFY(!vault.editor().hasUnsavedWork());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
        QVERIFY(*outcome);
        drainPool();
        QCOMPARE(written.load(), 1);
        QVERIFY(steps.isEmpty());
        QCOMPARE(zipsIn(backupFolder()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBackupTrigger)
#include "tst_backup_trigger.moc"
