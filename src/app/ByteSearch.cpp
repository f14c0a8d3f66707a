#include "app/ByteSearch.h"

#include <cstring>

#include "app/ByteSearchKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ByteSearchKernels {

#if defined(__SSE2__)

namespace {

__m128i bytesOf(int value)
{
    return _mm_set1_epi8(char(value));
}

// Biased by 0x80, bytes compare as signed numbers.
__m128i biased(const unsigned char *at)
{
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), bytesOf(0x80));
}

// Bytes from `low` (above 0) to `high` (below 0xFF), of biased bytes.
__m128i within(__m128i x, int low, int high)
{
    return _mm_and_si128(_mm_cmpgt_epi8(x, bytesOf((low ^ 0x80) - 1)), _mm_cmplt_epi8(x, bytesOf((high ^ 0x80) + 1)));
}

__m128i is(__m128i x, int value)
{
    return _mm_cmpeq_epi8(x, bytesOf(value ^ 0x80));
}

} // namespace

bool containsNarrow(const char *h, std::size_t n, const char *s, std::size_t m, std::size_t *next)
{
    const __m128i first = _mm_set1_epi8(s[0]);
    const __m128i last = _mm_set1_epi8(s[m - 1]);
    std::size_t i = *next;
    // Positions i to i + 15 start a candidate; their last bytes lie at
    // i + m - 1 onwards, all inside the haystack while this holds.
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i starts = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i)), first);
        const __m128i ends = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1)), last);
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(starts, ends)));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (m <= 2 || std::memcmp(h + i + bit + 1, s + 1, m - 2) == 0)
                return true;
            mask &= mask - 1;
        }
    }
    *next = i;
    return false;
}

std::size_t plainRunNarrow(const unsigned char *bytes, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 18 <= n; i += 16) {
        const __m128i first = biased(bytes + i);
        const __m128i second = biased(bytes + i + 1);
        const __m128i third = biased(bytes + i + 2);
        const __m128i ascii = _mm_andnot_si128(within(first, 'A', 'Z'), _mm_cmplt_epi8(first, _mm_setzero_si128()));
        const __m128i plain = _mm_or_si128(_mm_or_si128(within(first, 0x80, 0xBF), ascii), within(first, 0xE4, 0xE9));
        const __m128i cjkPunctuation =
            _mm_and_si128(_mm_and_si128(is(first, 0xE3), is(second, 0x80)), within(third, 0x80, 0xA9));
        const __m128i fullWidth =
            _mm_and_si128(_mm_and_si128(is(first, 0xEF), is(second, 0xBC)), within(third, 0x80, 0xA0));
        const __m128i good = _mm_or_si128(plain, _mm_or_si128(cjkPunctuation, fullWidth));
        if (_mm_movemask_epi8(good) != 0xFFFF)
            break;
    }
    return i;
}

#else

bool containsNarrow(const char *, std::size_t, const char *, std::size_t, std::size_t *)
{
    return false;
}

// Without vectors a byte at a time, by the same rule.
std::size_t plainRunNarrow(const unsigned char *bytes, std::size_t n)
{
    const auto plain = [bytes](std::size_t k) {
        const unsigned char b = bytes[k];
        return (b < 0x80 && !(b >= 'A' && b <= 'Z')) || (b >= 0x80 && b <= 0xBF) || (b >= 0xE4 && b <= 0xE9) ||
               (b == 0xE3 && bytes[k + 1] == 0x80 && bytes[k + 2] >= 0x80 && bytes[k + 2] <= 0xA9) ||
               (b == 0xEF && bytes[k + 1] == 0xBC && bytes[k + 2] >= 0x80 && bytes[k + 2] <= 0xA0);
    };
    std::size_t i = 0;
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
    static const bool available = ByteSearchKernels::wideAvailable();
    return available;
}

bool containsBytes(QByteArrayView haystack, QByteArrayView needle, bool wide)
{
    const std::size_t m = std::size_t(needle.size());
    const std::size_t n = std::size_t(haystack.size());
    if (m == 0)
        return true;
    if (n < m)
        return false;
    const char *const h = haystack.data();
    const char *const s = needle.data();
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
