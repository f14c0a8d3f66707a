#pragma once

#include <QByteArray>

#include <optional>

// A damaged copy of `bytes` for reader tests: cut before `at` when
// `replacement` is 0, otherwise the byte at `at` replaced by `replacement`;
// nothing when that byte is `replacement` already (the copy would be intact).
inline std::optional<QByteArray> damagedAt(const QByteArray &bytes, qsizetype at, char replacement)
{
    QByteArray damaged = bytes;
    if (replacement == 0)
        damaged.truncate(at);
    else if (damaged[at] != replacement)
        damaged[at] = replacement;
    else
        return std::nullopt;
    return damaged;
}
