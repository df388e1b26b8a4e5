/*
 * Fills a row fixture, runs prepared queries through explain_run_rows, and checks both the report
 * it returns and the ExplainTotals it writes through its first argument. One test covers a limit
 * of 0, the other runs that are stopped before a page is counted.
 */
#include <gtest/gtest.h>

#include "counting_interrupt.h"
#include "engine/query/aggregate/aggregate_explain.h"
#include "engine/query/plan/explain_query.h"
#include "row_run_fixture.h"

namespace zorvial::engine::testing {
namespace {

class ExplainRunTest : public RowRunFixture {};

TEST_F(ExplainRunTest, AnEmptyFirstPageIsOnePageOfNoRows) {
  fill(3);
  PreparedQuery prepared = query(0);
  ExplainTotals totals;
  auto report = explain_run_rows(totals, prepared);
  ASSERT_TRUE(report);
  EXPECT_EQ(totals.pages, 1u);
  EXPECT_EQ(totals.rows, 0u);
  EXPECT_EQ(totals.work, QueryWork{});
  EXPECT_EQ(report->plan.limit, std::optional<uint64_t>(0));
}

TEST_F(ExplainRunTest, ARaisedInterruptOrAPastDeadlineStopsTheFirstStep) {
  fill(10);
  PreparedQuery prepared = query();
  CountingInterrupt raised(1);
  ExplainTotals totals;
  auto stopped = explain_run_rows(totals, prepared, {&raised, std::nullopt});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), QlError::from_engine_error(Error::cancelled()));
  EXPECT_EQ(raised.polls, 1u);
  // The same totals object goes through both stopped runs, so the zero pages checked at the end
  // cover the interrupt and the deadline together.
  auto late =
      explain_run_rows(totals, prepared, {nullptr, MonoClock::now() - std::chrono::seconds(1)});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().message().starts_with("BudgetExceeded { resource: Deadline, limit: 0,"))
      << late.error().message();
  EXPECT_EQ(totals.pages, 0u);
}

}  // namespace
}  // namespace zorvial::engine::testing
