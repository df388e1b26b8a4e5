// The accumulators: each function's value over a table of inputs, the refusal of a
// non-numeric SUM or AVG, the integer SUM that leaves the i64 range, and what each holds.
#include "core/engine/src/query/gql/ops/accumulators.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/tests/query/gql/gql_graph_fixture.h"

namespace zorvial::engine::testing {
namespace accumulators_test {

using Function = AggregateItem::Function;

// Feeds lists of values to one accumulator at a time and compares the finished value, the error or
// the bytes charged with what a table expects. Everything goes through fold, which opens a page on
// the shared run, adds the values in order and finishes the state. The charges land in held_ and
// group_, which outlive a single fold, so the test that measures memory empties both before each
// case.
constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinInt = std::numeric_limits<int64_t>::min();

// The item's argument stays unset, because fold hands values straight to the accumulator and no
// expression is evaluated.
AggregateItem item_of(Function function, bool distinct = false, GqlType element = GqlType()) {
  AggregateItem item;
  item.function = function;
  item.distinct = distinct;
  item.element = std::move(element);
  return item;
}

class AccumulatorTest : public GqlOpsTest {
 protected:
  // The finished value of one accumulator of `item` over `values`, holding on one page.
  QResult<GqlValue> fold(const AggregateItem& item, const std::vector<GqlValue>& values) {
    // Each fold opens its own page, so the budget figures read afterwards cover this fold and not
    // the ones before it.
    ExecCtx& ctx = run_->page();
    // The span covers the one item, so there is exactly one state and index 0 is the only valid
    // one.
    std::vector<GqlAccumulator> states = GqlAccumulator::make(std::span(&item, 1));
    // The first refused value returns from fold with its error; later values are not added and
    // finish is not reached.
    for (const GqlValue& value : values) ZV_TRY(states[0].add(item, value, ctx, held_, group_));
    return states[0].finish(item, ctx);
  }

  void SetUp() override {
    // The base set-up goes first, since the run is built from the database and host of the base
    // fixture.
    GqlOpsTest::SetUp();
    run_.emplace(db(), host_);
  }

  std::optional<GqlRun> run_;
  HeldMemory held_;
  GqlAccumulatorHeld group_;
};

TEST_F(AccumulatorTest, EachFunctionFinishesToItsValue) {
  struct Case {
    std::string name;
    AggregateItem item;
    std::vector<GqlValue> values;
    GqlValue expected;
  };
  // NULLs are skipped except by COUNT(*): AVG(1, 2.5, NULL) divides 3.5 by 2, giving 1.75. The
  // integer range is judged at the finish, so max + 1 - 1 passes, and one float input makes the
  // result a float, which has no such range. On a tie the first value stays: MIN(2, 1.0, 1) keeps
  // the float and MAX(1, 2, 2.0) the integer. Text ranks above numbers.
  const std::vector<Case> cases = {
      {"SUM(1, 2, NULL)", item_of(Function::Sum), {gint(1), gint(2), gnull()}, gint(3)},
      {"SUM(1, 2.5)", item_of(Function::Sum), {gint(1), gfloat(2.5)}, gfloat(3.5)},
      {"SUM(NULL, NULL)", item_of(Function::Sum), {gnull(), gnull()}, gnull()},
      {"SUM()", item_of(Function::Sum), {}, gnull()},
      {"SUM(max, 1, -1)",
       item_of(Function::Sum),
       {gint(kMaxInt), gint(1), gint(-1)},
       gint(kMaxInt)},
      {"SUM(max, max, 0.5)",
       item_of(Function::Sum),
       {gint(kMaxInt), gint(kMaxInt), gfloat(0.5)},
       gfloat(2.0 * 9223372036854775807.0)},
      {"AVG(1, 2)", item_of(Function::Avg), {gint(1), gint(2)}, gfloat(1.5)},
      {"AVG(1, 2.5, NULL)", item_of(Function::Avg), {gint(1), gfloat(2.5), gnull()}, gfloat(1.75)},
      {"AVG()", item_of(Function::Avg), {}, gnull()},
      {"MIN(2, 1.0, 1)", item_of(Function::Min), {gint(2), gfloat(1.0), gint(1)}, gfloat(1.0)},
      {"MAX(1, 2, 2.0)", item_of(Function::Max), {gint(1), gint(2), gfloat(2.0)}, gint(2)},
      {"MAX(NULL, 'a', 3)", item_of(Function::Max), {gnull(), gtext("a"), gint(3)}, gtext("a")},
      {"MIN(NULL)", item_of(Function::Min), {gnull()}, gnull()},
      {"COUNT(*)", item_of(Function::CountAll), {gnull(), gint(1)}, gint(2)},
      {"COUNT(x)", item_of(Function::Count), {gnull(), gint(1)}, gint(1)},
      {"COUNT(*) of none", item_of(Function::CountAll), {}, gint(0)},
      {"COUNT(x) of none", item_of(Function::Count), {}, gint(0)},
      {"COUNT(DISTINCT 1, 1.0, 2, NULL)",
       item_of(Function::Count, true),
       {gint(1), gfloat(1.0), gint(2), gnull()},
       gint(2)},
      {"ARRAY_AGG()", item_of(Function::ArrayAgg), {}, gnull()},
  };
  for (const Case& c : cases) {
    auto value = fold(c.item, c.values);
    // The fatal check comes first because the value is dereferenced below, which needs a result
    // that is not an error.
    ASSERT_TRUE(value) << c.name << ": " << kernel::debug_string(value.error());
    // Comparing debug text also checks the kind, so an integer 2 would not pass for a float 2.0.
    EXPECT_EQ(kernel::debug_string(*value), kernel::debug_string(c.expected)) << c.name;
  }
}

TEST_F(AccumulatorTest, ArrayAggKeepsEveryValueInArrivalOrderWithItsElementType) {
  // The element type comes from the item and not from the values, and here the NULL is kept as an
  // element.
  auto value = fold(item_of(Function::ArrayAgg, false, GqlType(GqlType::Kind::Text)),
                    {gtext("a"), gnull(), gtext("b")});
  ASSERT_TRUE(value) << kernel::debug_string(value.error());
  ASSERT_EQ(value->kind(), GqlValue::Kind::List);
  EXPECT_EQ(kernel::debug_string(*value),
            "List(ListRef { items: [Text(\"a\"), Null, Text(\"b\")], elem: Text })");
}

TEST_F(AccumulatorTest, SumAndAvgTakeNumbersAndAnIntegerSumStaysInRange) {
  struct Case {
    AggregateItem item;
    std::vector<GqlValue> values;
    std::string message;
  };
  // In the AVG case the leading NULL is skipped, so the boolean is what gets refused. The two
  // range cases leave i64 on opposite sides: max + max above it, min - 1 below it.
  const std::vector<Case> cases = {
      {item_of(Function::Sum), {gint(1), gtext("x")}, "SUM and AVG take numbers"},
      {item_of(Function::Avg), {gnull(), GqlValue::boolean(true)}, "SUM and AVG take numbers"},
      {item_of(Function::Sum),
       {gint(kMaxInt), gint(kMaxInt)},
       "bigint out of range (SQLSTATE 22003)"},
      {item_of(Function::Sum), {gint(kMinInt), gint(-1)}, "bigint out of range (SQLSTATE 22003)"},
  };
  for (const Case& c : cases) {
    auto value = fold(c.item, c.values);
    ASSERT_FALSE(value) << c.message;
    expect_invalid_input(value.error(), c.message);
  }
  // The 128-bit sum does not overflow where a 64-bit one would, and comes back into range.
  auto value = fold(item_of(Function::Sum),
                    {gint(kMinInt), gint(kMinInt), gint(kMaxInt), gint(kMaxInt), gint(kMaxInt)});
  ASSERT_TRUE(value) << kernel::debug_string(value.error());
  // Two minimums make -2^64 and three maximums add 3 * 2^63 - 3, which leaves 2^63 - 3, that is
  // kMaxInt - 2.
  EXPECT_EQ(kernel::debug_string(*value), kernel::debug_string(gint(kMaxInt - 2)));
}

TEST_F(AccumulatorTest, WhatEachStateKeepsIsHeld) {
  const GqlValue a = gtext("alpha");
  const GqlValue b = gtext("b");
  struct Case {
    std::string name;
    AggregateItem item;
    std::vector<GqlValue> values;
    uint64_t sort_bytes;
    uint64_t list_bytes;
  };
  // DISTINCT pays once per different value, so the second "alpha" and the NULL cost nothing. MIN
  // and MAX pay for the current best alone: "b" never replaces "alpha" as the minimum, then "aa"
  // does and the bytes of "alpha" are given back. ARRAY_AGG pays for every element, with one slot
  // for the NULL. SUM keeps no values, so it adds nothing here.
  const std::vector<Case> cases = {
      {"distinct",
       item_of(Function::Count, true),
       {a, b, a, gnull()},
       value_total_bytes(a) + value_total_bytes(b),
       0},
      {"min replaced",
       item_of(Function::Min),
       {a, b, gtext("aa")},
       value_total_bytes(gtext("aa")),
       0},
      {"max replaced", item_of(Function::Max), {a, b}, value_total_bytes(b), 0},
      {"array",
       item_of(Function::ArrayAgg),
       {a, gnull(), b},
       0,
       value_total_bytes(a) + kSlotBytes + value_total_bytes(b)},
      {"count and sum", item_of(Function::Sum), {gint(1), gint(2)}, 0, 0},
  };
  for (const Case& c : cases) {
    // fold does not give its charges back, so without this reset the totals of one case would run
    // into the next.
    held_ = HeldMemory{};
    group_ = GqlAccumulatorHeld{};
    ASSERT_TRUE(fold(c.item, c.values)) << c.name;
    EXPECT_EQ(group_.sort_bytes, c.sort_bytes) << c.name;
    EXPECT_EQ(group_.list_bytes, c.list_bytes) << c.name;
    // The same bytes must appear in the group's share, in the overall holding and in the page's
    // budget; a charge or refund missing from one of them shows up as a difference.
    EXPECT_EQ(held_.sort_bytes, c.sort_bytes) << c.name;
    EXPECT_EQ(held_.list_bytes, c.list_bytes) << c.name;
    EXPECT_EQ(run_->budget().current(BudgetResource::SortBytes), c.sort_bytes) << c.name;
    EXPECT_EQ(run_->budget().current(BudgetResource::ListBytes), c.list_bytes) << c.name;
  }
  // Past the limits: the value is refused and nothing more is held.
  run_->limits.list_bytes = value_total_bytes(a) + kSlotBytes;
  // The list limit has room for "alpha" and the NULL's slot; the sort limit has room for "alpha"
  // alone, because DISTINCT stores no NULL. In both cases "b" is the first value that does not
  // fit.
  run_->limits.sort_bytes = value_total_bytes(a);
  struct Refusal {
    AggregateItem item;
    BudgetResource resource;
    uint64_t limit;
    uint64_t attempted;
  };
  for (const Refusal& r :
       {Refusal{item_of(Function::ArrayAgg), BudgetResource::ListBytes, run_->limits.list_bytes,
                run_->limits.list_bytes + value_total_bytes(b)},
        Refusal{item_of(Function::Count, true), BudgetResource::SortBytes, run_->limits.sort_bytes,
                run_->limits.sort_bytes + value_total_bytes(b)}}) {
    held_ = HeldMemory{};
    group_ = GqlAccumulatorHeld{};
    auto value = fold(r.item, {a, gnull(), b});
    ASSERT_FALSE(value);
    expect_budget_refusal(value.error(), r.resource, r.limit, r.attempted);
    // The budget stands exactly at the limit: filling it completely is allowed, and only going
    // beyond it is refused.
    EXPECT_EQ(run_->budget().current(r.resource), r.limit);
  }
}

}  // namespace accumulators_test
}  // namespace zorvial::engine::testing
