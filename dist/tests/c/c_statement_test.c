/* Prepared statements through the installed header and library, in both modes: a prepared
 * INSERT run three times, a prepared SELECT with new parameters, the answers of
 * zorvial_stmt_rebindable, the NULL-handle and argument answers in their order, a write refused
 * by the read call, and a statement made on one thread and used and freed on another. */
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

/* Runs `sql` through a statement prepared for the one run; its count. */
static int64_t exec(zorvial_db* db, const char* sql, const char* params) {
  zorvial_stmt* stmt = zorvial_prepare(db, sql);
  CHECK(stmt != NULL);
  int64_t count = zorvial_stmt_execute(stmt, params);
  zorvial_stmt_free(stmt);
  return count;
}

static void runs_and_answers(zorvial_db* db) {
  CHECK(exec(db, "CREATE TABLE t (n INT)", NULL) == 0);
  zorvial_stmt* insert = zorvial_prepare(db, "INSERT INTO t (_key, n) VALUES ($1, $2)");
  CHECK(insert != NULL);
  CHECK(zorvial_stmt_rebindable(insert) == 2);
  CHECK(zorvial_stmt_execute(insert, "[\"a\", 1]") == 1);
  CHECK(zorvial_stmt_execute(insert, "[\"b\", 2]") == 1);
  CHECK(zorvial_stmt_execute(insert, "[\"c\", 3]") == 1);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  /* The read call refuses a write before it runs. */
  CHECK_ANSWER(zorvial_stmt_query(insert, "[\"d\", 4]"), NULL);
  CHECK_ERROR(ZORVIAL_UNSUPPORTED,
              "unsupported: a writing statement runs through `zorvial_execute`, which takes the "
              "mutable borrow one writer needs");
  zorvial_stmt_free(insert);

  zorvial_stmt* select = zorvial_prepare(db, "SELECT _key, n FROM t WHERE n = $1");
  CHECK(select != NULL);
  CHECK(zorvial_stmt_rebindable(select) == 2);
  CHECK_ANSWER(zorvial_stmt_query(select, "[2]"), "[{\"_key\":\"b\",\"n\":2}]");
  CHECK(zorvial_stmt_rebindable(select) == 1);
  CHECK_ANSWER(zorvial_stmt_query(select, "3"), "[{\"_key\":\"c\",\"n\":3}]");
  CHECK_ANSWER(zorvial_stmt_query(select, "[4]"), "[]");
  CHECK_ANSWER(zorvial_stmt_query(select, "[\"x\"]"), NULL);
  CHECK(zorvial_last_error_code() != ZORVIAL_OK);
  /* The read answer of a SELECT is refused by the writing call, and nothing is committed. */
  CHECK(zorvial_stmt_execute(select, "[1]") == -1);
  CHECK_ERROR(
      ZORVIAL_REFUSED,
      "zorvial_execute on `SELECT _key, n FROM t WHERE n = $1` refused: the statement returns "
      "rows: use zorvial_query or zorvial_query_open");
  zorvial_stmt_free(select);

  /* Two statements: NULL with the parser's message. */
  CHECK(zorvial_prepare(db, "SELECT 1; SELECT 2") == NULL);
  CHECK(zorvial_last_error_code() == ZORVIAL_INVALID);
  char* message = zorvial_last_error();
  CHECK_HAS(message, "syntax error at byte ");
  zorvial_string_free(message);
}

static void frame_answers(zorvial_db* db) {
  CHECK(zorvial_prepare(NULL, NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_prepare(db, NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`sql` is NULL; it is required");
  CHECK(zorvial_prepare(db, "SELECT \xff") == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`sql` is not valid UTF-8");
  zorvial_stmt* stmt = zorvial_prepare(db, "SELECT 1 AS one");
  CHECK(stmt != NULL);
  CHECK_ANSWER(zorvial_stmt_query(NULL, "["), NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`stmt` is NULL");
  CHECK_ANSWER(zorvial_stmt_query(stmt, "["), NULL);
  CHECK_ERROR(
      ZORVIAL_INVALID,
      "`params` is not JSON: expected a JSON value, found the end of the text at line 1 column 2");
  CHECK(zorvial_stmt_execute(NULL, NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`stmt` is NULL");
  CHECK(zorvial_stmt_execute(stmt, "\xff") == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`params` is not valid UTF-8");
  CHECK(zorvial_stmt_rebindable(NULL) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, "`stmt` is NULL");
  CHECK(zorvial_stmt_rebindable(stmt) == 2);
  CHECK_ANSWER(zorvial_stmt_query(stmt, NULL), "[{\"one\":1}]");
  CHECK_ERROR(ZORVIAL_OK, NULL);
  /* The release calls leave the last error alone. */
  CHECK(zorvial_stmt_rebindable(NULL) == -1);
  zorvial_stmt_free(NULL);
  zorvial_stmt_free(stmt);
  CHECK_ERROR(ZORVIAL_INVALID, "`stmt` is NULL");
}

struct other_thread_work {
  zorvial_stmt* stmt;
  int answered;
};

/* Runs and frees a statement another thread made. */
static void* use_elsewhere(void* arg) {
  struct other_thread_work* work = arg;
  char* rows = zorvial_stmt_query(work->stmt, "[1]");
  work->answered = rows != NULL && strcmp(rows, "[{\"_key\":\"a\"}]") == 0;
  zorvial_string_free(rows);
  zorvial_stmt_free(work->stmt);
  return NULL;
}

static void another_thread(zorvial_db* db) {
  struct other_thread_work work = {zorvial_prepare(db, "SELECT _key FROM t WHERE n = $1"), 0};
  CHECK(work.stmt != NULL);
  /* Compiled here first, then rebound there. */
  CHECK_ANSWER(zorvial_stmt_query(work.stmt, "[2]"), "[{\"_key\":\"b\"}]");
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, use_elsewhere, &work) == 0);
  CHECK(pthread_join(thread, NULL) == 0);
  CHECK(work.answered);
}

int main(void) {
  char root[256];
  temp_dir_make(root, "stmt");
  for (int service = 0; service < 2; ++service) {
    zorvial_db* db = open_db_in(root, service ? "service" : "single", service);
    if (db == NULL) continue;
    runs_and_answers(db);
    frame_answers(db);
    another_thread(db);
    zorvial_close(db);
  }
  temp_dir_remove(root);
  return check_exit();
}
