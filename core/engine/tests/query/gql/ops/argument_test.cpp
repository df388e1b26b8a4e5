// Argument: each lending yields its row once, and nothing lent yields the end.
#include "core/engine/src/query/gql/ops/argument.h"

#include <gtest/gtest.h>

#include "core/engine/tests/query/gql/gql_graph_fixture.h"

namespace zorvial::engine::testing {
namespace argument_test {

class ArgumentTest : public GqlOpsTest {};

TEST_F(ArgumentTest, EachLendingYieldsItsRowOnce) {
  OperatorPtr argument = make_argument();
  GqlRun run(db(), host_);
  ExecCtx& ctx = run.page();
  auto nothing = argument->next(ctx);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  for (int64_t lent : {1, 2}) {
    ctx.lent = GqlRow{gint(lent), gtext("x")};
    auto row = argument->next(ctx);
    ASSERT_TRUE(row && *row);
    EXPECT_TRUE(same_row(**row, GqlRow{gint(lent), gtext("x")}));
    EXPECT_FALSE(ctx.lent);
    auto end = argument->next(ctx);
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
  }
}

}  // namespace argument_test
}  // namespace zorvial::engine::testing
