/*
 * Runs GRAPH_TABLE queries over one small graph through a session and compares what comes back as
 * text. The fixture fills the graph before each test, and its answer helper flattens rows or an
 * error into lines, so one comparison covers both. The rebind and deadline tests go below that
 * helper, to the prepared plan and the engine limits, because they must hold the plan between
 * runs. The explain test reads the plan text and its run counters instead of the rows.
 */
#include "lang/src/statement/gql_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "lang/src/statement/prepared_plan.h"
#include "lang/tests/support/graph_builder.h"
#include "lang/tests/support/session_fixture.h"

namespace zorvial::lang {
namespace gql_statement_test {

using Lines = std::vector<std::string>;

// The graph is the chain a to b to c: ann is 30, bob 20 and cy 40. Expected rows in the tests
// follow from these ages and the two edges.
class GqlStatementTest : public testing::SessionFixture {
 protected:
  void SetUp() override {
    for (const std::string& sql :
         testing::GraphBuilder()
             .vertices("person", "name TEXT, age BIGINT, born TIMESTAMPTZ")
             .edges({.name = "knows", .source = "person", .destination = "person", .keyed = true})
             .statements())
      ok(sql);
    // Ages do not rise in key order, so a sort by age (bob, ann, cy) differs from both key and
    // name order. Only cy has a NULL born, and the timestamp case filters cy out with age < 35.
    ok("INSERT INTO person (_key, name, age, born) VALUES ('a', 'ann', 30, "
       "'1970-01-02T00:00:00Z'), ('b', 'bob', 20, '1970-01-01T00:00:00Z'), ('c', 'cy', 40, "
       "NULL)");
    ok("INSERT INTO knows (src, dst) VALUES ('a', 'b'), ('b', 'c')");
  }

  // The answer of `sql`: a line of column names, then a line per row of its values' debug
  // texts; or the error's display text.
  Lines answer(std::string_view sql, std::vector<ParamValue> params = {}) {
    auto outcome = session_.run(sql, std::move(params));
    // An error becomes a single line with no header, so it cannot be mistaken for an empty result,
    // which still has its header line.
    if (!outcome) return {outcome.error().display()};
    const auto* rows = std::get_if<StatementOutcome::Rows>(&outcome->value);
    if (rows == nullptr) return {"not rows"};
    Lines lines;
    std::string header;
    // Each name and value is followed by a space, the last one too, so expected lines end in a
    // space: no rows under column x gives just "x ".
    for (const std::string& column : rows->answer.columns) header += column + " ";
    lines.push_back(header);
    for (const AnswerRow& row : rows->answer.rows) {
      std::string line;
      for (const RowValue& value : row.values) line += value.describe() + " ";
      // No expected line carries this mark, so a graph row that came back with an id would fail
      // the comparison.
      if (row.id) line += "(with an id)";
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(GqlStatementTest, RowsAnswerTheReturnedColumnsAsSqlValues) {
  struct Case {
    const char* sql;
    Lines expected;
  };
  // The outer WHERE case filters on age, a column the graph query returns but the outer SELECT
  // drops: 30 and 40 pass 25, leaving ann and cy.
  const Case cases[] = {
      // The hidden sort column of the last stage is not answered.
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS name ORDER BY n.age)",
       {"name ", "Text(\"bob\") ", "Text(\"ann\") ", "Text(\"cy\") "}},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name AS a, b.age AS "
       "x ORDER BY x)",
       {"a x ", "Text(\"ann\") Int(20) ", "Text(\"bob\") Int(40) "}},
      // Timestamps answer their text, lists JSON (a TIMESTAMPTZ list as texts).
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age < 35) RETURN n.born AS t ORDER "
       "BY t)",
       {"t ", "Text(\"1970-01-01T00:00:00Z\") ", "Text(\"1970-01-02T00:00:00Z\") "}},
      {"SELECT name FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS name, n.age AS age) "
       "WHERE age > 25 ORDER BY name",
       {"name ", "Text(\"ann\") ", "Text(\"cy\") "}},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n AS n)",
       {"`n` is a node, which SQL cannot represent; return `n._key` or `ELEMENT_ID(n)` (SQLSTATE "
        "42804)"}},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN 1 / 0 AS x)",
       {"division by zero (SQLSTATE 22012)"}},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age > 100) RETURN n.name AS x)",
       {"x "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(answer(c.sql), c.expected);
  }
}

TEST_F(GqlStatementTest, ParametersAreReadAtEveryRun) {
  const char* sql =
      "SELECT * FROM GRAPH_TABLE (g MATCH (n:person WHERE n.age > $1) RETURN n.name AS name "
      "ORDER BY name LIMIT $2)";
  // The limit of 5 exceeds the three people, so only $1 decides the rows: 25 keeps ann and cy, 35
  // keeps cy alone.
  EXPECT_EQ(answer(sql, {ParamValue{ParamValue::Int{25}}, ParamValue{ParamValue::Int{5}}}),
            (Lines{"name ", "Text(\"ann\") ", "Text(\"cy\") "}));
  EXPECT_EQ(answer(sql, {ParamValue{ParamValue::Int{35}}, ParamValue{ParamValue::Int{5}}}),
            (Lines{"name ", "Text(\"cy\") "}));
  // One value for two parameters is refused with an error, even though $1 alone is valid.
  EXPECT_EQ(answer(sql, {ParamValue{ParamValue::Int{0}}}),
            (Lines{"parameter: 1 parameter(s) given, but the statement takes 2: its highest "
                   "parameter is $2"}));
}

// A prepared GQL plan folds no parameter value: a rebind replaces the list, the same plan runs,
// and it answers what a fresh statement with those values answers.
TEST_F(GqlStatementTest, APreparedPlanRebindsInPlace) {
  const char* sql =
      "SELECT * FROM GRAPH_TABLE (g MATCH (n:person) FILTER n.age > $1 RETURN n.name AS name "
      "ORDER BY name)";
  auto prepared =
      prepare_sql(session_.sql(), sql, {ParamValue{ParamValue::Int{25}}}, engine::QueryBudget{});
  ASSERT_TRUE(prepared) << prepared.error().display();
  EXPECT_TRUE(prepared->reasons.empty());
  const auto* before = std::get_if<CompiledStatement::Gql>(&prepared->compiled.value);
  ASSERT_NE(before, nullptr);
  // A non-owning address, kept only to compare after each rebind. Equality shows that the rebind
  // did not build another plan.
  const GqlPlan* planned = before->plan.plan.get();
  // The values give two rows, one, three and none. Going from 35 to 10 widens the result again, so
  // rows left over from an earlier binding would show.
  for (int64_t age : {25, 35, 10, 99}) {
    SCOPED_TRACE(age);
    ASSERT_TRUE(prepared->rebind(session_.sql(), {ParamValue{ParamValue::Int{age}}}));
    const auto* after = std::get_if<CompiledStatement::Gql>(&prepared->compiled.value);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->plan.plan.get(), planned);
    auto outcome = session_.sql().query(*prepared);
    ASSERT_TRUE(outcome) << outcome.error().display();
    // The header is written by hand because this loop reads only the rows; answer() below supplies
    // the real one for comparison.
    Lines lines = {"name "};
    for (const AnswerRow& row : std::get<StatementOutcome::Rows>(outcome->value).answer.rows) {
      lines.push_back(row.values.at(0).describe() + " ");
    }
    EXPECT_EQ(lines, answer(sql, {ParamValue{ParamValue::Int{age}}}));
  }
}

TEST_F(GqlStatementTest, TheDeadlineAndTheInterruptStopTheRun) {
  // Compiled with a default budget and no interrupt flag, so the limits under test enter only at
  // run.
  auto prepared =
      session_.sql().compile("SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.name AS name)",
                             {}, engine::QueryBudget{}, nullptr);
  ASSERT_TRUE(prepared) << prepared.error().display();
  engine::InterruptFlag cancel;
  // The flag is raised before the run starts, so the result does not depend on timing.
  cancel.raise();
  engine::QueryBudget budget;
  auto cancelled = session_.sql().run(*prepared, budget, &cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().display(), "engine: Cancelled");
  // A deadline one second in the past has expired before the run begins. This run passes no flag,
  // since the one raised above would otherwise be a second reason to stop.
  budget.deadline = engine::MonoClock::now() - std::chrono::seconds(1);
  auto late = session_.sql().run(*prepared, budget, nullptr);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().display().rfind("engine: BudgetExceeded { resource: Deadline", 0), 0u)
      << late.error().display();
}

TEST_F(GqlStatementTest, ExplainRunsTheStatementAndCountsItsRows) {
  const char* query =
      "SELECT * FROM GRAPH_TABLE (base MATCH (n:person) RETURN n.name AS name, n.age AS n)";
  auto explained = session_.explain(query);
  ASSERT_TRUE(explained) << explained.error().display();
  // Finding the text at position 0 makes this a prefix test.
  EXPECT_EQ(explained->rfind("GQL plan over graph `base` (the base graph), 1 stage\n", 0), 0u)
      << *explained;
  EXPECT_NE(explained->find("\n  columns: name TEXT, n BIGINT\n"), std::string::npos);
  EXPECT_NE(explained->find("\nrows: 3 in 1 page(s)\n"), std::string::npos) << *explained;
  // A pattern of one node walks no path, so the three path counters stay at zero. The sort figure
  // is left open.
  EXPECT_NE(explained->find(" path_states=0 queue_entries=0 predecessor_arcs=0 sort_bytes="),
            std::string::npos);

  // EXPLAIN written before the statement answers the same text.
  auto prefixed = session_.run(std::string("EXPLAIN ") + query);
  ASSERT_TRUE(prefixed) << prefixed.error().display();
  const auto* plan = std::get_if<StatementOutcome::Plan>(&prefixed->value);
  ASSERT_NE(plan, nullptr);
  // The whole text is compared, counters included, so both runs must report the same numbers.
  EXPECT_EQ(plan->text, *explained);
  // Explaining a statement that already starts with EXPLAIN gives the same text, not a plan of the
  // EXPLAIN itself.
  auto prefixed_call = session_.explain(std::string("EXPLAIN ") + query);
  ASSERT_TRUE(prefixed_call) << prefixed_call.error().display();
  EXPECT_EQ(*prefixed_call, *explained);

  // An error of the run is the answer, with no text.
  auto failing =
      session_.explain("SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN 1 / 0 AS x)");
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().display(), "division by zero (SQLSTATE 22012)");
}

}  // namespace gql_statement_test
}  // namespace zorvial::lang
