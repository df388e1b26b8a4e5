// The vector paths of a ranked page: the exact page walk with its tail of rows without a
// vector, the quantized search (with and without the membership prefilter), the Vamana
// search, and the filtered shortlist over another driver, Vamana orders included. A page is
// booked here as page emission books it (sorted, cut at `take`, resume at its last row), so
// the paths are followed across pages.
#include "core/engine/src/query/exec/rank/vector_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/src/query/exec/rank/approximate_page.h"
#include "core/engine/src/query/exec/rank/exact_vector_page.h"
#include "core/engine/src/query/exec/rank/filtered_shortlist.h"
#include "core/engine/src/query/exec/rank/ranking_callbacks.h"
#include "core/engine/src/query/membership/membership_build.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {
namespace vector_paths_test {

using Kind_ = RankKey::Kind;
// Both order builders pass this metric, and book() checks ranks as squared differences, so the two
// have to change together.
constexpr uint8_t kL2 = 1;

// A row of a page: the key kind and the row's a value.
using Row = std::pair<Kind_, int64_t>;

std::string shown(const QueryError& error) { return error.to_error().display(); }

// The embeddings lie on a line: rows hold [1, a, 0.5] and queries [1, x, 0.5], so lanes 0 and 2
// cancel and the squared distance is (a - x)^2. Expected pages can thus be read off from a. A test
// loads rows, sets x_, prepares a query and passes the winners to book, which moves the query on
// to its next page.
class VectorPathTest : public QueryFixture {
 protected:
  // Row "r{a}": a, b = a % 3 and, with `vector`, emb [1, a, 0.5]; its sequence is remembered.
  void row(int64_t a, bool vector = true) {
    const JsonValue emb = JsonValue::array({JsonValue(1.0), JsonValue(double(a)), JsonValue(0.5)});
    JsonValue doc =
        vector ? JsonValue::object({{"a", JsonValue(a)}, {"b", JsonValue(a % 3)}, {"emb", emb}})
               : JsonValue::object({{"a", JsonValue(a)}, {"b", JsonValue(a % 3)}});
    auto put = put_entry(db(), places_, "r" + std::to_string(a), doc);
    ASSERT_TRUE(put) << put.error().display();
    // book turns sequences back into a through this map, and its at() throws for a row that was
    // not put here.
    a_of_[put->sequence] = a;
  }
  void rows(int64_t count) {
    for (int64_t a = 0; a < count; ++a) row(a);
    commit();
  }

  // Prepares the query and builds its membership sets before handing it out, as the prefilter
  // needs them. The building is charged to a meter of its own, so meter_ holds only the work of
  // the path under test.
  PreparedQuery prepared(const std::vector<FilterSpec>& filters, OrderSpec order,
                         DriverRequest driver = DriverRequest::automatic()) {
    auto q = prepare(spec(filters, std::move(order), std::nullopt, driver));
    EXPECT_TRUE(q) << refusal(q);
    BudgetMeter meter{QueryBudget{}};
    auto built = build_membership_sets(*q, meter);
    EXPECT_TRUE(built) << shown(built.error());
    return std::move(*q);
  }
  // Being static, this cannot see exact_. The caller has to set the index in the returned order
  // before preparing it.
  static OrderSpec exact(double x) {
    return {OrderSpec::ExactVector{IndexId{}, {1, float(x), 0.5}, kL2}};
  }
  OrderSpec approximate(IndexId index, uint64_t ef, double x) {
    return {OrderSpec::ApproximateVector{index, ef, {1, float(x), 0.5}, kL2}};
  }

  // The inputs refer to q and meter_ and do not copy them: tests change q.page.resume or q.order
  // after this call and the path sees the change, and its charges appear in meter_.
  RankingInputs inputs(PreparedQuery& q, uint64_t keep_bound, uint64_t reserve) {
    return RankingInputs{
        q,     keep_bound, meter_,  false,   reserve, WalkOrder::kNotDelivered, {}, 0, std::nullopt,
        false, nullptr,    reserve, scratch_};
  }

  // Books one page as page emission does: page order, the first `take`, resume at the last.
  std::vector<Row> book(PreparedQuery& q, Winners winners, uint64_t take) {
    // Sorting has to come before the cut, or resize could drop a nearer row in favour of a farther
    // one.
    sort_by_rank(winners.items, false);
    if (winners.items.size() > take) winners.items.resize(take);
    std::vector<Row> page;
    for (const Winner& w : winners.items) {
      EXPECT_EQ(w.collection, places_);
      if (w.key.kind == Kind_::Distance) {
        // The expected distance comes from a alone. Missing rows have no distance and skip this
        // check.
        const double d = double(a_of_.at(w.sequence)) - x_;
        EXPECT_NEAR(w.key.number, d * d, 1e-9) << "ranked by its exact distance";
      }
      page.emplace_back(w.key.kind, a_of_.at(w.sequence));
    }
    // An empty page leaves the old resume key in place, so asking again continues from the same
    // row and does not start over.
    if (!winners.items.empty()) q.page.resume = resume_key_of(winners.items.back());
    return page;
  }

  // The page of the filtered shortlist over the query's own driver.
  QResult<std::vector<Row>> shortlist_page(PreparedQuery& q, uint64_t reserve) {
    // A new cursor is opened for each page, so the position between pages lives in q.page.resume
    // alone. ZV_TRY returns early on an error, and then neither report_ nor the resume key
    // changes.
    DriverCursor cursor = ZV_TRY(open_query_driver(q, DriverOpenOptions{}));
    RowCursor rows(db());
    Winners winners;
    RankingInputs in = inputs(q, reserve, reserve);
    report_ = ZV_TRY(shortlist_and_rerank(in, cursor, rows, winners));
    return book(q, std::move(winners), reserve);
  }

  // The query's second lane, as the query holds it.
  void set_x(double x) { x_ = double(float(x)); }

  std::map<uint64_t, int64_t> a_of_;
  // Has to match the x given to the order, rounded through float as the query's lane is. For 20.3
  // that rounding shifts the squared distance by more than the 1e-9 that book allows.
  double x_ = 0;
  // Members are initialised in the order of declaration, so this has to stay above meter_, which
  // is built from it. Tests that tighten the budget then assign a new meter.
  QueryBudget budget_;
  BudgetMeter meter_{budget_};
  FilterScratch scratch_;
  ApproximationReport report_;
};

// Lists the rows in page order, so comparing with a booked page checks the order as well as the
// members.
std::vector<Row> distances(std::initializer_list<int64_t> as) {
  std::vector<Row> out;
  for (int64_t a : as) out.emplace_back(Kind_::Distance, a);
  return out;
}
std::vector<Row> missing(std::initializer_list<int64_t> as) {
  std::vector<Row> out;
  for (int64_t a : as) out.emplace_back(Kind_::Missing, a);
  return out;
}
std::vector<Row> joined(std::vector<Row> a, const std::vector<Row>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ten rows, a vector on a = 2, 5 and 8 only.
TEST_F(VectorPathTest, ExactPagesListTheRowsWithoutAVectorAfterTheScoredOnes) {
  for (int64_t a = 0; a < 10; ++a) row(a, a == 2 || a == 5 || a == 8);
  commit();
  set_x(5);
  OrderSpec order = exact(5);
  // exact() leaves the index unset, and the order has to name one before it is prepared.
  std::get<OrderSpec::ExactVector>(order.data).index = exact_;
  PreparedQuery q = prepared({}, order);

  // The bound of 5 keeps one row more than the page of 4. The path finds 5, 2, 8, 0 and 1; book
  // cuts off 1, which then opens the second page.
  RankingInputs first = inputs(q, 5, 5);
  auto page1 = exact_vector_winners(first);
  ASSERT_TRUE(page1) << shown(page1.error());
  // An exact page estimates nothing, so it carries no approximation report.
  EXPECT_FALSE(page1->approximation);
  // 2 and 8 tie at distance 9: the smaller sequence first.
  EXPECT_EQ(book(q, std::move(page1->winners), 4), joined(distances({5, 2, 8}), missing({0})));

  // The next page continues after a Missing row: no vector is scored.
  meter_ = BudgetMeter(budget_);
  RankingInputs second = inputs(q, 5, 5);
  auto page2 = exact_vector_winners(second);
  ASSERT_TRUE(page2) << shown(page2.error());
  EXPECT_EQ(book(q, std::move(page2->winners), 4), missing({1, 3, 4, 6}));
  EXPECT_EQ(meter_.work().vector_sidecars, 0u);
  EXPECT_EQ(meter_.work().vector_lanes, 0u);
  // The walk starts after row 0 and ends when it holds five rows without a vector: 1, 3, 4, 6 and
  // 7. Rows 2 and 5 are read on the way and passed over, since they have vectors.
  EXPECT_EQ(meter_.work().primary_reads, 7u);  // rows 1 to 7

  RankingInputs third = inputs(q, 5, 5);
  auto page3 = exact_vector_winners(third);
  ASSERT_TRUE(page3);
  // Row 8 has a vector and was listed on the first page, so 7 and 9 are all that is left and the
  // page comes out short.
  EXPECT_EQ(book(q, std::move(page3->winners), 4), missing({7, 9}));

  // From a Score resume key: the scored rows after it, then the tail from the first row.
  RankingInputs resumed = inputs(q, 3, 3);
  // Sequences start at 1, so sequence 3 is the row a = 2. Row 8 has the same distance 9.0 and a
  // larger sequence, so it comes after this key, while row 5 at distance 0 lies before it.
  Winner at_two = distance_winner(VectorCandidate{EntityId{places_, 3}, 9.0});
  q.page.resume = resume_key_of(at_two);
  auto page = exact_vector_winners(resumed);
  ASSERT_TRUE(page);
  EXPECT_EQ(book(q, std::move(page->winners), 3), joined(distances({8}), missing({0, 1})));

  // A bound of 0 gives no rows here, whereas the quantized and Vamana searches still look for one.
  RankingInputs none = inputs(q, 0, 0);
  q.page.resume.reset();
  auto empty = exact_vector_winners(none);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->winners.empty());
}

TEST_F(VectorPathTest, ExactPagesRefuseAResumeKeyOfAnotherKindAndABadDescriptor) {
  rows(3);
  OrderSpec order = exact(1);
  std::get<OrderSpec::ExactVector>(order.data).index = exact_;
  PreparedQuery q = prepared({}, order);
  // A key of the Scalar kind has no place in an order by distance, so the page is refused and does
  // not start again from the top.
  Winner scalar;
  scalar.key.kind = Kind_::Scalar;
  q.page.resume = resume_key_of(scalar);
  RankingInputs in = inputs(q, 5, 5);
  auto refused = exact_vector_winners(in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(shown(refused.error()), Error::corrupt("vector page cursor is not a score").display());

  // The query still holds the scalar resume key. Getting the descriptor's error and not the
  // cursor's shows that the descriptor is checked first.
  std::get<QueryOrder::ExactVector>(q.order.data).index.family = IndexFamily::QuantizedVector;
  auto bad = exact_vector_winners(in);
  ASSERT_FALSE(bad);
  EXPECT_EQ(shown(bad.error()), Error::corrupt("exact vector descriptor family/kind").display());
}

// Takes both approximate indexes through the same steps: a first page, the page after it, a bound
// of 0 and a resume key of the wrong kind.
TEST_F(VectorPathTest, SearchPagesHoldAtMostEfRowsRankedByExactDistance) {
  rows(40);
  // No two rows are equally far from 20.3, so the order is unambiguous: 20 at 0.3, 21 at 0.7, 19
  // at 1.3.
  set_x(20.3);
  for (IndexId index : {quantized_, vamana_}) {
    SCOPED_TRACE(index.value);
    PreparedQuery q = prepared({}, approximate(index, 10, 20.3));
    // The bound of 100 exceeds the 40 rows, so a page of 10 can only be the effect of ef.
    RankingInputs in = inputs(q, 100, 100);
    auto found =
        index == quantized_ ? quantized_search_winners(in, nullptr) : vamana_search_winners(in);
    ASSERT_TRUE(found) << shown(found.error());
    ASSERT_TRUE(found->approximation);
    EXPECT_EQ(found->approximation->ef, 10u);
    EXPECT_LE(found->approximation->reranked, 10u);
    // One sidecar is read for each reranked row. This equality needs a meter without earlier
    // charges, which is why the loop body ends by assigning a new one.
    EXPECT_EQ(meter_.work().vector_sidecars, found->approximation->reranked);
    const std::vector<Row> page = book(q, std::move(found->winners), 100);
    ASSERT_EQ(page.size(), 10u);
    EXPECT_EQ(page.front(), Row(Kind_::Distance, 20));

    // The next page: rows strictly after the last one, again at most ef.
    RankingInputs next = inputs(q, 100, 100);
    auto after =
        index == quantized_ ? quantized_search_winners(next, nullptr) : vamana_search_winners(next);
    ASSERT_TRUE(after) << shown(after.error());
    const std::vector<Row> page2 = book(q, std::move(after->winners), 100);
    EXPECT_LE(page2.size(), 10u);
    for (const Row& r : page2)
      EXPECT_GT(std::abs(r.second - 20.3), std::abs(page.back().second - 20.3) - 1e-9);

    // keep_bound 0 still searches for one row.
    q.page.resume.reset();
    RankingInputs zero = inputs(q, 0, 0);
    auto one =
        index == quantized_ ? quantized_search_winners(zero, nullptr) : vamana_search_winners(zero);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->winners.size(), 1u);

    // The exact page accepts a Missing key because it has a tail of rows without a vector. Both
    // searches refuse it.
    q.page.resume = resume_key_of(missing_winner(EntityId{places_, 1}));
    auto refused =
        index == quantized_ ? quantized_search_winners(zero, nullptr) : vamana_search_winners(zero);
    ASSERT_FALSE(refused);
    EXPECT_EQ(shown(refused.error()),
              Error::corrupt("vector page cursor is not a score").display());
    meter_ = BudgetMeter(budget_);
  }
}

TEST_F(VectorPathTest, ASearchBudgetRefusalIsTheResourceThatRanOut) {
  rows(40);
  PreparedQuery q = prepared({}, approximate(vamana_, 10, 3));
  // Enough for six vectors of three lanes, too little for a search with ef 10 over 40 rows.
  budget_.vector_lanes = 20;
  meter_ = BudgetMeter(budget_);
  RankingInputs in = inputs(q, 10, 10);
  auto refused = vamana_search_winners(in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::VectorLanes);
  // A charge that would pass the limit is not booked, so the count cannot exceed 20 even though
  // the search was under way.
  EXPECT_LE(meter_.work().vector_lanes, 20u);
}

TEST_F(VectorPathTest, APrefilteredQuantizedSearchScoresOnlyTheMembers) {
  rows(40);
  // The query lies at 3, outside the filter's range of 10 to 19. The nearest members are therefore
  // 10, 11 and 12, and the rows close to 3 must not appear.
  set_x(3);
  PreparedQuery q = prepared({range(a_, incl(10), incl(19))}, approximate(quantized_, 64, 3),
                             DriverRequest::order());
  // Makes sure that the order itself drives the query; with the filter as driver this would be a
  // different path.
  ASSERT_EQ(q.driver.kind(), CandidateDriverKind::QuantizedVector);
  const std::optional<MembershipPrefilter> prefilter = membership_prefilter(q);
  ASSERT_TRUE(prefilter);
  EXPECT_EQ(prefilter->size(), 1u);
  RankingInputs in = inputs(q, 3, 3);
  auto found = quantized_search_winners(in, &*prefilter);
  ASSERT_TRUE(found) << shown(found.error());
  EXPECT_EQ(book(q, std::move(found->winners), 3), distances({10, 11, 12}));
  // An ef of 64 takes in all ten members, so ten are reranked though the page keeps three. Scoring
  // all 40 rows would cost 120 lanes before any rerank, against the 60 in total below.
  EXPECT_EQ(found->approximation->reranked, 10u);
  EXPECT_EQ(meter_.work().vector_lanes, 3u * 10 + 3u * 10);  // scored, then reranked

  // An unbuilt set or another filter kind leaves the query to the driver's walk.
  PreparedQuery other = prepared({FilterSpec::json_eq("zz", JsonValue("x"))},
                                 approximate(quantized_, 64, 3), DriverRequest::order());
  EXPECT_FALSE(membership_prefilter(other));
  RankingInputs walked = inputs(other, 3, 3);
  EXPECT_FALSE(rank_vector_path(walked));
}

// The filtered shortlist over a Vamana order: the order's own graph walk as driver, and a
// scalar driver whose candidates' node records are read from the store. Never Corrupt.
TEST_F(VectorPathTest, AFilteredVamanaOrderShortlistsFromNodeRecords) {
  rows(40);
  set_x(20.3);
  for (DriverRequest driver : {DriverRequest::order(), DriverRequest::filter(0)}) {
    PreparedQuery q = prepared({eq(b_, 1)}, approximate(vamana_, 3, 20.3), driver);
    ASSERT_EQ(q.driver.kind(), driver.kind == DriverRequest::Kind::Order
                                   ? CandidateDriverKind::VamanaVector
                                   : CandidateDriverKind::Scalar);
    // The dispatcher has no path for a filtered Vamana order and answers with nothing, so the
    // shortlist is called directly through shortlist_page.
    RankingInputs dispatch = inputs(q, 2, 2);
    EXPECT_FALSE(rank_vector_path(dispatch));
    // b = 1 holds a = 1, 4, ..., 37: the three nearest 20.3 are 19, 22 and 16; ef 3 caps
    // every page together.
    auto page1 = shortlist_page(q, 2);
    ASSERT_TRUE(page1) << shown(page1.error());
    // The distances to 20.3 are 1.3 for 19, 1.7 for 22 and 4.3 for 16, so the page of two ends
    // before 16.
    EXPECT_EQ(*page1, distances({19, 22}));
    // 13 equals the number of rows with b = 1, namely 1, 4, and so on up to 37. The report is the
    // same for both drivers.
    EXPECT_EQ(report_,
              (ApproximationReport{ApproximationReport::Algorithm::SymmetricInt8ScanV1, 3, 13, 3}));
    auto page2 = shortlist_page(q, 2);
    ASSERT_TRUE(page2) << shown(page2.error());
    // Row 25 would be next, at 4.7, but the three rows that ef allows are used up after 16. That
    // leaves one row here and an empty third page.
    EXPECT_EQ(*page2, distances({16}));
    auto page3 = shortlist_page(q, 2);
    ASSERT_TRUE(page3) << shown(page3.error());
    EXPECT_TRUE(page3->empty());
  }
}

// Each case changes one stored record of the row a = 4. The query lies exactly there, so the row
// is sure to be among the four that are reranked, where the comparison with the stored vector
// takes place.
TEST_F(VectorPathTest, TheShortlistProvesEveryEntryAgainstItsStoredVector) {
  rows(12);
  set_x(4);
  struct Case {
    IndexId index;
    bool drop_sidecar;
    const char* reason;
  };
  const Case cases[] = {
      {quantized_, false, "quantized vector entry differs from authoritative sidecar"},
      {vamana_, false, "vamana node head differs from authoritative sidecar"},
      {quantized_, true, "quantized vector locator points to missing sidecar"},
      {vamana_, true, "vamana node locator points to missing sidecar"},
  };
  // Searches by value, because a_of_ maps from sequence to a.
  const uint64_t sequence = [&] {
    for (auto [seq, a] : a_of_)
      if (a == 4) return seq;
    return uint64_t{0};
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Key key = c.index == quantized_ ? quantized_entry_key(c.index, sequence)
                                          : vamana_node_key(c.index, sequence);
    // The locator in the exact index holds the column ordinal in bytes 4 and 5. The sidecar key
    // needs it, and reading it avoids fixing the ordinal here.
    const Key locator = exact_locator_key(exact_, sequence);
    const std::vector<uint8_t> at = *db().store().main_get(kernel::Bytes(locator)).value();
    const Key sidecar =
        vector_sidecar_key(EntityId{places_, sequence}, kernel::load_be<uint16_t>(at.data() + 4));
    // Both records are copied before either is changed, because the end of the loop writes them
    // back.
    const std::vector<uint8_t> entry = *db().store().main_get(kernel::Bytes(key)).value();
    const std::vector<uint8_t> vector = *db().store().main_get(kernel::Bytes(sidecar)).value();
    if (c.drop_sidecar) {
      ASSERT_TRUE(db().store().main_remove(kernel::Bytes(sidecar)));
    } else {
      std::vector<uint8_t> longer = entry;
      // One added byte is enough: the bytes already there stay as they were, and the record is
      // still reported as different.
      longer.push_back(0);
      ASSERT_TRUE(db().store().main_put(kernel::Bytes(key), kernel::Bytes(longer)));
    }
    // The range admits all twelve rows, so the filter serves as the driver and removes nothing.
    PreparedQuery q = prepared({range(a_, incl(0), incl(11))}, approximate(c.index, 4, 4),
                               DriverRequest::filter(0));
    auto failed = shortlist_page(q, 4);
    ASSERT_FALSE(failed);
    EXPECT_EQ(shown(failed.error()), Error::corrupt(c.reason).display());
    // Writes back both records whichever was changed, since the next case uses the same row.
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(key), kernel::Bytes(entry)));
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(sidecar), kernel::Bytes(vector)));
  }
}

TEST_F(VectorPathTest, TheShortlistChargesLanesBeforeItScores) {
  rows(5);
  budget_.vector_lanes = 2;  // below the dimension, 3
  meter_ = BudgetMeter(budget_);
  PreparedQuery q = prepared({eq(b_, 1)}, approximate(quantized_, 4, 1), DriverRequest::filter(0));
  auto refused = shortlist_page(q, 4);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(refused.error().resource(), BudgetResource::VectorLanes);
  // The first vector asks for 3 lanes against a limit of 2. The charge is refused as a whole
  // before any scoring, so the lane count below stays at 0 and not at 2.
  EXPECT_EQ(refused.error().limit(), 2u);
  EXPECT_EQ(refused.error().attempted(), 3u);
  EXPECT_EQ(meter_.work().vector_lanes, 0u);
}

}  // namespace vector_paths_test
}  // namespace zorvial::engine::testing
