#pragma once

#include <array>

#include <QList>
#include <QString>
#include <QStringView>

// The case-insensitive text helpers: the needle and units below for many
// "contains" tests, and TextFold (at the end) for the case and diacritic fold.
//
// For a query that tests a dozen texts against hundreds of thousands: the
// folded UTF-16 units a text holds, as a small set, and a needle that knows
// whether it has letters with case at all. A needle of Chinese text (no unit
// with case, none that another folds to) is found by a plain search, others
// as TextUnits::containsCaseInsensitive finds them; the same answers either
// way. A haystack whose set does not cover the needle's cannot hold it, which
// rules most texts out before any search.
class CaseFoldedUnits
{
public:
    CaseFoldedUnits() = default;
    explicit CaseFoldedUnits(QStringView text) { add(text); }
    void add(QStringView text)
    {
        // Chinese text and ASCII other than capitals are their own folding.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i].unicode();
            if ((unit >= 0x4E00 && unit <= 0x9FFF) || (unit < 0x80 && !(unit >= u'A' && unit <= u'Z')))
                set(unit);
            else
                i = addFolded(text, i);
        }
    }
    CaseFoldedUnits &operator|=(const CaseFoldedUnits &other)
    {
        m_bits[0] |= other.m_bits[0];
        m_bits[1] |= other.m_bits[1];
        return *this;
    }
    bool covers(const CaseFoldedUnits &other) const
    {
        return (m_bits[0] & other.m_bits[0]) == other.m_bits[0] && (m_bits[1] & other.m_bits[1]) == other.m_bits[1];
    }

private:
    void set(char16_t unit)
    {
        const unsigned slot = (unsigned(unit) * 0x9E3779B1u) >> 25; // 0..127
        m_bits[slot >> 6] |= quint64(1) << (slot & 63);
    }
    // The folded unit (or surrogate pair) at `i`; the index of its last unit.
    qsizetype addFolded(QStringView text, qsizetype i);

    std::array<quint64, 2> m_bits{}; // 128 slots of hashed folded units
};

class CaseInsensitiveNeedle
{
public:
    CaseInsensitiveNeedle() = default;
    explicit CaseInsensitiveNeedle(const QString &text);

    const QString &text() const { return m_text; }
    const CaseFoldedUnits &units() const { return m_units; }
    bool isEmpty() const { return m_text.isEmpty(); }
    // TextUnits::containsCaseInsensitive(haystack, text()): false when empty.
    bool isIn(QStringView haystack) const;
    // The same, with the haystack's units at hand to rule it out first.
    bool isIn(QStringView haystack, const CaseFoldedUnits &haystackUnits) const
    {
        return haystackUnits.covers(m_units) && isIn(haystack);
    }

private:
    QString m_text;
    CaseFoldedUnits m_units;
    bool m_caseless = false;
};

// The one case- and diacritic-insensitive form of a text: canonical
// decomposition (NFD), nonspacing marks (Mn) dropped, then the full Unicode
// lower-case mapping without locale. "Éclair" and "eclair" fold alike, as do
// "林舟" and itself. Two texts match insensitively when their folds match.
//
// A fold may be longer or shorter than its text, so a match found in the fold
// is mapped back through its origins: the range of original characters the
// folded range came from, always whole original scalars and never a cut
// surrogate pair. Text made only of characters the fold leaves alone (CJK
// ideographs, lower-case ASCII, most punctuation) is its own fold and costs one
// table look-up a character. Pure; any thread.
namespace TextFold {

QString fold(const QString &text);

class Folded
{
public:
    explicit Folded(const QString &text);

    const QString &text() const { return m_folded; }
    // The range of the original text that the folded range [start, end) came from.
    qsizetype originalStart(qsizetype foldedStart) const;
    qsizetype originalEnd(qsizetype foldedEnd) const;

private:
    QString m_folded;
    // Per folded UTF-16 unit, the offset of the original scalar it came from,
    // plus one entry for the end; empty while the fold is the text itself.
    QList<qsizetype> m_origins;
};

} // namespace TextFold
