/* The one-shot SQL calls and SQL in transactions through the installed library, in both modes:
 * a success of each call, its NULL-handle and argument answers, one refusal with its code and
 * text, every answer released with zorvial_string_free, and the statement timeout, cancel and
 * clear acting on real statements of a service handle. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

static char root[256];

static zorvial_db* open_sql(const char* name, int service) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", root, name);
  zorvial_db* db = service ? zorvial_open_service(path) : zorvial_open(path);
  CHECK(db != NULL);
  return db;
}

/* zorvial_query's answer equals `expected` (NULL: the call failed); the answer is released. */
static void check_query(zorvial_db* db, const char* sql, const char* params, const char* expected) {
  char* rows = zorvial_query(db, sql, params);
  if (expected == NULL) {
    CHECK(rows == NULL);
  } else {
    CHECK(rows != NULL && strcmp(rows, expected) == 0);
    if (rows != NULL && strcmp(rows, expected) != 0) fprintf(stderr, "  got %s\n", rows);
  }
  zorvial_string_free(rows);
}

static void calls(int service) {
  zorvial_db* db = open_sql(service ? "calls_service" : "calls_single", service);
  CHECK(zorvial_execute(db, "CREATE TABLE t (n INT, name TEXT)", NULL) == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(zorvial_execute(db, "INSERT INTO t (_key, n, name) VALUES ('a', 1, 'x'), ('b', $1, $2)",
                        "[2, \"y\"]") == 2);
  CHECK_ERROR(ZORVIAL_OK, NULL);

  check_query(db, "SELECT _key, n FROM t WHERE n >= $1 ORDER BY n", "1",
              "[{\"_key\":\"a\",\"n\":1},{\"_key\":\"b\",\"n\":2}]");
  CHECK_ERROR(ZORVIAL_OK, NULL);
  check_query(db, "SELECT _key FROM t WHERE n = 5", NULL, "[]");
  CHECK_ERROR(ZORVIAL_OK, NULL);

  char* text = zorvial_explain(db, "SELECT _key FROM t WHERE n = $1", "[2]");
  CHECK_HAS(text, "\nrows: 1 in ");
  CHECK_HAS(text, "\nrebind: ");
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_string_free(text);

  /* NULL handles and arguments. */
  CHECK(zorvial_query(NULL, "SELECT 1", NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_execute(NULL, "SELECT 1", NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_explain(NULL, "SELECT 1", NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_query(db, NULL, NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`sql` is NULL; it is required");
  CHECK(zorvial_execute(db, "INSERT INTO t (_key, n) VALUES ('c', $1)", "[3] x") == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_INVALID);
  CHECK(zorvial_explain(db, "SELECT _key FROM t WHERE n = $1", "\xff") == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`params` is not valid UTF-8");

  /* One refusal of each, and nothing of them written. */
  CHECK(zorvial_query(db, "INSERT INTO t (_key, n)\n  VALUES ('c', 3)", NULL) == NULL);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "zorvial_query on `INSERT INTO t (_key, n) VALUES ('c', 3)` refused: the statement "
              "writes rows rather than returning them: use zorvial_execute");
  CHECK(zorvial_execute(db, "SELECT _key FROM t WHERE n = 1", NULL) == -1);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "zorvial_execute on `SELECT _key FROM t WHERE n = 1` refused: the statement returns "
              "rows: use zorvial_query or zorvial_query_open");
  CHECK(zorvial_explain(db, "DELETE FROM t WHERE n = 1", NULL) == NULL);
  CHECK_ERROR(ZORVIAL_UNSUPPORTED,
              "unsupported: zorvial_explain RUNS the statement to explain it, so it takes "
              "a SELECT or an aggregate. A DROP TABLE or a predicated UPDATE/DELETE is explained "
              "WITHOUT being run: `EXPLAIN <statement>` through zorvial_explain, which prepares "
              "and describes it.");
  /* A statement the call refuses is compiled first: its own error answers, code and text. */
  CHECK(zorvial_explain(db, "INSERT INTO t (_key, n) VALUES ('c', $2)", "[3]") == NULL);
  CHECK_ERROR(
      ZORVIAL_INVALID,
      "parameter: 1 parameter(s) given, but the statement takes 2: its highest parameter is $2");
  CHECK(zorvial_explain(db, "DELETE FROM nowhere WHERE n = 1", NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "engine: no collection named `nowhere`");
  CHECK(zorvial_explain(db, "UPDATE t SET n = $1 WHERE n = 1", "[\"x\"]") == NULL);
  CHECK(zorvial_last_error_code() == ZORVIAL_INVALID);
  /* The form that refusal names runs: EXPLAIN of a DROP TABLE is described and drops nothing. */
  char* drop_plan = zorvial_explain(db, "EXPLAIN DROP TABLE t", NULL);
  CHECK(drop_plan != NULL);
  CHECK(strncmp(drop_plan, "statement: DROP TABLE", 21) == 0);
  zorvial_string_free(drop_plan);
  char* delete_plan = zorvial_explain(db, "EXPLAIN DELETE FROM t WHERE n = 1", NULL);
  CHECK(delete_plan != NULL);
  zorvial_string_free(delete_plan);
  /* Statement errors: code 5 with the language error's text. */
  CHECK(zorvial_query(db, "SELECT _key FROM nowhere WHERE n = 1", NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "engine: no collection named `nowhere`");
  CHECK(zorvial_execute(db, "INSERT INTO", NULL) == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_INVALID);
  check_query(db, "SELECT count(*) AS c FROM t", NULL, "[{\"c\":2}]");

  /* SQL and a record write of one transaction commit together. */
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(tx != NULL);
  CHECK(zorvial_tx_execute(tx, "UPDATE t SET n = n + 10 WHERE n >= 1", NULL) == 2);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  CHECK(zorvial_tx_put(tx, "t", "c", "{\"n\":30}") == 0);
  CHECK(zorvial_tx_execute(tx, "SELECT _key FROM t WHERE n = 1", NULL) == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_REFUSED);
  CHECK(zorvial_tx_execute(tx, NULL, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`sql` is NULL; it is required");
  CHECK(zorvial_tx_commit(tx) == 0);
  check_query(db, "SELECT _key, n FROM t WHERE n >= 0 ORDER BY n", NULL,
              "[{\"_key\":\"a\",\"n\":11},{\"_key\":\"b\",\"n\":12},{\"_key\":\"c\",\"n\":30}]");
  zorvial_close(db);
}

/* The service calls on real statements: only zorvial_execute and zorvial_tx_execute stop. */
static void service_flags(void) {
  zorvial_db* db = open_sql("flags", 1);
  CHECK(zorvial_execute(db, "CREATE TABLE t (n INT)", NULL) == 0);
  CHECK(zorvial_execute(db, "INSERT INTO t (_key, n) VALUES ('a', 1), ('b', 2), ('c', 3)", NULL) ==
        3);
  CHECK(zorvial_cancel(db) == 0);
  CHECK(zorvial_execute(db, "UPDATE t SET n = n + 1 WHERE n >= 0", NULL) == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_BUSY);
  char* message = zorvial_last_error();
  CHECK_HAS(message, "Cancelled");
  zorvial_string_free(message);
  zorvial_tx* tx = zorvial_tx_begin(db);
  CHECK(zorvial_tx_execute(tx, "UPDATE t SET n = n + 1 WHERE n >= 0", NULL) == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_BUSY);
  CHECK(zorvial_tx_rollback(tx) == 0);
  /* A read is not stopped by the raised flag. */
  check_query(db, "SELECT _key FROM t WHERE n = 1", NULL, "[{\"_key\":\"a\"}]");
  CHECK(zorvial_clear_interrupt(db) == 1);
  CHECK(zorvial_clear_interrupt(db) == 0);
  CHECK(zorvial_statement_timeout_ms(db, UINT64_MAX) == 0);
  CHECK(zorvial_execute(db, "UPDATE t SET n = n + 1 WHERE n >= 0", NULL) == 3);
  CHECK(zorvial_statement_timeout_ms(db, 0) == 0);
  /* The barrier. */
  CHECK(zorvial_execute(db, "/* x */ COMMIT", NULL) == -1);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "COMMIT: BEGIN, COMMIT and ROLLBACK are the service's own barrier: use "
              "zorvial_tx_commit or zorvial_tx_rollback so the change feed fires exactly "
              "once, after durability");
  check_query(db, "SELECT _key FROM t WHERE n = 2", NULL, "[{\"_key\":\"a\"}]");
  zorvial_close(db);

  /* Single mode has none of the three. */
  db = open_sql("flags_single", 0);
  CHECK(zorvial_cancel(db) == -1);
  CHECK(zorvial_last_error_code() == ZORVIAL_REFUSED);
  CHECK(zorvial_execute(db, "BEGIN", NULL) == 0);
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(root, "sql");
  calls(0);
  calls(1);
  service_flags();
  temp_dir_remove(root);
  return check_exit();
}
