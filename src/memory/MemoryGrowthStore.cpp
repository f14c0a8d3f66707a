#include "memory/MemoryGrowthStore.h"

#include <atomic>
#include <memory>

#include <QHash>
#include <QMutex>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"

using namespace Qt::StringLiterals;

namespace {

struct CachedStore {
    FileStamp stamp;
    MemoryGrowthStore store;
    // Of a store this process wrote: the bytes it wrote, until a load finds
    // exactly them in the file at a settled stamp. A file changed within the
    // same tick as our write can keep our stamp; its bytes cannot.
    QByteArray written;
};

struct StoreCache {
    QMutex mutex;
    QHash<QString, CachedStore> stores; // by file path
};

StoreCache &storeCache()
{
    static StoreCache cache;
    return cache;
}

std::atomic<quint64> parses{0};

void forgetCachedStore(const QString &path)
{
    StoreCache &cache = storeCache();
    QMutexLocker lock(&cache.mutex);
    cache.stores.remove(path);
}

// The kept store of our own write, when the file still holds its bytes.
std::optional<MemoryGrowthStore> ownWrite(const QString &path, const CachedStore &kept)
{
    if (!VaultFiles::resolveStore(path))
        return std::nullopt;
    const Result<QByteArray> bytes = TextFile::readBytes(path, kStoreReadLimit);
    if (!bytes || *bytes != kept.written)
        return std::nullopt;
    if (kept.stamp.isSettled()) {
        StoreCache &cache = storeCache();
        QMutexLocker lock(&cache.mutex);
        if (const auto found = cache.stores.find(path); found != cache.stores.end() && found->stamp == kept.stamp)
            found->written.clear();
    }
    return kept.store;
}

} // namespace

double memoryGrowthEvidenceWeight(MemoryGrowthEvidenceKind kind)
{
    switch (kind) {
    case MemoryGrowthEvidenceKind::finalizedChapter:
    case MemoryGrowthEvidenceKind::chapterHandoff:
        return 1.0;
    case MemoryGrowthEvidenceKind::storyBible:
        return 0.96;
    case MemoryGrowthEvidenceKind::confirmedMemory:
        return 0.9;
    case MemoryGrowthEvidenceKind::researchEvidence:
        return 0.58;
    case MemoryGrowthEvidenceKind::aiCandidate:
        return 0.36;
    case MemoryGrowthEvidenceKind::systemObservation:
        break;
    }
    return 0.72;
}

QString memoryGrowthDigest(const QString &text, qsizetype length)
{
    return Hashing::sha256Hex(text).left(std::max<qsizetype>(length, 0));
}

std::optional<MemoryGrowthOperation> memoryGrowthOperationFromRawValue(const QString &word)
{
    return enumFromRawValue<MemoryGrowthOperation>(word);
}

MemoryGrowthStore freshMemoryGrowthStore(const QString &vaultRoot)
{
    MemoryGrowthStore store;
    store.generatedAt = displayTimestampNow();
    store.updatedAt = store.generatedAt;
    store.projectName = lastPathComponent(standardizedPath(vaultRoot));
    return store;
}

QString memoryGrowthStorePath(const QString &vaultRoot)
{
    return ProjectVaultPaths(vaultRoot).memoryGrowthFile();
}

LoadedMemoryGrowthStore loadMemoryGrowthStore(const QString &vaultRoot)
{
    const QString path = memoryGrowthStorePath(vaultRoot);
    if (BackgroundWriter::isPending(path))
        BackgroundWriter::flush(path);
    // The stamp is taken before the read: a file replaced in between is then
    // cached under the older stamp and simply read again next time.
    const std::optional<FileStamp> stamp = fileStampOf(path);
    StoreCache &cache = storeCache();
    std::optional<CachedStore> unconfirmed;
    if (stamp) {
        QMutexLocker lock(&cache.mutex);
        if (const auto found = cache.stores.constFind(path); found != cache.stores.cend() && found->stamp == *stamp) {
            if (found->written.isEmpty())
                return LoadedMemoryGrowthStore{found->store, std::nullopt};
            unconfirmed = *found;
        }
    }
    if (unconfirmed) {
        if (std::optional<MemoryGrowthStore> own = ownWrite(path, *unconfirmed))
            return LoadedMemoryGrowthStore{std::move(*own), std::nullopt};
    }

    LoadedMemoryGrowthStore loaded;
    StoreRead<MemoryGrowthStore> read = readJsonStore<MemoryGrowthStore>(path);
    if (read.state != StoreState::Missing)
        ++parses;
    if (read.loaded()) {
        loaded.store = std::move(read.value);
        if (stamp && stamp->isSettled()) {
            QMutexLocker lock(&cache.mutex);
            cache.stores.insert(path, CachedStore{*stamp, loaded.store});
        }
        return loaded;
    }
    loaded.store = freshMemoryGrowthStore(vaultRoot);
    if (read.unreadable())
        loaded.unreadable = read.error;
    return loaded;
}

Result<JsonWriteOutcome> saveMemoryGrowthStore(const MemoryGrowthStore &store, const QString &vaultRoot)
{
    const QString path = memoryGrowthStorePath(vaultRoot);
    // Encoded here (the call waits for the write anyway), so the store can be
    // kept with the bytes that went to the file.
    json::WriteContext context;
    const QByteArray bytes = json::encodeBytes(store, context);
    if (context.error)
        return failure(*context.error);
    if (context.nonFinite)
        return failure(nonFiniteStoreError(path));
    // Set on the writer thread; the flush below waits for it.
    auto written = std::make_shared<std::optional<BackgroundWriter::Outcome>>();
    BackgroundWriter::replaceStoreWith(path,
                                       [path, bytes, written]() -> BackgroundWriter::Outcome {
                                           BackgroundWriter::Outcome outcome = writeFormattedJson(bytes, path);
                                           *written = outcome;
                                           return outcome;
                                       },
                                       nullptr, {});
    BackgroundWriter::flush(path);
    forgetCachedStore(path);
    if (!written->has_value())
        return failure(AppError::Code::Other, u"记忆成长审计写入被后来的写入取代，未确认写入。"_s);
    // The next recording or audit reads what this one wrote: it is kept under
    // the file's new stamp, together with its bytes (see ownWrite).
    if (**written) {
        if (const std::optional<FileStamp> stamp = fileStampOf(path)) {
            StoreCache &cache = storeCache();
            QMutexLocker lock(&cache.mutex);
            cache.stores.insert(path, CachedStore{*stamp, store, bytes});
        }
    }
    return **written;
}

quint64 memoryGrowthStoreParses()
{
    return parses.load();
}

NV_JSON_CODEC_INSTANCE(MemoryGrowthStore);
