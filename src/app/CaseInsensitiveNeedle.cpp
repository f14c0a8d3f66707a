#include "app/CaseInsensitiveNeedle.h"

#include <algorithm>
#include <array>
#include <cstdint>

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

namespace TextFold {

namespace {

// One bit per BMP code unit: set when the fold leaves the character as it is
// (no canonical decomposition, no nonspacing or reordering mark, its own
// lower case). Surrogates are never set: their scalars take the slow path.
class UnchangedTable
{
public:
    UnchangedTable()
    {
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            if (QChar::decompositionTag(c) == QChar::Canonical || QChar::category(c) == QChar::Mark_NonSpacing ||
                QChar::combiningClass(c) != 0 || QChar::toLower(c) != c)
                continue;
            m_bits[c >> 6] |= std::uint64_t(1) << (c & 63);
        }
    }
    bool unchanged(char16_t unit) const { return (m_bits[unit >> 6] >> (unit & 63)) & 1; }

private:
    std::array<std::uint64_t, 1024> m_bits{};
};

const UnchangedTable &unchangedTable()
{
    static const UnchangedTable table;
    return table;
}

// The fold of one scalar that the table does not leave alone.
QString foldScalar(char32_t scalar)
{
    if (scalar >= U'A' && scalar <= U'Z')
        return QString(QChar(char16_t(scalar + 32)));
    const QString decomposed = QString::fromUcs4(&scalar, 1).normalized(QString::NormalizationForm_D);
    QString kept;
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t c = decomposed[i].unicode();
        qsizetype width = 1;
        if (decomposed[i].isHighSurrogate() && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
            width = 2;
        }
        if (QChar::category(c) != QChar::Mark_NonSpacing)
            kept += QStringView(decomposed).mid(i, width);
        i += width - 1;
    }
    return kept.toLower();
}

// The fold of `text`; with `origins`, also the origin of every folded unit
// and the end entry (left empty when the text is its own fold).
QString foldText(const QString &text, QList<qsizetype> *origins)
{
    const UnchangedTable &table = unchangedTable();
    const qsizetype size = text.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype first = 0;
    while (first < size && table.unchanged(units[first]))
        ++first;
    if (first == size)
        return text;

    QString folded;
    folded.reserve(size + 8);
    folded.append(QStringView(text).left(first));
    if (origins) {
        origins->reserve(size + 9);
        for (qsizetype i = 0; i < first; ++i)
            origins->append(i);
    }
    for (qsizetype i = first; i < size;) {
        if (table.unchanged(units[i])) {
            folded.append(QChar(units[i]));
            if (origins)
                origins->append(i);
            ++i;
            continue;
        }
        char32_t scalar = units[i];
        qsizetype width = 1;
        if (QChar::isHighSurrogate(units[i]) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            scalar = QChar::surrogateToUcs4(units[i], units[i + 1]);
            width = 2;
        }
        const QString piece = foldScalar(scalar);
        folded.append(piece);
        if (origins) {
            for (qsizetype k = 0; k < piece.size(); ++k)
                origins->append(i);
        }
        i += width;
    }
    if (origins)
        origins->append(size);
    return folded;
}

} // namespace

QString fold(const QString &text)
{
    return foldText(text, nullptr);
}

Folded::Folded(const QString &text)
{
    m_folded = foldText(text, &m_origins);
}

qsizetype Folded::originalStart(qsizetype foldedStart) const
{
    if (m_origins.isEmpty())
        return foldedStart;
    return m_origins.at(std::clamp<qsizetype>(foldedStart, 0, m_folded.size()));
}

qsizetype Folded::originalEnd(qsizetype foldedEnd) const
{
    if (m_origins.isEmpty())
        return foldedEnd;
    foldedEnd = std::clamp<qsizetype>(foldedEnd, 0, m_folded.size());
    if (foldedEnd == 0)
        return m_origins.at(0);
    // A match that ends inside the fold of one scalar takes the whole scalar,
    // and the marks the fold dropped after it.
    const qsizetype last = m_origins.at(foldedEnd - 1);
    qsizetype next = foldedEnd;
    while (next < m_folded.size() && m_origins.at(next) == last)
        ++next;
    return m_origins.at(next);
}

} // namespace TextFold
