// New parameters bound into compiled plans in place: a rebound plan equals the plan compiled
// with those parameters and answers the same rows; bounds keep their exclusivity; the binders'
// refusals come back as compilation gives them, and the first one stops the rebind.
#include "lang/src/statement/rebind_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lang/src/run/run_aggregate_plan.h"
#include "lang/src/run/run_select_plan.h"
#include "lang/src/sql/plan/where/tsquery.h"
#include "lang/tests/run/walk_fixture.h"

namespace zorvial::lang {
namespace rebind_plan_test {

using Params = std::vector<ParamValue>;

// Pairs a helper that runs a plan with one that rebinds it. A plan handed to rebind_error is
// changed in place, so a test can go on to read its filters or run it.
class Rebind : public testing::WalkFixture {
 protected:
  std::vector<std::string> keys_of(const SelectPlan& plan) {
    auto answer = run_row_select(db(), plan, {}, {});
    EXPECT_TRUE(answer) << answer.error().display();
    // A failed run is reported here as a test failure and gives an empty list, so two plans that
    // both fail compare equal and the test still fails.
    std::vector<std::string> keys;
    if (answer)
      for (const AnswerRow& row : answer->rows) keys.push_back(keys_[row.id->sequence]);
    return keys;
  }

  // The error text of rebinding `plan` with `params`, or "rebound".
  std::string rebind_error(SelectPlan& plan, Params params) {
    // The context takes over the values by move and has to outlive the rebind, which reads them
    // from it. An error leaves in the plan whatever was rebound before it.
    CompileContext context(db(), std::move(params));
    auto rebound = rebind_select_plan(context, plan);
    return rebound ? std::string("rebound") : rebound.error().display();
  }

  static ParamValue vector_param(std::vector<float> lanes) {
    return ParamValue{ParamValue::Vector{std::move(lanes)}};
  }
};

// Each statement is compiled once with the first list and once with the second, then the first
// plan is rebound with the second list. Filters and order must match those of the fresh plan, and
// both plans are run as well, to check that they give the same keys in the same order.
TEST_F(Rebind, AReboundPlanEqualsThePlanCompiledWithTheNewParameters) {
  struct Case {
    const char* sql;
    Params first;
    Params second;
  };
  // The two lists of a case need not agree in type: r < $1 starts with the float 2.0 and is
  // rebound with the integer 5, and the point of ST_DWithin goes from (0, 0) to (2, 0) with an
  // integer latitude. The last case has no parameter, so the rebind has to leave its plan as
  // compiled.
  const Case cases[] = {
      {"SELECT a FROM t WHERE a > $1", {int_param(1)}, {int_param(3)}},
      {"SELECT a FROM t WHERE a >= $1 ORDER BY a", {int_param(1)}, {int_param(3)}},
      {"SELECT a FROM t WHERE a BETWEEN $1 AND $2",
       {int_param(1), int_param(2)},
       {int_param(3), int_param(5)}},
      {"SELECT a FROM t WHERE r < $1", {float_param(2.0)}, {int_param(5)}},
      {"SELECT a FROM t WHERE name = $1", {text_param("x")}, {text_param("y")}},
      {"SELECT a FROM t WHERE _key BETWEEN $1 AND $2",
       {text_param("k1"), text_param("k2")},
       {text_param("k2"), text_param("k5")}},
      {"SELECT a FROM t WHERE NOT (a = $1 OR a = $2 OR name = $3)",
       {int_param(1), int_param(2), text_param("x")},
       {int_param(4), int_param(3), text_param("z")}},
      {"SELECT a FROM t WHERE ST_DWithin(loc, ST_MakePoint($1, $2)::geography, $3)",
       {float_param(0), float_param(0), float_param(1000)},
       {float_param(2), int_param(0), float_param(120000)}},
      {"SELECT a FROM t WHERE to_tsvector('simple', body) @@ to_tsquery('simple', $1)",
       {text_param("dog")},
       {text_param("cat")}},
      {"SELECT a FROM t ORDER BY w <-> $1 LIMIT 2",
       {vector_param({1, 0, 0})},
       {vector_param({0, 0, 1})}},
      {"SELECT a FROM t ORDER BY loc <-> ST_MakePoint($1, $2)::geography",
       {float_param(0), float_param(0)},
       {float_param(5), float_param(5)}},
      {"SELECT a FROM t WHERE a > 1", {}, {}},
  };
  for (const Case& c : cases) {
    SelectPlan plan = select_plan(c.sql, c.first);
    const SelectPlan expected = select_plan(c.sql, c.second);
    CompileContext context(db(), c.second);
    auto rebound = rebind_select_plan(context, plan);
    // Stops the whole test: after an error the plan may hold a mix of old and new values, and
    // comparing it would say nothing.
    ASSERT_TRUE(rebound) << c.sql << ": " << rebound.error().display();
    EXPECT_EQ(plan.filters, expected.filters) << c.sql;
    EXPECT_EQ(plan.order, expected.order) << c.sql;
    EXPECT_EQ(keys_of(plan), keys_of(expected)) << c.sql;
  }
}

// Rebinding replaces the value inside a bound and leaves the bound's kind alone, so > stays
// Excluded and >= stays Included.
TEST_F(Rebind, BoundsKeepTheirExclusivity) {
  struct Case {
    const char* where;
    ScalarBound::Kind lower;
  };
  const Case cases[] = {
      {"a > $1", ScalarBound::Kind::Excluded},
      {"a >= $1", ScalarBound::Kind::Included},
  };
  for (const Case& c : cases) {
    SelectPlan plan = select_plan(std::string("SELECT a FROM t WHERE ") + c.where, {int_param(1)});
    ASSERT_EQ(rebind_error(plan, {int_param(4)}), "rebound");
    const auto& scalar = std::get<BoundPredicate::Scalar>(plan.filters[0].value);
    const auto& range = std::get<BoundPredicate::Scalar::Range>(scalar.shape);
    EXPECT_EQ(range.lower, (ScalarBound{c.lower, SlotValue{int64_t{4}}})) << c.where;
    EXPECT_EQ(range.upper.kind, ScalarBound::Kind::Unbounded) << c.where;
  }
  // The table has rows with a = 4 and a = 5, so a > 4 answers k4 alone; had the bound turned into
  // an included one, the row with a = 4 would come back too.
  SelectPlan strict = select_plan("SELECT a FROM t WHERE a > $1", {int_param(1)});
  ASSERT_EQ(rebind_error(strict, {int_param(4)}), "rebound");
  EXPECT_EQ(keys_of(strict), (std::vector<std::string>{"k4"}));
}

TEST_F(Rebind, RefusalsAreTheBindersOwn) {
  struct Case {
    const char* sql;
    Params first;
    Params second;
    std::string error;
  };
  // Each second list breaks one rule met while binding: 2.5 for an INT column, one value where $2
  // is read, a number for _key, a longitude of 200, and a vector text whose middle lane is empty.
  const Case cases[] = {
      {"SELECT a FROM t WHERE a = $1",
       {int_param(1)},
       {float_param(2.5)},
       "parameter: `a` is INT and 2.5 is not a whole number"},
      {"SELECT a FROM t WHERE a BETWEEN $1 AND $2",
       {int_param(1), int_param(2)},
       {int_param(1)},
       "parameter: $2 is not bound; 1 parameter(s) were given"},
      {"SELECT a FROM t WHERE _key = $1",
       {text_param("k1")},
       {int_param(1)},
       "parameter: expected text, found 1"},
      {"SELECT a FROM t WHERE ST_DWithin(loc, ST_MakePoint($1, $2)::geography, $3)",
       {float_param(0), float_param(0), float_param(1000)},
       {float_param(200), float_param(0), float_param(1000)},
       "engine: ST_MakePoint(200, 0): longitude is outside [-180, 180]"},
      {"SELECT a FROM t ORDER BY w <-> $1",
       {vector_param({1, 0, 0})},
       {text_param("[1,,0]")},
       "parameter: vector literal: cannot parse float from empty string"},
  };
  for (const Case& c : cases) {
    SelectPlan plan = select_plan(c.sql, c.first);
    EXPECT_EQ(rebind_error(plan, c.second), c.error) << c.sql;
  }

  // A text query is read again with the filter's own flags, refusals included.
  SelectPlan text =
      select_plan("SELECT a FROM t WHERE to_tsvector('simple', body) @@ to_tsquery('simple', $1)",
                  {text_param("cat")});
  // The expected text comes from the parser itself, called with the flags the filter has to carry,
  // so the test pins that both give the same refusal and not its wording.
  auto mixed = parse_tsquery("cat & dog | bird", true, false);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(rebind_error(text, {text_param("cat & dog | bird")}), mixed.error().display());
}

// Children are rebound in order and nothing is undone on an error. With 7, 2.5 and 9 the first
// child already holds 7, the second refuses 2.5 and keeps 2, and the third is not reached and
// keeps 3.
TEST_F(Rebind, TheFirstErrorStopsBeforeTheNextChild) {
  SelectPlan plan = select_plan("SELECT a FROM t WHERE NOT (a = $1 OR a = $2 OR a = $3)",
                                {int_param(1), int_param(2), int_param(3)});
  EXPECT_EQ(rebind_error(plan, {int_param(7), float_param(2.5), int_param(9)}),
            "parameter: `a` is INT and 2.5 is not a whole number");
  const auto& negation = std::get<BoundPredicate::Not>(plan.filters[0].value);
  const auto& any = std::get<BoundPredicate::Or>(negation.child->value);
  auto value_of = [&](size_t child) {
    const auto& scalar = std::get<BoundPredicate::Scalar>(any.children[child].value);
    return std::get<BoundPredicate::Scalar::Eq>(scalar.shape).value;
  };
  EXPECT_EQ(value_of(0), SlotValue{int64_t{7}});
  EXPECT_EQ(value_of(1), SlotValue{int64_t{2}});
  EXPECT_EQ(value_of(2), SlotValue{int64_t{3}}) << "the third child is not rebound";
}

// The predicate is built by hand: Eq holds one value, while its slot names position 1, which Eq
// does not have. The rebind must answer with an error, as there is no value at that position to
// replace.
TEST_F(Rebind, AScalarSlotOnAPositionItsPredicateLacksIsRefused) {
  BoundPredicate eq{BoundPredicate::Scalar{a_,
                                           BoundPredicate::Scalar::Eq{SlotValue{int64_t{1}}},
                                           {TypedSlot{ValueExpr{ValueExpr::Param{1}}, "a", 1}}}};
  CompileContext context(db(), {int_param(2)});
  auto rebound = rebind_slots(context, t_, eq);
  ASSERT_FALSE(rebound);
  EXPECT_EQ(rebound.error().display(),
            "unsupported: a rebind found a scalar slot whose compiled predicate has no such "
            "position");
}

TEST_F(Rebind, WholeStatementsOfTheSelectKinds) {
  CompiledStatement rows = statement_of("SELECT a FROM t WHERE a = $1", {int_param(1)});
  ASSERT_TRUE(rebind_statement(db(), rows, {int_param(5)}));
  EXPECT_EQ(keys_of(std::get<CompiledStatement::Select>(rows.value).plan),
            (std::vector<std::string>{"k4"}));

  // The rows with a = 4 and a = 5 fold to a count of 2. An aggregate row stands for no stored row,
  // so its id is empty.
  CompiledStatement folded = statement_of("SELECT count(*) FROM t WHERE a >= $1", {int_param(1)});
  ASSERT_TRUE(rebind_statement(db(), folded, {int_param(4)}));
  auto counted =
      run_aggregate_plan(db(), std::get<CompiledStatement::Aggregate>(folded.value).plan, {});
  ASSERT_TRUE(counted) << counted.error().display();
  EXPECT_EQ(counted->rows, (std::vector<AnswerRow>{{{RowValue::integer(2)}, std::nullopt}}));

  // A predicated write's filters go the same road: rebound, each is the plan a fresh compile of
  // the new parameters builds.
  const std::pair<std::string, std::vector<std::vector<ParamValue>>> writes[] = {
      {"DELETE FROM t WHERE a = $1", {{int_param(1)}, {int_param(2)}}},
      {"UPDATE t SET name = 'q' WHERE a = $1", {{int_param(1)}, {int_param(4)}}},
      {"UPDATE t SET name = 'q' WHERE a BETWEEN $1 AND $2",
       {{int_param(1), int_param(2)}, {int_param(3), int_param(4)}}},
      {"DELETE FROM t WHERE a > $1 AND a < $2",
       {{int_param(1), int_param(2)}, {int_param(0), int_param(9)}}},
  };
  // Here the whole statements are compared, so the target and assignments of a write must come
  // through the rebind unchanged along with the new filters.
  for (const auto& [sql, lists] : writes) {
    CompiledStatement write = statement_of(sql, lists[0]);
    ASSERT_TRUE(rebind_statement(db(), write, lists[1])) << sql;
    EXPECT_EQ(write, statement_of(sql, lists[1])) << sql;
  }

  CompiledStatement every = statement_of("DELETE FROM t", {});
  auto refused = rebind_statement(db(), every, {});
  ASSERT_TRUE(refused) << "a DeleteWhere without filters rebinds to itself";
  // A DELETE by _key is refused although it has a WHERE and a parameter: it does not count as a
  // predicated delete, and the caller has to compile it again.
  CompiledStatement keyed = statement_of("DELETE FROM t WHERE _key = $1", {text_param("k1")});
  refused = rebind_statement(db(), keyed, {text_param("k2")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "unsupported: only a SELECT, an aggregate or a predicated UPDATE or DELETE takes new "
            "parameters in place: compile the statement again");
}

}  // namespace rebind_plan_test
}  // namespace zorvial::lang
