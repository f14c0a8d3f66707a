#pragma once

#include <optional>

#include <QString>

#include "app/Hashing.h"
#include "app/JsonStore.h"

// A store read for looking only, kept in memory: re-read from `path` when its
// file-set fingerprint differs from `loadSignature` (the one of the last
// read), else the kept copy. A missing or unreadable file reads as T{}.
template <typename T>
const T &readJsonStoreWhenChanged(const QString &path, QString &loadSignature, std::optional<T> &cache)
{
    const QString signature = Hashing::fileSetFingerprint({path});
    if (!cache || signature != loadSignature) {
        StoreRead<T> read = readJsonStore<T>(path);
        cache = read.loaded() ? std::move(read.value) : T{};
        loadSignature = signature;
    }
    return *cache;
}
