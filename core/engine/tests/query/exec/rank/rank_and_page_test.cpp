/*
 * Runs ranked pages over small sets of stored rows and compares row order, work counts and error
 * text with results worked out in the test. Most tests go through the fixture's page() or
 * all_pages(), while walk_results() feeds hand-made graph results straight to walk_candidates() so
 * that a test can choose candidates a stored driver would not deliver. The state that links one
 * page to the next lives in the PreparedQuery's page member (resume key, carried winners, rows
 * already output), so calls on one query depend on their order and a fresh run needs a newly
 * prepared query. Rows must be put and committed before the queries that read them.
 */
#include "core/engine/src/query/exec/rank/rank_and_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

#include "core/engine/src/query/exec/rank/ranked_walk.h"
#include "core/engine/tests/query/exec/rank/ranked_page_fixture.h"

namespace zorvial::engine::testing {
namespace rank_and_page_test {

// Adds a known data set and the means to predict its order to the page fixture. A test that puts
// its own rows must fill rows_ and b_of_ itself before it calls by_b() or all_rows().
class RankAndPageTest : public RankedPageFixture {
 protected:
  // 25 rows: a = i, b = i % 3, point (i, i), nick "cat" on every row of an even i.
  void put_rows() {
    for (int64_t i = 0; i < 25; ++i) {
      EntityId row =
          put("r" + std::to_string(i), i, i % 3, double(i), double(i), i % 2 == 0 ? "cat" : "dog");
      rows_.push_back(row);
      // Keyed by sequence because by_b() sorts bare sequences and has no row to read b from.
      b_of_[row.sequence] = i % 3;
    }
    commit();
  }

  // The rows ordered by b in the direction, ties by entity.
  std::vector<uint64_t> by_b(bool descending) const {
    std::vector<uint64_t> out;
    for (const EntityId& row : rows_) out.push_back(row.sequence);
    // The sort has to be stable: rows_ is in insertion order, so rows of equal b stay in ascending
    // entity order in both directions. Descending over put_rows() gives rows 2, 5, ... 23, then 1,
    // 4, ... 22, then 0, 3, ... 24. Reversing the ascending list would turn the ties round as well
    // and be wrong.
    std::stable_sort(out.begin(), out.end(), [&](uint64_t x, uint64_t y) {
      return descending ? b_of_.at(x) > b_of_.at(y) : b_of_.at(x) < b_of_.at(y);
    });
    return out;
  }

  std::vector<uint64_t> all_rows() const {
    std::vector<uint64_t> out;
    for (const EntityId& row : rows_) out.push_back(row.sequence);
    return out;
  }

  // walk_candidates over a Graph walk that hands out `results`, under `query`'s flags; the
  // winners it kept in rank order, or the error's text.
  std::string walk_results(PreparedQuery& query, std::vector<GraphResult> results,
                           std::vector<Winner>* kept = nullptr) {
    BudgetMeter meter(budget_);
    // One frontier slot per filter of the query, so the size has to follow query.filters and not a
    // constant.
    TraversalFrontiers frontiers(query.filters.size());
    const bool descending = ranks_descending(query.order);
    // Both bounds are 100, far above the handful of results the callers pass, so no winner is cut
    // and the kept list shows the rank of every candidate. kNotDelivered says that the results
    // arrive in no useful order.
    RankingInputs inputs{.query = query,
                         .keep_bound = 100,
                         .meter = meter,
                         .descending = descending,
                         .take = 100,
                         .walk_order = WalkOrder::kNotDelivered,
                         .frontiers = frontiers,
                         .work_shape = work_shape(query),
                         .resume = std::nullopt,
                         .scalar_descending = false,
                         .ring = nullptr,
                         .winner_reserve = 100,
                         .scratch = scratch_};
    DriverCursor cursor(GraphWalk{std::move(results), 0});
    RowCursor rows(db());
    Winners winners;
    auto walked =
        walk_candidates(inputs, walk_flags(query, inputs.work_shape), cursor, rows, winners);
    // A failed walk returns here, before `kept` is written, so the caller's vector keeps what it
    // held.
    if (!walked) return walked.error().to_error().display();
    // The winners are put in rank order here, in the same direction the walk was given, so that
    // callers can compare them by position.
    sort_by_rank(winners.items, descending);
    if (kept) *kept = std::move(winners.items);
    return "walked";
  }

  // The result carries a sequence, a collection and perhaps an edge, but no cell, mapping key or
  // posting key. The driver order cases rely on that absence.
  static GraphResult reached(EntityId row, EdgeDocument edge = nullptr) {
    return GraphResult{row.sequence, row.collection, std::move(edge)};
  }

  // In insertion order, which the helpers above take as ascending entity order.
  std::vector<EntityId> rows_;
  std::map<uint64_t, int64_t> b_of_;
};

// Crosses candidate batching, projection, direction and page size. Column b has just three values
// over 25 rows, so a page usually ends inside a run of equal keys, and a resume by key alone would
// skip or repeat rows there.
TEST_F(RankAndPageTest, PagesResumeStrictlyAfterKeysSharedByManyRows) {
  put_rows();
  const std::vector<std::string> names{"a"};
  std::vector<EntityId> evens;
  for (size_t i = 0; i < rows_.size(); i += 2) evens.push_back(rows_[i]);
  // One candidate at a time from the row scan; in batches from a range walk of another index
  // under a boolean set.
  const std::vector<FilterSpec> none;
  // The range covers each a from 0 to 24, so the set alone narrows the result, to the 13 even
  // rows.
  const std::vector<FilterSpec> ranged{range(a_, incl(0), incl(100)), FilterSpec::set(evens)};
  for (const bool batched : {false, true}) {
    for (const bool projected : {false, true}) {
      for (const uint8_t descending : {0, 1}) {
        for (const uint64_t page_size : {1, 4, 10, 25, 30}) {
          SCOPED_TRACE(::testing::Message()
                       << "batched " << batched << " projected " << projected << " descending "
                       << int(descending) << " page " << page_size);
          QuerySpec s =
              spec(batched ? ranged : none, {OrderSpec::Scalar{b_, descending}}, std::nullopt,
                   batched ? DriverRequest::filter(0) : DriverRequest::entities());
          if (projected) s.projection = names;
          PreparedQuery query = prepared(s);
          // Guards the setup: if the query shape stopped choosing the intended batch mode, the
          // loop would run one path twice and still pass.
          EXPECT_EQ(walk_flags(query, work_shape(query)).batch, batched);
          std::vector<uint64_t> expected = by_b(descending);
          // The offset from the first row's sequence equals i because the rows were put one after
          // another, so an odd offset marks a row outside the set.
          if (batched)
            std::erase_if(expected, [&](uint64_t sequence) {
              return (sequence - rows_[0].sequence) % 2 != 0;
            });
          // The counter belongs to the fixture and adds up over queries, so it is cleared for each
          // combination.
          walks_ = 0;
          EXPECT_EQ(all_pages(query, page_size), expected);
          // A final walk ranks every row once; every other walk is run again per page.
          const uint64_t pages =
              std::max<uint64_t>(1, (expected.size() + page_size - 1) / page_size);
          // Thirteen rows in pages of 4 make (13 + 3) / 4 = 4 walks when projected. Without a
          // projection the first walk ranks them all and later pages are served from the carried
          // winners, so the count stays at 1.
          EXPECT_EQ(walks_, projected ? pages : 1);
        }
      }
    }
  }
}

// Follows one unprojected query through three pages, then shows the contrast with a projected one.
TEST_F(RankAndPageTest, FinalWalkServesTheRestFromCarriedWinners) {
  put_rows();
  PreparedQuery query =
      prepared(spec({}, {OrderSpec::Scalar{b_, 0}}, std::nullopt, DriverRequest::entities()));
  const std::vector<uint64_t> expected = by_b(false);
  auto first = page(query, 10);
  ASSERT_TRUE(first) << error_text(first);
  EXPECT_EQ(sequences(*first), std::vector<uint64_t>(expected.begin(), expected.begin() + 10));
  EXPECT_FALSE(first->done);
  // The walk ranked 25 rows and returned 10, so 15 winners wait in the query. They are held worst
  // first, which lets the next page take its rows from the back.
  ASSERT_EQ(query.page.carried.size(), 15u);
  EXPECT_EQ(query.page.carried.back().sequence, expected[10]);  // the next best is last
  // The source is closed once the final walk has ranked everything, as later pages do not read it.
  EXPECT_FALSE(query.page.source_open);

  auto second = page(query, 10);
  ASSERT_TRUE(second) << error_text(second);
  EXPECT_EQ(sequences(*second),
            std::vector<uint64_t>(expected.begin() + 10, expected.begin() + 20));
  // Zero candidates shows that the page came from the carried winners and not from a second walk.
  EXPECT_EQ(second->work.candidates, 0u);
  EXPECT_FALSE(second->done);
  auto third = page(query, 10);
  ASSERT_TRUE(third) << error_text(third);
  // The last 5 of the 25 rows. The page is short, and done is set on it rather than on an extra
  // empty page.
  EXPECT_EQ(sequences(*third), std::vector<uint64_t>(expected.begin() + 20, expected.end()));
  EXPECT_TRUE(third->done);
  EXPECT_EQ(walks_, 1u);

  // A walk not final keeps one lookahead winner, drops it and walks again for page two.
  const std::vector<std::string> names{"a"};
  QuerySpec s = spec({}, {OrderSpec::Scalar{b_, 0}}, std::nullopt, DriverRequest::entities());
  s.projection = names;
  PreparedQuery projected = prepared(s);
  auto page_one = page(projected, 10);
  ASSERT_TRUE(page_one) << error_text(page_one);
  EXPECT_EQ(page_one->rows.size(), 10u);
  // Order by b is not the order the entity driver delivers, so all 25 rows are examined to find
  // the best 10.
  EXPECT_EQ(page_one->work.candidates, 25u);
  EXPECT_FALSE(page_one->done);
  EXPECT_TRUE(projected.page.carried.empty());
}

// When the driver already delivers rank order, the walk can stop early. It needs one winner more
// than the page to know whether another page follows.
TEST_F(RankAndPageTest, DriverOrderedWalkStopsAfterTheLookaheadWinner) {
  put_rows();
  PreparedQuery query = prepared(spec({}, {OrderSpec::EntityId{}}));
  auto first = page(query, 10);
  ASSERT_TRUE(first) << error_text(first);
  // Ten rows for the page plus the one lookahead, out of 25 stored.
  EXPECT_EQ(first->work.candidates, 11u);
  EXPECT_FALSE(first->done);
  // Continues the same query, so all_pages() starts at the eleventh row. The joined list fails if
  // the lookahead row were lost or returned twice.
  std::vector<uint64_t> rest = all_pages(query, 10);
  std::vector<uint64_t> got = sequences(*first);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, all_rows());

  // A LIMIT below the page: the page is the limit, done, and the next call walks nothing.
  PreparedQuery limited = prepared(spec({}, {OrderSpec::EntityId{}}, 5));
  auto only = page(limited, 10);
  ASSERT_TRUE(only) << error_text(only);
  EXPECT_EQ(only->rows.size(), 5u);
  EXPECT_TRUE(only->done);
  // With the limit of 5 used up, page_bounds() leaves nothing remaining, and page() answers before
  // it builds sets or starts a walk. That is why the work compares equal to an empty QueryWork.
  auto after = page(limited, 10);
  ASSERT_TRUE(after) << error_text(after);
  EXPECT_TRUE(after->rows.empty());
  EXPECT_TRUE(after->done);
  EXPECT_EQ(after->work, QueryWork{});
}

// A backwards key walk is ordered by key but not by ascending entity within a key. It may not stop
// as soon as the page is full, because a smaller entity of the same key can still arrive.
TEST_F(RankAndPageTest, DescendingScalarWalkKeepsTheSmallestEntitiesOfTheBoundaryKey) {
  // Five rows share the top value 9; the walk delivers them in key order only.
  std::vector<EntityId> nines;
  for (int64_t i = 0; i < 12; ++i) {
    // Rows 0, 2, 4, 6 and 8 get 9. Row 10 comes after the fifth nine and gets 10 % 4 = 2, and the
    // odd rows get 1 or 3. Since i % 4 stays below 4, a 9 can come from the first branch only.
    const int64_t b = i % 2 == 0 && nines.size() < 5 ? 9 : i % 4;
    EntityId row = put("r" + std::to_string(i), i, b);
    if (b == 9) nines.push_back(row);
    rows_.push_back(row);
    b_of_[row.sequence] = b;
  }
  commit();
  PreparedQuery query =
      prepared(spec({}, {OrderSpec::Scalar{b_, 1}}, std::nullopt, DriverRequest::order()));
  // The rest of the test has meaning just for this walk order, so another choice of driver stops
  // it here.
  ASSERT_EQ(order_walk_direction(query), WalkOrder::kKeyOrderBackwards);
  auto first = page(query, 3);
  ASSERT_TRUE(first) << error_text(first);
  EXPECT_EQ(sequences(*first),
            (std::vector<uint64_t>{nines[0].sequence, nines[1].sequence, nines[2].sequence}));
  // All five of the boundary key, then the first candidate of a lower key ends the walk.
  EXPECT_EQ(first->work.candidates, 6u);
  // The first page is saved before all_pages() moves the query on. The remaining nine rows start
  // with the other two nines, so the resume falls inside the boundary key.
  std::vector<uint64_t> got = sequences(*first);
  std::vector<uint64_t> rest = all_pages(query, 3);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, by_b(true));
}

// Rows with no value for the order key are left out under text and distance orders, but come last
// under the exact vector order.
TEST_F(RankAndPageTest, OrdersDropOrTrailRowsWithoutTheirValue) {
  put_rows();
  // This row and the next have a field a and nothing else: no nick, point or vector. Their values
  // 3 and 4 lie inside the later range filter, so they do reach the vector ranking as candidates.
  EntityId bare = put_doc("bare", JsonValue::object({{"a", JsonValue(int64_t{3})}}));
  EntityId later = put_doc("later", JsonValue::object({{"a", JsonValue(int64_t{4})}}));
  commit();
  std::vector<uint64_t> evens;
  for (size_t i = 0; i < rows_.size(); i += 2) evens.push_back(rows_[i].sequence);

  // BM25 over every row: only the rows the text matches, all scoring alike, in entity order.
  PreparedQuery bm25 = prepared(spec({}, {OrderSpec::Bm25{nick_, "cat", TextMode::Any}},
                                     std::nullopt, DriverRequest::entities()));
  EXPECT_EQ(all_pages(bm25, 4), evens);

  // Distance from (0, 0): nearest first; the rows without a point are no rows of the page.
  PreparedQuery near = prepared(
      spec({}, {OrderSpec::Distance{loc_, 0, 0, 0}}, std::nullopt, DriverRequest::entities()));
  // Points lie on the diagonal (i, i), so distance from the origin grows with i and the expected
  // order is plain entity order.
  EXPECT_EQ(all_pages(near, 7), all_rows());

  // Exact vector distance to (1, 12, 0.5) under a range driver: nearest a first, ties by
  // entity, then the rows without a vector in entity order.
  const std::vector<FilterSpec> filters{range(a_, incl(0), incl(100))};
  std::vector<uint64_t> expected = all_rows();
  std::stable_sort(expected.begin(), expected.end(), [&](uint64_t x, uint64_t y) {
    // Distance in steps of a from row 12, giving 12, 11, 13, 10, 14 and so on. The cast to a
    // signed type comes before the subtraction of 12, as an unsigned difference would wrap for the
    // rows below it.
    auto gap = [&](uint64_t s) { return std::abs(int64_t(s - rows_[0].sequence) - 12); };
    return gap(x) < gap(y);
  });
  expected.push_back(bare.sequence);
  expected.push_back(later.sequence);
  // With pages of 2, the thirteenth page holds row 24, the last with a vector, and then `bare`.
  // The fourteenth must therefore resume after a row that has no distance. A page of 30 takes all
  // 27 rows at once as the control.
  for (const uint64_t page_size : {2, 30}) {
    PreparedQuery exact = prepared(spec(filters, {OrderSpec::ExactVector{exact_, {1, 12, 0.5}, 1}},
                                        std::nullopt, DriverRequest::filter(0)));
    EXPECT_EQ(all_pages(exact, page_size), expected) << "page " << page_size;
  }
}

// A geometry walk delivers a row at its first matching cell only; across pages the rows it
// delivered stay delivered, except those that ranked after their page.
TEST_F(RankAndPageTest, GeometryDriverOrderDeliversEveryRowOnceAcrossPages) {
  // Builds a GeoJSON polygon, whose ring has to close: the first corner is repeated as the fifth
  // position.
  auto square = [](double x, double y, double side) {
    auto at = [](double lon, double lat) {
      return JsonValue::array({JsonValue(lon), JsonValue(lat)});
    };
    return JsonValue::object(
        {{"type", JsonValue("Polygon")},
         {"coordinates",
          JsonValue::array({JsonValue::array(
              {at(x, y), at(x + side, y), at(x + side, y + side), at(x, y + side), at(x, y)})})}});
  };
  // A grid of four columns and three rows, since i / 4 is an integer division. Sides are 1.0, 1.3
  // or 1.6, below the 1.9 spacing, so the squares stay apart.
  for (int i = 0; i < 12; ++i)
    put_doc("g" + std::to_string(i),
            JsonValue::object({{"area", square(i % 4 * 1.9, i / 4 * 1.9, 1.0 + 0.3 * (i % 3))}}));
  commit();
  // The squares reach at most 5.7 + 1.6 = 7.3 on an axis, so this polygon contains all twelve and
  // the filter drops none.
  const std::vector<FilterSpec> filters{FilterSpec::geometry(
      area_, GeometryPredicate::of(GeometryPredicate::Kind::Intersects,
                                   Geometry{Geometry::Polygon{
                                       {{{-1, -1}, {20, -1}, {20, 20}, {-1, 20}, {-1, -1}}}}}))};
  // Prepares anew for each run, because the record of delivered rows has to start empty.
  auto query = [&] {
    return prepared(spec(filters, {OrderSpec::Driver{}}, std::nullopt, DriverRequest::filter(0)));
  };
  PreparedQuery whole = query();
  ASSERT_EQ(whole.driver.kind(), CandidateDriverKind::Geometry);
  // The order of cells is not something the test can compute, so one page large enough for
  // everything supplies the reference. The size check below ties it to the twelve stored rows.
  const std::vector<uint64_t> expected = all_pages(whole, 100);
  EXPECT_EQ(expected.size(), 12u);
  for (const uint64_t page_size : {1, 5}) {
    PreparedQuery paged = query();
    EXPECT_EQ(all_pages(paged, page_size), expected) << "page " << page_size;
  }
}

// Only rows 1 and 5 have a finite number under "w". The other six must follow them in both
// directions, in entity order.
TEST_F(RankAndPageTest, EdgePropertiesThatAreNoFiniteNumberRankLast) {
  put_rows();
  auto edge = [](JsonValue doc) { return std::make_shared<const JsonValue>(std::move(doc)); };
  auto w = [&](JsonValue value) { return edge(JsonValue::object({{"w", std::move(value)}})); };
  // The unusable cases in turn: a string, a boolean, no edge document, a JSON null, a document
  // that is an array, and an object without the property. The integer -1 next to 2.5 shows that
  // integers and doubles share one order.
  std::vector<GraphResult> results{
      reached(rows_[0], w(JsonValue("heavy"))),
      reached(rows_[1], w(JsonValue(2.5))),
      reached(rows_[2], w(JsonValue(true))),
      reached(rows_[3], nullptr),
      reached(rows_[4], w(JsonValue())),
      reached(rows_[5], w(JsonValue(int64_t{-1}))),
      reached(rows_[6], edge(JsonValue::array({JsonValue(1.0)}))),
      reached(rows_[7], edge(JsonValue::object({{"v", JsonValue(1.0)}})))};
  const std::vector<uint64_t> last{rows_[0].sequence, rows_[2].sequence, rows_[3].sequence,
                                   rows_[4].sequence, rows_[6].sequence, rows_[7].sequence};
  for (const bool descending : {false, true}) {
    PreparedQuery query = prepared(spec({}));
    // Set directly on the prepared query, and before walk_results(), which derives its direction
    // and flags from this order.
    query.order.data = QueryOrder::Edge{"w", descending};
    std::vector<Winner> kept;
    ASSERT_EQ(walk_results(query, results, &kept), "walked");
    std::vector<uint64_t> got;
    for (const Winner& winner : kept) got.push_back(winner.sequence);
    std::vector<uint64_t> expected{rows_[5].sequence, rows_[1].sequence};
    // Only the two numeric rows change places. The tail is the same in both directions, so
    // descending is not the ascending list reversed.
    if (descending) std::swap(expected[0], expected[1]);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(got, expected) << "descending " << descending;
  }
}

// Each candidate here is one that the query's own driver would not hand out, and the walk must
// report corruption rather than skip it or rank it without a key.
TEST_F(RankAndPageTest, CandidatesTheWalkCannotRankFailThePage) {
  put_rows();
  const CollectionId other = create("other", {LayoutField{"a", Kind{Kind::Int}}});
  PreparedQuery by_entity = prepared(spec({}));
  // The first candidate is valid, so the check has to hold for every candidate and not just at the
  // start of the walk.
  EXPECT_EQ(walk_results(by_entity, {reached(rows_[0]), reached(EntityId{other, 1})}),
            "Corrupt(\"query driver crossed collection boundary\")");

  PreparedQuery by_b =
      prepared(spec({}, {OrderSpec::Scalar{b_, 0}}, std::nullopt, DriverRequest::entities()));
  // A sequence 100 past the last row put, in the right collection. Ranking by b has to load the
  // row, and the load finds nothing.
  EXPECT_EQ(walk_results(by_b, {reached(EntityId{places_, rows_.back().sequence + 100})}),
            "Corrupt(\"query candidate points to a missing entity\")");

  // A driver order whose candidates lack the walk's locator.
  const std::vector<FilterSpec> near{FilterSpec::point(loc_, PointFilter::bbox(-1, 30, -1, 30))};
  // The row exists and its collection matches, here and in the next two cases. What fails is the
  // driver order, which needs the position the walk found the row at, and a graph result has none.
  PreparedQuery by_cell =
      prepared(spec(near, {OrderSpec::Driver{}}, std::nullopt, DriverRequest::filter(0)));
  EXPECT_EQ(walk_results(by_cell, {reached(rows_[0])}),
            "Corrupt(\"driver order lost its spatial cell\")");
  PreparedQuery by_key =
      prepared(spec({}, {OrderSpec::Driver{}}, std::nullopt, DriverRequest::keys()));
  EXPECT_EQ(walk_results(by_key, {reached(rows_[0])}),
            "Corrupt(\"driver order lost its mapping key\")");
  PreparedQuery by_posting = prepared(spec({range(a_, incl(0), incl(30))}, {OrderSpec::Driver{}},
                                           std::nullopt, DriverRequest::filter(0)));
  EXPECT_EQ(walk_results(by_posting, {reached(rows_[0])}),
            "Corrupt(\"driver order lost its scalar posting key\")");
}

// Calls rank_and_page() directly, because page() returns its own empty answer when nothing remains
// and would not reach this case.
TEST_F(RankAndPageTest, KeepBoundZeroKeepsNoWinner) {
  put_rows();
  PreparedQuery query =
      prepared(spec({}, {OrderSpec::Scalar{b_, 0}}, std::nullopt, DriverRequest::entities()));
  BudgetMeter meter(budget_);
  TraversalFrontiers frontiers(0);
  RankingInputs inputs{.query = query,
                       .keep_bound = 0,
                       .meter = meter,
                       .descending = false,
                       .take = 0,
                       .walk_order = WalkOrder::kNotDelivered,
                       .frontiers = frontiers,
                       .work_shape = work_shape(query),
                       .resume = std::nullopt,
                       .scalar_descending = false,
                       .ring = nullptr,
                       .winner_reserve = 0,
                       .scratch = scratch_};
  auto answer = rank_and_page(inputs);
  ASSERT_TRUE(answer) << error_text(answer);
  EXPECT_TRUE(answer->rows.empty());
  EXPECT_TRUE(answer->done);
  // An empty page has no last row to resume after, so the query must stay without a resume key.
  EXPECT_FALSE(query.page.resume.has_value());
  EXPECT_TRUE(query.page.carried.empty());
}

TEST_F(RankAndPageTest, CandidateLimitRefusesTheNextCandidateAndKeepsTheCount) {
  put_rows();
  PreparedQuery query =
      prepared(spec({}, {OrderSpec::Scalar{b_, 0}}, std::nullopt, DriverRequest::entities()));
  // Lowered before the meter is built from it. GoogleTest creates a new fixture object for each
  // test, so the change does not reach other tests.
  budget_.candidates = 7;
  BudgetMeter meter(budget_);
  auto answer = page(query, 10, meter);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(answer.error().resource(), BudgetResource::Candidates);
  EXPECT_EQ(answer.error().limit(), 7u);
  // The eighth candidate is refused before it is counted: the error reports 8 attempted, while the
  // meter stays at 7.
  EXPECT_EQ(answer.error().attempted(), 8u);
  EXPECT_EQ(meter.work().candidates, 7u);
  EXPECT_FALSE(query.page.resume.has_value());
}

// A page that fails at assembly or booking changes nothing a retry reads, and the retry
// returns the page a run without the failure returns.
TEST_F(RankAndPageTest, FailedPageLeavesTheContinuationAsItWas) {
  put_rows();
  const std::vector<uint64_t> expected = by_b(false);
  const std::vector<std::string> names{"a"};
  // A budget with the output limit alone reduced, so ranking completes and the failure comes when
  // rows are written out.
  auto tight = [&](uint64_t output_bytes) {
    QueryBudget budget;
    budget.output_bytes = output_bytes;
    return budget;
  };
  for (const bool projected : {false, true}) {
    SCOPED_TRACE(projected ? "projected" : "final walk");
    QuerySpec s = spec({}, {OrderSpec::Scalar{b_, 0}}, std::nullopt, DriverRequest::entities());
    if (projected) s.projection = names;
    PreparedQuery query = prepared(s);
    // The first page fails on its output bytes, then succeeds.
    BudgetMeter small(tight(20));
    auto refused = page(query, 10, small);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().resource(), BudgetResource::OutputBytes);
    EXPECT_FALSE(query.page.resume.has_value());
    EXPECT_EQ(query.page.rows_output, 0u);
    EXPECT_TRUE(query.page.carried.empty());
    // The same query object is used again. An equal first page shows that the refused attempt left
    // no winners or resume key behind.
    auto first = page(query, 10);
    ASSERT_TRUE(first) << error_text(first);
    EXPECT_EQ(sequences(*first), std::vector<uint64_t>(expected.begin(), expected.begin() + 10));
    if (projected) {
      // A continuing page fails the same way and leaves the resume key where it was.
      const ResumeKey resume = *query.page.resume;
      BudgetMeter again(tight(20));
      ASSERT_FALSE(page(query, 10, again));
      // Had the failed page moved the resume key, the retry would skip rows 11 to 20 of the order.
      EXPECT_EQ(query.page.resume->sequence, resume.sequence);
      EXPECT_EQ(query.page.rows_output, 10u);
      auto second = page(query, 10);
      ASSERT_TRUE(second) << error_text(second);
      EXPECT_EQ(sequences(*second),
                std::vector<uint64_t>(expected.begin() + 10, expected.begin() + 20));
    } else {
      // The carried winners are stored once the page succeeds: 25 ranked less 10 returned.
      EXPECT_EQ(query.page.carried.size(), 15u);
    }
  }

  // Booking fails when the rows returned would pass u64; the carried winners are not stored.
  PreparedQuery query =
      prepared(spec({}, {OrderSpec::Scalar{b_, 0}}, std::nullopt, DriverRequest::entities()));
  // Leaves room for 3 more rows, so adding a page of 10 would overflow the counter.
  query.page.rows_output = std::numeric_limits<uint64_t>::max() - 3;
  EXPECT_EQ(error_text(page(query, 10)), "InvalidInput(\"query total output overflow\")");
  // The walk had 15 spare winners at this point. Storing them before the booking check would make
  // the next call continue from a page the caller did not receive.
  EXPECT_TRUE(query.page.carried.empty());
  EXPECT_FALSE(query.page.source_open);
  EXPECT_FALSE(query.page.resume.has_value());
}

}  // namespace rank_and_page_test
}  // namespace zorvial::engine::testing
