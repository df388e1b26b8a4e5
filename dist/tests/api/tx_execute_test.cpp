// zorvial_tx_execute: SQL statements inside an explicit transaction, with record writes, in both
// modes: what commits together, what a failing statement leaves, the transaction words and the
// schema changes refused, the plan cache at the transaction's end and the statement settings.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "dist/tests/support/sql_exports_fixture.h"

namespace zorvial::dist::testing {
namespace tx_execute_test {

constexpr const char* kCommitRefused =
    "1 commit refused: an operation of this write failed after it had changed the database, so "
    "the write must be rolled back; it was rolled back and nothing of it was committed";

// A handle with table t holding row a (n 1).
struct Table : SqlHandle {
  explicit Table(bool service) : SqlHandle(service) {
    ok("CREATE TABLE t (n INT)");
    ok("INSERT INTO t (_key, n) VALUES ('a', 1)");
  }
  std::string keys() { return query("SELECT _key FROM t WHERE n >= 0 ORDER BY n"); }
};

int64_t tx_sql(zorvial_tx* tx, const char* sql, const char* params = nullptr) {
  return zorvial_tx_execute(tx, sql, params);
}

TEST(TxExecute, SqlAndRecordWritesCommitOrRollBackTogether) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Table h(service);
    for (bool commit : {false, true}) {
      SCOPED_TRACE(commit ? "commit" : "rollback");
      zorvial_tx* tx = zorvial_tx_begin(h.db());
      ASSERT_NE(tx, nullptr) << last_error_text();
      EXPECT_EQ(tx_sql(tx, "INSERT INTO t (_key, n) VALUES ('b', 2), ('c', 3)", nullptr), 2);
      EXPECT_EQ(tx_sql(tx, "UPDATE t SET n = $1 WHERE _key = 'a'", "[0]"), 1);
      EXPECT_EQ(zorvial_tx_put(tx, "t", "d", R"({"n":4})"), 0) << last_error_text();
      // A failure leaves the transaction open.
      EXPECT_EQ(tx_sql(tx, "SELECT _key FROM t WHERE n = 1", nullptr), -1);
      EXPECT_EQ(zorvial_last_error_code(), 1u);
      EXPECT_EQ(tx_sql(tx, "INSERT INTO nowhere (_key) VALUES ('x')", nullptr), -1);
      EXPECT_EQ(zorvial_last_error_code(), 5u);
      EXPECT_EQ(tx_sql(tx, "DELETE FROM t WHERE n = 3", nullptr), 1);
      if (service) {
        EXPECT_EQ(h.keys(), R"([{"_key":"a"}])");  // the snapshot, before the commit
      }
      EXPECT_EQ(commit ? zorvial_tx_commit(tx) : zorvial_tx_rollback(tx), 0) << last_error_text();
      EXPECT_EQ(h.keys(),
                commit ? R"([{"_key":"a"},{"_key":"b"},{"_key":"d"}])" : R"([{"_key":"a"}])");
    }
  }
}

TEST(TxExecute, AServiceTransactionMakesOneEventCountingEachStatement) {
  Table h(true);
  uint64_t subscription = zorvial_subscribe(h.db());
  zorvial_tx* tx = zorvial_tx_begin(h.db());
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(tx_sql(tx, "INSERT INTO t (_key, n) VALUES ('b', 2), ('c', 3)"), 2);
  EXPECT_EQ(tx_sql(tx, "UPDATE t SET n = n + 1 WHERE n >= 0"), 3);
  EXPECT_EQ(tx_sql(tx, "COMMIT"), -1);  // the barrier
  EXPECT_EQ(zorvial_last_error_code(), 1u);
  EXPECT_EQ(zorvial_tx_commit(tx), 0);
  std::string event = take_answer(zorvial_next_change(h.db(), subscription, 0));
  EXPECT_NE(event.find(R"("rows_affected":5,"sequence":1,"unnamed_writes":2})"), std::string::npos)
      << event;
  EXPECT_EQ(take_answer(zorvial_next_change(h.db(), subscription, 0)), "NULL");
}

TEST(TxExecute, AStatementFailingAfterWritingMakesTheCommitRefuse) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Table h(service);
    zorvial_tx* tx = zorvial_tx_begin(h.db());
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(zorvial_tx_put(tx, "t", "p", R"({"n":7})"), 0);
    // The third row's key is taken: the first two were written when it failed.
    EXPECT_EQ(tx_sql(tx, "INSERT INTO t (_key, n) VALUES ('x', 5), ('y', 6), ('a', 9)"), -1);
    EXPECT_NE(zorvial_last_error_code(), 0u);
    EXPECT_EQ(zorvial_tx_commit(tx), -1);
    EXPECT_EQ(last_error_text(), kCommitRefused);
    EXPECT_EQ(h.keys(), R"([{"_key":"a"}])");
  }
}

TEST(TxExecute, AStatementFailingBeforeWritingLeavesTheCommitWorking) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Table h(service);
    zorvial_tx* tx = zorvial_tx_begin(h.db());
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(tx_sql(tx, "INSERT INTO t (_key, n) VALUES ('b', 2)"), 1);
    EXPECT_EQ(tx_sql(tx, "INSERT INTO t (_key, n) VALUES ('a', 9)"), -1);
    EXPECT_EQ(tx_sql(tx, "INSERT INTO t (_key, n) VALUES ('z', 'not a number')"), -1);
    EXPECT_EQ(tx_sql(tx, "INSERT INTO"), -1);
    EXPECT_EQ(zorvial_tx_commit(tx), 0) << last_error_text();
    EXPECT_EQ(h.keys(), R"([{"_key":"a"},{"_key":"b"}])");
  }
}

// Single mode: COMMIT, ROLLBACK and the bulk scopes are refused before they run, so the
// transaction's earlier writes stay pending and the rollback discards every one of them.
TEST(TxExecute, SingleModeTransactionWordsAreRefusedAndLeaveTheTransactionWhole) {
  Table h(false);
  zorvial_tx* tx = zorvial_tx_begin(h.db());
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(tx_sql(tx, "INSERT INTO t (_key, n) VALUES ('b', 2)"), 1);
  for (const char* word : {"COMMIT", "ROLLBACK", "BEGIN BULK", "END BULK"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(tx_sql(tx, word), -1);
    EXPECT_EQ(zorvial_last_error_code(), 1u);
    EXPECT_NE(last_error_text().find("nothing of the transaction changed"), std::string::npos)
        << last_error_text();
  }
  EXPECT_EQ(tx_sql(tx, "INSERT INTO t (_key, n) VALUES ('c', 3)"), 1);
  EXPECT_EQ(zorvial_tx_rollback(tx), 0);
  EXPECT_EQ(h.keys(), R"([{"_key":"a"}])");
}

// A schema change is refused inside a transaction, before the guard notes a catalog change:
// the plan cache and its generation stay as they were, whichever way the transaction ends.
TEST(TxExecute, ASchemaChangeInATransactionIsRefusedAndKeepsThePlanCache) {
  for (bool service : kModes) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(std::string(mode_name(service)) + (commit ? " commit" : " rollback"));
      Table h(service);
      h.ok("CREATE TABLE u (v INT) WITH (index: none)");
      EXPECT_EQ(h.keys(), R"([{"_key":"a"}])");
      ASSERT_EQ(h.cached_texts().size(), 1u);
      uint64_t generation = h.generation();
      zorvial_tx* tx = zorvial_tx_begin(h.db());
      ASSERT_NE(tx, nullptr);
      EXPECT_EQ(tx_sql(tx, "CREATE INDEX u_v ON u (v)"), -1);
      EXPECT_EQ(zorvial_last_error_code(), 1u);
      EXPECT_EQ(commit ? zorvial_tx_commit(tx) : zorvial_tx_rollback(tx), 0);
      EXPECT_EQ(h.generation(), generation);
      EXPECT_EQ(h.cached_texts().size(), 1u);
      EXPECT_EQ(h.query("SELECT name FROM db_indexes").find("u_v"), std::string::npos);
    }
  }
}

TEST(TxExecute, StatementSettingsLastUntilTheTransactionEnds) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Table h(service);
    zorvial_tx* tx = zorvial_tx_begin(h.db());
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(tx_sql(tx, "SET LOCAL ef_search = 40"), 0) << last_error_text();
    EXPECT_EQ(tx->guard->sql().settings().ef_search, 40u);
    EXPECT_EQ(zorvial_tx_commit(tx), 0);
    auto seen = h.handle().write([](WriterGuard& guard) -> DbResult<void> {
      EXPECT_EQ(guard.sql().settings().ef_search, std::nullopt);
      return {};
    });
    EXPECT_TRUE(seen);
  }
}

// A service transaction's SET LOCAL ef_search reaches the reads of the thread that holds it
// (query, cursor, prepared statement, explain) until the transaction ends, and no other
// thread's. With an exact and a vamana index on one column, the exact index answers unless the
// setting is in force; a shortlist of 1 then bounds the answer to one row.
TEST(TxExecute, AServiceTransactionsEfSearchReachesItsThreadsReadsOnly) {
  Table h(true);
  h.ok("CREATE TABLE vecs (v VECTOR(3)) WITH (index: none)");
  h.ok(
      "INSERT INTO vecs (_key, v) VALUES ('x', '[1,0,0]'), ('y', '[0,1,0]'), ('z', '[0,0,1]'), "
      "('w', '[1,1,0]')");
  h.ok("CREATE INDEX vecs_exact ON vecs USING exact (v)");
  h.ok("CREATE INDEX vecs_graph ON vecs USING vamana (v)");
  const std::string select = "SELECT _key FROM vecs ORDER BY v <=> '[1,0.1,0]' LIMIT 3";
  const std::string exact_rows = R"([{"_key":"x"},{"_key":"w"},{"_key":"y"}])";
  const std::string shortlist_rows = R"([{"_key":"x"}])";
  const std::string approximate = "APPROXIMATE (ef=1)";
  // What the calling thread's reads answer: zorvial_query, the cursor's first page, a prepared
  // statement's run, and whether the EXPLAIN names the approximate order with ef 1.
  struct Reads {
    std::string query, cursor, statement;
    bool explained_approximate = false;
  };
  auto reads = [&] {
    Reads r;
    r.query = h.query(select);
    zorvial_cursor* cursor = zorvial_query_open(h.db(), select.c_str(), nullptr, 0);
    EXPECT_NE(cursor, nullptr) << last_error_text();
    r.cursor = take_answer(zorvial_query_next(cursor));
    zorvial_query_close(cursor);
    zorvial_stmt* stmt = zorvial_prepare(h.db(), select.c_str());
    EXPECT_NE(stmt, nullptr) << last_error_text();
    r.statement = take_answer(zorvial_stmt_query(stmt, nullptr));
    zorvial_stmt_free(stmt);
    r.explained_approximate = h.explain(select).find(approximate) != std::string::npos;
    return r;
  };
  auto expect_exact = [&](const Reads& r) {
    EXPECT_EQ(r.query, exact_rows);
    EXPECT_EQ(r.cursor, exact_rows);
    EXPECT_EQ(r.statement, exact_rows);
    EXPECT_FALSE(r.explained_approximate);
  };
  expect_exact(reads());
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    zorvial_tx* tx = zorvial_tx_begin(h.db());
    ASSERT_NE(tx, nullptr) << last_error_text();
    EXPECT_EQ(tx_sql(tx, "SET LOCAL ef_search = 1"), 0) << last_error_text();
    Reads inside = reads();
    EXPECT_EQ(inside.query, shortlist_rows);
    EXPECT_EQ(inside.cursor, shortlist_rows);
    EXPECT_EQ(inside.statement, shortlist_rows);
    EXPECT_TRUE(inside.explained_approximate);
    // Another thread, while the transaction is open: exact.
    Reads other;
    std::thread([&] { other = reads(); }).join();
    expect_exact(other);
    // DEFAULT unsets it within the transaction; a new SET LOCAL sets it again.
    EXPECT_EQ(tx_sql(tx, "SET LOCAL ef_search = DEFAULT"), 0) << last_error_text();
    expect_exact(reads());
    EXPECT_EQ(tx_sql(tx, "SET LOCAL ef_search = 1"), 0) << last_error_text();
    EXPECT_EQ(h.query(select), shortlist_rows);
    EXPECT_EQ(commit ? zorvial_tx_commit(tx) : zorvial_tx_rollback(tx), 0) << last_error_text();
    expect_exact(reads());
  }
}

}  // namespace tx_execute_test
}  // namespace zorvial::dist::testing
