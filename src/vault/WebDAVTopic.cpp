#include "vault/WebDAVTopic.h"

#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/TextUnits.h"
#include "backup/BackupTopic.h"
#include "platform/Keychain.h"
#include "platform/PreferenceStore.h"
#include "vault/VaultTopic.h"

namespace {

const QString kBaseURLKey = QStringLiteral("tovi.webdav.baseURL");
const QString kUsernameKey = QStringLiteral("tovi.webdav.username");
const QString kRemoteFolderKey = QStringLiteral("tovi.webdav.remoteFolder");

} // namespace

QString normalizedWebDAVRemoteFolder(const QString &folder)
{
    const QString cleaned = TextUnits::trimmedOf(TextUnits::trimmed(folder), u"/");
    return cleaned.isEmpty() ? QStringLiteral("Norvelle") : cleaned;
}

WebDAVTopic::WebDAVTopic(AppModel &model)
    : Topic(model)
{}

void WebDAVTopic::loadWebDAVConfiguration()
{
    const PreferenceStore &store = model().preferenceStore();
    webDAVBaseURL = store.string(kBaseURLKey).value_or(QString());
    webDAVUsername = store.string(kUsernameKey).value_or(QString());

    const std::optional<QString> &vaultFolder = model().vault().projectMetadata().preferredWebDAVRemoteFolder;
    QString folder;
    if (vaultFolder && !vaultFolder->isEmpty())
        folder = *vaultFolder;
    else
        folder = store.string(kRemoteFolderKey).value_or(QStringLiteral("Norvelle"));
    webDAVRemoteFolder = normalizedWebDAVRemoteFolder(folder);

    webDAVPassword = QString();
    if (!TextUnits::trimmed(webDAVBaseURL()).isEmpty() && !TextUnits::trimmed(webDAVUsername()).isEmpty())
        webDAVStatus = QStringLiteral("WebDAV 密码正在从钥匙串加载");
    else
        refreshWebDAVStatus();
}

bool WebDAVTopic::saveWebDAVConfiguration()
{
    const QString baseURL = TextUnits::trimmedOf(TextUnits::trimmed(webDAVBaseURL()), u"/");
    const QString remoteFolder = normalizedWebDAVRemoteFolder(webDAVRemoteFolder());
    const QString username = TextUnits::trimmed(webDAVUsername());
    const QString password = TextUnits::trimmed(webDAVPassword());

    if (!password.isEmpty()) {
        Redactor::rememberSecret(password);
        const KeychainWrite saved = model().keychain().saveKeychainSecret(password, KeychainItems::webDAVService(),
                                                                          KeychainItems::webDAVAccount());
        if (!saved) {
            webDAVStatus = QStringLiteral("WebDAV 密码保存失败");
            model().backup().migrationStatus = Redactor::redact(saved.error().description());
            return false;
        }
        webDAVPassword = QString();
    }

    webDAVBaseURL = baseURL;
    webDAVUsername = username;
    webDAVRemoteFolder = remoteFolder;
    PreferenceStore &store = model().preferenceStore();
    store.setValue(kBaseURLKey, baseURL);
    store.setValue(kUsernameKey, username);
    store.setValue(kRemoteFolderKey, remoteFolder);
    store.sync();

    // The vault records its own remote folder; the preferences are written
    // already, so a failure here changes nothing the writer relies on.
    (void)model().vault().saveProjectMetadata(false);

    if (!baseURL.isEmpty() && !username.isEmpty() && !password.isEmpty())
        webDAVStatus = QStringLiteral("WebDAV 配置已保存 · ") + username;
    else
        refreshWebDAVStatus();
    return true;
}

void WebDAVTopic::applyProjectWebDAVFolder()
{
    const std::optional<QString> &folder = model().vault().projectMetadata().preferredWebDAVRemoteFolder;
    if (!folder || TextUnits::isBlank(*folder))
        return;
    webDAVRemoteFolder = normalizedWebDAVRemoteFolder(*folder);
    refreshWebDAVStatus();
}

void WebDAVTopic::refreshWebDAVStatus(const std::optional<QString> &message)
{
    const QString username = TextUnits::trimmed(webDAVUsername());
    const bool complete = !TextUnits::trimmed(webDAVBaseURL()).isEmpty() && !username.isEmpty() &&
                          !TextUnits::trimmed(webDAVPassword()).isEmpty();
    if (!complete) {
        webDAVStatus = QStringLiteral("未完整配置 WebDAV");
        return;
    }
    const QString label = message ? Redactor::redact(*message) : QStringLiteral("WebDAV 已配置");
    webDAVStatus = label + QStringLiteral(" · ") + username;
}

QString WebDAVTopic::resolveWebDAVPassword()
{
    if (!TextUnits::isBlank(webDAVPassword()))
        return TextUnits::trimmed(webDAVPassword());
    // Every outcome but a value counts as no password.
    const AIKeyReadOutcome read =
        model().keychain().readKeychainSecret(KeychainItems::webDAVService(), KeychainItems::webDAVAccount());
    const QString password = read.kind == AIKeyReadOutcome::Kind::value ? TextUnits::trimmed(read.text) : QString();
    if (!TextUnits::isBlank(password)) {
        webDAVPassword = password;
        refreshWebDAVStatus();
    }
    return password;
}
