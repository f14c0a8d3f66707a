#include "intelligence/NeedleScan.h"

NeedleScan::NeedleScan(std::vector<QString> needles)
    : m_needles(std::move(needles))
{
    for (const QString &needle : m_needles) {
        if (!needle.isEmpty())
            m_firstUnits[needle[0].unicode() >> 6] |= std::uint64_t(1) << (needle[0].unicode() & 63);
    }
}

void NeedleScan::count(QStringView text, const std::vector<int> &limits, std::vector<int> &counts) const
{
    counts.assign(m_needles.size(), 0);
    std::vector<qsizetype> next(m_needles.size(), 0);
    qsizetype open = 0;
    for (size_t k = 0; k < m_needles.size(); ++k)
        open += !m_needles[k].isEmpty() && limits[k] > 0 ? 1 : 0;
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size && open > 0; ++i) {
        const char16_t unit = units[i];
        if (!((m_firstUnits[unit >> 6] >> (unit & 63)) & 1))
            continue;
        for (size_t k = 0; k < m_needles.size(); ++k) {
            const QString &needle = m_needles[k];
            if (needle.isEmpty() || counts[k] >= limits[k] || i < next[k] || needle[0].unicode() != unit ||
                needle.size() > size - i || text.mid(i, needle.size()) != needle)
                continue;
            next[k] = i + needle.size();
            if (++counts[k] == limits[k])
                --open;
        }
    }
}
