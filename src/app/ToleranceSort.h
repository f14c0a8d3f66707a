#pragma once

#include <algorithm>
#include <utility>
#include <vector>

// A stable merge sort that stays well-defined for comparisons that are not
// strict weak orders, such as "scores within 0.01 count as equal, then by
// title": std::sort may read past the range with such a comparison, and even
// std::stable_sort promises nothing. Runs of kRun elements are sorted by
// insertion, then merged pairwise, bottom up; on a tie the left element goes
// first. Every element is compared only with elements of the range, the
// result is a permutation of the input, and the same input gives the same
// order on every run.
namespace ToleranceSort {

inline constexpr std::ptrdiff_t kRun = 16;

template <typename T, typename Less>
void sort(std::vector<T> &items, Less less)
{
    const std::ptrdiff_t n = std::ptrdiff_t(items.size());
    for (std::ptrdiff_t start = 0; start < n; start += kRun) {
        const std::ptrdiff_t end = std::min(start + kRun, n);
        for (std::ptrdiff_t i = start + 1; i < end; ++i) {
            T value = std::move(items[size_t(i)]);
            std::ptrdiff_t j = i;
            while (j > start && less(value, items[size_t(j - 1)])) {
                items[size_t(j)] = std::move(items[size_t(j - 1)]);
                --j;
            }
            items[size_t(j)] = std::move(value);
        }
    }
    if (n <= kRun)
        return;
    std::vector<T> buffer(items.size());
    std::vector<T> *from = &items;
    std::vector<T> *to = &buffer;
    for (std::ptrdiff_t width = kRun; width < n; width *= 2) {
        for (std::ptrdiff_t left = 0; left < n; left += 2 * width) {
            const std::ptrdiff_t middle = std::min(left + width, n);
            const std::ptrdiff_t right = std::min(left + 2 * width, n);
            std::ptrdiff_t a = left;
            std::ptrdiff_t b = middle;
            std::ptrdiff_t out = left;
            while (a < middle && b < right) {
                if (less((*from)[size_t(b)], (*from)[size_t(a)]))
                    (*to)[size_t(out++)] = std::move((*from)[size_t(b++)]);
                else
                    (*to)[size_t(out++)] = std::move((*from)[size_t(a++)]);
            }
            while (a < middle)
                (*to)[size_t(out++)] = std::move((*from)[size_t(a++)]);
            while (b < right)
                (*to)[size_t(out++)] = std::move((*from)[size_t(b++)]);
        }
        std::swap(from, to);
    }
    if (from != &items)
        items = std::move(*from);
}

// The same for a Qt list.
template <typename List, typename Less>
void sortList(List &items, Less less)
{
    std::vector<typename List::value_type> copy(std::make_move_iterator(items.begin()),
                                                std::make_move_iterator(items.end()));
    sort(copy, less);
    items = List(std::make_move_iterator(copy.begin()), std::make_move_iterator(copy.end()));
}

} // namespace ToleranceSort
