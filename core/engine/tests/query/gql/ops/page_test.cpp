// Page: OFFSET and LIMIT over counted pulls, and the Sort a LIMIT bounds.
#include "core/engine/src/query/gql/ops/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace gql_page_test {

class GqlPageTest : public GqlOpsTest {};

TEST_F(GqlPageTest, OffsetAndLimitOverCountedPulls) {
  struct {
    const char* name;
    uint64_t offset;
    std::optional<uint64_t> limit;
    size_t rows;
    std::vector<int64_t> expected;
    uint64_t pulls;  // of the 4-row source, its end included
  } cases[] = {
      {"offset 3 limit 2", 3, 2, 4, {4}, 5},
      {"limit 0", 0, 0, 4, {}, 0},
      {"offset 10", 10, std::nullopt, 4, {}, 5},
      {"limit 2", 0, 2, 4, {1, 2}, 2},
      {"offset 1 limit 2", 1, 2, 4, {2, 3}, 3},
      {"no offset, no limit", 0, std::nullopt, 4, {1, 2, 3, 4}, 5},
  };
  for (const auto& c : cases) {
    for (uint64_t page_rows : {uint64_t{1}, uint64_t{8192}}) {
      auto source = test_source(int_rows({1, 2, 3, 4}));
      OperatorPtr page = make_page(std::move(source.op), c.offset, c.limit);
      GqlRun run(db(), host_);
      auto rows = run.run(*page, page_rows);
      ASSERT_TRUE(rows.has_value()) << c.name;
      std::vector<GqlRow> expected;
      for (int64_t v : c.expected) expected.push_back(GqlRow{gint(v)});
      EXPECT_TRUE(rows_equal(*rows, expected)) << c.name;
      EXPECT_EQ(source.shared->pulls, c.pulls) << c.name;
      // Asked again, a finished Page answers the end without pulling.
      ExecCtx& ctx = run.page();
      EXPECT_FALSE(page->next(ctx).value().has_value());
      EXPECT_EQ(source.shared->pulls, c.pulls) << c.name;
    }
  }
}

TEST_F(GqlPageTest, AnInputErrorKeepsTheCounts) {
  auto source = test_source(int_rows({1, 2, 3, 4, 5}), false);
  source.shared->fail_at = 2;
  OperatorPtr page = make_page(std::move(source.op), 1, 2);
  GqlRun run(db(), host_);
  ExecCtx& ctx = run.page();
  EXPECT_EQ(invalid_input_message(page->next(ctx)), "test source failure");
  // The offset of 1 is spent and the limit whole: the source's second pull, retried, gives 2.
  std::vector<GqlRow> rest = drain(*page, ctx).value();
  EXPECT_TRUE(rows_equal(rest, int_rows({2, 3})));
}

// A plan of `count` one-slot rows in a scrambled order, each key once.
std::vector<GqlRow> scrambled_rows(size_t count) {
  std::vector<GqlRow> rows;
  for (size_t index = 0; index < count; ++index)
    rows.push_back(GqlRow{gint(static_cast<int64_t>((index * 37) % count))});
  return rows;
}

TEST_F(GqlPageTest, LimitOverSortBoundsItAndOverFilterNot) {
  // LIMIT 5 OFFSET 10 over a Sort keeps at most 15 entries; over a Filter over the Sort the
  // Sort keeps all 100. The answer is the same: keys 10 to 14.
  const uint64_t entry_bytes = 64 + (kSlotBytes + 0) + kSlotBytes;  // one Int key, one Int slot
  for (bool through_filter : {false, true}) {
    RowsPlan source = rows_plan(host_, scrambled_rows(100));
    PlanPtr sort = sort_plan(std::move(source.plan), {ascending(host_.slot(0))});
    PlanPtr below = through_filter
                        ? filter_plan(std::move(sort), host_.constant(GqlValue::boolean(true)))
                        : std::move(sort);
    PlanPtr plan = page_plan(std::move(below), literal_count(10), literal_count(5));
    BuiltOperator built = build_root(*plan).value();
    GqlRun run(db(), host_);
    ExecCtx& ctx = run.page();
    std::vector<GqlRow> rows = drain(*built.op, ctx).value();
    EXPECT_TRUE(rows_equal(rows, int_rows({10, 11, 12, 13, 14})));
    EXPECT_EQ(run.budget().peak(BudgetResource::SortBytes),
              (through_filter ? 100 : 15) * entry_bytes);
    // What the unbounded Sort still held when the Page dropped it is given back.
    EXPECT_EQ(run.budget().current(BudgetResource::SortBytes), 0u);
  }
}

TEST_F(GqlPageTest, LargeBoundsAndLimitZeroOverSort) {
  std::vector<GqlValue> params = {gint(INT64_MAX)};
  for (auto [offset, limit, expected] :
       {std::tuple{literal_count(INT64_MAX), parameter_count(0), std::vector<int64_t>{}},
        std::tuple{literal_count(0), literal_count(0), std::vector<int64_t>{}},
        std::tuple{literal_count(2), parameter_count(0), std::vector<int64_t>{2, 3}}}) {
    RowsPlan source = rows_plan(host_, int_rows({3, 1, 2, 0}));
    PlanPtr plan =
        page_plan(sort_plan(std::move(source.plan), {ascending(host_.slot(0))}), offset, limit);
    BuiltOperator built = build_root(*plan, params).value();
    GqlRun run(db(), host_, params);
    auto rows = run.run(*built.op, 1);
    ASSERT_TRUE(rows.has_value());
    std::vector<GqlRow> want;
    for (int64_t v : expected) want.push_back(GqlRow{gint(v)});
    EXPECT_TRUE(rows_equal(*rows, want));
    EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
    if (limit.kind == CountSource::Kind::Literal && limit.literal == 0) {
      EXPECT_EQ(*source.produced, 0u);
    }
  }
}

}  // namespace gql_page_test
}  // namespace zorvial::engine::testing
