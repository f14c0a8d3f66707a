// Compiled with -mavx2 (src/CMakeLists.txt): only intrinsics and memcmp here.
#include "app/ByteSearchKernels.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>

namespace {

__m256i bytesOf(int value)
{
    return _mm256_set1_epi8(char(value));
}

// Biased by 0x80, bytes compare as signed numbers.
__m256i biased(const unsigned char *at)
{
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)), bytesOf(0x80));
}

// Bytes from `low` (above 0) to `high` (below 0xFF), of biased bytes.
__m256i within(__m256i x, int low, int high)
{
    return _mm256_and_si256(_mm256_cmpgt_epi8(x, bytesOf((low ^ 0x80) - 1)),
                            _mm256_cmpgt_epi8(bytesOf((high ^ 0x80) + 1), x));
}

__m256i is(__m256i x, int value)
{
    return _mm256_cmpeq_epi8(x, bytesOf(value ^ 0x80));
}

} // namespace

namespace ByteSearchKernels {

bool containsWide(const char *h, std::size_t n, const char *s, std::size_t m, std::size_t *next)
{
    const __m256i first = _mm256_set1_epi8(s[0]);
    const __m256i last = _mm256_set1_epi8(s[m - 1]);
    std::size_t i = *next;
    for (; i + m - 1 + 32 <= n; i += 32) {
        const __m256i starts = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i)), first);
        const __m256i ends =
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i + m - 1)), last);
        unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_and_si256(starts, ends)));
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

std::size_t plainRunWide(const unsigned char *bytes, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 34 <= n; i += 32) {
        const __m256i first = biased(bytes + i);
        const __m256i second = biased(bytes + i + 1);
        const __m256i third = biased(bytes + i + 2);
        const __m256i ascii = _mm256_andnot_si256(within(first, 'A', 'Z'), _mm256_cmpgt_epi8(_mm256_setzero_si256(), first));
        const __m256i plain =
            _mm256_or_si256(_mm256_or_si256(within(first, 0x80, 0xBF), ascii), within(first, 0xE4, 0xE9));
        const __m256i cjkPunctuation =
            _mm256_and_si256(_mm256_and_si256(is(first, 0xE3), is(second, 0x80)), within(third, 0x80, 0xA9));
        const __m256i fullWidth =
            _mm256_and_si256(_mm256_and_si256(is(first, 0xEF), is(second, 0xBC)), within(third, 0x80, 0xA0));
        const __m256i good = _mm256_or_si256(plain, _mm256_or_si256(cjkPunctuation, fullWidth));
        if (unsigned(_mm256_movemask_epi8(good)) != 0xFFFFFFFFu)
            break;
    }
    return i;
}

bool wideAvailable()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace ByteSearchKernels

#else

namespace ByteSearchKernels {

bool containsWide(const char *, std::size_t, const char *, std::size_t, std::size_t *)
{
    return false;
}

std::size_t plainRunWide(const unsigned char *, std::size_t)
{
    return 0;
}

bool wideAvailable()
{
    return false;
}

} // namespace ByteSearchKernels

#endif
