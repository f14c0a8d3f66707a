/*
 * Wraps ICU's regex engine so that callers deal only in QString and UTF-16 offsets. The
 * constructor compiles the pattern once and keeps it only on success; a null m_compiled is the
 * sole record of failure. Each search then builds a matcher from that pattern.
 */
#include "app/IcuRegex.h"

#include <unicode/regex.h>

struct IcuRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString aliasOf(const QString &text)
{
    // A read-only alias of the QString's UTF-16 buffer: no copy.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

} // namespace

IcuRegex::IcuRegex(const QString &pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(aliasOf(pattern), UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE, parseError, status));
    if (U_SUCCESS(status) && compiled)
        m_compiled = std::make_unique<Compiled>(Compiled{std::move(compiled)});
}

// Defaulted here, where Compiled is complete, because unique_ptr must be able to delete it. A
// moved-from object holds null and reports itself invalid.
IcuRegex::~IcuRegex() = default;
IcuRegex::IcuRegex(IcuRegex &&) noexcept = default;
IcuRegex &IcuRegex::operator=(IcuRegex &&) noexcept = default;

bool IcuRegex::isValid() const
{
    return bool(m_compiled);
}

QList<IcuRegex::Match> IcuRegex::matches(const QString &text, qsizetype limit) const
{
    QList<Match> found;
    if (!m_compiled || limit == 0 || text.size() > INT32_MAX)
        return found;
    // The matcher refers to this string instead of copying it, so both it and `text` must outlive
    // the matcher.
    const icu::UnicodeString input = aliasOf(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return found;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        // ICU's end is exclusive: "a+" on "baac" gives start 1, end 3, hence length 2.
        found.append(Match{start, end - start});
        if (limit > 0 && found.size() >= limit)
            break;
    }
    return found;
}
