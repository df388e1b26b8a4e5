// The statement runner's entry points: `sql` runs any statement from its text, `compile` and
// `run` are its two halves, and `query` runs a prepared plan of any kind that does not write,
// refusing a writing plan before anything of it runs. The three roads answer alike.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lang/src/explain/explain_catalog_listing.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/src/statement/sql_database.h"
#include "lang/tests/statement/runner_fixture.h"

namespace zorvial::lang::testing {
namespace statement_runner_test {

// The whole refusal as lines_of prints it. The tests compare it in full, so a change of wording in
// the runner fails them.
constexpr std::string_view kWriteRefusal =
    "error: unsupported: a writing statement runs through `zorvial_execute`, which takes the "
    "mutable borrow one writer needs";

// Gives each of the three roads the same shape, SQL text and JSON parameters in and printable
// lines out, so that a test can compare them directly. The helpers call the object behind
// session_.sql() and not the session's own run.
class StatementRunner : public RunnerFixture {
 protected:
  // Each outcome's lines with the pool count dropped from a plan text.
  static Lines comparable(const QlResult<StatementOutcome>& outcome) {
    Lines lines = lines_of(outcome);
    // Applied to each outcome compared, so two plan texts that differ only in that count are
    // equal.
    for (std::string& line : lines) line = without_pool_count(std::move(line));
    return lines;
  }
  Lines by_sql(std::string_view sql, std::string_view json = "") {
    return comparable(session_.sql().sql(sql, params(json), unlimited_budget(), nullptr));
  }
  Lines by_compile_and_run(std::string_view sql, std::string_view json = "") {
    auto plan = session_.sql().compile(sql, params(json), unlimited_budget(), nullptr);
    // A failed compile becomes lines just as a failed run does, so errors can be compared between
    // roads and *plan is read only when it holds a value.
    if (!plan) return lines_of(std::unexpected(plan.error()));
    return comparable(session_.sql().run(*plan, unlimited_budget(), nullptr));
  }
  Lines by_query(std::string_view sql, std::string_view json = "") {
    // The budget is given at prepare; query itself takes only the plan.
    auto plan = prepare_sql(session_.sql(), sql, params(json), unlimited_budget());
    if (!plan) return lines_of(std::unexpected(plan.error()));
    return comparable(session_.sql().query(*plan));
  }
  void expect_t_unchanged() {
    // The SELECT has no WHERE, so an added or deleted row shows here as well as a changed key or
    // value of a.
    EXPECT_EQ(answer("SELECT _key, a FROM t ORDER BY a"),
              (Lines{R"(Text("k1") Int(1))", R"(Text("k2") Int(2))", R"(Text("k3") Int(3))",
                     R"(Text("k4") Int(4))"}));
  }
};

// The lines of the first road serve as the expected value for the other two, so this test proves
// agreement and the outcome kind, not the content of the answers.
TEST_F(StatementRunner, TheReadingKindsAnswerAlikeOnEveryRoad) {
  struct Case {
    const char* sql;
    const char* params;
    size_t outcome;  // the StatementOutcome kind
  };
  // Plain reads and SHOW expect kind 0; each EXPLAIN expects kind 2, the EXPLAIN of an UPDATE
  // included.
  const Case cases[] = {
      {"SELECT _key, a FROM t WHERE a >= $1 ORDER BY a", "[3]", 0},
      {"SELECT count(*), max(a) FROM t WHERE meta->>'tier' = $1", R"(["gold"])", 0},
      {"SELECT name FROM db_tables WHERE name = 't'", "", 0},
      {"SHOW search_path", "", 0},
      {"EXPLAIN SELECT _key FROM t WHERE a = $1", "[2]", 2},
      {"EXPLAIN SELECT count(*) FROM t WHERE a > $1", "[2]", 2},
      {"EXPLAIN SELECT name FROM db_tables WHERE name = 't'", "", 2},
      {"EXPLAIN UPDATE t SET a = 0 WHERE a = 1", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto outcome = session_.sql().sql(c.sql, params(c.params), unlimited_budget(), nullptr);
    // Must be an ASSERT: the next lines read through the outcome, which holds no value after an
    // error.
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->kind(), c.outcome);
    const Lines expected = comparable(outcome);
    EXPECT_EQ(by_compile_and_run(c.sql, c.params), expected);
    EXPECT_EQ(by_query(c.sql, c.params), expected);
  }
  // Had the EXPLAIN UPDATE really run, the row k1 would now have a = 0 instead of 1.
  expect_t_unchanged();
}

TEST_F(StatementRunner, QueryRefusesAWritingPlanAndWritesNothing) {
  // BEGIN and SET LOCAL change no row, yet they are refused with the same text as the row and
  // schema statements.
  const char* const writes[] = {
      "INSERT INTO t (_key, a) VALUES ('k9', 9)",
      "UPDATE t SET a = 0 WHERE a >= 1",
      "DELETE FROM t WHERE _key = 'k1'",
      "CREATE TABLE x (k TEXT PRIMARY KEY)",
      "DROP TABLE t",
      "BEGIN",
      "SET LOCAL ef_search = 40",
  };
  for (const char* sql : writes) EXPECT_EQ(by_query(sql), Lines{std::string(kWriteRefusal)}) << sql;
  expect_t_unchanged();
  // The check of t covers the INSERT, UPDATE, DELETE and DROP TABLE above; this one covers the
  // CREATE TABLE.
  EXPECT_EQ(answer("SELECT name FROM db_tables WHERE name = 'x'"), Lines{});

  // The same plan run by the writer's road is executed.
  auto plan = prepare_sql(session_.sql(), "INSERT INTO t (_key, a) VALUES ($1, 9)",
                          params(R"(["k9"])"), unlimited_budget());
  ASSERT_TRUE(plan) << plan.error().display();
  // The refusal must also leave the plan usable, because the same object is run on the next line
  // and has to write its one row.
  EXPECT_EQ(lines_of(session_.sql().query(*plan)), Lines{std::string(kWriteRefusal)});
  EXPECT_EQ(lines_of(session_.sql().run(*plan, unlimited_budget(), nullptr)), Lines{"written: 1"});
  EXPECT_EQ(answer("SELECT a FROM t WHERE _key = 'k9'"), Lines{"Int(9)"});
}

TEST_F(StatementRunner, AnExplainedCatalogListingAnswersItsNineFacts) {
  auto plan = prepare_sql(session_.sql(),
                          "EXPLAIN SELECT name FROM db_tables WHERE name = 't' ORDER BY name DESC "
                          "LIMIT 3",
                          {}, unlimited_budget());
  ASSERT_TRUE(plan) << plan.error().display();
  const auto* catalog = std::get_if<CompiledStatement::Catalog>(&plan->compiled.value);
  ASSERT_NE(catalog, nullptr);
  ASSERT_TRUE(catalog->listing.explain);
  // The filter's literal is cut to "..." in the statement line but kept under filters. Only one
  // table is named t, so rows is 1 although the limit is 3.
  const std::string expected =
      "statement: SELECT name FROM db_tables WHERE ... LIMIT 3\n"
      "driver: rows(db_tables): 1 row(s) built from the catalog at prepare\n"
      "columns: name\n"
      "filters:\n"
      "  name = 't'\n"
      "order: name DESC\n"
      "distinct: false\n"
      "limit: 3\n"
      "rows: 1\n"
      "work: candidates = the rows above; no index is opened, no row is read, and the list is "
      "built once at prepare from the catalog readers (QL_CONTRACT §1, row \"catalog\")\n";
  // The formatter's text is the reference; query and run must both answer exactly that text behind
  // the prefix "plan: ".
  EXPECT_EQ(explain_catalog_listing(catalog->listing), expected);
  EXPECT_EQ(lines_of(session_.sql().query(*plan)), Lines{"plan: " + expected});
  EXPECT_EQ(lines_of(session_.sql().run(*plan, unlimited_budget(), nullptr)),
            Lines{"plan: " + expected});
}

TEST_F(StatementRunner, ANoticePlanKeepsItsTextWhenQueried) {
  auto plan =
      prepare_sql(session_.sql(), "EXPLAIN DELETE FROM t WHERE a = 1", {}, unlimited_budget());
  ASSERT_TRUE(plan) << plan.error().display();
  ASSERT_EQ(plan->kind(), StatementKind::Notice);
  // Copied before the first query, so that the comparison at the end shows whether query moved the
  // text out of the plan. The second query would then also answer something other than the first.
  const CompiledStatement before = plan->compiled;
  const Lines first = lines_of(session_.sql().query(*plan));
  EXPECT_EQ(lines_of(session_.sql().query(*plan)), first);
  EXPECT_EQ(plan->compiled, before);
  expect_t_unchanged();
}

}  // namespace statement_runner_test
}  // namespace zorvial::lang::testing
