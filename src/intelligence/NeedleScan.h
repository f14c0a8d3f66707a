#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QString>
#include <QStringView>

// Many needles looked for together in one pass over a text. The needles of
// one unit are kept in a bitmap of units, the first two units of the longer
// ones in a bitmap of hashed pairs, and the needles are grouped by their
// first unit: a position costs a bit test or two and, where a needle may
// start, a look at the needles of that first unit alone, so a query of a
// thousand terms costs little more than one of three.
class NeedleScan
{
public:
    explicit NeedleScan(std::vector<QString> needles);

    size_t size() const { return m_needles.size(); }
    const QString &needle(size_t k) const { return m_needles[k]; }

    // The non-overlapping occurrences of each needle in `text` (each search
    // going on where the previous match of that needle ended, as repeated
    // indexOf calls would), counted up to `limits[k]`; an empty needle counts
    // none. `counts` gets one entry per needle; `firstAt`, when given, the
    // offset of each needle's first match (-1 for none).
    void count(QStringView text, const std::vector<int> &limits, std::vector<int> &counts,
               std::vector<qsizetype> *firstAt = nullptr) const;

private:
    static constexpr size_t kFewFirstUnits = 4;
    // The first position from `from` on where a needle may start, else `size`.
    qsizetype nextCandidate(const char16_t *units, qsizetype from, qsizetype size) const;

    std::vector<QString> m_needles;
    std::array<std::uint64_t, 1024> m_singleUnits{};
    std::array<std::uint64_t, 1024> m_pairs{};
    // The needles' numbers ordered by first unit, and the first units in that order.
    std::vector<size_t> m_byFirstUnit;
    std::vector<char16_t> m_firstUnitOf;
    std::vector<char16_t> m_distinctFirstUnits; // in order
};
