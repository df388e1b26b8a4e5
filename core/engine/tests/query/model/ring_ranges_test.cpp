/*
 * Checks set arithmetic on lists of index ranges whose two ends are both inclusive: subtracting,
 * merging, and joining with a bounds check. The last test combines them as a ring walk does, where
 * each ring scans its ranges minus those already scanned and is then merged into the scanned set.
 */
#include "core/engine/src/query/model/ring_ranges.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>

namespace zorvial::engine {
namespace ring_ranges_test {

using Ranges = std::vector<HilbertRange>;
// Because the ends are inclusive, adding 1 to this value wraps to 0; the rows that use it check
// that the arithmetic stops at the top.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(RingRanges, SubtractTable) {
  struct Case {
    Ranges a, b, expected;
  };
  const Case cases[] = {
      {{{0, 100}}, {{10, 20}, {30, 40}}, {{0, 9}, {21, 29}, {41, 100}}},
      {{{0, 100}}, {{0, 100}}, {}},
      {{{0, 100}}, {{101, 200}}, {{0, 100}}},
      {{{0, 100}}, {{0, 5}}, {{6, 100}}},
      {{{0, 10}, {50, 60}}, {{5, 55}}, {{0, 4}, {56, 60}}},
      {{{0, 100}}, {}, {{0, 100}}},
      {{}, {{0, 5}}, {}},
      {{{7, 3}, {10, 12}}, {{0, 1}}, {{10, 12}}},  // an inverted range of a is skipped
      {{{0, kMax}}, {{5, kMax}}, {{0, 4}}},
      {{{0, kMax}}, {{0, kMax - 1}}, {{kMax, kMax}}},
  };
  for (const Case& c : cases) EXPECT_EQ(subtract_ranges(c.a, c.b), c.expected);
}

TEST(RingRanges, MergeTable) {
  struct Case {
    Ranges a, b, expected;
  };
  // Ranges that touch are joined: 0 to 5 and 6 to 9 become 0 to 9, but 7 to 9 stays apart because
  // 6 is missing. An input list may be out of order.
  const Case cases[] = {
      {{{0, 5}}, {{6, 9}}, {{0, 9}}},
      {{{0, 5}}, {{7, 9}}, {{0, 5}, {7, 9}}},
      {{{10, 20}}, {{0, 30}}, {{0, 30}}},
      {{}, {}, {}},
      {{{5, kMax}}, {{7, 9}, {kMax, kMax}}, {{5, kMax}}},
      {{{0, 2}, {20, 30}}, {{25, 40}, {3, 4}}, {{0, 4}, {20, 40}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_ranges(c.a, c.b), c.expected);
}

TEST(RingRanges, JoinCheckedRefusesMalformedRanges) {
  // The limit 15 is itself allowed. One bad range refuses the whole list, while an empty list is
  // valid and gives an empty result.
  EXPECT_EQ(join_checked_ranges({{8, 9}, {0, 3}, {4, 5}}, 15), (Ranges{{0, 5}, {8, 9}}));
  EXPECT_EQ(join_checked_ranges({{0, 16}}, 15), std::nullopt);
  EXPECT_EQ(join_checked_ranges({{3, 2}}, 15), std::nullopt);
  EXPECT_EQ(join_checked_ranges({}, 15), Ranges{});
}

// The ring walk's use: what it scans ring after ring is each index exactly once.
TEST(RingRanges, RingsScanEveryIndexOnce) {
  std::mt19937_64 rng(11);
  for (int walk = 0; walk < 50; ++walk) {
    Ranges scanned;
    // A multiset keeps repeats, so an index read twice makes its size exceed that of the covered
    // set.
    std::multiset<uint64_t> read;
    std::set<uint64_t> covered;
    for (int ring = 0; ring < 6; ++ring) {
      Ranges outer;
      for (int r = 0; r < 4; ++r) {
        uint64_t lo = rng() % 200;
        outer.push_back({lo, lo + rng() % 30});
      }
      // Merging with an empty list sorts the random ranges and joins their overlaps before the
      // subtraction.
      outer = merge_ranges(outer, {});
      for (const HilbertRange& part : subtract_ranges(outer, scanned)) {
        ASSERT_LE(part.lo, part.hi);
        for (uint64_t i = part.lo; i <= part.hi; ++i) read.insert(i);
      }
      for (const HilbertRange& r : outer)
        for (uint64_t i = r.lo; i <= r.hi; ++i) covered.insert(i);
      scanned = merge_ranges(scanned, outer);
      // Neighbours must leave a gap of at least one index, otherwise they should have been joined.
      for (size_t i = 1; i < scanned.size(); ++i) ASSERT_GT(scanned[i].lo, scanned[i - 1].hi + 1);
    }
    EXPECT_EQ(std::set<uint64_t>(read.begin(), read.end()), covered);
    EXPECT_EQ(read.size(), covered.size());
  }
}

}  // namespace ring_ranges_test
}  // namespace zorvial::engine
