#pragma once

#include <optional>

#include "app/Published.h"

// The remote folder in its stored form: trimmed, without "/" at either end,
// "Norvelle" when nothing is left.
QString normalizedWebDAVRemoteFolder(const QString &folder);

// WebDAV connection settings and status. The password lives only in the
// keyring: in memory it exists between typing and saving, and after it was
// read for a request; it never reaches the preferences, the vault or a
// status line.
class WebDAVTopic final : public Topic
{
    Q_OBJECT

public:
    explicit WebDAVTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(WebDAVTopic)

    // Start-up step 6: the tovi.webdav. keys; the vault's remote folder wins.
    // The password is not read here.
    void loadWebDAVConfiguration();
    // Stores a typed password in the keyring first; when that fails nothing
    // else changes, the password stays in its field and the result is false.
    bool saveWebDAVConfiguration();
    // During the metadata load: the vault's recorded remote folder, if any.
    void applyProjectWebDAVFolder();
    // "<message> · <user>" (or "WebDAV 已配置 · <user>") when address, user
    // and password are all there, else "未完整配置 WebDAV".
    void refreshWebDAVStatus(const std::optional<QString> &message = std::nullopt);
    // The password for a request: the one in memory, else the keyring's
    // (read without asking; a failed read counts as none).
    QString resolveWebDAVPassword();

    NV_PUBLISHED(QString, webDAVBaseURL);
    NV_PUBLISHED(QString, webDAVUsername);
    NV_PUBLISHED(QString, webDAVPassword);
    NV_PUBLISHED(QString, webDAVRemoteFolder, QStringLiteral("Norvelle"));
    NV_PUBLISHED(QString, webDAVStatus, QStringLiteral("未配置 WebDAV"));
};
