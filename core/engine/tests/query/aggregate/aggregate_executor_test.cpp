#include "core/engine/src/query/aggregate/aggregate_executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/edge_records.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/query/explain/aggregate_explain.h"
#include "core/engine/tests/query/aggregate_fixture.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine::testing {
namespace aggregate_executor_test {

using K = AccumulatorKind;
using Shape = AggregateShape;

class AggregateExecutorTest : public AggregateFixture {
 protected:
  std::vector<AggregateRow> run(AggregatePlan& p) {
    auto rows = execute_aggregate(all_columns(p), GroupKeyRendering::Integer, p);
    EXPECT_TRUE(rows) << rows.error().display();
    return rows ? *rows : std::vector<AggregateRow>{};
  }
  // `s` driven by the walk of its order (the group key's index) instead of the automatic
  // choice, which scans every row in storage order when each row is read anyway.
  static AggregateSpec driven_by_key(AggregateSpec s) {
    s.driver_request = DriverRequest::order();
    return s;
  }
  void put_distinct(int64_t n) {
    for (int64_t i = 0; i < n; ++i)
      put_row("row" + std::to_string(i), {{"k", JsonValue(i)}, {"v", JsonValue(i % 7)}});
    commit();
  }
};

// Rows: k 1 (v 10, 20), k 2 (v 5, NULL v), k missing (v 7), k NULL (v 1).
class SmallSales : public AggregateExecutorTest {
 protected:
  void SetUp() override {
    AggregateExecutorTest::SetUp();
    put_row("a", {{"k", JsonValue(1)}, {"v", JsonValue(10)}, {"g", JsonValue(3)}});
    put_row("b", {{"k", JsonValue(1)}, {"v", JsonValue(20)}, {"g", JsonValue(1)}});
    put_row("c", {{"k", JsonValue(2)}, {"v", JsonValue(5)}, {"g", JsonValue(3)}});
    put_row("d", {{"k", JsonValue(2)}, {"v", JsonValue()}});
    put_row("e", {{"v", JsonValue(7)}, {"g", JsonValue(1)}});
    put_row("f", {{"k", JsonValue()}, {"v", JsonValue(1)}});
    commit();
  }
};

TEST_F(SmallSales, EveryShapeGivesTheSameGroupsWithTheMissingKeyInTheNullGroup) {
  // count(*), count(v), sum(v) grouped by k: NULL (missing and NULL rows), 1, 2.
  const std::vector<AggregateRow> expected = {
      {null_cell(), cell(int64_t{2}), cell(int64_t{2}), cell(int64_t{8})},
      {cell(int64_t{1}), cell(int64_t{2}), cell(int64_t{2}), cell(int64_t{30})},
      {cell(int64_t{2}), cell(int64_t{2}), cell(int64_t{1}), cell(int64_t{5})}};
  struct Case {
    const char* name;
    AggregateSpec spec;
    Shape shape;
  };
  const std::vector<Case> cases = {
      {"posting join", spec({count_star(), over(K::Count, v_), over(K::Sum, v_)}, by_index(k_)),
       Shape::PostingJoin},
      {"streaming",
       driven_by_key(spec({count_star(), over(K::Count, "v"), over(K::Sum, "v")}, by_index(k_))),
       Shape::Streaming},
      {"hashed scan in storage order",
       spec({count_star(), over(K::Count, "v"), over(K::Sum, "v")}, by_index(k_)), Shape::Hashed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AggregatePlan p = plan(c.spec);
    EXPECT_EQ(p.shape, c.shape);
    EXPECT_EQ(run(p), expected);
  }
  // Hashed over the unindexed g: NULL (rows d, f), 1, 3.
  AggregatePlan hashed = plan(spec({count_star(), over(K::Sum, v_)}, by_field("g")));
  EXPECT_EQ(hashed.shape, Shape::Hashed);
  EXPECT_EQ(run(hashed),
            (std::vector<AggregateRow>{{null_cell(), cell(int64_t{2}), cell(int64_t{1})},
                                       {cell(int64_t{1}), cell(int64_t{2}), cell(int64_t{27})},
                                       {cell(int64_t{3}), cell(int64_t{2}), cell(int64_t{15})}}));
  // Skip-scan lists NULL, 1, 2.
  AggregatePlan skip = plan(spec({}, by_index(k_)));
  EXPECT_EQ(skip.shape, Shape::SkipScan);
  EXPECT_EQ(run(skip),
            (std::vector<AggregateRow>{{null_cell()}, {cell(int64_t{1})}, {cell(int64_t{2})}}));
}

// A key read from the row keeps Real -0.0 apart from 0.0, ordered before it.
TEST_F(AggregateExecutorTest, NegativeZeroReadFromTheRowIsItsOwnGroup) {
  const std::vector<std::pair<double, int64_t>> rows = {{0.0, 1},  {-0.0, 2}, {1.5, 4},
                                                        {-0.0, 8}, {0.0, 16}, {0.0, 32}};
  for (size_t i = 0; i < rows.size(); ++i)
    put_row("z" + std::to_string(i),
            {{"r", JsonValue(rows[i].first)}, {"v", JsonValue(rows[i].second)}});
  commit();
  AggregatePlan p = plan(spec({count_star(), over(K::Sum, "v")}, by_field("r")));
  ASSERT_EQ(p.shape, Shape::Hashed);
  const std::vector<AggregateRow> got = run(p);
  // -0.0 (rows 1, 3), 0.0 (rows 0, 4, 5), 1.5 (row 2); the cells compare doubles by value, so
  // the sign of each zero key is checked apart.
  ASSERT_EQ(got, (std::vector<AggregateRow>{{cell(-0.0), cell(int64_t{2}), cell(int64_t{10})},
                                            {cell(0.0), cell(int64_t{3}), cell(int64_t{49})},
                                            {cell(1.5), cell(int64_t{1}), cell(int64_t{4})}}));
  EXPECT_TRUE(std::signbit(std::get<double>(got[0][0].value)));
  EXPECT_FALSE(std::signbit(std::get<double>(got[1][0].value)));
}

// A scalar index keys -0.0 and 0.0 alike: grouped by that index, the zeros are one group in
// every shape, also when the key is read from the row because another index drives.
TEST_F(AggregateExecutorTest, ZerosGroupedByAnIndexAreOneGroupInEveryShape) {
  const std::vector<double> values = {0.0, -0.0, 1.5, -0.0, 0.0, 0.0};
  for (size_t i = 0; i < values.size(); ++i)
    put_row("z" + std::to_string(i),
            {{"r", JsonValue(values[i])}, {"k", JsonValue(1)}, {"v", JsonValue(int64_t{1} << i)}});
  commit();
  const std::vector<AggregateRow> expected = {{cell(0.0), cell(int64_t{5}), cell(int64_t{59})},
                                              {cell(1.5), cell(int64_t{1}), cell(int64_t{4})}};
  AggregatePlan by_postings =
      plan(driven_by_key(spec({count_star(), over(K::Sum, "v")}, by_index(r_))));
  AggregatePlan by_scan = plan(spec({count_star(), over(K::Sum, "v")}, by_index(r_)));
  ASSERT_TRUE(by_scan.streaming_fallback.has_value());
  const FilterSpec all = FilterSpec::scalar(k_, ScalarFilter::eq(ScalarValue::of_int(1)));
  AggregateSpec driven = spec({count_star(), over(K::Sum, "v")}, by_index(r_));
  driven.filters = std::span<const FilterSpec>(&all, 1);
  AggregatePlan by_rows = plan(driven);
  ASSERT_NE(by_postings.shape, by_rows.shape);
  for (AggregatePlan* p : {&by_postings, &by_rows, &by_scan}) {
    const std::vector<AggregateRow> got = run(*p);
    ASSERT_EQ(got, expected);
    EXPECT_FALSE(std::signbit(std::get<double>(got[0][0].value)));
  }
}

TEST_F(SmallSales, PostingJoinReadsNoRowAndCountsItsPostings) {
  AggregatePlan p = plan(spec({count_star(), over(K::Sum, v_)}, by_index(k_)));
  ASSERT_EQ(p.shape, Shape::PostingJoin);
  auto page = run_aggregate_page(p, {});
  ASSERT_TRUE(page) << page.error().to_error().display();
  EXPECT_EQ(page->groups.size(), 3u);
  EXPECT_EQ(page->work.primary_reads, 0u);
  EXPECT_EQ(page->work.candidates, 6u);
  // Six k postings, six v postings, and the read that ends each walk.
  EXPECT_EQ(page->work.scalar_postings, 14u);
  EXPECT_TRUE(page->last);
}

TEST_F(SmallSales, DividedKeyHavingAndGroupOrder) {
  // A divided key over k: NULL, 0 (k 1 and 2 over 10).
  AggregatePlan divided_plan = plan(spec({count_star()}, divided(k_, 10)));
  EXPECT_EQ(run(divided_plan), (std::vector<AggregateRow>{{null_cell(), cell(int64_t{2})},
                                                          {cell(int64_t{0}), cell(int64_t{4})}}));
  // HAVING sum(v) > 10 keeps the group of k 1 only.
  AggregateSpec having = spec({over(K::Sum, v_)}, by_index(k_));
  having.accumulators.push_back(count_star());
  having.having = {{0, 10, HavingOp::Gt}};
  AggregatePlan having_plan = plan(having);
  EXPECT_EQ(run(having_plan),
            (std::vector<AggregateRow>{{cell(int64_t{1}), cell(int64_t{30}), cell(int64_t{2})}}));
  EXPECT_EQ(having_plan.groups_seen, 3u);
  // Ordered by sum(v) descending: 1 (30), NULL (8), 2 (5).
  AggregateSpec ordered = spec({over(K::Sum, v_)}, by_index(k_));
  ordered.group_order = {GroupOrder::Kind::ByAccumulator, true, 0};
  AggregatePlan ordered_plan = plan(ordered);
  EXPECT_EQ(ordered_plan.shape, Shape::PostingJoin);
  EXPECT_EQ(run(ordered_plan), (std::vector<AggregateRow>{{cell(int64_t{1}), cell(int64_t{30})},
                                                          {null_cell(), cell(int64_t{8})},
                                                          {cell(int64_t{2}), cell(int64_t{5})}}));
}

TEST_F(SmallSales, CountOnlyPageAndUngroupedAggregates) {
  AggregatePlan count = plan(spec({count_star(), count_star()}));
  ASSERT_TRUE(count.live_count.has_value());
  EXPECT_EQ(run(count),
            (std::vector<AggregateRow>{{null_cell(), cell(int64_t{6}), cell(int64_t{6})}}));
  // A group limit of 0 stops every page but the count-only one.
  AggregateSpec limited = spec({count_star()});
  limited.group_limit = 0;
  AggregatePlan limited_count = plan(limited);
  EXPECT_EQ(run(limited_count).size(), 1u);
  AggregateSpec limited_sum = spec({over(K::Sum, "v")});
  limited_sum.group_limit = 0;
  AggregatePlan zero = plan(limited_sum);
  EXPECT_TRUE(run(zero).empty());
  // No group key: one group over every row.
  AggregatePlan ungrouped = plan(spec({over(K::Sum, "v"), over(K::Avg, "v"), over(K::Max, v_)}));
  EXPECT_EQ(run(ungrouped), (std::vector<AggregateRow>{{null_cell(), cell(int64_t{43}),
                                                        cell(43.0 / 5), cell(int64_t{20})}}));
}

TEST_F(AggregateExecutorTest, UngroupedAggregateOverNoCandidateAnswersOneGroup) {
  // The collection holds one row outside the filter; every shape over nothing answers one row:
  // counts 0, the others NULL; HAVING may still reject it.
  put_row("only", {{"k", JsonValue(5)}, {"v", JsonValue(1)}});
  commit();
  const FilterSpec none = FilterSpec::scalar(k_, ScalarFilter::eq(ScalarValue::of_int(99)));
  const std::vector<AggregateRow> expected = {
      {null_cell(), cell(int64_t{0}), null_cell(), null_cell()}};
  for (bool by_accumulator : {false, true}) {
    SCOPED_TRACE(by_accumulator);
    AggregateSpec s = spec({count_star(), over(K::Sum, "v"), over(K::Min, v_)});
    s.filters = std::span<const FilterSpec>(&none, 1);
    if (by_accumulator) s.group_order = {GroupOrder::Kind::ByAccumulator, false, 0};
    AggregatePlan p = plan(s);
    EXPECT_EQ(p.shape, by_accumulator ? Shape::Hashed : Shape::Streaming);
    EXPECT_EQ(run(p), expected);
    s.having = {{0, 0, HavingOp::Gt}};
    AggregatePlan rejected = plan(s);
    EXPECT_TRUE(run(rejected).empty());
  }
}

TEST_F(AggregateExecutorTest, CountOnlyWithoutLiveRecordWalksAndCountsAnEmptyCollection) {
  AggregatePlan p = plan(spec({count_star()}));
  p.live_count.reset();  // as for a collection that keeps no live row-count record
  EXPECT_EQ(run(p), (std::vector<AggregateRow>{{null_cell(), cell(int64_t{0})}}));
}

// HAVING applies to the one group of a count-only aggregate whether the count comes from the
// live row-count record or from walking the external keys.
TEST_F(AggregateExecutorTest, CountOnlyAggregateAppliesHaving) {
  put_distinct(10);
  struct Case {
    const char* name;
    double bound;
    std::vector<AggregateRow> expected;
  };
  const std::vector<Case> cases = {
      {"count(*) > 50", 50, {}},
      {"count(*) > 5", 5, {{null_cell(), cell(int64_t{10})}}},
  };
  for (bool live : {true, false}) {
    if (!live) {
      Key record = collection_key_prefix(kLiveRowCountTag, sales_);
      ASSERT_TRUE(
          writer_delete(**require_writer(db()), kernel::Bytes(record.data(), record.size())));
      commit();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (live ? ", live record" : ", no record"));
      AggregateSpec s = spec({count_star()});
      s.having = {{0, c.bound, HavingOp::Gt}};
      AggregatePlan p = plan(s);
      ASSERT_TRUE(p.count_only);
      ASSERT_EQ(p.live_count.has_value(), live);
      EXPECT_EQ(run(p), c.expected);
    }
  }
}

TEST_F(AggregateExecutorTest, PagesOf8192GroupsInEveryShape) {
  put_distinct(20000);
  struct Case {
    const char* name;
    AggregateSpec spec;
    Shape shape;
  };
  const std::vector<Case> cases = {
      {"streaming", driven_by_key(spec({count_star(), over(K::Sum, "v")}, by_index(k_))),
       Shape::Streaming},
      {"hashed", spec({count_star()}, by_field("k")), Shape::Hashed},
      {"skip-scan", spec({}, by_index(k_)), Shape::SkipScan},
      {"posting join", spec({over(K::Sum, v_)}, by_index(k_)), Shape::PostingJoin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AggregatePlan p = plan(c.spec);
    ASSERT_EQ(p.shape, c.shape);
    EXPECT_EQ(page_sizes(p), (std::vector<uint64_t>{8192, 8192, 3616}));
    EXPECT_EQ(p.groups_emitted, 20000u);
    EXPECT_EQ(p.shape, c.shape) << "20000 groups fit the posting join's ordinal map";
    AggregateSpec limited = c.spec;
    limited.group_limit = 10000;
    AggregatePlan q = plan(limited);
    EXPECT_EQ(page_sizes(q), (std::vector<uint64_t>{8192, 1808}));
  }
  // The storage-order scan holds at most kScanGroupUnits groups: past them it gives way to the
  // streaming fold in its first page, which then cuts the same pages.
  AggregatePlan scan = plan(spec({count_star(), over(K::Sum, "v")}, by_index(k_)));
  ASSERT_EQ(scan.shape, Shape::Hashed);
  EXPECT_EQ(page_sizes(scan), (std::vector<uint64_t>{8192, 8192, 3616}));
  EXPECT_EQ(scan.shape, Shape::Streaming);
  EXPECT_TRUE(scan.fallback_note.has_value());
  // Rows across the borders: every key once, in key order.
  AggregatePlan streaming = plan(spec({count_star()}, by_index(k_)));
  std::vector<AggregateRow> rows = run(streaming);
  ASSERT_EQ(rows.size(), 20000u);
  for (int64_t i = 0; i < 20000; ++i) ASSERT_EQ(rows[i][0], cell(i)) << i;
}

TEST_F(AggregateExecutorTest, GrowthRemainderChargesWholeUnitsAndTheCapRefuses) {
  // One text max per group: unit 96, cap 87381. Each text is 90 bytes: the remainder carries
  // from row to row, one unit per 96 bytes summed.
  for (int i = 0; i < 20; ++i)
    put_row("t" + std::to_string(i),
            {{"k", JsonValue(i % 2)}, {"t", JsonValue(std::string(90, 'a' + i % 26))}});
  commit();
  AggregatePlan p = plan(spec({over(K::Max, "t")}, by_field("k")));
  ASSERT_EQ(p.shape, Shape::Hashed);
  ASSERT_EQ(p.group_cap, 87381u);
  auto page = run_aggregate_page(p, {});
  ASSERT_TRUE(page) << page.error().to_error().display();
  // Two groups; each max grows to 90 bytes once (later texts are the same length): 180 bytes.
  EXPECT_EQ(page->work.groups, 2u + 180 / 96);
  // A cap of 2 units: the growth of the second row (180 bytes summed) passes it.
  AggregatePlan tight = plan(spec({over(K::Max, "t")}, by_field("k")));
  tight.group_cap = 2;
  auto refused = run_aggregate_page(tight, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_error().display(),
            Error::budget_exceeded(BudgetResource::Groups, 2, 3).display());
}

// A GROUP BY over an index whose every row is read plans the hashed fold over the rows in
// storage order; past group_cap that fold gives way to the streaming fold over the index within
// the same page, so the cap is no new refusal and the groups are the streaming fold's.
TEST_F(AggregateExecutorTest, StorageOrderScanGivesWayToStreamingPastTheGroupCap) {
  put_distinct(10);
  const AggregateSpec s = spec({count_star(), over(K::Sum, "v")}, by_index(k_));
  AggregatePlan streaming = plan(driven_by_key(s));
  ASSERT_EQ(streaming.shape, Shape::Streaming);
  const std::vector<AggregateRow> expected = run(streaming);
  ASSERT_EQ(expected.size(), 10u);

  AggregatePlan scan = plan(s);
  ASSERT_EQ(scan.shape, Shape::Hashed);
  ASSERT_TRUE(scan.streaming_fallback.has_value());
  EXPECT_EQ(scan.query.driver.kind(), CandidateDriverKind::Entities);
  EXPECT_FALSE(scan.group_key.rides);
  EXPECT_EQ(run(scan), expected);
  EXPECT_EQ(scan.shape, Shape::Hashed);
  EXPECT_FALSE(scan.fallback_note.has_value());

  for (uint64_t cap : {uint64_t{1}, uint64_t{4}, uint64_t{9}}) {
    SCOPED_TRACE(cap);
    AggregatePlan tight = plan(s);
    tight.group_cap = cap;
    EXPECT_EQ(run(tight), expected);
    EXPECT_EQ(tight.shape, Shape::Streaming);
    EXPECT_EQ(tight.query.driver.kind(), CandidateDriverKind::Scalar);
    EXPECT_TRUE(tight.group_key.rides);
    EXPECT_FALSE(tight.streaming_fallback.has_value());
    ASSERT_TRUE(tight.fallback_note.has_value());
    EXPECT_NE(tight.fallback_note->find("the streaming fold ran instead"), std::string::npos);
  }
  // Ten groups fit a cap of ten: the scan answers.
  AggregatePlan fits = plan(s);
  fits.group_cap = 10;
  EXPECT_EQ(run(fits), expected);
  EXPECT_EQ(fits.shape, Shape::Hashed);
}

// The hashed fold over random rows against a brute-force fold of the same rows: Int keys found
// through their flat index and through the ordered table alike, a NULL and a missing key, NULL
// inputs. Where the values read from the row follow the layout's order they are read in one
// walk of each row (one row_decodes per row); otherwise one walk per value.
TEST_F(AggregateExecutorTest, HashedFoldMatchesBruteForceWithOneWalkPerRowWhereItCan) {
  std::mt19937_64 rng(0xA66);
  struct Sums {
    int64_t rows = 0, counted = 0, sum = 0;
    bool summed = false;
  };
  std::map<std::optional<int64_t>, Sums> by_k, by_g;
  const int64_t kRows = 3000;
  for (int64_t i = 0; i < kRows; ++i) {
    std::vector<std::pair<std::string, JsonValue>> members;
    std::optional<int64_t> k, v, g;
    if (rng() % 10 != 0) k = static_cast<int64_t>(rng() % 300) - 150;
    if (rng() % 7 != 0) v = static_cast<int64_t>(rng() % 1000);
    if (rng() % 5 != 0) g = static_cast<int64_t>(rng() % 40);
    if (k) members.emplace_back("k", JsonValue(*k));
    if (!k && rng() % 2 == 0) members.emplace_back("k", JsonValue());
    if (v) members.emplace_back("v", JsonValue(*v));
    if (g) members.emplace_back("g", JsonValue(*g));
    put_row("row" + std::to_string(i), std::move(members));
    auto fold = [&](Sums& sums, bool counted) {
      ++sums.rows;
      sums.counted += counted ? 1 : 0;
      if (!v) return;
      sums.sum += *v;
      sums.summed = true;
    };
    fold(by_k[k], g.has_value());
    fold(by_g[g], k.has_value());
  }
  commit();
  auto expected = [](const std::map<std::optional<int64_t>, Sums>& groups) {
    std::vector<AggregateRow> rows;
    for (const auto& [key, sums] : groups)
      rows.push_back({key ? cell(*key) : null_cell(), cell(sums.rows),
                      sums.summed ? cell(sums.sum) : null_cell(), cell(sums.counted)});
    return rows;
  };
  struct Case {
    const char* name;
    AggregateSpec spec;
    std::vector<AggregateRow> want;
    uint64_t decodes;
  };
  const Case cases[] = {
      {"k, then v and g after it: one walk",
       spec({count_star(), over(K::Sum, "v"), over(K::Count, "g")}, by_field("k")), expected(by_k),
       uint64_t{kRows}},
      {"g, then v and k before it: a walk per value",
       spec({count_star(), over(K::Sum, "v"), over(K::Count, "k")}, by_field("g")), expected(by_g),
       uint64_t{3 * kRows}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AggregatePlan p = plan(c.spec);
    ASSERT_EQ(p.shape, Shape::Hashed);
    auto page = run_aggregate_page(p, {});
    ASSERT_TRUE(page) << page.error().to_error().display();
    EXPECT_EQ(page->work.row_decodes, c.decodes);
    AggregatePlan again = plan(c.spec);
    EXPECT_EQ(run(again), c.want);
  }
}

// Where the streaming fold reads no row, or reads less than every row, no scan is planned.
TEST_F(AggregateExecutorTest, StorageOrderScanOnlyWhereEveryRowIsRead) {
  put_distinct(10);
  const FilterSpec some = FilterSpec::scalar(k_, ScalarFilter::eq(ScalarValue::of_int(3)));
  AggregateSpec filtered = spec({count_star(), over(K::Sum, "v")}, by_index(k_));
  filtered.filters = std::span<const FilterSpec>(&some, 1);
  AggregateSpec limited = spec({count_star(), over(K::Sum, "v")}, by_index(k_));
  limited.group_limit = 3;
  for (const AggregateSpec* s : {&filtered, &limited}) {
    AggregatePlan p = plan(*s);
    EXPECT_NE(p.query.driver.kind(), CandidateDriverKind::Entities);
    EXPECT_FALSE(p.streaming_fallback.has_value());
  }
  AggregatePlan counted = plan(spec({count_star()}, by_index(k_)));
  EXPECT_FALSE(counted.streaming_fallback.has_value());
}

// An interrupt that answers raised from its n-th poll on.
class RaiseAfter final : public Interrupt {
 public:
  explicit RaiseAfter(uint64_t n) : n_(n) {}
  bool is_set() const override { return polls_ >= n_; }
  bool poll() const override { return ++polls_ >= n_; }
  uint64_t polls() const { return polls_; }

 private:
  uint64_t n_;
  mutable uint64_t polls_ = 0;
};

// The hashed fold and the posting join walk everything on their first page: the statement's
// interrupt stops either at the poll that sees it raised, wherever the walk is (the posting
// join's second pass included), and a deadline already past stops the run at its first step,
// in the executor and in the EXPLAIN run alike.
TEST_F(AggregateExecutorTest, FirstPageFoldsStopAtTheStatementInterruptAndDeadline) {
  put_distinct(3000);
  struct Case {
    const char* name;
    AggregateSpec spec;
    Shape shape;
  };
  const std::vector<Case> cases = {
      {"hashed", spec({count_star(), over(K::Sum, "v")}, by_field("k")), Shape::Hashed},
      {"posting join", spec({over(K::Sum, v_)}, by_index(k_)), Shape::PostingJoin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AggregatePlan whole_plan = plan(c.spec);
    ASSERT_EQ(whole_plan.shape, c.shape);
    CountingInterrupt whole;
    auto page = run_aggregate_page(whole_plan, AggregateRunLimits{&whole, std::nullopt});
    ASSERT_TRUE(page) << page.error().to_error().display();
    ASSERT_EQ(page->groups.size(), 3000u);
    ASSERT_GT(whole.polls, 6000u);
    for (uint64_t stop : {uint64_t{100}, whole.polls - 10}) {
      SCOPED_TRACE(stop);
      AggregatePlan p = plan(c.spec);
      RaiseAfter interrupt(stop);
      auto stopped = run_aggregate_page(p, AggregateRunLimits{&interrupt, std::nullopt});
      ASSERT_FALSE(stopped);
      EXPECT_EQ(stopped.error().kind(), QueryError::Kind::Cancelled);
      EXPECT_EQ(interrupt.polls(), stop);
    }
    const AggregateRunLimits past{&whole, MonoClock::now() - std::chrono::seconds(1)};
    for (bool explained : {false, true}) {
      SCOPED_TRACE(explained);
      AggregatePlan p = plan(c.spec);
      whole.polls = 0;
      auto refusal = [&]() -> std::optional<Error> {
        ExplainTotals totals;
        if (explained) {
          auto report = explain_execute_aggregate(totals, p, past);
          if (!report) return report.error();
        } else {
          auto rows = execute_aggregate(all_columns(p), GroupKeyRendering::Integer, p, past);
          if (!rows) return rows.error();
        }
        return std::nullopt;
      };
      std::optional<Error> error = refusal();
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->kind(), Error::Kind::BudgetExceeded);
      EXPECT_EQ(error->resource(), BudgetResource::Deadline);
      EXPECT_EQ(whole.polls, 1u);
    }
  }
}

// 2000 rows over a span of 2001 sequences: a bitmap per group takes 251 bytes, one group ordinal
// per sequence 8004. Ten text keys keep their bitmaps; the 32nd integer key would bring the
// bitmaps past the map (8032 bytes), so the join folds its 31 bitmaps into the one map, which
// holds every later group without growing. The peak counts the 31 bitmaps and the map
// together, as both are held while the one becomes the other.
TEST_F(AggregateExecutorTest, PostingJoinHoldsManyGroupsInOneOrdinalMap) {
  for (int64_t i = 0; i < 2000; ++i)
    put_row("row" + std::to_string(i), {{"k", JsonValue(i % 50)},
                                        {"t", JsonValue("t" + std::to_string(i % 10))},
                                        {"v", JsonValue(i)}});
  commit();
  struct Case {
    const char* name;
    IndexId key;
    int64_t groups;
    uint64_t membership_bytes;
  };
  for (const Case& c :
       {Case{"bitmaps", st_, 10, 2510}, Case{"ordinal map", k_, 50, 31 * 251 + 8004}}) {
    SCOPED_TRACE(c.name);
    AggregatePlan p = plan(spec({count_star(), over(K::Sum, v_)}, by_index(c.key)));
    ASSERT_EQ(p.shape, Shape::PostingJoin);
    auto page = run_aggregate_page(p, {});
    ASSERT_TRUE(page) << page.error().to_error().display();
    EXPECT_EQ(p.shape, Shape::PostingJoin);
    EXPECT_FALSE(p.fallback_note.has_value());
    EXPECT_EQ(page->work.membership_bytes, c.membership_bytes);
    EXPECT_EQ(page->work.primary_reads, 0u);
    ASSERT_EQ(page->groups.size(), static_cast<size_t>(c.groups));
    const int64_t per_group = 2000 / c.groups;
    for (int64_t j = 0; j < c.groups; ++j) {
      SCOPED_TRACE(j);
      const FinishedGroup& group = page->groups[static_cast<size_t>(j)];
      // Rows j, j + groups, ...: per_group of them summing to per_group * j + groups * (0 + 1
      // + ... + per_group - 1).
      const int64_t sum = per_group * j + c.groups * per_group * (per_group - 1) / 2;
      EXPECT_EQ(group.values, (std::vector<AccumulatorValue>{
                                  AccumulatorValue::count(static_cast<uint64_t>(per_group)),
                                  AccumulatorValue::of_int(sum)}));
      const GroupKey key =
          c.key == k_ ? GroupKey::of_int(j) : GroupKey::of_text("t" + std::to_string(j));
      ASSERT_TRUE(group.key.has_value());
      EXPECT_TRUE(GroupKey::cmp(*group.key, key) == 0);
    }
  }
}

TEST_F(AggregateExecutorTest, PostingJoinGivesWayToTheFoldWithoutIt) {
  put_distinct(50);
  for (bool by_accumulator : {false, true}) {
    SCOPED_TRACE(by_accumulator);
    AggregateSpec s = spec({count_star(), over(K::Sum, v_)}, by_index(k_));
    if (by_accumulator) s.group_order = {GroupOrder::Kind::ByAccumulator, false, 1};
    AggregatePlan p = plan(s);
    ASSERT_EQ(p.shape, Shape::PostingJoin);
    p.group_cap = 10;  // fewer accumulator sets than distinct keys
    auto rows = execute_aggregate(all_columns(p), GroupKeyRendering::Integer, p);
    const Shape fallback = by_accumulator ? Shape::Hashed : Shape::Streaming;
    EXPECT_EQ(p.shape, fallback);
    ASSERT_TRUE(p.fallback_note.has_value());
    EXPECT_NE(p.fallback_note->find("8388608 bytes"), std::string::npos);
    EXPECT_NE(p.fallback_note->find(std::string("the ") + aggregate_shape_word(fallback) + " fold"),
              std::string::npos);
    if (by_accumulator) {
      // The hashed fall-back holds every group at once and reaches the cap itself.
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error().display(),
                Error::budget_exceeded(BudgetResource::Groups, 10, 11).display());
    } else {
      // Streaming holds one group at a time and answers.
      ASSERT_TRUE(rows) << rows.error().display();
      EXPECT_EQ(rows->size(), 50u);
    }
  }
}

TEST_F(AggregateExecutorTest, RendersIntegerKeysAsDatesAndTimestamps) {
  EXPECT_EQ(render_date(-1), "1969-12-31");
  EXPECT_EQ(render_date(0), "1970-01-01");
  EXPECT_EQ(render_date(951782400000000), "2000-02-29");
  EXPECT_EQ(render_timestamp(0), "1970-01-01T00:00:00");
  EXPECT_EQ(render_timestamp(-1), "1969-12-31T23:59:59.999999");
  EXPECT_EQ(render_timestamp(86400000000 + 3723000001), "1970-01-02T01:02:03.000001");
  FinishedGroup group{{AccumulatorValue::count(3)}, GroupKey::of_int(0)};
  const std::vector<AggregateColumn> columns = {{AggregateColumn::Kind::GroupKey, 0},
                                                {AggregateColumn::Kind::Accumulator, 0},
                                                {AggregateColumn::Kind::Accumulator, 4}};
  EXPECT_EQ(aggregate_row(columns, GroupKeyRendering::Date, group),
            (AggregateRow{cell("1970-01-01"), cell(int64_t{3}), {AggregateCell::Missing{}}}));
}

TEST_F(AggregateExecutorTest, ResidualFiltersAreTestedPerCandidate) {
  put_distinct(20);
  // Two filters: the driver answers one, the other is tested per candidate. v = 1 holds for
  // k 1, 8 and 15; k <= 10 keeps the first two.
  const std::vector<FilterSpec> filters = {eq(v_, 1), range(k_, incl(0), incl(10))};
  for (bool hashed : {false, true}) {
    SCOPED_TRACE(hashed);
    AggregateSpec s =
        spec({count_star(), over(K::Sum, "v")}, hashed ? by_field("k") : by_index(k_));
    s.filters = filters;
    AggregatePlan p = plan(s);
    EXPECT_EQ(run(p),
              (std::vector<AggregateRow>{{cell(int64_t{1}), cell(int64_t{1}), cell(int64_t{1})},
                                         {cell(int64_t{8}), cell(int64_t{1}), cell(int64_t{1})}}));
  }
}

// Boolean filters, whose membership sets the page builds before its driver opens, against
// the same groups computed by brute force: count(*) and sum(k) grouped by v, through the
// index key and through the field.
class BooleanFilteredSales : public AggregateExecutorTest {
 protected:
  static constexpr int64_t kRows = 60;
  void SetUp() override {
    AggregateExecutorTest::SetUp();
    put_distinct(kRows);
  }
  // The groups of the rows k = 0 .. kRows-1 (v = k % 7) that `keep` admits, plus `extra`.
  static std::vector<AggregateRow> brute_force(const std::function<bool(int64_t)>& keep,
                                               std::vector<std::pair<int64_t, int64_t>> extra) {
    std::map<int64_t, std::pair<int64_t, int64_t>> groups;
    for (int64_t k = 0; k < kRows; ++k)
      if (keep(k)) extra.emplace_back(k, k % 7);
    for (const auto& [k, v] : extra) {
      groups[v].first += 1;
      groups[v].second += k;
    }
    std::vector<AggregateRow> rows;
    for (const auto& [v, totals] : groups)
      rows.push_back({cell(v), cell(totals.first), cell(totals.second)});
    return rows;
  }
  static FilterSpec any_of(std::vector<FilterSpec> children) {
    return {FilterSpec::Union{std::move(children)}};
  }
  static FilterSpec all_of(std::vector<FilterSpec> children) {
    return {FilterSpec::Intersection{std::move(children)}};
  }
  AggregatePlan filtered_plan(const std::vector<FilterSpec>& filters, bool by_key_index) {
    AggregateSpec s =
        spec({count_star(), over(K::Sum, "k")}, by_key_index ? by_index(v_) : by_field("v"));
    s.filters = filters;
    return plan(s);
  }
};

TEST_F(BooleanFilteredSales, OrAndNotFiltersMatchBruteForce) {
  struct Case {
    const char* name;
    FilterSpec filter;
    std::function<bool(int64_t)> keep;
  };
  const std::vector<Case> cases = {
      {"v = 1 or 30 <= k <= 35", any_of({eq(v_, 1), range(k_, incl(30), incl(35))}),
       [](int64_t k) { return k % 7 == 1 || (k >= 30 && k <= 35); }},
      {"not 5 <= k <= 30", FilterSpec::complement(range(k_, incl(5), incl(30))),
       [](int64_t k) { return k < 5 || k > 30; }},
      {"v = 3 or not k < 50",
       any_of({eq(v_, 3), FilterSpec::complement(range(k_, incl(0), excl(50)))}),
       [](int64_t k) { return k % 7 == 3 || k >= 50; }},
      {"k <= 40 and not (v = 2 or v = 4)",
       all_of(
           {range(k_, incl(0), incl(40)), FilterSpec::complement(any_of({eq(v_, 2), eq(v_, 4)}))}),
       [](int64_t k) { return k <= 40 && k % 7 != 2 && k % 7 != 4; }},
  };
  for (const Case& c : cases) {
    for (bool by_key_index : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (by_key_index ? ", key index" : ", key field"));
      const std::vector<FilterSpec> filters = {c.filter};
      AggregatePlan p = filtered_plan(filters, by_key_index);
      EXPECT_EQ(run(p), brute_force(c.keep, {}));
    }
  }
}

TEST_F(BooleanFilteredSales, ThePlanExecutedAgainAfterAWriteSeesTheWrite) {
  const std::vector<FilterSpec> filters = {any_of({eq(v_, 1), range(k_, incl(30), incl(35))})};
  const auto keep = [](int64_t k) { return k % 7 == 1 || (k >= 30 && k <= 35); };
  std::vector<std::pair<int64_t, int64_t>> written;  // (k, v) of the rows put since
  for (bool by_key_index : {true, false}) {
    SCOPED_TRACE(by_key_index);
    AggregatePlan p = filtered_plan(filters, by_key_index);
    EXPECT_EQ(run(p), brute_force(keep, written));
    put_row("extra" + std::to_string(written.size()), {{"k", JsonValue(33)}, {"v", JsonValue(6)}});
    commit();
    written.emplace_back(33, 6);
    EXPECT_EQ(run(p), brute_force(keep, written));
  }
}

// 60 rows, row i with k = i % 4, v = i and g = i % 3, and edges from row i to rows 2i + 1 and
// 2i + 2: a traversal filter admits the rows its walk reached, and every shape groups exactly
// those (with a residual range on v or without), as brute force over the same edges finds. The
// traversal drives, so a key with an index is folded hashed too.
TEST_F(AggregateExecutorTest, TraversalFilterGroupsTheRowsItReached) {
  ASSERT_TRUE(admit_feature(db(), feature::kGraph));
  ASSERT_TRUE(admit_feature(db(), feature::kEndpointSets));
  ASSERT_TRUE(write_graph_header(db(), GraphHeader{2, 1, 1, 0}));
  ASSERT_TRUE(write_graph_name(db(), GraphName{"knows", 1, 0}));
  constexpr int64_t kRows = 60;
  std::vector<EntityId> ids;
  for (int64_t i = 0; i < kRows; ++i) {
    auto id = put_entry(
        db(), sales_, "row" + std::to_string(i),
        JsonValue::object({{"k", JsonValue(i % 4)}, {"v", JsonValue(i)}, {"g", JsonValue(i % 3)}}));
    ASSERT_TRUE(id) << id.error().display();
    ids.push_back(*id);
  }
  std::vector<std::vector<int64_t>> out(kRows);
  for (int64_t i = 0; 2 * i + 2 < kRows; ++i) {
    for (int64_t to : {2 * i + 1, 2 * i + 2}) {
      EdgeKey edge{ids[i], GraphContextId{0}, EdgeTypeId{1}, ids[to]};
      ASSERT_TRUE(write_edge_records(db(), edge, *encode_edge_properties(JsonValue::object({}))));
      ASSERT_TRUE(write_endpoint_keys(db(), edge));
      out[i].push_back(to);
    }
  }
  commit();
  // Brute force: the rows one to three hops out of row 5.
  std::vector<bool> reached(kRows, false);
  std::vector<int64_t> level = {5};
  for (int hop = 1; hop <= 3; ++hop) {
    std::vector<int64_t> next;
    for (int64_t from : level)
      for (int64_t to : out[from])
        if (!reached[to]) {
          reached[to] = true;
          next.push_back(to);
        }
    level = std::move(next);
  }
  FilterSpec::Traversal walk;
  walk.settings.edge_type = EdgeTypeId{1};
  walk.settings.start = ids[5];
  walk.settings.min_hops = 1;
  walk.settings.max_hops = 3;
  walk.settings.max_visited = 1000;
  walk.settings.max_edge_work = 1000;
  walk.settings.max_results = 1000;
  const FilterSpec traversal{walk};
  const FilterSpec low_v = range(v_, incl(0), incl(30));
  struct Case {
    const char* name;
    std::optional<GroupKeySpec> key;
    int64_t (*group)(int64_t);
    Shape shape;
  };
  const std::vector<Case> cases = {
      {"by k's index", by_index(k_), [](int64_t i) { return i % 4; }, Shape::Hashed},
      {"hashed by g", by_field("g"), [](int64_t i) { return i % 3; }, Shape::Hashed},
      {"ungrouped", std::nullopt, nullptr, Shape::Streaming},
  };
  for (bool ranged : {false, true}) {
    const std::vector<FilterSpec> filters =
        ranged ? std::vector<FilterSpec>{traversal, low_v} : std::vector<FilterSpec>{traversal};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ranged ? ", v in [0, 30]" : ""));
      std::map<int64_t, std::pair<int64_t, int64_t>> groups;  // key: count, sum of v
      for (int64_t i = 0; i < kRows; ++i) {
        if (!reached[i] || (ranged && i > 30)) continue;
        auto& [count, sum] = groups[c.group ? c.group(i) : 0];
        ++count;
        sum += i;
      }
      ASSERT_GT(groups.size(), c.group ? 1u : 0u);
      std::vector<AggregateRow> expected;
      for (const auto& [key, totals] : groups)
        expected.push_back(
            {c.group ? cell(key) : null_cell(), cell(totals.first), cell(totals.second)});
      AggregateSpec s = spec({count_star(), over(K::Sum, "v")}, c.key);
      s.filters = filters;
      AggregatePlan p = plan(s);
      EXPECT_EQ(p.shape, c.shape);
      EXPECT_EQ(run(p), expected);
    }
  }
}

}  // namespace aggregate_executor_test
}  // namespace zorvial::engine::testing
