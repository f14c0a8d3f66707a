#include "memory/MemoryGrowthStore.h"

#include <atomic>
#include <memory>

#include <QHash>
#include <QMutex>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/VaultRelativePath.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

struct CachedStore {
    FileStamp stamp;
    MemoryGrowthStore store;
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
    if (stamp) {
        QMutexLocker lock(&cache.mutex);
        if (const auto found = cache.stores.constFind(path); found != cache.stores.cend() && found->stamp == *stamp)
            return LoadedMemoryGrowthStore{found->store, std::nullopt};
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
    // Set on the writer thread; the flush below waits for it.
    auto written = std::make_shared<std::optional<BackgroundWriter::Outcome>>();
    BackgroundWriter::replaceStoreWith(path,
                                       [path, store, written]() -> BackgroundWriter::Outcome {
                                           BackgroundWriter::Outcome outcome = writeJSONFile(store, path);
                                           *written = outcome;
                                           return outcome;
                                       },
                                       nullptr, {});
    BackgroundWriter::flush(path);
    forgetCachedStore(path);
    if (!written->has_value())
        return failure(AppError::Code::Other, u"记忆成长审计写入被后来的写入取代，未确认写入。"_s);
    return **written;
}

quint64 memoryGrowthStoreParses()
{
    return parses.load();
}
