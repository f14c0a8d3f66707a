#include "chapters/ChapterIdentity.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <QDir>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "app/JsonQuickReader.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/ParallelFor.h"
#include "app/Sha256Stream.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultPathResolver.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "platform/FreedMemory.h"
#include "vault/ProjectVaultPaths.h"

QString shortContentDigest(const QByteArray &bytes)
{
    return Hashing::sha256HexOfBytes(bytes).left(16);
}

namespace {

// Reconciliations read the store, match and write it back; letting two of
// them interleave would let the earlier one's write undo the later one's
// view of the store. They are short once the digests are known, so they
// simply take turns.
// Never destroyed: a reconciliation still running on its queue while the
// process exits must not find its lock gone.
QMutex &reconciliationMutex()
{
    static QMutex *mutex = new QMutex;
    return *mutex;
}

// A chapter file is read and hashed only when it changed since its digest
// was kept in the vault's file cache; the files are hashed in parallel (the
// calling thread takes part, so a pool thread may call too).
QString fileDigest(const QString &vaultRoot, const QString &relativePath,
                   std::optional<QString> resolved = std::nullopt)
{
    const QString path = resolved ? *resolved : resolveStoredVaultPath(vaultRoot, relativePath);
    if (path.isEmpty())
        return {};
    const std::optional<QString> digest = FileContentCache::forVault(vaultRoot)->value(
        relativePath, path, FileContentCache::kContentDigest, [&path]() -> std::optional<QString> {
            auto bytes = TextFile::readBytes(path);
            if (!bytes)
                return std::nullopt;
            return bytes->isEmpty() ? QString() : shortContentDigest(*bytes);
        });
    return digest.value_or(QString());
}

// Which file of a chapter speaks for it: the included body first.
int identityCandidatePriority(const ChapterIdentityCandidate &candidate)
{
    if (candidate.role == u"正文")
        return candidate.included ? 50 : 40;
    if (candidate.role == u"候选稿")
        return 30;
    if (candidate.role == u"细纲")
        return 20;
    if (candidate.role == u"交接记录")
        return 10;
    return 0;
}

// The collation keys of paths a run made, for the next run of the same book.
using PathSortKeys = QHash<QString, NaturalOrder::SortKey>;

NaturalOrder::SortKey pathSortKey(const QString &path, PathSortKeys *keys)
{
    if (!keys)
        return NaturalOrder::sortKey(path);
    auto it = keys->constFind(path);
    if (it == keys->constEnd())
        it = keys->insert(path, NaturalOrder::sortKey(path));
    return *it;
}

// Trimmed, blanks dropped, duplicates removed, in the natural order.
QStringList sortedUniquePaths(const QStringList &paths, PathSortKeys *keys = nullptr)
{
    if (paths.size() == 1) { // most chapters are one file: no collation key to make
        const QString trimmed = TextUnits::trimmed(paths.first());
        return trimmed.isEmpty() ? QStringList() : QStringList{trimmed};
    }
    QStringList result;
    QSet<QString> seen;
    for (const QString &path : paths) {
        const QString trimmed = TextUnits::trimmed(path);
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        result.append(trimmed);
    }
    if (!keys) {
        NaturalOrder::sort(result);
        return result;
    }
    std::vector<std::pair<NaturalOrder::SortKey, qsizetype>> keyed;
    keyed.reserve(size_t(result.size()));
    for (qsizetype i = 0; i < result.size(); ++i)
        keyed.emplace_back(pathSortKey(result.at(i), keys), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return NaturalOrder::keyLess(a.first, b.first); });
    QStringList sorted;
    sorted.reserve(result.size());
    for (const auto &[key, i] : keyed)
        sorted.append(result.at(i));
    return sorted;
}

QString identityFingerprint(std::optional<qint64> number, const QString &title, const QString &folder)
{
    return QString::number(number.value_or(-1)) + u'|' + TextUnits::trimmed(title).toLower() + u'|' + folder;
}

QString candidateFingerprint(const ChapterIdentityCandidate &candidate)
{
    return identityFingerprint(candidate.chapterNumber, candidate.title, relativeFolderPath(candidate.relativePath));
}

QString newChapterIdentityID(const ChapterIdentityCandidate &primary, int attempt)
{
    QString seed = QString::number(primary.chapterNumber.value_or(-1)) + u'|' +
                   TextUnits::trimmed(primary.title).toLower() + u'|' + relativeFolderPath(primary.relativePath) +
                   u'|' + primary.relativePath;
    if (attempt > 1)
        seed += u'|' + QString::number(attempt);
    return QStringLiteral("chapter-") + shortContentDigest(seed.toUtf8());
}

// Smaller chapter numbers first when both have one, otherwise by path in the
// natural order; stable. (Not a strict weak order, hence the stable merge.)
// `order`, when given, receives each sorted item's place before the sort.
// A path's collation key is made when the sort first compares it by path:
// chapters of distinct numbers never are.
template <typename T, typename NumberOf, typename PathOf>
void sortByNumberThenPath(QList<T> &items, NumberOf numberOf, PathOf pathOf, PathSortKeys *keys = nullptr,
                          std::vector<qsizetype> *order = nullptr)
{
    struct Keyed {
        std::optional<qint64> number;
        mutable std::optional<NaturalOrder::SortKey> path;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.push_back({numberOf(items[i]), std::nullopt, i});
    const auto pathKey = [&](const Keyed &k) -> const NaturalOrder::SortKey & {
        if (!k.path)
            k.path = pathSortKey(pathOf(items[k.index]), keys);
        return *k.path;
    };
    std::stable_sort(keyed.begin(), keyed.end(), [&pathKey](const Keyed &a, const Keyed &b) {
        if (a.number && b.number && *a.number != *b.number)
            return *a.number < *b.number;
        return NaturalOrder::keyLess(pathKey(a), pathKey(b));
    });
    QList<T> sorted;
    sorted.reserve(items.size());
    if (order)
        order->clear();
    for (const Keyed &k : keyed) {
        sorted.append(std::move(items[k.index]));
        if (order)
            order->push_back(k.index);
    }
    items = std::move(sorted);
}

struct ChapterGroup {
    QList<ChapterIdentityCandidate> candidates; // in the given order
    ChapterIdentityCandidate primary;
    QStringList relatedPaths;
    QString digest;
};

// Groups by their key (binderChapterKey, or the path of a chapter without a number).
using GroupsByKey = QHash<QString, ChapterGroup>;

// How a run grouped what it was given: the candidates, the groups in their
// order, each candidate's group there (-1 for a blank path) and each group's key.
struct Grouping {
    QList<ChapterIdentityCandidate> candidates;
    QList<ChapterGroup> groups;
    std::vector<qsizetype> groupOf;
    QStringList keys;
};

QString groupKey(const ChapterIdentityCandidate &candidate)
{
    return candidate.chapterNumber ? binderChapterKey(candidate.relativePath, *candidate.chapterNumber)
                                   : candidate.relativePath;
}

// The primary, the related paths and the digest of a group of its candidates.
void completeGroup(ChapterGroup &group, PathSortKeys *keys)
{
    if (group.candidates.size() == 1) { // most chapters are one file: no ranking, no list to sort
        const ChapterIdentityCandidate &only = group.candidates.first();
        group.primary = only;
        const QString path = TextUnits::trimmed(only.relativePath);
        group.relatedPaths = path.isEmpty() ? QStringList() : QStringList{path};
        const QString digest = TextUnits::trimmed(only.contentDigest);
        group.digest = digest.isEmpty() ? QString() : shortContentDigest(digest.toUtf8());
        return;
    }
    QList<ChapterIdentityCandidate> byPriority = group.candidates;
    std::stable_sort(byPriority.begin(), byPriority.end(),
                     [](const ChapterIdentityCandidate &a, const ChapterIdentityCandidate &b) {
                         const int pa = identityCandidatePriority(a);
                         const int pb = identityCandidatePriority(b);
                         if (pa != pb)
                             return pa > pb;
                         return NaturalOrder::less(a.relativePath, b.relativePath);
                     });
    group.primary = byPriority.first();
    QStringList paths;
    QStringList digests;
    for (const ChapterIdentityCandidate &candidate : group.candidates) {
        paths.append(candidate.relativePath);
        if (!candidate.contentDigest.isEmpty())
            digests.append(candidate.contentDigest);
    }
    group.relatedPaths = sortedUniquePaths(paths, keys);
    const QStringList uniqueDigests = sortedUniquePaths(digests);
    group.digest = uniqueDigests.isEmpty() ? QString() : shortContentDigest(uniqueDigests.join(u'\n').toUtf8());
}

// `known`, when given, holds the groups of an earlier run: a group of the
// same candidates is taken from it as it is. `grouping`, when given,
// receives how the candidates were grouped.
QList<ChapterGroup> groupCandidates(const QList<ChapterIdentityCandidate> &candidates,
                                    const GroupsByKey *known = nullptr, PathSortKeys *keys = nullptr,
                                    GroupsByKey *made = nullptr, Grouping *grouping = nullptr)
{
    QList<ChapterGroup> groups;
    QHash<QString, qsizetype> groupByKey;
    QStringList groupKeys;
    groups.reserve(candidates.size());
    groupByKey.reserve(candidates.size());
    groupKeys.reserve(candidates.size());
    std::vector<qsizetype> groupOf(size_t(candidates.size()), -1);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const ChapterIdentityCandidate &candidate = candidates.at(i);
        if (TextUnits::isBlank(candidate.relativePath))
            continue;
        const QString key = groupKey(candidate);
        auto it = groupByKey.constFind(key);
        if (it == groupByKey.constEnd()) {
            it = groupByKey.insert(key, groups.size());
            groups.append(ChapterGroup{});
            groupKeys.append(key);
        }
        groups[*it].candidates.append(candidate);
        groupOf[size_t(i)] = *it;
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        ChapterGroup &group = groups[g];
        if (known) {
            const auto kept = known->constFind(groupKeys.at(g));
            if (kept != known->constEnd() && kept->candidates == group.candidates) {
                group = *kept;
                continue;
            }
        }
        completeGroup(group, keys);
    }
    if (made) {
        made->clear();
        made->reserve(groups.size());
        for (auto it = groupByKey.constBegin(); it != groupByKey.constEnd(); ++it)
            made->insert(it.key(), groups.at(*it));
    }
    std::vector<qsizetype> order;
    sortByNumberThenPath(
        groups, [](const ChapterGroup &g) { return g.primary.chapterNumber; },
        [](const ChapterGroup &g) { return g.primary.relativePath; }, keys, grouping ? &order : nullptr);
    if (grouping) {
        std::vector<qsizetype> placeOf(order.size());
        QStringList sortedKeys;
        sortedKeys.reserve(groupKeys.size());
        for (size_t k = 0; k < order.size(); ++k) {
            placeOf[size_t(order[k])] = qsizetype(k);
            sortedKeys.append(groupKeys.at(order[k]));
        }
        for (qsizetype &g : groupOf) {
            if (g >= 0)
                g = placeOf[size_t(g)];
        }
        *grouping = Grouping{candidates, groups, std::move(groupOf), std::move(sortedKeys)};
    }
    return groups;
}

// The groups `earlier` made, again for `candidates` when they are given at
// the same places with the same paths and numbers (so each falls into the
// group it fell into then): only a group one of whose candidates changed is
// made again, and the groups keep their order while each keeps its primary's
// path and number. None when that does not hold: the groups are then made
// from the start. `made` receives the groups by key, `grouping` the grouping.
std::optional<QList<ChapterGroup>> regroupedAsBefore(const Grouping &earlier, const GroupsByKey &earlierByKey,
                                                     const QList<ChapterIdentityCandidate> &candidates,
                                                     PathSortKeys *keys, GroupsByKey &made, Grouping &grouping)
{
    const qsizetype count = candidates.size();
    if (earlier.candidates.size() != count || earlier.groupOf.size() != size_t(count) ||
        earlier.keys.size() != earlier.groups.size())
        return std::nullopt;
    std::vector<char> changed(size_t(count), 0);
    std::atomic<bool> moved{false};
    forEachIndexInParallel(count, [&](qsizetype i) {
        const ChapterIdentityCandidate &now = candidates.at(i);
        const ChapterIdentityCandidate &then = earlier.candidates.at(i);
        if (now.relativePath != then.relativePath || now.chapterNumber != then.chapterNumber)
            moved.store(true);
        else if (!(now == then))
            changed[size_t(i)] = 1;
    });
    if (moved.load())
        return std::nullopt;
    QHash<qsizetype, ChapterGroup> remade; // by place among the groups
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype g = earlier.groupOf[size_t(i)];
        if (changed[size_t(i)] && g >= 0)
            remade.insert(g, ChapterGroup{});
    }
    if (!remade.isEmpty()) {
        for (qsizetype i = 0; i < count; ++i) {
            const auto it = remade.find(earlier.groupOf[size_t(i)]);
            if (it != remade.end())
                it->candidates.append(candidates.at(i));
        }
    }
    QList<ChapterGroup> groups = earlier.groups;
    made = earlierByKey;
    for (auto it = remade.begin(); it != remade.end(); ++it) {
        completeGroup(*it, keys);
        const ChapterIdentityCandidate &was = earlier.groups.at(it.key()).primary;
        if (it->primary.relativePath != was.relativePath || it->primary.chapterNumber != was.chapterNumber)
            return std::nullopt;
        groups[it.key()] = *it;
        made.insert(earlier.keys.at(it.key()), *it);
    }
    grouping = Grouping{candidates, groups, earlier.groupOf, earlier.keys};
    return groups;
}

// The prior records (file order, duplicate ids included) with lookups by
// path, digest and fingerprint. Matching takes, per test, the first record in
// file order that is not yet claimed — the smallest unclaimed position among
// the lookups' hits, which is what a scan in file order would find. Most
// chapters are found by their path: the lookups by content and fingerprint
// are made the first time a chapter is not.
class PriorRecords
{
public:
    explicit PriorRecords(const QList<ChapterIdentityRecord> &records)
        : m_records(records)
    {
        m_byPath.reserve(records.size() * 3);
        for (qsizetype i = 0; i < records.size(); ++i) {
            const ChapterIdentityRecord &record = records[i];
            addUnique(m_byPath[record.relativePath], i);
            for (const QString &path : record.relatedRelativePaths)
                addUnique(m_byPath[path], i);
            for (const QString &path : record.aliases)
                addUnique(m_byPath[path], i);
        }
    }

    std::optional<QString> match(const ChapterGroup &group, const QSet<QString> &claimed)
    {
        QStringList paths;
        paths.reserve(group.candidates.size());
        for (const ChapterIdentityCandidate &candidate : group.candidates)
            paths.append(candidate.relativePath);
        if (auto byPath = firstUnclaimed(m_byPath, paths, claimed))
            return byPath;
        makeOtherLookups();
        if (!group.digest.isEmpty()) {
            if (auto byContent = firstUnclaimed(m_byDigest, {group.digest}, claimed))
                return byContent;
        }
        QStringList fingerprints;
        for (const ChapterIdentityCandidate &candidate : group.candidates)
            fingerprints.append(candidateFingerprint(candidate));
        return firstUnclaimed(m_byFingerprint, fingerprints, claimed);
    }

private:
    void makeOtherLookups()
    {
        if (m_otherLookupsMade)
            return;
        m_otherLookupsMade = true;
        for (qsizetype i = 0; i < m_records.size(); ++i) {
            const ChapterIdentityRecord &record = m_records[i];
            if (!record.contentDigest.isEmpty())
                m_byDigest[record.contentDigest].append(i);
            m_byFingerprint[identityFingerprint(record.chapterNumber, record.title, record.containerRelativePath)]
                .append(i);
        }
    }

    static void addUnique(QList<qsizetype> &positions, qsizetype position)
    {
        if (positions.isEmpty() || positions.last() != position)
            positions.append(position);
    }

    std::optional<QString> firstUnclaimed(const QHash<QString, QList<qsizetype>> &lookup, const QStringList &keys,
                                          const QSet<QString> &claimed) const
    {
        std::optional<qsizetype> first;
        for (const QString &key : keys) {
            const auto it = lookup.constFind(key);
            if (it == lookup.constEnd())
                continue;
            for (qsizetype position : *it) {
                if (first && position >= *first)
                    break;
                if (!claimed.contains(m_records[position].id)) {
                    first = position;
                    break;
                }
            }
        }
        if (!first)
            return std::nullopt;
        return m_records[*first].id;
    }

    const QList<ChapterIdentityRecord> &m_records;
    QHash<QString, QList<qsizetype>> m_byPath;
    bool m_otherLookupsMade = false;
    QHash<QString, QList<qsizetype>> m_byDigest;
    QHash<QString, QList<qsizetype>> m_byFingerprint;
};

ChapterIdentityRecord presentRecord(const QString &id, const ChapterGroup &group, const ChapterIdentityRecord *old,
                                    const QString &now, const QString &source, PathSortKeys *keys)
{
    const ChapterIdentityCandidate &primary = group.primary;
    ChapterIdentityRecord record;
    record.id = id;
    record.relativePath = primary.relativePath;
    record.title = primary.title;
    record.role = primary.role;
    record.chapterNumber = primary.chapterNumber;
    record.containerRelativePath = relativeFolderPath(primary.relativePath);
    record.relatedRelativePaths = group.relatedPaths;
    // Every path the chapter was ever known by, so that old links still lead to it.
    QStringList known;
    if (old)
        known << old->relativePath << old->relatedRelativePaths << old->aliases;
    known << group.relatedPaths;
    const QString primaryPath = TextUnits::trimmed(primary.relativePath);
    for (const QString &path : sortedUniquePaths(known, keys)) {
        if (path != primaryPath)
            record.aliases.append(path);
    }
    record.contentDigest = group.digest;
    record.createdAt = old ? old->createdAt : now;
    record.updatedAt = now;
    record.lastSeenAt = now;
    record.source = source;
    record.isPresent = true;
    return record;
}

} // namespace

namespace {

// Whether the stores hold the same records in the same order, told apart at
// most by the stamps a run gives: its time (the store's, and each record's
// `updatedAt` and `lastSeenAt`), the pass that ran (`source`, the store's
// and each record's) and that pass's name for the chapter (`title`: the
// index names it by its file, the manuscript build by its heading; both
// follow the path and the content, which are compared). The index rebuild
// and the manuscript build both reconcile; the one that finds what the
// other left changes nothing, so a launch does not rewrite the store twice.
bool onlyStampsDiffer(const ChapterIdentityStore &stored, const ChapterIdentityStore &made)
{
    if (stored.schemaVersion != made.schemaVersion || stored.records.size() != made.records.size())
        return false;
    for (qsizetype i = 0; i < made.records.size(); ++i) {
        ChapterIdentityRecord record = made.records.at(i);
        record.updatedAt = stored.records.at(i).updatedAt;
        record.lastSeenAt = stored.records.at(i).lastSeenAt;
        record.source = stored.records.at(i).source;
        record.title = stored.records.at(i).title;
        if (record != stored.records.at(i))
            return false;
    }
    return true;
}

// The content digest the chapter index's pass gives a group: the index
// lists a chapter's body files alone (not its 细纲, 交接记录 or candidate
// drafts), so its group of the chapter holds only the candidates of role
// 正文. Made as completeGroup makes a group's digest.
QString bodyDigestOf(const ChapterGroup &group)
{
    QStringList digests;
    for (const ChapterIdentityCandidate &candidate : group.candidates) {
        const QString digest = TextUnits::trimmed(candidate.contentDigest);
        if (candidate.role == u"正文" && !digest.isEmpty())
            digests.append(digest);
    }
    const QStringList unique = sortedUniquePaths(digests);
    return unique.isEmpty() ? QString() : shortContentDigest(unique.join(u'\n').toUtf8());
}

// Whether every group is known to the store as it is: one present record of
// its own whose path is the group's primary path, that knows all the
// group's paths and holds the group's content digest, or the digest of its
// body files alone (as the chapter index's pass left it).
// `ids` receives chapterIdentityIDsByPath of the records.
bool storeKnowsEveryGroup(const QList<ChapterIdentityRecord> &records, const QList<ChapterGroup> &groups,
                          QHash<QString, QString> &ids)
{
    ids = chapterIdentityIDsByPath(records);
    if (groups.isEmpty())
        return false;
    QHash<QString, qsizetype> byID; // the last record of an id
    byID.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        byID.insert(records.at(i).id, i);
    std::vector<char> taken(size_t(records.size()), 0);
    for (const ChapterGroup &group : groups) {
        const QString id = ids.value(TextUnits::trimmed(group.primary.relativePath));
        const auto found = byID.constFind(id);
        if (found == byID.constEnd() || taken[size_t(*found)])
            return false;
        const ChapterIdentityRecord &record = records.at(*found);
        if (!record.isPresent || record.relativePath != group.primary.relativePath ||
            (record.contentDigest != group.digest && record.contentDigest != bodyDigestOf(group)))
            return false;
        for (const QString &path : group.relatedPaths) {
            if (ids.value(TextUnits::trimmed(path)) != id)
                return false;
        }
        taken[size_t(*found)] = 1;
    }
    return true;
}

// A note of the vault's file cache: what the last background reconciliation
// was given (the index entries and the stamps of their files) and the stamp
// of the store it left. While both stand, another run would find the same.
const QString kIdentityInputsNote = QStringLiteral("chapterIdentityInputs");

// A store as a run found or left it, with the stamp its file had then.
struct KnownStore {
    ChapterIdentityStore store;
    QString stamp;
};

// What a run of the same book may take from the one before it: the groups
// (already made from `candidates`), the store while its file keeps its
// stamp, and the collation keys of paths.
struct EarlierRun {
    const QList<ChapterGroup> *groups = nullptr;
    const KnownStore *store = nullptr;
    PathSortKeys *keys = nullptr;
};

// The stamp of the store file once a write handed to the background writer
// stands: empty when it failed or never ran (a newer image of the store took
// its place). Set on the writer thread before the write counts as done, so
// it is read after a flush of the store.
struct HandedOffStamp {
    QMutex mutex;
    QString stamp;
    QString value()
    {
        QMutexLocker lock(&mutex);
        return stamp;
    }
};

// The reconciliation; `inputs`, when given, is noted together with the
// store's stamp once the store is as the run found it. With `handedOff`, a
// store read as it should be (or missing) is handed to the background writer
// instead of written before the return: `*storeStamp` is then empty and
// `*handedOff` gives the stamp once the write stands, and the result's status
// does not tell of that write (a failed one leaves the older file, which the
// next run finds and reconciles again).
ChapterIdentityReconciliation reconcileStore(const QString &vaultRoot, const QList<ChapterIdentityCandidate> &candidates,
                                             const QString &source, const QString &inputs,
                                             QString *storeStamp = nullptr, const EarlierRun &earlier = {},
                                             bool saveFileCache = true,
                                             std::shared_ptr<HandedOffStamp> *handedOff = nullptr)
{
    const QString storePath = ProjectVaultPaths(vaultRoot).chapterIdentityFile();
    QMutexLocker lock(&reconciliationMutex());
    // The writes' reports wait until the lock is let go: one may start a run.
    const BackgroundWriter::ReportsHeld reportsHeld;
    // An earlier run's write still on its way lands before this run looks at the file.
    BackgroundWriter::flush(storePath);
    const QString now = displayTimestampNow();

    // The store the file holds: the one known when the file kept its stamp.
    const StoreRead<ChapterIdentityStore> read =
        earlier.store && earlier.store->stamp != u"-" && fileStampTextOf(storePath) == earlier.store->stamp
            ? StoreRead<ChapterIdentityStore>{StoreState::Loaded, earlier.store->store, {}}
            : readJsonStoreQuickly<ChapterIdentityStore>(storePath);
    const QList<ChapterIdentityRecord> prior = read.loaded() ? read.value.records : QList<ChapterIdentityRecord>();

    // Records by id, the first of the file winning; the result keeps their file order.
    QList<ChapterIdentityRecord> records;
    QHash<QString, qsizetype> recordByID;
    for (const ChapterIdentityRecord &record : prior) {
        if (recordByID.contains(record.id))
            continue;
        recordByID.insert(record.id, records.size());
        records.append(record);
    }
    const qsizetype priorCount = records.size();

    PriorRecords lookup(prior);
    QSet<QString> claimed;
    for (const ChapterGroup &group : earlier.groups ? *earlier.groups : groupCandidates(candidates)) {
        QString id;
        if (auto matched = lookup.match(group, claimed)) {
            id = *matched;
        } else {
            // A new chapter whose seed happens to name an identity already
            // given out in this run must not take over that chapter's record.
            for (int attempt = 1; id.isEmpty() || claimed.contains(id); ++attempt)
                id = newChapterIdentityID(group.primary, attempt);
        }
        const auto existing = recordByID.constFind(id);
        const ChapterIdentityRecord *old =
            existing != recordByID.constEnd() && *existing < priorCount ? &records[*existing] : nullptr;
        ChapterIdentityRecord record = presentRecord(id, group, old, now, source, earlier.keys);
        if (existing != recordByID.constEnd()) {
            records[*existing] = std::move(record);
        } else {
            recordByID.insert(id, records.size());
            records.append(std::move(record));
        }
        claimed.insert(id);
    }
    for (ChapterIdentityRecord &record : records) {
        if (!claimed.contains(record.id)) {
            record.isPresent = false;
            record.updatedAt = now;
        }
    }
    sortByNumberThenPath(
        records, [](const ChapterIdentityRecord &r) { return r.chapterNumber; },
        [](const ChapterIdentityRecord &r) { return r.relativePath; }, earlier.keys);

    ChapterIdentityReconciliation result;
    result.store = ChapterIdentityStore{1, now, source, records};
    // A run that finds every chapter as the file has it would change only
    // the time stamps: the file stays as it is, and so do they.
    const std::shared_ptr<FileContentCache> cache = FileContentCache::forVault(vaultRoot);
    if (read.loaded() && onlyStampsDiffer(read.value, result.store)) {
        result.store = read.value;
        if (!inputs.isEmpty())
            cache->setNote(kIdentityInputsNote, inputs + u'\n' + fileStampTextOf(storePath));
        if (storeStamp)
            *storeStamp = fileStampTextOf(storePath);
        if (saveFileCache)
            (void)cache->saveIfChanged();
        return result;
    }
    if (handedOff && !read.unreadable() && inputs.isEmpty()) {
        auto stamp = std::make_shared<HandedOffStamp>();
        BackgroundWriter::replaceStoreWith(
            storePath,
            [store = result.store, storePath, stamp]() -> BackgroundWriter::Outcome {
                auto written = writeJSONFile(store, storePath);
                QMutexLocker stampLock(&stamp->mutex);
                stamp->stamp = written ? fileStampTextOf(storePath) : QString();
                return written;
            },
            nullptr, {});
        *handedOff = std::move(stamp);
        if (storeStamp)
            storeStamp->clear();
        if (saveFileCache)
            (void)cache->saveIfChanged();
        return result;
    }
    const auto written = writeJSONFile(result.store, storePath);
    if (storeStamp)
        *storeStamp = written ? fileStampTextOf(storePath) : QString();
    if (written && !inputs.isEmpty())
        cache->setNote(kIdentityInputsNote, inputs + u'\n' + fileStampTextOf(storePath));
    // The digests (and whatever else the vault's file cache learnt since its
    // last write) are kept for the next run; a cache that cannot be written
    // only costs that run the reading.
    if (saveFileCache)
        (void)cache->saveIfChanged();
    if (!written) {
        result.status = QStringLiteral("章节身份保存失败：") + written.error().message;
    } else if (read.unreadable()) {
        result.status = QStringLiteral("章节身份记录无法读取（%1），已按现有章节重新建立").arg(read.error.message) +
                        keptCopyNote(*written);
    }
    return result;
}

} // namespace

ChapterIdentityReconciliation reconcileChapterIdentityStore(const QString &vaultRoot,
                                                            const QList<ChapterIdentityCandidate> &candidates,
                                                            const QString &source)
{
    return reconcileStore(vaultRoot, candidates, source, QString());
}

ChapterIdentityReconciliation
reconcileChapterIdentityStore(const QString &vaultRoot, const QList<ChapterIndexEntry> &entries, const QString &source)
{
    const QList<ChapterIdentityCandidate> candidates = mappedInParallel<QList<ChapterIdentityCandidate>>(
        entries,
        [&vaultRoot](const ChapterIndexEntry &entry) { return identityCandidateFromIndexEntry(entry, vaultRoot); });
    return reconcileChapterIdentityStore(vaultRoot, candidates, source);
}

namespace {

// One worker thread: background reconciliations run strictly in request order.
QThreadPool &identityQueue()
{
    static QThreadPool *queue = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        pool->setObjectName(QStringLiteral("chapter-identity"));
        return pool;
    }();
    return *queue;
}

std::atomic<quint64> latestIdentityRequest{0};

} // namespace

void reconcileChapterIdentityStoreInBackground(QObject *context, const QString &vaultRoot,
                                               QList<ChapterIndexEntry> entries, QString source,
                                               std::function<void(ChapterIdentityReconciliation)> deliver)
{
    const quint64 request = ++latestIdentityRequest;
    QPointer<QObject> guard(context);
    identityQueue().start([guard, request, vaultRoot, entries = std::move(entries), source = std::move(source),
                           deliver = std::move(deliver)]() mutable {
        if (latestIdentityRequest.load() != request)
            return;
        // Reading every chapter must not slow down the writer's typing or a
        // vault still loading on a machine with few cores.
        QThread::currentThread()->setPriority(QThread::IdlePriority);
        // What the run is given, taken before any file is read: the entries
        // and their files' stamps.
        VaultPathResolver resolver(vaultRoot);
        QStringList files;
        files.reserve(entries.size());
        Hashing::Sha256Stream given;
        given.addText(source);
        bool settled = true;
        for (const ChapterIndexEntry &entry : std::as_const(entries)) {
            std::optional<FileStamp> stamp;
            files.append(resolver.resolve(entry.relativePath, stamp));
            settled = settled && (!stamp || stamp->isSettled());
            given.addAscii('\n');
            given.addText(QString(entry.relativePath + u'\t' + entry.title + u'\t' + entry.role + u'\t' +
                                  QString::number(entry.number) + u'\t' +
                                  (stamp ? stamp->text() : QStringLiteral("-"))));
        }
        const QString inputs = given.finishHex();
        const QString storePath = ProjectVaultPaths(vaultRoot).chapterIdentityFile();
        BackgroundWriter::flush(storePath);
        // Nothing changed since the last run left the store: it would find
        // every chapter as the store has it and change nothing.
        if (FileContentCache::forVault(vaultRoot)->note(kIdentityInputsNote) ==
            inputs + u'\n' + fileStampTextOf(storePath))
            return;
        // The digests are read here, one after another, at the same low priority.
        QList<ChapterIdentityCandidate> candidates;
        candidates.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ChapterIndexEntry &entry = entries.at(i);
            candidates.append(ChapterIdentityCandidate{entry.relativePath, entry.title, entry.role, entry.number,
                                                       entry.role == u"正文",
                                                       fileDigest(vaultRoot, entry.relativePath, files.at(i))});
        }
        ChapterIdentityReconciliation result =
            reconcileStore(vaultRoot, candidates, source, settled ? inputs : QString());
        if (!guard || !deliver)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, result = std::move(result), deliver = std::move(deliver)]() mutable {
                if (guard)
                    deliver(std::move(result));
                result = {};
                // The job read every chapter's digest and the whole store (over
                // 20 MB for 5,000 chapters, all freed by now): that memory goes
                // back to the system, after the job and at its low priority.
                identityQueue().start([] { returnFreedMemoryToSystem(); });
            },
            Qt::QueuedConnection);
    });
}

void waitForBackgroundChapterIdentityReconciliations()
{
    identityQueue().waitForDone();
}

bool finishBackgroundChapterIdentityReconciliations(int limitMs)
{
    identityQueue().clear();
    return identityQueue().waitForDone(limitMs);
}

namespace {

// The last reconciliation of sections in each vault: what it was given (the
// sections and their files' stamps) and the store it left, with that file's
// stamp. While both stand, another run would find every chapter as that
// store has it, so a build of an unchanged book reads neither the store nor
// a chapter. After a few chapters changed, the next run reads only those:
// a section given as before (same path, title, role, number and inclusion,
// same settled stamp) keeps its candidate, a chapter of the same candidates
// its group, and while the store file keeps its stamp it is not read again.
// A file changed just now keeps nothing (a change in the same tick could
// leave its stamp as it is).
struct KeptSection {
    QString title;
    QString role;
    std::optional<qint64> chapterNumber;
    bool included = false;
    FileStamp stamp;
    ChapterIdentityCandidate candidate;
};
struct SectionRun {
    QString source;
    QStringList paths;      // the chapter sections', in the order given
    bool allKept = false;   // every section given is in `byPath`
    QString storeStamp;
    std::shared_ptr<HandedOffStamp> handedOffStamp; // the store's write still on its way: its stamp to come
    ChapterIdentityStore store;
    QHash<QString, KeptSection> byPath; // settled sections only
    GroupsByKey groups;
    Grouping grouping;
    PathSortKeys keys;
};
struct SectionRuns {
    QMutex mutex;
    QList<std::pair<QString, SectionRun>> runs; // by vault, most recent last
};
SectionRuns &sectionRuns()
{
    static auto *const runs = new SectionRuns; // outlives pool threads at exit
    return *runs;
}
constexpr qsizetype kSectionRunVaults = 4;

} // namespace

ChapterIdentityReconciliation reconcileChapterIdentityForSections(const QString &vaultRoot,
                                                                  const QList<ManuscriptAssemblySection> &sections,
                                                                  const QString &source,
                                                                  const QHash<QString, ListedVaultFile> *listed,
                                                                  bool saveFileCache, StoreWrite storeWrite)
{
    static const QSet<QString> chapterRoles{QStringLiteral("正文"), QStringLiteral("候选稿"), QStringLiteral("细纲"),
                                            QStringLiteral("交接记录")};
    QList<const ManuscriptAssemblySection *> chapterSections;
    for (const ManuscriptAssemblySection &section : sections) {
        if (chapterRoles.contains(section.role))
            chapterSections.append(&section);
    }
    const QString storePath = ProjectVaultPaths(vaultRoot).chapterIdentityFile();
    const QString root = QDir::cleanPath(vaultRoot);
    // A write of the store handed off by an earlier run lands first: its stamp is the one to compare.
    BackgroundWriter::flush(storePath);
    SectionRuns &runs = sectionRuns();
    // The vault's last run, taken out: a run beside this one starts afresh.
    SectionRun earlier;
    bool hasEarlier = false;
    {
        QMutexLocker lock(&runs.mutex);
        for (qsizetype i = 0; i < runs.runs.size(); ++i) {
            if (runs.runs.at(i).first != root)
                continue;
            earlier = std::move(runs.runs[i].second);
            runs.runs.removeAt(i);
            hasEarlier = earlier.source == source;
            break;
        }
    }
    if (earlier.handedOffStamp) {
        earlier.storeStamp = earlier.handedOffStamp->value();
        earlier.handedOffStamp.reset();
    }
    // What the run is given, taken before any file is read; a section given
    // as the last run was given it (its file's stamp settled then and the
    // same now) has the digest that run read.
    // Each section's file and stamp (the listing's, where it lists the file)
    // and whether the last run's candidate stands, worked out in parallel;
    // a file the listing lacks is resolved here after.
    const qsizetype count = chapterSections.size();
    QStringList files(count);
    QList<std::optional<FileStamp>> stamps(count);
    QList<ChapterIdentityCandidate> candidates(count);
    std::vector<char> keptNow(size_t(count), 0);
    std::vector<char> unlisted(size_t(count), 0);
    const QHash<QString, KeptSection> &keptByPath = earlier.byPath;
    const auto keptFor = [&](qsizetype i) {
        const ManuscriptAssemblySection &section = *chapterSections.at(i);
        const auto kept = keptByPath.constFind(section.relativePath);
        if (kept != keptByPath.constEnd() && stamps.at(i) && kept->stamp == *stamps.at(i) &&
            kept->title == section.title && kept->role == section.role &&
            kept->chapterNumber == section.chapterNumber && kept->included == section.included) {
            candidates[i] = kept->candidate;
            keptNow[size_t(i)] = 1;
        }
    };
    forEachIndexInParallel(count, [&](qsizetype i) {
        const QString &path = chapterSections.at(i)->relativePath;
        const auto found = listed ? listed->constFind(path) : QHash<QString, ListedVaultFile>::const_iterator();
        if (!listed || found == listed->constEnd()) {
            unlisted[size_t(i)] = 1;
            return;
        }
        files[i] = found->path;
        stamps[i] = found->stamp;
        if (hasEarlier)
            keptFor(i);
    });
    VaultPathResolver resolver(vaultRoot);
    QList<qsizetype> toRead;
    for (qsizetype i = 0; i < count; ++i) {
        if (unlisted[size_t(i)]) {
            files[i] = resolver.resolve(chapterSections.at(i)->relativePath, stamps[i]);
            if (hasEarlier)
                keptFor(i);
        }
        if (!keptNow[size_t(i)])
            toRead.append(i);
    }
    const bool asBefore =
        hasEarlier && earlier.allKept && toRead.isEmpty() && earlier.paths.size() == count &&
        std::equal(earlier.paths.cbegin(), earlier.paths.cend(), chapterSections.cbegin(),
                   [](const QString &path, const ManuscriptAssemblySection *section) { return path == section->relativePath; });
    // Given what the last run was given, it would find what that run left.
    if (asBefore && earlier.storeStamp == fileStampTextOf(storePath)) {
        ChapterIdentityReconciliation same{earlier.store, QString()};
        QMutexLocker lock(&runs.mutex);
        runs.runs.removeIf([&](const auto &entry) { return entry.first == root; });
        if (runs.runs.size() >= kSectionRunVaults)
            runs.runs.removeFirst();
        runs.runs.append({root, std::move(earlier)});
        return same;
    }
    // The digests the vault's file cache keeps for the stamps just taken,
    // asked all at once; the others are read (fileDigest) in parallel.
    QList<std::pair<QString, std::optional<FileStamp>>> asked;
    asked.reserve(toRead.size());
    for (const qsizetype i : toRead)
        asked.append({chapterSections.at(i)->relativePath,
                      files.at(i).isEmpty() ? std::optional<FileStamp>() : stamps.at(i)});
    const QList<std::optional<QString>> keptDigests =
        FileContentCache::forVault(vaultRoot)->keptResults(asked, FileContentCache::kContentDigest);
    forEachIndexInParallel(toRead.size(), [&](qsizetype k) {
        const qsizetype i = toRead.at(k);
        const ManuscriptAssemblySection &section = *chapterSections.at(i);
        const std::optional<QString> &kept = keptDigests.at(k);
        candidates[i] = ChapterIdentityCandidate{section.relativePath,
                                                 section.title,
                                                 section.role,
                                                 section.chapterNumber,
                                                 section.included,
                                                 kept ? *kept : fileDigest(vaultRoot, section.relativePath, files.at(i))};
    });
    SectionRun made;
    made.keys = std::move(earlier.keys);
    std::optional<QList<ChapterGroup>> regrouped =
        hasEarlier ? regroupedAsBefore(earlier.grouping, earlier.groups, candidates, &made.keys, made.groups,
                                       made.grouping)
                   : std::nullopt;
    const QList<ChapterGroup> groups =
        regrouped ? std::move(*regrouped)
                  : groupCandidates(candidates, hasEarlier ? &earlier.groups : nullptr, &made.keys, &made.groups,
                                    &made.grouping);
    const KnownStore known{earlier.store, earlier.storeStamp};
    const EarlierRun fromEarlier{&groups, hasEarlier ? &known : nullptr, &made.keys};
    QString storeStamp;
    std::shared_ptr<HandedOffStamp> handedOffStamp;
    ChapterIdentityReconciliation result;
    // The chapter index reconciles the same chapters, by its own titles and
    // inclusion: a build that finds each of its chapters as the store has it
    // (same paths, same content) takes the store as it is, else the two
    // passes would rewrite each other's records at every open.
    storeStamp = fileStampTextOf(storePath);
    const StoreRead<ChapterIdentityStore> stored =
        fromEarlier.store && storeStamp != u"-" && storeStamp == known.stamp
            ? StoreRead<ChapterIdentityStore>{StoreState::Loaded, known.store, {}}
            : readJsonStoreQuickly<ChapterIdentityStore>(storePath);
    QHash<QString, QString> storedIDs;
    if (stored.loaded() && storeKnowsEveryGroup(stored.value.records, groups, storedIDs) &&
        fileStampTextOf(storePath) == storeStamp) {
        result.store = stored.value;
        result.idsByPath = std::move(storedIDs);
    } else {
        result = reconcileStore(vaultRoot, candidates, source, QString(), &storeStamp, fromEarlier, saveFileCache,
                                storeWrite == StoreWrite::handedOff ? &handedOffStamp : nullptr);
    }
    if (!result.status.isEmpty() || (storeStamp.isEmpty() && !handedOffStamp))
        return result;
    made.source = source;
    made.storeStamp = storeStamp;
    made.handedOffStamp = std::move(handedOffStamp);
    made.store = result.store;
    // The sections kept: the last run's, mended where they changed, when
    // the same paths were given in the same order; else made anew.
    const bool samePaths =
        hasEarlier && earlier.paths.size() == chapterSections.size() &&
        std::equal(earlier.paths.cbegin(), earlier.paths.cend(), chapterSections.cbegin(),
                   [](const QString &path, const ManuscriptAssemblySection *section) { return path == section->relativePath; });
    const auto keptSection = [&](qsizetype i) {
        const ManuscriptAssemblySection &section = *chapterSections.at(i);
        return KeptSection{section.title, section.role, section.chapterNumber, section.included, *stamps.at(i),
                           candidates.at(i)};
    };
    const auto settledAt = [&stamps](qsizetype i) { return stamps.at(i) && stamps.at(i)->isSettled(); };
    if (samePaths) {
        made.paths = std::move(earlier.paths);
        made.byPath = std::move(earlier.byPath);
        for (const qsizetype i : std::as_const(toRead)) {
            if (settledAt(i))
                made.byPath.insert(chapterSections.at(i)->relativePath, keptSection(i));
            else
                made.byPath.remove(chapterSections.at(i)->relativePath);
        }
    } else {
        made.paths.reserve(chapterSections.size());
        made.byPath.reserve(chapterSections.size());
        for (qsizetype i = 0; i < chapterSections.size(); ++i) {
            made.paths.append(chapterSections.at(i)->relativePath);
            if (settledAt(i))
                made.byPath.insert(chapterSections.at(i)->relativePath, keptSection(i));
        }
    }
    made.allKept = made.byPath.size() == chapterSections.size();
    QMutexLocker lock(&runs.mutex);
    runs.runs.removeIf([&](const auto &entry) { return entry.first == root; });
    if (runs.runs.size() >= kSectionRunVaults)
        runs.runs.removeFirst();
    runs.runs.append({root, std::move(made)});
    return result;
}

ChapterIdentityCandidate identityCandidateFromIndexEntry(const ChapterIndexEntry &entry, const QString &vaultRoot)
{
    return ChapterIdentityCandidate{
        entry.relativePath, entry.title,           entry.role,
        entry.number,       entry.role == u"正文", fileDigest(vaultRoot, entry.relativePath)};
}

QHash<QString, QString> chapterIdentityIDsByPath(const QList<ChapterIdentityRecord> &records)
{
    QHash<QString, QString> ids;
    ids.reserve(records.size() * 2);
    for (const ChapterIdentityRecord &record : records) {
        const auto known = [&](const QString &path) {
            if (!ids.contains(path)) // the first record that knows a path keeps it
                ids.insert(path, record.id);
        };
        known(record.relativePath);
        for (const QString &path : record.relatedRelativePaths)
            known(path);
        for (const QString &path : record.aliases)
            known(path);
    }
    ids.remove(QString());
    return ids;
}

QString chapterIdentityIDForPath(const QString &relativePath, const QList<ChapterIdentityRecord> &records)
{
    const QString path = TextUnits::trimmed(relativePath);
    if (path.isEmpty())
        return {};
    for (const ChapterIdentityRecord &record : records) {
        if (record.relativePath == path || record.relatedRelativePaths.contains(path) || record.aliases.contains(path))
            return record.id;
    }
    return {};
}
