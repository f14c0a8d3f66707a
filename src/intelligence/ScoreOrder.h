#pragma once

#include <cmath>
#include <optional>
#include <vector>

#include <QString>

#include "app/NaturalOrder.h"
#include "app/ToleranceSort.h"

// The order of retrieval hits: greatest score first, but scores within
// `tolerance` of each other count as equal and go by title in natural order;
// equal titles keep the order they came in. Such a comparison is no strict
// weak order, so it runs through the tolerance sort; titles are turned into
// sort keys only when a tie compares them. Returns the positions 0..count-1
// in that order; `scoreOf(i)` and `titleOf(i)` describe item i.
template <typename ScoreOf, typename TitleOf>
std::vector<qsizetype> orderByScoreThenTitle(qsizetype count, double tolerance, ScoreOf scoreOf, TitleOf titleOf)
{
    std::vector<qsizetype> order(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::vector<std::optional<NaturalOrder::SortKey>> keys(static_cast<size_t>(count));
    const auto key = [&](qsizetype i) -> const NaturalOrder::SortKey & {
        std::optional<NaturalOrder::SortKey> &slot = keys[size_t(i)];
        if (!slot)
            slot = NaturalOrder::sortKey(titleOf(i));
        return *slot;
    };
    ToleranceSort::sort(order, [&](qsizetype a, qsizetype b) {
        const double x = scoreOf(a);
        const double y = scoreOf(b);
        if (std::abs(x - y) > tolerance)
            return x > y;
        return NaturalOrder::keyLess(key(a), key(b));
    });
    return order;
}
