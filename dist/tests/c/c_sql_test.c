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

/* One write text run again with new params writes the new values each time, whether its plan
 * comes from the handle's plan cache or is compiled afresh, and a catalog change between two runs
 * makes the next run write into the table as it now is. */
static void repeated_writes(int service) {
  zorvial_db* db = open_sql(service ? "writes_service" : "writes_single", service);
  const char* insert = "INSERT INTO w (_key, n, s) VALUES ($1, $2, $3)";
  const char* update_where = "UPDATE w SET s = $1 WHERE n = $2";
  const char* update_key = "UPDATE w SET n = $1 WHERE _key = $2";
  const char* delete_where = "DELETE FROM w WHERE n = $1";
  /* Each step a write with its params and the count it answers (-1: refused), or, with a NULL
   * count, a query of every row and the rows it answers. */
  static const int64_t refused = -1;
  struct Step {
    const char* sql;
    const char* params;
    const int64_t* count;
    const char* rows;
  };
  static const int64_t zero = 0, one = 1;
  const char* all = "SELECT _key, n, s FROM w ORDER BY n";
  const struct Step steps[] = {
      {"CREATE TABLE w (n INT, s TEXT)", NULL, &zero, NULL},
      {insert, "[\"a\", 1, \"x\"]", &one, NULL},
      {insert, "[\"b\", 2, \"y\"]", &one, NULL},
      {insert, "[\"c\", 3, \"z\"]", &one, NULL},
      {all, NULL, NULL,
       "[{\"_key\":\"a\",\"n\":1,\"s\":\"x\"},{\"_key\":\"b\",\"n\":2,\"s\":\"y\"},"
       "{\"_key\":\"c\",\"n\":3,\"s\":\"z\"}]"},
      {update_where, "[\"p\", 1]", &one, NULL},
      {update_where, "[\"q\", 2]", &one, NULL},
      {update_where, "[\"r\", 9]", &zero, NULL},
      {update_key, "[10, \"a\"]", &one, NULL},
      {update_key, "[20, \"b\"]", &one, NULL},
      {all, NULL, NULL,
       "[{\"_key\":\"c\",\"n\":3,\"s\":\"z\"},{\"_key\":\"a\",\"n\":10,\"s\":\"p\"},"
       "{\"_key\":\"b\",\"n\":20,\"s\":\"q\"}]"},
      {delete_where, "[10]", &one, NULL},
      {delete_where, "[3]", &one, NULL},
      {all, NULL, NULL, "[{\"_key\":\"b\",\"n\":20,\"s\":\"q\"}]"},
      /* A refused run (a parameter that does not fit) writes nothing; the next run writes. */
      {insert, "[\"d\", \"four\", \"w\"]", &refused, NULL},
      {insert, "[\"d\", 4, \"w\"]", &one, NULL},
      /* The table replaced, its columns in another order and one more: the same texts write
       * into the new table (m, never written, is no member of the row). */
      {"DROP TABLE w", NULL, &zero, NULL},
      {"CREATE TABLE w (s TEXT, m INT, n INT)", NULL, &zero, NULL},
      {insert, "[\"e\", 5, \"v\"]", &one, NULL},
      {update_where, "[\"u\", 5]", &one, NULL},
      {"SELECT _key, m, n, s FROM w", NULL, NULL, "[{\"_key\":\"e\",\"n\":5,\"s\":\"u\"}]"},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const struct Step* step = &steps[i];
    if (step->count == NULL) {
      check_query(db, step->sql, step->params, step->rows);
      continue;
    }
    int64_t count = zorvial_execute(db, step->sql, step->params);
    CHECK(count == *step->count);
    if (count != *step->count)
      fprintf(stderr, "  step %zu: %s answered %lld\n", i, step->sql, (long long)count);
  }
  zorvial_close(db);
}

int main(void) {
  temp_dir_make(root, "sql");
  calls(0);
  calls(1);
  service_flags();
  repeated_writes(0);
  repeated_writes(1);
  temp_dir_remove(root);
  return check_exit();
}
