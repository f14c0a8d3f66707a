// Compiled with -mavx2 (src/CMakeLists.txt): only intrinsics and memcmp here.
#include "app/ByteSearchKernels.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>

namespace {

// Thirty-two bytes a block.
struct Lanes {
    using V = __m256i;
    static constexpr std::size_t kWidth = 32;
    // One bit for each of the 32 lanes, which fills an unsigned int completely.
    static constexpr unsigned kAllLanes = 0xFFFFFFFFu;
    static V load(const void *at) { return _mm256_loadu_si256(static_cast<const __m256i *>(at)); }
    static V bytes(int value) { return _mm256_set1_epi8(char(value)); }
    static V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    static V greater(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
    static V both(V a, V b) { return _mm256_and_si256(a, b); }
    static V either(V a, V b) { return _mm256_or_si256(a, b); }
    static V butNot(V a, V b) { return _mm256_andnot_si256(b, a); }
    static V flip(V a) { return _mm256_xor_si256(a, bytes(0x80)); }
    // A full block comes back as the int -1. As unsigned it equals kAllLanes, and the search loop
    // can clear bits by subtracting 1 without signed overflow.
    static unsigned mask(V a) { return unsigned(_mm256_movemask_epi8(a)); }
};

#include "app/ByteSearchBlocks.h"

} // namespace

namespace ByteSearchKernels {

bool containsWide(const char *h, std::size_t n, const char *s, std::size_t m, std::size_t *next)
{
    return containsInBlocks<Lanes>(h, n, s, m, next);
}

std::size_t plainRunWide(const unsigned char *bytes, std::size_t n)
{
    return plainRunInBlocks<Lanes>(bytes, n);
}

bool wideAvailable()
{
    // Fills in the processor data that the next call reads, so the answer also holds during static
    // initialization.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace ByteSearchKernels

#else

namespace ByteSearchKernels {

// Reports no match and leaves `*next` alone, so a narrow pass would start from the same position.
bool containsWide(const char *, std::size_t, const char *, std::size_t, std::size_t *)
{
    return false;
}

// A run of zero leaves all the counting to the narrow loop.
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
