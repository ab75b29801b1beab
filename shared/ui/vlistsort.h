#pragma once
// The sort of the virtual list: a stable bottom-up merge sort that stays
// inside its buffers whatever the comparison answers. Rows compare through
// their own code, which may be inconsistent (not transitive, or changing its
// mind between calls); such a row may get a strange order but never makes
// the sort read or write outside the array.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace hs::ui {

// What a sort does with an item it will compare soon: nothing by default.
struct NoLookAhead
{
    template <typename T> void operator()(const T &) const {}
};

// Sorts `items` stably by `less`. Small runs are sorted by a guarded
// insertion sort (it checks the start of the run on every step instead of
// relying on the comparison to stop it), then runs are merged pairwise
// between the array and one scratch buffer. `lookAhead` is shown the items a
// merge compares a few steps later (items that point into scattered memory
// can have it fetched meanwhile).
template <typename T, typename Less, typename LookAhead = NoLookAhead>
void safeMergeSort(std::vector<T> &items, Less less, LookAhead lookAhead = {})
{
    const std::size_t n = items.size();
    if (n < 2)
        return;
    // A list that is in order already (a sorted list filtered or refreshed
    // again) stays as it is, which is what the stable sort would give, for
    // one comparison per row.
    if (std::is_sorted(items.begin(), items.end(), less))
        return;
    constexpr std::size_t kRun = 16;
    for (std::size_t lo = 0; lo < n; lo += kRun) {
        const std::size_t hi = std::min(n, lo + kRun);
        for (std::size_t i = lo + 1; i < hi; ++i) {
            T value = std::move(items[i]);
            std::size_t j = i;
            while (j > lo && less(value, items[j - 1])) {
                items[j] = std::move(items[j - 1]);
                --j;
            }
            items[j] = std::move(value);
        }
    }
    if (n <= kRun)
        return;
    std::vector<T> scratch(n);
    std::vector<T> *from = &items;
    std::vector<T> *to = &scratch;
    for (std::size_t width = kRun; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(n, lo + width);
            const std::size_t hi = std::min(n, lo + 2 * width);
            std::size_t a = lo;
            std::size_t b = mid;
            std::size_t out = lo;
            // Take from the right only when it sorts strictly before the
            // left, so equal items keep their order.
            constexpr std::size_t kAhead = 4;
            while (a < mid && b < hi) {
                if (a + kAhead < mid)
                    lookAhead((*from)[a + kAhead]);
                if (b + kAhead < hi)
                    lookAhead((*from)[b + kAhead]);
                (*to)[out++] = less((*from)[b], (*from)[a]) ? std::move((*from)[b++]) : std::move((*from)[a++]);
            }
            while (a < mid)
                (*to)[out++] = std::move((*from)[a++]);
            while (b < hi)
                (*to)[out++] = std::move((*from)[b++]);
        }
        std::swap(from, to);
    }
    if (from != &items)
        items.swap(*from);
}

} // namespace hs::ui
