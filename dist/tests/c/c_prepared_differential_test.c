/* Prepared statements against fresh ones, in both modes. Two databases are built alike; on the
 * first every statement text is prepared once and run with a stream of parameter lists, on the
 * second each list runs the same text afresh (zorvial_execute, zorvial_query). Every run must
 * answer alike (the count or the rows, or the same failure), and after each write both tables
 * must hold the same rows. The texts cover every kind that takes parameters: a row SELECT, an
 * aggregate, a GRAPH_TABLE query, an INSERT, UPDATE and DELETE by key and by predicate (`=`,
 * BETWEEN, a range, an unindexed column). The parameter lists come from a fixed seed.
 *
 * Then the contract cases of the same road: a prepared predicated UPDATE and DELETE take their
 * new parameters, zorvial_stmt_rebindable answers for writes, a parameter count other than the
 * statement's highest $n is refused, DROP TABLE answers 0, a literal's fault is not a parameter
 * fault, and a refused UPDATE says its rows were rolled back. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

enum { kRuns = 400, kKeys = 8 };

typedef enum { WRITE, READ } Road;

typedef struct {
  const char* sql;
  Road road;
  const char* shape; /* one letter per parameter: k a key text, i a small integer */
} Statement;

static const Statement kStatements[] = {
    {"SELECT _key, k, n FROM t WHERE k = $1", READ, "i"},
    {"SELECT _key, n FROM t WHERE k BETWEEN $1 AND $2 ORDER BY n", READ, "ii"},
    {"SELECT _key FROM t WHERE k > $1 AND n <= $2", READ, "ii"},
    {"SELECT _key, k FROM t WHERE n = $1", READ, "i"},
    {"SELECT count(*) AS c, sum(n) AS s FROM t WHERE k >= $1", READ, "i"},
    {"SELECT k, count(*) AS c FROM t WHERE n < $1 GROUP BY k", READ, "i"},
    {"SELECT _key, k, n FROM t WHERE _key = $1", READ, "k"},
    {"SELECT * FROM GRAPH_TABLE (g MATCH (a:v WHERE a.w >= $1)-[:e]->(b) "
     "RETURN a._key AS a, b.w AS w ORDER BY a, w)",
     READ, "i"},
    {"INSERT INTO t (_key, k, n) VALUES ($1, $2, $3)", WRITE, "kii"},
    {"INSERT INTO t (_key, k, n) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING", WRITE, "kii"},
    {"UPDATE t SET n = $2 WHERE _key = $1", WRITE, "ki"},
    {"DELETE FROM t WHERE _key = $1", WRITE, "k"},
    {"UPDATE t SET n = n + 1 WHERE k = $1", WRITE, "i"},
    {"UPDATE t SET n = 7 WHERE k BETWEEN $1 AND $2", WRITE, "ii"},
    {"UPDATE t SET n = $3 WHERE k BETWEEN $1 AND $2", WRITE, "iii"},
    {"UPDATE t SET k = k + 1 WHERE n = $1", WRITE, "i"},
    {"DELETE FROM t WHERE k = $1", WRITE, "i"},
    {"DELETE FROM t WHERE k BETWEEN $1 AND $2", WRITE, "ii"},
    {"DELETE FROM t WHERE k > $1 AND n < $2", WRITE, "ii"},
    {"UPDATE v SET w = w + $2 WHERE _key = $1", WRITE, "ki"},
    {"UPDATE v SET w = 0 WHERE w > $1", WRITE, "i"},
};
enum { kStatementCount = sizeof kStatements / sizeof kStatements[0] };

static uint64_t seed = 0x9e3779b97f4a7c15u;

static unsigned next_random(unsigned below) {
  seed = seed * 6364136223846793005u + 1442695040888963407u;
  return (unsigned)((seed >> 33) % below);
}

/* A parameter list of `shape` as JSON text. */
static void make_params(const char* shape, char* out, size_t size) {
  size_t used = (size_t)snprintf(out, size, "[");
  for (const char* p = shape; *p; ++p) {
    const char* comma = p == shape ? "" : ",";
    if (*p == 'k') {
      /* a .. h: the table's keys, of which a .. e are the graph's nodes too. */
      used +=
          (size_t)snprintf(out + used, size - used, "%s\"%c\"", comma, 'a' + next_random(kKeys));
    } else {
      used += (size_t)snprintf(out + used, size - used, "%s%d", comma, (int)next_random(9) - 1);
    }
  }
  snprintf(out + used, size - used, "]");
}

/* The answer of one run: its count or rows, or its failure's code and message. */
static char* describe(int64_t count, char* rows, int reads) {
  char* text;
  if ((reads && rows == NULL) || (!reads && count < 0)) {
    char* message = zorvial_last_error();
    size_t size = (message ? strlen(message) : 0) + 32;
    text = malloc(size);
    snprintf(text, size, "error %u: %s", zorvial_last_error_code(), message ? message : "");
    zorvial_string_free(message);
  } else if (reads) {
    text = malloc(strlen(rows) + 1);
    strcpy(text, rows);
  } else {
    text = malloc(32);
    snprintf(text, 32, "written %lld", (long long)count);
  }
  zorvial_string_free(rows);
  return text;
}

static void run(zorvial_db* db, const char* sql) {
  if (zorvial_execute(db, sql, NULL) < 0) {
    char* message = zorvial_last_error();
    fprintf(stderr, "%s: %s\n", sql, message ? message : "(none)");
    zorvial_string_free(message);
    CHECK(0);
  }
}

static void build(zorvial_db* db) {
  run(db, "CREATE TABLE t (k BIGINT, n BIGINT)");
  run(db, "CREATE INDEX t_k ON t (k)");
  run(db,
      "INSERT INTO t (_key, k, n) VALUES ('a',1,0),('b',2,0),('c',3,1),('d',4,1),('e',5,2),"
      "('f',2,3)");
  run(db, "CREATE TABLE v (w BIGINT)");
  run(db, "CREATE TABLE e (src TEXT REFERENCES v, dst TEXT REFERENCES v, PRIMARY KEY (src, dst))");
  run(db,
      "CREATE PROPERTY GRAPH g VERTEX TABLES (v) EDGE TABLES (e SOURCE KEY (src) REFERENCES v "
      "DESTINATION KEY (dst) REFERENCES v)");
  run(db, "INSERT INTO v (_key, w) VALUES ('a',0),('b',1),('c',2),('d',3),('e',4)");
  run(db,
      "INSERT INTO e (src, dst) VALUES ('a','b'),('b','c'),('c','d'),('d','e'),('e','a'),"
      "('a','c')");
}

/* Both tables read whole on both databases must agree; both databases ran the same writes, so
 * their rows come in the same order. */
static void same_tables(zorvial_db* prepared, zorvial_db* fresh, int at) {
  static const char* const kReads[] = {"SELECT _key, k, n FROM t", "SELECT _key, w FROM v"};
  for (size_t i = 0; i < sizeof kReads / sizeof kReads[0]; ++i) {
    char* left = describe(0, zorvial_query(prepared, kReads[i], NULL), 1);
    char* right = describe(0, zorvial_query(fresh, kReads[i], NULL), 1);
    if (strcmp(left, right) != 0 || left[0] != '[') {
      fprintf(stderr, "run %d: %s\n  prepared: %s\n  fresh:    %s\n", at, kReads[i], left, right);
      CHECK(0);
    }
    free(left);
    free(right);
  }
}

static void differential(zorvial_db* prepared, zorvial_db* fresh) {
  build(prepared);
  build(fresh);
  zorvial_stmt* stmts[kStatementCount];
  for (int i = 0; i < kStatementCount; ++i) {
    stmts[i] = zorvial_prepare(prepared, kStatements[i].sql);
    CHECK(stmts[i] != NULL);
  }
  for (int at = 0; at < kRuns; ++at) {
    const Statement* statement = &kStatements[next_random(kStatementCount)];
    zorvial_stmt* stmt = stmts[statement - kStatements];
    if (stmt == NULL) continue;
    char params[128];
    make_params(statement->shape, params, sizeof params);
    const int reads = statement->road == READ;
    char* left = reads ? describe(0, zorvial_stmt_query(stmt, params), 1)
                       : describe(zorvial_stmt_execute(stmt, params), NULL, 0);
    char* right = reads ? describe(0, zorvial_query(fresh, statement->sql, params), 1)
                        : describe(zorvial_execute(fresh, statement->sql, params), NULL, 0);
    if (strcmp(left, right) != 0) {
      fprintf(stderr, "run %d: %s with %s\n  prepared: %s\n  fresh:    %s\n", at, statement->sql,
              params, left, right);
      CHECK(0);
    }
    free(left);
    free(right);
    if (!reads) same_tables(prepared, fresh, at);
  }
  for (int i = 0; i < kStatementCount; ++i) zorvial_stmt_free(stmts[i]);
}

static int64_t stmt_run(zorvial_stmt* stmt, const char* params) {
  return zorvial_stmt_execute(stmt, params);
}

/* The issue's own case: the second run of a prepared DELETE deletes the row of its new $1. */
static void predicated_writes_rebind(zorvial_db* db) {
  run(db, "CREATE TABLE p (k BIGINT, n BIGINT)");
  run(db, "CREATE INDEX p_k ON p (k)");
  run(db, "INSERT INTO p (_key, k, n) VALUES ('a',1,0),('b',2,0),('c',3,0),('d',4,0)");
  zorvial_stmt* del = zorvial_prepare(db, "DELETE FROM p WHERE k = $1");
  CHECK(zorvial_stmt_rebindable(del) == 2);
  CHECK(stmt_run(del, "[1]") == 1);
  CHECK(zorvial_stmt_rebindable(del) == 1);
  CHECK(stmt_run(del, "[4]") == 1);
  CHECK(stmt_run(del, "[4]") == 0);
  zorvial_stmt_free(del);
  zorvial_stmt* update = zorvial_prepare(db, "UPDATE p SET n = 9 WHERE k BETWEEN $1 AND $2");
  CHECK(stmt_run(update, "[2, 2]") == 1);
  CHECK(stmt_run(update, "[3, 3]") == 1);
  CHECK(zorvial_stmt_rebindable(update) == 1);
  zorvial_stmt_free(update);
  CHECK_ANSWER(zorvial_query(db, "SELECT _key, n FROM p", NULL),
               "[{\"_key\":\"b\",\"n\":9},{\"_key\":\"c\",\"n\":9}]");
  /* A write whose parameter is read into its plan is compiled again at each run. */
  zorvial_stmt* insert = zorvial_prepare(db, "INSERT INTO p (_key, k) VALUES ($1, 5)");
  CHECK(stmt_run(insert, "[\"x\"]") == 1);
  CHECK(zorvial_stmt_rebindable(insert) == 0);
  CHECK(stmt_run(insert, "[\"y\"]") == 1);
  zorvial_stmt_free(insert);
  CHECK_ANSWER(zorvial_query(db, "SELECT _key FROM p WHERE k = 5", NULL),
               "[{\"_key\":\"x\"},{\"_key\":\"y\"}]");
}

/* A parameter count other than the statement's highest $n is refused, naming both. */
static void parameter_counts(zorvial_db* db) {
  CHECK(zorvial_execute(db, "UPDATE p SET n = 1 WHERE _key = $1", "[\"a\",\"unused\",3]") == -1);
  CHECK_ERROR(ZORVIAL_INVALID,
              "parameter: 3 parameter(s) given, but the statement takes 1: its highest "
              "parameter is $1");
  CHECK_ANSWER(zorvial_query(db, "SELECT _key FROM p WHERE k = 2", "[2]"), NULL);
  CHECK_ERROR(ZORVIAL_INVALID,
              "parameter: 1 parameter(s) given, but the statement takes 0: it names no `$n`");
  CHECK_ANSWER(zorvial_query(db, "SELECT _key FROM p WHERE k = $2", "[2]"), NULL);
  CHECK_ERROR(ZORVIAL_INVALID,
              "parameter: 1 parameter(s) given, but the statement takes 2: its highest "
              "parameter is $2");
  zorvial_stmt* select = zorvial_prepare(db, "SELECT _key FROM p WHERE k = $1");
  CHECK_ANSWER(zorvial_stmt_query(select, "[2]"), "[{\"_key\":\"b\"}]");
  CHECK_ANSWER(zorvial_stmt_query(select, "[2, 3]"), NULL);
  CHECK_ERROR(ZORVIAL_INVALID,
              "parameter: 2 parameter(s) given, but the statement takes 1: its highest "
              "parameter is $1");
  CHECK_ANSWER(zorvial_stmt_query(select, "[3]"), "[{\"_key\":\"c\"}]");
  zorvial_stmt_free(select);
}

/* DROP TABLE answers 0, as DDL does; a literal's fault names the literal and is no parameter
 * fault; a refused UPDATE that had written rows says they were rolled back. */
static void contract_texts(zorvial_db* db) {
  run(db, "CREATE TABLE ev (ok BOOLEAN, n BIGINT, r REAL)");
  run(db, "INSERT INTO ev (_key, ok, n, r) VALUES ('a', true, 0, 4.0), ('b', false, 0, 2.5)");
  CHECK(zorvial_execute(db, "INSERT INTO ev (_key, ok) VALUES ('c', 1)", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`ok` is BOOLEAN and the literal is 1 (SQLSTATE 42804)");
  CHECK(zorvial_execute(db, "INSERT INTO ev (_key, ok) VALUES ('c', $1)", "[1]") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "parameter: `ok` is BOOLEAN and the value is 1");
  /* Row a takes 4 and row b's 2.5 is refused: the call rolls both back and says so. */
  CHECK(zorvial_execute(db, "UPDATE ev SET n = r WHERE n = 0", NULL) == -1);
  char* message = zorvial_last_error();
  CHECK_HAS(message,
            " [1 row(s) of this pass were written before it failed; the call rolled them back "
            "with the rest of the statement, so nothing of it is committed]");
  CHECK(message == NULL || strstr(message, "ALREADY WRITTEN") == NULL);
  zorvial_string_free(message);
  CHECK_ANSWER(zorvial_query(db, "SELECT _key, n FROM ev", NULL),
               "[{\"_key\":\"a\",\"n\":0},{\"_key\":\"b\",\"n\":0}]");
  /* A statement kept open by a transaction keeps its rows, and the text says that instead. */
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_execute(tx, "UPDATE ev SET n = r WHERE n = 0", NULL) == -1);
  message = zorvial_last_error();
  CHECK_HAS(message,
            " [1 row(s) of this pass were written before it failed and are not committed: a pass "
            "cannot undo only its own rows, so they stay in the open transaction until it is "
            "committed or rolled back]");
  zorvial_string_free(message);
  CHECK(zorvial_tx_rollback(tx) == 0);
  CHECK(zorvial_execute(db, "DROP TABLE ev", NULL) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
}

int main(void) {
  char root[256];
  temp_dir_make(root, "prepdiff");
  for (int service = 0; service < 2; ++service) {
    zorvial_db* prepared = open_db_in(root, service ? "service-a" : "single-a", service);
    zorvial_db* fresh = open_db_in(root, service ? "service-b" : "single-b", service);
    if (prepared == NULL || fresh == NULL) continue;
    differential(prepared, fresh);
    predicated_writes_rebind(prepared);
    parameter_counts(prepared);
    contract_texts(prepared);
    zorvial_close(prepared);
    zorvial_close(fresh);
  }
  temp_dir_remove(root);
  return check_exit();
}
