/*
 * Finds a needle in raw bytes and measures the leading run of plain prose, each in up to three
 * passes from wide blocks to narrow ones to single bytes. The ByteSearchLoops functions drive
 * this. They hand the position reached by one pass to the next, so a pass may stop early, or do
 * nothing, without changing the answer of a search. The functions at the end allow the wide pass,
 * and the processor check still decides whether it runs. With no SSE2, the narrow search declines
 * and the narrow run is counted byte by byte.
 */
#include "app/ByteSearch.h"

#include <cstring>

#include "app/ByteSearchKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ByteSearchKernels {

#if defined(__SSE2__)

namespace {

// Sixteen bytes a block.
struct Lanes {
    using V = __m128i;
    static constexpr std::size_t kWidth = 16;
    static constexpr unsigned kAllLanes = 0xFFFF;
    static V load(const void *at) { return _mm_loadu_si128(static_cast<const __m128i *>(at)); }
    static V bytes(int value) { return _mm_set1_epi8(char(value)); }
    static V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V greater(V a, V b) { return _mm_cmpgt_epi8(a, b); }
    static V both(V a, V b) { return _mm_and_si128(a, b); }
    static V either(V a, V b) { return _mm_or_si128(a, b); }
    // The intrinsic complements its first operand, so the arguments are swapped to give a & ~b.
    static V butNot(V a, V b) { return _mm_andnot_si128(b, a); }
    // SSE2 compares bytes only as signed numbers. Flipping the top bit keeps unsigned order under
    // that comparison: 0x41 becomes -63, 0x80 becomes 0 and 0xE4 becomes 100.
    static V flip(V a) { return _mm_xor_si128(a, bytes(0x80)); }
    static unsigned mask(V a) { return unsigned(_mm_movemask_epi8(a)); }
};

#include "app/ByteSearchBlocks.h"

} // namespace

bool containsNarrow(const char *h, std::size_t n, const char *s, std::size_t m, std::size_t *next)
{
    return containsInBlocks<Lanes>(h, n, s, m, next);
}

std::size_t plainRunNarrow(const unsigned char *bytes, std::size_t n)
{
    return plainRunInBlocks<Lanes>(bytes, n);
}

#else

// Leaves `*next` untouched, so the byte loop in containsBytes covers every position from there.
bool containsNarrow(const char *, std::size_t, const char *, std::size_t, std::size_t *)
{
    return false;
}

// Without vectors a byte at a time, by the same rule.
std::size_t plainRunNarrow(const unsigned char *bytes, std::size_t n)
{
    // Must accept the same bytes as plainRunInBlocks. For example, E3 80 82 passes whole, while E3
    // 81 82 fails at its lead byte. It reads up to two bytes past `k`, and the caller's bound has
    // to allow for them.
    const auto plain = [bytes](std::size_t k) {
        const unsigned char b = bytes[k];
        return (b < 0x80 && !(b >= 'A' && b <= 'Z')) || (b >= 0x80 && b <= 0xBF) || (b >= 0xE4 && b <= 0xE9) ||
               (b == 0xE3 && bytes[k + 1] == 0x80 && bytes[k + 2] >= 0x80 && bytes[k + 2] <= 0xA9) ||
               (b == 0xEF && bytes[k + 1] == 0xBC && bytes[k + 2] >= 0x80 && bytes[k + 2] <= 0xA0);
    };
    std::size_t i = 0;
    // The last position of a block is i + 15 and its look-ahead reaches i + 17, hence 18. With 33
    // bytes the run is at most 16, with 34 it can be 32.
    for (; i + 18 <= n; i += 16) {
        for (std::size_t k = i; k < i + 16; ++k) {
            if (!plain(k))
                return i;
        }
    }
    return i;
}

#endif

} // namespace ByteSearchKernels

namespace ByteSearchLoops {

bool wideAvailable()
{
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool available = ByteSearchKernels::wideAvailable();
    return available;
}

bool containsBytes(QByteArrayView haystack, QByteArrayView needle, bool wide)
{
    const std::size_t m = std::size_t(needle.size());
    const std::size_t n = std::size_t(haystack.size());
    if (m == 0)
        return true;
    // Must follow the empty test and precede the block loops, which read s[m - 1] and expect at
    // least one byte.
    if (n < m)
        return false;
    const char *const h = haystack.data();
    const char *const s = needle.data();
    // Shared by all three passes. With n = 100 and m = 10 and no match, the wide pass leaves it at
    // 64, the narrow one at 80, and the last loop tries 80 to 90.
    std::size_t i = 0;
    if (wide && wideAvailable() && ByteSearchKernels::containsWide(h, n, s, m, &i))
        return true;
    if (ByteSearchKernels::containsNarrow(h, n, s, m, &i))
        return true;
    for (; i + m <= n; ++i) {
        if (h[i] == s[0] && std::memcmp(h + i, s, m) == 0)
            return true;
    }
    return false;
}

qsizetype plainProseRun(QByteArrayView bytes, bool wide)
{
    const auto *const p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = std::size_t(bytes.size());
    // A multiple of 32, so the narrow run resumes on a block boundary. If the first other byte is
    // at offset 50, this gives 32 and the narrow run adds 16, making 48.
    std::size_t run = wide && wideAvailable() ? ByteSearchKernels::plainRunWide(p, n) : 0;
    // The wide run stops at a block of thirty-two; its halves, and what is
    // left after it, go sixteen at a time.
    run += ByteSearchKernels::plainRunNarrow(p + run, n - run);
    return qsizetype(run);
}

} // namespace ByteSearchLoops

bool containsBytes(QByteArrayView haystack, QByteArrayView needle)
{
    return ByteSearchLoops::containsBytes(haystack, needle, true);
}

qsizetype plainProseRun(QByteArrayView bytes)
{
    return ByteSearchLoops::plainProseRun(bytes, true);
}
