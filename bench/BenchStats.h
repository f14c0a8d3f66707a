#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Median, 95th percentile and maximum of a bench's samples (all 0 for none).
struct Stats {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

inline Stats statsOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t p95 = std::min(values.size() - 1, size_t(std::ceil(double(values.size()) * 0.95)) - 1);
    return {values[values.size() / 2], values[p95], values.back()};
}
