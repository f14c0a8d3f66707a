// The block loops of ByteSearch.h, written once over a vector width: each of
// ByteSearch.cpp (sixteen bytes, SSE2) and ByteSearchWide.cpp (thirty-two,
// AVX2) includes this inside an anonymous namespace of its own with its
// `Lanes` type, so every instantiation is private to its file and the AVX2
// one can never stand in for the other. `Lanes` gives the vector type `V`,
// `kWidth` bytes a block, `kAllLanes` the mask of a block whose every lane
// is set, and load, bytes (a byte in every lane), equal, greater (signed),
// both, either, butNot (a & ~b), flip (the top bit of every byte) and mask
// (a bit a lane).
//
// No includes here: the file including it has its intrinsics and memcmp.

// Whether the needle (`m` ≥ 1 bytes) starts at a position from `*next` on
// while whole blocks of candidates fit; `*next` is left at the first
// position not looked at.
template <typename Lanes>
bool containsInBlocks(const char *h, std::size_t n, const char *s, std::size_t m, std::size_t *next)
{
    using V = typename Lanes::V;
    const V first = Lanes::bytes(s[0]);
    const V last = Lanes::bytes(s[m - 1]);
    std::size_t i = *next;
    // Positions i to i + kWidth - 1 start a candidate; their last bytes lie
    // at i + m - 1 onwards, all inside the haystack while this holds.
    for (; i + m - 1 + Lanes::kWidth <= n; i += Lanes::kWidth) {
        const V starts = Lanes::equal(Lanes::load(h + i), first);
        const V ends = Lanes::equal(Lanes::load(h + i + m - 1), last);
        auto mask = Lanes::mask(Lanes::both(starts, ends));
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

// The run of whole blocks of plain prose at the start of `bytes`, each
// block with the two bytes after it inside the bytes.
template <typename Lanes>
std::size_t plainRunInBlocks(const unsigned char *bytes, std::size_t n)
{
    using V = typename Lanes::V;
    // Biased by 0x80 (the top bit flipped), bytes compare as signed numbers.
    const auto flipped = [](const unsigned char *at) { return Lanes::flip(Lanes::load(at)); };
    // Bytes from `low` (above 0) to `high` (below 0xFF), of biased bytes.
    const auto within = [](V x, int low, int high) {
        return Lanes::both(Lanes::greater(x, Lanes::bytes((low ^ 0x80) - 1)),
                           Lanes::greater(Lanes::bytes((high ^ 0x80) + 1), x));
    };
    const auto is = [](V x, int value) { return Lanes::equal(x, Lanes::bytes(value ^ 0x80)); };
    std::size_t i = 0;
    for (; i + Lanes::kWidth + 2 <= n; i += Lanes::kWidth) {
        const V first = flipped(bytes + i);
        const V second = flipped(bytes + i + 1);
        const V third = flipped(bytes + i + 2);
        const V ascii = Lanes::butNot(Lanes::greater(Lanes::bytes(0), first), within(first, 'A', 'Z'));
        const V plain = Lanes::either(Lanes::either(within(first, 0x80, 0xBF), ascii), within(first, 0xE4, 0xE9));
        const V cjkPunctuation = Lanes::both(Lanes::both(is(first, 0xE3), is(second, 0x80)), within(third, 0x80, 0xA9));
        const V fullWidth = Lanes::both(Lanes::both(is(first, 0xEF), is(second, 0xBC)), within(third, 0x80, 0xA0));
        const V good = Lanes::either(plain, Lanes::either(cjkPunctuation, fullWidth));
        if (Lanes::mask(good) != Lanes::kAllLanes)
            break;
    }
    return i;
}
