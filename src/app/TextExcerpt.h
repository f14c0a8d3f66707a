#pragma once

#include <optional>

#include <QString>
#include <QStringView>

#include "app/AppError.h"
#include "app/TextFile.h"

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

} // namespace TextUnits

namespace TextFile {

// headTailExcerpt of a regular file read as strict UTF-8 (all of it is
// checked), decoding only its two ends when it is long: a file of many
// megabytes costs its read and its check.
Result<QString> readUtf8Excerpt(const QString &path, qsizetype headLength, qsizetype tailLength,
                                qint64 maxBytes = kDefaultReadLimit);

} // namespace TextFile
