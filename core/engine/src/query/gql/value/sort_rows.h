// The rows of an ORDER BY as the Sort operator keeps them, and their order.
//
// A sort entry holds the row's key values (computed once when the row arrives), the shared key
// list with each key's direction, the row itself and its arrival number. compare_sort_rows
// orders entries key by key: two Nulls tie; a Null comes after every value in an ascending key
// and before every value in a descending key; other values by GqlValue::cmp, reversed for a
// descending key; all keys tying, the earlier arrival first. Distinct entries are therefore
// never equal, and any sort gives the order of a stable one.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/engine/src/query/gql/value/gql_value.h"

namespace zorvial::engine {

struct SortKey {
  uint32_t expression = 0;
  uint8_t flags = 0;  // bit 0: descending
  bool descending() const { return (flags & 1) != 0; }
};

struct SortEntry {
  std::vector<GqlValue> keys;  // one per sort key, in key order
  std::shared_ptr<const std::vector<SortKey>> key_list;
  GqlRow row;
  uint64_t arrival = 0;
  uint64_t bytes = 0;  // what is held for the entry
};

// The order of one key's two values under its direction (the Null rule above).
std::weak_ordering compare_sort_key(const GqlValue& a, const GqlValue& b, bool descending);
// The entries' order: over as many keys as both entries and the key list hold, then arrival.
std::strong_ordering compare_sort_rows(const SortEntry& a, const SortEntry& b);
// A stable insertion sort of a run of entries under compare_sort_rows.
void sort_rows_insertion(std::span<SortEntry> entries);

}  // namespace zorvial::engine
