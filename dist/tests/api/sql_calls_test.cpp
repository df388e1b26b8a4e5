// zorvial_query, zorvial_execute and zorvial_explain through the exported calls, in both modes:
// the answers and refusals, the plan cache (served again, never served, invalidated) and what
// a refused statement leaves behind (nothing).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dist/tests/support/service_fixture.h"
#include "dist/tests/support/sql_exports_fixture.h"

namespace zorvial::dist::testing {
namespace sql_calls_test {

// A handle with table t: rows a (n 1), b (n 2), c (n 3).
struct Items : SqlHandle {
  // The tests below lean on these exact rows: n runs 1 to 3 so a bound such as n >= 2 picks b and
  // c, and c has no r so that a NULL can be read back. Another row or value changes the expected
  // JSON and the write counts.
  explicit Items(bool service) : SqlHandle(service) {
    ok("CREATE TABLE t (name TEXT, n INT, r REAL)");
    ok("INSERT INTO t (_key, name, n, r) VALUES ('a', 'apple', 1, 1.0), ('b', 'bread', 2, 2.5), "
       "('c', 'cheese', 3, NULL)");
  }
};

// Only the tail of a refusal: the tests put the error code, the call and the quoted statement in
// front of it. kExplainPlan is used the same way.
constexpr const char* kWritten =
    "the statement writes rows rather than returning them: use zorvial_execute";
constexpr const char* kExplainPlan = "an EXPLAIN returns a plan and not rows: use zorvial_explain";
// Unlike the two tails above, this is the whole text that last_error_text() gives, the leading
// code 3 included, because this refusal does not quote the statement.
constexpr const char* kExplainRefusal =
    "3 unsupported: zorvial_explain RUNS the statement to explain it, so it takes a "
    "SELECT or an aggregate. A DROP TABLE or a predicated UPDATE/DELETE is explained WITHOUT "
    "being run: `EXPLAIN <statement>` through zorvial_explain, which prepares and describes it.";

TEST(SqlCalls, QueryAnswersRowObjects) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    struct Case {
      const char* sql;
      const char* params;
      std::string expected;
    };
    // A lone JSON value binds $1 by itself, so "2" finds row b; several parameters need an array,
    // so "[2, 3]" binds $1 to 2 and $2 to 3 and finds b and c. No match is the empty array, which
    // differs from the "NULL" of a failed call.
    const std::vector<Case> cases = {
        {"SELECT _key FROM t WHERE n = 100", nullptr, "[]"},
        {"SELECT _key, n, r FROM t WHERE n = 1", nullptr, R"([{"_key":"a","n":1,"r":1.0}])"},
        // NULL is a member; members in byte order of their names.
        {"SELECT r, _key FROM t WHERE n = 3", nullptr, R"([{"_key":"c","r":null}])"},
        // Two columns named alike: one member, the later value.
        {"SELECT name AS x, n AS x FROM t WHERE n = 2", nullptr, R"([{"x":2}])"},
        {"SELECT _key FROM t WHERE n = $1", "5", "[]"},
        {"SELECT _key FROM t WHERE n = $1", "2", R"([{"_key":"b"}])"},
        {"SELECT _key FROM t WHERE n >= $1 AND n <= $2 ORDER BY n", "[2, 3]",
         R"([{"_key":"b"},{"_key":"c"}])"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql);
      EXPECT_EQ(h.query(c.sql, c.params), c.expected) << last_error_text();
      // An answer has to come with code 0 as well, for the empty result too.
      EXPECT_EQ(zorvial_last_error_code(), 0u);
    }
  }
}

TEST(SqlCalls, RowIdentityAnswersCollectionAndSequence) {
  Items h(false);
  std::string rows = h.query("SELECT _id FROM t WHERE n = 1");
  // "[{"_id":"{collection}:{sequence}"}]" with both parts in decimal.
  ASSERT_EQ(rows.rfind(R"([{"_id":")", 0), 0u) << rows;
  // The opening [{"_id":" is 9 characters and the closing "}] is 3. For [{"_id":"12:1"}], 16
  // characters long, this keeps 16 - 9 - 3 = 4 of them: 12:1.
  std::string id = rows.substr(9, rows.size() - 9 - 3);
  size_t colon = id.find(':');
  ASSERT_NE(colon, std::string::npos) << rows;
  EXPECT_EQ(id.find_first_not_of("0123456789:"), std::string::npos) << rows;
  // Together with the next check this demands text on both sides of the colon: in 12:1 the colon
  // is at 1 or later, and 2 + 1 is still below the length 4.
  EXPECT_GT(colon, 0u);
  EXPECT_LT(colon + 1, id.size());
}

TEST(SqlCalls, TheSameQueryWithNewParamsTakesTheCachedPlan) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    const std::string sql = "SELECT _key FROM t WHERE n = $1";
    EXPECT_EQ(h.query(sql, "[1]"), R"([{"_key":"a"}])");
    // The list holds the SQL text without its params, and nothing from the setup in Items. After
    // the second run it must be the same single entry: a second one would mean the params had
    // become part of the key.
    EXPECT_EQ(h.cached_texts(), std::vector<std::string>{sql});
    EXPECT_EQ(h.query(sql, "[2]"), R"([{"_key":"b"}])");
    EXPECT_EQ(h.cached_texts(), std::vector<std::string>{sql});
  }
}

// zorvial_execute takes a write's plan from the cache too, and each run writes its own params.
// A failed run gives no plan back, a write without params is never kept, and a catalog change
// empties the cache.
TEST(SqlCalls, TheSameWriteWithNewParamsTakesTheCachedPlanAndWritesThem) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    const std::string insert = "INSERT INTO t (_key, n) VALUES ($1, $2)";
    const std::string update = "UPDATE t SET n = $1 WHERE name = $2";
    EXPECT_EQ(h.execute(insert, R"(["d", 4])"), 1) << last_error_text();
    EXPECT_EQ(h.cached_texts(), std::vector<std::string>{insert});
    EXPECT_EQ(h.execute(insert, R"(["e", 5])"), 1) << last_error_text();
    EXPECT_EQ(h.cached_texts(), std::vector<std::string>{insert});
    // This run moves a to 40 and the next moves b to 50. Had the cached plan kept the first
    // params, b would still have n 2 in the listing below.
    EXPECT_EQ(h.execute(update, R"([40, "apple"])"), 1) << last_error_text();
    EXPECT_EQ(h.execute(update, R"([50, "bread"])"), 1) << last_error_text();
    // Comparing vectors pins the order too: insert was kept before update.
    EXPECT_EQ(h.cached_texts(), (std::vector<std::string>{insert, update}));
    EXPECT_EQ(h.query("SELECT _key, n FROM t ORDER BY n"),
              R"([{"_key":"c","n":3},{"_key":"d","n":4},{"_key":"e","n":5},)"
              R"({"_key":"a","n":40},{"_key":"b","n":50}])");
    // Has to be letter for letter the query just run, since that call put this text into the cache
    // and the lists below name it.
    const std::string all = "SELECT _key, n FROM t ORDER BY n";
    // "six" does not fit the INT column n, so the run fails after its plan has left the cache. Of
    // insert, update and all, only the last two remain.
    EXPECT_EQ(h.execute(insert, R"(["f", "six"])"), -1);
    EXPECT_EQ(h.cached_texts(), (std::vector<std::string>{update, all}));
    h.ok("DELETE FROM t WHERE n = 3");
    EXPECT_EQ(h.cached_texts(), (std::vector<std::string>{update, all}));
    // Read just before the CREATE, so that the rise checked below belongs to that statement and
    // not to the earlier writes.
    uint64_t generation = h.generation();
    h.ok("CREATE TABLE u (v INT)");
    EXPECT_GT(h.generation(), generation);
    EXPECT_EQ(h.cached_texts().size(), 0u);
    // With the cache emptied, this text has to be compiled again, and it must still write the new
    // value: a goes from 40 to 60.
    EXPECT_EQ(h.execute(update, R"([60, "apple"])"), 1) << last_error_text();
    EXPECT_EQ(h.query("SELECT _key FROM t WHERE n = 60"), R"([{"_key":"a"}])");
    // The insert refused for "six" left no row behind.
    EXPECT_EQ(h.query("SELECT _key FROM t WHERE _key = 'f'"), "[]");
  }
}

TEST(SqlCalls, ParamsAreReadBeforeAnythingRuns) {
  Items h(false);
  // The array is complete and valid, but the text after it makes the whole string unreadable as
  // JSON. The call fails, although [1] alone would have found row a.
  EXPECT_EQ(h.query("SELECT _key FROM t WHERE n = $1", "[1] x"), "NULL");
  std::string error = last_error_text();
  EXPECT_EQ(error.rfind("5 `params` is not JSON: ", 0), 0u) << error;
  EXPECT_EQ(h.execute("INSERT INTO t (_key, n) VALUES ('z', $1)", "[1] x"), -1);
  EXPECT_EQ(zorvial_last_error_code(), 5u);
  // The handle still answers after both refusals, and the next query shows that the refused insert
  // wrote no z.
  EXPECT_EQ(h.query("SELECT _key FROM t WHERE n = 1"), R"([{"_key":"a"}])");
  EXPECT_EQ(h.query("SELECT _key FROM t WHERE _key = 'z'"), "[]");
}

TEST(SqlCalls, QueryRefusesWhatIsNotARowAnswerBeforeItRuns) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    struct Case {
      const char* sql;
      std::string expected;
    };
    // The refusal quotes the statement with its ends trimmed and each run of spaces, tabs and
    // newlines made one space, as the first case shows. The cases cover row writes, DDL and
    // EXPLAIN, the last with its own tail.
    const std::vector<Case> cases = {
        {"  INSERT\n  INTO t (_key, n)\tVALUES ('z', 9)  ",
         std::string("1 zorvial_query on `INSERT INTO t (_key, n) VALUES ('z', 9)` refused: ") +
             kWritten},
        {"UPDATE t SET n = 9 WHERE n = 1",
         std::string("1 zorvial_query on `UPDATE t SET n = 9 WHERE n = 1` refused: ") + kWritten},
        {"DELETE FROM t WHERE n = 2",
         std::string("1 zorvial_query on `DELETE FROM t WHERE n = 2` refused: ") + kWritten},
        {"CREATE TABLE x (k TEXT PRIMARY KEY)",
         std::string("1 zorvial_query on `CREATE TABLE x (k TEXT PRIMARY KEY)` refused: ") +
             kWritten},
        {"DROP TABLE t", std::string("1 zorvial_query on `DROP TABLE t` refused: ") + kWritten},
        {"EXPLAIN SELECT _key FROM t WHERE n = 1",
         std::string("1 zorvial_query on `EXPLAIN SELECT _key FROM t WHERE n = 1` refused: ") +
             kExplainPlan},
        {"EXPLAIN SELECT count(*) FROM t",
         std::string("1 zorvial_query on `EXPLAIN SELECT count(*) FROM t` refused: ") +
             kExplainPlan},
        {"EXPLAIN SELECT name FROM db_tables",
         std::string("1 zorvial_query on `EXPLAIN SELECT name FROM db_tables` refused: ") +
             kExplainPlan},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql);
      EXPECT_EQ(h.query(c.sql), "NULL");
      EXPECT_EQ(last_error_text(), c.expected);
    }
    // Checked before the queries below, because a row SELECT that succeeds adds a text of its own.
    EXPECT_EQ(h.cached_texts().size(), 0u);
    // Nothing of them ran, before and after a reopen.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "open" : "reopened");
      EXPECT_EQ(h.query("SELECT _key, n FROM t ORDER BY n"),
                R"([{"_key":"a","n":1},{"_key":"b","n":2},{"_key":"c","n":3}])");
      // Exactly one table: x was not created and t was not dropped.
      EXPECT_EQ(h.query("SELECT name FROM db_tables"), R"([{"name":"t"}])");
      // Comes at the end of the pass, so pass 0 looks at the handle that refused the statements
      // and pass 1 at what a fresh open finds in storage.
      h.reopen();
    }
  }
}

TEST(SqlCalls, ExecuteRefusesRowAndPlanAnswersAndCommitsNothing) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    // The newline and the three spaces come back as single spaces in the quoted statement.
    EXPECT_EQ(h.execute("SELECT _key\n FROM t   WHERE n = 1"), -1);
    EXPECT_EQ(
        last_error_text(),
        "1 zorvial_execute on `SELECT _key FROM t WHERE n = 1` refused: the statement returns "
        "rows: use zorvial_query or zorvial_query_open");
    EXPECT_EQ(h.execute("EXPLAIN SELECT _key FROM t WHERE n = 1"), -1);
    EXPECT_EQ(last_error_text(),
              "1 zorvial_execute on `EXPLAIN SELECT _key FROM t WHERE n = 1` refused: an EXPLAIN "
              "returns a plan: use zorvial_explain");
    // Counts: rows written; DDL and notices 0.
    EXPECT_EQ(h.execute("UPDATE t SET n = n + 10 WHERE n >= 2"), 2);
    // The update took b from 2 to 12 and c from 3 to 13, so n = 13 matches c alone and the count
    // is 1.
    EXPECT_EQ(h.execute("DELETE FROM t WHERE n = 13"), 1);
    EXPECT_EQ(h.execute("CREATE TABLE u (v INT)"), 0);
    EXPECT_EQ(h.query("SELECT _key, n FROM t ORDER BY n"),
              R"([{"_key":"a","n":1},{"_key":"b","n":12}])");
  }
}

TEST(SqlCalls, ExplainRunsReadsAndRefusesTheRest) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    std::string text = h.explain("SELECT _key FROM t WHERE n >= $1", "[2]");
    // Rows b and c satisfy n >= 2. The search stops after "in " because what follows is a timing,
    // and the leading newline ties the match to the start of a line.
    EXPECT_NE(text.find("\nrows: 2 in "), std::string::npos) << text << last_error_text();
    EXPECT_NE(text.find("\nrebind: "), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    text = h.explain("SELECT count(*) FROM t");
    EXPECT_NE(text.find("\nwork: "), std::string::npos) << text << last_error_text();
    // A predicated UPDATE is described, not run.
    text = h.explain("EXPLAIN UPDATE t SET n = 100 WHERE n = 1");
    EXPECT_NE(text, "NULL") << last_error_text();
    // The bare UPDATE is refused although the same statement behind EXPLAIN was just described.
    // The db_tables listing is refused too, though it only reads.
    for (const char* refused :
         {"INSERT INTO t (_key, n) VALUES ('z', 9)", "CREATE TABLE x (k TEXT PRIMARY KEY)",
          "DROP TABLE t", "UPDATE t SET n = 100 WHERE n = 1", "SELECT name FROM db_tables"}) {
      SCOPED_TRACE(refused);
      EXPECT_EQ(h.explain(refused), "NULL");
      EXPECT_EQ(last_error_text(), kExplainRefusal);
    }
    // Row a still has n 1, so neither the described nor the refused UPDATE ran.
    EXPECT_EQ(h.query("SELECT _key, n FROM t ORDER BY n"),
              R"([{"_key":"a","n":1},{"_key":"b","n":2},{"_key":"c","n":3}])");
    EXPECT_EQ(h.query("SELECT name FROM db_tables"), R"([{"name":"t"}])");
    // The cache is not used.
    EXPECT_EQ(h.cached_texts().size(), 1u);
  }
}

TEST(SqlCalls, CatalogListingsAndPrepareTimeValuesAreNeverServedAgain) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    const std::string rows = "SELECT rows FROM db_tables";
    EXPECT_EQ(h.query(rows), R"([{"rows":3}])");
    // Changes the row count without any catalog change, so nothing here empties the cache. A
    // listing served again from a kept plan could still say 3.
    h.ok("INSERT INTO t (_key, n) VALUES ('d', 4)");
    EXPECT_EQ(h.query(rows), R"([{"rows":4}])");
    // gen_salt draws a new salt each time it is evaluated, so two hashes of the same password
    // differ. A kept plan holding the computed value would answer the same hash twice.
    const std::string hash = "SELECT crypt('p', gen_salt('bf')) AS h";
    std::string first = h.query(hash);
    std::string second = h.query(hash);
    EXPECT_NE(first, "NULL") << last_error_text();
    EXPECT_NE(first, second);
    EXPECT_EQ(h.cached_texts().size(), 0u);
  }
}

TEST(SqlCalls, ADropAndRecreateServesTheNewTablesRows) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    // One text used against the old table, the new one and no table at all, so a plan that
    // outlived a DROP would show up in its answer.
    const std::string select = "SELECT _key, n FROM t WHERE n >= $1 ORDER BY n";
    EXPECT_EQ(h.query(select, "[3]"), R"([{"_key":"c","n":3}])");
    uint64_t generation = h.generation();
    // The comment in front means that the first word of the text is not DROP, yet the catalog
    // change must still be noticed.
    h.ok("/* c */ DROP TABLE t");
    EXPECT_GT(h.generation(), generation);
    EXPECT_EQ(h.cached_texts().size(), 0u);
    h.ok("CREATE TABLE t (n INT)");
    h.ok("INSERT INTO t (_key, n) VALUES ('new', 7)");
    // The recreated t has only the row new with n 7, which passes n >= 3; the old plan's answer
    // was c.
    EXPECT_EQ(h.query(select, "[3]"), R"([{"_key":"new","n":7}])");
    // Any letter case, a tab after DROP.
    h.ok("drop\tTABLE t");
    // The previous query left this text in the cache again, so the second drop must empty it as
    // well. The answer is an error and not the row new.
    EXPECT_EQ(h.query(select, "[3]"), "NULL");
    EXPECT_EQ(zorvial_last_error_code(), 5u) << last_error_text();
  }
}

TEST(SqlCalls, AStatementThatFailsToCompileLeavesTheCacheAsItWas) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    // Puts one text in the cache, so that there is something to lose.
    EXPECT_EQ(h.query("SELECT _key FROM t WHERE n = 1"), R"([{"_key":"a"}])");
    uint64_t generation = h.generation();
    // This one names an unknown table and the next does not parse. Neither changes the catalog, so
    // the generation stays equal and the kept text survives.
    EXPECT_EQ(h.execute("DROP TABLE nothing_here"), -1);
    EXPECT_EQ(h.execute("CREATE TABLE (("), -1);
    EXPECT_EQ(h.generation(), generation);
    EXPECT_EQ(h.cached_texts(), std::vector<std::string>{"SELECT _key FROM t WHERE n = 1"});
  }
}

TEST(SqlCalls, StatementSettingsDoNotOutliveTheirCall) {
  for (bool service : kModes) {
    SCOPED_TRACE(mode_name(service));
    Items h(service);
    h.ok("SET LOCAL ef_search = 40");
    // Single mode only: a service handle refuses BEGIN as its own transaction barrier.
    if (!service) h.ok("BEGIN BULK");
    // Looks at the engine state from inside a later write: the ef_search of 40 must be gone and no
    // bulk scope may still be open.
    auto seen = h.handle().write([](WriterGuard& guard) -> DbResult<void> {
      EXPECT_EQ(guard.sql().settings().ef_search, std::nullopt);
      EXPECT_EQ(guard.database().bulk_depth(), 0u);
      return {};
    });
    // Catches a write() that failed, which could otherwise end the test without the checks inside
    // having run.
    EXPECT_TRUE(seen);
  }
}

// A reader thread runs one SELECT over and over while this thread drops and recreates its
// table: once the recreating calls have returned (told to the reader by a flag), the reader
// never answers the old table's rows.
TEST(SqlCalls, AServiceReaderNeverAnswersADroppedTableOnceTheDropReturned) {
  Items h(true);
  const std::string select = "SELECT _key FROM t WHERE n >= 1 ORDER BY n";
  const std::string old_rows = R"([{"_key":"a"},{"_key":"b"},{"_key":"c"}])";
  const std::string new_rows = R"([{"_key":"new"}])";
  // runs counts every query and tells the main thread that the reader is under way; runs_after
  // counts only those begun after the recreation and ends the loop at 50.
  std::atomic<int> runs{0};
  std::atomic<bool> recreated{false};
  std::atomic<int> runs_after{0};
  std::atomic<bool> stale{false};
  std::thread reader([&] {
    while (runs_after.load() < 50) {
      // Must be read before the query. Read afterwards, it could be true for a query that started
      // before the drop, and that query's old rows would be wrongly counted as stale.
      bool after = recreated.load();
      std::string rows = take_answer(zorvial_query(h.db(), select.c_str(), nullptr));
      // From here on only the new row is right; even an empty table or an error counts as stale.
      if (after) {
        if (rows != new_rows) stale = true;
        runs_after.fetch_add(1);
      } else if (rows != old_rows && rows != new_rows && rows != "[]" && rows != "NULL") {
        // Between the calls: the old rows, no table, the new table empty, then its row.
        stale = true;
      }
      runs.fetch_add(1);
    }
  });
  // Lets the reader finish three runs first, so the old table's query has been used before the
  // table goes.
  ASSERT_TRUE(wait_until([&] { return runs.load() >= 3; }));
  h.ok("DROP TABLE t");
  h.ok("CREATE TABLE t (n INT)");
  h.ok("INSERT INTO t (_key, n) VALUES ('new', 1)");
  // Set only after the INSERT has returned, so a reader that sees it starts its query with the new
  // row in place. The reader's loop cannot end without it.
  recreated = true;
  // The reader uses this function's locals by reference, so it has to finish before they go and
  // before stale is judged.
  reader.join();
  EXPECT_FALSE(stale);
}

}  // namespace sql_calls_test
}  // namespace zorvial::dist::testing
