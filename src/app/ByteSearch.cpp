#include "app/ByteSearch.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool containsBytes(QByteArrayView haystack, QByteArrayView needle)
{
    const qsizetype m = needle.size();
    const qsizetype n = haystack.size();
    if (m == 0)
        return true;
    if (n < m)
        return false;
    const char *const h = haystack.data();
    const char *const s = needle.data();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(s[0]);
    const __m128i last = _mm_set1_epi8(s[m - 1]);
    // Positions i to i + 15 start a candidate; their last bytes lie at
    // i + m - 1 onwards, all inside the haystack while this holds.
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i starts = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i)), first);
        const __m128i ends =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1)), last);
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(starts, ends)));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (m <= 2 || std::memcmp(h + i + bit + 1, s + 1, size_t(m - 2)) == 0)
                return true;
            mask &= mask - 1;
        }
    }
#endif
    for (; i + m <= n; ++i) {
        if (h[i] == s[0] && std::memcmp(h + i, s, size_t(m)) == 0)
            return true;
    }
    return false;
}
