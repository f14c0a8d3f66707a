#pragma once

#include <QtGlobal>

// The largest .norvelle/chapter_index.json a load reads.
inline constexpr qint64 kChapterIndexReadLimit = 64LL * 1024 * 1024;
