#pragma once

#include <QByteArrayView>

// Whether `needle` occurs in `haystack` (an empty needle always does). For
// the keyword search's look at a file's raw bytes: sixteen positions at a
// time are tested for the needle's first and last bytes together, and only
// where both match is the rest compared, several times faster than memmem
// on text whose bytes repeat as much as UTF-8 Chinese does.
bool containsBytes(QByteArrayView haystack, QByteArrayView needle);
