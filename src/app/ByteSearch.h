#pragma once

#include <QByteArrayView>

// Whether `needle` occurs in `haystack` (an empty needle always does). For
// the keyword search's look at a file's raw bytes: a block of positions at a
// time (sixteen, or thirty-two where the processor has AVX2) is tested for
// the needle's first and last bytes together, and only where both match is
// the rest compared, several times faster than memmem on text whose bytes
// repeat as much as UTF-8 Chinese does.
bool containsBytes(QByteArrayView haystack, QByteArrayView needle);

// The length of the run at the start of `bytes`, in whole blocks of sixteen
// bytes, where every position holds plain prose: ASCII other than A to Z, a
// continuation byte, a lead byte of U+4000 to U+9FFF, or the lead byte of
// U+3000 to U+3029 (the CJK punctuation) or of U+FF00 to U+FF20 (the
// full-width forms). The two bytes after the run are read too, so the run
// ends at least two bytes before the end. Any other byte ends the run at the
// start of its block (or before).
qsizetype plainProseRun(QByteArrayView bytes);

// The two above with the AVX2 loops left out (`wide` false) or used where
// the processor has them, for tests of both sets of loops.
namespace ByteSearchLoops {
bool wideAvailable();
bool containsBytes(QByteArrayView haystack, QByteArrayView needle, bool wide);
qsizetype plainProseRun(QByteArrayView bytes, bool wide);
} // namespace ByteSearchLoops
