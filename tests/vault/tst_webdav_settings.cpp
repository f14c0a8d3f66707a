/*
 * Checks the WebDAV settings on their way from typed fields to storage and back. A save tidies the
 * address, user name and folder, hands the password to the keyring and writes the rest to the
 * preferences, with the folder also recorded in the vault. A load reads these back and asks the
 * keyring in the background, so the status line first shows a waiting text and the tests spin the
 * event loop for the answer. What the start-up load is meant to see has to be seeded before the
 * app is built. The connection test talks to a local Apache server and is skipped without one.
 */
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "ai/gateway/NetworkErrors.h"
#include "support/MemoryKeychain.h"
#include "support/TestApp.h"
#include "support/WebDAVServer.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Mixes ASCII and Chinese characters, so the searches for leaks in files have to compare its UTF-8
// bytes.
const QString kPassword = u"pw-秘密-7731"_s;

} // namespace

// The class has no fields: what a slot needs it builds on its own stack, so the slots can run
// alone and in any order.
class TestWebDAVSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pin the stored form: parts joined by single slashes, with no blanks or slashes at
    // the ends. The slot runs once for each row and passes the text straight to the function,
    // without an app.
    void remoteFolderForm_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("stored");
        QTest::newRow("slashes and blanks around") << u" /书稿/备份/ "_s << u"书稿/备份"_s;
        QTest::newRow("empty") << QString() << u"Norvelle"_s;
        // U+3000 is the ideographic space and counts as blank here. Nothing is left after the cut,
        // so the default folder stands in, just as for a null string.
        QTest::newRow("only slashes and line breaks") << u"\n//\u3000"_s << u"Norvelle"_s;
        QTest::newRow("empty and dot parts") << u" 书稿/./备份//新 "_s << u"书稿/备份/新"_s;
        // A parent part takes away the part before it: 旧 and the .. behind it cancel out, which
        // leaves 书稿 and 备份.
        QTest::newRow("a parent part inside") << u"书稿/旧/../备份"_s << u"书稿/备份"_s;
        // Kept as typed: saving refuses it and the client sends nothing there.
        QTest::newRow("climbing above the address") << u"/../../../"_s << u"../../.."_s;
    }
    void remoteFolderForm()
    {
        QFETCH(QString, entered);
        QFETCH(QString, stored);
        QCOMPARE(normalizedWebDAVRemoteFolder(entered), stored);
    }

    // The four fields are typed with stray blanks, and the address and folder also with extra
    // slashes, so the save has to tidy them before it stores them. The address loses its outer
    // blanks and both closing slashes, and the password loses the two blanks before it and the
    // line break after it.
    void saveKeepsThePasswordOnlyInTheKeyring()
    {
        QTemporaryDir vault;
        TestApp app([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, vault.path()); });
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = u" https://dav.example.org/remote.php/dav// "_s;
        webDAV.webDAVUsername = u" writer "_s;
        webDAV.webDAVPassword = u"  "_s + kPassword + u"\n"_s;
        webDAV.webDAVRemoteFolder = u" /书稿/备份/ "_s;

        QVERIFY(webDAV.saveWebDAVConfiguration());
        QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 配置已保存 · writer"_s);
        QVERIFY(webDAV.webDAVPassword().isEmpty());
        // Compared inside QVERIFY, because a failing QCOMPARE prints both values and would put the
        // password into the test log.
        QVERIFY(app.memoryKeychain().item(u"local.norvelle.mac.webdav"_s, u"password"_s) == kPassword);
        QCOMPARE(webDAV.webDAVBaseURL(), u"https://dav.example.org/remote.php/dav"_s);
        QCOMPARE(app.preferences().string(u"tovi.webdav.baseURL"_s), u"https://dav.example.org/remote.php/dav"_s);
        QCOMPARE(app.preferences().string(u"tovi.webdav.username"_s), u"writer"_s);
        QCOMPARE(app.preferences().string(u"tovi.webdav.remoteFolder"_s), u"书稿/备份"_s);
        // The vault records the folder too.
        const auto metadata =
            readJsonStore<NORVELLEProjectMetadata>(ProjectVaultPaths(vault.path()).projectMetadataFile());
        QVERIFY(metadata.loaded());
        QCOMPARE(metadata.value.preferredWebDAVRemoteFolder, u"书稿/备份"_s);
        // Neither the preference file nor the vault holds the password.
        app.preferences().sync();
        // The preferences are synced first, so that the file read here already holds what this
        // save has set. Without that the search could run over an older file and pass for no
        // reason.
        QVERIFY(!readTestFile(app.preferences().filePath()).contains(kPassword.toUtf8()));
        QVERIFY(!readTestFile(ProjectVaultPaths(vault.path()).projectMetadataFile()).contains(kPassword.toUtf8()));
    }

    // With the field left empty the save writes nothing to the keyring, and
    // a password the keyring holds counts.
    void saveWithoutPasswordLeavesTheKeyringAlone_data()
    {
        // The column "stored" says whether the keyring has an item before the first save. The rows
        // differ in the status line alone, since the save itself succeeds in both.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("status");
        QTest::newRow("keyring holds one") << true << u"WebDAV 配置已保存 · writer"_s;
        QTest::newRow("keyring holds none") << false << u"未完整配置 WebDAV"_s;
    }
    void saveWithoutPasswordLeavesTheKeyringAlone()
    {
        QFETCH(bool, stored);
        QFETCH(QString, status);
        TestApp app;
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = u"https://dav.example.org"_s;
        webDAV.webDAVUsername = u"writer"_s;
        if (stored)
            app.memoryKeychain().setItem(u"local.norvelle.mac.webdav"_s, u"password"_s, u"earlier"_s);
        // A missing password does not make the save fail: it returns true and the status line
        // tells that the configuration is incomplete.
        QVERIFY(webDAV.saveWebDAVConfiguration());
        QCOMPARE(webDAV.webDAVStatus(), status);
        // An absent item is nullopt, which differs from an item with an empty text. Writing the
        // empty field to the keyring would therefore fail both rows.
        QCOMPARE(app.memoryKeychain().item(u"local.norvelle.mac.webdav"_s, u"password"_s),
                 stored ? std::optional<QString>(u"earlier"_s) : std::nullopt);
        // Saved once, the next save knows the keyring holds it without asking again.
        webDAV.webDAVPassword = kPassword;
        QVERIFY(webDAV.saveWebDAVConfiguration());
        // The count is taken after the save that writes the password, so it measures the following
        // save alone. That one starts with an emptied field, has to add no keyring call and still
        // has to report a complete configuration.
        const int calls = app.memoryKeychain().calls();
        QVERIFY(webDAV.saveWebDAVConfiguration());
        QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 配置已保存 · writer"_s);
        QCOMPARE(app.memoryKeychain().calls(), calls);
    }

    // A remote folder that climbs above the address is refused before
    // anything is stored: the typed password too stays where it is.
    void saveRefusesAFolderThatClimbs()
    {
        TestApp app;
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = u"https://dav.example.org/dav/files/writer"_s;
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = kPassword;
        // The first .. cancels Norvelle and the other two climb: the depth goes 1, 0, -1, -2. It
        // is counted from the address and not from the server's root, so the folder is refused
        // although /dav/files/writer has three parts to climb through.
        webDAV.webDAVRemoteFolder = u"Norvelle/../../.."_s;
        QVERIFY(!webDAV.saveWebDAVConfiguration());
        // The message quotes the folder as it was typed, not the shortened ../.. that is left of
        // it.
        QCOMPARE(webDAV.webDAVStatus(), u"远程文件夹不能跳出 WebDAV 地址：Norvelle/../../.."_s);
        QVERIFY(!app.memoryKeychain().item(u"local.norvelle.mac.webdav"_s, u"password"_s));
        // Asks whether the key exists, since an empty value written under it would also mean that
        // the refused save had stored something.
        QVERIFY(!app.preferences().contains(u"tovi.webdav.remoteFolder"_s));
        QVERIFY(!app.preferences().contains(u"tovi.webdav.baseURL"_s));
    }

    // The keyring has to accept the password before the save touches anything else. If it refuses,
    // the fields and preferences stay as they were, and the typed password stays in its field so
    // that the writer can try again.
    void lockedKeyringStopsTheSaveAndKeepsTheTypedPassword()
    {
        TestApp app;
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = u"https://dav.example.org/"_s;
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = kPassword;
        // A backend that quotes what it was given must not leak it.
        app.memoryKeychain().failWith(AppError{AppError::Code::PermissionDenied,
                                               u"钥匙串拒绝访问，可能已锁定（locked collection: "_s + kPassword + u"）"_s});
        QVERIFY(!webDAV.saveWebDAVConfiguration());
        QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 密码保存失败"_s);
        QVERIFY(webDAV.webDAVPassword() == kPassword);
        // The status line has just the short failure; the keyring's reason goes to the backup
        // topic's line. It must still say that the keyring may be locked, with the quoted password
        // taken out.
        const QString reason = app->backup().migrationStatus();
        QVERIFY(reason.contains(u"可能已锁定"_s));
        QVERIFY(!reason.contains(kPassword));
        // Nothing else changed.
        QCOMPARE(webDAV.webDAVBaseURL(), u"https://dav.example.org/"_s);
        QVERIFY(!app.preferences().contains(u"tovi.webdav.baseURL"_s));
    }

    // Two places name a folder: the vault's metadata has /长夜/稿/ and the preferences have 别处. The
    // vault's wins, and the load tidies it to 长夜/稿 just as a save would.
    void loadTakesTheVaultsFolderAndWaitsForThePassword()
    {
        QTemporaryDir vault;
        NORVELLEProjectMetadata metadata = NORVELLEProjectMetadata::create(u"长夜"_s);
        metadata.preferredWebDAVRemoteFolder = u"/长夜/稿/"_s;
        // The metadata has to be on disk before the app is built, because the start-up load reads
        // it from there.
        QVERIFY(writeJSONFile(metadata, ProjectVaultPaths(vault.path()).projectMetadataFile()));
        TestApp app([&](PreferenceStore &p) {
            p.setValue(u"tovi.projectRoot"_s, vault.path());
            p.setValue(u"tovi.webdav.baseURL"_s, u"https://dav.example.org"_s);
            p.setValue(u"tovi.webdav.username"_s, u"writer"_s);
            p.setValue(u"tovi.webdav.remoteFolder"_s, u"别处"_s);
        });
        WebDAVTopic &webDAV = app->webDAV();
        QCOMPARE(webDAV.webDAVRemoteFolder(), u"长夜/稿"_s);
        QVERIFY(webDAV.webDAVPassword().isEmpty());
        // The start-up read found nothing.
        QTRY_COMPARE(webDAV.webDAVStatus(), u"未完整配置 WebDAV"_s);

        // The line waits for the keyring, then tells what it found.
        app.memoryKeychain().setItem(u"local.norvelle.mac.webdav"_s, u"password"_s, kPassword);
        // The item was put into the keyring behind the model's back, so a new load is needed to
        // look for it.
        webDAV.loadWebDAVConfiguration();
        // Read straight after the call, before events are processed again, to catch the waiting
        // text. QTRY_COMPARE below then spins the event loop until the answer has come in.
        QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 密码正在从钥匙串加载"_s);
        QTRY_COMPARE(webDAV.webDAVStatus(), u"WebDAV 已配置 · writer"_s);
    }

    // The start-up read, through the keyring the model starts with.
    void startupReadEndsTheWaitingLine_data()
    {
        // The column "keyring" names the state the keyring is put in before the app starts. A
        // missing item and the three kinds of failed read end in the same line, so none of them
        // may leave the waiting text standing.
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<QString>("status");
        QTest::newRow("stored") << u"stored"_s << u"WebDAV 已配置 · writer"_s;
        QTest::newRow("missing") << u"missing"_s << u"未完整配置 WebDAV"_s;
        QTest::newRow("locked") << u"locked"_s << u"未完整配置 WebDAV"_s;
        QTest::newRow("timing out") << u"timeout"_s << u"未完整配置 WebDAV"_s;
        QTest::newRow("failing") << u"failed"_s << u"未完整配置 WebDAV"_s;
    }
    void startupReadEndsTheWaitingLine()
    {
        QFETCH(QString, keyring);
        QFETCH(QString, status);
        QTemporaryDir vault;
        // Declared before the app, which gets its address: locals are destroyed in reverse order,
        // so the keyring outlives the app that reads from it.
        MemoryKeychain keys;
        const QString service = u"local.norvelle.mac.webdav"_s;
        // The item is stored for the failing rows too, so their result comes from the read that
        // fails and not from an empty keyring.
        if (keyring != u"missing")
            keys.setItem(service, u"password"_s, kPassword);
        if (keyring == u"locked")
            keys.lockItem(service, u"password"_s);
        else if (keyring == u"timeout")
            keys.failReads(KeychainStatus::timedOut);
        else if (keyring == u"failed")
            keys.failReads(KeychainStatus::otherError);
        TestApp app(
            [&](PreferenceStore &p) {
                p.setValue(u"tovi.projectRoot"_s, vault.path());
                p.setValue(u"tovi.webdav.baseURL"_s, u"https://dav.example.org"_s);
                p.setValue(u"tovi.webdav.username"_s, u"writer"_s);
            },
            &keys);
        QTRY_COMPARE(app->webDAV().webDAVStatus(), status);
        // Still so once every read has answered.
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QCOMPARE(app->webDAV().webDAVStatus(), status);
        // No keyring state may bring up a question at start-up: the result belongs in the status
        // line.
        QVERIFY(app.prompt().asked().isEmpty());
        // The read tells only whether the keyring holds one: the field stays
        // empty, and a request reads the keyring for itself.
        QVERIFY(app->webDAV().webDAVPassword().isEmpty());
        if (keyring == u"stored") {
            const int calls = keys.calls();
            QVERIFY(app->webDAV().currentWebDAVPassword() == kPassword);
            // Exactly one more call: the start-up read keeps no password that a request could use
            // instead.
            QCOMPARE(keys.calls(), calls + 1);
            QVERIFY(app->webDAV().webDAVPassword().isEmpty());
        }
        app.preferences().sync();
        QVERIFY(!readTestFile(app.preferences().filePath()).contains(kPassword.toUtf8()));
        // Lets running tasks end before the app, the keyring and the folder are destroyed at the
        // end of the slot.
        QVERIFY(waitForPoolTasks(10000));
    }

    // A read belongs to the vault it was started for. It is held back until the vault has been
    // switched, and its answer must then be dropped although it found a password, so the line ends
    // as incomplete.
    void startupReadAnsweringAfterAVaultSwitchFillsNothingIn()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        MemoryKeychain keys;
        keys.setItem(u"local.norvelle.mac.webdav"_s, u"password"_s, kPassword);
        // The reads are held before the app exists; otherwise the start-up read could answer
        // before the switch and the late answer would not be tested.
        keys.holdReads();
        TestApp app(
            [&](PreferenceStore &p) {
                p.setValue(u"tovi.projectRoot"_s, first.path());
                p.setValue(u"tovi.webdav.baseURL"_s, u"https://dav.example.org"_s);
                p.setValue(u"tovi.webdav.username"_s, u"writer"_s);
            },
            &keys);
        QCOMPARE(app->webDAV().webDAVStatus(), u"WebDAV 密码正在从钥匙串加载"_s);
        QVERIFY(app->vault().switchVault(second.path(), u"已切换"_s));
        keys.releaseReads();
        QTRY_COMPARE(app->webDAV().webDAVStatus(), u"未完整配置 WebDAV"_s);
        QVERIFY(waitForPoolTasks(10000));
        QCoreApplication::processEvents();
        QVERIFY(app->webDAV().webDAVPassword().isEmpty());
    }

    // Without a vault the folder comes from the preferences, tidied from /备份/ to 备份. There is no
    // address or user name either, so the line is final at once and needs no waiting for the
    // keyring.
    void loadWithoutVaultUsesThePreferenceFolder()
    {
        TestApp app([](PreferenceStore &p) { p.setValue(u"tovi.webdav.remoteFolder"_s, u"/备份/"_s); });
        QCOMPARE(app->webDAV().webDAVRemoteFolder(), u"备份"_s);
        QCOMPARE(app->webDAV().webDAVStatus(), u"未完整配置 WebDAV"_s);
    }

    // Each request reads the keyring for itself; nothing of it stays in the field.
    void aRequestsPasswordIsNotKeptInTheField()
    {
        TestApp app([](PreferenceStore &p) {
            p.setValue(u"tovi.webdav.baseURL"_s, u"https://dav.example.org"_s);
            p.setValue(u"tovi.webdav.username"_s, u"writer"_s);
        });
        WebDAVTopic &webDAV = app->webDAV();
        // The start-up read found nothing; the item is stored after it.
        QTRY_COMPARE(webDAV.webDAVStatus(), u"未完整配置 WebDAV"_s);
        // The pool has to be idle before the item is stored and the calls are counted. A late
        // start-up read could otherwise find the new item or add to the count.
        QVERIFY(waitForPoolTasks(10000));
        app.memoryKeychain().setItem(u"local.norvelle.mac.webdav"_s, u"password"_s, kPassword);
        const int calls = app.memoryKeychain().calls();
        QVERIFY(webDAV.currentWebDAVPassword() == kPassword);
        QVERIFY(webDAV.webDAVPassword().isEmpty());
        // Fetching the password also brings the status line up to date, from incomplete to
        // configured, without another load.
        QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 已配置 · writer"_s);
        QVERIFY(webDAV.currentWebDAVPassword() == kPassword);
        // Two requests cost two calls, so a password changed in the keyring takes effect with the
        // next request.
        QCOMPARE(app.memoryKeychain().calls(), calls + 2);
        // Saving with the field empty keeps it empty.
        QVERIFY(webDAV.saveWebDAVConfiguration());
        QVERIFY(webDAV.webDAVPassword().isEmpty());
    }

    // The caller gets an empty password instead of an error, so it needs no separate path for a
    // keyring that does not answer.
    void failedKeyringReadCountsAsNoPassword()
    {
        TestApp app;
        app.memoryKeychain().failWith(AppError{AppError::Code::TimedOut, u"钥匙串没有响应"_s});
        QVERIFY(app->webDAV().currentWebDAVPassword().isEmpty());
        QCOMPARE(app->webDAV().webDAVStatus(), u"未完整配置 WebDAV"_s);
    }

    // The connection test against Apache's mod_dav: what the line says.
    void connectionTest_data()
    {
        QTest::addColumn<QString>("address"); // "server", "down" or a typed address
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        const QString failed = u"WebDAV 连接失败："_s;
        // Expected texts for HTTP and network errors are built with the program's own helpers. The
        // rows thus check that the right error reaches the line, not how it is worded.
        QTest::newRow("passes") << u"server"_s << kPassword << u"WebDAV 连接成功"_s;
        QTest::newRow("wrong password")
            << u"server"_s << u"wrong"_s << failed + u"WebDAV 返回 HTTP 401："_s + httpStatusPhrase(401);
        QTest::newRow("http to another host")
            << u"http://192.168.1.5/dav"_s << kPassword
            << failed + u"WebDAV 地址必须使用 HTTPS。本机 localhost / 127.0.0.1 调试地址可以使用 HTTP。"_s;
        QTest::newRow("no password") << u"server"_s << QString() << u"请先填写 WebDAV 地址、账号和密码"_s;
        // <keyring> is a marker and not a password: the slot leaves the field empty and puts the
        // password into the keyring.
        QTest::newRow("the keyring's password, the field empty") << u"server"_s << u"<keyring>"_s
                                                                 << u"WebDAV 连接成功"_s;
        QTest::newRow("server down")
            << u"down"_s << kPassword
            << failed + *networkErrorMessage(TransferError::fromNetworkError(QNetworkReply::ConnectionRefusedError, {}),
                                             u"WebDAV"_s);
    }
    void connectionTest()
    {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, status);
        // The skip comes before the address is looked at, so without Apache the rows that need no
        // server are skipped as well.
        if (!WebDAVServer::isAvailable())
            QSKIP("needs apache2 (apache2-bin)");
        WebDAVServer server({u"writer"_s, kPassword, false});
        QVERIFY2(server.start(), qPrintable(server.error()));
        TestApp app;
        WebDAVTopic &webDAV = app->webDAV();
        if (address == u"server") {
            // The extra slash and blank stand for an address typed carelessly; the connection test
            // has to tidy it before it sends a request.
            webDAV.webDAVBaseURL = server.baseURL().toString() + u"/ "_s;
        } else if (address == u"down") {
            // Listening gives a free port, and the server closes it when this block ends. Nothing
            // listens there by the time of the test, so the connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            webDAV.webDAVBaseURL = u"http://127.0.0.1:"_s + QString::number(closed.serverPort());
        } else {
            webDAV.webDAVBaseURL = address;
        }
        webDAV.webDAVUsername = u"writer"_s;
        if (password == u"<keyring>")
            app.memoryKeychain().setItem(u"local.norvelle.mac.webdav"_s, u"password"_s, kPassword);
        else
            webDAV.webDAVPassword = password;
        webDAV.testWebDAVConnection();
        // A typed password is stored and the field emptied; the keyring's never fills it.
        QVERIFY(webDAV.webDAVPassword().isEmpty());
        // The busy text is checked for the rows that try to reach a server. The missing password
        // and the plain http address to another host are left out; their lines fail one of the two
        // conditions.
        if (status.startsWith(u"WebDAV 连接") && !status.contains(u"HTTPS"))
            QCOMPARE(webDAV.webDAVStatus(), u"正在测试 WebDAV..."_s);
        QTRY_COMPARE_WITH_TIMEOUT(webDAV.webDAVStatus(), status, 15000);
        // An empty request log shows that a missing password is noticed before anything is sent.
        if (address == u"server" && password.isEmpty())
            QCOMPARE(server.requestLog(), QStringList());
        QVERIFY(!webDAV.webDAVStatus().contains(kPassword));
    }

    // With the configuration complete, the user name follows the message, or the default text if
    // there is no message. A password of blanks counts as missing, and the line then says so
    // whatever the message is.
    void statusLine_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        QTest::newRow("complete without message") << u"x"_s << QString() << u"WebDAV 已配置 · writer"_s;
        QTest::newRow("complete with message") << u"x"_s << u"连接成功"_s << u"连接成功 · writer"_s;
        QTest::newRow("blank password") << u" \n"_s << u"连接成功"_s << u"未完整配置 WebDAV"_s;
    }
    void statusLine()
    {
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, status);
        TestApp app;
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = u"https://dav.example.org"_s;
        webDAV.webDAVUsername = u"writer"_s;
        webDAV.webDAVPassword = password;
        // The table holds plain strings, so a null one stands for "no message" and is turned into
        // nullopt here.
        webDAV.refreshWebDAVStatus(message.isNull() ? std::nullopt : std::optional<QString>(message));
        QCOMPARE(webDAV.webDAVStatus(), status);
    }
};

// No widgets are used, so a QCoreApplication without a display is enough; it still gives the event
// loop that QTRY_COMPARE needs. The moc file is included below because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestWebDAVSettings)
#include "tst_webdav_settings.moc"
