// Paging through candidate driving: the pages of one query, of size 1, 7 and 256, concatenate
// to the one page of its whole answer, with no row twice and none skipped; also where many
// rows share a key across a page boundary, for walks that rank every candidate (the later
// pages served from the carried winners, without a walk) and for walks that stop at the
// page, and with a limit below the page size.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/tests/query/exec/run/query_path_fixture.h"

namespace zorvial::engine::testing {
namespace query_paging_test {

struct PagingCase {
  std::string name;
  std::vector<FilterSpec> filters;
  OrderSpec order;
  std::optional<uint64_t> limit;
  DriverRequest driver;
  std::vector<std::string> projection;
  bool final_walk = false;  // the walk ranks every candidate, so later pages come from it
};

ScoreExpr constant(double value) {
  ScoreExpr e;
  e.constant = value;
  return e;
}
ScoreExpr scalar_leaf(IndexId index) {
  ScoreExpr e;
  e.kind = ScoreExpr::Kind::Scalar;
  e.index = index;
  return e;
}
ScoreExpr node(ScoreExpr::Kind kind, ScoreExpr left, ScoreExpr right) {
  ScoreExpr e;
  e.kind = kind;
  e.children = {std::move(left), std::move(right)};
  return e;
}

class QueryPagingTest : public QueryPathFixture {
 protected:
  void SetUp() override {
    QueryPathFixture::SetUp();
    fill(7, 240);
  }

  std::vector<PagingCase> cases() const {
    const IndexId i = model_.i_idx, r = model_.r_idx;
    const auto eq_i = [&](int64_t v) {
      return FilterSpec::scalar(i, ScalarFilter::eq(ScalarValue::of_int(v)));
    };
    const auto i_range = FilterSpec::scalar(
        i, ScalarFilter::range(ScalarValueBound::included(ScalarValue::of_int(0)),
                               ScalarValueBound::included(ScalarValue::of_int(3))));
    using D = DriverRequest;
    return {
        {"scalar order over the entity walk",
         {},
         {OrderSpec::Scalar{i, 0}},
         {},
         D::entities(),
         {},
         true},
        {"descending scalar order over the entity walk",
         {},
         {OrderSpec::Scalar{r, 1}},
         {},
         D::entities(),
         {},
         true},
        {"ascending scalar order riding its index",
         {},
         {OrderSpec::Scalar{i, 0}},
         {},
         D::order(),
         {},
         false},
        {"descending scalar order riding its index",
         {},
         {OrderSpec::Scalar{i, 1}},
         {},
         D::order(),
         {},
         false},
        {"scalar order with a projection",
         {},
         {OrderSpec::Scalar{i, 0}},
         {},
         D::entities(),
         {"i", "s"},
         false},
        {"one score for every row",
         {},
         {OrderSpec::Score{constant(1.0), 1}},
         {},
         D::automatic(),
         {},
         true},
        {"scores with NaN and signed zeros",
         {},
         {OrderSpec::Score{node(ScoreExpr::Kind::Divide, scalar_leaf(r), scalar_leaf(i)), 0}},
         {},
         D::automatic(),
         {},
         true},
        {"entity order under a range driver",
         {i_range},
         {OrderSpec::EntityId{}},
         {},
         D::filter(0),
         {},
         true},
        {"entity order under an equality driver",
         {eq_i(2)},
         {OrderSpec::EntityId{}},
         {},
         D::filter(0),
         {},
         false},
        {"driver order of a range walk",
         {i_range},
         {OrderSpec::Driver{}},
         {},
         D::filter(0),
         {},
         false},
        {"relevance order",
         {},
         {OrderSpec::Bm25{model_.body_idx, "red cat", TextMode::Any}},
         {},
         D::automatic(),
         {},
         true},
        {"limit below the page, final", {}, {OrderSpec::Scalar{i, 0}}, 5, D::entities(), {}, true},
        {"limit below the page, riding", {}, {OrderSpec::Scalar{i, 1}}, 5, D::order(), {}, false},
        {"limit across pages, final", {}, {OrderSpec::Scalar{i, 1}}, 12, D::entities(), {}, true},
        {"limit across pages, riding", {}, {OrderSpec::Scalar{i, 0}}, 12, D::order(), {}, false},
    };
  }

  // Each spec prepared and paged, then twelve rows written (i 0 to 2, r from 0.0, bodies of
  // "red" and "cat"), and each plan run again from the start: every run equals the reference
  // over the rows as they stand.
  void expect_kept_plans_see_writes(const std::vector<QuerySpec>& specs) {
    std::vector<PreparedQuery> plans;
    for (const QuerySpec& spec : specs) {
      auto plan = prepare(spec);
      ASSERT_TRUE(plan) << refusal(plan);
      auto pages = all_pages(*plan, 7);
      ASSERT_TRUE(pages) << pages.error().to_error().display();
      EXPECT_EQ(sequences_of(*pages), reference_answer(model_, spec, plan->driver));
      plans.push_back(std::move(*plan));
    }
    for (int n = 0; n < 12; ++n) {
      RowModel row;
      row.key = "new" + std::to_string(n);
      row.i = {FieldState::Value, n % 3};
      row.r = {FieldState::Value, 0.5 * n};
      row.body = {FieldState::Value, n % 2 ? "red red cat" : "cat"};
      put_row(std::move(row));
    }
    commit();
    for (size_t n = 0; n < specs.size(); ++n) {
      SCOPED_TRACE(n);
      ASSERT_TRUE(begin_query_run(plans[n]));
      auto pages = all_pages(plans[n], 7);
      ASSERT_TRUE(pages) << pages.error().to_error().display();
      EXPECT_EQ(sequences_of(*pages), reference_answer(model_, specs[n], plans[n].driver));
    }
  }

  QuerySpec spec_of(const PagingCase& c) const {
    QuerySpec s = rows_spec(c.filters, c.order, c.limit, c.driver);
    if (!c.projection.empty()) s.projection = c.projection;
    return s;
  }
};

TEST_F(QueryPagingTest, PagesConcatenateToOnePageOfTheWholeAnswer) {
  for (const PagingCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const QuerySpec spec = spec_of(c);
    auto whole_query = prepare(spec);
    ASSERT_TRUE(whole_query) << refusal(whole_query);
    ASSERT_EQ(walk_is_final(*whole_query), c.final_walk);
    auto whole = drive_page(*whole_query, 8192);
    ASSERT_TRUE(whole) << whole.error().to_error().display();
    ASSERT_TRUE(whole->done);
    const std::vector<uint64_t> expected = sequences_of({*whole});
    ASSERT_GT(expected.size(), 1u);
    ASSERT_EQ(expected, reference_answer(model_, spec, whole_query->driver));
    // One plan run three times over, each run from the start.
    auto query = prepare(spec);
    ASSERT_TRUE(query);
    for (uint64_t page_size : {1, 7, 256}) {
      SCOPED_TRACE("pages of " + std::to_string(page_size));
      ASSERT_TRUE(begin_query_run(*query));
      auto pages = all_pages(*query, page_size, expected.size() + 2);
      ASSERT_TRUE(pages) << pages.error().to_error().display();
      const std::vector<uint64_t> got = sequences_of(*pages);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(std::set<uint64_t>(got.begin(), got.end()).size(), got.size()) << "a row twice";
      ASSERT_TRUE(pages->back().done);
      for (size_t n = 0; n < pages->size(); ++n) {
        const QueryPage& page = (*pages)[n];
        if (n + 1 < pages->size()) {
          EXPECT_EQ(page.rows.size(), page_size) << "page " << n;
        }
        if (n > 0 && c.final_walk) {
          EXPECT_EQ(page.work.candidates, 0u) << "page " << n << " walked again";
        }
        if (!c.final_walk) {
          EXPECT_GT(page.work.candidates, 0u) << "page " << n;
        }
      }
      // A further call after the last page gives nothing more.
      if (c.limit) {
        auto after = drive_page(*query, page_size);
        ASSERT_TRUE(after) << after.error().to_error().display();
        EXPECT_TRUE(after->rows.empty());
        EXPECT_TRUE(after->done);
      }
    }
  }
}

// A page refused while its rows are assembled leaves the query as the last page left it: each
// page is tried first under an output budget no row fits, then again without one, and the
// pages still concatenate to the whole answer (also for pages served from carried winners).
TEST_F(QueryPagingTest, APageRefusedAtAssemblyChangesNothing) {
  QueryBudget tight;
  tight.output_bytes = 1;
  for (const PagingCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const QuerySpec spec = spec_of(c);
    auto query = prepare(spec);
    ASSERT_TRUE(query) << refusal(query);
    std::vector<QueryPage> pages;
    for (size_t tries = 0; tries < 100 && (pages.empty() || !pages.back().done); ++tries) {
      auto refused = drive_candidates(*query, tight, &interrupt_, DriveMember::paging_cursor(7));
      if (refused) {
        ASSERT_TRUE(refused->rows.empty());
      } else {
        ASSERT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
        EXPECT_EQ(refused.error().resource(), BudgetResource::OutputBytes);
        refused = drive_page(*query, 7);
        ASSERT_TRUE(refused) << refused.error().to_error().display();
      }
      pages.push_back(std::move(*refused));
    }
    EXPECT_EQ(sequences_of(pages), reference_answer(model_, spec, query->driver));
  }
}

// A plan kept and run again after writes answers from the data as it stands then: its
// membership sets are built afresh (a boolean filter's and a residual range's).
TEST_F(QueryPagingTest, AKeptPlanRunAgainSeesTheRowsWrittenSince) {
  const IndexId i = model_.i_idx, r = model_.r_idx;
  const FilterSpec low_i = FilterSpec::scalar(
      i, ScalarFilter::range(ScalarValueBound::included(ScalarValue::of_int(0)),
                             ScalarValueBound::included(ScalarValue::of_int(2))));
  const std::vector<FilterSpec> boolean = {
      {FilterSpec::Union{{low_i, FilterSpec::set({model_.rows[0].entity})}}}};
  const std::vector<FilterSpec> residual = {FilterSpec::scalar(
      r, ScalarFilter::range(ScalarValueBound::included(ScalarValue::of_real(0.0)),
                             ScalarValueBound::unbounded()))};
  expect_kept_plans_see_writes(
      {rows_spec(boolean, {OrderSpec::EntityId{}}),
       rows_spec(residual, {OrderSpec::Scalar{i, 1}}, std::nullopt, DriverRequest::entities())});
}

// The same for a relevance order, whose corpus statistics the writes change: the second run
// scores with the statistics as they stand (it failed with Corrupt "text posting count exceeds
// term statistics" while a kept plan kept those read when it was prepared).
TEST_F(QueryPagingTest, AKeptRelevancePlanRunAgainScoresWithTheCurrentCorpus) {
  expect_kept_plans_see_writes(
      {rows_spec({}, {OrderSpec::Bm25{model_.body_idx, "red cat", TextMode::Any}})});
}

// Rows with one key on both sides of every page boundary come in entity order, each once,
// whichever direction the order runs and whether the walk stops at the page or ranks all.
TEST_F(QueryPagingTest, TiesAcrossPageBoundariesComeInEntityOrder) {
  const IndexId i = model_.i_idx;
  for (uint8_t descending : {0, 1}) {
    for (DriverRequest driver : {DriverRequest::entities(), DriverRequest::order()}) {
      SCOPED_TRACE(std::to_string(descending) +
                   (driver.kind == DriverRequest::Kind::Order ? " riding" : " final"));
      const std::vector<FilterSpec> filters = {FilterSpec::scalar(
          i, ScalarFilter::range(ScalarValueBound::included(ScalarValue::of_int(1)),
                                 ScalarValueBound::included(ScalarValue::of_int(2))))};
      const QuerySpec spec =
          rows_spec(filters, {OrderSpec::Scalar{i, descending}}, std::nullopt, driver);
      auto query = prepare(spec);
      ASSERT_TRUE(query) << refusal(query);
      auto pages = all_pages(*query, 7);
      ASSERT_TRUE(pages) << pages.error().to_error().display();
      // The expected order written out: the first key's rows by entity, then the second's.
      std::vector<uint64_t> expected;
      for (int64_t value : descending ? std::vector<int64_t>{2, 1} : std::vector<int64_t>{1, 2})
        for (const RowModel& row : model_.rows)
          if (row.i.has() && row.i.value == value) expected.push_back(row.entity.sequence);
      ASSERT_GT(expected.size(), 14u);
      EXPECT_EQ(sequences_of(*pages), expected);
    }
  }
}

}  // namespace query_paging_test
}  // namespace zorvial::engine::testing
