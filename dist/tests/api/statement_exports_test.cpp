// The prepared statement calls seen from inside: parse-only prepare, the first run's compile,
// rebinding and its failures, the catalog generation a plan was compiled under, the writer's one
// write per run with its change event, and the service barrier on compiled transaction words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dist/api/statement_handle.h"
#include "dist/src/plans/handle_plans.h"
#include "dist/tests/support/statement_fixture.h"
#include "lang/src/api/api.h"

namespace zorvial::dist::testing {
namespace statement_exports_test {

class StatementExports : public StatementFixture {
 protected:
  // Table t with rows a (n 1), b (n 2), c (n 3).
  void make_t() {
    run("CREATE TABLE t (n INT)");
    run("INSERT INTO t (_key, n) VALUES ('a', 1), ('b', 2), ('c', 3)");
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, StatementExports, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Service" : "Single"; });

TEST_P(StatementExports, PrepareParsesOnlyAndTheFirstRunCompiles) {
  // Two statements, or text that does not parse: NULL with the parser's own message.
  for (const char* text : {"SELECT 1; SELECT 2", "SELEC 1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(zorvial_prepare(db(), text), nullptr);
    auto parsed = lang::parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(failure_text(), "5: " + parsed.error().display());
  }
  // A SELECT over a table that does not exist yet prepares; its runs fail until the table is
  // there, and each failed compile leaves the statement uncompiled.
  zorvial_stmt* select = zorvial_prepare(db(), "SELECT _key FROM t WHERE n = $1");
  ASSERT_NE(select, nullptr) << failure_text();
  EXPECT_EQ(failure_text(), "0");
  EXPECT_EQ(zorvial_stmt_rebindable(select), 2);
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[1]")), "NULL");
  EXPECT_NE(zorvial_last_error_code(), 0u);
  EXPECT_EQ(zorvial_stmt_rebindable(select), 2);
  make_t();
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[1]")), R"([{"_key":"a"}])") << failure_text();
  EXPECT_EQ(zorvial_stmt_rebindable(select), 1);
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "2")), R"([{"_key":"b"}])");
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[9]")), "[]");
  zorvial_stmt_free(select);
}

TEST_P(StatementExports, RebindableAnswers) {
  make_t();
  struct Case {
    const char* sql;
    const char* params;
    int32_t after_run;
  } cases[] = {
      // Every parameter in a typed slot: rebound in place.
      {"SELECT _key FROM t WHERE n = $1", "[1]", 1},
      // A catalog listing is computed at prepare: compiled again at every run.
      {"SELECT name FROM db_tables", nullptr, 0},
      // A value folded from pgcrypto at prepare: compiled again at every run.
      {"SELECT gen_random_bytes(4) AS r", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    zorvial_stmt* stmt = zorvial_prepare(db(), c.sql);
    ASSERT_NE(stmt, nullptr) << failure_text();
    EXPECT_EQ(zorvial_stmt_rebindable(stmt), 2);
    EXPECT_NE(take_text(zorvial_stmt_query(stmt, c.params)), "NULL") << failure_text();
    EXPECT_EQ(zorvial_stmt_rebindable(stmt), c.after_run);
    EXPECT_EQ(failure_text(), "0");
    zorvial_stmt_free(stmt);
  }
  EXPECT_EQ(zorvial_stmt_rebindable(nullptr), -1);
  EXPECT_EQ(failure_text(), "5: `stmt` is NULL");
}

TEST_P(StatementExports, AFailedRebindDropsThePlanAndTheNextRunCompilesAfresh) {
  make_t();
  zorvial_stmt* select = zorvial_prepare(db(), "SELECT _key FROM t WHERE n = $1");
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[1]")), R"([{"_key":"a"}])");
  // A text does not fit the INT slot: the run fails and the half-rebound plan is gone.
  EXPECT_EQ(take_text(zorvial_stmt_query(select, R"(["x"])")), "NULL");
  EXPECT_NE(zorvial_last_error_code(), 0u);
  EXPECT_EQ(zorvial_stmt_rebindable(select), 2);
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[3]")), R"([{"_key":"c"}])") << failure_text();
  EXPECT_EQ(zorvial_stmt_rebindable(select), 1);
  zorvial_stmt_free(select);
}

TEST_P(StatementExports, APreparedInsertRunsOnceEachTimeAndWritesNothingThroughTheReadCall) {
  run("CREATE TABLE t (n INT)");
  zorvial_stmt* insert = zorvial_prepare(db(), "INSERT INTO t (_key, n) VALUES ($1, $2)");
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(zorvial_stmt_execute(insert, R"(["a", 1])"), 1) << failure_text();
  EXPECT_EQ(zorvial_stmt_execute(insert, R"(["b", 2])"), 1) << failure_text();
  EXPECT_EQ(zorvial_stmt_execute(insert, R"(["c", 3])"), 1) << failure_text();
  // The read call refuses the write before it runs.
  EXPECT_EQ(take_text(zorvial_stmt_query(insert, R"(["d", 4])")), "NULL");
  EXPECT_EQ(failure_text(),
            "3: unsupported: a writing statement runs through `zorvial_execute`, which takes the "
            "mutable borrow one writer needs");
  // A duplicate key fails the run; nothing of it is written and the statement goes on.
  EXPECT_EQ(zorvial_stmt_execute(insert, R"(["a", 9])"), -1);
  EXPECT_NE(zorvial_last_error_code(), 0u);
  zorvial_stmt_free(insert);
  reopen();
  EXPECT_EQ(rows("SELECT _key, n FROM t WHERE n >= 0 ORDER BY n"),
            R"([{"_key":"a","n":1},{"_key":"b","n":2},{"_key":"c","n":3}])");
}

TEST_P(StatementExports, APreparedSelectThroughTheWriterIsRefusedAndCommitsNothing) {
  make_t();
  zorvial_stmt* select = zorvial_prepare(db(), "SELECT  _key\n FROM t   WHERE n = $1");
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(zorvial_stmt_execute(select, "[1]"), -1);
  EXPECT_EQ(
      failure_text(),
      "1: zorvial_execute on `SELECT _key FROM t WHERE n = $1` refused: the statement returns "
      "rows: use zorvial_query or zorvial_query_open");
  // The refused run held the writer for one write and gave it back: the next write goes on.
  run("INSERT INTO t (_key, n) VALUES ('d', 4)");
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[4]")), R"([{"_key":"d"}])");
  zorvial_stmt_free(select);
}

TEST_P(StatementExports, PgcryptoValuesAreComputedAtEveryRun) {
  run("CREATE TABLE b (token TEXT) WITH (index: none)");
  zorvial_stmt* insert =
      zorvial_prepare(db(), "INSERT INTO b (_key, token) VALUES ($1, gen_random_bytes(16))");
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(zorvial_stmt_execute(insert, R"(["x"])"), 1) << failure_text();
  EXPECT_EQ(zorvial_stmt_execute(insert, R"(["y"])"), 1) << failure_text();
  zorvial_stmt_free(insert);
  std::string x = rows("SELECT token FROM b WHERE _key = 'x'");
  std::string y = rows("SELECT token FROM b WHERE _key = 'y'");
  ASSERT_NE(x, "NULL") << failure_text();
  EXPECT_NE(x.find("token"), std::string::npos) << x;
  EXPECT_NE(x.substr(x.find(':')), y.substr(y.find(':')));
}

TEST_P(StatementExports, APlanCompiledBeforeACatalogChangeIsCompiledAgain) {
  make_t();
  zorvial_stmt* select = zorvial_prepare(db(), "SELECT _key, n FROM t WHERE n >= $1 ORDER BY n");
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[2]")),
            R"([{"_key":"b","n":2},{"_key":"c","n":3}])");
  uint64_t before = plan_cache_of(handle()).generation().load();
  run("/* c */ DROP TABLE t");
  EXPECT_GT(plan_cache_of(handle()).generation().load(), before);
  run("CREATE TABLE t (n INT, m TEXT)");
  run("INSERT INTO t (_key, n, m) VALUES ('new', 5, 'x')");
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[2]")), R"([{"_key":"new","n":5}])")
      << failure_text();
  // Dropped once more, the recompile fails; the statement compiles afresh once it is back.
  run("DROP TABLE t");
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[2]")), "NULL");
  EXPECT_NE(zorvial_last_error_code(), 0u);
  EXPECT_EQ(zorvial_stmt_rebindable(select), 2);
  run("CREATE TABLE t (n INT)");
  EXPECT_EQ(take_text(zorvial_stmt_query(select, "[2]")), "[]") << failure_text();
  zorvial_stmt_free(select);
}

TEST_P(StatementExports, ServiceWritesCountOneUnnamedWriteAndTransactionWordsAreRefused) {
  make_t();
  if (!service()) {
    // Single mode has no barrier: a prepared BEGIN runs and never outlives its call.
    EXPECT_EQ(exec("BEGIN"), 0) << failure_text();
    run("INSERT INTO t (_key, n) VALUES ('d', 4)");
    reopen();
    EXPECT_EQ(rows("SELECT _key FROM t WHERE n = 4"), R"([{"_key":"d"}])");
    return;
  }
  uint64_t subscription = zorvial_subscribe(db());
  ASSERT_NE(subscription, UINT64_MAX) << failure_text();
  zorvial_stmt* update = zorvial_prepare(db(), "UPDATE t SET n = n + $1 WHERE n >= 1");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(zorvial_stmt_execute(update, "[10]"), 3) << failure_text();
  std::string event = take_text(zorvial_next_change(db(), subscription, 0));
  EXPECT_NE(event.find(R"("keys":[])"), std::string::npos) << event;
  EXPECT_NE(event.find(R"("rows_affected":3)"), std::string::npos) << event;
  EXPECT_NE(event.find(R"("unnamed_writes":1)"), std::string::npos) << event;
  // A failed run sends no event.
  EXPECT_EQ(zorvial_stmt_execute(update, R"(["x"])"), -1);
  EXPECT_EQ(take_text(zorvial_next_change(db(), subscription, 0)), "NULL");
  zorvial_stmt_free(update);

  // The compiled kind decides, whatever the text looks like; nothing runs and nothing commits.
  struct Case {
    const char* sql;
    const char* word;
  } words[] = {{"BEGIN", "BEGIN"},
               {"/* x */ COMMIT", "COMMIT"},
               {"-- c\nROLLBACK", "ROLLBACK"},
               {"ABORT", "ROLLBACK"}};
  for (const Case& c : words) {
    SCOPED_TRACE(c.sql);
    zorvial_stmt* stmt = zorvial_prepare(db(), c.sql);
    ASSERT_NE(stmt, nullptr) << failure_text();
    EXPECT_EQ(zorvial_stmt_execute(stmt, nullptr), -1);
    EXPECT_EQ(failure_text(),
              std::string("1: ") + c.word +
                  ": BEGIN, COMMIT and ROLLBACK are the service's own barrier: use "
                  "zorvial_tx_commit or zorvial_tx_rollback so the change feed fires exactly "
                  "once, after durability");
    zorvial_stmt_free(stmt);
  }
  EXPECT_EQ(take_text(zorvial_next_change(db(), subscription, 0)), "NULL");
  EXPECT_EQ(rows("SELECT _key, n FROM t WHERE n >= 11 ORDER BY n"),
            R"([{"_key":"a","n":11},{"_key":"b","n":12},{"_key":"c","n":13}])");
  EXPECT_EQ(zorvial_unsubscribe(db(), subscription), 1);
}

TEST_P(StatementExports, RunsAreNotStoppedByTheInterruptOrTheTimeout) {
  make_t();
  // Single mode has neither flag; service mode raises both, and prepared runs go on regardless.
  int32_t expected = service() ? 0 : -1;
  EXPECT_EQ(zorvial_cancel(db()), expected);
  EXPECT_EQ(zorvial_statement_timeout_ms(db(), 1), expected);
  EXPECT_EQ(exec("UPDATE t SET n = n + 1 WHERE n >= 1"), 3) << failure_text();
  EXPECT_EQ(rows("SELECT _key FROM t WHERE n = 4"), R"([{"_key":"c"}])") << failure_text();
  EXPECT_EQ(zorvial_clear_interrupt(db()), service() ? 1 : -1);
}

TEST_P(StatementExports, NullHandlesAndBadArgumentsAnswerInTheFrameOrder) {
  EXPECT_EQ(zorvial_prepare(nullptr, nullptr), nullptr);
  EXPECT_EQ(failure_text(), "5: `db` is NULL");
  EXPECT_EQ(zorvial_prepare(db(), nullptr), nullptr);
  EXPECT_EQ(failure_text(), "5: `sql` is NULL; it is required");
  EXPECT_EQ(zorvial_prepare(db(), "SELECT \xff"), nullptr);
  EXPECT_EQ(failure_text(), "5: `sql` is not valid UTF-8");
  zorvial_stmt* stmt = zorvial_prepare(db(), "SELECT 1 AS one");
  ASSERT_NE(stmt, nullptr);
  EXPECT_EQ(take_text(zorvial_stmt_query(nullptr, "[")), "NULL");
  EXPECT_EQ(failure_text(), "5: `stmt` is NULL");
  EXPECT_EQ(take_text(zorvial_stmt_query(stmt, "[1] x")), "NULL");
  EXPECT_EQ(failure_text(),
            "5: `params` is not JSON: trailing characters after the JSON value at line 1 column 5");
  EXPECT_EQ(zorvial_stmt_execute(nullptr, nullptr), -1);
  EXPECT_EQ(failure_text(), "5: `stmt` is NULL");
  EXPECT_EQ(zorvial_stmt_execute(stmt, "\xff"), -1);
  EXPECT_EQ(failure_text(), "5: `params` is not valid UTF-8");
  // A failed argument check leaves the statement as it was.
  EXPECT_EQ(zorvial_stmt_rebindable(stmt), 2);
  EXPECT_EQ(take_text(zorvial_stmt_query(stmt, nullptr)), R"([{"one":1}])") << failure_text();
  // The release calls leave the last error alone.
  EXPECT_EQ(zorvial_stmt_query(nullptr, nullptr), nullptr);
  zorvial_stmt_free(nullptr);
  zorvial_stmt_free(stmt);
  EXPECT_EQ(failure_text(), "5: `stmt` is NULL");
}

}  // namespace statement_exports_test
}  // namespace zorvial::dist::testing
