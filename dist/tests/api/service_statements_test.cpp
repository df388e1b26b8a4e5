// zorvial_execute on a service handle: the transaction barrier by first word and by compiled
// kind, the change events of SQL writes, the interrupt and the statement timeout; and what
// single mode does instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dist/tests/support/sql_exports_fixture.h"

namespace zorvial::dist::testing {
namespace service_statements_test {

constexpr const char* kBarrier =
    ": BEGIN, COMMIT and ROLLBACK are the service's own barrier: use zorvial_tx_commit or "
    "zorvial_tx_rollback so the change feed fires exactly once, after durability";

// A handle with table t of `rows` rows k0, k1, ... (n 0, 1, ...).
struct Numbers : SqlHandle {
  Numbers(bool service, int rows) : SqlHandle(service) {
    ok("CREATE TABLE t (n INT)");
    if (rows == 0) return;
    std::string insert = "INSERT INTO t (_key, n) VALUES ";
    for (int row = 0; row < rows; ++row) {
      if (row > 0) insert += ", ";
      insert += "('k" + std::to_string(row) + "', " + std::to_string(row) + ")";
    }
    ok(insert);
  }
  std::string count() { return query("SELECT count(*) AS c FROM t"); }
  std::string next_event(uint64_t subscription) {
    return take_answer(zorvial_next_change(db(), subscription, 0));
  }
};

std::string event(uint64_t sequence, uint64_t rows, uint64_t writes) {
  return R"({"collections":[],"edge_types":[],"keys":[],"keys_total":0,"keys_truncated":false,)"
         R"("rows_affected":)" +
         std::to_string(rows) + R"(,"sequence":)" + std::to_string(sequence) +
         R"(,"unnamed_writes":)" + std::to_string(writes) + "}";
}

TEST(ServiceStatements, TheBarrierRefusesTransactionWordsHoweverWritten) {
  Numbers h(true, 3);
  uint64_t subscription = zorvial_subscribe(h.db());
  struct Case {
    const char* sql;
    const char* word;
  };
  const std::vector<Case> cases = {
      {"  begin", "BEGIN"},
      {"START TRANSACTION", "START"},
      {"END;", "END"},
      {"BEGIN BULK", "BEGIN"},
      {"Commit", "COMMIT"},
      {"rollback", "ROLLBACK"},
      // Past the first word: the compiled kind.
      {"/* x */ COMMIT", "COMMIT"},
      {"-- c\nBEGIN", "BEGIN"},
      {"/* x */ BEGIN BULK", "BEGIN"},
      {"/* x */ END BULK", "END"},
      {"ABORT", "ROLLBACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(h.execute(c.sql), -1);
    EXPECT_EQ(last_error_text(), std::string("1 ") + c.word + kBarrier);
  }
  // A first word running on into more letters is no transaction word: the runner answers.
  for (const char* sql : {"ENDX foo", "COMMITTED foo"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(h.execute(sql), -1);
    std::string error = last_error_text();
    EXPECT_EQ(error.find(kBarrier), std::string::npos) << error;
    EXPECT_EQ(error.rfind("5 syntax error", 0), 0u) << error;
  }
  // Nothing committed: no event.
  EXPECT_EQ(h.next_event(subscription), "NULL");
  EXPECT_EQ(h.count(), R"([{"c":3}])");
}

TEST(ServiceStatements, SingleModeRunsTheTransactionWordsWithinItsOneWrite) {
  Numbers h(false, 3);
  for (const char* sql :
       {"  begin", "BEGIN BULK", "/* x */ COMMIT", "ABORT", "START TRANSACTION"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(h.execute(sql), 0) << last_error_text();
  }
  // The bulk scope did not outlive its call: END BULK has nothing to end.
  EXPECT_EQ(h.execute("END BULK"), -1);
  EXPECT_EQ(h.count(), R"([{"c":3}])");
}

TEST(ServiceStatements, SqlWritesMakeUnnamedWriteEvents) {
  Numbers h(true, 5);
  uint64_t subscription = zorvial_subscribe(h.db());
  EXPECT_EQ(h.execute("UPDATE t SET n = n + 10 WHERE n >= 2"), 3);
  EXPECT_EQ(h.next_event(subscription), event(1, 3, 1));
  // A failed statement and a refused one send nothing.
  EXPECT_EQ(h.execute("INSERT INTO t (_key, n) VALUES ('k0', 1)"), -1);
  EXPECT_EQ(h.execute("SELECT _key FROM t WHERE n = 0"), -1);
  EXPECT_EQ(h.next_event(subscription), "NULL");
  // Without a subscriber nothing is recorded.
  ASSERT_EQ(zorvial_unsubscribe(h.db(), subscription), 1);
  EXPECT_EQ(h.execute("DELETE FROM t WHERE n = 0"), 1);
  subscription = zorvial_subscribe(h.db());
  EXPECT_EQ(h.next_event(subscription), "NULL");
}

TEST(ServiceStatements, ACancelStopsWritesWithCodeSixAndNothingCommits) {
  Numbers h(true, 200);
  uint64_t subscription = zorvial_subscribe(h.db());
  ASSERT_EQ(zorvial_cancel(h.db()), 0);
  EXPECT_EQ(h.execute("UPDATE t SET n = n + 1 WHERE n >= 0"), -1);
  std::string error = last_error_text();
  EXPECT_EQ(error.rfind("6 engine: Cancelled", 0), 0u) << error;
  EXPECT_EQ(h.next_event(subscription), "NULL");
  // The read calls run under no interrupt.
  EXPECT_EQ(h.query("SELECT _key FROM t WHERE n = 0"), R"([{"_key":"k0"}])");
  EXPECT_EQ(zorvial_clear_interrupt(h.db()), 1);
  EXPECT_EQ(zorvial_clear_interrupt(h.db()), 0);
  EXPECT_EQ(h.query("SELECT _key FROM t WHERE n = 200"), "[]");
  EXPECT_EQ(h.execute("UPDATE t SET n = n + 1 WHERE n >= 0"), 200) << last_error_text();
}

// With a 1 ms timeout a statement whose work outlasts it stops. The work grows until it does, so
// the test holds on any machine; a statement that stops answers code 6 and commits nothing.
TEST(ServiceStatements, AStatementPastTheTimeoutStopsWithCodeSix) {
  Numbers h(true, 0);
  const std::vector<std::string> statements = {"UPDATE t SET n = n + 1 WHERE n >= 0",
                                               "EXPLAIN SELECT _key FROM t WHERE n >= 0"};
  int rows = 0;
  for (const std::string& statement : statements) {
    SCOPED_TRACE(statement);
    std::string error;
    for (int round = 0; round < 8 && error.empty(); ++round) {
      ASSERT_EQ(zorvial_statement_timeout_ms(h.db(), 0), 0);
      std::string insert = "INSERT INTO t (_key, n) VALUES ";
      const int more = rows == 0 ? 2000 : rows;
      for (int row = rows; row < rows + more; ++row) {
        if (row > rows) insert += ", ";
        insert += "('r" + std::to_string(row) + "', " + std::to_string(row) + ")";
      }
      h.ok(insert);
      rows += more;
      const std::string first_row = "SELECT n FROM t WHERE _key = 'r0'";
      std::string before = h.query(first_row);
      ASSERT_EQ(zorvial_statement_timeout_ms(h.db(), 1), 0);
      if (h.execute(statement) == -1) {
        error = last_error_text();
        EXPECT_EQ(h.query(first_row), before);
      }
    }
    EXPECT_EQ(error.rfind("6 engine: BudgetExceeded { resource: Deadline, ", 0), 0u) << error;
  }
  // The largest timeout is accepted and statements run under it.
  ASSERT_EQ(zorvial_statement_timeout_ms(h.db(), UINT64_MAX), 0);
  EXPECT_GT(h.execute("DELETE FROM t WHERE _key = 'r0'"), 0) << last_error_text();
}

}  // namespace service_statements_test
}  // namespace zorvial::dist::testing
