/*
 * Starts the application on a fresh data folder and checks the record it keeps of software
 * updates. A start compares its version and build with those in the preferences; when they differ
 * or are absent, it appends a line to a JSON log, writes the same object to latest.json, stores
 * the new values and sets two status texts. The tests prepare preferences, log or folders first,
 * since the check has already run when the TestApp constructor returns, and then read the log and
 * the statuses.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "app/AppPaths.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "backup/UpdateContinuity.h"
#include "platform/PreferenceStore.h"
#include "support/AppDataHome.h"
#include "support/TestApp.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

QString logFile()
{
    return appSupportDirectory() + u"/update_continuity/continuity_log.jsonl"_s;
}

// Reads the log as one JSON object per line. A single line that does not parse, or is no object,
// empties the whole result, so a damaged log fails the size checks instead of passing with the
// lines that were readable.
QList<QJsonObject> logLines()
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : readTestFile(logFile()).split('\n')) {
        // A log that ends in a newline splits into one piece more than it has lines: "{}\n" gives
        // "{}" and an empty piece.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return {};
        lines.append(document.object());
    }
    return lines;
}

} // namespace

class TestUpdateContinuity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so a log left
    // by one does not count in the next.
    void init()
    {
        QVERIFY(useFreshApplicationFolder(m_data));
    }

    void firstStartRecordsAndSecondStartDoesNothing()
    {
        TestApp app;
        const QList<QJsonObject> lines = logLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().value(u"previousAppVersion").toString(), u"首次启动或旧版未记录"_s);
        QCOMPARE(lines.first().value(u"projectRootPath").toString(), u"未选择小说 Vault"_s);
        // With no vault chosen three entries are captured; with one the list grows to 27, as
        // theVaultFolderDecidesTheStatus checks.
        QCOMPARE(lines.first().value(u"capturedFiles").toArray().size(), 3);
        // These two values are what the next start compares itself with; the restart below stays
        // quiet because they match.
        QCOMPARE(app.preferences().string(u"tovi.update.lastLaunchedVersion"_s), appShortVersionString());
        QCOMPARE(app.preferences().string(u"tovi.update.lastLaunchedBuild"_s), appBuildString());
        QCOMPARE(app->backup().softwareMigrationStatus(), u"已记录软件更新连续性；尚未选择小说 Vault"_s);
        QCOMPARE(app->backup().migrationStatus(), u"软件更新连续性已记录"_s);
        QVERIFY(QFileInfo::exists(appSupportDirectory() + u"/skills/norvelle-deai-core/去AI化基础规则.md"_s));
        QVERIFY(QFileInfo::exists(appSupportDirectory() + u"/skills/norvelle-common-growth/通用成长规则.md"_s));
        QCOMPARE(
            QJsonDocument::fromJson(readTestFile(appSupportDirectory() + u"/update_continuity/latest.json"_s)).object(),
            lines.first());

        // Taken before the restart, so the raw bytes can be compared: a line added or rewritten
        // would show.
        const QByteArray log = readTestFile(logFile());
        const QString checkedAt = app.preferences().string(u"tovi.update.lastContinuityCheckAt"_s).value_or(QString());
        auto again = app.restart();
        QCOMPARE(readTestFile(logFile()), log);
        // The status text is not carried over from the first run. A start that skips the check
        // shows the default, which tells it apart from one that ran it again.
        QCOMPARE(again->backup().migrationStatus(), u"未导出迁移包"_s);
        QCOMPARE(app.preferences().string(u"tovi.update.lastContinuityCheckAt"_s), checkedAt);
    }

    // The check ran before a vault was chosen; opening one later makes the
    // line of 软件迁移 name it, and a later action's line is left alone.
    void aVaultOpenedAfterTheCheckIsNamed()
    {
        TestApp app;
        QCOMPARE(app->backup().softwareMigrationStatus(), u"已记录软件更新连续性；尚未选择小说 Vault"_s);
        QTemporaryDir folder;
        const QString vault = folder.filePath(u"雨夜"_s);
        QVERIFY(QDir().mkpath(vault));
        // The second argument is a status text for the switch itself; the migration line checked
        // next is changed as a consequence of the switch.
        QVERIFY(app->vault().switchVault(vault, u"已打开小说 Vault"_s));
        QCOMPARE(app->backup().softwareMigrationStatus(), u"已记录软件更新连续性；当前小说 Vault：雨夜"_s);
        QCOMPARE(app->backup().migrationStatus(), u"软件更新连续性已记录"_s);

        // Stands for a later action that has set the line. The next switch may replace the check's
        // own text, but not this one.
        app->backup().softwareMigrationStatus = u"已导入软件迁移包；API Key 和密码需在本机重新填写"_s;
        const QString other = folder.filePath(u"晴天"_s);
        QVERIFY(QDir().mkpath(other));
        QVERIFY(app->vault().switchVault(other, u"已打开小说 Vault"_s));
        QCOMPARE(app->backup().softwareMigrationStatus(), u"已导入软件迁移包；API Key 和密码需在本机重新填写"_s);
    }

    // In each row just one of the two stored values differs from the running application or is
    // absent, so either alone has to be enough to run the check.
    void aChangedVersionOrBuildRunsTheCheck_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::newRow("other build") << appShortVersionString() << u"1"_s;
        QTest::newRow("other version") << u"0.0.1"_s << appBuildString();
        QTest::newRow("build never recorded") << appShortVersionString() << QString();
    }
    void aChangedVersionOrBuildRunsTheCheck()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        // An earlier line in the log shows that the check appends: two lines afterwards, with this
        // one still first.
        writeTestFile(logFile(), "{\"earlier\":true}\n");
        TestApp app([&](PreferenceStore &preferences) {
            preferences.setValue(u"tovi.update.lastLaunchedVersion"_s, version);
            // An empty build in the row means that the key is not stored at all, which the record
            // then reports with its first-start text.
            if (!build.isEmpty())
                preferences.setValue(u"tovi.update.lastLaunchedBuild"_s, build);
        });
        const QList<QJsonObject> lines = logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().value(u"earlier").toBool());
        QCOMPARE(lines.last().value(u"previousAppVersion").toString(), version);
        QCOMPARE(lines.last().value(u"previousBuild").toString(), build.isEmpty() ? u"首次启动或旧版未记录"_s : build);
    }

    void theVaultFolderDecidesTheStatus()
    {
        QTemporaryDir folder;
        const QString vault = folder.filePath(u"雨夜"_s);
        QVERIFY(QDir().mkpath(vault));
        // The callback fills the preferences before the application starts, so the check already
        // finds a vault path.
        TestApp present([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, vault); });
        QCOMPARE(present->backup().softwareMigrationStatus(), u"正常软件更新无需迁移包；已继承旧记录：雨夜"_s);
        QCOMPARE(present->backup().migrationStatus(), u"软件更新连续性已确认"_s);
        QVERIFY(QFileInfo(vault + u"/.norvelle/research/items"_s).isDir());
        QVERIFY(QFileInfo(vault + u"/skills"_s).isDir());
        const QJsonObject record = logLines().last();
        QVERIFY(record.value(u"projectRootExists").toBool());
        const QJsonArray captured = record.value(u"capturedFiles").toArray();
        // Index 26 is the last of the 27 entries. It is recorded as not existing, although the
        // skills folder is there by now, so the capture has to run before the folders are made.
        QCOMPARE(captured.size(), 27);
        // Captured before the folders were made: the research index folder was not there yet.
        QCOMPARE(captured.at(26).toObject().value(u"label").toString(), u"本书 Skills"_s);
        QVERIFY(!captured.at(26).toObject().value(u"exists").toBool());
        QVERIFY(!captured.at(26).toObject().contains(u"byteSize"));

        // Removes the log of the first start, so the lines read below come from the second one.
        QDir(appSupportDirectory()).removeRecursively();
        const QString gone = folder.filePath(u"搬走了"_s);
        TestApp missing([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, gone); });
        QCOMPARE(missing->backup().softwareMigrationStatus(),
                 u"已记录软件更新连续性；旧 Vault 路径不存在，请重新打开项目"_s);
        QCOMPARE(missing->backup().migrationStatus(), u"软件更新连续性待确认"_s);
        // The count is the same for a vault that is gone: a path is listed whether or not
        // something is there.
        QCOMPARE(logLines().last().value(u"capturedFiles").toArray().size(), 27);
    }

    void anUnwritableFolderIsReportedAndRetried()
    {
        // The application folder cannot be made: a file stands where it should be.
        QDir(m_data.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_data.path()));
        writeTestFile(appSupportDirectory(), "not a folder");
        TestApp app;
        QVERIFY(app->backup().softwareMigrationStatus().startsWith(u"软件更新连续性检查失败："_s));
        QCOMPARE(app->backup().migrationStatus(), u"软件更新连续性检查失败"_s);
        // The version is not stored when the check fails. Were it stored, the next start would
        // find a match and skip the retry.
        QVERIFY(!app.preferences().contains(u"tovi.update.lastLaunchedVersion"_s));
        // Clears the way, so that the folder can be made at the restart.
        QFile::remove(appSupportDirectory());
        auto again = app.restart();
        QCOMPARE(again->backup().migrationStatus(), u"软件更新连续性已记录"_s);
    }

private:
    // Lives as long as the test object, so all tests share one path; init() gives each a fresh
    // application folder.
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestUpdateContinuity)
#include "tst_update_continuity.moc"
