/*
 * Checks the insertion sort of result rows and the comparison of two rows. entries_of numbers the
 * rows in input order, sort_rows_insertion sorts them in place, and arrivals reduces the result to
 * those numbers, so an expected value is a permutation of input positions. Fixed cases pin the
 * place of Null, the direction of each key and the tie break by arrival. A random test then
 * compares the sort with std::stable_sort and checks that neighbours compare as strictly less.
 */
#include "core/engine/src/query/gql/value/sort_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace zorvial::engine::sort_rows_test {

// Builds one entry per element of keys, with its position as the arrival number. The entries share
// one immutable key list, which may be shorter than the keys they hold.
std::vector<SortEntry> entries_of(const std::vector<std::vector<GqlValue>>& keys,
                                  std::vector<SortKey> key_list) {
  auto shared = std::make_shared<const std::vector<SortKey>>(std::move(key_list));
  std::vector<SortEntry> entries;
  for (size_t arrival = 0; arrival < keys.size(); ++arrival) {
    SortEntry entry;
    entry.keys = keys[arrival];
    entry.key_list = shared;
    entry.row = GqlRow{GqlValue::integer(static_cast<int64_t>(arrival))};
    entry.arrival = arrival;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<uint64_t> arrivals(const std::vector<SortEntry>& entries) {
  std::vector<uint64_t> out;
  for (const SortEntry& entry : entries) out.push_back(entry.arrival);
  return out;
}

// The second member sets the direction: 0 is ascending and 1 is descending.
constexpr SortKey kAscending{0, 0};
constexpr SortKey kDescending{0, 1};

TEST(SortRowsTest, NullsLastAscendingAndFirstDescending) {
  const GqlValue null;
  const std::vector<std::vector<GqlValue>> keys = {{null}, {GqlValue::integer(1)}, {null}};
  std::vector<SortEntry> ascending = entries_of(keys, {kAscending});
  sort_rows_insertion(ascending);
  // Rows 0 and 2 hold Null, so the single number in row 1 comes first. Descending puts the Nulls
  // in front but still 0 before 2: the direction does not reverse the arrival order of ties.
  EXPECT_EQ(arrivals(ascending), (std::vector<uint64_t>{1, 0, 2}));
  std::vector<SortEntry> descending = entries_of(keys, {kDescending});
  sort_rows_insertion(descending);
  EXPECT_EQ(arrivals(descending), (std::vector<uint64_t>{0, 2, 1}));
}

TEST(SortRowsTest, TiesKeepArrivalOrderUnderEitherDirection) {
  const std::vector<std::vector<GqlValue>> keys = {{GqlValue::integer(2), GqlValue::text("b")},
                                                   {GqlValue::real(1.0), GqlValue::text("a")},
                                                   {GqlValue::integer(1), GqlValue::text("a")},
                                                   {GqlValue::real(2.0), GqlValue::text("b")},
                                                   {GqlValue::integer(1), GqlValue::text("c")}};
  std::vector<SortEntry> ascending = entries_of(keys, {kAscending, kAscending});
  sort_rows_insertion(ascending);
  // Integers and reals compare by numeric value, so rows 1 and 2 tie on both keys and arrival
  // decides. Row 4 shares their first key, but "c" puts it after "a"; the two rows with 2 follow.
  EXPECT_EQ(arrivals(ascending), (std::vector<uint64_t>{1, 2, 4, 0, 3}));
  std::vector<SortEntry> mixed = entries_of(keys, {kDescending, kAscending});
  sort_rows_insertion(mixed);
  EXPECT_EQ(arrivals(mixed), (std::vector<uint64_t>{0, 3, 1, 2, 4}));
  // Keys past the shorter list are not compared: one key orders by it, then arrival.
  std::vector<SortEntry> first_key_only = entries_of(keys, {kDescending});
  sort_rows_insertion(first_key_only);
  EXPECT_EQ(arrivals(first_key_only), (std::vector<uint64_t>{0, 3, 1, 2, 4}));
  // With no keys every pair ties. The input is reversed first, so a sort that was merely stable
  // would leave 4, 3, 2, 1, 0; the expected order can only come from the arrival numbers.
  std::vector<SortEntry> no_keys = entries_of(keys, {});
  std::reverse(no_keys.begin(), no_keys.end());
  sort_rows_insertion(no_keys);
  EXPECT_EQ(arrivals(no_keys), (std::vector<uint64_t>{0, 1, 2, 3, 4}));
}

// Against a stable sort with the Null rule written out, over random keys with many ties.
TEST(SortRowsTest, MatchesAStableSort) {
  // The fixed seed repeats the same rounds on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::vector<GqlValue>> keys;
    // From 0 to 11 rows, so the empty and the single-row input can occur too.
    const size_t rows = rng() % 12;
    for (size_t row = 0; row < rows; ++row) {
      std::vector<GqlValue> row_keys;
      for (int key = 0; key < 2; ++key) {
        // About a quarter of the keys are Null, a quarter real and half integer. The numbers are
        // just 0, 1 or 2, which makes ties frequent, also between an integer and a real.
        const uint64_t pick = rng() % 4;
        row_keys.push_back(pick == 0
                               ? GqlValue::null()
                               : (pick == 1 ? GqlValue::real(static_cast<double>(rng() % 3))
                                            : GqlValue::integer(static_cast<int64_t>(rng() % 3))));
      }
      keys.push_back(std::move(row_keys));
    }
    const std::vector<SortKey> key_list = {SortKey{0, static_cast<uint8_t>(rng() % 2)},
                                           SortKey{1, static_cast<uint8_t>(rng() % 2)}};
    std::vector<SortEntry> sorted = entries_of(keys, key_list);
    // Only the tested input is shuffled. The reference stays in arrival order, so the stable sort
    // leaves its ties in that order, while the tested sort has to restore it.
    std::shuffle(sorted.begin(), sorted.end(), rng);
    std::vector<SortEntry> reference = entries_of(keys, key_list);
    std::stable_sort(reference.begin(), reference.end(),
                     [&](const SortEntry& a, const SortEntry& b) {
                       for (size_t k = 0; k < key_list.size(); ++k) {
                         const GqlValue& x = a.keys[k];
                         const GqlValue& y = b.keys[k];
                         if (x.is_null() && y.is_null()) continue;
                         const bool descending = key_list[k].descending();
                         // Exactly one side is Null here. If x is the Null one, it goes before y
                         // only when descending; if y is, x goes first only when ascending.
                         if (x.is_null() != y.is_null()) return x.is_null() == descending;
                         const auto order = GqlValue::cmp(x, y);
                         if (order != 0) return descending ? order > 0 : order < 0;
                       }
                       return false;
                     });
    sort_rows_insertion(sorted);
    EXPECT_EQ(arrivals(sorted), arrivals(reference));
    // Written as i + 1 < size because size() - 1 would wrap around to a huge number for an empty
    // result.
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
      // Strictly less, not just ordered: arrival numbers are unique, so no two rows of a result
      // may compare equal.
      EXPECT_EQ(compare_sort_rows(sorted[i], sorted[i + 1]), std::strong_ordering::less);
    }
  }
}

}  // namespace zorvial::engine::sort_rows_test
