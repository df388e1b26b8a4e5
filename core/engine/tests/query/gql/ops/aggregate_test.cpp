// Aggregate: one row over an empty input without keys and none with keys, groups equal under
// cmp in first-arrival order, the output row's layout, the groups and sort_bytes limits,
// holdings given back as the groups leave (over pages of any size), and ARRAY_AGG folded over
// ARRAY_AGG up to the list nesting limit.
#include "core/engine/src/query/gql/ops/aggregate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/src/query/gql/ops/accumulators.h"
#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/tests/query/gql/gql_graph_fixture.h"

namespace zorvial::engine::testing {
namespace aggregate_test {

using Function = AggregateItem::Function;

// Runs the aggregate operator over rows held in memory and checks its output as text, its budget
// figures and its errors. The helpers build a node with COUNT(*) and SUM, drain an operator
// through a run of its own, and turn rows into strings. Tests that set limits or read the budget
// between pulls create the run and operator themselves, since the helper hides both. The last test
// stacks aggregates, each reading the list made by the one below.
class AggregateTest : public GqlOpsTest {
 protected:
  // COUNT(*) and SUM(slot 1) grouped by slot 0 (no keys when `grouped` is false), in rows of
  // `width`.
  AggregateNode counting(bool grouped, uint16_t width = 3) {
    AggregateNode node;
    if (grouped) node.keys.push_back(host_.slot(0));
    AggregateItem count;
    count.function = Function::CountAll;
    AggregateItem sum;
    sum.function = Function::Sum;
    sum.argument = host_.slot(1);
    // The order here fixes the output slots, keys first and then COUNT and SUM; the
    // failing-argument test also relies on SUM being at index 1.
    node.aggregates = {count, sum};
    // The width must cover the keys and both aggregates, so at least 3 when grouped and 2 when
    // not; slots beyond those come out as NULL.
    node.width = width;
    return node;
  }
  QResult<std::vector<GqlRow>> aggregated(const AggregateNode& node, std::vector<GqlRow> rows,
                                          uint64_t page_rows = 8192) {
    OperatorPtr aggregate = make_aggregate(rows_source(std::move(rows)), node);
    // A new run for each call keeps the budget of one aggregation out of the next.
    GqlRun run(db(), host_);
    auto out = run.run(*aggregate, page_rows);
    if (out) {
      // A run that succeeds must end with nothing held. After a failure the holdings are not
      // checked here.
      EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
    }
    return out;
  }
  static std::vector<std::string> texts(const std::vector<GqlRow>& rows) {
    std::vector<std::string> out;
    for (const GqlRow& row : rows) out.push_back(row_text(row));
    return out;
  }
};

TEST_F(AggregateTest, AWholeInputAggregateGivesOneRowAndAGroupedOneARowPerGroup) {
  const AggregateNode whole = counting(false, 2);
  const AggregateNode grouped = counting(true, 4);
  auto empty_whole = aggregated(whole, {});
  ASSERT_TRUE(empty_whole) << kernel::debug_string(empty_whole.error());
  EXPECT_EQ(texts(*empty_whole), (std::vector<std::string>{"(Int(0), Null)"}));
  auto empty_grouped = aggregated(grouped, {});
  ASSERT_TRUE(empty_grouped) << kernel::debug_string(empty_grouped.error());
  EXPECT_TRUE(empty_grouped->empty());

  // Keys 3, 1, 3.0, NULL, 2, 1.0, NULL: 3 and 3.0 are one group, as are 1 and 1.0 and the
  // NULLs; groups leave in the order of their first row, keeping its key value.
  const std::vector<GqlRow> input = {
      {gint(3), gint(10)}, {gint(1), gint(1)},     {gfloat(3.0), gint(5)}, {gnull(), gint(7)},
      {gint(2), gnull()},  {gfloat(1.0), gint(2)}, {gnull(), gint(1)}};
  // With one row per page, the groups still waiting are carried from page to page; with 8192 they
  // all leave on one page. The rows must be the same either way.
  for (uint64_t page_rows : {uint64_t{1}, uint64_t{8192}}) {
    auto rows = aggregated(grouped, input, page_rows);
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    // Key 3 sums 10 + 5, key 1 sums 1 + 2 and the NULL key 7 + 1. Key 2 has one row with a NULL
    // argument, so its count is 1 but its sum is NULL. The last NULL in each row is the spare
    // fourth slot.
    EXPECT_EQ(texts(*rows), (std::vector<std::string>{
                                "(Int(3), Int(2), Int(15), Null)", "(Int(1), Int(2), Int(3), Null)",
                                "(Null, Int(2), Int(8), Null)", "(Int(2), Int(1), Null, Null)"}));
    auto all = aggregated(whole, input, page_rows);
    ASSERT_TRUE(all) << kernel::debug_string(all.error());
    EXPECT_EQ(texts(*all), (std::vector<std::string>{"(Int(7), Int(26))"}));
  }
}

TEST_F(AggregateTest, EachGroupHoldsItsKeysAndAccumulatorsUntilItLeaves) {
  const AggregateNode grouped = counting(true);
  OperatorPtr aggregate = make_aggregate(
      rows_source({{gtext("x"), gint(1)}, {gtext("yy"), gint(1)}, {gtext("x"), gint(1)}}), grouped);
  GqlRun run(db(), host_);
  // Each group pays for its two accumulators on top of its key; the second "x" row joins an
  // existing group and adds no charge.
  const uint64_t per_group = 2 * kGqlAccumulatorBytes;
  const uint64_t x = value_total_bytes(gtext("x")) + per_group;
  const uint64_t yy = value_total_bytes(gtext("yy")) + per_group;
  ExecCtx* ctx = &run.page();
  // The first pull reads the whole input before any group can leave, so the peak has both groups,
  // while the current figure has already lost "x".
  ASSERT_TRUE(aggregate->next(*ctx));
  EXPECT_EQ(run.budget().current(BudgetResource::SortBytes), yy);
  EXPECT_EQ(run.budget().peak(BudgetResource::SortBytes), x + yy);
  EXPECT_EQ(run.budget().meter().work().groups, 1u);
  // A new page registers what is still held.
  ctx = &run.page();
  ASSERT_TRUE(aggregate->next(*ctx));
  // The peak belongs to the new page, which starts with the carried group, so it is yy and not x +
  // yy.
  EXPECT_EQ(run.budget().peak(BudgetResource::SortBytes), yy);
  EXPECT_EQ(run.budget().current(BudgetResource::SortBytes), 0u);
  EXPECT_EQ(run.budget().meter().work().groups, 0u);
  auto end = aggregate->next(*ctx);
  ASSERT_TRUE(end);
  // The end is a successful result without a row, which is why the result and its content are
  // checked separately.
  EXPECT_FALSE(*end);
}

TEST_F(AggregateTest, TheGroupPastTheGroupsLimitAndKeysPastSortBytesFail) {
  const AggregateNode grouped = counting(true);
  std::vector<GqlRow> input;
  // The repeated 1 opens no group, so key 3 makes the third one and is refused against a limit of
  // 2; key 4 is not reached.
  for (int64_t key : {1, 2, 1, 3, 4}) input.push_back({gint(key), gint(0)});
  OperatorPtr aggregate = make_aggregate(rows_source(input), grouped);
  GqlRun run(db(), host_);
  run.limits.budget.groups = 2;
  auto refused = run.run(*aggregate);
  ASSERT_FALSE(refused);
  expect_budget_refusal(refused.error(), BudgetResource::Groups, 2, 3);

  // An integer key costs one slot. Two groups fill the limit set below exactly, and the third is
  // refused with 3 * per_group attempted.
  const uint64_t per_group = kSlotBytes + 2 * kGqlAccumulatorBytes;
  // The refused run has already consumed part of its source, so the next check needs a new
  // operator as well as a new run.
  aggregate = make_aggregate(rows_source(input), grouped);
  GqlRun tight(db(), host_);
  tight.limits.sort_bytes = 2 * per_group;
  refused = tight.run(*aggregate);
  ASSERT_FALSE(refused);
  expect_budget_refusal(refused.error(), BudgetResource::SortBytes, 2 * per_group, 3 * per_group);

  // An argument's error is passed up.
  AggregateNode failing = counting(false);
  // Only SUM's argument is replaced, as COUNT(*) has none to evaluate.
  failing.aggregates[1].argument = host_.add([](const GqlRow&, EvalEnv&) -> QResult<GqlValue> {
    return std::unexpected(FakeHost::language_error("22012: division by zero"));
  });
  auto failed = aggregated(failing, input);
  ASSERT_FALSE(failed);
  expect_invalid_input(failed.error(), "22012: division by zero");
}

// ARRAY_AGG(x) over ARRAY_AGG(x) ... over one row of Int 1: each level wraps the list below.
TEST_F(AggregateTest, NestedArrayAggsReachSixtyFourLevelsAndNoMore) {
  // One slot expression serves all levels: without keys and with a width of 1, each aggregate puts
  // its list in slot 0, where the level above reads it.
  const uint32_t first_slot = host_.slot(0);
  auto chain = [&](int levels, std::vector<std::unique_ptr<AggregateNode>>& nodes) {
    OperatorPtr op = rows_source({{gint(1)}});
    GqlType element(GqlType::Kind::Int);
    for (int level = 0; level < levels; ++level) {
      // Nodes live on the heap so that their addresses stay the same when the vector grows or the
      // pointer is moved into it.
      auto node = std::make_unique<AggregateNode>();
      AggregateItem item;
      item.function = Function::ArrayAgg;
      item.argument = first_slot;
      item.element = element;
      node->aggregates.push_back(item);
      node->width = 1;
      // The next level collects lists of this level's type: the first has Int elements, the second
      // lists of Int.
      element = GqlType::list(element);
      op = make_aggregate(std::move(op), *node);
      nodes.push_back(std::move(node));
    }
    return op;
  };
  // Declared before the operators, so the nodes are destroyed after them.
  std::vector<std::unique_ptr<AggregateNode>> nodes;
  OperatorPtr deepest = chain(64, nodes);
  GqlRun run(db(), host_);
  auto rows = run.run(*deepest);
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  ASSERT_EQ(rows->size(), 1u);
  const GqlValue& list = (*rows)[0][0];
  ASSERT_EQ(list.kind(), GqlValue::Kind::List);
  EXPECT_EQ(list.as_list().nesting(), 64u);
  const GqlValue* inner = &list;
  // The outermost list is level 1, so 63 steps down reach level 64, the list that holds the
  // integer.
  for (int level = 1; level < 64; ++level) inner = &inner->as_list().items()[0];
  EXPECT_EQ(kernel::debug_string(*inner), "List(ListRef { items: [Int(1)], elem: Int })");
  EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});

  // Building 65 levels succeeds; the refusal comes when the run pulls from them. The new nodes are
  // appended behind those of the first chain, which stay alive.
  OperatorPtr too_deep = chain(65, nodes);
  GqlRun again(db(), host_);
  auto refused = again.run(*too_deep);
  ASSERT_FALSE(refused);
  expect_invalid_input(refused.error(), "a GQL list nests deeper than 64 levels");
}

}  // namespace aggregate_test
}  // namespace zorvial::engine::testing
