#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <QHash>
#include <QMutex>

#include "app/ParallelFor.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "platform/MappedPages.h"
#include "research/ResearchTextReadCache.h"

namespace ProjectSemanticIndexService {

namespace {

// ---------------------------------------------------------------- tokenizer

bool isIdeograph(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x2A6DF);
}

// A letter, mark or number (general categories L, M, N).
[[gnu::always_inline]] inline bool isWordScalar(char32_t c)
{
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF))
        return true;
    return TextUnits::isLetterMarkOrNumber(c);
}

// Whether a piece holds at least two user-perceived characters. Two leading
// units that are printable ASCII or BMP ideographs are two characters at
// once; anything else asks the grapheme rules.
bool hasTwoCharacters(QStringView piece)
{
    if (piece.size() < 2)
        return false;
    const auto plain = [](char16_t u) {
        return (u >= 0x21 && u < 0x7F) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF);
    };
    if (plain(piece[0].unicode()) && plain(piece[1].unicode()))
        return true;
    return TextUnits::graphemePrefix(piece, 1).size() < piece.size();
}

bool isStopWord(QStringView piece)
{
    if (piece.size() > 5)
        return false;
    for (const QString &word : stopWords()) {
        if (piece == word)
            return true;
    }
    return false;
}

[[gnu::always_inline]] inline char32_t scalarAt(QStringView text, qsizetype i, qsizetype &width)
{
    const QChar unit = text[i];
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        width = 2;
        return QChar::surrogateToUcs4(unit, text[i + 1]);
    }
    width = 1;
    return unit.unicode();
}

// The word pass over an already lower-cased text.
template <typename Add>
void wordPass(QStringView lowered, Add &&add)
{
    qsizetype start = -1;
    const auto flush = [&](qsizetype end) {
        if (start < 0)
            return;
        const QStringView piece = lowered.mid(start, end - start);
        start = -1;
        if (hasTwoCharacters(piece) && !isStopWord(piece))
            add(piece, 0);
    };
    for (qsizetype i = 0; i < lowered.size();) {
        qsizetype width = 1;
        const char32_t c = scalarAt(lowered, i, width);
        if (isWordScalar(c)) {
            if (start < 0)
                start = i;
        } else {
            flush(i);
        }
        i += width;
    }
    flush(lowered.size());
}

// The packed key of a term of up to three UTF-16 units (see TermKey).
inline quint64 shortKeyOf(const char16_t *units, qsizetype size)
{
    quint64 key = 0;
    switch (size) {
    case 3:
        key |= quint64(units[2]) << 32;
        [[fallthrough]];
    case 2:
        key |= quint64(units[1]) << 16;
        [[fallthrough]];
    case 1:
        key |= units[0];
        break;
    default:
        break;
    }
    return key;
}

// The ideograph pass over the text as it is. Its pairs and triples come with
// their short keys (`add(term, key)`; 0 where the term is longer). A run of
// BMP ideographs (nearly every run of a Chinese text) is a run of units, its
// keys packed from them; a run with an Extension B ideograph goes by its
// scalars' offsets.
template <typename Add>
void ideographPass(QStringView text, Add &&add)
{
    const char16_t *const units = text.utf16();
    const qsizetype size = text.size();
    const auto bmpIdeograph = [](char16_t u) { return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF); };
    const auto wideIdeographAt = [&](qsizetype i) {
        return QChar::isHighSurrogate(units[i]) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]) &&
               isIdeograph(QChar::surrogateToUcs4(units[i], units[i + 1]));
    };
    // The UTF-16 offsets of a run's scalars, for a run with wide ideographs.
    std::vector<qsizetype> starts;
    const auto flush = [&](qsizetype end) {
        const qsizetype n = qsizetype(starts.size());
        const auto upTo = [&](qsizetype k) { return k < n ? starts[size_t(k)] : end; };
        const auto piece = [&](qsizetype from, qsizetype to) {
            const QStringView term = text.mid(from, to - from);
            return std::pair{term, term.size() <= 3 ? shortKeyOf(term.utf16(), term.size()) : quint64(0)};
        };
        if (n >= 2 && n <= 8) {
            const auto [term, key] = piece(starts[0], end);
            add(term, key);
        }
        for (qsizetype k = 0; k + 1 < n; ++k) {
            const auto [term, key] = piece(starts[size_t(k)], upTo(k + 2));
            add(term, key);
        }
        for (qsizetype k = 0; k + 2 < n; ++k) {
            const auto [term, key] = piece(starts[size_t(k)], upTo(k + 3));
            add(term, key);
        }
        starts.clear();
    };
    for (qsizetype i = 0; i < size;) {
        if (bmpIdeograph(units[i])) {
            qsizetype end = i + 1;
            while (end < size && bmpIdeograph(units[end]))
                ++end;
            if (end == size || !wideIdeographAt(end)) {
                const qsizetype n = end - i;
                if (n >= 2 && n <= 8)
                    add(QStringView(units + i, n), n <= 3 ? shortKeyOf(units + i, n) : quint64(0));
                for (qsizetype k = i; k + 1 < end; ++k)
                    add(QStringView(units + k, 2), quint64(units[k]) | quint64(units[k + 1]) << 16);
                for (qsizetype k = i; k + 2 < end; ++k)
                    add(QStringView(units + k, 3), quint64(units[k]) | quint64(units[k + 1]) << 16 | quint64(units[k + 2]) << 32);
                i = end;
                continue;
            }
        } else if (!wideIdeographAt(i)) {
            ++i;
            continue;
        }
        // A run with a wide ideograph: its scalars one by one.
        while (i < size) {
            qsizetype width = 1;
            const char16_t unit = units[i];
            const char32_t c = QChar::isSurrogate(unit) ? scalarAt(text, i, width) : char32_t(unit);
            if (!isIdeograph(c))
                break;
            starts.push_back(i);
            i += width;
        }
        flush(i);
    }
}

template <typename Add>
void forEachTerm(const QString &text, const QString &lowered, Add &&add)
{
    wordPass(lowered, add);
    ideographPass(text, add);
}

// ---------------------------------------------------------------- interned terms

// A term as the build files it. A term of up to three UTF-16 units (the
// ideograph pairs and triples that make most of a book's vocabulary) is its
// own key: its units packed into 48 bits (no term holds U+0000, so such a key
// is never 0). A longer term is filed under a hash of its text and compared by
// text.
struct TermKey {
    QStringView term;
    quint64 shortKey = 0; // 0 for a longer term
    quint64 hash = 0;
};

constexpr quint64 kShortKeyMask = (quint64(1) << 48) - 1;

constexpr quint64 mixed(quint64 x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The value `mixed` was given (each of its steps undone in turn).
constexpr quint64 unmixed(quint64 x)
{
    x ^= (x >> 31) ^ (x >> 62);
    x *= 0x319642B2D24D8EC3ULL;
    x ^= (x >> 27) ^ (x >> 54);
    x *= 0x96DE1B173F119089ULL;
    return x ^ (x >> 30) ^ (x >> 60);
}
static_assert(unmixed(mixed(1)) == 1 && unmixed(mixed(0x4E004E014E02ULL)) == 0x4E004E014E02ULL &&
              unmixed(mixed(kShortKeyMask)) == kShortKeyMask);

// `shortKey` is the term's packed key where the caller has it, else 0.
[[gnu::always_inline]] inline TermKey termKey(QStringView term, quint64 shortKey = 0)
{
    TermKey key{term};
    if (term.size() <= 3) {
        key.shortKey = shortKey != 0 ? shortKey : shortKeyOf(term.utf16(), term.size());
        key.hash = mixed(key.shortKey);
    } else {
        key.hash = mixed(quint64(qHash(term, size_t(0x9E3779B97F4A7C15ULL))));
    }
    return key;
}

// The units of a short key (see TermKey) written to `units`; their number.
inline qsizetype unitsOfShortKey(quint64 key, char16_t *units)
{
    qsizetype size = 0;
    for (; size < 3 && (key >> (16 * size) & 0xFFFF) != 0; ++size)
        units[size] = char16_t(key >> (16 * size));
    return size;
}

// The distinct terms of one document with their values in tenths. A short
// term (see TermKey) is its own slot in an open-addressing table of words:
// its key in the top 48 bits, its value in the low 16 (a value past them
// moves its upper part to an overflow), so a term is counted with one
// multiplication and a compare or two and one cache line. A longer term
// sits in a table of positions of its entries, each slot with the top half
// of its term's hash, so a look-up touches an entry only where the hashes
// agree. Once every term is in, `finish` packs the short terms' slots to
// the front, in the order of the table.
class DocumentTerms
{
public:
    struct Entry {
        TermKey key;
        quint32 tenths = 0;
    };

    // Room for `expectedShort` short and `expectedLong` longer distinct terms from the start.
    DocumentTerms(size_t expectedShort, size_t expectedLong)
    {
        m_short.assign(slotsFor(expectedShort), 0);
        m_shortLimit = m_short.size() * 7 / 10;
        m_order.resize(m_shortLimit);
        m_slots.assign(slotsFor(expectedLong), Slot{});
        m_long.reserve(expectedLong);
    }

    // `shortKey` is the term's packed key where the caller has it, else 0.
    [[gnu::always_inline]] void add(QStringView term, quint64 shortKey, quint32 tenths)
    {
        if (shortKey != 0)
            addShort(shortKey, tenths);
        else if (term.size() <= 3)
            addShort(shortKeyOf(term.utf16(), term.size()), tenths);
        else
            addLong(term, tenths);
    }

    void finish()
    {
        const size_t used = m_shortUsed;
        m_keys.resize(used);
        m_tenths.resize(used);
        for (size_t i = 0; i < used; ++i) {
            const quint64 slot = m_short[m_order[i]];
            m_keys[i] = slot >> 16;
            m_tenths[i] = quint32(slot & 0xFFFF);
        }
        m_short = {};
        m_order = {};
        if (!m_overflow.isEmpty()) {
            for (size_t i = 0; i < used; ++i)
                m_tenths[i] += m_overflow.value(m_keys[i]);
        }
    }

    // Only once finished: the short terms, and the longer ones.
    size_t shortCount() const { return m_keys.size(); }
    quint64 shortKey(size_t i) const { return m_keys[i]; }
    quint32 shortTenths(size_t i) const { return m_tenths[i]; }
    const std::vector<Entry> &longEntries() const { return m_long; }
    size_t size() const { return m_keys.size() + m_long.size(); }

    quint64 totalTenths() const
    {
        quint64 total = 0;
        for (size_t i = 0; i < shortCount(); ++i)
            total += shortTenths(i);
        for (const Entry &entry : m_long)
            total += entry.tenths;
        return total;
    }

    // Only once finished: every term as an entry, a short one's units
    // written to `units` (which the entries' terms view).
    std::vector<Entry> entries(std::vector<char16_t> &units) const
    {
        units.assign(3 * shortCount(), 0);
        std::vector<Entry> all;
        all.reserve(size());
        for (size_t i = 0; i < shortCount(); ++i) {
            char16_t *const at = units.data() + 3 * i;
            all.push_back(Entry{termKey(QStringView(at, unitsOfShortKey(shortKey(i), at)), shortKey(i)),
                                shortTenths(i)});
        }
        all.insert(all.end(), m_long.begin(), m_long.end());
        return all;
    }

private:
    static size_t slotsFor(size_t expected)
    {
        size_t size = 256;
        while (expected * 10 >= size * 7)
            size *= 2;
        return size;
    }

    static size_t shortHome(quint64 key, size_t size)
    {
        return size_t((key * 0x9E3779B97F4A7C15ULL) >> (64 - std::countr_zero(size)));
    }

    [[gnu::always_inline]] void addShort(quint64 key, quint32 tenths)
    {
        const quint64 tag = key << 16;
        const size_t mask = m_short.size() - 1;
        for (size_t i = shortHome(key, m_short.size());; i = (i + 1) & mask) {
            quint64 &slot = m_short[i];
            if (slot == 0) {
                slot = tag;
                countShort(slot, tenths);
                m_order[m_shortUsed] = quint32(i);
                if (++m_shortUsed >= m_shortLimit)
                    growShort();
                return;
            }
            if ((slot & ~quint64(0xFFFF)) == tag) {
                countShort(slot, tenths);
                return;
            }
        }
    }

    [[gnu::always_inline]] void countShort(quint64 &slot, quint32 tenths)
    {
        const quint64 sum = (slot & 0xFFFF) + tenths;
        if (Q_UNLIKELY(sum > 0xFFFF)) {
            m_overflow[slot >> 16] += quint32(sum & ~quint64(0xFFFF));
            slot = (slot & ~quint64(0xFFFF)) | (sum & 0xFFFF);
            return;
        }
        slot += tenths;
    }

    void growShort()
    {
        std::vector<quint64> grown(m_short.size() * 2, 0);
        const size_t mask = grown.size() - 1;
        for (size_t k = 0; k < m_shortUsed; ++k) {
            const quint64 slot = m_short[m_order[k]];
            size_t i = shortHome(slot >> 16, grown.size());
            while (grown[i] != 0)
                i = (i + 1) & mask;
            grown[i] = slot;
            m_order[k] = quint32(i);
        }
        m_short.swap(grown);
        m_shortLimit = m_short.size() * 7 / 10;
        m_order.resize(m_shortLimit);
    }

    void addLong(QStringView term, quint32 tenths)
    {
        if (m_long.size() * 10 >= m_slots.size() * 7)
            growLong();
        const TermKey key = termKey(term);
        const quint32 tag = quint32(key.hash >> 32);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
            Slot &slot = m_slots[i];
            if (slot.entry < 0) {
                slot = Slot{qint32(m_long.size()), tag};
                m_long.push_back(Entry{key, tenths});
                return;
            }
            if (slot.tag != tag)
                continue;
            Entry &entry = m_long[size_t(slot.entry)];
            if (entry.key.hash == key.hash && entry.key.term == key.term) {
                entry.tenths += tenths;
                return;
            }
        }
    }

    struct Slot {
        qint32 entry = -1;
        quint32 tag = 0;
    };

    void growLong()
    {
        std::vector<Slot> grown(m_slots.size() * 2);
        const size_t mask = grown.size() - 1;
        for (size_t e = 0; e < m_long.size(); ++e) {
            size_t i = m_long[e].key.hash & mask;
            while (grown[i].entry >= 0)
                i = (i + 1) & mask;
            grown[i] = Slot{qint32(e), quint32(m_long[e].key.hash >> 32)};
        }
        m_slots.swap(grown);
    }

    std::vector<quint64> m_short;
    // The short terms' slots in the order they came.
    std::vector<quint32> m_order;
    // Once finished: the short terms' keys and values.
    std::vector<quint64> m_keys;
    std::vector<quint32> m_tenths;
    size_t m_shortUsed = 0;
    size_t m_shortLimit = 0;
    // The upper parts of short terms' values past 16 bits, by key.
    QHash<quint64, quint32> m_overflow;
    std::vector<Slot> m_slots;
    std::vector<Entry> m_long;
};

// A short term's place in the vocabulary's sorted runs: its 48 bits mixed
// into 48 others, one to one, so that a record holds it beside a count in a
// single word and the term is given back from it.
constexpr quint64 kRunFactor1 = 0xBF58476D1CE5ULL;
constexpr quint64 kRunFactor2 = 0x94D049BB1331ULL;

// The inverse of an odd factor modulo 2^48 (each step doubles the right bits).
constexpr quint64 inverseOf(quint64 odd)
{
    quint64 inverse = odd;
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - odd * inverse;
    return inverse & kShortKeyMask;
}

constexpr quint64 runHash(quint64 key)
{
    key ^= key >> 24;
    key = (key * kRunFactor1) & kShortKeyMask;
    key ^= key >> 21;
    key = (key * kRunFactor2) & kShortKeyMask;
    return key ^ (key >> 24);
}

constexpr quint64 keyOfRunHash(quint64 hash)
{
    hash ^= hash >> 24;
    hash = (hash * inverseOf(kRunFactor2)) & kShortKeyMask;
    hash ^= (hash >> 21) ^ (hash >> 42);
    hash = (hash * inverseOf(kRunFactor1)) & kShortKeyMask;
    return hash ^ (hash >> 24);
}
static_assert(keyOfRunHash(runHash(1)) == 1 && keyOfRunHash(runHash(0x4E004E014E02ULL)) == 0x4E004E014E02ULL &&
              keyOfRunHash(runHash(kShortKeyMask)) == kShortKeyMask && runHash(0x4E00) != runHash(0x4E01));

// A short term's record: its run hash in the top 48 bits, a count in the low
// 16 (at most kRunCountLimit; a larger one moves to the shard's overflow).
constexpr quint64 kRunCountMask = 0xFFFF;
constexpr quint64 kRunCountLimit = 0x7FFF;

// A distinct term of one document on its way into the table: a short term
// as its record of a count of one, a longer one as its hash and its text.
using ShortTerm = quint64;
struct LongTerm {
    quint64 hash = 0;
    QStringView term;
};

inline quint64 hashOf(ShortTerm record)
{
    return record;
}
inline quint64 hashOf(const LongTerm &term)
{
    return term.hash;
}

// The distinct terms of a block of documents, each document's once, counted
// into the table together (TermTable::addBatch). Its megabytes are pages of
// their own, given back when the block is done.
struct TermBatch {
    template <typename T>
    using Records = std::vector<T, MappedAllocator<T>>;
    Records<ShortTerm> shortTerms;
    Records<LongTerm> longTerms;
    Records<ShortTerm> shortScratch;
    Records<LongTerm> longScratch;
};

// Short-term records in the order of their hashes, each term once: pages of
// their own, of which those past the records are never touched, so a run
// has room to grow for nothing but address space.
class Run
{
public:
    Run() = default;
    Run(Run &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    Run &operator=(Run &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    ~Run() { MappedPages::unmap(m_data, m_capacity * sizeof(quint64)); }

    quint64 *data() { return m_data; }
    const quint64 *data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    void setSize(size_t size) { m_size = size; }

    // Room for `capacity` records, those held staying where they are in the
    // run (their pages move, their bytes are not copied).
    void reserve(size_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        capacity = std::max(capacity, 2 * m_capacity);
        m_data = static_cast<quint64 *>(m_data ? MappedPages::remap(m_data, m_capacity * sizeof(quint64),
                                                                    capacity * sizeof(quint64))
                                               : MappedPages::map(capacity * sizeof(quint64)));
        m_capacity = capacity;
    }

private:
    quint64 *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Whether the term of record `a` comes no later than that of `b` (first),
// and `b`'s no later than `a`'s (second), as 1 or 0: by arithmetic, not by
// branches, which the merges of two runs of random hashes would miss half
// the time.
struct Order {
    quint64 first;
    quint64 second;
};
inline Order orderOf(quint64 a, quint64 b)
{
    const qint64 difference = qint64(b >> 16) - qint64(a >> 16);
    return Order{quint64(~difference) >> 63, quint64(difference - 1) >> 63};
}

// Merges `from` into `into`, a term of both once with the sum of its counts
// (moved to `overflow`, by run hash, where it passes the limit). The merge
// goes from the end, in the pages `into` already has: only what it grows by
// is new memory.
void mergeInto(Run &into, const Run &from, QHash<quint64, quint32> &overflow)
{
    // From the ends of both, the last records first, into room for both:
    // the merged records end where that room does, and a term of both
    // leaves one place free at the start.
    const size_t room = into.size() + from.size();
    into.reserve(room);
    quint64 *const out = into.data();
    const quint64 *const source = from.data();
    size_t i = into.size();
    size_t j = from.size();
    size_t k = room;
    while (j > 0 && i > 0) {
        const quint64 x = out[i - 1];
        const quint64 y = source[j - 1];
        // Which of the two comes last: `x` (first), `y` (second) or both.
        const Order order = orderOf(y, x);
        const quint64 takeX = quint64(0) - order.first;
        quint64 record = (x & takeX) | (y & ~takeX);
        record += (y & kRunCountMask) & (quint64(0) - (order.first & order.second));
        if (Q_UNLIKELY((record & kRunCountMask) > kRunCountLimit)) {
            overflow[record >> 16] += quint32(record & kRunCountMask);
            record &= ~kRunCountMask;
        }
        out[--k] = record;
        i -= order.first;
        j -= order.second;
    }
    // What is left of one run comes first (`into`'s is in place), then the
    // merged records, moved down over the places the shared terms left.
    std::copy(source, source + j, out);
    if (k != i + j)
        std::memmove(out + i + j, out + k, (room - k) * sizeof(quint64));
    into.setSize(i + j + room - k);
}

// The batches of the blocks at work, each taken by the next block when one
// is done: a batch's pages are touched once, not once a block.
class TermBatches
{
public:
    std::unique_ptr<TermBatch> take()
    {
        QMutexLocker lock(&m_mutex);
        if (m_idle.empty())
            return std::make_unique<TermBatch>();
        std::unique_ptr<TermBatch> batch = std::move(m_idle.back());
        m_idle.pop_back();
        return batch;
    }
    void giveBack(std::unique_ptr<TermBatch> batch)
    {
        QMutexLocker lock(&m_mutex);
        m_idle.push_back(std::move(batch));
    }

private:
    QMutex m_mutex;
    std::vector<std::unique_ptr<TermBatch>> m_idle;
};

// Orders records by the top 16 bits of their hash (two stable passes of a
// radix sort): by shard, then by the first slots of the shard's table.
template <typename Records>
void sortByHashTop(Records &records, Records &scratch)
{
    scratch.resize(records.size());
    for (int shift = 48; shift < 64; shift += 8) {
        std::array<size_t, 256> starts{};
        for (const auto &record : records)
            ++starts[(hashOf(record) >> shift) & 0xFF];
        size_t at = 0;
        for (size_t &start : starts) {
            const size_t count = start;
            start = at;
            at += count;
        }
        for (const auto &record : records)
            scratch[starts[(hashOf(record) >> shift) & 0xFF]++] = record;
        records.swap(scratch);
    }
}

// Orders short-term records by their hashes: by their top byte, then each
// of those 256 parts (a few thousand records, within the caches) by the
// next two bytes, then the few records that share those 24 bits in order
// (about one in a hundred of a block's).
template <typename Records>
void sortShortTerms(Records &records, Records &scratch)
{
    scratch.resize(records.size());
    std::array<size_t, 257> parts{};
    for (const ShortTerm record : records)
        ++parts[size_t(record >> 56) + 1];
    for (size_t b = 0; b < 256; ++b)
        parts[b + 1] += parts[b];
    {
        std::array<size_t, 256> next;
        std::copy(parts.begin(), parts.end() - 1, next.begin());
        for (const ShortTerm record : records)
            scratch[next[size_t(record >> 56)]++] = record;
    }
    const auto pass = [](const ShortTerm *from, ShortTerm *to, size_t size, int shift) {
        std::array<size_t, 256> next{};
        for (size_t i = 0; i < size; ++i)
            ++next[(from[i] >> shift) & 0xFF];
        size_t at = 0;
        for (size_t &start : next) {
            const size_t count = start;
            start = at;
            at += count;
        }
        for (size_t i = 0; i < size; ++i)
            to[next[(from[i] >> shift) & 0xFF]++] = from[i];
    };
    for (size_t b = 0; b < 256; ++b) {
        const size_t size = parts[b + 1] - parts[b];
        pass(scratch.data() + parts[b], records.data() + parts[b], size, 40);
        pass(records.data() + parts[b], scratch.data() + parts[b], size, 48);
    }
    records.swap(scratch);
    ShortTerm *const data = records.data();
    for (size_t i = 1; i < records.size(); ++i) {
        const ShortTerm record = data[i];
        if (data[i - 1] <= record)
            continue;
        size_t j = i;
        for (; j > 0 && data[j - 1] > record; --j)
            data[j] = data[j - 1];
        data[j] = record;
    }
}

// The build's vocabulary: every distinct term once, with the number of
// documents that hold it. 64 shards, each with its own lock, so blocks of
// documents are added from many threads at once.
//
// While counting, a shard's short terms are sorted runs of records (see
// Shard::addRun): a block's terms sorted by hash, merged with the runs of
// earlier blocks in one streaming pass each. Once counted, the terms of two
// documents or more go into a table of slots for the weighing's look-ups: a
// slot holds the term's key and its count (the count's top value says the
// count moved to `overflow`).
//
// A longer term's slot holds the top half of its hash and the offset of its
// entry in UTF-16 chunks (the count in two units, the length in one, or two
// with the top bit set, then the term). Slots are compared without touching
// the chunks unless the hashes agree. A term's first slot is given by the
// top bits of its hash (after the shard's), and the terms of a block of
// documents are counted in the order of their hashes, so the look-ups walk
// each shard's slots from start to end instead of jumping. The table keeps
// that order when it grows.
class TermTable
{
public:
    static constexpr int kShardBits = 6;
    static constexpr int kShards = 1 << kShardBits;

    static int shardOf(quint64 hash) { return int(hash >> (64 - kShardBits)); }
    // A term's shard: a short term's by its run hash (the order its runs
    // are sorted in), a longer one's by its hash.
    static int shardOf(const TermKey &term)
    {
        return term.shortKey != 0 ? int(runHash(term.shortKey) >> (48 - kShardBits)) : shardOf(term.hash);
    }

    // Counts one more document for each term of the batch, and empties it.
    void addBatch(TermBatch &batch)
    {
        sortShortTerms(batch.shortTerms, batch.shortScratch);
        sortByHashTop(batch.longTerms, batch.longScratch);
        size_t s = 0;
        size_t l = 0;
        while (s < batch.shortTerms.size() || l < batch.longTerms.size()) {
            const int shard = std::min(s < batch.shortTerms.size() ? shardOf(batch.shortTerms[s]) : kShards,
                                       l < batch.longTerms.size() ? shardOf(batch.longTerms[l].hash) : kShards);
            size_t shortEnd = s;
            while (shortEnd < batch.shortTerms.size() && shardOf(batch.shortTerms[shortEnd]) == shard)
                ++shortEnd;
            size_t longEnd = l;
            while (longEnd < batch.longTerms.size() && shardOf(batch.longTerms[longEnd].hash) == shard)
                ++longEnd;
            Shard &target = m_shards[size_t(shard)];
            QMutexLocker lock(&target.mutex);
            if (shortEnd > s) {
                // The shard's records as a run of their own, a term of
                // several of the block's documents once.
                Run run = target.takeRun(shortEnd - s);
                size_t size = 0;
                quint64 *const records = run.data();
                for (size_t i = s; i < shortEnd; ++i) {
                    // A record of the term before adds its count to that one.
                    const ShortTerm record = batch.shortTerms[i];
                    const quint64 same = size > 0 && (records[size - 1] >> 16) == (record >> 16) ? 1 : 0;
                    records[size - same] = same != 0 ? records[size - 1] + (record & kRunCountMask) : record;
                    size += 1 - same;
                }
                run.setSize(size);
                target.addRun(std::move(run));
            }
            target.makeRoomFor(longEnd - l);
            for (size_t i = l; i < longEnd; ++i) {
                if (i + kLookAhead < longEnd)
                    target.prefetchLong(batch.longTerms[i + kLookAhead].hash);
                target.countLong(batch.longTerms[i]);
            }
            s = shortEnd;
            l = longEnd;
        }
        batch.shortTerms.clear();
        batch.longTerms.clear();
    }

    // Asks for the cache line of a term's first slot ahead of its look-up.
    void prefetch(const TermKey &term) const
    {
        const Shard &s = m_shards[size_t(shardOf(term))];
        if (term.shortKey != 0)
            s.prefetchShort(term.hash);
        else
            s.prefetchLong(term.hash);
    }
    static constexpr size_t kLookAhead = 8;

    // The document frequency of a term of some document; only once every
    // document was added. A term the table does not hold is in one document.
    quint32 documentFrequency(const TermKey &term) const
    {
        const Shard &s = m_shards[size_t(shardOf(term))];
        return std::max<quint32>(
            term.shortKey != 0 ? s.shortFrequency(term.shortKey, term.hash) : s.longFrequency(term.term, term.hash),
            1);
    }

    // Once every document was added: each shard's short terms in one run.
    void finishCounting()
    {
        for (Shard &s : m_shards)
            s.finishCounting();
    }

    // Only once counting is finished.
    qint64 termCount() const
    {
        qint64 count = 0;
        for (const Shard &s : m_shards)
            count += qint64(s.shortUsed) + qint64(s.longUsed);
        return count;
    }

    // Once every document was added: forgets the terms of one document. Most
    // of a book's distinct terms are in one chapter alone (nine in ten), so
    // the table the weighing asks keeps a tenth of the slots, and the
    // memory of the rest goes back before the vectors are made.
    void dropSingleDocumentTerms()
    {
        for (Shard &s : m_shards)
            s.dropSingleDocumentTerms();
    }

private:
    // The slots and chunks are pages of their own: a replaced table's
    // memory goes back at once, not into the heap's free blocks.
    using Slots = std::vector<quint64, MappedAllocator<quint64>>;
    using Chunk = std::vector<char16_t, MappedAllocator<char16_t>>;

    struct Shard {
        static constexpr int kChunkBits = 18;
        static constexpr quint32 kChunkUnits = 1u << kChunkBits;
        static constexpr quint32 kCountMax = 0xFFFF;

        QMutex mutex;
        std::vector<Run> runs;
        Run spare;
        // Counts moved out of the runs' records, by run hash.
        QHash<quint64, quint32> runOverflow;
        // Once counting is done, the terms of two documents or more.
        Slots shortSlots = Slots(1024, 0);
        quint32 shortUsed = 0;
        QHash<quint64, quint32> overflow;
        Slots longSlots = Slots(1024, 0);
        quint32 longUsed = 0;
        std::vector<Chunk> chunks;

        // The first slot of a hash in a table of `size` slots (a power of
        // two): the hash's bits after the shard's. A longer term's is that of
        // the top half of its hash, which its slot keeps.
        static size_t home(quint64 hash, size_t size)
        {
            return size_t((hash << kShardBits) >> (64 - std::countr_zero(size)));
        }
        // A longer term's slot keeps the top half of its hash.
        static quint64 longHash(quint64 slot) { return slot & ~quint64(0xFFFFFFFF); }

        void prefetchShort(quint64 hash) const { __builtin_prefetch(shortSlots.data() + home(hash, shortSlots.size())); }
        void prefetchLong(quint64 hash) const
        {
            __builtin_prefetch(longSlots.data() + home(longHash(hash), longSlots.size()));
        }

        // Grows the longer terms' table before a batch of `longTerms`
        // records that is large beside it. The records come in the order of
        // their first slots, so the terms a walk adds crowd the slots it has
        // passed: a table doubled halfway through the walk has those slots
        // full and the rest of the walk probes long runs of them (ten slots
        // a look-up on the first blocks of a book, not two). A batch of a
        // sixteenth of the table or less leaves the growing to the look-ups,
        // so the table is never made larger than its terms need on a guess.
        void makeRoomFor(size_t longTerms)
        {
            size_t size = longSlots.size();
            while (longTerms * 16 > size && (longUsed + longTerms) * 10 > size * 7)
                size *= 2;
            if (size != longSlots.size())
                growLong(size);
        }

        // ---------------------------------------------------------- short terms

        // While counting, the short terms are sorted runs, merged as they
        // come: a run when the one before it is at most kRunRatio times its
        // size, so a record is merged a few times in all and every merge
        // reads and writes its records in order. (A table of slots the size
        // of a book's vocabulary takes a cache miss on every look-up.) The
        // smaller run goes into the larger one's pages, and the smaller's
        // pages, while they are few, hold the shard's next block: the pages
        // a merge writes are mostly pages already touched, not new ones.
        static constexpr size_t kRunRatio = 2;
        // The most records a run kept for the next block has room for.
        static constexpr size_t kSpareRecords = size_t(1) << 15;

        Run takeRun(size_t records)
        {
            Run run = std::move(spare);
            run.setSize(0);
            run.reserve(records);
            return run;
        }

        void mergeLastRuns()
        {
            Run &a = runs[runs.size() - 2];
            Run &b = runs.back();
            if (b.size() > a.size())
                std::swap(a, b);
            mergeInto(a, b, runOverflow);
            if (b.capacity() <= kSpareRecords && b.capacity() > spare.capacity())
                spare = std::move(b);
            runs.pop_back();
        }

        void addRun(Run run)
        {
            runs.push_back(std::move(run));
            while (runs.size() >= 2 && runs[runs.size() - 2].size() <= kRunRatio * runs.back().size())
                mergeLastRuns();
        }

        void finishCounting()
        {
            while (runs.size() >= 2)
                mergeLastRuns();
            spare = Run();
            shortUsed = runs.empty() ? 0 : quint32(runs.back().size());
        }

        // The number of documents of a record's term.
        quint32 runFrequency(quint64 record) const
        {
            const quint32 count = quint32(record & kRunCountMask);
            return runOverflow.isEmpty() ? count : count + runOverflow.value(record >> 16);
        }

        size_t findShort(quint64 key, quint64 hash) const
        {
            const size_t mask = shortSlots.size() - 1;
            for (size_t i = home(hash, shortSlots.size());; i = (i + 1) & mask) {
                const quint64 slot = shortSlots[i];
                if (slot == 0 || (slot & kShortKeyMask) == key)
                    return i;
            }
        }

        quint32 shortFrequency(quint64 key, quint64 hash) const
        {
            const quint64 slot = shortSlots[findShort(key, hash)];
            if (slot == 0)
                return 0;
            const quint32 count = quint32(slot >> 48);
            return count < kCountMax ? count : overflow.value(key);
        }

        // ---------------------------------------------------------- longer terms

        char16_t *entry(quint32 offset)
        {
            return chunks[offset >> kChunkBits].data() + (offset & (kChunkUnits - 1));
        }
        const char16_t *entry(quint32 offset) const
        {
            return chunks[offset >> kChunkBits].data() + (offset & (kChunkUnits - 1));
        }
        static QStringView termOf(const char16_t *entry)
        {
            const char16_t *p = entry + 2;
            qsizetype length = p[0];
            if (length & 0x8000) {
                length = (qsizetype(length & 0x7FFF) << 16) | p[1];
                p += 2;
            } else {
                p += 1;
            }
            return QStringView(p, length);
        }
        static quint32 frequencyOf(const char16_t *entry) { return quint32(entry[0]) | (quint32(entry[1]) << 16); }
        static void setFrequency(char16_t *entry, quint32 frequency)
        {
            entry[0] = char16_t(frequency & 0xFFFF);
            entry[1] = char16_t(frequency >> 16);
        }

        size_t findLong(QStringView term, quint64 hash) const
        {
            const size_t mask = longSlots.size() - 1;
            for (size_t i = home(longHash(hash), longSlots.size());; i = (i + 1) & mask) {
                const quint64 slot = longSlots[i];
                if (slot == 0)
                    return i;
                if (longHash(slot) == longHash(hash) && termOf(entry(quint32(slot) - 1)) == term)
                    return i;
            }
        }

        quint32 longFrequency(QStringView term, quint64 hash) const
        {
            const quint64 slot = longSlots[findLong(term, hash)];
            return slot == 0 ? 0 : frequencyOf(entry(quint32(slot) - 1));
        }

        void countLong(const LongTerm &term)
        {
            size_t i = findLong(term.term, term.hash);
            if (longSlots[i] != 0) {
                char16_t *e = entry(quint32(longSlots[i]) - 1);
                setFrequency(e, frequencyOf(e) + 1);
                return;
            }
            if (size_t(longUsed + 1) * 10 > longSlots.size() * 7) {
                growLong(longSlots.size() * 2);
                i = findLong(term.term, term.hash);
            }
            longSlots[i] = longHash(term.hash) | (quint64(append(term.term)) + 1);
            ++longUsed;
        }

        quint32 append(QStringView term)
        {
            const qsizetype length = term.size();
            const bool longLength = length >= 0x8000;
            const size_t units = size_t(2 + (longLength ? 2 : 1) + length);
            if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < units) {
                chunks.emplace_back();
                chunks.back().reserve(std::max<size_t>(units, kChunkUnits));
            }
            Chunk &chunk = chunks.back();
            const quint32 offset = (quint32(chunks.size() - 1) << kChunkBits) | quint32(chunk.size());
            chunk.push_back(1); // one document
            chunk.push_back(0);
            if (longLength) {
                chunk.push_back(char16_t(0x8000 | (length >> 16)));
                chunk.push_back(char16_t(length & 0xFFFF));
            } else {
                chunk.push_back(char16_t(length));
            }
            const auto *begin = reinterpret_cast<const char16_t *>(term.utf16());
            chunk.insert(chunk.end(), begin, begin + length);
            return offset;
        }

        void growLong(size_t size)
        {
            Slots grown(size, 0);
            const size_t mask = grown.size() - 1;
            for (const quint64 slot : longSlots) {
                if (slot == 0)
                    continue;
                size_t i = home(longHash(slot), grown.size());
                while (grown[i] != 0)
                    i = (i + 1) & mask;
                grown[i] = slot;
            }
            longSlots.swap(grown);
        }

        // ---------------------------------------------------------- after counting

        // The slots a table of `used` terms starts with: under 0.7 full.
        static size_t slotsFor(quint32 used)
        {
            size_t size = 1024;
            while (size_t(used) * 10 > size * 7)
                size *= 2;
            return size;
        }

        void dropSingleDocumentTerms()
        {
            // The short terms of two documents or more, from the run, in
            // a table of slots the weighing looks them up in.
            quint32 kept = 0;
            Run run = runs.empty() ? Run() : std::move(runs.back());
            runs.clear();
            const quint64 *const records = run.data();
            for (size_t r = 0; r < run.size(); ++r)
                kept += runFrequency(records[r]) > 1 ? 1 : 0;
            Slots keptShort(slotsFor(kept), 0);
            const size_t shortMask = keptShort.size() - 1;
            for (size_t r = 0; r < run.size(); ++r) {
                const quint32 frequency = runFrequency(records[r]);
                if (frequency <= 1)
                    continue;
                const quint64 key = keyOfRunHash(records[r] >> 16);
                size_t i = home(mixed(key), keptShort.size());
                while (keptShort[i] != 0)
                    i = (i + 1) & shortMask;
                keptShort[i] = key | (quint64(std::min(frequency, kCountMax)) << 48);
                if (frequency >= kCountMax)
                    overflow.insert(key, frequency);
            }
            shortSlots.swap(keptShort);
            shortUsed = kept;
            run = Run();
            runOverflow = {};

            std::vector<Chunk> oldChunks;
            oldChunks.swap(chunks);
            const auto oldEntry = [&oldChunks](quint32 offset) {
                return oldChunks[offset >> kChunkBits].data() + (offset & (kChunkUnits - 1));
            };
            kept = 0;
            for (const quint64 slot : longSlots)
                kept += slot != 0 && frequencyOf(oldEntry(quint32(slot) - 1)) > 1 ? 1 : 0;
            Slots keptLong(slotsFor(kept), 0);
            const size_t longMask = keptLong.size() - 1;
            for (const quint64 slot : longSlots) {
                if (slot == 0)
                    continue;
                const char16_t *e = oldEntry(quint32(slot) - 1);
                const quint32 frequency = frequencyOf(e);
                if (frequency <= 1)
                    continue;
                const quint32 offset = append(termOf(e));
                setFrequency(entry(offset), frequency);
                size_t i = home(longHash(slot), keptLong.size());
                while (keptLong[i] != 0)
                    i = (i + 1) & longMask;
                keptLong[i] = longHash(slot) | (quint64(offset) + 1);
            }
            longSlots.swap(keptLong);
            longUsed = kept;
        }
    };

    std::array<Shard, kShards> m_shards;
};

// ---------------------------------------------------------------- documents

// A document's texts and their lower-cased forms (shared when nothing changes).
struct DocumentTexts {
    QString title, subtitle, body;
    QString lowerTitle, lowerSubtitle, lowerBody;
    explicit DocumentTexts(const SemanticDocument &document)
        : title(document.title)
        , subtitle(document.subtitle)
        , body(document.body)
        , lowerTitle(title.toLower())
        , lowerSubtitle(subtitle.toLower())
        , lowerBody(body.toLower())
    {
    }
};

// Term values in tenths, so that sums of 4.5, 2.4 and 1.0 stay exact.
constexpr quint32 kTitleTenths = 45;
constexpr quint32 kSubtitleTenths = 24;
constexpr quint32 kBodyTenths = 10;

template <typename Add>
void forEachWeightedTerm(const DocumentTexts &texts, Add &&add)
{
    // One loop over the three, so each pass is made once, its adds inline.
    const std::array<std::tuple<const QString *, const QString *, quint32>, 3> parts{
        {{&texts.title, &texts.lowerTitle, kTitleTenths},
         {&texts.subtitle, &texts.lowerSubtitle, kSubtitleTenths},
         {&texts.body, &texts.lowerBody, kBodyTenths}}};
    for (const auto &[text, lowered, tenths] : parts) {
        forEachTerm(*text, *lowered,
                    [&add, tenths = tenths](QStringView term, quint64 key) __attribute__((always_inline)) {
                        add(term, key, tenths);
                    });
    }
}

DocumentTerms documentTerms(const DocumentTexts &texts)
{
    // A chapter has about two distinct short terms a character (its pairs
    // and triples) and one longer one in a few (its clauses and words);
    // room for 250,000 at most from the start.
    const qsizetype characters = texts.title.size() + texts.subtitle.size() + texts.body.size();
    DocumentTerms terms(size_t(std::min<qsizetype>(2 * characters, 250000)),
                        size_t(std::min<qsizetype>(characters / 4, 250000)));
    forEachWeightedTerm(texts,
                        [&terms](QStringView term, quint64 key, quint32 tenths)
                            __attribute__((always_inline)) { terms.add(term, key, tenths); });
    terms.finish();
    return terms;
}

// Code-point order through the first three units of a term ranked as code
// points (0 past its end; no term holds U+0000): terms whose keys differ
// are in the order of their keys, the whole terms compared only where the
// keys agree.
inline quint64 codePointRank(char16_t unit)
{
    return unit >= 0xE000 ? unit - 0x800 : unit >= 0xD800 ? unit + 0x2000 : unit;
}

quint64 codePointOrderKey(QStringView term)
{
    quint64 key = 0;
    for (qsizetype i = 0; i < 3; ++i)
        key = key << 17 | codePointRank(i < term.size() ? term[i].unicode() : 0);
    return key;
}

// The same of a short term from its key: a short term's whole order.
inline quint64 codePointOrderKey(quint64 shortKey)
{
    return codePointRank(char16_t(shortKey)) << 34 | codePointRank(char16_t(shortKey >> 16)) << 17 |
           codePointRank(char16_t(shortKey >> 32));
}

// What the weighing of a document needs of its terms, kept by the first
// pass so that the second tokenizes it again only where that is not enough:
// its value in tenths and its terms that can be among its heaviest. A
// document of at most 180 distinct terms keeps all of them; a larger one
// those of a value above a single body occurrence, and the first
// kOnceTermsKept of those once in the body in code-point order (the only
// ones a weighing takes in most chapters: a few hundred terms, not
// thousands). A short term is kept as its key and value, a longer one as
// its place in one of the document's texts.
struct WeighingTerms {
    enum class Kept { none, all, cut };
    struct Term {
        quint32 place = 0; // the text (top three bits) and the offset in it
        quint16 length = 0;
        quint16 tenths = 0;
    };
    Kept kept = Kept::none;
    quint64 totalTenths = 0;
    std::vector<quint64> shortTerms; // key << 16 | tenths
    std::vector<Term> terms;
    size_t size() const { return shortTerms.size() + terms.size(); }
};

constexpr size_t kOnceTermsKept = 256;
constexpr int kPlaceBits = 29;

// The document's texts a term can be a piece of: its word pass reads the
// lower-cased texts, its ideograph pass the texts as they are.
std::array<QStringView, 6> termTexts(const DocumentTexts &texts)
{
    return {texts.title, texts.subtitle, texts.body, texts.lowerTitle, texts.lowerSubtitle, texts.lowerBody};
}

WeighingTerms keptForWeighing(const DocumentTerms &terms, const DocumentTexts &texts)
{
    const size_t shortCount = terms.shortCount();
    const std::vector<DocumentTerms::Entry> &longEntries = terms.longEntries();
    const bool keepAll = terms.size() <= size_t(kVectorTermLimit);
    WeighingTerms kept;
    std::vector<quint32> chosenShort;
    std::vector<quint32> chosenLong;
    // The terms once in the body, counted by the top 11 bits of their
    // code-point order keys (of their first unit's rank): the first
    // kOnceTermsKept are those of the parts before the one where they end
    // and some of that part's.
    constexpr int kPartShift = 40;
    const auto partOf = [](char16_t firstUnit) { return codePointRank(firstUnit) >> (kPartShift - 34); };
    std::array<quint32, 2048> counts{};
    size_t onceCount = 0;
    for (size_t i = 0; i < shortCount; ++i) {
        const quint32 tenths = terms.shortTenths(i);
        kept.totalTenths += tenths;
        if (keepAll || tenths != kBodyTenths) {
            chosenShort.push_back(quint32(i));
        } else {
            ++counts[size_t(partOf(char16_t(terms.shortKey(i))))];
            ++onceCount;
        }
    }
    for (quint32 i = 0; i < quint32(longEntries.size()); ++i) {
        kept.totalTenths += longEntries[i].tenths;
        if (keepAll || longEntries[i].tenths != kBodyTenths) {
            chosenLong.push_back(i);
        } else {
            ++counts[size_t(partOf(longEntries[i].key.term[0].unicode()))];
            ++onceCount;
        }
    }
    WeighingTerms::Kept how = keepAll ? WeighingTerms::Kept::all : WeighingTerms::Kept::cut;
    if (how == WeighingTerms::Kept::cut && onceCount <= kOnceTermsKept)
        how = WeighingTerms::Kept::all; // every term once in the body is there
    if (how == WeighingTerms::Kept::cut) {
        quint64 part = 0;
        for (size_t below = 0; below + counts[size_t(part)] < kOnceTermsKept; ++part)
            below += counts[size_t(part)];
        // The terms of the parts up to that one, by key and index (the short
        // terms' first, then the longer ones'), ordered where the first
        // kOnceTermsKept end.
        std::vector<std::pair<quint64, quint32>> once;
        for (size_t i = 0; i < shortCount; ++i) {
            if (partOf(char16_t(terms.shortKey(i))) <= part && terms.shortTenths(i) == kBodyTenths)
                once.emplace_back(codePointOrderKey(terms.shortKey(i)), quint32(i));
        }
        for (quint32 i = 0; i < quint32(longEntries.size()); ++i) {
            const quint64 key = codePointOrderKey(longEntries[i].key.term);
            if ((key >> kPartShift) <= part && longEntries[i].tenths == kBodyTenths)
                once.emplace_back(key, quint32(shortCount + i));
        }
        // Equal keys are two longer terms, or a short term and a longer one
        // that starts with it: the whole terms decide.
        const auto termOf = [&](quint32 i, char16_t *units) {
            return i < shortCount ? QStringView(units, unitsOfShortKey(terms.shortKey(i), units))
                                  : longEntries[i - shortCount].key.term;
        };
        const auto earlier = [&termOf](const std::pair<quint64, quint32> &a, const std::pair<quint64, quint32> &b) {
            if (a.first != b.first)
                return a.first < b.first;
            char16_t unitsA[3];
            char16_t unitsB[3];
            return TextUnits::codePointLess(termOf(a.second, unitsA), termOf(b.second, unitsB));
        };
        std::nth_element(once.begin(), once.begin() + qsizetype(kOnceTermsKept), once.end(), earlier);
        once.resize(kOnceTermsKept);
        for (const auto &term : once) {
            if (term.second < shortCount)
                chosenShort.push_back(term.second);
            else
                chosenLong.push_back(term.second - quint32(shortCount));
        }
    } else if (!keepAll) {
        // Every term once in the body is kept.
        for (size_t i = 0; i < shortCount; ++i) {
            if (terms.shortTenths(i) == kBodyTenths)
                chosenShort.push_back(quint32(i));
        }
        for (quint32 i = 0; i < quint32(longEntries.size()); ++i) {
            if (longEntries[i].tenths == kBodyTenths)
                chosenLong.push_back(i);
        }
    }
    kept.shortTerms.reserve(chosenShort.size());
    for (const quint32 i : chosenShort) {
        const quint32 tenths = terms.shortTenths(i);
        if (tenths > 0xFFFF)
            return WeighingTerms{}; // tokenized again
        kept.shortTerms.push_back(terms.shortKey(i) << 16 | tenths);
    }

    const std::array<QStringView, 6> pieces = termTexts(texts);
    kept.terms.reserve(chosenLong.size());
    for (const quint32 i : chosenLong) {
        const QStringView term = longEntries[i].key.term;
        if (term.size() > 0xFFFF || longEntries[i].tenths > 0xFFFF)
            return WeighingTerms{};
        size_t text = 0;
        while (text < pieces.size() &&
               !(term.data() >= pieces[text].data() && term.data() + term.size() <= pieces[text].data() + pieces[text].size()))
            ++text;
        const qsizetype offset = text < pieces.size() ? term.data() - pieces[text].data() : 0;
        if (text == pieces.size() || offset >= (qsizetype(1) << kPlaceBits))
            return WeighingTerms{};
        kept.terms.push_back(WeighingTerms::Term{quint32(text << kPlaceBits) | quint32(offset), quint16(term.size()),
                                                 quint16(longEntries[i].tenths)});
    }
    kept.kept = how;
    return kept;
}

// The entries the first pass kept, as the document's term table gives them;
// a short term's units written to `units` (which the entries' terms view).
std::vector<DocumentTerms::Entry> keptEntries(const WeighingTerms &kept, const DocumentTexts &texts,
                                              std::vector<char16_t> &units)
{
    const std::array<QStringView, 6> pieces = termTexts(texts);
    std::vector<DocumentTerms::Entry> entries;
    entries.reserve(kept.size());
    units.assign(3 * kept.shortTerms.size(), 0);
    for (size_t i = 0; i < kept.shortTerms.size(); ++i) {
        const quint64 key = kept.shortTerms[i] >> 16;
        char16_t *const at = units.data() + 3 * i;
        entries.push_back(DocumentTerms::Entry{termKey(QStringView(at, unitsOfShortKey(key, at)), key),
                                               quint32(kept.shortTerms[i] & 0xFFFF)});
    }
    for (const WeighingTerms::Term &term : kept.terms) {
        const QStringView text = pieces[term.place >> kPlaceBits];
        entries.push_back(DocumentTerms::Entry{
            termKey(text.mid(qsizetype(term.place & ((quint32(1) << kPlaceBits) - 1)), term.length)), term.tenths});
    }
    return entries;
}

// Documents a block of the first pass: about 300,000 distinct terms of
// chapters, 5 MB, counted in one walk over the table.
constexpr qsizetype kDocumentsPerBlock = 64;
// A block's run counts a term once a document.
static_assert(kDocumentsPerBlock <= qsizetype(kRunCountLimit));

// The first pass: each distinct term of each document of a block counts
// it once, the block's terms counted together.
void countBlockTerms(const std::vector<std::unique_ptr<DocumentTexts>> &texts, size_t first, size_t last,
                     TermTable &table, std::vector<WeighingTerms> &weighing, TermBatches &batches)
{
    std::unique_ptr<TermBatch> taken = batches.take();
    TermBatch &batch = *taken;
    // Room for the terms of a chapter: about 1.6 short ones and 0.3 longer
    // ones a character.
    qsizetype characters = 0;
    for (size_t d = first; d < last; ++d)
        characters += texts[d]->title.size() + texts[d]->subtitle.size() + texts[d]->body.size();
    batch.shortTerms.reserve(size_t(characters) * 2);
    batch.longTerms.reserve(size_t(characters) / 2);
    for (size_t d = first; d < last; ++d) {
        const DocumentTerms terms = documentTerms(*texts[d]);
        weighing[d] = keptForWeighing(terms, *texts[d]);
        for (size_t i = 0; i < terms.shortCount(); ++i)
            batch.shortTerms.push_back((runHash(terms.shortKey(i)) << 16) | 1);
        for (const DocumentTerms::Entry &entry : terms.longEntries())
            batch.longTerms.push_back(LongTerm{entry.key.hash, entry.key.term});
    }
    table.addBatch(batch);
    batches.giveBack(std::move(taken));
}

// The body's first kSnippetLength characters, trimmed, its line breaks as
// spaces. Only a head of the body is copied and analysed where its cut falls
// past them (the boundaries short of a head's cut end are the whole body's).
QString snippetOf(const QString &body)
{
    const QStringView text = TextUnits::trimmedView(body); // a line break trims as its space would
    if (text.isEmpty())
        return QStringLiteral("无可预览文本");
    constexpr qsizetype kHead = 1024;
    qsizetype length = std::min(text.size(), kHead);
    if (length < text.size() && text[length - 1].isHighSurrogate())
        ++length;
    for (;;) {
        QString head = text.left(length).toString();
        head.replace(u'\n', u' ');
        QString snippet = TextUnits::graphemePrefix(head, kSnippetLength);
        if (length == text.size() || snippet.size() < head.size())
            return snippet;
        length = text.size();
    }
}

// A vector weight as the index keeps it: the value of the fewest decimal
// digits that read back as the same single-precision float, so the file
// spells it in at most nine digits and reads it back exactly. Where that
// value would round to another float, the float's own value.
double keptWeight(double weight)
{
    const float single = float(weight);
    char digits[32];
    const char *const end = std::to_chars(digits, digits + sizeof digits, single).ptr;
    double value = 0;
    std::from_chars(digits, end, value);
    return float(value) == single ? value : double(single);
}

// The two factors of a term's weight, each of one of its counts.
inline double valueFactor(double termValue)
{
    return std::log(std::max(termValue, 1.0)) + 1.0;
}

inline double rarityFactor(int documentCount, int documentFrequency)
{
    const double n = double(std::max(documentCount, 1));
    return std::log((n + 1.0) / (double(documentFrequency) + 1.0)) + 1.0;
}

// A build's term weights, both factors looked up by the count they depend
// on (values below kTabledTenths, every document frequency) instead of a
// logarithm a term: the same expressions as termWeight, so the same bits.
class TermWeights
{
public:
    explicit TermWeights(int documentCount)
        : m_documentCount(documentCount)
        , m_rarities(size_t(std::max(documentCount, 1)) + 1)
    {
        for (quint32 tenths = 0; tenths < kTabledTenths; ++tenths)
            m_values[tenths] = valueFactor(double(tenths) / 10.0);
        for (size_t frequency = 0; frequency < m_rarities.size(); ++frequency)
            m_rarities[frequency] = rarityFactor(documentCount, int(frequency));
    }

    double operator()(quint32 tenths, quint32 documentFrequency) const
    {
        const double value = tenths < kTabledTenths ? m_values[tenths] : valueFactor(double(tenths) / 10.0);
        const double rarity = documentFrequency < m_rarities.size()
                                  ? m_rarities[documentFrequency]
                                  : rarityFactor(m_documentCount, int(documentFrequency));
        return value * rarity;
    }

private:
    static constexpr quint32 kTabledTenths = 1024;
    int m_documentCount;
    std::array<double, kTabledTenths> m_values{};
    std::vector<double> m_rarities;
};

struct WeightedTerm {
    QStringView term;
    double weight = 0;
};

// The heaviest terms keep their place, equal weights in code-point order,
// so every build keeps the same ones.
bool heavier(const WeightedTerm &a, const WeightedTerm &b)
{
    if (a.weight != b.weight)
        return a.weight > b.weight;
    return TextUnits::codePointLess(a.term, b.term);
}

// The kVectorTermLimit heaviest terms of a document with more. A term weighs
// at most what it would with a document frequency of 1 (the document
// itself), a bound that depends on its value alone; so the terms are taken
// by bound, heaviest first, equal bounds in code-point order, and only
// their frequencies are looked up until a term's bound cannot beat the
// lightest of the heaviest kept so far: no later term can. The same terms
// as weighing every one, for a few hundred look-ups in the table instead
// of one per distinct term.
//
// `cut` says the entries of the lowest value (terms once in the body) are
// only the first of the document's in code-point order: then, should the
// weighing reach past them, there is no answer (nullopt) and the caller
// weighs all of the document's terms.
std::optional<std::vector<WeightedTerm>> heaviestTerms(const std::vector<DocumentTerms::Entry> &entries,
                                                       const TermTable &table, const TermWeights &weights, bool cut = false)
{
    // The entries by value, highest first (a counting sort: values are sums
    // of tenths, most of them small).
    constexpr quint32 kCounted = 1024;
    std::vector<quint32> byValue;
    byValue.reserve(entries.size());
    std::vector<quint32> large;
    std::array<quint32, kCounted + 1> starts{};
    for (quint32 i = 0; i < quint32(entries.size()); ++i) {
        if (entries[i].tenths < kCounted)
            ++starts[kCounted - entries[i].tenths];
        else
            large.push_back(i);
    }
    std::sort(large.begin(), large.end(), [&entries](quint32 a, quint32 b) {
        return entries[a].tenths != entries[b].tenths ? entries[a].tenths > entries[b].tenths : a < b;
    });
    byValue = large;
    quint32 at = quint32(large.size());
    for (quint32 &start : starts) {
        const quint32 count = start;
        start = at;
        at += count;
    }
    byValue.resize(entries.size());
    for (quint32 i = 0; i < quint32(entries.size()); ++i) {
        if (entries[i].tenths < kCounted)
            byValue[starts[kCounted - entries[i].tenths]++] = i;
    }

    const auto bound = [&](quint32 tenths) { return weights(tenths, 1); };
    const auto earlierInCodePoints = [&entries](const std::pair<quint64, quint32> &a,
                                                const std::pair<quint64, quint32> &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return TextUnits::codePointLess(entries[a.second].key.term, entries[b.second].key.term);
    };
    // The heaviest so far, the lightest of them on top.
    std::vector<WeightedTerm> kept;
    kept.reserve(size_t(kVectorTermLimit));
    std::vector<std::pair<quint64, quint32>> group;
    for (size_t first = 0; first < byValue.size();) {
        // The entries of one bound, in code-point order as they are taken.
        const double groupBound = bound(entries[byValue[first]].tenths);
        size_t end = first + 1;
        for (quint32 tenths = entries[byValue[first]].tenths; end < byValue.size(); ++end) {
            if (entries[byValue[end]].tenths != tenths) {
                tenths = entries[byValue[end]].tenths;
                if (bound(tenths) != groupBound)
                    break;
            }
        }
        group.clear();
        for (size_t k = first; k < end; ++k)
            group.emplace_back(codePointOrderKey(entries[byValue[k]].key.term), byValue[k]);
        std::sort(group.begin(), group.end(), earlierInCodePoints);
        for (const auto &[key, i] : group) {
            const DocumentTerms::Entry &entry = entries[i];
            if (kept.size() == size_t(kVectorTermLimit) &&
                !heavier(WeightedTerm{entry.key.term, groupBound}, kept.front()))
                return kept;
            const WeightedTerm weighted{entry.key.term,
                                        weights(entry.tenths, table.documentFrequency(entry.key))};
            if (kept.size() < size_t(kVectorTermLimit)) {
                kept.push_back(weighted);
                std::push_heap(kept.begin(), kept.end(), heavier);
            } else if (heavier(weighted, kept.front())) {
                std::pop_heap(kept.begin(), kept.end(), heavier);
                kept.back() = weighted;
                std::push_heap(kept.begin(), kept.end(), heavier);
            }
        }
        first = end;
    }
    if (cut)
        return std::nullopt;
    return kept;
}

// The weights of a document's terms: of all of them when it has at most
// 180, else of its heaviest; nullopt when `cut` entries do not tell.
std::optional<std::vector<WeightedTerm>> weighedTerms(const std::vector<DocumentTerms::Entry> &entries, bool all,
                                                      bool cut, const TermTable &table, const TermWeights &weights)
{
    if (!all) {
        // The kept terms of a chapter are a few hundred, most of them looked
        // up: their slots are asked for at once.
        if (cut) {
            for (const DocumentTerms::Entry &entry : entries)
                table.prefetch(entry.key);
        }
        return heaviestTerms(entries, table, weights, cut);
    }
    std::vector<WeightedTerm> weighted;
    weighted.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + TermTable::kLookAhead < entries.size())
            table.prefetch(entries[i + TermTable::kLookAhead].key);
        const DocumentTerms::Entry &entry = entries[i];
        weighted.push_back(WeightedTerm{entry.key.term, weights(entry.tenths, table.documentFrequency(entry.key))});
    }
    return weighted;
}

// The second pass: the document's entry with its weighted vector, from the
// terms the first pass kept, or from all of them again where those do not tell.
ProjectSemanticIndexEntry makeEntry(const SemanticDocument &document, const DocumentTexts &texts,
                                    const WeighingTerms &kept, const TermTable &table, const TermWeights &weights)
{
    // The short terms' units, which the weighed terms view.
    std::vector<char16_t> units;
    std::optional<std::vector<WeightedTerm>> found;
    if (kept.kept != WeighingTerms::Kept::none) {
        found = weighedTerms(keptEntries(kept, texts, units),
                             kept.size() <= size_t(kVectorTermLimit) && kept.kept == WeighingTerms::Kept::all,
                             kept.kept == WeighingTerms::Kept::cut, table, weights);
    }
    quint64 totalTenths = kept.totalTenths;
    if (!found) {
        const DocumentTerms terms = documentTerms(texts);
        totalTenths = terms.totalTenths();
        found = weighedTerms(terms.entries(units), terms.size() <= size_t(kVectorTermLimit), false, table, weights);
    }
    // The vector's terms in UTF-16 order: by their first four units (0 past
    // the end; no term holds U+0000), whole terms compared where those agree.
    const std::vector<WeightedTerm> &weighted = *found;
    std::vector<std::pair<quint64, quint32>> order(weighted.size());
    for (quint32 i = 0; i < quint32(weighted.size()); ++i) {
        const QStringView term = weighted[i].term;
        quint64 key = 0;
        for (qsizetype u = 0; u < 4; ++u)
            key = key << 16 | (u < term.size() ? term[u].unicode() : 0);
        order[i] = {key, i};
    }
    std::sort(order.begin(), order.end(), [&weighted](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return weighted[a.second].term < weighted[b.second].term;
    });
    double squares = 0;
    for (const auto &[key, i] : order)
        squares += weighted[i].weight * weighted[i].weight;
    const double length = std::sqrt(squares);
    QList<SparseTermVector::TermView> vector;
    if (length > 0) {
        vector.reserve(qsizetype(weighted.size()));
        for (const auto &[key, i] : order)
            vector.append(SparseTermVector::TermView{weighted[i].term, keptWeight(weighted[i].weight / length)});
    }

    ProjectSemanticIndexEntry entry;
    entry.id = newUpperUuidString();
    entry.source = document.source;
    entry.sourceID = document.sourceID;
    entry.title = document.title;
    entry.subtitle = document.subtitle;
    entry.snippet = snippetOf(document.body);
    entry.vector = SparseTermVector::fromTermViews(std::move(vector));
    entry.tokenCount = int(totalTenths / 10);
    entry.settingKind = document.settingKind;
    return entry;
}

// Runs `work(i)` for every i below `count` on the pool, the calling thread taking part.
template <typename Work>
void forEachIndex(qsizetype count, Work work)
{
    forEachIndexInParallel(count, [&work](qsizetype i) { work(i); });
}

} // namespace

const QStringList &stopWords()
{
    static const QStringList words{
        QStringLiteral("the"),  QStringLiteral("and"),  QStringLiteral("for"),  QStringLiteral("with"),
        QStringLiteral("this"), QStringLiteral("that"), QStringLiteral("from"), QStringLiteral("into"),
        QStringLiteral("about"), QStringLiteral("一个"), QStringLiteral("没有"), QStringLiteral("以及"),
        QStringLiteral("因为"), QStringLiteral("但是"), QStringLiteral("所以"), QStringLiteral("可以"),
        QStringLiteral("需要")};
    return words;
}

QStringList tokenize(const QString &text)
{
    QStringList terms;
    forEachTerm(text, text.toLower(), [&terms](QStringView term, quint64) { terms.append(term.toString()); });
    return terms;
}

std::optional<SemanticDocument> fileDocument(const VaultSearchSources::SearchableFile &file,
                                             const VaultSearchSources::FileReader &readFile)
{
    if (VaultSearchSources::isCandidateDraftPath(file.relativePath))
        return std::nullopt;
    const std::optional<QString> text =
        readFile ? readFile(file.path) : VaultSearchSources::readSearchableFile(file.path);
    if (!text)
        return std::nullopt;
    SemanticDocument document;
    document.source = ProjectContextSearchSource::file;
    document.sourceID = file.relativePath;
    document.title = VaultSearchSources::fileTitle(*text, file.relativePath);
    document.subtitle = file.relativePath;
    document.body = TextUnits::graphemePrefix(*text, kBodyLength);
    return document;
}

SemanticDocument settingDocument(const NovelSettingItem &item)
{
    SemanticDocument document;
    document.source = ProjectContextSearchSource::storyBible;
    document.sourceID = item.id;
    document.title = VaultSearchSources::settingDisplayTitle(item);
    document.subtitle = VaultSearchSources::settingMetaLine(item);
    document.body = VaultSearchSources::settingItemSearchText(item);
    document.settingKind = item.kind;
    return document;
}

SemanticDocument researchDocument(const ResearchItem &item, const QString &root)
{
    SemanticDocument document;
    document.source = ProjectContextSearchSource::research;
    document.sourceID = item.id;
    document.title = item.title;
    document.subtitle = VaultSearchSources::researchMetaLine(item);
    const QString suggestedKind = item.suggestedSettingKind ? rawValue(*item.suggestedSettingKind) : QString();
    document.body = QStringList{item.oneLineSummary,
                                item.aiSummary,
                                item.userNotes,
                                item.tags,
                                item.relatedChapter,
                                item.relatedSettings,
                                suggestedKind,
                                item.suggestedSettingReason,
                                TextUnits::graphemePrefix(readResearchTextCached(root, item), kBodyLength)}
                        .join(u'\n');
    return document;
}

QList<SemanticDocument> collectDocuments(const QString &root, const QList<ResearchItem> &research,
                                         const QList<NovelSettingItem> &settings,
                                         const VaultSearchSources::FileReader &readFile)
{
    const QList<VaultSearchSources::SearchableFile> files = VaultSearchSources::vaultSearchableFiles(root);
    std::vector<std::optional<SemanticDocument>> fileDocuments(static_cast<size_t>(files.size()));
    forEachIndex(files.size(), [&](qsizetype i) { fileDocuments[size_t(i)] = fileDocument(files[i], readFile); });
    std::vector<SemanticDocument> researchDocuments(static_cast<size_t>(research.size()));
    forEachIndex(research.size(),
                 [&](qsizetype i) { researchDocuments[size_t(i)] = researchDocument(research[i], root); });

    QList<SemanticDocument> documents;
    documents.reserve(files.size() + settings.size() + research.size());
    const auto keep = [&documents](SemanticDocument &&document) {
        if (!TextUnits::isBlank(document.body))
            documents.append(std::move(document));
    };
    for (std::optional<SemanticDocument> &document : fileDocuments) {
        if (document)
            keep(std::move(*document));
    }
    for (const NovelSettingItem &item : settings)
        keep(settingDocument(item));
    for (SemanticDocument &document : researchDocuments)
        keep(std::move(document));
    return documents;
}

double termWeight(double termValue, int documentCount, int documentFrequency)
{
    return valueFactor(termValue) * rarityFactor(documentCount, documentFrequency);
}

ProjectSemanticIndex buildIndex(const QString &root, const QList<SemanticDocument> &documents)
{
    const qsizetype count = documents.size();
    std::vector<std::unique_ptr<DocumentTexts>> texts(static_cast<size_t>(count));
    forEachIndex(count, [&](qsizetype i) { texts[size_t(i)] = std::make_unique<DocumentTexts>(documents[i]); });

    auto table = std::make_unique<TermTable>();
    std::vector<WeighingTerms> weighing(static_cast<size_t>(count));
    {
        TermBatches batches;
        const qsizetype blocks = (count + kDocumentsPerBlock - 1) / kDocumentsPerBlock;
        forEachIndex(blocks, [&](qsizetype b) {
            countBlockTerms(texts, size_t(b * kDocumentsPerBlock),
                            size_t(std::min(count, (b + 1) * kDocumentsPerBlock)), *table, weighing, batches);
        });
    }
    table->finishCounting();
    const qint64 vocabularyCount = table->termCount();
    table->dropSingleDocumentTerms();

    const TermWeights weights(int(std::max<qsizetype>(count, 1)));
    std::vector<ProjectSemanticIndexEntry> entries(static_cast<size_t>(count));
    forEachIndex(count, [&](qsizetype i) {
        entries[size_t(i)] = makeEntry(documents[i], *texts[size_t(i)], weighing[size_t(i)], *table, weights);
        texts[size_t(i)].reset();
        weighing[size_t(i)] = WeighingTerms{};
    });

    ProjectSemanticIndex index;
    index.schemaVersion = 1;
    index.generatedAt = displayTimestampNow();
    index.projectName = lastPathComponent(standardizedPath(root));
    index.entryCount = int(count);
    index.vocabularyCount = int(vocabularyCount);
    index.entries = QList<ProjectSemanticIndexEntry>(std::make_move_iterator(entries.begin()),
                                                     std::make_move_iterator(entries.end()));
    return index;
}

ProjectSemanticIndex buildIndex(const QString &root, const ResearchLibraryStore &research,
                                const NovelSettingsStore &settings)
{
    return buildIndex(root, collectDocuments(root, research.items, settings.items));
}

} // namespace ProjectSemanticIndexService
