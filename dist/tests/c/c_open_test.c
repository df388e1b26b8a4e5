/* Opening and closing through the installed library: the configuration object's refusals and
 * their order, what the store refuses, a second writer, close and reopen, the service open. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zorvial.h>

#include "check.h"
#include "temp_dir.h"

/* Parent directory of the databases made here. main fills it before the first case runs, and
   sub_path puts it in front of each name. */
static char root[256];

/* `out` must have room for 512 bytes: the size is fixed here, not passed in, so a caller with a
   smaller buffer would be overrun. */
static void sub_path(char* out, const char* name) { snprintf(out, 512, "%s/%s", root, name); }

static void path_arguments(void) {
  CHECK(zorvial_open(NULL) == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`path` is NULL; it is required");
  /* The configuration is at fault too, yet the message is about the path, so the path is checked
     first. */
  CHECK(zorvial_open_with_config(NULL, "{\"bad\":1}") == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`path` is NULL; it is required");
  /* The byte 0xff never occurs in UTF-8, so this one-byte string is enough to be malformed. */
  CHECK(zorvial_open_service("\xff") == NULL);
  CHECK_ERROR(ZORVIAL_INVALID, "`path` is not valid UTF-8");
}

/* Both loops share one path. The refused configurations must leave it absent, and the first
   accepted one then creates the database that the later ones reopen. */
static void configuration_refusals(void) {
  char path[512];
  sub_path(path, "config");
  /* Each row pairs a configuration with the exact code and message. In the unfinished object, `{`,
     the 14 characters of the quoted name and `:` fill columns 1 to 16, so the text ends at column
     17. */
  struct {
    const char* config;
    unsigned code;
    const char* message;
  } cases[] = {
      {"[]", ZORVIAL_INVALID, "`config` must be a JSON object"},
      {"{\"budget_bytes\":", ZORVIAL_INVALID,
       "`config` is not JSON: expected a JSON value, found the end of the text at line 1 "
       "column 17"},
      {"{\"budget_bytes\":-1}", ZORVIAL_INVALID,
       "`config.budget_bytes` must be a whole number of bytes"},
      {"{\"budget_bytes\":1.5}", ZORVIAL_INVALID,
       "`config.budget_bytes` must be a whole number of bytes"},
      {"{\"budget_bytes\":1.0}", ZORVIAL_INVALID,
       "`config.budget_bytes` must be a whole number of bytes"},
      {"{\"io\":\"Buffered\"}", ZORVIAL_INVALID, "`config.io` must be \"buffered\" or \"direct\""},
      {"{\"sync\":\"FULL\"}", ZORVIAL_INVALID,
       "`config.sync` must be \"full\", \"normal\" or \"off\""},
      {"{\"sync\":0}", ZORVIAL_INVALID, "`config.sync` must be \"full\", \"normal\" or \"off\""},
      /* The member whose key sorts first is reported. */
      {"{\"zzz\":1,\"budget_bytes\":-1}", ZORVIAL_INVALID,
       "`config.budget_bytes` must be a whole number of bytes"},
      {"{\"budget_bytes\":-1,\"Zeta\":1}", ZORVIAL_INVALID,
       "`config.Zeta` is not a store setting; the three are budget_bytes, io and sync"},
      {"{\"io\":\"buffered\",\"cache\":1}", ZORVIAL_INVALID,
       "`config.cache` is not a store setting; the three are budget_bytes, io and sync"},
      /* Accepted by the object, refused by the store: direct I/O first, then the budget. */
      {"{\"io\":\"direct\",\"sync\":\"full\"}", ZORVIAL_UNSUPPORTED,
       "Unsupported(\"page-WAL collections support buffered I/O only\")"},
      {"{\"budget_bytes\":0,\"io\":\"direct\"}", ZORVIAL_UNSUPPORTED,
       "Unsupported(\"page-WAL collections support buffered I/O only\")"},
      {"{\"budget_bytes\":65535}", ZORVIAL_UNSUPPORTED,
       "Unsupported(\"cache budget below 65536 bytes\")"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK(zorvial_open_with_config(path, cases[i].config) == NULL);
    CHECK_ERROR(cases[i].code, cases[i].message);
  }
  /* A refusal of the object touches no file. */
  CHECK(access(path, F_OK) != 0);
  /* NULL and an empty object both leave every setting out. 65536 is the smallest budget taken, one
     byte above the 65535 refused in the table. */
  const char* accepted[] = {NULL, "{}", "{\"budget_bytes\":65536}",
                            "{\"budget_bytes\":1048576,\"io\":\"buffered\",\"sync\":\"off\"}",
                            " {\"sync\":\"full\"} "};
  for (size_t i = 0; i < sizeof accepted / sizeof accepted[0]; ++i) {
    zorvial_db* db = zorvial_open_with_config(path, accepted[i]);
    CHECK(db != NULL);
    CHECK_ERROR(ZORVIAL_OK, NULL);
    /* The close must come before the next pass, which opens the same directory and would otherwise
       find the writer lock held. */
    zorvial_close(db);
  }
}

static void second_writer_refused(void) {
  char path[512];
  sub_path(path, "writers");
  zorvial_db* first = zorvial_open(path);
  CHECK(first != NULL);
  /* `first` is still open, so the lock also holds between two handles of one process. */
  CHECK(zorvial_open(path) == NULL);
  CHECK_ERROR(ZORVIAL_BUSY, "Kernel(WriterLocked)");
  CHECK(zorvial_open_service(path) == NULL);
  CHECK_ERROR(ZORVIAL_BUSY, "Kernel(WriterLocked)");
  /* Close neither clears nor sets the last error. */
  zorvial_close(first);
  CHECK_ERROR(ZORVIAL_BUSY, "Kernel(WriterLocked)");
  zorvial_close(NULL);
  CHECK_ERROR(ZORVIAL_BUSY, "Kernel(WriterLocked)");

  /* This open succeeds only because `first` was closed. It also replaces the BUSY left over from
     above with OK. */
  zorvial_db* service = zorvial_open_service(path);
  CHECK(service != NULL);
  CHECK_ERROR(ZORVIAL_OK, NULL);
  /* A service handle holds the same lock as a plain one, so both kinds of open are refused while
     it lives. */
  CHECK(zorvial_open(path) == NULL);
  CHECK_ERROR(ZORVIAL_BUSY, "Kernel(WriterLocked)");
  CHECK(zorvial_open_service(path) == NULL);
  CHECK_ERROR(ZORVIAL_BUSY, "Kernel(WriterLocked)");
  zorvial_close(service);
  /* The refused attempts left no lock behind: one close of the real owner is enough to open again. */
  zorvial_db* again = zorvial_open(path);
  CHECK(again != NULL);
  zorvial_close(again);
}

static void not_a_database(void) {
  char path[512], data[600];
  sub_path(path, "foreign");
  /* A real database is made first, so that the missing lock file is the only thing that sets the
     directory apart from a valid one. */
  zorvial_db* made = zorvial_open(path);
  CHECK(made != NULL);
  zorvial_close(made);
  snprintf(data, sizeof data, "%s/writer.lock", path);
  CHECK(remove(data) == 0);
  const char* text =
      "Unsupported(\"not a V2 page-WAL typed-collection database (no writer.lock)\")";
  /* The open must not recreate writer.lock, or the service open below would no longer get the same
     refusal. */
  CHECK(zorvial_open(path) == NULL);
  CHECK_ERROR(ZORVIAL_UNSUPPORTED, text);
  CHECK(zorvial_open_service(path) == NULL);
  CHECK_ERROR(ZORVIAL_UNSUPPORTED, text);
}

static void open_memory_refused(void) {
  CHECK(zorvial_open_memory() == NULL);
  CHECK_ERROR(ZORVIAL_REFUSED,
              "zorvial_open_memory refused: zorvial is disk-first and has no in-memory store "
              "(docs/dist/OPS_CONTRACT.md Law 1); zorvial_open takes a directory");
}

int main(void) {
  temp_dir_make(root, "open");
  path_arguments();
  configuration_refusals();
  second_writer_refused();
  not_a_database();
  open_memory_refused();
  /* Runs after the last case, when the handles under root have been closed. */
  temp_dir_remove(root);
  return check_exit();
}
