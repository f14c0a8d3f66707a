/*
 * Gives chapters, cards and index entries one reading order by turning each into a key of binder
 * positions, chapter number, path and role, and comparing keys part by part until one decides. The
 * sorts pair each key with the item's original place, sort the pairs stably and build the result
 * from those places. ChapterIndexOrder holds the binder index of one vault root at a time and
 * caches the keys made from it; a changed store file or another root replaces the index and drops
 * the keys together.
 */
#include "chapters/ChapterOrdering.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <vector>

#include <QFile>

#include "app/VaultRelativePath.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterNames.h"
#include "vault/ProjectVaultPaths.h"

// "番外/02_第二卷/第3章.md" gives [max, 2]: the unnumbered top folder takes the largest number, while an
// unnumbered folder further down would add nothing.
QList<qint64> folderNumberKey(const QString &relativePath)
{
    QList<qint64> key;
    // Skipping empty parts makes an empty folder path give an empty key. Otherwise its single
    // empty part would count as an unnumbered top folder and sort last instead of first.
    const QStringList folders = relativeFolderPath(relativePath).split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (const std::optional<qint64> number = ChapterNames::folderOrderNumber(folders.at(i)))
            key.append(*number);
        else if (i == 0)
            // A top folder without a number is a volume after the numbered
            // ones, where the root list (sortByVolumeOrder) puts it.
            key.append(std::numeric_limits<qint64>::max());
    }
    return key;
}

int compareFolderNumberKeys(const QList<qint64> &a, const QList<qint64> &b)
{
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    // Every shared element is equal here, so the shorter key wins: [1] goes before [1, 2], which
    // goes before [2]. Files lying directly in a volume thus precede those in its numbered
    // subfolders.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The cached value is not tied to later edits of the public pathText, so the path must stay as it
// is once a comparison has asked for this. The same holds for path() and, with roleText, for
// role().
const QList<qint64> &ChapterIndexOrder::EntryKey::folderNumbers() const
{
    if (!m_folderNumbers)
        m_folderNumbers = folderNumberKey(pathText);
    return *m_folderNumbers;
}

const NaturalOrder::SortKey &ChapterIndexOrder::EntryKey::path() const
{
    if (!m_path)
        m_path = NaturalOrder::sortKey(pathText);
    return *m_path;
}

const NaturalOrder::SortKey &ChapterIndexOrder::EntryKey::role() const
{
    if (!m_role)
        m_role = NaturalOrder::sortKey(roleText);
    return *m_role;
}

namespace {

using EntryKey = ChapterIndexOrder::EntryKey;

// Looks up both binder positions at once but leaves folder numbers and collation keys to the first
// comparison that needs them. With an empty role the two lookups are the same, so the own and the
// board position agree.
EntryKey makeKey(const BinderOrderIndex &index, const QString &path, const QString &role, std::optional<qint64> number)
{
    return EntryKey{binderSortPosition(path, role, number, index), binderSortPosition(path, QString(), number, index),
                    number, path, role};
}

// <0: a first, >0: b first, 0: undecided.
int comparePositions(std::optional<qint64> a, std::optional<qint64> b)
{
    // A placed entry goes before an unplaced one whatever its position. Equal positions, or none
    // on either side, leave the decision to the next criterion.
    if (a && b)
        return *a == *b ? 0 : (*a < *b ? -1 : 1);
    if (a)
        return -1;
    if (b)
        return 1;
    return 0;
}

int compareNaturally(const NaturalOrder::SortKey &a, const NaturalOrder::SortKey &b)
{
    if (NaturalOrder::keyLess(a, b))
        return -1;
    // Neither key being less counts as a tie, so callers can go on to another criterion.
    return NaturalOrder::keyLess(b, a) ? 1 : 0;
}

int compareOnBoard(const EntryKey &a, const EntryKey &b)
{
    if (int byPosition = comparePositions(a.boardPosition, b.boardPosition))
        return byPosition;
    if (int byFolder = compareFolderNumberKeys(a.folderNumbers(), b.folderNumbers()))
        return byFolder;
    // The largest number stands for a missing one, which puts unnumbered chapters after numbered
    // ones in the same folders. Two unnumbered chapters tie here and are ordered by path.
    constexpr qint64 unnumbered = std::numeric_limits<qint64>::max();
    const qint64 numberA = a.number.value_or(unnumbered);
    const qint64 numberB = b.number.value_or(unnumbered);
    if (numberA != numberB)
        return numberA < numberB ? -1 : 1;
    return compareNaturally(a.path(), b.path());
}

bool indexEntryPrecedes(const EntryKey &a, const EntryKey &b)
{
    if (int byPosition = comparePositions(a.ownPosition, b.ownPosition))
        return byPosition < 0;
    if (int onBoard = compareOnBoard(a, b))
        return onBoard < 0;
    // Reached only when the path keys tie as well. Entries with the same role then precede each
    // other in neither direction, and a stable sort keeps them in input order.
    if (a.roleText == b.roleText)
        return NaturalOrder::keyLess(a.path(), b.path());
    return NaturalOrder::keyLess(a.role(), b.role());
}

} // namespace

bool binderChapterPrecedes(const BinderOrderIndex &index, const QString &pathA, std::optional<qint64> numberA,
                           const QString &pathB, std::optional<qint64> numberB)
{
    // Both keys are built anew on every call; for a whole list boardOrder avoids that cost.
    return compareOnBoard(makeKey(index, pathA, QString(), numberA), makeKey(index, pathB, QString(), numberB)) < 0;
}

// The result holds input places, not ranks: unplaced chapters numbered 3, 1, 2 in one folder give
// [1, 2, 0], so the first to show is chapters[1].
QList<qsizetype> boardOrder(const BinderOrderIndex &index,
                            const QList<std::pair<QString, std::optional<qint64>>> &chapters)
{
    std::vector<std::pair<EntryKey, qsizetype>> keyed;
    keyed.reserve(size_t(chapters.size()));
    for (qsizetype i = 0; i < chapters.size(); ++i)
        keyed.emplace_back(makeKey(index, chapters[i].first, QString(), chapters[i].second), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return compareOnBoard(a.first, b.first) < 0; });
    QList<qsizetype> order;
    order.reserve(chapters.size());
    for (const auto &entry : keyed)
        order.append(entry.second);
    return order;
}

namespace {

bool cardPrecedes(const EntryKey &a, const EntryKey &b)
{
    // Unlike index entries, cards that tie on the board are not separated by role; they keep their
    // input order.
    if (int byPosition = comparePositions(a.ownPosition, b.ownPosition))
        return byPosition < 0;
    return compareOnBoard(a, b) < 0;
}

EntryKey cardKey(const BinderOrderIndex &index, const ChapterCardRecord &card)
{
    return makeKey(index, card.relativePath, card.status, card.chapterNumber);
}

} // namespace

bool chapterCardPrecedes(const BinderOrderIndex &index, const ChapterCardRecord &a, const ChapterCardRecord &b)
{
    return cardPrecedes(cardKey(index, a), cardKey(index, b));
}

void sortChapterCards(const BinderOrderIndex &index, QList<ChapterCardRecord> &cards)
{
    std::vector<std::pair<EntryKey, qsizetype>> keyed;
    keyed.reserve(size_t(cards.size()));
    for (qsizetype i = 0; i < cards.size(); ++i)
        keyed.emplace_back(cardKey(index, cards[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return cardPrecedes(a.first, b.first); });
    QList<ChapterCardRecord> sorted;
    sorted.reserve(cards.size());
    // Each place occurs once in keyed, so no card is moved from twice.
    for (const auto &entry : keyed)
        sorted.append(std::move(cards[entry.second]));
    cards = std::move(sorted);
}

bool chapterIndexEntryPrecedes(const BinderOrderIndex &index, const ChapterIndexEntry &a, const ChapterIndexEntry &b)
{
    return indexEntryPrecedes(makeKey(index, a.relativePath, a.role, a.number),
                              makeKey(index, b.relativePath, b.role, b.number));
}

bool ChapterIndexOrder::precedes(const QString &vaultRoot, const ChapterIndexEntry &a, const ChapterIndexEntry &b)
{
    // Must come before the key lookups, because a refresh may replace the index and clear the key
    // table.
    refresh(vaultRoot);
    // A copy: looking up b may grow the table and move a's key.
    const EntryKey keyA = keyOf(a);
    return indexEntryPrecedes(keyA, keyOf(b));
}

void sortChapterIndexEntries(const BinderOrderIndex &index, QList<ChapterIndexEntry> &entries)
{
    std::vector<std::pair<EntryKey, qsizetype>> keyed;
    keyed.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        keyed.emplace_back(makeKey(index, entries[i].relativePath, entries[i].role, entries[i].number), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return indexEntryPrecedes(a.first, b.first); });
    QList<ChapterIndexEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto &entry : keyed)
        sorted.append(std::move(entries[entry.second]));
    entries = std::move(sorted);
}

void ChapterIndexOrder::sort(const QString &vaultRoot, QList<ChapterIndexEntry> &entries)
{
    refresh(vaultRoot);
    // Sorts with keys of its own and leaves m_keys untouched, so a long list does not fill the
    // table.
    sortChapterIndexEntries(m_index, entries);
}

const BinderOrderIndex &ChapterIndexOrder::binderIndex(const QString &vaultRoot)
{
    refresh(vaultRoot);
    // The reference is to the member itself, so its content changes when a later call finds a
    // changed file or another root.
    return m_index;
}

const std::optional<BinderOrderStore> &ChapterIndexOrder::currentStore(const QString &vaultRoot)
{
    refresh(vaultRoot);
    return m_store;
}

void ChapterIndexOrder::useRoot(const QString &vaultRoot)
{
    if (vaultRoot == m_root)
        return;
    m_root = vaultRoot;
    m_storeFile = QFile::encodeName(ProjectVaultPaths(vaultRoot).binderOrderFile());
    // Forces the next refresh to load. Without it, two vaults that both lack the file would have
    // equal signatures, and the first one's index would stay in use.
    m_signature.reset();
}

ChapterIndexOrder::FileSignature ChapterIndexOrder::signatureNow() const
{
    // An atomic replace gives the file a new inode, so any write shows here.
    struct stat info {
    };
    // Any failure of stat counts as a missing file, not only a file that is not there.
    if (::stat(m_storeFile.constData(), &info) != 0)
        return FileSignature{};
    return FileSignature{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

void ChapterIndexOrder::refresh(const QString &vaultRoot)
{
    useRoot(vaultRoot);
    // Taken before the file is read: a write that lands between the two leaves an older signature
    // stored, so the next look loads again instead of missing it.
    const FileSignature signature = signatureNow();
    if (m_signature == signature)
        return;
    m_signature = signature;
    m_store = signature.exists ? loadBinderOrderStore(vaultRoot) : std::nullopt;
    m_index = buildBinderOrderIndex(m_store);
    ++m_generation;
    // The keys carry positions looked up in the previous index and would mix two orders if kept.
    m_keys.clear();
}

void ChapterIndexOrder::adoptWrittenStore(const QString &vaultRoot, const BinderOrderStore &store)
{
    useRoot(vaultRoot);
    const FileSignature signature = signatureNow();
    if (!signature.exists) {
        m_signature.reset(); // the next look reads what is there
        return;
    }
    m_signature = signature;
    m_store = store;
    m_index = buildBinderOrderIndex(m_store);
    ++m_generation;
    m_keys.clear();
}

const ChapterIndexOrder::EntryKey &ChapterIndexOrder::keyOf(const ChapterIndexEntry &entry)
{
    // The table is keyed by path alone, so a changed role or number under the same path must
    // rebuild the key. The returned reference holds only until the table next changes.
    auto it = m_keys.find(entry.relativePath);
    if (it == m_keys.end() || it->roleText != entry.role || it->number != entry.number) {
        // Keys of files long gone would pile up over a session of renames.
        if (it == m_keys.end() && m_keys.size() > 20000)
            m_keys.clear();
        it = m_keys.insert(entry.relativePath, makeKey(m_index, entry.relativePath, entry.role, entry.number));
    }
    return *it;
}
