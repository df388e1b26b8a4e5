// Distinct: first of equal rows passes under GqlValue::cmp, memory held per stored row, and a
// fresh start after its end; against a linear-scan reference.
#include "core/engine/src/query/gql/ops/distinct.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace gql_distinct_test {

class GqlDistinctTest : public GqlOpsTest {};

TEST_F(GqlDistinctTest, EqualRowsPassOnce) {
  struct {
    const char* name;
    std::vector<GqlRow> rows;
    std::vector<GqlRow> expected;
  } cases[] = {
      {"(1, a) (1, a) (1, b)",
       {row_of({gint(1), gtext("a")}), row_of({gint(1), gtext("a")}),
        row_of({gint(1), gtext("b")})},
       {row_of({gint(1), gtext("a")}), row_of({gint(1), gtext("b")})}},
      {"1 and 1.0",
       {GqlRow{gint(1)}, GqlRow{gfloat(1.0)}, GqlRow{gint(2)}},
       {GqlRow{gint(1)}, GqlRow{gint(2)}}},
      {"nulls and -0.0",
       {GqlRow{gnull()}, GqlRow{gfloat(-0.0)}, GqlRow{gnull()}, GqlRow{gint(0)}},
       {GqlRow{gnull()}, GqlRow{gfloat(-0.0)}}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    // With pages of one row, the stored rows have to last from page to page. With 8192 every case
    // fits in a single page.
    for (uint64_t page_rows : {uint64_t{1}, uint64_t{8192}}) {
      auto source = test_source(c.rows, false);
      OperatorPtr distinct = make_distinct(std::move(source.op));
      GqlRun run(db(), host_);
      auto rows = run.run(*distinct, page_rows);
      ASSERT_TRUE(rows.has_value()) << c.name;
      EXPECT_TRUE(rows_equal(*rows, c.expected)) << c.name;
      EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{}) << c.name;
    }
  }
}

TEST_F(GqlDistinctTest, HoldsEachStoredRowAndStartsAfreshAfterItsEnd) {
  std::vector<GqlRow> rows = {row_of({gint(1), gtext("a")}), row_of({gint(1), gtext("a")}),
                              row_of({gint(1), gtext("bcd")})};
  auto source = test_source(rows);  // re-runs after its end
  OperatorPtr distinct = make_distinct(std::move(source.op));
  GqlRun run(db(), host_);
  ExecCtx& ctx = run.page();
  // The same operator is drained twice with nothing reset between. If it kept its stored rows
  // after the end, the second round would find every row already seen and give nothing.
  for (int run_index = 0; run_index < 2; ++run_index) {
    std::vector<GqlRow> out;
    while (true) {
      std::optional<GqlRow> row = distinct->next(ctx).value();
      if (!row) break;
      out.push_back(std::move(*row));
    }
    EXPECT_TRUE(rows_equal(out, {rows[0], rows[2]})) << run_index;
    // The stored rows' bytes are handed back when the end is reported, before the operator itself
    // is destroyed.
    EXPECT_EQ(run.budget().current(BudgetResource::SortBytes), 0u);
  }
  // The peak covers both rounds but equals one round's two distinct rows. A charge for the
  // duplicate, or bytes left over from the first round, would raise it.
  EXPECT_EQ(run.budget().peak(BudgetResource::SortBytes), row_bytes(rows[0]) + row_bytes(rows[2]));
}

TEST_F(GqlDistinctTest, AgreesWithALinearScan) {
  std::mt19937_64 random(1047);
  auto value = [&]() -> GqlValue {
    // Half the draws are Ints from 0 to 2 and a sixth are Floats of the same values, so equal
    // numbers of different kinds meet often. That leaves 6 distinct values and 36 distinct rows,
    // and up to 49 rows are drawn.
    switch (random() % 6) {
      case 0:
        return gnull();
      case 1:
        return gfloat(static_cast<double>(random() % 3));
      case 2:
        return gtext(std::string(1, static_cast<char>('a' + random() % 2)));
      default:
        return gint(static_cast<int64_t>(random() % 3));
    }
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<GqlRow> rows;
    // The count runs from 0 to 49, so an empty input can occur.
    size_t count = random() % 50;
    for (size_t index = 0; index < count; ++index) rows.push_back(row_of({value(), value()}));
    std::vector<GqlRow> expected;
    for (const GqlRow& row : rows) {
      // The reference compares each row with every row kept so far and keeps the earliest of
      // equals, which is the order Distinct has to give.
      bool seen = false;
      for (const GqlRow& kept : expected) seen = seen || same_row(kept, row);
      if (!seen) expected.push_back(row);
    }
    auto source = test_source(rows, false);
    OperatorPtr distinct = make_distinct(std::move(source.op));
    GqlRun run(db(), host_);
    auto out = run.run(*distinct, round % 2 == 0 ? 1 : 8192);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(rows_equal(*out, expected)) << round;
    EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
  }
}

TEST_F(GqlDistinctTest, FailsWhenTheRowsPassTheSortBytesLimit) {
  auto source = test_source(int_rows({1, 2, 1, 3}), false);
  OperatorPtr distinct = make_distinct(std::move(source.op));
  GqlRun run(db(), host_);
  // Rows 1 and 2 fill the limit exactly, which is allowed. The second 1 is a duplicate and costs
  // nothing. Storing 3 then asks for three slots and fails, hence the attempted 3 * kSlotBytes.
  run.limits.sort_bytes = 2 * kSlotBytes;  // two one-slot rows of Ints
  auto out = run.run(*distinct);
  EXPECT_TRUE(budget_exceeded(out, BudgetResource::SortBytes));
  EXPECT_EQ(out.error().limit(), 2 * kSlotBytes);
  EXPECT_EQ(out.error().attempted(), 3 * kSlotBytes);
}

}  // namespace gql_distinct_test
}  // namespace zorvial::engine::testing
