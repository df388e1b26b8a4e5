// The nearest-first ring walk: its radii from the seed and their growth, the release in
// candidate order, the bound, the counting guard, the budget, the state a later page resumes,
// and the debug line; and the sort of its candidate buffers.
#include "core/engine/src/query/access/ring_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/access/scored_buffer.h"
#include "core/engine/tests/query/access/posting_walk_fixture.h"

namespace zorvial::engine::testing {
namespace ring_walk_test {

// The last two fields stay zero, so two candidates built here are equal exactly when sequence,
// collection and distance agree.
ScoredCandidate scored(uint64_t sequence, uint32_t collection, double distance) {
  return ScoredCandidate{sequence, CollectionId{collection}, distance, 0, 0};
}

TEST(ScoredBufferTest, SortsByTotalOrderDistanceThenCollectionThenSequence) {
  // Four rows share distance 5.0 or sit apart from it so that every level of the order is needed:
  // the zeros and 1.0 settle by distance, the three rows at 5.0 by collection and then by
  // sequence.
  std::vector<ScoredCandidate> buffer{scored(2, 1, 5.0),  scored(1, 2, 5.0),  scored(1, 1, 5.0),
                                      scored(9, 1, +0.0), scored(8, 1, -0.0), scored(7, 1, 1.0)};
  sort_scored(buffer);
  std::vector<uint64_t> order;
  for (const ScoredCandidate& c : buffer) order.push_back(c.sequence);
  // -0 before +0 although they compare equal as numbers.
  EXPECT_EQ(order, (std::vector<uint64_t>{8, 9, 7, 1, 2, 1}));
  // Two rows have sequence 1, so the list above cannot tell them apart. Their collections do: at
  // distance 5.0, sequence 2 of collection 1 comes before sequence 1 of collection 2, so the
  // collection outranks the sequence.
  EXPECT_EQ(buffer[4].collection, CollectionId{1});
  EXPECT_EQ(buffer[5].collection, CollectionId{2});
}

// Sorts 20 candidates, then the same 20 with one of them repeated, and requires both lengths to
// give the same order.
TEST(ScoredBufferTest, InsertionAndMergeSortsAgreeAndKeepDuplicates) {
  std::mt19937_64 random(7);
  std::vector<ScoredCandidate> items;
  // The small moduli allow only 5 * 2 * 4 = 40 different candidates, so ties at every level of the
  // order are common.
  for (int i = 0; i < 21; ++i)
    items.push_back(scored(random() % 5, static_cast<uint32_t>(random() % 2),
                           static_cast<double>(random() % 4)));
  items[20] = items[3];  // the same candidate twice
  std::vector<ScoredCandidate> small(items.begin(), items.begin() + 20);
  std::vector<ScoredCandidate> large = items;
  sort_scored(small);
  sort_scored(large);
  EXPECT_TRUE(std::ranges::is_sorted(small));
  EXPECT_TRUE(std::ranges::is_sorted(large));
  // A copy, because the last check still needs both equal candidates in the sorted buffer.
  std::vector<ScoredCandidate> twenty_of_large;
  for (const ScoredCandidate& c : large) twenty_of_large.push_back(c);
  // Removing the added duplicate from the sorted 21 gives the sorted 20.
  twenty_of_large.erase(std::ranges::find(twenty_of_large, items[3]));
  EXPECT_EQ(twenty_of_large, small);
  // adjacent_find stops at the first equal pair, so this also expects the seeded draw to hold no
  // equal pair that sorts before items[3]. Another seed or other moduli can change that without
  // any change in the sort.
  EXPECT_EQ(std::ranges::adjacent_find(large), std::ranges::find(large, items[3]));
}

TEST(RingGrowthTest, DoublesToQuadruplesUnlessTheFiltersReject) {
  struct Case {
    const char* name;
    uint64_t last_ring, tested, admitted;
    std::optional<double> bound;
    double expected;
  };
  const double r = 250;
  const double dense = std::sqrt(642.0) * r * 1.25;  // one posting in the last ring, w = 642
  // In the last case the root of 642 / 12 = 53.5 is about 7.31, which lifts the cap from 4r = 1000
  // to about 7314. The dense value is about 7918, so the lifted cap is the smaller one and wins.
  // In the third case doubling would give 500, and the bound cuts it to 300.
  const Case cases[] = {
      {"an empty ring doubles", 0, 0, 0, std::nullopt, 2 * r},
      {"a dense ring is capped at 4r", 1, 0, 0, std::nullopt, 4 * r},
      {"a bound caps the growth", 0, 0, 0, 300.0, 300},
      {"rejections lift the cap", 1, 640, 10, std::nullopt,
       std::min(dense, std::sqrt(642.0 / 12) * 4 * r)},
  };
  for (const Case& c : cases) {
    // The state that a walk would build up is written in by hand, so the growth is checked without
    // a store or a cursor.
    RingSearch search = RingSearch::create(IndexDescriptor{}, 10, c.bound, 0, 0);
    search.ring_radius = r;
    search.last_ring_examined = c.last_ring;
    search.tested = c.tested;
    search.admitted = c.admitted;
    EXPECT_DOUBLE_EQ(ring_growth(search), c.expected) << c.name;
  }
}

// Writes point postings into one index and walks them nearest first. Each test owns the search
// state itself, so it can read that state after a step or pass it on to a second cursor.
class RingWalkTest : public PostingWalkTest {
 protected:
  // The Hilbert part of the key comes from the same coordinates that the value stores. The
  // sequence closes the key, so two points at one place still get separate postings.
  void put_point(uint64_t sequence, double lon, double lat) {
    put_raw(point_posting_key(IndexId{kIndex}, point_hilbert(lon, lat), sequence),
            point_posting_value(lon, lat));
  }
  // The limit does not cut the walk short: a search for 5 still yields 63 rows below. It picks the
  // seed distance that sizes the first ring, the fifth smallest for a limit of 5.
  RingSearch search(uint64_t limit, std::optional<double> bound, double lon, double lat) {
    return RingSearch::create(index_of(IndexFamily::SpatialPoint, Kind{Kind::Point}), limit, bound,
                              lon, lat);
  }
  DriverCursor nearest(RingSearch& ring, std::optional<uint64_t> bound_filter = std::nullopt) {
    NearestWalk walk;
    walk.bound_filter = bound_filter;
    walk.store = &db();
    // The walk holds a pointer to the caller's search, which must therefore outlive the cursor.
    // What the walk learns stays in that search when the cursor is gone.
    walk.ring = &ring;
    walk.index = IndexId{kIndex};
    return DriverCursor(std::move(walk));
  }
  // The (distance, sequence) of every candidate until the end.
  static std::vector<std::pair<double, uint64_t>> nearest_all(DriverCursor& cursor,
                                                              BudgetMeter& meter) {
    std::vector<std::pair<double, uint64_t>> out;
    while (true) {
      auto step = cursor.next_candidate(meter);
      EXPECT_TRUE(step) << shown(step.error());
      // Leaves on an error as well as at the end, since the EXPECT above records the failure but
      // does not stop the loop.
      if (!step || !*step) return out;
      const auto& point = std::get<WalkData::NearestPoint>((*step)->walk_data->data);
      out.emplace_back(point.metres, (*step)->entity.sequence);
    }
  }
};

TEST_F(RingWalkTest, AnEmptyIndexEndsAfterEighteenDoublingRings) {
  RingSearch ring = search(0, std::nullopt, 13.4, 52.5);
  DriverCursor cursor = nearest(ring);
  // With a deadline the meter counts every step (without one it skips the count); an hour
  // away, it never binds.
  QueryBudget budget;
  budget.deadline = MonoClock::now() + std::chrono::hours(1);
  BudgetMeter meter{budget};
  ::setenv("Z7_DEBUG_RING", "", 1);
  ::testing::internal::CaptureStderr();
  auto step = cursor.next_candidate(meter);
  std::string lines = ::testing::internal::GetCapturedStderr();
  ::unsetenv("Z7_DEBUG_RING");
  // A step has three outcomes: an error, success with no candidate, which is the end, or a
  // candidate. This must be the end.
  ASSERT_TRUE(step && !*step);
  EXPECT_EQ(std::ranges::count(lines, '\n'), 18);
  EXPECT_TRUE(lines.starts_with("radius=250 outer_len=")) << lines;
  EXPECT_NE(lines.find("radius=32768000 outer_len=1 ring_len="), std::string::npos) << lines;
  // 250 m doubled 17 times. The ring before it, 16,384,000 m, is still short of the roughly 20,000
  // km between opposite points of the globe, so the eighteenth is the first that covers
  // everything.
  EXPECT_EQ(ring.ring_radius, 32768000.0);
  EXPECT_TRUE(ring.exhausted);
  // Exhausted: the end again without reading or charging.
  const uint64_t steps = meter.steps();
  const QueryWork work = meter.work();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(cursor.next_candidate(meter));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(meter.steps(), steps);
  EXPECT_EQ(meter.work(), work);
}

TEST_F(RingWalkTest, YieldsEveryPointNearestFirstWithTiesBySequence) {
  // The checks rest on order and counts, not on exact places, so it does not matter that the
  // distribution may give other offsets under another standard library.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> offset(-2, 2);
  for (uint64_t s = 1; s <= 60; ++s) put_point(s, 13.4 + offset(random), 52.5 + offset(random));
  put_point(61, 13.41, 52.51);
  put_point(62, 13.41, 52.51);  // at the same distance as 61
  put_point(63, -120, -40);     // far away: waits for the ring that reaches it
  commit();
  RingSearch ring = search(5, std::nullopt, 13.4, 52.5);
  DriverCursor cursor = nearest(ring);
  BudgetMeter meter{QueryBudget{}};
  auto all = nearest_all(cursor, meter);
  ASSERT_EQ(all.size(), 63u);
  // Pairs compare by distance and then by sequence, so this one check also proves that 61 comes
  // before 62 at their shared distance.
  EXPECT_TRUE(std::ranges::is_sorted(all));
  EXPECT_EQ(all.back().second, 63u);
  // No posting is counted twice by one search.
  EXPECT_EQ(ring.examined, 63u);
  EXPECT_EQ(meter.work().spatial_postings, 63u);
}

TEST_F(RingWalkTest, TheSeedReadsWholeCellsAndSizesTheFirstRing) {
  // 40 postings in the centre's own cell, the nearest 5 at growing distances.
  for (uint64_t s = 1; s <= 40; ++s) put_point(s, 13.4 + s * 1e-7, 52.5);
  commit();
  RingSearch ring = search(5, std::nullopt, 13.4, 52.5);
  DriverCursor cursor = nearest(ring);
  BudgetMeter meter{QueryBudget{}};
  auto first = cursor.next_candidate(meter);
  ASSERT_TRUE(first && *first);
  // One step of 1e-7 degrees of longitude is about 7 mm at this latitude. Sequence 1 is thus the
  // nearest, the fifth lies about 3.4 cm away and the fortieth less than 30 cm.
  EXPECT_EQ((*first)->entity.sequence, 1u);
  EXPECT_TRUE(ring.seeded);
  // The fifth smallest seed distance is below 1 m: the first radius is 1 m.
  EXPECT_EQ(ring.ring_radius, 1.0);
  // The limit is 5, yet all 40 count: the seed does not stop inside a cell once it has enough.
  EXPECT_EQ(ring.examined, 40u);
}

TEST_F(RingWalkTest, ABoundEndsTheWalkAtItsRadius) {
  put_point(1, 13.4, 52.5);
  put_point(2, 13.4, 52.5001);
  commit();
  struct Case {
    double bound;
    std::vector<uint64_t> rows;
  };
  // Point 2 lies 0.0001 degrees of latitude north, about 11 m, so 100 admits it and 5 does not.
  // Point 1 is the centre itself, and its distance of 0 still meets a bound of 0.
  const Case cases[] = {{0, {1}}, {100, {1, 2}}, {5, {1}}};
  for (const Case& c : cases) {
    RingSearch ring = search(0, c.bound, 13.4, 52.5);
    DriverCursor cursor = nearest(ring, 4);
    BudgetMeter meter{QueryBudget{}};
    std::vector<uint64_t> rows;
    while (true) {
      auto step = cursor.next_candidate(meter);
      ASSERT_TRUE(step) << shown(step.error());
      if (!*step) break;
      // The number given to the walk comes back on each candidate, which tells the caller that the
      // bound has already settled that filter.
      EXPECT_EQ((*step)->satisfied_filter, std::optional<uint64_t>(4));
      rows.push_back((*step)->entity.sequence);
    }
    EXPECT_EQ(rows, c.rows) << c.bound;
    // A bound below 250 m: the first ring uses it and is the last.
    EXPECT_EQ(ring.ring_radius, c.bound) << c.bound;
  }
}

TEST_F(RingWalkTest, TheBudgetAndTheCountingGuardStopTheSearch) {
  for (uint64_t s = 1; s <= 5; ++s) put_point(s, 13.4 + s * 0.01, 52.5);
  commit();
  {
    RingSearch ring = search(0, std::nullopt, 13.4, 52.5);
    DriverCursor cursor = nearest(ring);
    QueryBudget budget;
    // The seed charges the postings as it reads them, so the fourth of the five fails the very
    // first step and no candidate comes out.
    budget.spatial_postings = 3;
    BudgetMeter meter{budget};
    auto step = cursor.next_candidate(meter);
    ASSERT_FALSE(step);
    EXPECT_EQ(shown(step.error()),
              "BudgetExceeded { resource: SpatialPostings, limit: 3, attempted: 4 }");
    // The failed seed changed nothing but the flags it had not set.
    EXPECT_FALSE(ring.seeded);
    EXPECT_EQ(ring.examined, 0u);
    EXPECT_TRUE(ring.gathered.empty());
  }
  RingSearch ring = search(0, std::nullopt, 13.4, 52.5);
  // This guard sits in the search and is separate from the meter. The meter below has the default
  // budget, which let 63 postings through in an earlier test, so five cannot exhaust it.
  ring.max_examined = 2;
  DriverCursor cursor = nearest(ring);
  BudgetMeter meter{QueryBudget{}};
  auto step = cursor.next_candidate(meter);
  ASSERT_FALSE(step);
  EXPECT_NE(shown(step.error()).find("spatial max_examined exceeded"), std::string::npos)
      << shown(step.error());
}

TEST_F(RingWalkTest, ALaterPageContinuesTheSearchAfterItsLastRow) {
  for (uint64_t s = 1; s <= 30; ++s) put_point(s, 13.4 + s * 0.003, 52.5 + s * 0.002);
  commit();
  RingSearch ring = search(4, std::nullopt, 13.4, 52.5);
  std::vector<std::pair<double, uint64_t>> first_page;
  {
    // The cursor of the first page ends with this block, so the second page can only continue from
    // what the search holds.
    DriverCursor cursor = nearest(ring);
    BudgetMeter meter{QueryBudget{}};
    for (int i = 0; i < 4; ++i) {
      auto step = cursor.next_candidate(meter);
      ASSERT_TRUE(step && *step);
      first_page.emplace_back(std::get<WalkData::NearestPoint>((*step)->walk_data->data).metres,
                              (*step)->entity.sequence);
    }
  }
  const uint64_t examined = ring.examined;
  // Sequence, collection and distance together give the last row's exact place in the total order,
  // so a row at the same distance would be neither repeated nor lost.
  ring.resume_after(first_page.back().second, items_, first_page.back().first);
  DriverCursor cursor = nearest(ring);
  BudgetMeter meter{QueryBudget{}};
  auto rest = nearest_all(cursor, meter);
  ASSERT_EQ(rest.size(), 26u);
  EXPECT_GT(rest.front(), first_page.back());
  // The count runs on across both pages. It ends at 30, one for each point, so the second page
  // counts nothing again that the first had read.
  EXPECT_EQ(ring.examined, 30u);
  EXPECT_LE(examined, 30u);
}

}  // namespace ring_walk_test
}  // namespace zorvial::engine::testing
