#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/Expected.h"

// Status codes of keyring calls. 0 to 7 are QtKeychain's own error numbers,
// so a status shown to the writer names what the backend said; the last two
// are ours.
namespace KeychainStatus {
inline constexpr int success = 0;
inline constexpr int itemNotFound = 1;
inline constexpr int couldNotDelete = 2;
inline constexpr int accessDeniedByUser = 3;
inline constexpr int accessDenied = 4;
inline constexpr int noBackend = 5;
inline constexpr int notImplemented = 6;
inline constexpr int otherError = 7;
// The item sits in a locked collection: reading it would ask the writer for
// the keyring's password, so the read stops instead.
inline constexpr int interactionRequired = 20;
// The keyring did not answer within the call's limit.
inline constexpr int timedOut = 21;
} // namespace KeychainStatus

// The result of every keyring read.
struct AIKeyReadOutcome {
    enum class Kind { value, failed, missing, interactionRequired, timedOut };

    Kind kind = Kind::missing;
    // The secret text (value only).
    QString text;
    // The keyring's status (failed only).
    int status = 0;

    static AIKeyReadOutcome value(QString text) { return {Kind::value, std::move(text), 0}; }
    static AIKeyReadOutcome failed(int status) { return {Kind::failed, QString(), status}; }
    static AIKeyReadOutcome missing() { return {Kind::missing, QString(), 0}; }
    static AIKeyReadOutcome interactionRequired() { return {Kind::interactionRequired, QString(), 0}; }
    static AIKeyReadOutcome timedOut() { return {Kind::timedOut, QString(), 0}; }
    friend bool operator==(const AIKeyReadOutcome &, const AIKeyReadOutcome &) = default;
};

// The error of every keyring write.
struct KeychainStoreError {
    int status = KeychainStatus::otherError;
    // What the keyring said, in Chinese, with the backend's own words (redacted) after it.
    QString systemText;

    // "钥匙串错误：" and the keyring's text, or its status when it gave none.
    QString description() const;
};
using KeychainWrite = Expected<void, KeychainStoreError>;

// Where a secret lives: a service and an account (QtKeychain's service and key).
struct KeychainPlace {
    QString service;
    QString account;
    friend bool operator==(const KeychainPlace &, const KeychainPlace &) = default;
};

// The desktop keyring: API keys and passwords live here and nowhere else.
//
// Items are generic passwords named by a service and an account. A write
// goes to one place; profile keys are read and deleted in four (the current
// one and those of earlier versions). An item is replaced by deleting it and
// adding it again, never updated in place. Reads never ask the writer for
// anything: a keyring that would have to (a locked collection) answers
// `interactionRequired`. Every call is synchronous and may run on any thread
// but the keyring's own; every secret that passes through is remembered by
// the redactor, so it can never reach a status line or a log.
class Keychain
{
public:
    virtual ~Keychain() = default;

    // Stores the trimmed secret; an empty one deletes the item.
    KeychainWrite saveKeychainSecret(const QString &secret, const QString &service, const QString &account);
    // The secret, trimmed.
    AIKeyReadOutcome readKeychainSecret(const QString &service, const QString &account);

    // Deletes every stored copy of the profile's key, then stores the trimmed
    // key in the one place written; an empty key only deletes. Stops at the
    // first delete that fails, before anything is added.
    KeychainWrite saveProfileAPIKey(const QString &key, const QString &profileID);
    // Every distinct secret found in the profile's four places, in their order.
    QStringList readAllProfileAPIKeys(const QString &profileID);
    // The first secret found in the profile's places, else why none was found.
    AIKeyReadOutcome readFirstProfileAPIKey(const QString &profileID);
    // Deletes the profile's key in all four places; the first failure is
    // reported after all four were tried.
    KeychainWrite clearProfileAPIKeys(const QString &profileID);

    // A keyring over the same items that stays valid when this object is
    // gone: work on another thread keeps it (a timed read that lost its race
    // runs to its end after its caller stopped waiting).
    virtual std::shared_ptr<Keychain> detachedCopy() const = 0;

protected:
    // What the keyring answered to one call.
    struct Reply {
        int status = KeychainStatus::success;
        // A read's stored text.
        QString text;
        // The keyring's account of a failure.
        QString systemText;
    };
    virtual Reply addItem(const QString &service, const QString &account, const QString &secret) = 0;
    // `itemNotFound` when there was nothing to delete.
    virtual Reply deleteItem(const QString &service, const QString &account) = 0;
    // `itemNotFound` when nothing is stored.
    virtual Reply readItem(const QString &service, const QString &account) = 0;

private:
    Reply upsertItem(const QString &secret, const QString &service, const QString &account);
    Reply readSecretOfPlace(const KeychainPlace &place, QString &secret);
};

// The keyring of the desktop session over QtKeychain and the Secret Service
// (gnome-keyring, KWallet's Secret Service). All QtKeychain jobs run on one
// thread of the keyring's own with its own event loop; a call hands its job
// there and waits for the answer at most `timeoutMs`, so the calling thread
// never runs a nested event loop. A call that got no answer in time leaves
// its job running; until that job has finished, later calls give up at once
// (the backend answers in order, so they would only queue behind it).
// Construct on the main thread.
class SecretServiceKeychain final : public Keychain
{
public:
    static constexpr int kDefaultTimeoutMs = 4000;
    explicit SecretServiceKeychain(int timeoutMs = kDefaultTimeoutMs);

    std::shared_ptr<Keychain> detachedCopy() const override;

protected:
    Reply addItem(const QString &service, const QString &account, const QString &secret) override;
    Reply deleteItem(const QString &service, const QString &account) override;
    Reply readItem(const QString &service, const QString &account) override;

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
inline QString braveSearchService()
{
    return QStringLiteral("local.norvelle.mac.braveSearch");
}
inline QString braveSearchAccount()
{
    return QStringLiteral("apiKey");
}
// Where profile keys are written.
inline QString aiProfilesService()
{
    return QStringLiteral("local.norvelle.mac.aiProfiles.v3");
}
// Where an earlier version kept them; only read and deleted.
inline QString legacyAIProfilesService()
{
    return QStringLiteral("local.norvelle.mac.aiProfiles.v2");
}
// The four places of a profile's key, in the order they are visited; the
// first is the only one written. The id goes into the account unchanged.
QList<KeychainPlace> profileKeyPlaces(const QString &profileID);
} // namespace KeychainItems
