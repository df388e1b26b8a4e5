/*
 * Orders ORDER BY entries key by key, with arrival as the last tie-break, and sorts a run of them
 * in place. The insertion sort gets its order from compare_sort_rows alone.
 */
#include "core/engine/src/query/gql/value/sort_rows.h"

#include <algorithm>
#include <utility>

namespace zorvial::engine {

std::weak_ordering compare_sort_key(const GqlValue& a, const GqlValue& b, bool descending) {
  const bool a_null = a.is_null();
  const bool b_null = b.is_null();
  if (a_null && b_null) return std::weak_ordering::equivalent;
  // Nulls last in an ascending key, first in a descending one.
  if (a_null) return descending ? std::weak_ordering::less : std::weak_ordering::greater;
  if (b_null) return descending ? std::weak_ordering::greater : std::weak_ordering::less;
  const std::weak_ordering order = GqlValue::cmp(a, b);
  // Comparing 0 with the order swaps less and greater and leaves equivalent as it is.
  return descending ? 0 <=> order : order;
}

std::strong_ordering compare_sort_rows(const SortEntry& a, const SortEntry& b) {
  size_t keys = std::min(a.keys.size(), b.keys.size());
  // Without a key list no key is compared and arrival alone decides. Directions come from a's
  // list, so both entries must share the same one.
  keys = std::min(keys, a.key_list == nullptr ? size_t{0} : a.key_list->size());
  for (size_t key_index = 0; key_index < keys; ++key_index) {
    const std::weak_ordering order = compare_sort_key(a.keys[key_index], b.keys[key_index],
                                                      (*a.key_list)[key_index].descending());
    if (order < 0) return std::strong_ordering::less;
    if (order > 0) return std::strong_ordering::greater;
  }
  return a.arrival <=> b.arrival;
}

void sort_rows_insertion(std::span<SortEntry> entries) {
  for (size_t entry_index = 1; entry_index < entries.size(); ++entry_index) {
    // An entry already in place costs one comparison and no move.
    if (compare_sort_rows(entries[entry_index - 1], entries[entry_index]) <= 0) continue;
    SortEntry moving = std::move(entries[entry_index]);
    size_t hole = entry_index;
    // With 5, 7, 6 the 6 is lifted out, 7 moves right, and the hole ends at index 1.
    while (hole > 0 && compare_sort_rows(entries[hole - 1], moving) > 0) {
      entries[hole] = std::move(entries[hole - 1]);
      --hole;
    }
    entries[hole] = std::move(moving);
  }
}

}  // namespace zorvial::engine
