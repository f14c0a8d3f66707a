#pragma once

#include <cstddef>

// The loops behind ByteSearch.h on raw bytes, one set per vector width.
// The wide set is compiled for AVX2 in a file of its own and called only
// where the processor has it. That file includes no Qt header and nothing
// with inline functions of its own: an inline function compiled there would
// hold AVX2 code, and the linker could keep that copy for the whole program.
namespace ByteSearchKernels {

// Whether `needle` (`m` ≥ 1 bytes) starts at some position below `*next`
// in `haystack` (`n` bytes); the positions looked at are `*next` onwards
// while all of their blocks fit, and `*next` is left at the first position
// not looked at.
bool containsNarrow(const char *haystack, std::size_t n, const char *needle, std::size_t m, std::size_t *next);
bool containsWide(const char *haystack, std::size_t n, const char *needle, std::size_t m, std::size_t *next);

// The length of the run of whole blocks at the start of `bytes` whose every
// position is plain prose (see plainProseRun in ByteSearch.h).
std::size_t plainRunNarrow(const unsigned char *bytes, std::size_t n);
std::size_t plainRunWide(const unsigned char *bytes, std::size_t n);

// Whether this processor runs the wide set.
bool wideAvailable();

} // namespace ByteSearchKernels
