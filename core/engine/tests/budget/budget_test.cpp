/*
 * Exercises the query budget from single charges up to claims and index walks. The meter tests
 * cover limits, saturation, deadlines and interrupts; the GqlBudget tests add capped limits and
 * claims charged once per stamp; the walk tests cover refusals that are parked for the caller.
 * Most of them check the counters after a refusal as well as the error, since what was counted
 * before it has to stay and the refused amount must not be added.
 */
#include "core/engine/src/budget/budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvial::engine {
namespace budget_test {

using R = BudgetResource;
constexpr uint64_t kMax = kBudgetUnlimited;

// Reduces a result to one string, so that a table row can expect either "ok" or the full error
// text.
std::string shown(const QResult<void>& r) { return r ? "ok" : r.error().to_error().display(); }

// One charge of a sequence and what it must answer; the counter after it.
struct Charge {
  R resource;
  uint64_t amount;
  const char* outcome;
  uint64_t counter_after;
};

struct ChargeCase {
  const char* name;
  QueryBudget budget;
  // Lets a case begin close to overflow without charging its way there.
  uint64_t start = 0;  // the counter before the first charge
  std::vector<Charge> charges;
};

QueryBudget with(R r, uint64_t limit) {
  QueryBudget b;
  b.limit(r) = limit;
  return b;
}

// Charges within a case share one meter, so each row builds on the counter the previous one left.
// A refused row repeats the old counter: after 5 of 5, one more reports 6 attempted but leaves 5.
TEST(BudgetMeter, ChargesAndRefusals) {
  const std::vector<ChargeCase> cases = {
      {"exactly up to the limit, then one more",
       with(R::Candidates, 5),
       0,
       {{R::Candidates, 5, "ok", 5},
        {R::Candidates, 1, "BudgetExceeded { resource: Candidates, limit: 5, attempted: 6 }", 5},
        {R::Candidates, 0, "ok", 5}}},
      {"a limit of 0 passes only zero charges",
       with(R::RowsWritten, 0),
       0,
       {{R::RowsWritten, 0, "ok", 0},
        {R::RowsWritten, 1, "BudgetExceeded { resource: RowsWritten, limit: 0, attempted: 1 }",
         0}}},
      {"overflow reports the largest value",
       QueryBudget{},
       kMax - 10,
       {{R::ScalarPostings, 20,
         "BudgetExceeded { resource: ScalarPostings, limit: 18446744073709551615, attempted: "
         "18446744073709551615 }",
         kMax - 10}}},
      {"membership bytes are capped whatever the budget",
       QueryBudget{},
       0,
       {{R::MembershipBytes, 8388608, "ok", 8388608},
        {R::MembershipBytes, 1,
         "BudgetExceeded { resource: MembershipBytes, limit: 8388608, attempted: 8388609 }",
         8388608}}},
      {"output bytes have their own limit",
       with(R::OutputBytes, 100),
       0,
       {{R::OutputBytes, 60, "ok", 60},
        {R::OutputBytes, 41, "BudgetExceeded { resource: OutputBytes, limit: 100, attempted: 101 }",
         60}}},
  };
  for (const ChargeCase& c : cases) {
    SCOPED_TRACE(c.name);
    BudgetMeter meter(c.budget);
    // The starting value goes to the counter of the first charge's resource, so every case needs
    // at least one charge.
    meter.work().counter(c.charges[0].resource) = c.start;
    for (const Charge& charge : c.charges) {
      EXPECT_EQ(shown(meter.charge(charge.resource, charge.amount)), charge.outcome);
      EXPECT_EQ(meter.work().counter(charge.resource), charge.counter_after);
    }
  }
}

TEST(BudgetMeter, DeadlineAndGqlResourcesRefusePositiveChargesOnThePlainMeter) {
  for (R r : {R::Deadline, R::BindingRows, R::PathStates, R::QueueEntries, R::PredecessorArcs,
              R::SortBytes, R::ListBytes}) {
    // A new meter for each resource, so no refusal can influence the next one. A zero charge
    // passes, and a charge of 3 reports limit 0 and attempted 3.
    BudgetMeter meter(QueryBudget{});
    EXPECT_TRUE(meter.charge(r, 0));
    auto refused = meter.charge(r, 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), QueryError::Kind::BudgetExceeded);
    EXPECT_EQ(refused.error().resource(), r);
    EXPECT_EQ(refused.error().limit(), 0u);
    EXPECT_EQ(refused.error().attempted(), 3u);
    EXPECT_EQ(meter.spare(), 0u);
  }
}

TEST(BudgetMeter, WithoutDeadlineTheStepCounterNeverMoves) {
  BudgetMeter meter(QueryBudget{});
  // 5000 steps would cross the 1024-step mark several times if they were counted; the counter
  // stays at its initial 1023.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(meter.step());
  EXPECT_EQ(meter.steps(), 1023u);
  EXPECT_FALSE(meter.started().has_value());
}

TEST(BudgetMeter, FutureDeadlineReadsTheClockAtTheFirstStepAndEvery1024th) {
  QueryBudget budget;
  // An hour ahead is far enough that no step here can run out of time, which leaves only the
  // counter to observe.
  budget.deadline = MonoClock::now() + std::chrono::hours(1);
  BudgetMeter meter(budget);
  ASSERT_TRUE(meter.started().has_value());
  ASSERT_TRUE(meter.step());
  EXPECT_EQ(meter.steps(), 0u);  // 1023 -> 1024: read, then reset
  // After the reset to 0, these 1023 steps reach 1023 without a clock read, and the next one
  // resets the counter again.
  for (int i = 0; i < 1023; ++i) ASSERT_TRUE(meter.step());
  EXPECT_EQ(meter.steps(), 1023u);
  ASSERT_TRUE(meter.step());
  EXPECT_EQ(meter.steps(), 0u);
}

TEST(BudgetMeter, PastDeadlineFailsTheFirstStepWithZeroAllowed) {
  QueryBudget budget;
  // The deadline lies two seconds back, yet the attempted time must stay below 1000000
  // microseconds. That holds only if it is measured from the meter's construction and not from the
  // deadline, which would give at least 2000000.
  budget.deadline = MonoClock::now() - std::chrono::seconds(2);
  BudgetMeter meter(budget);
  auto step = meter.step();
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(step.error().resource(), R::Deadline);
  EXPECT_EQ(step.error().limit(), 0u);
  EXPECT_LT(step.error().attempted(), 1000000u);  // microseconds since the meter was built
  // A charge is refused the same way before anything is counted.
  BudgetMeter again(budget);
  EXPECT_FALSE(again.charge(R::Candidates, 1));
  EXPECT_EQ(again.work().candidates, 0u);
}

TEST(BudgetMeter, RaisedInterruptCancelsWithoutCounting) {
  InterruptFlag flag;
  BudgetMeter meter(QueryBudget{}, &flag);
  // Passes with the flag attached but not raised, so the later refusal comes from raise() alone.
  EXPECT_TRUE(meter.charge(R::Candidates, 1));
  flag.raise();
  auto cancelled = meter.charge(R::Candidates, 1);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), QueryError::Kind::Cancelled);
  EXPECT_EQ(cancelled.error().to_error().display(), "Cancelled");
  EXPECT_EQ(meter.work().candidates, 1u);
  // The member without interrupt never polls.
  BudgetMeter plain(QueryBudget{});
  EXPECT_TRUE(plain.step());
}

TEST(BudgetMeter, QueryErrorRoundTripsThroughTheEngineError) {
  Error budget = Error::budget_exceeded(R::GraphVisited, 100, 101);
  EXPECT_EQ(budget.display(),
            "BudgetExceeded { resource: GraphVisited, limit: 100, attempted: 101 }");
  QueryError q(budget);
  // Budget refusals and cancellation get query kinds of their own, while other engine errors are
  // carried as Database. Converting back must give the same text in both cases.
  EXPECT_EQ(q.kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(q.to_error().display(), budget.display());
  EXPECT_EQ(QueryError(Error::cancelled()).kind(), QueryError::Kind::Cancelled);
  QueryError db(Error::invalid_input("x"));
  EXPECT_EQ(db.kind(), QueryError::Kind::Database);
  EXPECT_EQ(db.to_error().display(), "InvalidInput(\"x\")");
}

// Two spellings exist for a resource: the text name is lower case with underscores, the other
// matches the enumerator.
TEST(BudgetMeter, TextNames) {
  EXPECT_STREQ(budget_resource_text_name(R::Candidates), "candidates");
  EXPECT_STREQ(budget_resource_text_name(R::RowsWritten), "rows_written");
  EXPECT_STREQ(budget_resource_text_name(R::MembershipBytes), "membership_bytes");
  EXPECT_STREQ(budget_resource_text_name(R::ListBytes), "list_bytes");
  EXPECT_STREQ(budget_resource_name(R::PredecessorArcs), "PredecessorArcs");
}

TEST(BudgetMeter, WorkAddsPerCounter) {
  QueryWork a, b;
  a.candidates = 3, a.row_decodes = 1, a.output_bytes = kMax - 1;
  // The output byte counters sum to 4 past the largest value; wrapping would give 3, so the
  // addition has to saturate.
  b.candidates = 4, b.membership_bytes = 9, b.output_bytes = 5;
  a.add(b);
  EXPECT_EQ(a.candidates, 7u);
  EXPECT_EQ(a.row_decodes, 1u);
  EXPECT_EQ(a.membership_bytes, 9u);
  EXPECT_EQ(a.output_bytes, kMax);
}

TEST(GqlBudget, EffectiveLimitsAreCapped) {
  NoInterrupt none;
  GqlLimits big;
  // A request for 1000000 is cut to the cap of 262144, which can be used up exactly; one more is
  // refused and moves neither the current value nor the peak. The smaller request of 100 further
  // down is kept as asked.
  big.queue_entries = 1000000;
  GqlBudget budget(big, none);
  EXPECT_TRUE(budget.charge(R::QueueEntries, 262144));
  auto over = budget.charge(R::QueueEntries, 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().limit(), 262144u);
  EXPECT_EQ(over.error().attempted(), 262145u);
  EXPECT_EQ(budget.current(R::QueueEntries), 262144u);
  EXPECT_EQ(budget.peak(R::QueueEntries), 262144u);

  GqlLimits small;
  small.queue_entries = 100;
  GqlBudget tight(small, none);
  auto refused = tight.charge(R::QueueEntries, 101);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().limit(), 100u);
  EXPECT_EQ(tight.effective_limit(R::PredecessorArcs), 104857u);
  EXPECT_EQ(tight.effective_limit(R::SortBytes), 8388608u);
  EXPECT_EQ(tight.effective_limit(R::ListBytes), 8388608u);
  // Resources 0 to 16 go through the meter.
  EXPECT_TRUE(tight.charge(R::Candidates, 4));
  EXPECT_EQ(tight.meter().work().candidates, 4u);
}

TEST(GqlBudget, HoldChargesOncePerStamp) {
  NoInterrupt none;
  GqlLimits limits;
  limits.budget.groups = 10;
  GqlBudget budget(limits, none);
  // This claim stands for 100 sort bytes, 3 groups and 7 queue entries, as the counters below
  // show. The second hold with stamp 1 adds nothing.
  HoldClaim claim{100, 0, 3, 7, 0, 0};
  ASSERT_TRUE(budget.hold(claim, 1));
  ASSERT_TRUE(budget.hold(claim, 1));
  EXPECT_EQ(budget.current(R::SortBytes), 100u);
  EXPECT_EQ(budget.current(R::QueueEntries), 7u);
  EXPECT_EQ(budget.meter().work().groups, 3u);
  EXPECT_EQ(claim.stamp, 1u);
  // A later stamp charges again; groups then pass their limit, and the amounts before stay.
  HoldClaim greedy{1, 0, 8, 5, 0, 0};
  // The amounts are charged one after another: sort bytes go from 100 to 101, then groups would
  // reach 3 + 8 = 11 against a limit of 10. The 5 queue entries are never reached, and the stamp
  // is recorded despite the refusal.
  auto refused = budget.hold(greedy, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().resource(), R::Groups);
  EXPECT_EQ(refused.error().attempted(), 11u);
  EXPECT_EQ(budget.current(R::SortBytes), 101u);
  EXPECT_EQ(budget.current(R::QueueEntries), 7u);
  EXPECT_EQ(greedy.stamp, 2u);
}

TEST(GqlBudget, AllZeroClaimOnlyRecordsTheStamp) {
  InterruptFlag flag;
  flag.raise();
  GqlBudget budget(GqlLimits{}, flag);
  HoldClaim empty;
  EXPECT_TRUE(budget.hold(empty, 9));  // no step, so the raised cancel is not seen
  EXPECT_EQ(empty.stamp, 9u);
  // The same raised flag does refuse a real charge, which shows that the claim above passed
  // because it was all zeros.
  EXPECT_FALSE(budget.charge(R::BindingRows, 1));
}

TEST(WalkCharge, ChargesAndParksBudgetRefusals) {
  QueryBudget budget;
  budget.vector_sidecars = 10;
  BudgetMeter meter(budget);
  std::optional<Error> parked;
  WalkCharge state{meter, parked, 4, R::VectorSidecars};
  // Ten units at 4 lanes each count 10 candidates, 10 sidecars and 40 lanes, which uses up the
  // sidecar limit exactly.
  ASSERT_TRUE(charge_walk_progress(state, 1, 10));
  EXPECT_EQ(meter.work().candidates, 10u);
  EXPECT_EQ(meter.work().vector_sidecars, 10u);
  EXPECT_EQ(meter.work().vector_lanes, 40u);
  ASSERT_TRUE(charge_walk_progress(state, 2, 3));
  EXPECT_EQ(meter.work().vector_locators, 3u);
  // The walk itself only sees Cancelled; the real refusal waits in `parked`. Candidates rise to 11
  // while lanes stay at 40, so the charge stops at the sidecars in between.
  auto stopped = charge_walk_progress(state, 1, 1);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().display(), "Cancelled");
  ASSERT_TRUE(parked.has_value());
  EXPECT_EQ(parked->display(),
            "BudgetExceeded { resource: VectorSidecars, limit: 10, attempted: 11 }");
  EXPECT_EQ(meter.work().candidates, 11u);  // charged before the refused resource
  EXPECT_EQ(meter.work().vector_lanes, 40u);

  std::optional<Error> none;
  BudgetMeter filtered_meter(QueryBudget{});
  WalkCharge filtered{filtered_meter, none, 8};
  // The largest count times 8 lanes would overflow. Candidates are not charged by this call, as
  // the total of 2 after the next one shows.
  ASSERT_TRUE(charge_filtered_walk_progress(filtered, 1, kMax));
  EXPECT_EQ(filtered_meter.work().vector_lanes, kMax);  // the product saturates
  ASSERT_TRUE(charge_filtered_walk_progress(filtered, 0, 2));
  EXPECT_EQ(filtered_meter.work().candidates, 2u);
  EXPECT_EQ(filtered_meter.work().vector_locators, 2u);
}

TEST(WalkCharge, CancelIsNotParked) {
  InterruptFlag flag;
  BudgetMeter meter(QueryBudget{}, &flag);
  std::optional<Error> parked;
  WalkCharge state{meter, parked, 1};
  flag.raise();
  // A true cancel returns the same kind as a parked refusal, so an empty `parked` is what tells
  // the two apart.
  auto stopped = charge_walk_progress(state, 1, 1);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), Error::Kind::Cancelled);
  EXPECT_FALSE(parked.has_value());
}

}  // namespace budget_test
}  // namespace zorvial::engine
