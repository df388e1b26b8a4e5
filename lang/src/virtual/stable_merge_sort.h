// A stable sort for in-memory answer rows (catalog listings, edge-table rows) whose comparator
// need not be a strict weak order: over columns that mix kinds the value order can say a < b
// and b < a, or run in a cycle. std::sort and std::stable_sort have undefined behaviour then;
// this sort only ever compares two elements inside the range and moves elements between the
// range and one buffer, so it finishes after O(n log n) comparisons whatever `less` answers,
// and never reads outside the range.
//
// Invariants: (1) an element moves ahead of an earlier one only when `less(later, earlier)`
// holds, so elements that compare equal keep their order; (2) when `less` is a strict weak
// order the result is the one std::stable_sort gives.
//
// Runs of fewer than 21 elements are sorted by insertion; longer ranges are split in halves,
// sorted, and merged.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace zorvial::lang {

inline constexpr size_t kInsertionSortBelow = 21;

namespace stable_merge_sort_detail {

template <class T, class Less>
void insertion_sort(std::vector<T>& items, size_t begin, size_t end, Less& less) {
  for (size_t next = begin + 1; next < end; ++next) {
    size_t place = next;
    while (place > begin && less(items[place], items[place - 1])) {
      std::swap(items[place], items[place - 1]);
      --place;
    }
  }
}

// Merges the sorted runs [begin, middle) and [middle, end), taking the right element first
// only when it is strictly less.
template <class T, class Less>
void merge_runs(std::vector<T>& items, std::vector<T>& buffer, size_t begin, size_t middle,
                size_t end, Less& less) {
  buffer.clear();
  size_t left = begin;
  size_t right = middle;
  while (left < middle && right < end) {
    if (less(items[right], items[left])) {
      buffer.push_back(std::move(items[right++]));
    } else {
      buffer.push_back(std::move(items[left++]));
    }
  }
  while (left < middle) buffer.push_back(std::move(items[left++]));
  while (right < end) buffer.push_back(std::move(items[right++]));
  for (size_t slot = 0; slot < buffer.size(); ++slot) items[begin + slot] = std::move(buffer[slot]);
}

template <class T, class Less>
void sort_range(std::vector<T>& items, std::vector<T>& buffer, size_t begin, size_t end,
                Less& less) {
  if (end - begin < kInsertionSortBelow) {
    insertion_sort(items, begin, end, less);
    return;
  }
  const size_t middle = begin + (end - begin) / 2;
  sort_range(items, buffer, begin, middle, less);
  sort_range(items, buffer, middle, end, less);
  merge_runs(items, buffer, begin, middle, end, less);
}

}  // namespace stable_merge_sort_detail

// Sorts `items` stably in ascending order of `less(a, b)` ("a sorts before b").
template <class T, class Less>
void stable_merge_sort(std::vector<T>& items, Less less) {
  if (items.size() < 2) return;
  std::vector<T> buffer;
  if (items.size() >= kInsertionSortBelow) buffer.reserve(items.size());
  stable_merge_sort_detail::sort_range(items, buffer, 0, items.size(), less);
}

}  // namespace zorvial::lang
