/* The boundary frame through the installed header and library: versions, the last error,
 * the refused calls and the argument checks of the SQL calls, in their order. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"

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

static const char kNoSql[] = " needs SQL, which this build does not have yet";

static void expect_no_sql(const char* call) {
  char text[128];
  snprintf(text, sizeof text, "unsupported: %s%s", call, kNoSql);
  CHECK_ERROR(ZORVIAL_UNSUPPORTED, text);
}

static void sql_calls_check_in_order(void) {
  struct {
    const char* name;
    sql_call call;
    const char* null_handle;
  } calls[] = {
      {"zorvial_query", call_query, "`db` is NULL"},
      {"zorvial_execute", call_execute, "`db` is NULL"},
      {"zorvial_explain", call_explain, "`db` is NULL"},
  };
  int dummy = 0;
  void* h = &dummy;
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
    /* Each check stops the call: the handle first, then sql, then params. */
    CHECK(calls[i].call(NULL, NULL, "["));
    CHECK_ERROR(ZORVIAL_INVALID, calls[i].null_handle);
    CHECK(calls[i].call(h, NULL, "["));
    CHECK_ERROR(ZORVIAL_INVALID, "`sql` is NULL; it is required");
    CHECK(calls[i].call(h, "SELECT \xff", "["));
    CHECK_ERROR(ZORVIAL_INVALID, "`sql` is not valid UTF-8");
    CHECK(calls[i].call(h, "SELECT 1", "[1,]"));
    CHECK_ERROR(ZORVIAL_INVALID, "`params` is not JSON: expected a JSON value at line 1 column 4");
    CHECK(calls[i].call(h, "SELECT 1", "[\"\xc3\x28\"]"));
    CHECK_ERROR(ZORVIAL_INVALID, "`params` is not valid UTF-8");
    CHECK(calls[i].call(h, "SELECT 1", NULL));
    expect_no_sql(calls[i].name);
  }
}

static void params_texts(void) {
  int dummy = 0;
  zorvial_db* db = (zorvial_db*)&dummy;
  /* Blank texts, JSON values and arrays all parse, so the call reaches its body. */
  const char* accepted[] = {"",
                            " \t\r\n",
                            "\xe3\x80\x80\xc2\xa0\xe2\x80\xa8",
                            "null",
                            "5",
                            "[]",
                            "[1, 2.5, \"x\"]",
                            "[[1,2,3]]",
                            "[{\"a\":[]}]",
                            "18446744073709551615",
                            "-9223372036854775808"};
  for (size_t i = 0; i < sizeof accepted / sizeof accepted[0]; ++i) {
    CHECK(zorvial_execute(db, "SELECT 1", accepted[i]) == -1);
    expect_no_sql("zorvial_execute");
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
  expect_no_sql("zorvial_execute");
  deep[255] = ']';
  CHECK(zorvial_execute(db, "SELECT 1", deep) == -1);
  CHECK_ERROR(ZORVIAL_INVALID,
              "`params` is not JSON: arrays and objects nest deeper than 127 levels at line 1 "
              "column 128");
}

static void handle_calls(void) {
  CHECK(zorvial_query_next(NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`scan` is NULL");
}

int main(void) {
  versions();
  last_error_copies();
  refused_calls();
  sql_calls_check_in_order();
  params_texts();
  handle_calls();
  return check_exit();
}
