#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QString>
#include <QStringView>

// A few needles looked for together in one pass over a text. The UTF-16 units
// that begin a needle are kept in a bitmap, so most characters of the text
// cost one bit test, however many needles there are.
class NeedleScan
{
public:
    explicit NeedleScan(std::vector<QString> needles);

    size_t size() const { return m_needles.size(); }
    const QString &needle(size_t k) const { return m_needles[k]; }

    // The non-overlapping occurrences of each needle in `text` (each search
    // going on where the previous match of that needle ended, as repeated
    // indexOf calls would), counted up to `limits[k]`; an empty needle counts
    // none. `counts` gets one entry per needle.
    void count(QStringView text, const std::vector<int> &limits, std::vector<int> &counts) const;

private:
    std::vector<QString> m_needles;
    std::array<std::uint64_t, 1024> m_firstUnits{};
};
