/* Query cursors through the installed header and library, in both modes: a 10-row SELECT paged
 * by 4 and by the default, the end answered with code 0, an aggregate refused with its code and
 * text, the NULL-handle and argument answers in their order, and a cursor made on one thread and
 * paged and closed on another. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

static const char kSelect[] = "SELECT _key FROM t WHERE n >= $1 ORDER BY n";

/* The number of row objects in a page; -1 for NULL. */
static int rows_in(const char* page) {
  if (page == NULL) return -1;
  int rows = 0;
  for (const char* c = page; *c; ++c) rows += *c == '{';
  return rows;
}

static void make_ten(zorvial_db* db) {
  zorvial_stmt* create = zorvial_prepare(db, "CREATE TABLE t (n INT)");
  CHECK(create != NULL);
  CHECK(zorvial_stmt_execute(create, NULL) == 0);
  zorvial_stmt_free(create);
  zorvial_stmt* insert = zorvial_prepare(db, "INSERT INTO t (_key, n) VALUES ($1, $2)");
  CHECK(insert != NULL);
  for (int i = 0; i < 10; ++i) {
    char params[64];
    snprintf(params, sizeof params, "[\"k%d\", %d]", i, i);
    CHECK(zorvial_stmt_execute(insert, params) == 1);
  }
  zorvial_stmt_free(insert);
}

static void pages(zorvial_db* db) {
  zorvial_cursor* cursor = zorvial_query_open(db, kSelect, "[0]", 4);
  CHECK(cursor != NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  char* first = zorvial_query_next(cursor);
  CHECK(rows_in(first) == 4);
  static const char kFirstTwo[] = "[{\"_key\":\"k0\"},{\"_key\":\"k1\"},";
  CHECK(first != NULL && strncmp(first, kFirstTwo, sizeof kFirstTwo - 1) == 0);
  zorvial_string_free(first);
  char* second = zorvial_query_next(cursor);
  CHECK(rows_in(second) == 4);
  zorvial_string_free(second);
  CHECK_ANSWER(zorvial_query_next(cursor), "[{\"_key\":\"k8\"},{\"_key\":\"k9\"}]");
  CHECK_ANSWER(zorvial_query_next(cursor), NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_query_close(cursor);

  /* Page size 0 pages by 4096: the ten rows in one page. */
  cursor = zorvial_query_open(db, kSelect, "[5]", 0);
  CHECK(cursor != NULL);
  CHECK_ANSWER(zorvial_query_next(cursor),
               "[{\"_key\":\"k5\"},{\"_key\":\"k6\"},{\"_key\":\"k7\"},{\"_key\":\"k8\"},"
               "{\"_key\":\"k9\"}]");
  CHECK_ANSWER(zorvial_query_next(cursor), NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_query_close(cursor);

  /* A cursor closed before its end releases its rows. */
  cursor = zorvial_query_open(db, kSelect, "[0]", 3);
  CHECK(cursor != NULL);
  char* only = zorvial_query_next(cursor);
  CHECK(rows_in(only) == 3);
  zorvial_string_free(only);
  zorvial_query_close(cursor);
}

static void refusals(zorvial_db* db) {
  CHECK(zorvial_query_open(db, "SELECT count(*) AS c FROM t", NULL, 4) == NULL);
  CHECK_ERROR(ZORVIAL_UNSUPPORTED,
              "unsupported: this statement is not a row SELECT and pages no rows");
  CHECK(zorvial_query_open(db, "INSERT INTO t (_key, n) VALUES ('x', 99)", NULL, 4) == NULL);
  CHECK_ERROR(ZORVIAL_UNSUPPORTED,
              "unsupported: this statement is not a row SELECT and pages no rows");
  /* The INSERT did not run. */
  zorvial_cursor* cursor = zorvial_query_open(db, kSelect, "[99]", 4);
  CHECK(cursor != NULL);
  CHECK_ANSWER(zorvial_query_next(cursor), NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_query_close(cursor);
}

static void frame_answers(zorvial_db* db) {
  CHECK(zorvial_query_open(NULL, NULL, "[", 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_query_open(db, NULL, "[", 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`sql` is NULL; it is required");
  CHECK(zorvial_query_open(db, "SELECT \xff", "[", 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`sql` is not valid UTF-8");
  CHECK(zorvial_query_open(db, kSelect, "[1,]", 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`params` is not JSON: expected a JSON value at line 1 column 4");
  CHECK(zorvial_query_open(db, kSelect, "[\"\xc3\x28\"]", 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`params` is not valid UTF-8");
  CHECK_ANSWER(zorvial_query_next(NULL), NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`scan` is NULL");
  /* The release leaves the last error alone. */
  zorvial_query_close(NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`scan` is NULL");
}

struct other_thread_work {
  zorvial_cursor* cursor;
  int pages;
  int ended;
};

/* Pages to the end and closes a cursor another thread opened. */
static void* page_elsewhere(void* arg) {
  struct other_thread_work* work = arg;
  for (;;) {
    char* page = zorvial_query_next(work->cursor);
    if (page == NULL) break;
    work->pages += rows_in(page) == 5;
    zorvial_string_free(page);
  }
  work->ended = zorvial_last_error_code() == ZORVIAL_OK;
  zorvial_query_close(work->cursor);
  return NULL;
}

static void another_thread(zorvial_db* db) {
  struct other_thread_work work = {zorvial_query_open(db, kSelect, "[0]", 5), 0, 0};
  CHECK(work.cursor != NULL);
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, page_elsewhere, &work) == 0);
  CHECK(pthread_join(thread, NULL) == 0);
  CHECK(work.pages == 2);
  CHECK(work.ended);
}

int main(void) {
  char root[256];
  temp_dir_make(root, "query-cursor");
  for (int service = 0; service < 2; ++service) {
    zorvial_db* db = open_db_in(root, service ? "service" : "single", service);
    if (db == NULL) continue;
    make_ten(db);
    pages(db);
    refusals(db);
    frame_answers(db);
    another_thread(db);
    zorvial_close(db);
  }
  temp_dir_remove(root);
  return check_exit();
}
