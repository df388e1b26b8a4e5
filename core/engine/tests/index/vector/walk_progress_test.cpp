// The vector walks' progress callback: the no-op form and the form over the statement's meter.
#include "core/engine/src/index/vector/walk_progress.h"

#include <gtest/gtest.h>

namespace zorvial::engine {
namespace walk_progress_test {

TEST(WalkProgress, NoOpNeverStops) {
  NoWalkProgress progress;
  EXPECT_TRUE(progress.report(0, 5));
  EXPECT_TRUE(progress.poll());
}

TEST(WalkProgress, MeteredReportsChargeTheStatementsBudget) {
  // The walk reports 2 and then 3 candidates against a limit of 4, so the running total of 5
  // breaks the budget on the second report. With 3 lanes per candidate, the first report costs 2 *
  // 3 = 6 lanes.
  QueryBudget budget;
  budget.vector_locators = 4;
  BudgetMeter meter(budget);
  std::optional<Error> parked;
  WalkCharge state{meter, parked, 3, BudgetResource::VectorLocators};
  MeteredWalkProgress progress(state, charge_walk_progress);
  ASSERT_TRUE(progress.report(1, 2));
  EXPECT_EQ(meter.work().candidates, 2u);
  EXPECT_EQ(meter.work().vector_lanes, 6u);
  // A poll checks for a stop without charging, so the candidate count stays at 2.
  ASSERT_TRUE(progress.poll());
  EXPECT_EQ(meter.work().candidates, 2u);
  auto stopped = progress.report(0, 3);
  ASSERT_FALSE(stopped);
  // The walk itself sees a plain Cancelled; the budget error that caused it waits in parked for
  // whoever started the walk.
  EXPECT_EQ(stopped.error().kind(), Error::Kind::Cancelled);
  ASSERT_TRUE(parked.has_value());
  EXPECT_EQ(parked->kind(), Error::Kind::BudgetExceeded);
}

}  // namespace walk_progress_test
}  // namespace zorvial::engine
