#include "app/CaseInsensitiveNeedle.h"

#include <QChar>

#include "app/TextUnits.h"

namespace {

// No case, and no other character folds to it: the CJK blocks (radicals,
// punctuation, kana, ideographs, Hangul) and the full-width punctuation and
// digits, the ASCII characters other than letters.
bool isCaseless(char16_t unit)
{
    if (unit < 0x80)
        return !((unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'));
    return (unit >= 0x2E80 && unit <= 0x9FFF) || (unit >= 0xAC00 && unit <= 0xD7A3) ||
           (unit >= 0xF900 && unit <= 0xFAFF) || (unit >= 0xFF01 && unit <= 0xFF20) ||
           (unit >= 0xFF3B && unit <= 0xFF40) || (unit >= 0xFF5B && unit <= 0xFF65);
}

} // namespace

qsizetype CaseFoldedUnits::addFolded(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    if (unit < 0x80) {
        set(unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit);
    } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
        set(QChar::highSurrogate(folded));
        set(QChar::lowSurrogate(folded));
        return i + 1;
    } else {
        set(isCaseless(unit) ? unit : char16_t(QChar::toCaseFolded(unit)));
    }
    return i;
}

CaseInsensitiveNeedle::CaseInsensitiveNeedle(const QString &text)
    : m_text(text)
    , m_units(text)
    , m_caseless(std::all_of(text.cbegin(), text.cend(), [](QChar c) { return isCaseless(c.unicode()); }))
{}

bool CaseInsensitiveNeedle::isIn(QStringView haystack) const
{
    if (m_text.isEmpty() || haystack.size() < m_text.size())
        return false;
    return m_caseless ? haystack.contains(m_text) : TextUnits::containsCaseInsensitive(haystack, m_text);
}
