#pragma once

#include <optional>

#include <QString>

#include "app/AppError.h"

// The desktop keyring: API keys and passwords live here and nowhere else.
//
// Items are generic passwords named by a service and an account. Saving
// trims the secret and deletes the item when nothing is left; reading never
// asks the user (a locked or missing keyring is an error, not a prompt).
// Every secret that passes through is remembered by the redactor, so it can
// never reach a status line or a log.
class Keychain
{
public:
    virtual ~Keychain() = default;

    Status saveKeychainSecret(const QString &secret, const QString &service, const QString &account);
    // No value when the keyring holds no such item.
    Result<std::optional<QString>> readKeychainSecret(const QString &service, const QString &account);

protected:
    virtual Status writeItem(const QString &service, const QString &account, const QString &secret) = 0;
    // Deleting an item that does not exist succeeds.
    virtual Status deleteItem(const QString &service, const QString &account) = 0;
    virtual Result<std::optional<QString>> readItem(const QString &service, const QString &account) = 0;
};

// The keyring of the desktop session over QtKeychain and the Secret Service
// (gnome-keyring, KWallet). Each call waits for its answer on a local event
// loop, at most `timeoutMs`; no answer in time is a time-out error.
class SecretServiceKeychain final : public Keychain
{
public:
    static constexpr int kDefaultTimeoutMs = 4000;
    explicit SecretServiceKeychain(int timeoutMs = kDefaultTimeoutMs);

protected:
    Status writeItem(const QString &service, const QString &account, const QString &secret) override;
    Status deleteItem(const QString &service, const QString &account) override;
    Result<std::optional<QString>> readItem(const QString &service, const QString &account) override;

private:
    int m_timeoutMs;
};

// The items the application keeps.
namespace KeychainItems {
inline QString webDAVService()
{
    return QStringLiteral("local.norvelle.mac.webdav");
}
inline QString webDAVAccount()
{
    return QStringLiteral("password");
}
} // namespace KeychainItems
