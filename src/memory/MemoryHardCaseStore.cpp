/*
 * Keeps memory failure cases in one JSON file per vault and folds repeats into one entry by
 * checksum. Recording and marking follow the same path: load the store, change the list in memory,
 * hand it to the save function, which sorts, trims and writes. Load and save share a process-wide
 * table of decoded stores, looked up by file path and stamp, so a write feeds the load after it.
 * Text is redacted, then clipped, then hashed, and that order decides which cases count as the
 * same.
 */
#include "memory/MemoryHardCaseStore.h"

#include <algorithm>
#include <atomic>

#include "app/Hashing.h"
#include "app/JsonQuickReader.h"
#include "app/JsonWriter.h"
#include "app/Redactor.h"
#include "app/TextUnits.h"
#include "memory/KeptByStamp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// Limits count graphemes, not UTF-16 units. The source, detail and excerpt limits also shape the
// checksum, so changing one gives longer texts a new checksum and their stored entries stop
// matching. The title limit has no such effect.
constexpr qsizetype kTitleLimit = 120;
constexpr qsizetype kSourceLimit = 300;
constexpr qsizetype kDetailLimit = 700;
constexpr qsizetype kHardCaseExcerptLimit = 1200;

// Load and save both take the path from here, and the path is also the lookup key of the kept
// stores.
QString storePath(const QString &vaultRoot)
{
    return ProjectVaultPaths(vaultRoot).memoryHardCasesFile();
}

QString storedText(const QString &text, qsizetype limit)
{
    // Redaction comes first because a secret cut in two at the limit might no longer be
    // recognised.
    return clipHardCaseText(Redactor::redact(text), limit);
}

// The decoded store of the files last read or written here, by the file's
// stamp: a raise, and the mark that follows it, decode nothing while the
// file is as we left it. A damaged file is never kept.
KeptByStamp<ProjectMemoryHardCaseStore> &keptStores()
{
    static KeptByStamp<ProjectMemoryHardCaseStore> kept(4);
    return kept;
}

std::atomic<quint64> &storeDecodes()
{
    // A plain tally that orders no other data, hence the relaxed operations on it.
    static std::atomic<quint64> count{0};
    return count;
}

} // namespace

LoadedMemoryHardCases loadProjectMemoryHardCaseStore(const QString &vaultRoot)
{
    LoadedMemoryHardCases loaded;
    const QString path = storePath(vaultRoot);
    // Taken before the read: a change while it reads gives another stamp.
    const std::optional<FileStamp> stamp = fileStampOf(path);
    // `kept` is a local object, so moving its items out below does not empty the shared entry.
    if (std::optional<ProjectMemoryHardCaseStore> kept = keptStores().find(path, stamp)) {
        loaded.schemaVersion = kept->schemaVersion;
        loaded.items = std::move(kept->items);
        return loaded;
    }
    // Counted before the read, so a missing or damaged file raises the number too.
    storeDecodes().fetch_add(1, std::memory_order_relaxed);
    StoreRead<ProjectMemoryHardCaseStore> read = readJsonStoreQuickly<ProjectMemoryHardCaseStore>(path);
    // A missing file takes neither branch and leaves the defaults, schema 1 and no items. An
    // unreadable one does the same but carries its error.
    if (read.unreadable()) {
        loaded.unreadable = read.error;
    } else if (read.loaded()) {
        loaded.schemaVersion = read.value.schemaVersion;
        // Copied, not moved, because `read.value` may still go into the kept stores below.
        loaded.items = read.value.items;
        // A file changed just now could change again within its stamp.
        if (stamp && stamp->isSettled())
            keptStores().keep(path, stamp, std::move(read.value));
    }
    return loaded;
}

Result<QString> saveProjectMemoryHardCases(qint64 schemaVersion, QList<ProjectMemoryHardCase> items,
                                           const QString &vaultRoot)
{
    // Stamps are compared as strings. Where both are equal, the stable sort leaves the incoming
    // order, so a case prepended by the recorder stays ahead of older ones with the same stamp.
    std::stable_sort(items.begin(), items.end(), [](const ProjectMemoryHardCase &a, const ProjectMemoryHardCase &b) {
        if (a.lastSeenAt != b.lastSeenAt)
            return a.lastSeenAt > b.lastSeenAt;
        return a.createdAt > b.createdAt;
    });
    // Must follow the sort, so the cut falls on the cases seen longest ago: with 80 stored and one
    // new, the 81st in order is dropped.
    if (items.size() > kMemoryHardCaseLimit)
        items.resize(kMemoryHardCaseLimit);
    const QString path = storePath(vaultRoot);
    ProjectMemoryHardCaseStore store{schemaVersion, std::move(items)};
    auto written = writeJSONFile(store, path);
    if (!written) {
        // After a failed write, what was decoded earlier must not go on answering for this path,
        // so an empty store without a stamp is handed over.
        keptStores().keep(path, std::nullopt, {});
        return failure(written.error());
    }
    // Our own write (or bytes already there, the same ones): its stamp keeps
    // what we wrote, so the next call decodes nothing.
    keptStores().keep(path, fileStampOf(path), std::move(store));
    return keptCopyNote(*written);
}

quint64 memoryHardCaseStoreDecodes()
{
    return storeDecodes().load(std::memory_order_relaxed);
}

QString clipHardCaseText(const QString &text, qsizetype limit)
{
    QString normalized = text;
    normalized.replace(u"\r\n"_s, u"\n"_s);
    // Trimmed before counting, so surrounding blanks do not use up the limit.
    normalized = TextUnits::trimmed(normalized);
    if (TextUnits::graphemeCount(normalized) <= limit)
        return normalized;
    // The marker comes on top of the limit: a title of 130 graphemes keeps at most 120 and gains
    // 6, the line feed included.
    return TextUnits::trimmed(TextUnits::graphemePrefix(normalized, limit)) + u"\n[已截断]"_s;
}

QString projectMemoryHardCaseChecksum(ProjectMemoryHardCaseKind kind, const QString &source, const QString &detail,
                                      const QString &excerpt)
{
    // Details that differ only after their first 700 graphemes give the same checksum and so count
    // as one case. Nothing is redacted here; the recorder passes text that already is.
    return Hashing::sha256Hex(rawValue(kind) + u'\n' + clipHardCaseText(source, kSourceLimit) + u'\n' +
                              clipHardCaseText(detail, kDetailLimit) + u'\n' +
                              clipHardCaseText(excerpt, kHardCaseExcerptLimit));
}

Result<RecordedMemoryHardCase> recordProjectMemoryHardCase(const QString &vaultRoot, ProjectMemoryHardCaseKind kind,
                                                           const QString &title, const QString &source,
                                                           const QString &detail, const QString &contentExcerpt)
{
    LoadedMemoryHardCases store = loadProjectMemoryHardCaseStore(vaultRoot);
    const QString clippedSource = storedText(source, kSourceLimit);
    const QString clippedDetail = storedText(detail, kDetailLimit);
    const QString clippedExcerpt = storedText(contentExcerpt, kHardCaseExcerptLimit);
    // The texts are clipped already; clipping is idempotent, so this is the
    // checksum of exactly what is stored.
    const QString checksum = projectMemoryHardCaseChecksum(kind, clippedSource, clippedDetail, clippedExcerpt);
    const QString now = displayTimestampNow();

    ProjectMemoryHardCase recorded;
    const auto existing = std::find_if(store.items.begin(), store.items.end(),
                                       [&](const ProjectMemoryHardCase &item) { return item.checksum == checksum; });
    // A repeat keeps its id, title, creation time and queue mark. The mark travels out in
    // `recorded`, which is how the caller knows the case was filed before.
    if (existing != store.items.end()) {
        existing->occurrenceCount += 1;
        existing->lastSeenAt = now;
        existing->detail = clippedDetail;
        existing->contentExcerpt = clippedExcerpt;
        // Copied now, since the list is moved into the save below and the iterator must not be
        // used after that.
        recorded = *existing;
    } else {
        // Built from the first 16 hex digits of the checksum, so a case that was dropped and comes
        // back gets the same id.
        recorded.id = u"memory-hard-case-"_s + checksum.left(16);
        recorded.kind = kind;
        recorded.title = storedText(title, kTitleLimit);
        recorded.source = clippedSource;
        recorded.detail = clippedDetail;
        recorded.contentExcerpt = clippedExcerpt;
        recorded.checksum = checksum;
        recorded.occurrenceCount = 1;
        recorded.createdAt = now;
        recorded.lastSeenAt = now;
        store.items.prepend(recorded);
    }
    auto saved = saveProjectMemoryHardCases(store.schemaVersion, std::move(store.items), vaultRoot);
    if (!saved)
        return failure(saved.error());
    return RecordedMemoryHardCase{recorded, *saved};
}

Result<QString> markProjectMemoryHardCaseQueued(const QString &vaultRoot, const QString &checksum)
{
    LoadedMemoryHardCases store = loadProjectMemoryHardCaseStore(vaultRoot);
    const QString now = displayTimestampNow();
    // No early exit: entries sharing the checksum are all marked. The occurrence count stays, as a
    // mark is not a new sighting.
    for (ProjectMemoryHardCase &item : store.items) {
        if (item.checksum == checksum) {
            item.skillGrowthQueuedAt = now;
            item.lastSeenAt = now;
        }
    }
    return saveProjectMemoryHardCases(store.schemaVersion, std::move(store.items), vaultRoot);
}

NV_JSON_CODEC_INSTANCE(ProjectMemoryHardCaseStore);
