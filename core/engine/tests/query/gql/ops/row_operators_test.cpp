// Unit, Let, Project and Filter over hand-built plans and test sources.
#include <gtest/gtest.h>

#include <vector>

#include "core/engine/src/query/gql/ops/filter.h"
#include "core/engine/src/query/gql/ops/project.h"
#include "core/engine/src/query/gql/ops/unit.h"
#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace gql_row_operators_test {

// Each test builds one operator by hand, over a source of fixed rows where it needs input, pulls
// it through a GqlRun and compares what comes out with rows written in the test. Expressions are
// registered with host_ first, and the operators receive only the numbers it returns. A pull has
// two layers: the outer one carries an error, the inner one is empty once the rows have ended.
class GqlRowOperatorsTest : public GqlOpsTest {};

TEST_F(GqlRowOperatorsTest, UnitGivesOneRowOfNullsThenEnds) {
  GqlRun run(db(), host_);
  OperatorPtr unit = make_unit(3);
  ExecCtx& ctx = run.page();
  auto first = unit->next(ctx);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_TRUE(same_row(**first, row_of({gnull(), gnull(), gnull()})));
  // Asking twice shows that the end is a lasting state: a pull after the end gives the empty
  // answer again, neither a second row nor an error.
  for (int call = 0; call < 2; ++call) {
    auto later = unit->next(ctx);
    ASSERT_TRUE(later.has_value());
    EXPECT_FALSE(later->has_value());
  }
}

TEST_F(GqlRowOperatorsTest, LetEvaluatesOverTheArrivingRow) {
  // slot 3 := slot 2 + 1 sees slot 2 as it arrived, not the 10 assigned beside it.
  uint32_t plus_one = host_.add(
      [](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> { return gint(row[2].as_int() + 1); });
  // The row arrives with 5 in slot 2, so slot 3 becomes 5 + 1 = 6; an 11 there would mean that the
  // sum had read the new 10.
  std::vector<LetAssignment> assignments = {{3, plus_one}, {2, host_.constant(gint(10))}};
  auto source = test_source({row_of({gnull(), gnull(), gint(5), gnull()})}, false);
  OperatorPtr let = make_let(std::move(source.op), assignments);
  GqlRun run(db(), host_);
  auto rows = run.run(*let);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows_equal(*rows, {row_of({gnull(), gnull(), gint(10), gint(6)})}));
}

TEST_F(GqlRowOperatorsTest, LetKeepsTheLaterOfTwoAssignmentsAndPassesErrors) {
  // Both assignments write slot 0, so the list order decides: 7 and 8 each leave as 2.
  std::vector<LetAssignment> twice = {{0, host_.constant(gint(1))}, {0, host_.constant(gint(2))}};
  auto source = test_source(int_rows({7, 8}), false);
  OperatorPtr let = make_let(std::move(source.op), twice);
  GqlRun run(db(), host_);
  auto rows = run.run(*let);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows_equal(*rows, int_rows({2, 2})));

  uint32_t failing = host_.add([](const GqlRow&, EvalEnv&) -> QResult<GqlValue> {
    return std::unexpected(FakeHost::language_error("22012: division by zero"));
  });
  // The first assignment succeeds and the second fails, and the run must end in that error, not in
  // a row holding 1.
  std::vector<LetAssignment> broken = {{0, host_.constant(gint(1))}, {0, failing}};
  auto failing_source = test_source(int_rows({7}), false);
  OperatorPtr failing_let = make_let(std::move(failing_source.op), broken);
  EXPECT_EQ(invalid_input_message(run.run(*failing_let)), "22012: division by zero");
}

TEST_F(GqlRowOperatorsTest, ProjectMakesRowsOfItsWidth) {
  // Output slot i takes the value of expression i, so naming slot 1 before slot 0 swaps the two
  // values.
  std::vector<uint32_t> columns = {host_.slot(1), host_.slot(0)};
  auto source = test_source({row_of({gint(1), gtext("a")}), row_of({gint(2), gtext("b")})}, false);
  // The width of 4 exceeds the two columns, and the slots left over must be null.
  OperatorPtr project = make_project(std::move(source.op), columns, 4);
  GqlRun run(db(), host_);
  auto rows = run.run(*project);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows_equal(*rows, {row_of({gtext("a"), gint(1), gnull(), gnull()}),
                                 row_of({gtext("b"), gint(2), gnull(), gnull()})}));
}

TEST_F(GqlRowOperatorsTest, FilterKeepsOnlyTrue) {
  // Slot 1 holds the predicate's answer: TRUE keeps, FALSE and NULL drop.
  auto source = test_source(
      {row_of({gint(1), GqlValue::boolean(true)}), row_of({gint(2), GqlValue::boolean(false)}),
       row_of({gint(3), gnull()}), row_of({gint(4), GqlValue::boolean(true)})},
      false);
  OperatorPtr filter = make_filter(std::move(source.op), host_.slot(1));
  GqlRun run(db(), host_);
  auto rows = run.run(*filter);
  ASSERT_TRUE(rows.has_value());
  // A fatal check, because the lines below index both rows.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_TRUE(same_value((*rows)[0][0], gint(1)));
  EXPECT_TRUE(same_value((*rows)[1][0], gint(4)));

  // Text is neither true, false nor null, so it raises an error where a null would just drop the
  // row.
  auto text_source = test_source({row_of({gint(1), gtext("x")})}, false);
  OperatorPtr text_filter = make_filter(std::move(text_source.op), host_.slot(1));
  EXPECT_EQ(invalid_input_message(run.run(*text_filter)), "42804: a predicate must be a boolean");
}

TEST_F(GqlRowOperatorsTest, InputErrorsPassUnchanged) {
  auto source = test_source(int_rows({1, 2}), false);
  source.shared->fail_at = 2;
  const std::vector<uint32_t> no_columns;
  // No columns are needed, since only the error is looked at.
  OperatorPtr project = make_project(std::move(source.op), no_columns, 1);
  GqlRun run(db(), host_);
  EXPECT_EQ(invalid_input_message(run.run(*project)), "test source failure");
}

}  // namespace gql_row_operators_test
}  // namespace zorvial::engine::testing
