#pragma once

// How the director's contract and commit stores are read and written: read
// again only when the file's signature changed; a damaged file reads as the
// empty store and is set aside at once, so the next save cannot overwrite
// what it held, and aiWorkflowStatus names the copy; every write goes
// through the one JSON store writer. Main thread.

#include <optional>

#include <QByteArray>
#include <QString>

#include "app/Hashing.h"
#include "app/JsonStore.h"

class AppModel;

// Sets the damaged store aside and says so in aiWorkflowStatus
// (`failurePrefix` + the reason + where the copy went); the signature of the
// path as it now is.
QString setAsideDamagedStoryRuntimeStore(AppModel &model, const QString &path, const AppError &error,
                                         const QString &failurePrefix);

// Writes `bytes` to the store at `path` inside the open vault and refreshes
// `signature`; false, with aiWorkflowStatus = `failurePrefix` + the reason,
// when there is no vault or the write failed.
bool writeStoryRuntimeStore(AppModel &model, const QString &path, const QByteArray &bytes,
                            const QString &failurePrefix, QString &signature);

template <typename Store>
const Store &loadStoryRuntimeStore(AppModel &model, const QString &path, QString &signature,
                                   std::optional<Store> &cache, Result<Store> (*decode)(const QByteArray &),
                                   const QString &failurePrefix)
{
    const QString current = Hashing::fileSetFingerprint({path});
    if (cache && current == signature)
        return *cache;
    Store store;
    std::optional<AppError> error;
    StoreRead<QByteArray> raw = readStoreBytes(path);
    if (raw.unreadable()) {
        error = raw.error;
    } else if (raw.loaded()) {
        if (Result<Store> decoded = decode(raw.value))
            store = std::move(decoded).value();
        else
            error = undecodableStoreError(path, decoded.error());
    }
    cache = std::move(store);
    signature = error ? setAsideDamagedStoryRuntimeStore(model, path, *error, failurePrefix) : current;
    return *cache;
}
