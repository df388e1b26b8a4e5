// The callbacks ranking hands to vector walks: the membership prefilter, the two budget hooks
// with their parked refusals, and the removal of a shortlist's worst entry.
#include "core/engine/src/query/exec/rank/ranking_callbacks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine {
namespace ranking_callbacks_test {

using R = BudgetResource;

// A sequence passes if each set holds it, so with no sets everything passes, even 0.
TEST(MembershipPrefilter, AdmitsWhatEverySetHolds) {
  EXPECT_TRUE(MembershipPrefilter({}).admits(0));
  EXPECT_TRUE(MembershipPrefilter({}).admits(12345));

  // Bit n of a bitmap stands for sequence n + 1, lowest bit first. Sequence 32 is bit 31, the top
  // bit of the fourth byte, hence 0x80 here and its complement in the next set. Sequence 33 lies
  // past the end and sequence 0 has no bit, so both are refused.
  const MembershipSet bit7 = MembershipSet::bitmap({0, 0, 0, 0x80});
  const MembershipSet clear = MembershipSet::bitmap({0xFF, 0xFF, 0xFF, 0x7F});
  const MembershipSet listed = MembershipSet::sorted(std::vector<uint64_t>{3, 7, 9});
  const MembershipSet empty = MembershipSet::sorted(std::vector<uint64_t>{});
  const MembershipSet overflow = MembershipSet::overflow();
  const MembershipSet all_bits = MembershipSet::bitmap(std::vector<uint8_t>(4, 0xFF));
  struct Case {
    std::vector<const MembershipSet*> sets;
    uint64_t sequence;
    bool admitted;
  };
  const Case cases[] = {
      {{&bit7}, 32, true},
      {{&clear}, 32, false},
      {{&bit7}, 33, false},
      {{&all_bits}, 0, false},
      {{&all_bits}, 1, true},
      {{&listed}, 7, true},
      {{&listed}, 8, false},
      {{&listed}, 3, true},
      {{&listed}, 9, true},
      {{&empty}, 1, false},
      {{&overflow}, 1, false},
      {{&all_bits, &listed}, 7, true},
      {{&all_bits, &listed}, 8, false},
      {{&listed, &bit7}, 7, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MembershipPrefilter(c.sets).admits(c.sequence), c.admitted) << c.sequence;
}

// The third constructor argument picks which counter the scored vectors go to. Lanes are vectors
// times the dimension, here 5 * 4 = 20.
TEST(SearchBudgetHook, ChargesScoredVectorsToItsOwnResource) {
  BudgetMeter meter{QueryBudget{}};
  SearchBudgetHook exact(meter, 4, R::VectorSidecars);
  ASSERT_TRUE(exact.report(1, 5));
  EXPECT_EQ(meter.work().candidates, 5u);
  EXPECT_EQ(meter.work().vector_sidecars, 5u);
  EXPECT_EQ(meter.work().vector_lanes, 20u);
  EXPECT_EQ(meter.work().vector_locators, 0u);

  BudgetMeter other{QueryBudget{}};
  SearchBudgetHook quantized(other, 4, R::VectorLocators);
  ASSERT_TRUE(quantized.report(1, 5));
  // With a first argument of 0 the seven vectors are added to the locators, 5 + 7 = 12, but not to
  // the lanes, which stay at 20.
  ASSERT_TRUE(quantized.report(0, 7));
  EXPECT_EQ(other.work().vector_locators, 12u);
  EXPECT_EQ(other.work().vector_sidecars, 0u);
  EXPECT_EQ(other.work().vector_lanes, 20u);
}

// Even a report of no vectors polls the interrupt, so a walk that scores nothing can still be
// cancelled.
TEST(SearchBudgetHook, AnEmptyReportStepsThreeTimesAndAnInterruptParksNothing) {
  testing::CountingInterrupt interrupt;
  BudgetMeter meter(QueryBudget{}, &interrupt);
  SearchBudgetHook hook(meter, 8, R::VectorLocators);
  ASSERT_TRUE(hook.report(1, 0));
  EXPECT_EQ(interrupt.polls, 3u);
  EXPECT_EQ(meter.work(), QueryWork{});

  interrupt.raised = true;
  auto stopped = hook.report(1, 0);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), Error::Kind::Cancelled);
  // An interrupt is not a budget refusal, so nothing is parked, and settle() passes on the walk's
  // own cancellation.
  EXPECT_FALSE(hook.parked());
  auto settled = hook.settle(Result<int>(std::unexpected(Error::cancelled())));
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error().kind(), QueryError::Kind::Cancelled);
}

// The walk sees a plain cancellation, while the hook keeps the real budget error until settle()
// puts it back.
TEST(SearchBudgetHook, AParkedRefusalIsTheStatementsErrorWhateverTheWalkReturned) {
  QueryBudget budget;
  budget.candidates = 10;
  BudgetMeter meter(budget);
  // Starts at 8 of 10, so a report of 3 would make 11. The refusal leaves the count at 8 and
  // records 11 as attempted.
  meter.work().candidates = 8;
  SearchBudgetHook hook(meter, 2, R::VectorLocators);
  auto stopped = hook.report(1, 3);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), Error::Kind::Cancelled);
  EXPECT_EQ(meter.work().candidates, 8u);
  ASSERT_TRUE(hook.parked());

  // Settling the same hook twice shows that the parked refusal outlasts the first call, and that
  // it overrides a walk that returned a value as well as one that was cancelled.
  for (Result<int> walked : {Result<int>(7), Result<int>(std::unexpected(Error::cancelled()))}) {
    auto settled = hook.settle(std::move(walked));
    ASSERT_FALSE(settled);
    EXPECT_EQ(settled.error().kind(), QueryError::Kind::BudgetExceeded);
    EXPECT_EQ(settled.error().resource(), R::Candidates);
    EXPECT_EQ(settled.error().limit(), 10u);
    EXPECT_EQ(settled.error().attempted(), 11u);
  }

  BudgetMeter fresh{QueryBudget{}};
  SearchBudgetHook clean(fresh, 2, R::VectorLocators);
  auto passed = clean.settle(Result<int>(7));
  ASSERT_TRUE(passed);
  EXPECT_EQ(*passed, 7);
}

// Tests and scores are charged by separate reports: a first argument of 0 counts candidates and
// locators, and 1 counts lanes.
TEST(PrefilterBudgetHook, ChargesTestsAsCandidatesAndLocatorsAndScoresAsLanes) {
  testing::CountingInterrupt interrupt;
  QueryBudget budget;
  budget.vector_lanes = 100;
  BudgetMeter meter(budget, &interrupt);
  PrefilterBudgetHook hook(meter, 16);
  ASSERT_TRUE(hook.report(0, 9));
  EXPECT_EQ(interrupt.polls, 2u);
  EXPECT_EQ(meter.work().candidates, 9u);
  EXPECT_EQ(meter.work().vector_locators, 9u);
  // Six vectors of dimension 16 make 96 lanes, just under the limit of 100. One more would make
  // 112 and is refused, leaving 96 on the meter.
  ASSERT_TRUE(hook.report(1, 6));
  EXPECT_EQ(interrupt.polls, 3u);
  EXPECT_EQ(meter.work().vector_lanes, 96u);
  EXPECT_EQ(meter.work().candidates, 9u);
  ASSERT_FALSE(hook.report(1, 1));
  auto settled = hook.settle(Result<void>());
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error().resource(), R::VectorLanes);
  EXPECT_EQ(settled.error().attempted(), 112u);
  EXPECT_EQ(meter.work().vector_lanes, 96u);
}

// Equal scores fall back to collection and then sequence, the greatest being the worst. The pushes
// run through collections 1, 3, 2 and sequences 5, 9, 7, so insertion order cannot pass for rank
// order.
TEST(ShortlistPopWorst, RemovesTheGreatestEntryWhateverTheHeapShape) {
  const std::vector<uint8_t> locator{0, 0, 0, 1, 0, 1};
  QuantizedShortlist shortlist(8);
  EXPECT_FALSE(shortlist.pop_worst());
  for (uint32_t collection : {1u, 3u, 2u})
    for (uint64_t sequence : {5u, 9u, 7u})
      shortlist.push(sequence, CollectionId{collection}, locator, 1.0);
  // Eight kept: (3, 9) ranks last of the nine and never entered.
  ASSERT_EQ(shortlist.size(), 8u);
  auto worst = shortlist.pop_worst();
  ASSERT_TRUE(worst);
  EXPECT_EQ(worst->collection.value, 3u);
  EXPECT_EQ(worst->sequence, 7u);
  worst = shortlist.pop_worst();
  EXPECT_EQ(worst->collection.value, 3u);
  EXPECT_EQ(worst->sequence, 5u);
  EXPECT_EQ(shortlist.pop_worst()->sequence, 9u);  // collection 2

  // Scores follow a total order in which a positive NaN is worse than infinity and a negated NaN
  // is better than any other. Plain comparisons with NaN are all false and would leave the heap
  // without a defined worst entry.
  QuantizedShortlist nan(4);
  nan.push(1, CollectionId{1}, locator, std::numeric_limits<double>::infinity());
  nan.push(2, CollectionId{1}, locator, std::bit_cast<double>(uint64_t{0x7FF8000000000000}));
  nan.push(3, CollectionId{1}, locator, -std::bit_cast<double>(uint64_t{0x7FF8000000000000}));
  EXPECT_EQ(nan.pop_worst()->sequence, 2u);
  EXPECT_EQ(nan.pop_worst()->sequence, 1u);
  EXPECT_EQ(nan.pop_worst()->sequence, 3u);  // a NaN with its sign bit set ranks first

  // A capacity of zero must drop the push rather than look for a worst entry to replace.
  QuantizedShortlist none(0);
  none.push(1, CollectionId{1}, locator, 0.5);
  EXPECT_EQ(none.size(), 0u);
}

}  // namespace ranking_callbacks_test
}  // namespace zorvial::engine
