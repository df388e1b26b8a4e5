/*
 * Checks how a PlanHost carries failures between expression evaluation and the engine, and how it
 * evaluates a plan's expressions against a row. Tests fill the fixture's plan by hand where they
 * need expressions, build a host over it and call the host directly, so no query text is parsed. A
 * language error goes out as an engine InvalidInput error whose message holds the text and code,
 * while the original waits in the host until take_host_error claims it. Engine errors travel
 * through without touching that slot. The last test follows the ef_search flag while a host
 * evaluates.
 */
#include "lang/src/gql/run/plan_host.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/panic.h"
#include "lang/src/gql/run/ef_search_flag.h"
#include "lang/tests/statement/sql_session.h"

namespace zorvial::lang {
namespace gql_plan_host_test {

using engine::GqlValue;
using engine::QueryError;

// The operator is a raw code; EvaluationThroughTheHost passes 3 and gets a division. Both operands
// are boxed because an expression holds further expressions.
GqlExpr arith(uint8_t op, GqlExpr left, GqlExpr right) {
  return GqlExpr{GqlExpr::Arith{op, Box<GqlExpr>(std::move(left)), Box<GqlExpr>(std::move(right))}};
}

// The text an operator sees of an error the host handed it.
std::string handed(const QueryError& error) { return kernel::debug_string(error); }

class GqlPlanHostTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so interrupt_ already exists when it is passed to
  // budget_.
  GqlPlanHostTest() : budget_(engine::GqlLimits{}, interrupt_) {}

  // Returns the position of the new expression, which is the id that eval and test take: the first
  // call gives 0. The empty text keeps expr_texts as long as exprs, so one id fits both tables.
  uint32_t add(GqlExpr expr) {
    plan_.exprs.push_back(std::move(expr));
    plan_.expr_texts.emplace_back();
    return static_cast<uint32_t>(plan_.exprs.size() - 1);
  }

  engine::EvalEnv env() { return engine::EvalEnv{session_.db(), params_, budget_}; }

  testing::SqlSession session_;
  engine::NoInterrupt interrupt_;
  engine::GqlBudget budget_;
  std::vector<GqlValue> params_;
  GqlPlan plan_;
};

TEST_F(GqlPlanHostTest, LanguageErrorsAreKeptAndHandedOnAsText) {
  PlanHost host(plan_);
  EXPECT_FALSE(host.holds_error());
  // The engine error has no field for the code here, so it is read from the message: "division by
  // zero" and 22012 become "division by zero (SQLSTATE 22012)".
  const QueryError first = host.record_error(QlError::sqlstate("division by zero", "22012"));
  EXPECT_EQ(first.kind(), QueryError::Kind::Database);
  EXPECT_EQ(first.database().kind(), engine::Error::Kind::InvalidInput);
  EXPECT_EQ(first.database().message(), "division by zero (SQLSTATE 22012)");
  EXPECT_TRUE(host.holds_error());

  // The slot holds the most recent language error.
  const QueryError second = host.record_error(QlError::parameter("$1 is wrong"));
  EXPECT_EQ(second.database().message(), "parameter: $1 is wrong");
  // Gives back the original language error with its own kind instead of one rebuilt from the text,
  // and empties the slot.
  EXPECT_EQ(host.take_host_error(second), QlError::parameter("$1 is wrong"));
  EXPECT_FALSE(host.holds_error());

  // Taken once: the engine error itself is reported next.
  EXPECT_EQ(host.take_host_error(first), QlError::from_engine_error(first));
}

TEST_F(GqlPlanHostTest, EngineErrorsPassUnchangedAndLeaveTheSlot) {
  PlanHost host(plan_);
  const std::vector<QueryError> errors = {
      QueryError::cancelled(),
      QueryError::budget_exceeded(engine::BudgetResource::PrimaryReads, 0, 1),
      QueryError(engine::Error::corrupt("a graph node's row is missing")),
  };
  // One host serves the whole loop: the slot stays empty between rounds, so take_host_error has to
  // convert the error it is given.
  for (const QueryError& error : errors) {
    const QueryError passed = host.record_error(error);
    EXPECT_EQ(handed(passed), handed(error));
    EXPECT_FALSE(host.holds_error());
    EXPECT_EQ(host.take_host_error(passed), QlError::from_engine_error(error));
  }
  // A language error kept before an engine error is still the one reported.
  (void)host.record_error(QlError::sqlstate("bigint out of range", "22003"));
  const QueryError cancelled = host.record_error(QueryError::cancelled());
  EXPECT_EQ(cancelled.kind(), QueryError::Kind::Cancelled);
  // The argument is the cancellation, yet the slot takes precedence over it.
  EXPECT_EQ(host.take_host_error(cancelled).display(), "bigint out of range (SQLSTATE 22003)");
}

TEST_F(GqlPlanHostTest, OverflowErrorStandsFor22003) {
  PlanHost host(plan_);
  // Needs no language error from the caller; the host fills its slot itself, which is why the code
  // and the bare message can be taken back below.
  const QueryError error = host.overflow_error();
  EXPECT_EQ(error.database().kind(), engine::Error::Kind::InvalidInput);
  EXPECT_EQ(error.database().message(), "bigint out of range (SQLSTATE 22003)");
  const QlError taken = host.take_host_error(error);
  EXPECT_EQ(taken.kind(), QlError::Kind::Sqlstate);
  EXPECT_EQ(taken.code(), std::string("22003"));
  EXPECT_EQ(taken.message(), "bigint out of range");
}

TEST_F(GqlPlanHostTest, IdsOutsideTheTablesAreBrokenInvariants) {
  // The plan now has one expression, id 0, and no seeds. Id 1 is therefore the first one past the
  // end, and even seed 0 is out of range.
  add(gql_literal(GqlValue::integer(1)));
  PlanHost host(plan_);
  engine::EvalEnv e = env();
  const engine::GqlRow row;
  EXPECT_THROW((void)host.eval(1, row, e), kernel::Panic);
  EXPECT_THROW((void)host.test(7, row, e), kernel::Panic);
  EXPECT_THROW((void)host.seed_arguments(0, row, e), kernel::Panic);
}

TEST_F(GqlPlanHostTest, EvaluationThroughTheHost) {
  const uint32_t seven = add(gql_literal(GqlValue::integer(7)));
  // Slots count from zero, so slot 1 reads the second value of the row, "b".
  const uint32_t slot = add(gql_slot(1));
  const uint32_t truth = add(gql_literal(GqlValue::boolean(false)));
  const uint32_t unknown = add(gql_literal(GqlValue::null()));
  const uint32_t not_a_condition = add(gql_literal(GqlValue::integer(1)));
  const uint32_t divide =
      add(arith(3, gql_literal(GqlValue::integer(1)), gql_literal(GqlValue::integer(0))));
  PlanHost host(plan_);
  engine::EvalEnv e = env();
  const engine::GqlRow row = {GqlValue::null(), GqlValue::text("b")};

  auto value = host.eval(seven, row, e);
  ASSERT_TRUE(value) << handed(value.error());
  EXPECT_EQ(kernel::debug_string(*value), "Int(7)");
  auto read = host.eval(slot, row, e);
  ASSERT_TRUE(read) << handed(read.error());
  EXPECT_EQ(kernel::debug_string(*read), "Text(\"b\")");
  auto is_false = host.test(truth, row, e);
  ASSERT_TRUE(is_false) << handed(is_false.error());
  EXPECT_EQ(*is_false, engine::Truth::False);
  // NULL is a valid condition and gives Unknown, kept apart from False.
  auto is_unknown = host.test(unknown, row, e);
  ASSERT_TRUE(is_unknown) << handed(is_unknown.error());
  EXPECT_EQ(*is_unknown, engine::Truth::Unknown);
  EXPECT_FALSE(host.holds_error());

  // The literal 1 would evaluate without trouble; it is its use as a condition that fails. This
  // error is left in the slot so that the division below has something to replace.
  auto refused = host.test(not_a_condition, row, e);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().database().message(),
            "a condition is true, false or null, not an integer (SQLSTATE 42804)");
  auto division = host.eval(divide, row, e);
  ASSERT_FALSE(division);
  EXPECT_EQ(division.error().database().kind(), engine::Error::Kind::InvalidInput);
  EXPECT_EQ(division.error().database().message(), "division by zero (SQLSTATE 22012)");
  // Two failures: the second is the one reported.
  const QlError reported = host.take_host_error(division.error());
  EXPECT_EQ(reported.display(), "division by zero (SQLSTATE 22012)");
  EXPECT_EQ(reported.code(), std::string("22012"));
}

TEST_F(GqlPlanHostTest, TheEfSearchSettingIsInForceWhileTheHostEvaluates) {
  // This expression reads the ef_search flag itself, so its truth value shows whether the setting
  // is in force during evaluation.
  const uint32_t flag = add(GqlExpr{GqlExpr::Index{Box<IndexForm>(IndexForm{EfSearchSet{}})}});
  const engine::GqlRow row;
  engine::EvalEnv e = env();
  PlanHost unset(plan_);
  auto not_set = unset.test(flag, row, e);
  ASSERT_TRUE(not_set) << handed(not_set.error());
  EXPECT_EQ(*not_set, engine::Truth::False);

  // The same plan and expression under a setting of 64: the host raises the flag for its own
  // calls.
  PlanHost set(plan_, 64);
  EXPECT_EQ(set.ef_search(), std::optional<uint64_t>(64));
  auto is_set = set.test(flag, row, e);
  ASSERT_TRUE(is_set) << handed(is_set.error());
  EXPECT_EQ(*is_set, engine::Truth::True);
  auto value = set.eval(flag, row, e);
  ASSERT_TRUE(value) << handed(value.error());
  EXPECT_EQ(kernel::debug_string(*value), "Bool(true)");
  // The flag a caller set stays in force through a host given no setting.
  {
    EfSearchScope in_force(true);
    auto inherited = unset.test(flag, row, e);
    ASSERT_TRUE(inherited) << handed(inherited.error());
    EXPECT_EQ(*inherited, engine::Truth::True);
  }
  // Neither the evaluations of `set` nor the closed scope may leave the flag raised for later work
  // on this thread of tests.
  EXPECT_FALSE(ef_search_in_force());
}

}  // namespace gql_plan_host_test
}  // namespace zorvial::lang
