/*
 * Counts many needles in one pass by skipping to positions where one may start and comparing only
 * there. The constructor fills two bit filters and sorts the needles' numbers by first unit; count
 * then changes none of it. For each position from nextCandidate, count finds the needles of that
 * first unit by binary search and compares them whole, so a filter may let a wrong position
 * through but must not skip a right one.
 */
#include "intelligence/NeedleScan.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The bit of a pair of units in the pair filter.
std::uint32_t pairBit(char16_t first, char16_t second)
{
    // The product wraps at 32 bits and its upper 16 are kept, so the result lies in 0–65535, one
    // of the 1024 × 64 bits of a filter. Two pairs may share a bit, which costs count a comparison
    // but gives no false match.
    return ((std::uint32_t(first) << 16 | second) * 0x9E3779B1u) >> 16;
}

bool isSet(const std::array<std::uint64_t, 1024> &bits, std::uint32_t bit)
{
    return (bits[bit >> 6] >> (bit & 63)) & 1;
}

void set(std::array<std::uint64_t, 1024> &bits, std::uint32_t bit)
{
    bits[bit >> 6] |= std::uint64_t(1) << (bit & 63);
}

} // namespace

NeedleScan::NeedleScan(std::vector<QString> needles)
    : m_needles(std::move(needles))
{
    for (size_t k = 0; k < m_needles.size(); ++k) {
        // An empty needle stays in m_needles, so the caller's numbers hold, but it gets no place
        // in the order and is not looked for.
        if (m_needles[k].isEmpty())
            continue;
        const QString &needle = m_needles[k];
        if (needle.size() == 1)
            set(m_singleUnits, needle[0].unicode());
        else
            set(m_pairs, pairBit(needle[0].unicode(), needle[1].unicode()));
        m_byFirstUnit.push_back(k);
    }
    // Needles of one first unit keep their order, so matches are counted as
    // the caller listed them.
    std::stable_sort(m_byFirstUnit.begin(), m_byFirstUnit.end(),
                     [this](size_t a, size_t b) { return m_needles[a][0] < m_needles[b][0]; });
    for (const size_t k : m_byFirstUnit)
        m_firstUnitOf.push_back(m_needles[k][0].unicode());
    m_distinctFirstUnits = m_firstUnitOf;
    m_distinctFirstUnits.erase(std::unique(m_distinctFirstUnits.begin(), m_distinctFirstUnits.end()),
                               m_distinctFirstUnits.end());
}

qsizetype NeedleScan::nextCandidate(const char16_t *units, qsizetype from, qsizetype size) const
{
#if defined(__SSE2__)
    // Few first units (a short query's): eight units at a time are compared
    // with each, and a block that holds none is passed over.
    const size_t distinct = m_distinctFirstUnits.size();
    if (distinct <= kFewFirstUnits) {
        __m128i first[kFewFirstUnits];
        // Spare places repeat the last first unit. At least one must exist, or distinct - 1 would
        // wrap round; count returns before this when there is none.
        for (size_t d = 0; d < kFewFirstUnits; ++d)
            first[d] = _mm_set1_epi16(short(m_distinctFirstUnits[std::min(d, distinct - 1)]));
        qsizetype i = from;
        for (; i + 8 <= size; i += 8) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            __m128i hits = _mm_cmpeq_epi16(block, first[0]);
            for (size_t d = 1; d < distinct; ++d)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi16(block, first[d]));
            // Each unit gives two mask bits: a first hit at unit 3 sets bits 6 and 7, and 6 / 2 is
            // 3.
            const int mask = _mm_movemask_epi8(hits);
            if (mask != 0)
                return i + __builtin_ctz(unsigned(mask)) / 2;
        }
        for (; i < size; ++i) {
            if (std::binary_search(m_distinctFirstUnits.cbegin(), m_distinctFirstUnits.cend(), units[i]))
                return i;
        }
        return size;
    }
#endif
    for (qsizetype i = from; i < size; ++i) {
        const char16_t unit = units[i];
        if (isSet(m_singleUnits, unit) || (i + 1 < size && isSet(m_pairs, pairBit(unit, units[i + 1]))))
            return i;
    }
    return size;
}

void NeedleScan::count(QStringView text, const std::vector<int> &limits, std::vector<int> &counts,
                       std::vector<qsizetype> *firstAt) const
{
    counts.assign(m_needles.size(), 0);
    if (firstAt)
        firstAt->assign(m_needles.size(), -1);
    std::vector<qsizetype> next(m_needles.size(), 0);
    // The needles still below their limits; the pass ends once none is left.
    qsizetype open = 0;
    for (const size_t k : m_byFirstUnit)
        open += limits[k] > 0 ? 1 : 0;
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    if (m_distinctFirstUnits.empty())
        return;
    for (qsizetype i = nextCandidate(units, 0, size); i < size && open > 0; i = nextCandidate(units, i + 1, size)) {
        const char16_t unit = units[i];
        const auto range = std::equal_range(m_firstUnitOf.cbegin(), m_firstUnitOf.cend(), unit);
        for (auto it = range.first; it != range.second; ++it) {
            const size_t k = m_byFirstUnit[size_t(it - m_firstUnitOf.cbegin())];
            const QString &needle = m_needles[k];
            // next[k] keeps the matches of one needle apart: "aa" in "aaaa" matches at 0, is
            // refused at 1 and matches again at 2.
            if (counts[k] >= limits[k] || i < next[k] || needle.size() > size - i ||
                text.mid(i, needle.size()) != needle)
                continue;
            next[k] = i + needle.size();
            if (firstAt && counts[k] == 0)
                (*firstAt)[k] = i;
            if (++counts[k] == limits[k])
                --open;
        }
    }
}
