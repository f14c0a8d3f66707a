#pragma once

#include <memory>
#include <typeinfo>

#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/VaultTopic.h"

// readJsonStore of `path` for the pool: kept only when the file had settled
// (a later write surely moves its stamp on).
template <typename T>
void prepareStoreRead(PreparedVaultOpen &prepared, const QString &path)
{
    const std::optional<FileStamp> stamp = fileStampOf(path);
    if (!stamp || !stamp->isSettled())
        return;
    prepared.stores.insert(path, PreparedStoreRead{stamp->text(), &typeid(T),
                                                   std::make_shared<const StoreRead<T>>(readJsonStore<T>(path))});
}

// readJsonStore of `path`, taken from the open's preparation when that read
// the file as it is now (the same stamp).
template <typename T>
StoreRead<T> readPreparedJsonStore(const VaultTopic &vault, const QString &path)
{
    if (const PreparedVaultOpen *prepared = vault.preparedOpen()) {
        const auto it = prepared->stores.constFind(path);
        if (it != prepared->stores.cend() && it->type == &typeid(T) && it->stamp == fileStampTextOf(path))
            return *std::static_pointer_cast<const StoreRead<T>>(it->read);
    }
    return readJsonStore<T>(path);
}
