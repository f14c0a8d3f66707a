#pragma once

#include <memory>
#include <typeinfo>

#include "app/FileContentCache.h"
#include "app/JsonQuickReader.h"
#include "app/JsonStore.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/VaultTopic.h"

// How a store is read: by the stores' reader, or first by the quick reader
// (JsonQuickReader.h, for strict records only), which gives the same state,
// value and error.
enum class StoreReader { Full, Quick };

template <typename T, StoreReader reader>
StoreRead<T> readStoreWith(const QString &path, qint64 maxBytes)
{
    if constexpr (reader == StoreReader::Quick)
        return readJsonStoreQuickly<T>(path, maxBytes);
    else
        return readJsonStore<T>(path, maxBytes);
}

// readJsonStore of `path` for the pool: kept only when the file had settled
// (a later write surely moves its stamp on).
template <typename T, StoreReader reader = StoreReader::Full>
void prepareStoreRead(QHash<QString, PreparedStoreRead> &stores, const QString &path, qint64 maxBytes = kStoreReadLimit)
{
    const std::optional<FileStamp> stamp = fileStampOf(path);
    if (!stamp || !stamp->isSettled())
        return;
    stores.insert(path,
                  PreparedStoreRead{stamp->text(), &typeid(T),
                                    std::make_shared<const StoreRead<T>>(readStoreWith<T, reader>(path, maxBytes))});
}

// What the open's preparation holds for `path` under the tag `T`, while the
// file has the stamp it had when read; null otherwise. A store's entry holds
// a StoreRead<T>, any other read (PreparedVaultOpen.cpp) the `T` itself.
template <typename T, typename Held = T>
const Held *takePreparedRead(const VaultTopic &vault, const QString &path)
{
    if (const PreparedVaultOpen *prepared = vault.preparedOpen()) {
        const auto it = prepared->stores.constFind(path);
        if (it != prepared->stores.cend() && it->type == &typeid(T) && it->stamp == fileStampTextOf(path))
            return std::static_pointer_cast<const Held>(it->read).get();
    }
    if (const PreparedStoreRead *ahead = vault.storeReadAhead(path);
        ahead && ahead->type == &typeid(T) && ahead->stamp == fileStampTextOf(path))
        return std::static_pointer_cast<const Held>(ahead->read).get();
    return nullptr;
}

// readJsonStore of `path`, taken from the open's preparation when that read
// the file as it is now; `maxBytes` is the preparation's too.
template <typename T, StoreReader reader = StoreReader::Full>
StoreRead<T> readPreparedJsonStore(const VaultTopic &vault, const QString &path, qint64 maxBytes = kStoreReadLimit)
{
    if (const StoreRead<T> *read = takePreparedRead<T, StoreRead<T>>(vault, path))
        return *read;
    return readStoreWith<T, reader>(path, maxBytes);
}
