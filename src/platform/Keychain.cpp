/*
 * Builds saving, reading and clearing of secrets on three virtual calls that add, delete or read
 * one item. Secrets are trimmed on the way in and out, so blank text counts as no secret. Reads go
 * through readSecretOfPlace, which registers what it finds with the redactor before a caller sees
 * it. The profile methods walk the list from profileKeyPlaces, whose order decides which key wins
 * and where a new one goes. No state is kept here between calls.
 */
#include "platform/Keychain.h"

#include "app/Redactor.h"
#include "app/TextUnits.h"

namespace {

// Callers delete without looking first, so an item that was not there counts as deleted.
bool isHarmlessDelete(int status)
{
    return status == KeychainStatus::success || status == KeychainStatus::itemNotFound;
}

// Folds a locked collection and both kinds of refusal into one answer, so readers report them as
// interactionRequired and not as a failure with a status.
bool needsInteraction(int status)
{
    return status == KeychainStatus::interactionRequired || status == KeychainStatus::accessDeniedByUser ||
           status == KeychainStatus::accessDenied;
}

} // namespace

QString KeychainStoreError::description() const
{
    // Blank system text counts as none: status 5 with only spaces gives "钥匙串错误：5".
    const QString text = TextUnits::trimmed(systemText);
    return QStringLiteral("钥匙串错误：") + (text.isEmpty() ? QString::number(status) : text);
}

QList<KeychainPlace> KeychainItems::profileKeyPlaces(const QString &profileID)
{
    // For the id "a1" the accounts are "profile-a1" and "profile-a1-current", under the current
    // service first and then the legacy one.
    const QString plain = QStringLiteral("profile-") + profileID;
    const QString current = plain + QStringLiteral("-current");
    return {{aiProfilesService(), plain},
            {aiProfilesService(), current},
            {legacyAIProfilesService(), plain},
            {legacyAIProfilesService(), current}};
}

Keychain::Reply Keychain::upsertItem(const QString &secret, const QString &service, const QString &account)
{
    const Reply deleted = deleteItem(service, account);
    // A failed delete ends the call with its own status, and nothing is added.
    if (!isHarmlessDelete(deleted.status))
        return deleted;
    return addItem(service, account, secret);
}

KeychainWrite Keychain::saveKeychainSecret(const QString &secret, const QString &service, const QString &account)
{
    const QString cleaned = TextUnits::trimmed(secret);
    const Reply reply = cleaned.isEmpty() ? deleteItem(service, account) : upsertItem(cleaned, service, account);
    if (!cleaned.isEmpty())
        Redactor::rememberSecret(cleaned);
    // itemNotFound passes only when deleting; a store must end in success.
    const bool ok = cleaned.isEmpty() ? isHarmlessDelete(reply.status) : reply.status == KeychainStatus::success;
    if (!ok)
        return Unexpected<KeychainStoreError>{{reply.status, reply.systemText}};
    return {};
}

// The trimmed secret of one place, when it holds one; the reply says why not otherwise.
Keychain::Reply Keychain::readSecretOfPlace(const KeychainPlace &place, QString &secret)
{
    Reply reply = readItem(place.service, place.account);
    // Cleared even when the read fails, so callers can test the secret alone. Empty text with a
    // success status means the stored item is blank.
    secret.clear();
    if (reply.status == KeychainStatus::success) {
        secret = TextUnits::trimmed(reply.text);
        if (!secret.isEmpty())
            Redactor::rememberSecret(secret);
    }
    return reply;
}

AIKeyReadOutcome Keychain::readKeychainSecret(const QString &service, const QString &account)
{
    QString secret;
    const Reply reply = readSecretOfPlace({service, account}, secret);
    if (!secret.isEmpty())
        return AIKeyReadOutcome::value(secret);
    if (reply.status == KeychainStatus::timedOut)
        return AIKeyReadOutcome::timedOut();
    if (needsInteraction(reply.status))
        return AIKeyReadOutcome::interactionRequired();
    if (reply.status == KeychainStatus::itemNotFound)
        return AIKeyReadOutcome::missing();
    // A stored item without usable text counts as a failure with its status.
    return AIKeyReadOutcome::failed(reply.status);
}

KeychainWrite Keychain::saveProfileAPIKey(const QString &key, const QString &profileID)
{
    const QString cleaned = TextUnits::trimmed(key);
    if (!cleaned.isEmpty())
        Redactor::rememberSecret(cleaned);
    const QList<KeychainPlace> places = KeychainItems::profileKeyPlaces(profileID);
    // A keyring that does not answer would still run a delete it was sent once
    // it wakes up, taking the old key with it while the new one is refused:
    // nothing is deleted before it has answered a harmless read.
    if (const Reply probe = readItem(places.first().service, places.first().account);
        probe.status == KeychainStatus::timedOut)
        return Unexpected<KeychainStoreError>{{probe.status, probe.systemText}};
    for (const KeychainPlace &place : places) {
        const Reply deleted = deleteItem(place.service, place.account);
        if (!isHarmlessDelete(deleted.status))
            return Unexpected<KeychainStoreError>{{deleted.status, deleted.systemText}};
    }
    if (cleaned.isEmpty())
        return {};
    // The loop has already emptied this place, so the delete inside upsertItem normally answers
    // itemNotFound, which it accepts.
    const Reply added = upsertItem(cleaned, places.first().service, places.first().account);
    if (added.status != KeychainStatus::success)
        return Unexpected<KeychainStoreError>{{added.status, added.systemText}};
    return {};
}

QStringList Keychain::readAllProfileAPIKeys(const QString &profileID)
{
    QStringList secrets;
    for (const KeychainPlace &place : KeychainItems::profileKeyPlaces(profileID)) {
        QString secret;
        readSecretOfPlace(place, secret);
        // The same key may sit in several places; the first occurrence fixes its position.
        if (!secret.isEmpty() && !secrets.contains(secret))
            secrets.append(secret);
    }
    return secrets;
}

AIKeyReadOutcome Keychain::readFirstProfileAPIKey(const QString &profileID)
{
    bool interactionNeeded = false;
    std::optional<int> firstFailure;
    for (const KeychainPlace &place : KeychainItems::profileKeyPlaces(profileID)) {
        QString secret;
        const Reply reply = readSecretOfPlace(place, secret);
        if (!secret.isEmpty())
            return AIKeyReadOutcome::value(secret);
        // A keyring that does not answer will not answer for the next place either.
        if (reply.status == KeychainStatus::timedOut)
            return AIKeyReadOutcome::timedOut();
        // The walk goes on after a refusal or failure, since a later place may still hold a key.
        // Without one, a needed interaction outranks a failure, and a failure outranks missing:
        // statuses 1, 7, 20, 1 give interactionRequired, while 1, 7, 5, 1 give failed(7).
        if (needsInteraction(reply.status))
            interactionNeeded = true;
        else if (reply.status != KeychainStatus::itemNotFound && !firstFailure)
            firstFailure = reply.status;
    }
    if (interactionNeeded)
        return AIKeyReadOutcome::interactionRequired();
    // Tests whether a status was noted, not its value: a blank stored item notes 0 (success) and
    // is reported as failed(0).
    if (firstFailure)
        return AIKeyReadOutcome::failed(*firstFailure);
    return AIKeyReadOutcome::missing();
}

KeychainWrite Keychain::clearProfileAPIKeys(const QString &profileID)
{
    std::optional<KeychainStoreError> firstError;
    for (const KeychainPlace &place : KeychainItems::profileKeyPlaces(profileID)) {
        // An empty secret turns the save into a delete, so a place that holds nothing counts as
        // cleared.
        KeychainWrite cleared = saveKeychainSecret(QString(), place.service, place.account);
        if (!cleared && !firstError)
            firstError = cleared.error();
    }
    if (firstError)
        return Unexpected<KeychainStoreError>{*firstError};
    return {};
}
