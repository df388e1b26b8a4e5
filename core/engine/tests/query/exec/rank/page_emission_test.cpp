/*
 * Feeds hand-made winners to emit_ranked_page and emit_walked_page and checks the rows of the page
 * together with the continuation left in query.page. No walk runs here: winner lists, and cursors
 * holding only a set of seen rows, take its place. The fixture stores six rows, and the tests name
 * them by position and translate positions to sequences for comparison. A query prepared once can
 * go through several emissions, each starting from the continuation the one before it left. The
 * cases cover sorting and cutting, carrying the tail, giving back seen rows, and a failure that
 * must change nothing.
 */
#include "core/engine/src/query/exec/rank/page_emission.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/tests/query/exec/rank/ranked_page_fixture.h"

namespace zorvial::engine::testing {
namespace page_emission_test {

class PageEmissionTest : public RankedPageFixture {
 protected:
  void SetUp() override {
    RankedPageFixture::SetUp();
    // Position i in rows_ is the row with key "r" and i, so a position in a winner list also tells
    // which key to delete.
    for (int64_t i = 0; i < 6; ++i) rows_.push_back(put("r" + std::to_string(i), i, i));
    commit();
  }

  // Winners of rows_ at `positions`, in that order, ranked by `number` (Distance keys) or by
  // entity when `numbers` is empty.
  Winners winners_of(const std::vector<size_t>& positions,
                     const std::vector<double>& numbers = {}) {
    Winners winners;
    for (size_t i = 0; i < positions.size(); ++i) {
      RankKey key;
      // When given, numbers must be at least as long as positions, since it is indexed without a
      // check. Without it the keys stay at their default and tie, leaving the entity to decide the
      // rank.
      if (!numbers.empty()) {
        key.kind = RankKey::Kind::Distance;
        key.number = numbers[i];
      }
      const EntityId row = rows_[positions[i]];
      winners.push(8, Winner{key, row.sequence, row.collection, nullptr, std::nullopt, false});
    }
    return winners;
  }

  std::vector<uint64_t> seqs(const std::vector<size_t>& positions) const {
    std::vector<uint64_t> out;
    for (size_t position : positions) out.push_back(rows_[position].sequence);
    return out;
  }
  static std::vector<uint64_t> seqs_of(const std::vector<Winner>& winners) {
    std::vector<uint64_t> out;
    for (const Winner& winner : winners) out.push_back(winner.sequence);
    return out;
  }

  // Inputs for one emission; the meter and frontiers live in the fixture.
  RankingInputs inputs(PreparedQuery& query, uint64_t take, uint64_t keep_bound,
                       WalkOrder walk_order = WalkOrder::kNotDelivered) {
    // The emission writes its continuation into the caller's query, which the tests read
    // afterwards. keep_bound is separate from take because a walk may keep more winners than one
    // page shows, such as 5 kept for a page of 2.
    return RankingInputs{.query = query,
                         .keep_bound = keep_bound,
                         .meter = meter_,
                         .descending = false,
                         .take = take,
                         .walk_order = walk_order,
                         .frontiers = frontiers_,
                         .work_shape = work_shape(query),
                         .resume = std::nullopt,
                         .scalar_descending = false,
                         .ring = nullptr,
                         .winner_reserve = take + 1,
                         .scratch = scratch_};
  }

  // A distance order with no projection, whose walk is final. Carrying the tail depends on that,
  // so it is checked here; the same order with a projection is not final.
  PreparedQuery by_distance() {
    PreparedQuery query = prepared(
        spec({}, {OrderSpec::Distance{loc_, 0, 0, 0}}, std::nullopt, DriverRequest::entities()));
    EXPECT_TRUE(walk_is_final(query));
    return query;
  }

  // Represents a walk that has already delivered the given rows. Only the seen set is filled in,
  // as that is the part the tests follow into query.page.
  static DriverCursor geometry_cursor(std::unordered_set<uint64_t> seen) {
    GeometryWalk walk;
    walk.seen = std::move(seen);
    return DriverCursor(DriverWalk(std::move(walk)));
  }

  std::vector<EntityId> rows_;
  TraversalFrontiers frontiers_;
  BudgetMeter meter_{budget_};
};

TEST_F(PageEmissionTest, WinnersAreSortedCutAndTheFinalTailCarriedReversed) {
  PreparedQuery query = by_distance();
  RankingInputs in = inputs(query, 2, 5);
  // Distances 5, 1, 4, 2, 3 rank the positions 1, 3, 4, 2, 0. The page takes 1 and 3, and the rest
  // is carried backwards as 0, 2, 4, so the next winner, 4, can be taken from the end.
  auto page = emit_ranked_page(in, winners_of({0, 1, 2, 3, 4}, {5, 1, 4, 2, 3}), std::nullopt);
  ASSERT_TRUE(page) << error_text(page);
  EXPECT_EQ(sequences(*page), seqs({1, 3}));
  EXPECT_FALSE(page->done);
  EXPECT_EQ(seqs_of(query.page.carried), seqs({0, 2, 4}));  // the next best last
  EXPECT_TRUE(query.page.source_open);                      // the walk held keep_bound winners
  // The resume key names the last row emitted, not the last one carried.
  EXPECT_EQ(query.page.resume->sequence, rows_[3].sequence);

  // A walk that is not final drops the winners past the page.
  const std::vector<std::string> names{"a"};
  QuerySpec s =
      spec({}, {OrderSpec::Distance{loc_, 0, 0, 0}}, std::nullopt, DriverRequest::entities());
  s.projection = names;
  PreparedQuery projected = prepared(s);
  RankingInputs again = inputs(projected, 2, 3);
  // The ranking is 1, 2, 0. Position 0 is not carried, but its presence past the page still shows
  // that more rows follow, so the page is not done.
  page = emit_ranked_page(again, winners_of({0, 1, 2}, {3, 1, 2}), std::nullopt);
  ASSERT_TRUE(page) << error_text(page);
  EXPECT_EQ(sequences(*page), seqs({1, 2}));
  EXPECT_FALSE(page->done);
  EXPECT_TRUE(projected.page.carried.empty());

  // Exactly take winners with keep_bound take: no more pages; no winners: done, resume kept.
  RankingInputs exact = inputs(projected, 2, 2);
  page = emit_ranked_page(exact, winners_of({4, 5}, {1, 2}), std::nullopt);
  ASSERT_TRUE(page) << error_text(page);
  EXPECT_TRUE(page->done);
  // The emission before this one ended at position 5. An empty one has no last row to record, so
  // that resume key must survive.
  page = emit_ranked_page(exact, Winners{}, std::nullopt);
  ASSERT_TRUE(page) << error_text(page);
  EXPECT_TRUE(page->rows.empty());
  EXPECT_TRUE(page->done);
  EXPECT_EQ(projected.page.resume->sequence, rows_[5].sequence);
}

TEST_F(PageEmissionTest, DriverOrderedWinnersKeepTheirOrderAndGiveBackTheSeenRowsPastThePage) {
  PreparedQuery query = prepared(spec({}));
  const uint64_t rejected = rows_[5].sequence;  // delivered, but no winner
  // The winners are given as 1, 0, 2 with tied keys, so sorting them would put 0 first. In this
  // walk order they must be taken as they come.
  RankingInputs in = inputs(query, 2, 3, WalkOrder::kWinnerOrder);
  auto page = emit_walked_page(
      in, geometry_cursor({rows_[0].sequence, rows_[1].sequence, rows_[2].sequence, rejected}),
      RowCursor(db()), winners_of({1, 0, 2}), std::nullopt);
  ASSERT_TRUE(page) << error_text(page);
  // Position 2 was delivered but did not fit on the page, so it leaves the seen set and a later
  // page can still return it. The rejected row stays in, as it must not be examined again.
  EXPECT_EQ(sequences(*page), seqs({1, 0}));
  EXPECT_EQ(query.page.seen,
            (std::unordered_set<uint64_t>{rows_[0].sequence, rows_[1].sequence, rejected}));
}

// Assembly that cannot read a winner's row fails the page and changes no continuation state.
TEST_F(PageEmissionTest, FailedAssemblyLeavesTheContinuationAsItWas) {
  const std::vector<std::string> names{"a"};
  QuerySpec s =
      spec({}, {OrderSpec::Distance{loc_, 0, 0, 0}}, std::nullopt, DriverRequest::entities());
  s.projection = names;
  // A membership driver over listed ids checks that its winners exist; so does a projection.
  const std::vector<FilterSpec> listed{FilterSpec::set(rows_)};
  // Two kinds of query reach the failure: a final walk driven by the listed ids, and a walk made
  // not final by its projection. The assertion below confirms which is which.
  for (const WalkOrder walk_order : {WalkOrder::kNotDelivered, WalkOrder::kWinnerOrder}) {
    PreparedQuery query = walk_order == WalkOrder::kNotDelivered
                              ? prepared(spec(listed, {OrderSpec::Distance{loc_, 0, 0, 0}},
                                              std::nullopt, DriverRequest::filter(0)))
                              : prepared(s);
    ASSERT_EQ(walk_is_final(query), walk_order == WalkOrder::kNotDelivered);
    // Marker values that a successful emission would overwrite. The cursor below brings the seen
    // set {1, 2, 3}, for example, so any write to the continuation shows up against {99}.
    query.page.rows_output = 7;
    query.page.resume = ResumeKey{RankKey{RankKey::Kind::Distance, {}, 0.5}, 1, places_};
    query.page.seen = {99};
    // The deleted row is position 2, the second of the page's two winners by distance, so the
    // failure comes with a readable winner ahead of it.
    auto deleted = delete_row(db(), places_, key_bytes("r2"));
    ASSERT_TRUE(deleted && *deleted);
    commit();
    // Four winners at a bound of 4 would leave a carried tail and an open source on the final walk
    // if the page succeeded, which gives the checks for an empty tail and a closed source their
    // meaning.
    RankingInputs in = inputs(query, 2, 4, walk_order);
    auto page = emit_walked_page(in, geometry_cursor({1, 2, 3}), RowCursor(db()),
                                 winners_of({1, 2, 3, 4}, {1, 2, 3, 4}), std::nullopt);
    EXPECT_EQ(error_text(page), "Corrupt(\"query winner is missing its entity\")");
    EXPECT_EQ(query.page.rows_output, 7u);
    EXPECT_EQ(query.page.resume->sequence, 1u);
    EXPECT_TRUE(query.page.carried.empty());
    EXPECT_FALSE(query.page.source_open);
    EXPECT_EQ(query.page.seen, std::unordered_set<uint64_t>{99});
    // Puts the key back for the next round, whose delete must find a row to remove.
    put("r2", 2, 2);
    commit();
  }
}

}  // namespace page_emission_test
}  // namespace zorvial::engine::testing
