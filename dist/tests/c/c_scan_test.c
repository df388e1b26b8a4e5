/* Scan cursors through the installed library: pages of 256 and 1 over 257 rows, the end
 * answer (NULL with code 0), the refusals, and query_next/query_close on a scan cursor. */
/* clang-format off */
#include "temp_dir.h"
/* clang-format on */

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"

static char root[256];

/* The number of row objects in a page (each holds one "_key"). */
static int rows_in(const char* page) {
  int n = 0;
  for (const char* p = page; (p = strstr(p, "\"_key\"")) != NULL; ++p) ++n;
  return n;
}

static void pages(zorvial_db* db) {
  CHECK(zorvial_create_collection(db, "rows", "[{\"name\":\"n\",\"kind\":\"int\"}]") == 1);
  char key[32], doc[64];
  for (int i = 0; i < 257; ++i) {
    snprintf(key, sizeof key, "k%03d", i);
    snprintf(doc, sizeof doc, "{\"n\":%d}", i);
    CHECK(zorvial_put(db, "rows", key, doc) == 0);
  }
  CHECK(zorvial_scan_count_rows(db, "rows") == 257);

  /* Page size 0 is 256: a full page, the last row, then the end. */
  for (int query = 0; query < 2; ++query) {
    zorvial_cursor* cursor = zorvial_scan_open(db, "rows", 0);
    CHECK(cursor != NULL);
    char* first = query ? zorvial_query_next(cursor) : zorvial_scan_next(cursor);
    CHECK(first != NULL && rows_in(first) == 256);
    CHECK(first != NULL && strncmp(first, "[{\"_key\":\"k000\",\"n\":0},", 23) == 0);
    zorvial_string_free(first);
    char* second = query ? zorvial_query_next(cursor) : zorvial_scan_next(cursor);
    CHECK(second != NULL && strcmp(second, "[{\"_key\":\"k256\",\"n\":256}]") == 0);
    zorvial_string_free(second);
    for (int again = 0; again < 2; ++again) {
      CHECK(zorvial_scan_next(cursor) == NULL);
      CHECK_ERROR(0, NULL);
    }
    if (query) {
      zorvial_query_close(cursor);
    } else {
      zorvial_scan_close(cursor);
    }
  }

  /* Pages of 2 see a row put between pages beyond the resume point. */
  CHECK(zorvial_create_collection(db, "few", "[]") == 1);
  CHECK(zorvial_put(db, "few", "a", "{\"x\":1}") == 0);
  CHECK(zorvial_put(db, "few", "b", "{}") == 0);
  zorvial_cursor* cursor = zorvial_scan_open(db, "few", 2);
  CHECK(cursor != NULL);
  char* page = zorvial_scan_next(cursor);
  CHECK(page != NULL && strcmp(page, "[{\"_key\":\"a\",\"x\":1},{\"_key\":\"b\"}]") == 0);
  zorvial_string_free(page);
  CHECK(zorvial_put(db, "few", "c", "{}") == 0);
  page = zorvial_scan_next(cursor);
  CHECK(page != NULL && strcmp(page, "[{\"_key\":\"c\"}]") == 0);
  zorvial_string_free(page);
  CHECK(zorvial_scan_next(cursor) == NULL);
  CHECK_ERROR(0, NULL);
  zorvial_scan_close(cursor);

  /* An empty collection ends at the first page. */
  CHECK(zorvial_create_collection(db, "none", "[]") == 1);
  cursor = zorvial_scan_open(db, "none", 5);
  CHECK(cursor != NULL);
  CHECK(zorvial_scan_next(cursor) == NULL);
  CHECK_ERROR(0, NULL);
  zorvial_scan_close(cursor);
}

static void refusals(zorvial_db* db) {
  CHECK(zorvial_scan_open(NULL, "rows", 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(zorvial_scan_open(db, NULL, 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`collection` is NULL; it is required");
  CHECK(zorvial_scan_open(db, "nope", 0) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "collection `nope` is not in the catalog");
  CHECK(zorvial_scan_next(NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`scan` is NULL");
  CHECK(zorvial_query_next(NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`scan` is NULL");
  /* The close calls accept NULL and leave the last error as it was. */
  zorvial_scan_close(NULL);
  zorvial_query_close(NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`scan` is NULL");
}

int main(void) {
  temp_dir_make(root, "scan");
  for (int service = 0; service < 2; ++service) {
    zorvial_db* db = open_db_in(root, service ? "db1" : "db0", service);
    if (db == NULL) continue;
    pages(db);
    refusals(db);
    zorvial_close(db);
  }
  temp_dir_remove(root);
  return check_exit();
}
