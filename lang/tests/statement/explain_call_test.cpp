// The EXPLAIN of the C interface's EXPLAIN call: a row SELECT or an aggregate, with or without
// EXPLAIN, runs with its parameters and is explained as the EXPLAIN statement explains it; an
// EXPLAIN of a predicated UPDATE or DELETE is described and not run; every other statement is
// refused before anything of it runs, and nothing is written either way.
#include "lang/src/statement/explain_call.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "lang/tests/statement/runner_fixture.h"

namespace zorvial::lang::testing {
namespace explain_call_test {

class ExplainCall : public RunnerFixture {
 protected:
  QlResult<std::string> explain(std::string_view sql, std::string_view json = "") {
    return explain_statement(session_.sql(), sql, params(json));
  }
  // What every case leaves as it found: t's rows and values, and no table x.
  void expect_nothing_written() {
    EXPECT_EQ(answer("SELECT _key, a FROM t ORDER BY a"),
              (Lines{R"(Text("k1") Int(1))", R"(Text("k2") Int(2))", R"(Text("k3") Int(3))",
                     R"(Text("k4") Int(4))"}));
    EXPECT_EQ(answer("SELECT name FROM db_tables WHERE name = 'x'"), Lines{});
  }
};

TEST_F(ExplainCall, ExplainsByRunningWithTheBoundParameters) {
  struct Case {
    const char* sql;
    const char* params;
    const char* fact;  // a line, or the head of one, that follows the parameters
  };
  const Case cases[] = {
      {"SELECT _key FROM t WHERE a >= $1", "[2]", "rows: 3 in 1 page(s)"},
      {"SELECT _key FROM t WHERE a >= $1", "[4]", "rows: 1 in 1 page(s)"},
      {"EXPLAIN SELECT name FROM t WHERE a = $1", "[9]", "rows: 0 in 1 page(s)"},
      {"EXPLAIN SELECT name FROM t WHERE meta->>'tier' = $1", R"(["gold"])",
       "rows: 2 in 1 page(s)"},
      {"SELECT count(*) FROM t WHERE a >= $1", "[3]", "work: candidates=2 "},
      {"EXPLAIN SELECT a, count(*) FROM t WHERE a > $1 GROUP BY a", "[0]", "rows: 4 in 1 page(s)"},
      {"EXPLAIN SELECT a, count(*) FROM t WHERE a > $1 GROUP BY a", "[2]", "rows: 2 in 1 page(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto text = explain(c.sql, c.params);
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_NE(text->find(std::string("\n") + c.fact), std::string::npos) << *text;
    // The EXPLAIN statement run through the runner explains it alike.
    const std::string sql = c.sql;
    const std::string explained = sql.starts_with("EXPLAIN ") ? sql : "EXPLAIN " + sql;
    auto by_runner = session_.run(explained, params(c.params));
    ASSERT_TRUE(by_runner) << by_runner.error().display();
    const auto* plan = std::get_if<StatementOutcome::Plan>(&by_runner->value);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(without_pool_count(*text), without_pool_count(plan->text));
  }
  expect_nothing_written();
}

TEST_F(ExplainCall, RefusesEveryOtherStatementBeforeItRuns) {
  ok("CREATE TABLE people (name TEXT)");
  ok("CREATE TABLE follows (src TEXT REFERENCES people, dst TEXT REFERENCES people, "
     "PRIMARY KEY (src, dst))");
  const char* const statements[] = {
      "INSERT INTO t (_key, a) VALUES ('k9', 9)",
      "INSERT INTO t (_key, a) VALUES ($1, 9)",
      "CREATE TABLE x (k TEXT PRIMARY KEY)",
      "SELECT name FROM db_tables",
      "EXPLAIN SELECT name, rows FROM db_tables",
      "SHOW TABLES",
      "UPDATE t SET a = 0 WHERE a = 1",
      "DELETE FROM t WHERE a >= 1",
      "UPDATE t SET a = 0 WHERE _key = 'k1'",
      "DROP TABLE t",
      "ALTER TABLE t ADD COLUMN b INT",
      "CREATE INDEX t_name ON t (name)",
      "SELECT src FROM follows",
      "EXPLAIN SELECT src FROM follows",
      "BEGIN",
      "COMMIT",
      "SET LOCAL ef_search = 40",
  };
  const std::string refusal = "unsupported: " + std::string(kExplainCallRefusal);
  for (const char* sql : statements) {
    // The one parameter goes to the statements that name it: a count the statement does not
    // take is refused on its own.
    auto text = explain(sql, std::string_view(sql).find('$') == std::string_view::npos
                                 ? std::string_view()
                                 : std::string_view(R"(["k8"])"));
    ASSERT_FALSE(text) << sql << ": " << *text;
    EXPECT_EQ(text.error().display(), refusal) << sql;
  }
  expect_nothing_written();
  reopen();
  expect_nothing_written();
}

TEST_F(ExplainCall, DescribesAPredicatedWriteWithoutRunningIt) {
  struct Case {
    const char* sql;
    const char* first_line;
  };
  const Case cases[] = {
      {"EXPLAIN UPDATE t SET a = 0 WHERE a = 1", "UPDATE t"},
      {"EXPLAIN UPDATE t SET a = $1 WHERE a >= 2", "UPDATE t"},
      {"EXPLAIN DELETE FROM t WHERE a >= 1", "DELETE FROM t"},
  };
  for (const Case& c : cases) {
    auto text = explain(c.sql, std::string_view(c.sql).find('$') == std::string_view::npos
                                   ? std::string_view()
                                   : std::string_view("[0]"));
    ASSERT_TRUE(text) << c.sql << ": " << text.error().display();
    EXPECT_EQ(text->substr(0, text->find('\n')), c.first_line) << c.sql;
    EXPECT_NE(text->find("this plan was PREPARED, not run"), std::string::npos) << *text;
  }
  expect_nothing_written();
}

// The form the refusal advises for a DROP TABLE runs: its EXPLAIN is described, and drops nothing.
TEST_F(ExplainCall, DescribesADropOrAlterTableWithoutRunningIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"EXPLAIN DROP TABLE t", "statement: DROP TABLE t RESTRICT (the default)"},
      {"EXPLAIN DROP TABLE t CASCADE", "statement: DROP TABLE t CASCADE"},
      {"EXPLAIN ALTER TABLE t ADD COLUMN b INT", "statement: ALTER TABLE t ADD COLUMN b INT"},
  };
  for (const auto& [sql, first_line] : cases) {
    auto text = explain(sql, "");
    ASSERT_TRUE(text) << sql << ": " << text.error().display();
    EXPECT_EQ(text->substr(0, text->find('\n')), first_line) << sql;
    EXPECT_NE(text->find("does not run its statement"), std::string::npos) << *text;
  }
  expect_nothing_written();
}

TEST_F(ExplainCall, ParseAndCompileErrorsAreTheRunnersOwn) {
  const char* const statements[] = {
      "SELEC 1",
      "SELECT _key FROM t; SELECT 1",
      "SELECT _key FROM missing",
      "SELECT _key FROM t WHERE a = $1",
      "INSERT INTO",
      // Statements the call refuses by kind report their compile errors first.
      "INSERT INTO t (_key, a) VALUES ('k9', $2)",
      "INSERT INTO t (_key, a) VALUES ('k9', $1)",
      "DELETE FROM missing WHERE a = 1",
      "UPDATE t SET a = 0 WHERE a = $2",
  };
  for (const char* sql : statements) {
    auto text = explain(sql, R"([2.5])");
    ASSERT_FALSE(text) << sql;
    EXPECT_EQ(text.error().display(), error(sql, params(R"([2.5])"))) << sql;
  }
}

}  // namespace explain_call_test
}  // namespace zorvial::lang::testing
