/*
 * Builds ring searches over one point index and checks their starting state, the radius of the
 * next ring, the order of scored candidates and the place where delivery resumes. The tests fill
 * `gathered` or `delivery` by hand and then call the single step they check, so no index is
 * walked. Candidates compare by distance, then collection, then sequence, and the resume position
 * depends on that same order.
 */
#include "core/engine/src/query/model/ring_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace zorvial::engine {
namespace ring_search_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

IndexDescriptor point_index() {
  IndexDescriptor d;
  d.id = IndexId{5};
  d.collection = CollectionId{2};
  d.family = IndexFamily::SpatialPoint;
  return d;
}

// Sequences count up from 1 in the order the distances are given, so `gathered` keeps the caller's
// order and may be unsorted.
RingSearch search_with(uint64_t k, std::optional<double> max, std::vector<double> distances) {
  RingSearch s = RingSearch::create(point_index(), k, max, 13.4, 52.5);
  uint64_t seq = 1;
  for (double d : distances) s.gathered.push_back(ScoredCandidate{seq++, CollectionId{2}, d});
  return s;
}

TEST(RingSearch, CreatedEmptyAtTheFirstRing) {
  RingSearch s = RingSearch::create(point_index(), 10, 500.0, 13.4, 52.5);
  EXPECT_EQ(s.prefix, (std::vector<uint8_t>{0x74, 0x81, 0x05}));
  EXPECT_EQ(s.ring_radius, 250.0);
  EXPECT_EQ(s.read_position, 0u);
  EXPECT_TRUE(s.scanned.empty() && s.gathered.empty() && s.delivery.empty());
  EXPECT_EQ(s.k, 10u);
  EXPECT_EQ(s.max_radius, 500.0);
}

// With k candidates gathered, the k-th smallest distance becomes the radius, raised to at least 1:
// ten distances of 0.2 give 1.0. With fewer than k, or with k = 0, these fresh searches answer
// 250. A maximum then caps the result, so 3000.5 under a maximum of 2000 gives 2000.
TEST(RingSearch, NextRadius) {
  struct Case {
    uint64_t k;
    std::optional<double> max;
    std::vector<double> distances;
    double expected;
  };
  std::vector<double> nine(9, 10.0);
  // The largest value sits second, so the 10th smallest, 3000.5, differs from the 10th gathered,
  // 9.
  std::vector<double> ten = {5, 3000.5, 7, 1, 2, 3, 4, 6, 8, 9};
  std::vector<double> tiny(10, 0.2);
  std::vector<double> more = {9, 1, 5, 3, 7};
  const Case cases[] = {
      {10, std::nullopt, nine, 250.0},
      {10, std::nullopt, ten, 3000.5},
      {10, std::nullopt, tiny, 1.0},
      {3, std::nullopt, more, 5.0},  // the 3rd smallest, not the 3rd gathered
      {0, std::nullopt, ten, 250.0},
      {0, 100.0, {}, 100.0},
      {0, 300.0, {}, 250.0},
      {10, 2000.0, ten, 2000.0},
      {10, kNaN, ten, 3000.5},  // a NaN maximum bounds nothing
      {2, std::nullopt, {-0.0, 0.0, 5}, 1.0},
      {2, std::nullopt, {kInf, 2e6, kInf}, kInf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search_with(c.k, c.max, c.distances).next_radius(), c.expected)
        << "k=" << c.k << " n=" << c.distances.size();
  }
}

TEST(RingSearch, CandidateOrderIsTotal) {
  auto c = [](double d, uint32_t collection, uint64_t seq) {
    return ScoredCandidate{seq, CollectionId{collection}, d};
  };
  std::vector<ScoredCandidate> v = {c(kNaN, 1, 1), c(1.0, 2, 1), c(0.0, 1, 1),  c(-0.0, 1, 9),
                                    c(1.0, 1, 7),  c(1.0, 1, 3), c(kInf, 1, 1), c(-kNaN, 1, 1)};
  // Sorting needs a strict weak order, which plain `<` on doubles breaks once a NaN is present.
  // Here the sign counts: -NaN goes first, -0.0 before 0.0, and NaN after infinity.
  std::sort(v.begin(), v.end());
  std::vector<ScoredCandidate> expected = {c(-kNaN, 1, 1), c(-0.0, 1, 9), c(0.0, 1, 1),
                                           c(1.0, 1, 3),   c(1.0, 1, 7),  c(1.0, 2, 1),
                                           c(kInf, 1, 1),  c(kNaN, 1, 1)};
  EXPECT_EQ(v, expected);
  // Equality agrees with the order: the two zeros differ and a NaN equals itself, without which
  // the vector comparison above would fail.
  EXPECT_NE(c(0.0, 1, 1), c(-0.0, 1, 1));
  EXPECT_EQ(c(kNaN, 1, 1), c(kNaN, 1, 1));
}

TEST(RingSearch, ResumeAfterIsTheUpperBound) {
  RingSearch s = RingSearch::create(point_index(), 0, std::nullopt, 0, 0);
  EXPECT_EQ(s.resume_after(1, CollectionId{2}, 10.0), 0u);  // empty buffer
  for (uint64_t seq = 1; seq <= 5; ++seq)
    s.delivery.push_back(ScoredCandidate{seq, CollectionId{2}, 100.0 * static_cast<double>(seq)});
  EXPECT_EQ(s.resume_after(3, CollectionId{2}, 300.0), 3u);  // equal: after it
  EXPECT_EQ(s.read_position, 3u);
  EXPECT_EQ(s.resume_after(9, CollectionId{1}, 0.5), 0u);    // below every entry
  // Sequence 2 sorts before the entry with sequence 3 at 300, so that entry is still to be
  // delivered and the position is 2.
  EXPECT_EQ(s.resume_after(2, CollectionId{2}, 300.0), 2u);  // same distance, lower sequence
  EXPECT_EQ(s.resume_after(1, CollectionId{3}, 300.0), 3u);  // same distance, higher collection
  EXPECT_EQ(s.resume_after(1, CollectionId{2}, 1e9), 5u);
  EXPECT_EQ(s.resume_after(1, CollectionId{2}, kNaN), 5u);
  EXPECT_EQ(s.resume_after(1, CollectionId{2}, -kNaN), 0u);
}

}  // namespace ring_search_test
}  // namespace zorvial::engine
