#pragma once

#include <QString>

// The text of a long rule cut in the middle: trimmed, and when it has more
// than head + tail + 200 user-perceived characters, its first `head` and
// last `tail` characters around a fixed omission marker. Any thread.
QString clipHeadAndTail(const QString &text, qsizetype head, qsizetype tail);

// low when x is below it, high when above, else x.
inline qsizetype clampLength(qsizetype x, qsizetype low, qsizetype high)
{
    return x < low ? low : (x > high ? high : x);
}
