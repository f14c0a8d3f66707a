#pragma once

#include <optional>

#include "app/Published.h"

// The remote folder in its stored form: trimmed, without "/" at either end,
// empty and "." parts dropped and "a/../b" taken as "b" (webDAVFolderParts),
// "Norvelle" when nothing is left. One that climbs above the address
// ("../../..") is kept as typed, trimmed: saving refuses it, and the client
// sends nothing there.
QString normalizedWebDAVRemoteFolder(const QString &folder);

// WebDAV connection settings and status. The password lives only in the
// keyring: in memory it exists in the field between typing and saving, and
// in a request's own copy while that request runs; a keyring read never
// fills the field. It never reaches the preferences, the vault or a status
// line.
class WebDAVTopic final : public Topic
{
    Q_OBJECT

public:
    explicit WebDAVTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(WebDAVTopic)

    // Start-up step 6: the tovi.webdav. keys; the vault's remote folder wins.
    // With an address and a user it starts reading the password from the
    // keyring on the pool; the status line tells the outcome once the keyring
    // answered (a missing item, a locked keyring or no answer count as none).
    void loadWebDAVConfiguration();
    // Stores a typed password in the keyring first and empties the field;
    // when that fails nothing else changes, the password stays in its field
    // and the result is false. A password the keyring holds already counts
    // as present. A remote folder that climbs above the address is refused
    // before anything is stored ("远程文件夹不能跳出 WebDAV 地址：…").
    bool saveWebDAVConfiguration();
    // Takes WebDAV settings brought from another machine: address and user
    // trimmed, the remote folder normalized, all three stored; the password
    // field is emptied (the keyring is not touched) and the vault is not written.
    void takeImportedWebDAVSettings(const QString &baseURL, const QString &username, const QString &remoteFolder);
    // During the metadata load: the vault's recorded remote folder, if any.
    void applyProjectWebDAVFolder();
    // "<message> · <user>" (or "WebDAV 已配置 · <user>") when address, user
    // and password (typed, or held by the keyring as far as a read or a
    // store told) are all there, else "未完整配置 WebDAV".
    void refreshWebDAVStatus(const std::optional<QString> &message = std::nullopt);
    // The password for a request: the one typed, else the keyring's, read
    // for this request (without asking; a failed read counts as none) and
    // never kept in the field.
    QString currentWebDAVPassword();
    // Saves the settings, then one HEAD to the base URL; the outcome arrives
    // in webDAVStatus.
    void testWebDAVConnection();

    NV_PUBLISHED(QString, webDAVBaseURL);
    NV_PUBLISHED(QString, webDAVUsername);
    NV_PUBLISHED(QString, webDAVPassword);
    NV_PUBLISHED(QString, webDAVRemoteFolder, QStringLiteral("Norvelle"));
    NV_PUBLISHED(QString, webDAVStatus, QStringLiteral("未配置 WebDAV"));

private:
    void startPasswordRead();
    bool keyringHoldsPassword();

    // Whether the keyring holds a password, as far as a read or a store has told.
    std::optional<bool> m_keyringHoldsPassword;
    // Passwords stored so far: a read that began before a store tells nothing.
    int m_keyringStores = 0;
};
