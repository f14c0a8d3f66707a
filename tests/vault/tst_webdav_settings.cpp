#include <QFile>
#include <QTest>

#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kPassword = u"pw-秘密-7731"_s;

} // namespace

class TestWebDAVSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void remoteFolderForm_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("stored");
        QTest::newRow("slashes and blanks around") << u" /书稿/备份/ "_s << u"书稿/备份"_s;
        QTest::newRow("empty") << QString() << u"Norvelle"_s;
        QTest::newRow("only slashes and line breaks") << u"\n//\u3000"_s << u"Norvelle"_s;
    }
    void remoteFolderForm()
    {
        QFETCH(QString, entered);
        QFETCH(QString, stored);
        QCOMPARE(normalizedWebDAVRemoteFolder(entered), stored);
    }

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
        QVERIFY(!readTestFile(app.preferences().filePath()).contains(kPassword.toUtf8()));
        QVERIFY(!readTestFile(ProjectVaultPaths(vault.path()).projectMetadataFile()).contains(kPassword.toUtf8()));
    }

    void saveWithoutPasswordLeavesTheKeyringAlone()
    {
        TestApp app;
        WebDAVTopic &webDAV = app->webDAV();
        webDAV.webDAVBaseURL = u"https://dav.example.org"_s;
        webDAV.webDAVUsername = u"writer"_s;
        app.memoryKeychain().setItem(u"local.norvelle.mac.webdav"_s, u"password"_s, u"earlier"_s);
        QVERIFY(webDAV.saveWebDAVConfiguration());
        QCOMPARE(app.memoryKeychain().calls(), 0);
        QVERIFY(app.memoryKeychain().item(u"local.norvelle.mac.webdav"_s, u"password"_s) == u"earlier"_s);
        QCOMPARE(webDAV.webDAVStatus(), u"未完整配置 WebDAV"_s);
    }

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
        const QString reason = app->backup().migrationStatus();
        QVERIFY(reason.contains(u"可能已锁定"_s));
        QVERIFY(!reason.contains(kPassword));
        // Nothing else changed.
        QCOMPARE(webDAV.webDAVBaseURL(), u"https://dav.example.org/"_s);
        QVERIFY(!app.preferences().contains(u"tovi.webdav.baseURL"_s));
    }

    void loadTakesTheVaultsFolderAndWaitsForThePassword()
    {
        QTemporaryDir vault;
        NORVELLEProjectMetadata metadata = NORVELLEProjectMetadata::create(u"长夜"_s);
        metadata.preferredWebDAVRemoteFolder = u"/长夜/稿/"_s;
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
        // The vault's folder refreshed the status; the password is read on demand only.
        QCOMPARE(webDAV.webDAVStatus(), u"未完整配置 WebDAV"_s);
        QCOMPARE(app.memoryKeychain().calls(), 0);

        // Without a vault folder the start-up status says the keyring will be asked.
        webDAV.loadWebDAVConfiguration();
        QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 密码正在从钥匙串加载"_s);
    }

    void loadWithoutVaultUsesThePreferenceFolder()
    {
        TestApp app([](PreferenceStore &p) { p.setValue(u"tovi.webdav.remoteFolder"_s, u"/备份/"_s); });
        QCOMPARE(app->webDAV().webDAVRemoteFolder(), u"备份"_s);
        QCOMPARE(app->webDAV().webDAVStatus(), u"未完整配置 WebDAV"_s);
    }

    void resolvePasswordReadsTheKeyringOnce()
    {
        TestApp app([](PreferenceStore &p) {
            p.setValue(u"tovi.webdav.baseURL"_s, u"https://dav.example.org"_s);
            p.setValue(u"tovi.webdav.username"_s, u"writer"_s);
        });
        WebDAVTopic &webDAV = app->webDAV();
        app.memoryKeychain().setItem(u"local.norvelle.mac.webdav"_s, u"password"_s, kPassword);
        QVERIFY(webDAV.resolveWebDAVPassword() == kPassword);
        QVERIFY(webDAV.webDAVPassword() == kPassword);
        QCOMPARE(webDAV.webDAVStatus(), u"WebDAV 已配置 · writer"_s);
        QVERIFY(webDAV.resolveWebDAVPassword() == kPassword);
        QCOMPARE(app.memoryKeychain().calls(), 1);
    }

    void failedKeyringReadCountsAsNoPassword()
    {
        TestApp app;
        app.memoryKeychain().failWith(AppError{AppError::Code::TimedOut, u"钥匙串没有响应"_s});
        QVERIFY(app->webDAV().resolveWebDAVPassword().isEmpty());
        QCOMPARE(app->webDAV().webDAVStatus(), u"未完整配置 WebDAV"_s);
    }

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
        webDAV.refreshWebDAVStatus(message.isNull() ? std::nullopt : std::optional<QString>(message));
        QCOMPARE(webDAV.webDAVStatus(), status);
    }
};

QTEST_GUILESS_MAIN(TestWebDAVSettings)
#include "tst_webdav_settings.moc"
