/*
 * Checks how a backup ZIP is copied to a WebDAV server: the text and answers of the confirmation,
 * the upload itself, and what the status line and task list say afterwards. The text checks call
 * free functions directly, while the upload checks drive a TestApp whose topics share one WebDAV
 * configuration and one scripted prompt. Prompt answers have to be queued before the call that
 * asks for them. An upload goes on after the call has returned, so its outcome is awaited through
 * the status text or the busy flag before files, request logs and tasks are inspected.
 */
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include "ai/gateway/NetworkErrors.h"
#include "backup/BackupTopic.h"
#include "backup/WebDAVConfirmation.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestApp.h"
#include "support/WebDAVServer.h"
#include "tasks/TaskCenterTopic.h"
#include "tasks/TaskRecords.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Distinctive enough to be searched for in status texts and task errors, where it must not turn
// up.
const QString kPassword = u"pw-秘密-7731"_s;
// The non-ASCII part has to survive unchanged in the dry-run text, the status, the task title and
// the remote path, which are all compared with this same constant.
const QString kZipName = u"Norvelle_备份_20261228_101500.zip"_s;

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data", so a row's
// columns and the QFETCH lines in its partner must agree in name and type.
class TestBackupCopyUpload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dryRunText()
    {
        // Sizes use decimal units: 12,400,000 / 1,000,000 gives 12.4 MB, where a binary division
        // would give about 11.8. The folder is passed complete, with its Backups part, since this
        // function does not add one.
        QCOMPARE(webDAVDryRunText(kZipName, 12'400'000, u"书稿/Backups"_s, u"备份 ZIP 副本"_s),
                 u"Dry run：尚未上传，确认后才会执行一次 PUT。\n"
                 "类型：备份 ZIP 副本\n"
                 "文件：Norvelle_备份_20261228_101500.zip\n"
                 "大小：12.4 MB\n"
                 "远端目录：书稿/Backups\n"
                 "\n"
                 "WebDAV 只上传这个 ZIP 副本，不会把正在写的 vault 变成实时同步盘，也不会删除远端文件。"
                 "API Key、Brave Search API Key 和 WebDAV 密码不会进入 ZIP。"_s);
    }

    void dryRunShowsTheFolderAsStored_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown");
        // Blanks and slashes are removed only at the ends; the slash between the two folder names
        // stays.
        QTest::newRow("slashes at both ends") << u" /书稿/迁移/ "_s << u"书稿/迁移"_s;
        QTest::newRow("empty") << QString() << u"Norvelle"_s;
        // Trimming leaves nothing here, so the default folder applies just as for an empty
        // setting.
        QTest::newRow("blanks and slashes") << u" // \n"_s << u"Norvelle"_s;
    }
    void dryRunShowsTheFolderAsStored()
    {
        QFETCH(QString, folder);
        QFETCH(QString, shown);
        // Index 4 is the folder line, after the heading, type, file and size lines. A new line
        // above it in the dry-run text would shift this index.
        const QStringList lines = webDAVDryRunText(u"a.zip"_s, 0, folder, u"迁移包副本"_s).split(u'\n');
        QCOMPARE(lines.at(4), u"远端目录："_s + shown);
    }

    void confirmationAnswers_data()
    {
        QTest::addColumn<QString>("answer"); // a button title, or empty for Esc / closing the alert
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("upload") << u"上传副本"_s << true;
        QTest::newRow("cancel") << u"取消"_s << false;
        QTest::newRow("Esc or closing") << QString() << false;
    }
    void confirmationAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, confirmed);
        ScriptedUserPrompt prompt;
        // With no answer queued, the scripted prompt stands for an alert dismissed by Esc, which
        // has to count as a refusal.
        if (!answer.isEmpty())
            prompt.answerAlert(answer);
        QCOMPARE(confirmWebDAVUpload(prompt, kZipName, 2048, u"Norvelle/Backups"_s, u"备份 ZIP 副本"_s), confirmed);
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().at(0).title, u"确认上传 WebDAV 副本？"_s);
        // The alert must show exactly the dry-run text for the same arguments, so the user
        // confirms what will really be sent.
        QCOMPARE(prompt.asked().at(0).message, webDAVDryRunText(kZipName, 2048, u"Norvelle/Backups"_s, u"备份 ZIP 副本"_s));
        QCOMPARE(prompt.asked().at(0).buttons, (QStringList{u"上传副本"_s, u"取消"_s}));
    }

    // One backup copy against Apache's mod_dav, from the call to its last line.
    void uploadBackupCopy_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ask");
        QTest::addColumn<QString>("answer"); // button title; empty: Esc
        QTest::addColumn<QString>("server"); // "up", "down", "zip gone" (removed after the confirmation)
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("stored"); // remote path of the copy; empty: nothing stored

        const QString failed = u"本地备份完成，远端失败："_s;
        // This local string hides the static function of the same name within this slot. Both must
        // build the same text, because the test compares a row's status with the function's result
        // to decide which checks apply.
        const QString uploaded = u"备份副本已上传："_s + kZipName;
        QTest::newRow("confirmed") << QString() << kPassword << true << u"上传副本"_s << u"up"_s << uploaded
                                   << u"Norvelle/Backups/"_s + kZipName;
        QTest::newRow("folder with slashes and a blank")
            << u"/书稿/ "_s << kPassword << true << u"上传副本"_s << u"up"_s << uploaded << u"书稿/Backups/"_s + kZipName;
        QTest::newRow("automatic: no dry run") << QString() << kPassword << false << QString() << u"up"_s << uploaded
                                               << u"Norvelle/Backups/"_s + kZipName;
        QTest::newRow("declined") << QString() << kPassword << true << u"取消"_s << u"up"_s
                                  << u"已取消上传备份副本，本地备份仍保留。"_s << QString();
        QTest::newRow("alert closed") << QString() << kPassword << true << QString() << u"up"_s
                                      << u"已取消上传备份副本，本地备份仍保留。"_s << QString();
        // Asking is requested, yet no alert is expected: an incomplete configuration ends the call
        // before the prompt.
        QTest::newRow("no password") << QString() << QString() << true << QString() << u"up"_s
                                     << u"备份已在本地完成；WebDAV 未完整配置。"_s << QString();
        QTest::newRow("wrong password") << QString() << u"wrong"_s << false << QString() << u"up"_s
                                        << failed + u"WebDAV 返回 HTTP 401："_s + httpStatusPhrase(401) << QString();
        // The expected reason is built with the application's own error mapping, so the row checks
        // that a refused connection is reported through it without repeating its wording.
        QTest::newRow("server down")
            << QString() << kPassword << false << QString() << u"down"_s
            << failed + *networkErrorMessage(TransferError::fromNetworkError(QNetworkReply::ConnectionRefusedError, {}),
                                             u"WebDAV"_s)
            << QString();
        // Only the fixed beginning of the status is given. The test recognises this exact value
        // and then checks for the beginning plus the ZIP name, not for the whole text.
        QTest::newRow("ZIP gone after the confirmation")
            << QString() << kPassword << true << u"上传副本"_s << u"zip gone"_s << failed << QString();
    }
    void uploadBackupCopy()
    {
        QFETCH(QString, folder);
        QFETCH(QString, password);
        QFETCH(bool, ask);
        QFETCH(QString, answer);
        QFETCH(QString, server);
        QFETCH(QString, status);
        QFETCH(QString, stored);
        if (!WebDAVServer::isAvailable())
            QSKIP("needs apache2 (apache2-bin)");
        WebDAVServer dav({u"writer"_s, kPassword, false});
        QVERIFY2(dav.start(), qPrintable(dav.error()));

        TestApp app;
        const QString zip = app.tempPath(kZipName);
        // The pattern runs through 0 to 252 before repeating, as 7 and 253 share no factor: index
        // 36 gives 252 and index 37 gives 259 % 253 = 6. Zero bytes and bytes above 127 are
        // included, so a copy treated as text or cut short would differ.
        QByteArray bytes(200'000, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7) % 253);
        writeTestFile(zip, bytes);

        WebDAVTopic &webDAV = app->webDAV();
        QTcpServer closed;
        if (server == u"down") {
            // A port that was free a moment ago and is closed now.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            // The port must be read before close(), because serverPort() returns 0 once the socket
            // no longer listens.
            webDAV.webDAVBaseURL = u"http://127.0.0.1:"_s + QString::number(closed.serverPort());
            closed.close();
        } else {
            webDAV.webDAVBaseURL = dav.baseURL().toString();
        }
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = password;
        webDAV.webDAVRemoteFolder = folder;
        if (!answer.isEmpty())
            app.prompt().answerAlert(answer);

        app->backup().uploadBackupCopy(zip, ask);
        // The file disappears after the call has returned but before this thread's event loop runs
        // again, which places the loss between the confirmation and the end of the upload.
        if (server == u"zip gone")
            QVERIFY(QFile::remove(zip));
        // For rows in which an upload starts, the progress text must already be set when the call
        // returns. The other rows never show it.
        if (status == uploaded(kZipName) || status.startsWith(u"本地备份完成"))
            QCOMPARE(webDAV.webDAVStatus(), u"正在上传备份副本..."_s);
        if (status == u"本地备份完成，远端失败："_s)
            QTRY_VERIFY_WITH_TIMEOUT(webDAV.webDAVStatus().startsWith(status) && webDAV.webDAVStatus().contains(kZipName),
                                     15000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(webDAV.webDAVStatus(), status, 15000);

        // An empty password suppresses the alert even when asking was requested, so both
        // conditions decide the expected count.
        const bool asked = ask && !password.isEmpty();
        QCOMPARE(app.prompt().asked().size(), asked ? 1 : 0);
        if (asked) {
            const QString dryRun = app.prompt().asked().at(0).message;
            QVERIFY(dryRun.contains(u"类型：备份 ZIP 副本\n文件："_s + kZipName));
            QVERIFY(dryRun.contains(u"远端目录："_s + (folder.isEmpty() ? u"Norvelle"_s : u"书稿"_s) + u"/Backups"_s));
        }
        if (!stored.isEmpty())
            QCOMPARE(readTestFile(dav.storedFile(stored)), bytes);
        const QStringList log = dav.requestLog();
        // A rejected upload may still leave requests in the log, such as one answered with 401.
        // The check is therefore that no PUT was answered with 201, not that the log is empty.
        if (stored.isEmpty())
            QVERIFY2(std::none_of(log.cbegin(), log.cend(), [](const QString &line) { return line.endsWith(u" 201"_s) && line.startsWith(u"PUT"_s); }),
                     qPrintable(log.join(u'\n')));
        // Declined or unconfigured uploads must not contact the server at all, not even to prepare
        // the folder.
        if (status.startsWith(u"已取消") || status.startsWith(u"备份已在本地完成"))
            QCOMPARE(log, QStringList());
        // The local backup stays whatever happened remotely.
        QCOMPARE(QFile::exists(zip), server != u"zip gone");
        QVERIFY(!webDAV.webDAVStatus().contains(kPassword));

        // An upload that ran is a task of the task center: a failed one is
        // counted among the failed tasks, with its reason.
        const QList<NORVELLETaskRecord> &tasks = app->taskCenter().taskCenter().tasks;
        const bool ran = status == uploaded(kZipName) || status.startsWith(u"本地备份完成");
        // There is no waiting here: the task has to be recorded by the time the final status is
        // visible.
        QCOMPARE(tasks.size(), ran ? 1 : 0);
        if (!ran)
            return;
        const NORVELLETaskRecord &task = tasks.first();
        QCOMPARE(task.title, u"上传备份副本："_s + kZipName);
        QCOMPARE(task.model, u"WebDAV"_s);
        QCOMPARE(task.status, status == uploaded(kZipName) ? NORVELLETaskStatus::succeeded : NORVELLETaskStatus::failed);
        if (task.status == NORVELLETaskStatus::failed) {
            QCOMPARE(task.summary, u"备份副本上传失败"_s);
            // Needed before the next check, since endsWith() is true for an empty string.
            QVERIFY(!task.error.isEmpty());
            QVERIFY(webDAV.webDAVStatus().endsWith(task.error));
        }
        QVERIFY(!task.error.contains(kPassword));
    }

    void uploadLatestBackupCopy_data()
    {
        QTest::addColumn<QString>("latest"); // "none", "gone" or "present"
        QTest::newRow("no backup recorded") << u"none"_s;
        QTest::newRow("its file is gone") << u"gone"_s;
        QTest::newRow("present: asks first") << u"present"_s;
    }
    void uploadLatestBackupCopy()
    {
        QFETCH(QString, latest);
        TestApp app;
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = u"https://dav.example.org"_s;
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = kPassword;
        const QString zip = app.tempPath(kZipName);
        if (latest != u"none")
            app->backup().latestBackupURL = zip;
        if (latest == u"present")
            writeTestFile(zip, "PK");
        // A known text set just before the call, so that the rows without a usable file can show
        // that the WebDAV line was left alone.
        webDAV.webDAVStatus = u"WebDAV 已配置 · writer"_s;
        const QString backupLine = app->backup().backupStatus();
        // Queued for every row, though only the row with a file should use it. In the others the
        // count of zero alerts shows that the missing backup is noticed before asking.
        app.prompt().answerAlert(u"取消"_s);

        app->backup().uploadLatestBackupCopy();
        if (latest == u"present") {
            QCOMPARE(app.prompt().asked().size(), 1);
            QCOMPARE(webDAV.webDAVStatus(), u"已取消上传备份副本，本地备份仍保留。"_s);
            // A refusal is reported on the WebDAV line only; a missing backup, below, is reported
            // on the backup line only.
            QCOMPARE(app->backup().backupStatus(), backupLine);
        } else {
            QCOMPARE(app.prompt().asked().size(), 0);
            QCOMPARE(app->backup().backupStatus(), u"没有可上传的最近备份。"_s);
            QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 已配置 · writer"_s);
        }
    }

    // One copy at a time: a call while the first is still being sent asks
    // nothing and sends nothing; the flag falls when the PUT is answered.
    void aSecondUploadWhileOneRunsDoesNothing()
    {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.setResponder([](const RecordedHttpRequest &request) {
            ScriptedHttpResponse response;
            response.contentType = "text/plain";
            response.status = 201;
            // Only the PUT is held back. Other methods are answered at once, so any request sent
            // ahead of it can complete and the upload reaches the PUT.
            response.stall = request.method == "PUT";
            return response;
        });
        TestApp app;
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = server.url(u"/dav"_s).toString();
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = kPassword;
        const QString zip = app.tempPath(kZipName);
        writeTestFile(zip, "PK");
        app->backup().latestBackupURL = zip;
        app.prompt().answerAlert(u"上传副本"_s);
        // A second answer is ready so that a wrongly opened second alert would be accepted and
        // show up in the counts.
        app.prompt().answerAlert(u"上传副本"_s);
        BackupTopic &backup = app->backup();
        backup.uploadLatestBackupCopy();
        QVERIFY(backup.isUploadingBackupCopy());
        // The second attempts start only once the PUT has arrived and is being held, which
        // guarantees that they overlap with the first upload.
        QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty() && server.requests().last().method == "PUT", 20000);
        backup.uploadLatestBackupCopy();
        // This call skips the prompt, so the alert count could not reveal it; the number of PUTs
        // at the end does.
        backup.uploadBackupCopy(zip, false);
        QCOMPARE(app.prompt().asked().size(), 1);
        server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(!backup.isUploadingBackupCopy(), 20000);
        QCOMPARE(webDAV.webDAVStatus(), uploaded(kZipName));
        QVERIFY(server.roundTrip());
        int puts = 0;
        for (const RecordedHttpRequest &request : server.requests())
            puts += request.method == "PUT" ? 1 : 0;
        QCOMPARE(puts, 1);
    }

private:
    static QString uploaded(const QString &name) { return u"备份副本已上传："_s + name; }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBackupCopyUpload)
#include "tst_backup_copy_upload.moc"
