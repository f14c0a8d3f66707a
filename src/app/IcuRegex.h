#pragma once

#include <memory>

#include <QList>
#include <QString>

// Regular expressions in ICU's own syntax and semantics, for rule tables
// written for it: compiled case-insensitively, with "^" and "$" matching at
// every line start and end, and "." not crossing line breaks.
class IcuRegex
{
public:
    struct Match {
        qsizetype start = 0; // UTF-16 units
        qsizetype length = 0;
    };

    explicit IcuRegex(const QString &pattern);
    ~IcuRegex();
    IcuRegex(IcuRegex &&) noexcept;
    IcuRegex &operator=(IcuRegex &&) noexcept;

    // False when the pattern does not compile; such a pattern never matches.
    bool isValid() const;
    // The non-overlapping matches from left to right, at most `limit` (all when negative).
    // Thread-safe: each call uses a matcher of its own.
    QList<Match> matches(const QString &text, qsizetype limit = -1) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};
