// Union, Buffered and Replay: branch order, one read of the previous stage for every branch,
// the sort_bytes cap before any branch row, and a Replay with no table.
#include "core/engine/src/query/gql/ops/buffered.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/query/gql/ops/replay.h"
#include "core/engine/src/query/gql/ops/union.h"
#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace gql_buffered_test {

class GqlBufferedTest : public GqlOpsTest {
 protected:
  // Three branches over rows of (value, tag): each writes its own tag into slot 1.
  std::vector<OperatorPtr> tagged_branches(uint16_t width) {
    branch_plans_.clear();
    for (const char* tag : {"x", "y", "z"})
      branch_plans_.push_back(let_plan(replay_plan(width), {{1, host_.constant(gtext(tag))}}));
    return build_union_branches(branch_plans_, {}, BuildPosition::BufferedBranch,
                                ApplyKind::Optional, width, width)
        .value();
  }
  std::vector<PlanPtr> branch_plans_;
};

TEST_F(GqlBufferedTest, UnionGivesBranchesInOrder) {
  RowsPlan first = rows_plan(host_, {GqlRow{gtext("a")}, GqlRow{gtext("b")}});
  RowsPlan second = rows_plan(host_, {GqlRow{gtext("c")}});
  PlanPtr plan = union_plan(plans(std::move(first.plan), std::move(second.plan)), 1);
  BuiltOperator built = build_root(*plan).value();
  GqlRun run(db(), host_);
  auto rows = run.run(*built.op, 1);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows_equal(*rows, {GqlRow{gtext("a")}, GqlRow{gtext("b")}, GqlRow{gtext("c")}}));
}

TEST_F(GqlBufferedTest, EveryBranchReadsTheWholeStageWhichIsReadOnce) {
  for (size_t count : {4, 0}) {
    for (uint64_t page_rows : {uint64_t{1}, uint64_t{8192}}) {
      std::vector<GqlRow> stage;
      for (size_t index = 0; index < count; ++index)
        stage.push_back(row_of({gint(static_cast<int64_t>(index)), gnull()}));
      auto source = test_source(stage);
      OperatorPtr buffered = make_buffered(std::move(source.op), tagged_branches(2));
      GqlRun run(db(), host_);
      auto rows = run.run(*buffered, page_rows);
      ASSERT_TRUE(rows.has_value());
      std::vector<GqlRow> expected;
      for (const char* tag : {"x", "y", "z"})
        for (size_t index = 0; index < count; ++index)
          expected.push_back(row_of({gint(static_cast<int64_t>(index)), gtext(tag)}));
      EXPECT_TRUE(rows_equal(*rows, expected)) << count;
      EXPECT_EQ(source.shared->pulls, count + 1);  // its rows and its end, once
      EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
    }
  }
}

TEST_F(GqlBufferedTest, HoldsTheTableUntilTheLastBranchEnds) {
  std::vector<GqlRow> stage = {row_of({gtext("abc"), gnull()}), row_of({gtext("de"), gnull()})};
  auto source = test_source(stage);
  OperatorPtr buffered = make_buffered(std::move(source.op), tagged_branches(2));
  GqlRun run(db(), host_);
  ExecCtx& ctx = run.page();
  uint64_t table = row_bytes(stage[0]) + row_bytes(stage[1]);
  for (int row = 0; row < 6; ++row) {
    ASSERT_TRUE(buffered->next(ctx).value().has_value());
    EXPECT_EQ(run.budget().current(BudgetResource::SortBytes), table);
    EXPECT_FALSE(ctx.incoming.has_value());  // lent only while a branch runs
  }
  EXPECT_FALSE(buffered->next(ctx).value().has_value());
  EXPECT_EQ(run.budget().current(BudgetResource::SortBytes), 0u);
}

TEST_F(GqlBufferedTest, AStageOverTheSortBytesCapFailsBeforeAnyBranchRow) {
  // Nine rows of one MiB text: the eighth passes 8 MiB by the row measure.
  std::vector<GqlRow> stage;
  for (int index = 0; index < 9; ++index)
    stage.push_back(row_of({gtext(std::string(1 << 20, 'q')), gnull()}));
  auto source = test_source(stage);
  OperatorPtr buffered = make_buffered(std::move(source.op), tagged_branches(2));
  GqlRun run(db(), host_);
  ExecCtx& ctx = run.page();
  auto first = buffered->next(ctx);
  ASSERT_TRUE(budget_exceeded(first, BudgetResource::SortBytes));
  EXPECT_EQ(first.error().limit(), kSortBytesCap);
  // The row that passes the cap is the last one read.
  EXPECT_EQ(source.shared->pulls, kSortBytesCap / row_bytes(stage[0]) + 1);
}

TEST_F(GqlBufferedTest, AReplayWithNoTableFails) {
  OperatorPtr replay = make_replay();
  GqlRun run(db(), host_);
  EXPECT_EQ(invalid_input_message(replay->next(run.page())),
            "a Replay ran with no incoming table lent to it");
}

TEST_F(GqlBufferedTest, ThroughPlansAStageAfterNext) {
  // RETURN over 3 rows NEXT { branch x UNION ALL branch y }, built as plan binding builds it.
  RowsPlan stage = rows_plan(
      host_, {row_of({gint(1), gnull()}), row_of({gint(2), gnull()}), row_of({gint(3), gnull()})});
  std::vector<PlanPtr> branches;
  for (const char* tag : {"x", "y"})
    branches.push_back(let_plan(replay_plan(2), {{1, host_.constant(gtext(tag))}}));
  PlanPtr plan = buffered_plan(std::move(stage.plan), union_plan(std::move(branches), 2));
  BuiltOperator built = build_root(*plan).value();
  GqlRun run(db(), host_);
  auto rows = run.run(*built.op, 2);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 6u);
  EXPECT_EQ(*stage.produced, 3u);
  for (size_t index = 0; index < 6; ++index) {
    EXPECT_TRUE(same_value((*rows)[index][0], gint(static_cast<int64_t>(index % 3 + 1))));
    EXPECT_EQ((*rows)[index][1].as_text(), index < 3 ? "x" : "y");
  }
  EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
}

}  // namespace gql_buffered_test
}  // namespace zorvial::engine::testing
