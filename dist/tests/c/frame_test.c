/* The boundary frame through the installed header and library: versions, the last error,
 * the refused calls and the argument checks of the SQL calls, in their order, each call then
 * reaching its body. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

static void versions(void) {
  const char* v = zorvial_version();
  CHECK(strcmp(v, "0.18.0") == 0);
  CHECK(strcmp(v, ZORVIAL_VERSION) == 0);
  CHECK(zorvial_version() == v);
  CHECK(zorvial_format_version() == 2);
  CHECK(zorvial_format_version() == ZORVIAL_FORMAT_VERSION);
  CHECK_ERROR(ZORVIAL_OK, NULL);
}

static void last_error_copies(void) {
  CHECK(zorvial_open_memory() == NULL);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "zorvial_open_memory refused: zorvial is disk-first and has no in-memory store "
              "(docs/dist/OPS_CONTRACT.md Law 1); zorvial_open takes a directory");
  char* a = zorvial_last_error();
  char* b = zorvial_last_error();
  CHECK(a != NULL && b != NULL && a != b);
  zorvial_string_free(a);
  CHECK(b != NULL && strncmp(b, "zorvial_open_memory refused: ", 29) == 0);
  zorvial_string_free(b);
  zorvial_string_free(NULL);
  /* The calls without a handle and the release calls leave the last error as it was. */
  (void)zorvial_version();
  (void)zorvial_format_version();
  (void)zorvial_last_error_code();
  zorvial_query_close(NULL);
  zorvial_stmt_free(NULL);
  CHECK(zorvial_last_error_code() == ZORVIAL_REFUSED);
}

static void refused_calls(void) {
  int dummy = 0;
  zorvial_db* handles[2] = {NULL, (zorvial_db*)&dummy};
  for (int i = 0; i < 2; ++i) {
    CHECK(zorvial_compact(handles[i]) == -1);
    CHECK_ERROR(ZORVIAL_REFUSED,
                "zorvial_compact refused: zorvial has no payload-rewriting compaction; "
                "zorvial_checkpoint folds the committed write-ahead log into the data file "
                "(docs/dist/HOST_API.md \xc2\xa7"
                "7)");
    CHECK(zorvial_show(handles[i], i ? "SHOW TABLES" : NULL) == NULL);
    CHECK_ERROR(ZORVIAL_REFUSED,
                "zorvial_show refused: the SHOW family has no Tier-1 spelling "
                "(docs/lang/QL_CONTRACT.md \xc2\xa7"
                "2); zorvial_collections and "
                "zorvial_describe answer the same questions as data");
    CHECK(zorvial_trim_memory(handles[i]) == -1);
    CHECK_ERROR(ZORVIAL_REFUSED,
                "zorvial_trim_memory refused: zorvial holds nothing proportional to rows to "
                "trim: the buffer pool is bounded by budget_bytes and the plan cache by its "
                "three ceilings (docs/dist/OPS_CONTRACT.md \xc2\xa7"
                "6.3)");
  }
}

/* One SQL call on (handle, sql, params); answers whether it reported failure. */
typedef int (*sql_call)(void* handle, const char* sql, const char* params);

static int call_query(void* h, const char* s, const char* p) {
  char* r = zorvial_query((zorvial_db*)h, s, p);
  zorvial_string_free(r);
  return r == NULL;
}
static int call_execute(void* h, const char* s, const char* p) {
  return zorvial_execute((zorvial_db*)h, s, p) == -1;
}
static int call_explain(void* h, const char* s, const char* p) {
  char* r = zorvial_explain((zorvial_db*)h, s, p);
  zorvial_string_free(r);
  return r == NULL;
}

/* The frame checks of one SQL call, in order: the handle first, then sql, then params. Each
 * check stops the call before its body. */
static void check_frame_order(sql_call call, void* h) {
  CHECK(call(NULL, NULL, "["));
  CHECK_ERROR(ZORVIAL_INVALID, "`db` is NULL");
  CHECK(call(h, NULL, "["));
  CHECK_ERROR(ZORVIAL_INVALID, "`sql` is NULL; it is required");
  CHECK(call(h, "SELECT \xff", "["));
  CHECK_ERROR(ZORVIAL_INVALID, "`sql` is not valid UTF-8");
  CHECK(call(h, "SELECT 1", "[1,]"));
  CHECK_ERROR(ZORVIAL_INVALID, "`params` is not JSON: expected a JSON value at line 1 column 4");
  CHECK(call(h, "SELECT 1", "[\"\xc3\x28\"]"));
  CHECK_ERROR(ZORVIAL_INVALID, "`params` is not valid UTF-8");
}

/* A single-mode handle on a new directory under `root`. */
static char root[256];
static zorvial_db* open_sql_db(const char* name) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", root, name);
  zorvial_db* db = zorvial_open(path);
  CHECK(db != NULL);
  return db;
}

static void sql_calls_check_in_order(void) {
  zorvial_db* db = open_sql_db("frame");
  sql_call calls[] = {call_query, call_execute, call_explain};
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) check_frame_order(calls[i], db);
  /* Past the frame, each reaches its body. */
  char* rows = zorvial_query(db, "SELECT 1 AS one", NULL);
  CHECK(rows != NULL && strcmp(rows, "[{\"one\":1}]") == 0);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  zorvial_string_free(rows);
  CHECK(zorvial_execute(db, "SELECT 1", NULL) == -1);
  CHECK_ERROR(
      ZORVIAL_REFUSED,
      "zorvial_execute on `SELECT 1` refused: the statement returns rows: use zorvial_query or "
      "zorvial_query_open");
  CHECK(call_explain(db, "CREATE TABLE t (n INT)", NULL));
  CHECK(zorvial_last_error_code() == ZORVIAL_UNSUPPORTED);
  zorvial_close(db);
}

static const char kSelectRefused[] =
    "zorvial_execute on `SELECT 1` refused: the statement returns rows: use zorvial_query or "
    "zorvial_query_open";
static const char kOneGiven[] =
    "parameter: 1 parameter(s) given, but the statement takes 0: it names no `$n`";

static void params_texts(void) {
  zorvial_db* db = open_sql_db("params");
  /* Blank texts, JSON values and arrays all parse, so the call reaches its body: a text that
   * binds nothing runs the SELECT (refused for its rows), one that binds parameters meets the
   * count check, as "SELECT 1" names no $n. */
  struct {
    const char* params;
    const char* message;
  } accepted[] = {
      {"", kSelectRefused},
      {" \t\r\n", kSelectRefused},
      {"\xe3\x80\x80\xc2\xa0\xe2\x80\xa8", kSelectRefused},
      {"null", kOneGiven},
      {"5", kOneGiven},
      {"[]", kSelectRefused},
      {"[1, 2.5, \"x\"]",
       "parameter: 3 parameter(s) given, but the statement takes 0: it names no `$n`"},
      {"[[1,2,3]]", kOneGiven},
      {"[{\"a\":[]}]", kOneGiven},
      {"18446744073709551615", kOneGiven},
      {"-9223372036854775808", kOneGiven},
  };
  for (size_t i = 0; i < sizeof accepted / sizeof accepted[0]; ++i) {
    CHECK(zorvial_execute(db, "SELECT 1", accepted[i].params) == -1);
    CHECK_ERROR(accepted[i].message == kSelectRefused ? ZORVIAL_REFUSED : ZORVIAL_INVALID,
                accepted[i].message);
  }
  struct {
    const char* params;
    const char* message;
  } refused[] = {
      {"1 2", "`params` is not JSON: trailing characters after the JSON value at line 1 column 3"},
      {"\xe2\x80\x8b", "`params` is not JSON: expected a JSON value at line 1 column 1"},
      {"{\n  \"a\" 1}",
       "`params` is not JSON: expected ':' after the member name at line 2 column 7"},
      {"[\"\xc3\xa9\" x]", "`params` is not JSON: expected ',' or ']' at line 1 column 6"},
      {"\"abc", "`params` is not JSON: unterminated string at line 1 column 1"},
      {"{\"a\":1,\"a\":2}", "`params` is not JSON: duplicate object key"},
  };
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    CHECK(zorvial_execute(db, "SELECT 1", refused[i].params) == -1);
    CHECK_ERROR(ZORVIAL_INVALID, refused[i].message);
  }
  /* 127 levels of nesting parse; the 128th level is refused where it opens. */
  char deep[260];
  memset(deep, '[', 128);
  memset(deep + 128, ']', 128);
  deep[256] = '\0';
  deep[255] = '\0';
  CHECK(zorvial_execute(db, "SELECT 1", deep + 1) == -1);
  CHECK_ERROR(ZORVIAL_INVALID, kOneGiven);
  deep[255] = ']';
  CHECK(zorvial_execute(db, "SELECT 1", deep) == -1);
  CHECK_ERROR(ZORVIAL_INVALID,
              "`params` is not JSON: arrays and objects nest deeper than 127 levels at line 1 "
              "column 128");
  zorvial_close(db);
}

static void handle_calls(void) {
  CHECK(zorvial_query_next(NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`scan` is NULL");
}

int main(void) {
  temp_dir_make(root, "frame");
  versions();
  last_error_copies();
  refused_calls();
  sql_calls_check_in_order();
  params_texts();
  handle_calls();
  temp_dir_remove(root);
  return check_exit();
}
