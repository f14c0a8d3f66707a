/*
 * Keeps the WebDAV address, account and remote folder in step between the settings fields, the
 * preferences and the vault's metadata, with the password in the keyring alone. A load fills the
 * fields and starts a background keyring read; a save checks the folder, then stores the password,
 * then the preferences; a connection test saves first and uses what was stored. Between requests
 * the topic remembers whether the keyring holds a password, not the password itself. That flag
 * stays unset until a read or a save settles it, and the status line is worked out from it.
 */
#include "vault/WebDAVTopic.h"

#include <QUrl>

#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "backup/BackupTopic.h"
#include "backup/WebDAVClient.h"
#include "platform/Keychain.h"
#include "platform/PreferenceStore.h"
#include "vault/VaultTopic.h"

namespace {

const QString kBaseURLKey = QStringLiteral("tovi.webdav.baseURL");
const QString kUsernameKey = QStringLiteral("tovi.webdav.username");
const QString kRemoteFolderKey = QStringLiteral("tovi.webdav.remoteFolder");
const QString kPasswordLoading = QStringLiteral("WebDAV 密码正在从钥匙串加载");
const QString kIncomplete = QStringLiteral("未完整配置 WebDAV");

} // namespace

// A path that webDAVFolderParts refuses comes back as typed, less outer blanks and slashes,
// instead of becoming the default: the field still shows it and a save can refuse it. An accepted
// path without parts gives "Norvelle"; the parts "a" and "b" give "a/b".
QString normalizedWebDAVRemoteFolder(const QString &folder)
{
    const std::optional<QStringList> parts = webDAVFolderParts(folder);
    if (!parts)
        return TextUnits::trimmedOf(TextUnits::trimmed(folder), u"/");
    return parts->isEmpty() ? QStringLiteral("Norvelle") : parts->join(u'/');
}

WebDAVTopic::WebDAVTopic(AppModel &model)
    : Topic(model)
{}

void WebDAVTopic::loadWebDAVConfiguration()
{
    const PreferenceStore &store = model().preferenceStore();
    webDAVBaseURL = store.string(kBaseURLKey).value_or(QString());
    webDAVUsername = store.string(kUsernameKey).value_or(QString());

    // The vault's own folder wins over the preference, so the project metadata has to be loaded
    // before this runs. An empty recorded folder counts as none.
    const std::optional<QString> &vaultFolder = model().vault().projectMetadata().preferredWebDAVRemoteFolder;
    QString folder;
    if (vaultFolder && !vaultFolder->isEmpty())
        folder = *vaultFolder;
    else
        folder = store.string(kRemoteFolderKey).value_or(QStringLiteral("Norvelle"));
    webDAVRemoteFolder = normalizedWebDAVRemoteFolder(folder);

    webDAVPassword = QString();
    if (!TextUnits::trimmed(webDAVBaseURL()).isEmpty() && !TextUnits::trimmed(webDAVUsername()).isEmpty()) {
        // Set before the read starts, because its completion replaces the status line only while
        // that line still reads as waiting or incomplete.
        webDAVStatus = kPasswordLoading;
        startPasswordRead();
    } else {
        refreshWebDAVStatus();
    }
}

void WebDAVTopic::startPasswordRead()
{
    // The keyring may take its whole limit; the window does not wait for it.
    std::shared_ptr<Keychain> reader = model().keychain().detachedCopy();
    // Taken now, like the store count in the capture below, so that the completion can compare the
    // state at the start with the state it finds. Example: a read starts at count 2 and a save
    // raises it to 3; the late "missing" then no longer matches and cannot overturn the flag that
    // save set.
    const QString vault = model().vault().projectRoot();
    startDetachedTask<AIKeyReadOutcome>(
        this,
        [reader](const TaskHandle &) {
            return reader->readKeychainSecret(KeychainItems::webDAVService(), KeychainItems::webDAVAccount());
        },
        [this, vault, stores = m_keyringStores](AIKeyReadOutcome read) {
            // A read that outlived its vault fills nothing in for the one open
            // now (the next request reads the keyring again); the line still
            // stops waiting.
            if (model().vault().projectRoot() != vault) {
                if (webDAVStatus() == kPasswordLoading)
                    refreshWebDAVStatus();
                return;
            }
            const QString password =
                read.kind == AIKeyReadOutcome::Kind::value ? TextUnits::trimmed(read.text) : QString();
            // Only whether it is there is kept (a request reads it again),
            // unless a save stored one after this read began.
            if (stores == m_keyringStores && (read.kind == AIKeyReadOutcome::Kind::value ||
                                              read.kind == AIKeyReadOutcome::Kind::missing))
                m_keyringHoldsPassword = !password.isEmpty();
            // The waiting line, or the vault load's refresh made while the
            // read was out, now tells the outcome; a line written by a save
            // or a test stays.
            if (webDAVStatus() == kPasswordLoading || webDAVStatus() == kIncomplete)
                refreshWebDAVStatus();
        },
        TaskPriority::userInitiated);
}

// With the flag unset this reads the keyring on the calling thread, which may also rewrite the
// status line. A read that ends in neither a value nor a missing item leaves the flag unset, so
// the next call reads again.
bool WebDAVTopic::keyringHoldsPassword()
{
    if (m_keyringHoldsPassword)
        return *m_keyringHoldsPassword;
    return !currentWebDAVPassword().isEmpty();
}

bool WebDAVTopic::saveWebDAVConfiguration()
{
    // An address typed with "name:secret@" keeps neither in the preferences:
    // the account field holds the account, the keyring the password.
    const QString typedURL = TextUnits::trimmed(webDAVBaseURL());
    if (const QString secret = QUrl(typedURL).password(); !secret.isEmpty())
        Redactor::rememberSecret(secret);
    const QString baseURL = TextUnits::trimmedOf(urlWithoutUserInfo(typedURL), u"/");
    // Checked before anything is stored: a refused folder leaves the keyring and the preferences
    // as they were. The normalized text can't serve for this check, since it hides the refusal.
    if (!webDAVFolderParts(webDAVRemoteFolder())) {
        webDAVStatus = QStringLiteral("远程文件夹不能跳出 WebDAV 地址：") +
                       TextUnits::trimmedOf(TextUnits::trimmed(webDAVRemoteFolder()), u"/");
        return false;
    }
    const QString remoteFolder = normalizedWebDAVRemoteFolder(webDAVRemoteFolder());
    const QString username = TextUnits::trimmed(webDAVUsername());
    const QString password = TextUnits::trimmed(webDAVPassword());

    // An empty field means "keep the stored password", not "remove it": the field is emptied after
    // each successful store, so it is normally blank here.
    if (!password.isEmpty()) {
        Redactor::rememberSecret(password);
        const KeychainWrite saved = model().keychain().saveKeychainSecret(password, KeychainItems::webDAVService(),
                                                                          KeychainItems::webDAVAccount());
        // Leaving here keeps the typed password in its field for another try, and neither the
        // address, the account nor the folder has been written yet.
        if (!saved) {
            webDAVStatus = QStringLiteral("WebDAV 密码保存失败");
            model().backup().migrationStatus = Redactor::redact(saved.error().description());
            return false;
        }
        m_keyringHoldsPassword = true;
        ++m_keyringStores;
        webDAVPassword = QString();
    }

    webDAVBaseURL = baseURL;
    webDAVUsername = username;
    webDAVRemoteFolder = remoteFolder;
    PreferenceStore &store = model().preferenceStore();
    store.setValue(kBaseURLKey, baseURL);
    store.setValue(kUsernameKey, username);
    store.setValue(kRemoteFolderKey, remoteFolder);
    // Written on the background writer's thread: the settings page's commit
    // waits for no disk.
    store.syncInBackground(this, {});

    // The vault records its own remote folder; the preferences are handed
    // over already, so a failure here changes nothing the writer relies on.
    (void)model().vault().saveProjectMetadata(false);

    // Tests the local copy because the field was emptied above; a password stored just now also
    // spares the keyring read.
    if (!baseURL.isEmpty() && !username.isEmpty() && (!password.isEmpty() || keyringHoldsPassword()))
        webDAVStatus = QStringLiteral("WebDAV 配置已保存 · ") + username;
    else
        refreshWebDAVStatus();
    // True means the settings were stored, not that they are complete: without a password the
    // status line says incomplete and the result is still true.
    return true;
}

// Imported settings carry no password: the field is emptied, while the keyring and the flag about
// it are left alone. The status line isn't recomputed here.
void WebDAVTopic::takeImportedWebDAVSettings(const QString &baseURL, const QString &username,
                                             const QString &remoteFolder)
{
    webDAVBaseURL = TextUnits::trimmed(baseURL);
    webDAVUsername = TextUnits::trimmed(username);
    webDAVRemoteFolder = normalizedWebDAVRemoteFolder(remoteFolder);
    webDAVPassword = QString();
    PreferenceStore &store = model().preferenceStore();
    store.setValue(kBaseURLKey, webDAVBaseURL());
    store.setValue(kUsernameKey, webDAVUsername());
    store.setValue(kRemoteFolderKey, webDAVRemoteFolder());
    store.sync();
}

// Changes the field but not the preference, so one vault's folder doesn't become the general
// default by being opened. A blank folder leaves the current one in place.
void WebDAVTopic::applyProjectWebDAVFolder()
{
    const std::optional<QString> &folder = model().vault().projectMetadata().preferredWebDAVRemoteFolder;
    if (!folder || TextUnits::isBlank(*folder))
        return;
    webDAVRemoteFolder = normalizedWebDAVRemoteFolder(*folder);
    refreshWebDAVStatus();
}

// Never reads the keyring, so it is cheap to call at any time; an unset flag counts as no
// password. While something is missing, `message` is dropped in favour of the incomplete line.
void WebDAVTopic::refreshWebDAVStatus(const std::optional<QString> &message)
{
    const QString username = TextUnits::trimmed(webDAVUsername());
    const bool complete = !TextUnits::trimmed(webDAVBaseURL()).isEmpty() && !username.isEmpty() &&
                          (!TextUnits::isBlank(webDAVPassword()) || m_keyringHoldsPassword.value_or(false));
    if (!complete) {
        webDAVStatus = kIncomplete;
        return;
    }
    const QString label = message ? Redactor::redact(*message) : QStringLiteral("WebDAV 已配置");
    webDAVStatus = label + QStringLiteral(" · ") + username;
}

// A typed password wins over the stored one; otherwise the keyring is read on the calling thread.
QString WebDAVTopic::currentWebDAVPassword()
{
    if (!TextUnits::isBlank(webDAVPassword()))
        return TextUnits::trimmed(webDAVPassword());
    // Every outcome but a value counts as no password.
    const AIKeyReadOutcome read =
        model().keychain().readKeychainSecret(KeychainItems::webDAVService(), KeychainItems::webDAVAccount());
    const QString password = read.kind == AIKeyReadOutcome::Kind::value ? TextUnits::trimmed(read.text) : QString();
    if (read.kind == AIKeyReadOutcome::Kind::value || read.kind == AIKeyReadOutcome::Kind::missing)
        m_keyringHoldsPassword = !password.isEmpty();
    // Has to follow the flag's update, which the refresh relies on to see the settings as
    // complete.
    if (!TextUnits::isBlank(password))
        refreshWebDAVStatus();
    return password;
}

void WebDAVTopic::testWebDAVConnection()
{
    if (!saveWebDAVConfiguration())
        return;
    const QString baseURL = TextUnits::trimmed(webDAVBaseURL());
    const QString username = TextUnits::trimmed(webDAVUsername());
    // The save emptied the field, so this reads the password back from the keyring and the test
    // covers what was really stored.
    const QString password = currentWebDAVPassword();
    if (baseURL.isEmpty() || username.isEmpty() || password.isEmpty()) {
        webDAVStatus = QStringLiteral("请先填写 WebDAV 地址、账号和密码");
        return;
    }
    // A password that came from the keyring has not passed through the save's own registration,
    // and the failure line below is redacted.
    Redactor::rememberSecret(password);
    // Written after the password is fetched, since that fetch may set the status line itself.
    webDAVStatus = QStringLiteral("正在测试 WebDAV...");
    // The credentials travel inside the operation only.
    WebDAVClient(baseURL, username, password).testConnection(this, [this](WebDAVResult result) {
        if (result)
            webDAVStatus = QStringLiteral("WebDAV 连接成功");
        else
            webDAVStatus = QStringLiteral("WebDAV 连接失败：") + Redactor::redact(result.error().message());
    });
}
