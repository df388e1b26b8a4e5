/*
 * Pins the exact byte keys at which index walks start and end, and the range at which a resumed
 * walk over Hilbert ranges or geometry cells picks up. The tests spell out the expected keys by
 * joining a literal prefix to a few value bytes with cat. Nothing is stored or opened: the
 * functions are called on plain values and their results compared.
 */
#include "core/engine/src/query/access/walk_keys.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"

namespace zorvial::engine {
namespace walk_keys_test {

using Key = std::vector<uint8_t>;

Key successor(const Key& prefix) {
  return prefix_successor(kernel::Bytes(prefix.data(), prefix.size()));
}

TEST(WalkKeys, PrefixSuccessor) {
  const Key all_ff(64, 0xFF);
  struct Case {
    Key prefix;
    Key successor;
  };
  // Trailing 0xFF bytes are dropped and the last remaining byte goes up by one, so p 81 FF gives p
  // 82. Where no byte is left to raise, the answer is 64 bytes of 0xFF.
  const Case cases[] = {
      {{'p', 0x81, 0x03}, {'p', 0x81, 0x04}},
      {{'p', 0x81, 0xFF}, {'p', 0x82}},
      {{'p', 0xFE, 0xFF, 0xFF}, {'p', 0xFF}},
      {{0x00}, {0x01}},
      {{}, all_ff},
      {{0xFF}, all_ff},
      {{0xFF, 0xFF, 0xFF}, all_ff},
  };
  for (const Case& c : cases) EXPECT_EQ(successor(c.prefix), c.successor);
}

Key cat(Key a, const Key& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr IndexId kIndex{3};
const Key kPrefix{'p', 0x81, 0x03};
const Key kLow{0x02, 0x10};
const Key kHigh{0x02, 0x20};

// The smallest byte string above the value's posting with the largest 64-bit number, so that as an
// exclusive end it still takes in that last posting.
Key above_group(const Key& value) {
  Key key = posting_key(kIndex, kernel::Bytes(value.data(), value.size()),
                        std::numeric_limits<uint64_t>::max());
  key.push_back(0x00);
  return key;
}

TEST(WalkKeys, ScalarStartAndEndKeys) {
  using P = ScalarKeyPredicate;
  struct Case {
    P predicate;
    Key start;
    Key end;
  };
  // An excluded low bound starts at the same key as an included one, so the start key alone
  // doesn't skip that value. NULL and missing share one pair of keys, so the walked range can't
  // tell them apart.
  const Case cases[] = {
      {P::range(KeyBound::included(kLow), KeyBound::included(kHigh)), cat(kPrefix, kLow),
       above_group(kHigh)},
      {P::range(KeyBound::excluded(kLow), KeyBound::excluded(kHigh)), cat(kPrefix, kLow),
       cat(kPrefix, kHigh)},
      {P::range(KeyBound::unbounded(), KeyBound::unbounded()), kPrefix, Key{'p', 0x81, 0x04}},
      {P::eq(kLow), cat(kPrefix, kLow), above_group(kLow)},
      {P::is_null(), cat(kPrefix, {0x00}), above_group({0x00})},
      {P::is_missing(), cat(kPrefix, {0x00}), above_group({0x00})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scalar_start_key(kIndex, c.predicate), c.start);
    EXPECT_EQ(scalar_end_key(kIndex, c.predicate), c.end);
  }
  // The group end of a value lies above the value's postings and below the next value's.
  Key end = above_group(kLow);
  EXPECT_GT(end, posting_key(kIndex, kernel::Bytes(kLow.data(), kLow.size()), 1u << 30));
  EXPECT_LT(end, cat(kPrefix, Key{0x02, 0x11}));
}

TEST(WalkKeys, ExternalKeyStartKeys) {
  const CollectionId collection{7};
  const Key prefix{0x20, 0x81, 0x07};
  const Key k1{'k', '1'};
  const auto range = ScalarKeyPredicate::range(KeyBound::excluded(k1), KeyBound::unbounded());
  EXPECT_EQ(keys_start_key(collection, range, std::nullopt), cat(prefix, k1));
  const auto open_low = ScalarKeyPredicate::range(KeyBound::unbounded(), KeyBound::included(k1));
  EXPECT_EQ(keys_start_key(collection, open_low, std::nullopt), prefix);
  EXPECT_EQ(keys_start_key(collection, ScalarKeyPredicate::empty(), std::nullopt), prefix);
  const Key k5{'k', '5'};
  // The resume key k5 replaces the lower bound k1 as the start.
  EXPECT_EQ(keys_start_key(collection, range, kernel::Bytes(k5.data(), k5.size())),
            cat(prefix, k5));
}

TEST(WalkKeys, RangeWalksResume) {
  // Both ends of a range belong to it: 20 is inside range 0. 25 lies in the gap and resumes at
  // range 1, not inside; 41 is past both, so the index equals the number of ranges.
  const std::vector<HilbertRange> ranges{{10, 20}, {30, 40}};
  EXPECT_EQ(point_walk_resume(ranges, 5), (RangeResume{0, false}));
  EXPECT_EQ(point_walk_resume(ranges, 10), (RangeResume{0, true}));
  EXPECT_EQ(point_walk_resume(ranges, 20), (RangeResume{0, true}));
  EXPECT_EQ(point_walk_resume(ranges, 25), (RangeResume{1, false}));
  EXPECT_EQ(point_walk_resume(ranges, 35), (RangeResume{1, true}));
  EXPECT_EQ(point_walk_resume(ranges, 41), (RangeResume{2, false}));
  EXPECT_EQ(point_walk_resume({}, 0), (RangeResume{0, false}));

  // Ranges are ordered by level before Hilbert value, so the level decides first: 7 at level 12 is
  // inside range 3, though 7 at level 8 would be inside range 1.
  const std::vector<CellRange> cells{{{0, 0}, 0}, {{5, 9}, 8}, {{100, 200}, 8}, {{7, 7}, 12}};
  EXPECT_EQ(geometry_walk_resume(cells, 0, 0), (RangeResume{0, true}));
  EXPECT_EQ(geometry_walk_resume(cells, 8, 3), (RangeResume{1, false}));
  EXPECT_EQ(geometry_walk_resume(cells, 8, 6), (RangeResume{1, true}));
  EXPECT_EQ(geometry_walk_resume(cells, 8, 50), (RangeResume{2, false}));
  // Past every level-8 range: the first range of a higher level, not inside.
  EXPECT_EQ(geometry_walk_resume(cells, 8, 300), (RangeResume{3, false}));
  EXPECT_EQ(geometry_walk_resume(cells, 12, 7), (RangeResume{3, true}));
  EXPECT_EQ(geometry_walk_resume(cells, 12, 8), (RangeResume{4, false}));
}

}  // namespace walk_keys_test
}  // namespace zorvial::engine
