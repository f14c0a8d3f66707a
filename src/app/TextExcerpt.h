#pragma once

#include <optional>

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Excerpts of long texts known only by their ends (TextUnits::headTailExcerpt
// is the rule they follow).

namespace TextUnits {

// headTailExcerpt of a long text known only by its two ends: `first` is its
// beginning, `last` its end, and something lies between them. None when the
// ends cannot settle it (the beginning does not show that the text is long
// enough, or the end holds no certain boundary): the caller then takes the
// whole text.
std::optional<QString> headTailExcerptOfEnds(QStringView first, QStringView last, qsizetype headLength,
                                             qsizetype tailLength);

// The text of valid UTF-8 bytes, a leading U+FEFF kept as the character it
// is (QString::fromUtf8 would drop it as a byte-order mark).
QString textOfUtf8(QByteArrayView utf8);

// headTailExcerpt of valid UTF-8 bytes (no byte-order mark), decoding only
// their two ends when they are long: a file of many megabytes costs what its
// ends cost.
QString headTailExcerptOfUtf8(QByteArrayView utf8, qsizetype headLength, qsizetype tailLength);

} // namespace TextUnits
