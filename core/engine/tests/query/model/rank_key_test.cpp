/*
 * Pins down the order in which query results rank: first by key, in the direction asked for, then
 * by collection and sequence, which ascend in both directions. Small builders make one key of each
 * kind and wrap it in a winner. Tables of winners already in rank order are then compared pair by
 * pair, and further tests cover mixed kinds, the key-only comparison and resuming after a given
 * row. The tie-break matters because paging relies on it: two rows with equal keys must still have
 * one fixed order.
 */
#include "core/engine/src/query/model/rank_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine::testing {
namespace rank_key_test {

using Kind = RankKey::Kind;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A default key is of the entity kind and has no value to compare, so such winners are ordered by
// collection and sequence alone.
RankKey entity_key() { return RankKey{}; }
RankKey bytes_key(Kind kind, std::vector<uint8_t> bytes) {
  RankKey key;
  key.kind = kind;
  key.bytes = std::move(bytes);
  return key;
}
RankKey number_key(double number) {
  RankKey key;
  key.kind = Kind::Distance;
  key.number = number;
  return key;
}
RankKey missing_key() {
  RankKey key;
  key.kind = Kind::Missing;
  return key;
}
RankKey cell_key(uint32_t hilbert) {
  RankKey key;
  key.kind = Kind::Cell;
  key.hilbert = hilbert;
  return key;
}
// The level is compared before the Hilbert value: level 0 with 9 ranks ahead of level 1 with 0
// when ascending.
RankKey geom_cell_key(uint8_t level, uint32_t hilbert) {
  RankKey key;
  key.kind = Kind::GeomCell;
  key.level = level;
  key.hilbert = hilbert;
  return key;
}
// An absent value stores 0 as its number, so the present flag is what tells it from a real 0.
RankKey edge_key(std::optional<double> value) {
  RankKey key;
  key.kind = Kind::Edge;
  key.present = value.has_value();
  key.number = value.value_or(0);
  return key;
}

// The defaults give each winner the same collection and sequence, so rows that name neither are
// separated by their keys alone. Rows whose keys tie must pass them, or they would compare as
// equivalent.
Winner winner(RankKey key, uint32_t collection = 1, uint64_t sequence = 1) {
  Winner w;
  w.key = std::move(key);
  w.collection = CollectionId{collection};
  w.sequence = sequence;
  return w;
}

// Turns an ordering into -1, 0 or 1 so that it can be compared with a difference of positions.
int sign(std::weak_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

// Every pair of `ranked` compares by its positions: the list is strictly ascending under
// compare_rank, which makes the order total and antisymmetric over it.
void expect_ranked(const std::vector<Winner>& ranked, bool descending, const std::string& name) {
  // All pairs are tried, not just neighbours. For positions 2 and 0 the expected sign is 1, for 0
  // and 2 it is -1, and an element against itself must give 0.
  for (size_t i = 0; i < ranked.size(); ++i)
    for (size_t j = 0; j < ranked.size(); ++j)
      EXPECT_EQ(sign(compare_rank(ranked[i], ranked[j], descending)), (i > j) - (i < j))
          << name << (descending ? " descending " : " ascending ") << i << " against " << j;
}

// The descending lists are written out instead of being reversed from the ascending ones, because
// some parts do not turn round: entity ties, NaN, Missing and absent edge values keep their place
// at the end or their ascending order in both directions.
TEST(RankKeyTest, EachKindRanksInOneTotalOrderInBothDirections) {
  const std::vector<uint8_t> ab = {0x61, 0x62}, abc = {0x61, 0x62, 0x63};
  struct Case {
    std::string name;
    std::vector<Winner> ascending;
    std::vector<Winner> descending;
  };
  auto list = [](std::initializer_list<Winner> winners) { return std::vector<Winner>(winners); };
  const Case cases[] = {
      {"entity",
       list({winner(entity_key(), 1, 5), winner(entity_key(), 2, 1), winner(entity_key(), 2, 9)}),
       list({winner(entity_key(), 1, 5), winner(entity_key(), 2, 1), winner(entity_key(), 2, 9)})},
      // A NULL scalar key (the one byte 0x00) ranks first ascending and last descending; a
      // proper prefix ranks before its extensions.
      {"scalar",
       list({winner(bytes_key(Kind::Scalar, {})), winner(bytes_key(Kind::Scalar, {0x00})),
             winner(bytes_key(Kind::Scalar, ab)), winner(bytes_key(Kind::Scalar, abc)),
             winner(bytes_key(Kind::Scalar, {0xff}))}),
       list({winner(bytes_key(Kind::Scalar, {0xff})), winner(bytes_key(Kind::Scalar, abc)),
             winner(bytes_key(Kind::Scalar, ab)), winner(bytes_key(Kind::Scalar, {0x00})),
             winner(bytes_key(Kind::Scalar, {}))})},
      {"external key",
       list({winner(bytes_key(Kind::ExternalKey, ab)), winner(bytes_key(Kind::ExternalKey, abc))}),
       list({winner(bytes_key(Kind::ExternalKey, abc)), winner(bytes_key(Kind::ExternalKey, ab))})},
      // -0 before +0 ascending, after it descending; NaN after every number either way, two
      // NaNs (of either sign) tie and rank by entity; Missing after NaN.
      {"distance",
       list({winner(number_key(-kInf)), winner(number_key(-1)), winner(number_key(-0.0)),
             winner(number_key(0.0)), winner(number_key(1)), winner(number_key(kInf)),
             winner(number_key(-kNaN), 1, 1), winner(number_key(kNaN), 1, 2),
             winner(missing_key(), 1, 1), winner(missing_key(), 2, 0)}),
       list({winner(number_key(kInf)), winner(number_key(1)), winner(number_key(0.0)),
             winner(number_key(-0.0)), winner(number_key(-1)), winner(number_key(-kInf)),
             winner(number_key(kNaN), 1, 1), winner(number_key(-kNaN), 1, 2),
             winner(missing_key(), 1, 1), winner(missing_key(), 2, 0)})},
      {"cell", list({winner(cell_key(0)), winner(cell_key(7)), winner(cell_key(UINT32_MAX))}),
       list({winner(cell_key(UINT32_MAX)), winner(cell_key(7)), winner(cell_key(0))})},
      {"geometry cell",
       list(
           {winner(geom_cell_key(0, 9)), winner(geom_cell_key(1, 0)), winner(geom_cell_key(1, 4))}),
       list({winner(geom_cell_key(1, 4)), winner(geom_cell_key(1, 0)),
             winner(geom_cell_key(0, 9))})},
      // An absent edge value ranks after every present one either way.
      {"edge",
       list({winner(edge_key(-1.5)), winner(edge_key(-0.0)), winner(edge_key(0.0)),
             winner(edge_key(2.5)), winner(edge_key(std::nullopt), 1, 3),
             winner(edge_key(std::nullopt), 1, 4)}),
       list({winner(edge_key(2.5)), winner(edge_key(0.0)), winner(edge_key(-0.0)),
             winner(edge_key(-1.5)), winner(edge_key(std::nullopt), 1, 3),
             winner(edge_key(std::nullopt), 1, 4)})},
  };
  for (const Case& c : cases) {
    expect_ranked(c.ascending, false, c.name);
    expect_ranked(c.descending, true, c.name);
  }
}

TEST(RankKeyTest, EqualKeysRankByCollectionThenSequenceAscendingInBothDirections) {
  for (const RankKey& key :
       {entity_key(), bytes_key(Kind::Scalar, {3}), number_key(2.0), number_key(kNaN),
        missing_key(), cell_key(4), geom_cell_key(2, 4), bytes_key(Kind::ExternalKey, {1}),
        edge_key(1.0), edge_key(std::nullopt)}) {
    // Collection decides before sequence, so sequence 900 in collection 1 ranks ahead of sequence
    // 3 in collection 2.
    const std::vector<Winner> ranked = {winner(key, 1, 900), winner(key, 2, 3), winner(key, 2, 4)};
    expect_ranked(ranked, false, "tie");
    expect_ranked(ranked, true, "tie");
    EXPECT_EQ(compare_rank(ranked[1], ranked[1], true), std::weak_ordering::equivalent);
  }
}

TEST(RankKeyTest, CmpFollowsTheFirstWinnersDirection) {
  Winner low = winner(number_key(1), 1, 1), high = winner(number_key(2), 1, 1);
  EXPECT_TRUE(RankKey::cmp(low, high) < 0);
  // Both winners get the same direction, so swapping the arguments only flips the sign, as it must
  // for a comparison used in sorting.
  low.descending = high.descending = true;
  EXPECT_TRUE(RankKey::cmp(low, high) > 0);
  EXPECT_TRUE(RankKey::cmp(high, low) < 0);
}

// Each pair is tried in both argument orders, once per direction. Missing is accepted beside a
// distance only: against an entity key or even an absent edge value it panics.
TEST(RankKeyTest, KeysOfTwoKindsArePanicsExceptDistanceWithMissing) {
  const std::pair<RankKey, RankKey> mixed[] = {
      {bytes_key(Kind::Scalar, {1}), bytes_key(Kind::ExternalKey, {1})},
      {cell_key(1), geom_cell_key(0, 1)},
      {edge_key(1.0), number_key(1.0)},
      {missing_key(), entity_key()},
      {missing_key(), edge_key(std::nullopt)},
  };
  for (const auto& [a, b] : mixed) {
    EXPECT_THROW(compare_keys(a, b, false), kernel::Panic);
    EXPECT_THROW(compare_keys(b, a, true), kernel::Panic);
  }
  try {
    (void)compare_rank(winner(cell_key(1)), winner(entity_key()), false);
    // Without this line the test would pass silently if the comparison returned instead of
    // throwing.
    ADD_FAILURE() << "mixed kinds compared";
  } catch (const kernel::Panic& panic) {
    EXPECT_EQ(panic.message(),
              "internal error: entered unreachable code: prepared order creates one rank-key kind");
  }
  // Missing ranks behind NaN even when descending, so a row without a distance comes after one
  // whose distance is not a number.
  EXPECT_TRUE(compare_keys(number_key(kNaN), missing_key(), true) < 0);
  EXPECT_TRUE(compare_keys(missing_key(), number_key(-kInf), false) > 0);
}

// The worst winner carries collection 9 and sequence 9, which play no part. Equal keys give false,
// so false means ahead or tied, and a caller that needs the exact order of a tie still has to
// compare the entities.
TEST(RankKeyTest, KeyRanksAfterIgnoresTheEntity) {
  struct Case {
    RankKey key;
    RankKey worst;
    bool descending;
    bool after;
  };
  // The first two rows hold the same keys in both directions: 3 ranks after 2 ascending and ahead
  // of it descending. NaN and an absent edge value rank last even when descending.
  const Case cases[] = {
      {number_key(3), number_key(2), false, true},
      {number_key(3), number_key(2), true, false},
      {number_key(2), number_key(2), false, false},
      {missing_key(), number_key(kNaN), false, true},
      {number_key(kNaN), number_key(1e300), true, true},
      {number_key(kNaN), number_key(kNaN), false, false},
      {edge_key(std::nullopt), edge_key(-5.0), true, true},
      {entity_key(), entity_key(), false, false},
      {bytes_key(Kind::Scalar, {0x61, 0x62, 0x63}), bytes_key(Kind::Scalar, {0x61, 0x62}), false,
       true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_ranks_after(c.key, c.descending, winner(c.worst, 9, 9)), c.after)
        << static_cast<int>(c.key.kind) << " " << c.key.number << " " << c.descending;
}

TEST(RankKeyTest, OnlyCandidatesStrictlyAfterTheResumeKeyRankAfterIt) {
  Winner last = winner(bytes_key(Kind::Scalar, {5}), 2, 10);
  const ResumeKey resume = resume_key_of(last);
  last.key.bytes[0] = 0;  // the resume key owns its bytes
  EXPECT_EQ(resume.key.bytes, std::vector<uint8_t>{5});
  EXPECT_EQ(resume.collection, CollectionId{2});
  EXPECT_EQ(resume.sequence, 10u);

  struct Case {
    std::vector<uint8_t> key;
    uint32_t collection;
    uint64_t sequence;
    bool descending;
    bool after;
  };
  // The resume row is key 5, collection 2, sequence 10. The row itself is not after it, so it is
  // not returned twice. Descending turns only the key round: key 4 now comes after, key 6 before,
  // but with key 5 collection 1 is still before and sequence 11 still after.
  const Case cases[] = {
      {{5}, 2, 10, false, false},  // the resume row itself
      {{5}, 2, 11, false, true},  {{5}, 2, 9, false, false}, {{5}, 3, 0, false, true},
      {{5}, 1, 99, true, false},  {{5}, 2, 11, true, true},  {{6}, 1, 0, false, true},
      {{6}, 9, 9, true, false},   {{4}, 1, 0, true, true},
  };
  for (const Case& c : cases) {
    Winner candidate = winner(bytes_key(Kind::Scalar, c.key), c.collection, c.sequence);
    // The direction is set on the candidate, while the row the resume key was taken from keeps its
    // default.
    candidate.descending = c.descending;
    EXPECT_EQ(ranks_after_resume(candidate, resume), c.after)
        << int(c.key[0]) << " " << c.collection << " " << c.sequence << " " << c.descending;
  }
}

}  // namespace rank_key_test
}  // namespace zorvial::engine::testing
